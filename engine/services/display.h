#pragma once
// The display: the main display's native size and its supported resolutions, the screen's
// resolution and full-screen mode, the frame-rate target and vertical sync (kept by the world's
// clock), and a web-link opener that records what it was asked to open.
//
// Nothing is drawn: requests change the model and are traced as service calls
// ("service": "display"), so a playtest shows what the screen would have been asked.
// Input scripts set the display with the "display" kind before the scene starts.
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/scene.h"

namespace engine {

struct Resolution {
    int width = 0;
    int height = 0;
    int refreshRate = 60;  // Hz
    bool operator==(const Resolution&) const = default;
};

enum class FullScreenMode { ExclusiveFullScreen, FullScreenWindow, MaximizedWindow, Windowed };

template <>
struct EnumNames<FullScreenMode> {
    static constexpr const char* const names[] = {"ExclusiveFullScreen", "FullScreenWindow", "MaximizedWindow",
                                                  "Windowed"};
    static constexpr int count = 4;
};

class Display final : public WorldModule {
public:
    explicit Display(World& world);
    static Display& Of(World& world) { return world.Module<Display>(); }

    // ---- the main display
    int systemWidth = 1920;
    int systemHeight = 1080;
    // Every mode the screen supports, in the engine's order (ascending size, then refresh rate);
    // a size may appear once per refresh rate.
    std::vector<Resolution> resolutions;
    // The device's facts, as an input script gives them: the native size, which the screen
    // also takes (not a request of the game, so not traced).
    void SetSystemSize(int width, int height);

    // ---- the screen
    int Width() const { return width_; }
    int Height() const { return height_; }
    FullScreenMode GetFullScreenMode() const { return mode_; }
    bool FullScreen() const { return mode_ != FullScreenMode::Windowed; }
    void SetFullScreenMode(FullScreenMode mode);
    // The flag form: full screen is served as a full-screen window, off as a window.
    void SetResolution(int width, int height, bool fullScreen);
    void SetResolution(int width, int height, FullScreenMode mode);

    // ---- frame rate and vertical sync (-1: no cap; 0: vertical sync off)
    void SetTargetFrameRate(int fps) { world_.SetTargetFrameRate(fps); }
    int TargetFrameRate() const { return world_.GetTime().targetFrameRate; }
    void SetVSyncCount(int count) { world_.SetVSyncCount(count); }
    int VSyncCount() const { return world_.GetTime().vSyncCount; }

    // ---- web links
    void OpenURL(std::string_view url);
    const std::vector<std::string>& OpenedURLs() const { return opened_; }

private:
    void Trace(const char* call, Json args);
    World& world_;
    int width_ = 1920;
    int height_ = 1080;
    FullScreenMode mode_ = FullScreenMode::FullScreenWindow;
    std::vector<std::string> opened_;
};

// The "display" input-script kind: { "native": [w, h], "resolutions": [[w, h, hz], ...] }
// (before the scene starts when its time is 0); the screen takes the native size.
void RegisterDisplayTypes();

}  // namespace engine
