#pragma once
// Timing challenges that the story starts and that answer it with state-machine events: the lock
// pick (an arrow sweeps across each panel; press while it is inside the box) and the quick-time
// event (press or click before the timer image has shrunk).
#include <string>
#include <vector>

#include "engine/input/input.h"
#include "engine/render/audio.h"
#include "engine/state_machines/state_machine.h"
#include "engine/ui/ui.h"

namespace puzzles {

// ---------------------------------------------------------------- the lock pick

class LockMiniGame final : public engine::Component {
public:
    // One panel of the lock. The arrow and the box are children of the screen, centred on it;
    // every position here is a local x.
    struct PanelScreen {
        engine::Ref<engine::RectTransform> screen;
        engine::Ref<engine::RectTransform> arrow;
        engine::Ref<engine::RectTransform> box;
        float speed = 200.f;  // local UI units per second
        // Looked up at start, not set by designers.
        engine::Ref<engine::Image> arrowImage;
        engine::Ref<engine::Image> boxImage;
        // The arrow's travel, computed from the widths.
        float minX = 0.f;
        float maxX = 0.f;
    };

    std::vector<PanelScreen> panels = std::vector<PanelScreen>(3);
    engine::Color defaultArrowColor = engine::white;
    engine::Color successArrowColor = engine::green;  // the box takes it on a hit too
    engine::Color failArrowColor = engine::red;
    engine::Color defaultBoxColor = engine::white;
    engine::Ref<engine::AudioSource> audioSource;
    engine::Ref<engine::AudioClip> successClip;
    engine::Ref<engine::AudioClip> failClip;
    engine::InputActionReference pressAction;
    engine::Ref<engine::StateMachine> targetFsm;
    std::string successEvent = "DONE";
    std::string failEvent = "FAIL";
    float failCooldown = 0.5f;  // seconds of the red flash, scaled time

    // Starts over from set-up, whatever runs.
    void StartMiniGame();
    // Stops sweeping and listening; what is on screen stays as it is.
    void StopMiniGame();

    int CurrentPanel() const { return currentPanel; }
    float ArrowT() const { return arrowT; }
    int Direction() const { return direction; }
    bool IsLocked() const { return isLocked; }
    bool IsFailing() const { return isFailing; }
    bool IsActive() const { return isActive; }
    int SuccessCount() const { return successCount; }

    static void Reflect(engine::Reflector<LockMiniGame>& r);

private:
    using engine::Component::StartRoutine;

    void Update() override;
    void OnDestroy() override;

    void OnPress(engine::InputAction& context);
    void InitPanel(PanelScreen& p);
    void StartGame();
    void PlaySound(const engine::Ref<engine::AudioClip>& clip);
    engine::Routine StartRoutine();
    engine::Routine NextPanel();
    engine::Routine FailFlash();

    bool PanelsComplete() const;  // logs what is missing
    void Unsubscribe();

    int currentPanel = 0;
    float arrowT = 0.f;  // 0 = left end, 1 = right end
    int direction = 1;
    bool isLocked = false;
    bool isFailing = false;
    bool isActive = false;
    int successCount = 0;

    engine::Ref<engine::InputAction> boundAction_;
    engine::HandlerId pressHandler_ = 0;
};

// ---------------------------------------------------------------- the quick-time event

class QuickTimeEvent final : public engine::Component {
public:
    engine::InputActionReference qteAction;
    engine::Ref<engine::Button> qteButton;
    engine::Ref<engine::Image> timerImage;  // required
    glm::vec2 startSize{200.f, 200.f};
    glm::vec2 endSize{50.f, 50.f};
    engine::Color startColor = engine::white;
    engine::Color endColor = engine::red;
    engine::Ref<engine::StateMachine> targetFsm;
    std::string doneEvent = "DONE";
    std::string failEvent = "FAIL";
    float timeLimit = 4.f;  // seconds, scaled time

    bool IsActive() const { return isActive; }

    static void Reflect(engine::Reflector<QuickTimeEvent>& r);

private:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

    void OnActionPerformed(engine::InputAction& context);
    void OnSuccess();
    void OnFail();
    void StartQTE();
    engine::Routine QTERoutine();
    void ApplyTimer(glm::vec2 size, engine::Color color);

    engine::Ref<engine::RectTransform> timerRect;
    bool isActive = false;

    engine::Ref<engine::InputAction> boundAction_;
    engine::HandlerId actionHandler_ = 0;
    engine::Ref<engine::Button> boundButton_;
};

}  // namespace puzzles

namespace engine {

// A panel in scene files: { "screen": REF, "arrow": REF, "box": REF, "speed": 200 }.
template <>
struct FieldCodec<puzzles::LockMiniGame::PanelScreen> {
    static FieldError Read(const Json& j, puzzles::LockMiniGame::PanelScreen& v, LoadContext& ctx);
    static void Write(const puzzles::LockMiniGame::PanelScreen& v, Json& out);
};

}  // namespace engine
