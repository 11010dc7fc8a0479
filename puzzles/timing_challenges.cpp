/*
 * Two timed challenges that report their outcome as events to a state machine. The lock pick
 * checks its panels, lays them out in a routine, then sweeps an arrow in Update; a press compares
 * arrow and box and starts a routine that opens the next panel or restarts the lock. Its three
 * flags decide whether Update and presses do anything. The quick-time event begins whenever it is
 * enabled and lets a press race a countdown routine; either result hides its object. The codec at
 * the end reads and writes the lock's panels in scene files.
 */
#include "puzzles/timing_challenges.h"

#include <algorithm>

#include "engine/core/field_codecs.h"
#include "engine/core/log.h"
#include "puzzles/scene_object_extensions.h"

namespace puzzles {

namespace {
float Clamp01(float x) { return std::clamp(x, 0.f, 1.f); }
}  // namespace

// ================================================================ the lock pick

void LockMiniGame::StartMiniGame() {
    // A restart drops the old game first, so nothing of it acts during the new set-up and the
    // press handler is never there twice.
    isActive = false;
    // A routine stopped in the middle of its pause never clears these flags itself, and a leftover
    // one would freeze the new game.
    isLocked = false;
    isFailing = false;
    Unsubscribe();
    StopAllRoutines();
    // On failure the lock stays idle: the old game is already gone and isActive is still false.
    if (!PanelsComplete()) return;
    // The set-up is a routine, which an inactive object cannot run.
    if (!Owner().ActiveInHierarchy()) {
        engine::LogWarning("LockMiniGame on \"{}\": the object is inactive; the lock pick does not start",
                           Owner().Path());
        return;
    }
    // The inner call creates the set-up routine defined below, the outer one hands it to the
    // engine. isActive turns true only when that routine has finished the layout.
    StartRoutine(StartRoutine());
}

// Leaves the panels as they are and sends no event. It serves both as the scene's way to abort and
// as the first half of winning in NextPanel.
void LockMiniGame::StopMiniGame() {
    isActive = false;
    StopAllRoutines();
    Unsubscribe();  // the action itself stays enabled
}

bool LockMiniGame::PanelsComplete() const {
    if (panels.empty()) {
        engine::LogError("LockMiniGame on \"{}\": no panels; the lock pick does not start", Owner().Path());
        return false;
    }
    // The loop goes on after a fault, so that one start attempt reports each incomplete panel,
    // though only the first missing part of each.
    bool complete = true;
    for (size_t i = 0; i < panels.size(); ++i) {
        const PanelScreen& p = panels[i];
        const char* missing = !p.screen ? "screen" : !p.arrow ? "arrow" : !p.box ? "box" : nullptr;
        if (missing) {
            engine::LogError("LockMiniGame on \"{}\": panel {} has no {}; the lock pick does not start", Owner().Path(),
                             i, missing);
            complete = false;
            // The width test below reads the screen and the arrow, so a panel with a missing part
            // must not reach it.
            continue;
        }
        // The sweep divides by the arrow's travel, which is the screen's width less the arrow's.
        const float W = p.screen->Size().x;
        const float A = p.arrow->Size().x;
        // Equal widths would leave a travel of 0 and a division by zero in Update. The negated
        // form also rejects NaN sizes.
        if (!(A < W)) {
            engine::LogError(
                "LockMiniGame on \"{}\": the arrow of panel {} ({} wide) is not narrower than its screen ({} wide); "
                "the lock "
                "pick does not start",
                Owner().Path(), i, A, W);
            complete = false;
        }
    }
    return complete;
}

engine::Routine LockMiniGame::StartRoutine() {
    // The panels are laid out while shown but see-through, then hidden again.
    for (PanelScreen& p : panels) {
        if (!p.screen || !p.arrow || !p.box) continue;  // gone since the start was checked
        engine::SceneObject& screenGo = p.screen->Owner();
        SceneObjectExtensions::GetOrAddComponent<engine::CanvasGroup>(screenGo).alpha = 0.f;
        screenGo.SetActive(true);
        p.arrow->Owner().SetActive(true);
        // The images are optional: without one the panel works but shows no colour change.
        p.arrowImage = p.arrow->Owner().GetComponent<engine::Image>();
        p.boxImage = p.box->Owner().GetComponent<engine::Image>();
    }
    // isActive is still false during these two frames, so neither Update nor a press touches
    // panels that are not laid out yet.
    co_await engine::NextFrame{};
    co_await engine::NextFrame{};

    // InitPanel reads the sizes, so it must follow this update and come before the screens are
    // hidden below.
    engine::Canvas::ForceUpdateCanvases(GetWorld());
    for (PanelScreen& p : panels) InitPanel(p);
    for (PanelScreen& p : panels) {
        if (!p.screen) continue;
        p.screen->Owner().SetActive(false);
        if (auto* group = p.screen->Owner().GetComponent<engine::CanvasGroup>()) group->alpha = 1.f;
    }

    // No wait follows before StartGame, so no frame passes with the lock active and the progress
    // of an earlier game still in place.
    isActive = true;
    if (pressAction.IsSet()) {
        if (engine::InputAction* action = pressAction.Get(GetWorld())) {
            action->Enable();
            Unsubscribe();
            // The action that received the handler is remembered, so Unsubscribe removes it from
            // the right one even if pressAction changes later.
            boundAction_ = engine::Ref<engine::InputAction>(action);
            pressHandler_ = action->AddPerformed(*this, [this](engine::InputAction& context) { OnPress(context); });
        } else {
            engine::LogWarning("LockMiniGame on \"{}\": no input action \"{}\"; presses are not connected",
                               Owner().Path(), pressAction.name);
        }
    }
    StartGame();
}

// Needs final layout sizes. For a screen 400 wide and an arrow 20 wide the arrow's centre runs
// from -190 to 190; a box 80 wide is centred between -160 and 160, which keeps all of it on the
// screen. It draws a new box place on each call, so a failed attempt cannot be repeated from
// memory.
void LockMiniGame::InitPanel(PanelScreen& p) {
    if (!p.screen || !p.arrow || !p.box) return;
    const float W = p.screen->Size().x;
    const float B = p.box->Size().x;
    const float A = p.arrow->Size().x;
    // With centred pivots the whole arrow stays inside the screen.
    p.minX = A / 2 - W / 2;
    p.maxX = W / 2 - A / 2;
    const float boxX = GetWorld().GetRandom().Range(B / 2 - W / 2, W / 2 - B / 2);
    p.box->SetLocalPosition({boxX, p.box->LocalPosition().y});
    // Clears the tint left by an earlier hit or failure.
    if (p.arrowImage) p.arrowImage->color = defaultArrowColor;
    if (p.boxImage) p.boxImage->color = defaultBoxColor;
    p.arrow->Owner().SetActive(false);
}

// Resets progress only; InitPanel must have set the arrow limits before. After a failure it also
// hides the panels already solved and returns the player to the first.
void LockMiniGame::StartGame() {
    currentPanel = 0;
    arrowT = 0.f;
    successCount = 0;
    direction = 1;
    isLocked = false;
    isFailing = false;
    for (size_t i = 0; i < panels.size(); ++i) {
        if (panels[i].screen) panels[i].screen->Owner().SetActive(i == 0);
        if (panels[i].arrow) panels[i].arrow->Owner().SetActive(i == 0);
    }
}

void LockMiniGame::Update() {
    if (!isActive || isLocked || isFailing) return;
    if (currentPanel < 0 || static_cast<size_t>(currentPanel) >= panels.size()) return;
    PanelScreen& p = panels[static_cast<size_t>(currentPanel)];
    if (!p.arrow) return;
    // arrowT is the position as a fraction of the travel, so the speed in units per second is
    // divided by the range: 190 over a travel of 380 adds 0.5 per second, a crossing in 2 seconds.
    const float range = p.maxX - p.minX;
    arrowT += GetWorld().DeltaTime() * (p.speed / range) * static_cast<float>(direction);
    if (arrowT >= 1.f) {
        // The overshoot is dropped and the direction reversed, so the arrow is never drawn past
        // the edge, even after a long frame.
        arrowT = 1.f;
        direction = -1;
    } else if (arrowT <= 0.f) {
        arrowT = 0.f;
        direction = 1;
    }
    p.arrow->SetLocalPosition({p.minX + range * Clamp01(arrowT), p.arrow->LocalPosition().y});
}

void LockMiniGame::OnPress(engine::InputAction&) {
    if (!isActive || isLocked || isFailing) return;
    // The press handler outlives a deactivation, but what a press leads to (the next panel, the
    // fail flash) is a routine that an inactive object cannot run: the lock would stay locked.
    if (!Owner().ActiveInHierarchy()) return;
    if (currentPanel < 0 || static_cast<size_t>(currentPanel) >= panels.size()) return;
    PanelScreen& p = panels[static_cast<size_t>(currentPanel)];
    if (!p.arrow || !p.box) return;
    // Only the arrow's pivot counts: its width does not widen the box.
    const float x = p.arrow->LocalPosition().x;
    const float bx = p.box->LocalPosition().x;
    const float B = p.box->Size().x;
    // Both edges count as hits: a box 80 wide centred at 50 accepts an arrow from 10 to 90
    // inclusive.
    const bool hit = bx - B / 2 <= x && x <= bx + B / 2;
    if (hit) {
        // Stops the arrow where it was hit and makes further presses count for nothing until
        // NextPanel opens the following panel.
        isLocked = true;
        if (p.arrowImage) p.arrowImage->color = successArrowColor;
        if (p.boxImage) p.boxImage->color = successArrowColor;
        PlaySound(successClip);
        successCount += 1;
        StartRoutine(NextPanel());
    } else {
        PlaySound(failClip);
        StartRoutine(FailFlash());
    }
}

engine::Routine LockMiniGame::NextPanel() {
    co_await engine::WaitSeconds{0.5f};
    // After a hit successCount is currentPanel + 1, so with three panels the first two hits open
    // index 1 and 2 and the third wins. The test therefore also keeps the increased index in
    // range. Solved screens stay visible beside the new one.
    if (successCount < static_cast<int>(panels.size())) {
        currentPanel += 1;
        PanelScreen& p = panels[static_cast<size_t>(currentPanel)];
        if (p.screen) p.screen->Owner().SetActive(true);
        if (p.arrow) p.arrow->Owner().SetActive(true);
        isLocked = false;
        arrowT = 0.f;
        direction = 1;
    } else {
        // Stopping every routine from inside this one lets this step run to its end.
        StopMiniGame();
        // Sent last, so that a restart made in answer to the event is not stopped again by
        // StopMiniGame.
        if (targetFsm) targetFsm->SendEvent(successEvent);
    }
}

engine::Routine LockMiniGame::FailFlash() {
    // Until the pause is over Update leaves the arrow standing and OnPress ignores presses, so a
    // second miss cannot start another flash.
    isFailing = true;
    if (currentPanel >= 0 && static_cast<size_t>(currentPanel) < panels.size()) {
        PanelScreen& p = panels[static_cast<size_t>(currentPanel)];
        if (p.arrowImage) p.arrowImage->color = failArrowColor;  // the box keeps its colour
    }
    co_await engine::WaitSeconds{failCooldown};
    // The lock restarts by itself after this event, from the first panel and with new box places;
    // the machine need not start it again.
    if (targetFsm) targetFsm->SendEvent(failEvent);
    for (PanelScreen& p : panels) InitPanel(p);
    StartGame();
    isFailing = false;
}

void LockMiniGame::PlaySound(const engine::Ref<engine::AudioClip>& clip) {
    if (audioSource && clip) audioSource->PlayOneShot(clip);
}

// Can be called repeatedly: a handler id of 0 means that nothing is connected. The reference is
// tested too, because the action may be gone before the lock.
void LockMiniGame::Unsubscribe() {
    if (pressHandler_ != 0 && boundAction_) boundAction_->RemoveHandler(pressHandler_);
    pressHandler_ = 0;
    boundAction_.reset();
}

// The lock has no disable step, but a destroyed lock must never hear the action again.
void LockMiniGame::OnDestroy() { Unsubscribe(); }

// Each element of panels passes through the codec at the end, which leaves out the limits and
// images worked out during set-up.
void LockMiniGame::Reflect(engine::Reflector<LockMiniGame>& r) {
    r.Field("panels", &LockMiniGame::panels)
        .Field("defaultArrowColor", &LockMiniGame::defaultArrowColor)
        .Field("successArrowColor", &LockMiniGame::successArrowColor)
        .Field("failArrowColor", &LockMiniGame::failArrowColor)
        .Field("defaultBoxColor", &LockMiniGame::defaultBoxColor)
        .Field("audioSource", &LockMiniGame::audioSource)
        .Field("successClip", &LockMiniGame::successClip)
        .Field("failClip", &LockMiniGame::failClip)
        .Field("pressAction", &LockMiniGame::pressAction)
        .Field("targetFsm", &LockMiniGame::targetFsm)
        .Field("successEvent", &LockMiniGame::successEvent)
        .Field("failEvent", &LockMiniGame::failEvent)
        .Field("failCooldown", &LockMiniGame::failCooldown)
        .Entry("StartMiniGame", &LockMiniGame::StartMiniGame)
        .Entry("StopMiniGame", &LockMiniGame::StopMiniGame);
}

// ================================================================ the quick-time event

void QuickTimeEvent::Awake() {
    // StartQTE needs both the image and this rectangle, which is looked up only here.
    if (timerImage) timerRect = engine::Ref<engine::RectTransform>(timerImage->GetRectTransform());
}

void QuickTimeEvent::OnEnable() {
    if (qteAction.IsSet()) {
        if (engine::InputAction* action = qteAction.Get(GetWorld())) {
            action->Enable();
            boundAction_ = engine::Ref<engine::InputAction>(action);
            actionHandler_ =
                action->AddPerformed(*this, [this](engine::InputAction& context) { OnActionPerformed(context); });
        } else {
            engine::LogWarning("QuickTimeEvent on \"{}\": no input action \"{}\"; presses are not connected",
                               Owner().Path(), qteAction.name);
        }
    }
    if (qteButton) {
        // OnDisable takes the listener off this remembered button, so replacing qteButton in
        // between leaves no listener behind.
        boundButton_ = qteButton;
        qteButton->onClick.AddListener(*this, [this] { OnSuccess(); });
    }
    // Comes after the connections, so a countdown that fails at once is cleaned up by OnDisable
    // with both already in place.
    StartQTE();
}

// Also reached when OnSuccess or OnFail hides the object. A disable from elsewhere in
// mid-countdown drops the attempt without an event, and the next enable starts afresh.
void QuickTimeEvent::OnDisable() {
    if (actionHandler_ != 0 && boundAction_) boundAction_->RemoveHandler(actionHandler_);  // stays enabled
    actionHandler_ = 0;
    boundAction_.reset();
    if (boundButton_) boundButton_->onClick.RemoveListeners(*this);
    boundButton_.reset();
    StopAllRoutines();
    isActive = false;
}

void QuickTimeEvent::StartQTE() {
    if (isActive) return;
    if (!timerImage || !timerRect) {
        engine::LogError("QuickTimeEvent on \"{}\": no timer image; the countdown does not start", Owner().Path());
        return;
    }
    // Puts the timer back to its full look, since the last run may have left it at its end size
    // and colour.
    ApplyTimer(startSize, startColor);
    // Set before the routine starts, because a limit of 0 can fail on the first step and OnFail
    // must be able to clear the flag for good.
    isActive = true;
    if (!StartRoutine(QTERoutine())) isActive = false;  // refused: no countdown would ever end it
}

void QuickTimeEvent::ApplyTimer(glm::vec2 size, engine::Color color) {
    if (timerRect) {
        timerRect->SetSizeWithCurrentAnchors(0, size.x);
        timerRect->SetSizeWithCurrentAnchors(1, size.y);
    }
    if (timerImage) timerImage->color = color;
}

// The limit is tested before time is added, so the finished timer is shown for a frame before the
// failure. With a limit of 1 s and frames of 0.25 s the steps show 0.25, 0.5, 0.75 and 1, and the
// fifth step fails. A press in that last frame still succeeds.
engine::Routine QuickTimeEvent::QTERoutine() {
    float elapsed = 0.f;
    while (true) {
        // A limit of 0 or less fails on the first step: elapsed 0 is not below it.
        if (!(elapsed < timeLimit)) {
            if (isActive) OnFail();
            co_return;
        }
        elapsed += GetWorld().DeltaTime();
        // The limit is above 0 here, as elapsed is at least 0 and below it, so the division is
        // defined. The clamp holds the end look when a frame overshoots.
        const float t = Clamp01(elapsed / timeLimit);
        ApplyTimer(startSize + (endSize - startSize) * t, startColor + (endColor - startColor) * t);
        co_await engine::NextFrame{};
    }
}

void QuickTimeEvent::OnActionPerformed(engine::InputAction&) {
    if (isActive) OnSuccess();
}

// Both the action and the button lead here. Clearing isActive first means that only one outcome is
// reported, even if both arrive in the same frame.
void QuickTimeEvent::OnSuccess() {
    if (!isActive) return;
    isActive = false;
    StopAllRoutines();
    Owner().SetActive(false);
    // Sent after the object is hidden: a machine that answers by showing it again starts a new
    // attempt, which the earlier order would have hidden. Without a machine only the event is
    // lost.
    if (targetFsm)
        targetFsm->SendEvent(doneEvent);
    else
        engine::LogWarning("QTE: Target FSM не назначен!");
    engine::LogInfo("QTE: Успех!");
}

// Called from the countdown itself, which has already tested isActive and returns right
// afterwards. It follows the same order as OnSuccess, with the event after the hiding.
void QuickTimeEvent::OnFail() {
    isActive = false;
    StopAllRoutines();
    Owner().SetActive(false);
    if (targetFsm)
        targetFsm->SendEvent(failEvent);
    else
        engine::LogWarning("QTE: Target FSM не назначен!");
    engine::LogInfo("QTE: Провал!");
}

void QuickTimeEvent::Reflect(engine::Reflector<QuickTimeEvent>& r) {
    r.Field("qteAction", &QuickTimeEvent::qteAction)
        .Field("qteButton", &QuickTimeEvent::qteButton)
        .Field("timerImage", &QuickTimeEvent::timerImage)
        .Field("startSize", &QuickTimeEvent::startSize)
        .Field("endSize", &QuickTimeEvent::endSize)
        .Field("startColor", &QuickTimeEvent::startColor)
        .Field("endColor", &QuickTimeEvent::endColor)
        .Field("targetFsm", &QuickTimeEvent::targetFsm)
        .Field("doneEvent", &QuickTimeEvent::doneEvent)
        .Field("failEvent", &QuickTimeEvent::failEvent)
        .Field("timeLimit", &QuickTimeEvent::timeLimit);
}

}  // namespace puzzles

