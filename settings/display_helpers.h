#pragma once
// Small display helpers: the handheld-PC detector, the frames-per-second label, the removal of
// the render pipeline's debug updater, the community-link button and an empty marker component.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/services/device.h"
#include "engine/services/display.h"
#include "engine/state_machines/state_machine.h"
#include "engine/ui/ui.h"

namespace settings {

// Values that come from the settings folder (config/community_links.json).
struct CommunityLinks {
    static constexpr const char* SettingsFile = "community_links.json";
    static inline std::string invite;  // the community server's invite link
    static engine::LoadError Read(const engine::Json& content);
};

// An absolute http or https link with a host, in printable ASCII without white space: the only
// kind of link the game hands to the platform to open. Anything else (javascript:, file:, no
// scheme, a space or a line break) could run or reach something other than a web page.
bool IsWebLink(std::string_view link);

// Recognises the Steam Deck at start and tells a state machine through a bool.
class SteamDeckDetector final : public engine::Component {
public:
    bool isSteamDeck = false;    // the result, shown in the inspector
    bool testSteamDeck = false;  // forces the result to true
    engine::Ref<engine::StateMachine> targetFSM;
    std::string boolName = "IsSteamDeck";

    static void Reflect(engine::Reflector<SteamDeckDetector>& r);

private:
    void Start() override;
};

// A frames-per-second label, averaged over windows of scaled time.
class FPS1 final : public engine::Component {
public:
    float updateInterval = 0.5f;  // seconds of scaled time per averaging window
    engine::GUIStyle textStyle;

    float Fps() const { return fps; }
    static void Reflect(engine::Reflector<FPS1>& r);

private:
    void Start() override;
    void Update() override;
    void OnGUI() override;
    float accum = 0.f;
    int frames = 0;
    float timeleft = 0.f;
    float fps = 0.f;
    char label_[32] = {};
    size_t labelSize_ = 0;
    uint32_t labelBits_ = 0;  // of the fps the label shows
    bool labelMade_ = false;
};

// Removes "[Debug Updater]" a moment after start and once more a second later.
class RemoveRenderDebugUpdater final : public engine::Component {
public:
    float delaySeconds = 2.f;  // scaled time before the first removal

    static void Reflect(engine::Reflector<RemoveRenderDebugUpdater>& r);

private:
    void Awake() override;
    engine::Routine FirstPass();
    engine::Routine SecondPass();
};

// Opens a web link when the button on its own object is pressed.
class OpenURLButton final : public engine::Component {
public:
    std::string urlToOpen = CommunityLinks::invite;

    void OpenURL();
    static void Reflect(engine::Reflector<OpenURLButton>& r);

private:
    void Start() override;
};

// Scenes may carry it; it does nothing.
class Resolution final : public engine::Component {
public:
    static void Reflect(engine::Reflector<Resolution>&) {}
};

}  // namespace settings