namespace engine {

// An empty result means success. Keys that are absent keep the value v already has, while an
// unknown key is an error, so a misspelt name is reported and not ignored.
FieldError FieldCodec<puzzles::LockMiniGame::PanelScreen>::Read(const Json& j, puzzles::LockMiniGame::PanelScreen& v,
                                                                LoadContext& ctx) {
    if (!j.is_object()) return ExpectedType("a panel object", j);
    for (auto& [key, value] : j.items()) {
        FieldError err;
        if (key == "screen")
            err = FieldCodec<Ref<RectTransform>>::Read(value, v.screen, ctx);
        else if (key == "arrow")
            err = FieldCodec<Ref<RectTransform>>::Read(value, v.arrow, ctx);
        else if (key == "box")
            err = FieldCodec<Ref<RectTransform>>::Read(value, v.box, ctx);
        else if (key == "speed")
            err = FieldCodec<float>::Read(value, v.speed, ctx);
        else
            return "unknown key \"" + key + "\"";
        // The key is put in front to show where the fault lies, as in "speed: " followed by the
        // inner message.
        if (!err.empty()) return key + ": " + err;
    }
    return {};
}

// Writes the same four keys that Read accepts. A key added only here would make Read reject the
// saved scene.
void FieldCodec<puzzles::LockMiniGame::PanelScreen>::Write(const puzzles::LockMiniGame::PanelScreen& v, Json& out) {
    out = Json{{"screen", ToJson<Ref<RectTransform>>(v.screen)},
               {"arrow", ToJson<Ref<RectTransform>>(v.arrow)},
               {"box", ToJson<Ref<RectTransform>>(v.box)},
               {"speed", v.speed}};
}

}  // namespace engine
