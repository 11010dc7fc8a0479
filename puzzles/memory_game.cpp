/*
 * Runs a repeat-the-sequence game as a chain of routines. StartGame leads to NextRound, which adds
 * one random button index, replays the sequence and opens input; OnPlayerInput then checks each
 * press and starts the next step: another round, the win or the game-over display, which restarts
 * the game. StartStep records the step in progress in stepRunning_ and step_, so that DropCutStep
 * can tell when deactivation has cut it off. Presses count only while both acceptingInput and
 * isPlaying are set. The codec at the end converts one button entry to and from JSON.
 */
#include "puzzles/memory_game.h"

#include <algorithm>
#include <cmath>

#include "engine/core/field_codecs.h"
#include "engine/core/log.h"
#include "puzzles/scene_object_extensions.h"

namespace puzzles {

namespace {
float Clamp01(float x) { return std::clamp(x, 0.f, 1.f); }
}  // namespace

// ================================================================ set-up and input

void SimonSays::Start() {
    for (const SimonButton& b : buttons)
        if (b.image) SetAlpha(b.image, normalAlpha);
    for (size_t i = 0; i < buttons.size(); ++i) {
        if (!buttons[i].image) continue;
        auto& trigger = SceneObjectExtensions::GetOrAddComponent<engine::EventTrigger>(buttons[i].image->Owner());
        trigger.triggers.push_back({engine::PointerEvent::PointerClick, {}});
        // The index is captured by value and is the button's place in the list at this moment. A
        // button without an image gets no listener but still takes up its index.
        const int index = static_cast<int>(i);
        // The listener ends with this component, so a destroyed game is never called.
        trigger.triggers.back().callback.AddListener(*this, [this, index] { OnPlayerInput(index); });
    }
}

void SimonSays::OnEnable() {
    // Comes before the early returns, so a game that was cut off is cleaned up even when no stick
    // action is set.
    DropCutStep();
    if (!moveAction.IsSet()) return;
    engine::InputAction* action = moveAction.Get(GetWorld());
    if (!action) {
        engine::LogWarning("SimonSays on \"{}\": no input action \"{}\"; the stick is not connected", Owner().Path(),
                           moveAction.name);
        return;
    }
    action->Enable();
    // The bound action is remembered so that OnDisable removes the handler from that same action,
    // whatever moveAction resolves to by then.
    boundAction_ = engine::Ref<engine::InputAction>(action);
    moveHandler_ = action->AddPerformed(*this, [this](engine::InputAction& context) { OnMovePerformed(context); });
}

void SimonSays::OnDisable() {
    // The action itself stays enabled.
    if (moveHandler_ != 0 && boundAction_) boundAction_->RemoveHandler(moveHandler_);
    // Zero stands for no handler, so running this again removes nothing twice.
    moveHandler_ = 0;
    boundAction_.reset();
    DropCutStep();
}

void SimonSays::Update() {
    // Something else may have disabled the shared action.
    if (!moveAction.IsSet()) return;
    if (engine::InputAction* action = moveAction.Get(GetWorld()); action && !action->Enabled()) action->Enable();
}

// Example: (0.6, -0.6) is a tie, so it counts as vertical and gives downButton; (0.3, 0.4) gives
// nothing because 0.4 is not above 0.5.
void SimonSays::OnMovePerformed(engine::InputAction& context) {
    if (!acceptingInput || !isPlaying) return;
    const glm::vec2 v = context.ReadVector2();
    int index = -1;
    // A tie counts as vertical; exactly 0.5 selects nothing.
    if (std::abs(v.y) >= std::abs(v.x)) {
        if (v.y > 0.5f)
            index = upButton;
        else if (v.y < -0.5f)
            index = downButton;
        else
            return;
    } else {
        if (v.x > 0.5f)
            index = rightButton;
        else if (v.x < -0.5f)
            index = leftButton;
        else
            return;
    }
    // A direction whose index lies outside the button list does nothing.
    if (index >= 0 && index < static_cast<int>(buttons.size())) OnPlayerInput(index);
}

// Example: with the sequence 2, 0 a press of 2 moves playerIndex to 1 and waits; a press of 0 then
// completes the round, while any other index ends the game. Clicks and the stick both arrive here.
void SimonSays::OnPlayerInput(int index) {
    if (!acceptingInput || !isPlaying) return;
    // A click on a button outside the game's own object while that object is inactive: what the
    // press leads to (a flash, the next round, the game-over display) could not run.
    if (!Owner().ActiveInHierarchy()) return;
    if (playerIndex < 0 || playerIndex >= static_cast<int>(sequence.size())) return;
    // Every accepted press flashes its button, right or wrong.
    StartRoutine(FlashButton(index));
    if (index != sequence[static_cast<size_t>(playerIndex)]) {
        acceptingInput = false;
        StartStep(GameOver());
        return;
    }
    playerIndex += 1;
    if (playerIndex < static_cast<int>(sequence.size())) return;

    // Input closes before the delay starts, so further presses can't count towards a round that is
    // already complete.
    acceptingInput = false;
    // Each round adds one entry, so with maxRounds 3 the win comes after a sequence of three has
    // been repeated.
    if (currentRound >= maxRounds) {
        isPlaying = false;
        sequence.clear();
        StartStep(DelayThenFlashAll([this] { SendWin(); }));
    } else {
        StartStep(DelayThenFlashAll([this] { StartStep(NextRound()); }));
    }
}

// ================================================================ the game

void SimonSays::StartGame() {
    // Without buttons a round could draw no index and replay nothing that exists.
    if (buttons.empty()) {
        engine::LogWarning("SimonSays on \"{}\": no buttons; the game does not start", Owner().Path());
        return;
    }
    // The rounds are routines, which an inactive object cannot run: the game would stay
    // "playing" with no round ever coming.
    if (!Owner().ActiveInHierarchy()) {
        engine::LogWarning("SimonSays on \"{}\": the object is inactive; the game does not start", Owner().Path());
        return;
    }
    if (moveAction.IsSet())
        if (engine::InputAction* action = moveAction.Get(GetWorld())) action->Enable();
    // Cuts whatever an earlier game still had running, so a call in mid-game starts over from the
    // first round. A flash cut halfway would leave its image partly lit, hence the alpha reset
    // below.
    StopAllRoutines();
    acceptingInput = false;
    isPlaying = true;
    isShowingSequence = false;
    currentRound = 0;
    playerIndex = 0;
    sequence.clear();
    SetAllAlpha(normalAlpha);
    stepRunning_ = false;
    StartStep(NextRound());
}

void SimonSays::StopGame() {
    StopAllRoutines();
    GoIdle();
}

// The common way out for StopGame, a refused step and a cut-off step. It sends no event.
// playerIndex may stay as it is, because presses are ignored until NextRound has reset it.
void SimonSays::GoIdle() {
    isPlaying = false;
    isShowingSequence = false;
    acceptingInput = false;
    currentRound = 0;
    sequence.clear();
    stepRunning_ = false;
    SetAllAlpha(normalAlpha);
}

void SimonSays::StartStep(engine::Routine step) {
    // Set before the routine starts: if the step already clears the flag during that call, setting
    // it afterwards would mark a finished step as running.
    stepRunning_ = true;
    step_ = StartRoutine(std::move(step));
    if (!step_) GoIdle();  // refused: nothing would ever move the game on
}

void SimonSays::DropCutStep() {
    // Deactivating the object stops its routines; a game whose next round, round-complete or
    // game-over display was cut off would wait for good.
    if (!stepRunning_ || DestroyPendingFlag() || GetWorld().IsRoutineRunning(step_)) return;
    engine::LogWarning("SimonSays on \"{}\": the object was deactivated during the game; the game stops",
                       Owner().Path());
    GoIdle();
}

engine::Routine SimonSays::NextRound() {
    acceptingInput = false;
    currentRound += 1;
    // Repeats are allowed; earlier entries never change.
    sequence.push_back(GetWorld().GetRandom().Range(0, static_cast<int>(buttons.size())));
    co_await engine::WaitSeconds{delayBeforeNextRound};
    // Waits for the whole replay, since opening input earlier would let the player answer during
    // the display.
    co_await StartRoutine(ShowSequence());
    playerIndex = 0;
    acceptingInput = true;
    // Waiting for the player is not a step. If the object is deactivated during the player's turn,
    // DropCutStep leaves the game alone and the turn can go on afterwards.
    stepRunning_ = false;
}

engine::Routine SimonSays::ShowSequence() {
    isShowingSequence = true;
    for (size_t i = 0; i < sequence.size(); ++i) {
        co_await StartRoutine(FlashButton(sequence[i]));
        // The pause sets repeated entries apart: without it, two flashes of the same button in a
        // row would run into each other.
        co_await engine::WaitSeconds{pauseBetweenFlashes};
    }
    isShowingSequence = false;
}

engine::Routine SimonSays::FlashButton(int index) {
    if (index < 0 || index >= static_cast<int>(buttons.size())) co_return;
    // Copies: the list may change while the flash runs.
    const engine::Ref<engine::Image> image = buttons[static_cast<size_t>(index)].image;
    const engine::Ref<engine::AudioClip> clip = buttons[static_cast<size_t>(index)].clip;
    // A button without an image is skipped with its sound, so in a replay only the pause marks its
    // place.
    if (!image) co_return;
    // Half the time brightens and half dims. Example: with flashDuration 0.4, normalAlpha 0.5 and
    // highlightAlpha 1, after 0.05 s the alpha is 0.625. A duration of zero skips both loops, so
    // nothing is divided by zero.
    const float half = flashDuration * 0.5f;
    float elapsed = 0.f;
    if (audioSource && clip) audioSource->PlayOneShot(clip);
    while (elapsed < half) {
        // Unscaled time keeps the length of the flash independent of the game's time scale. The
        // last frame may overshoot half, which the clamp absorbs.
        elapsed += GetWorld().GetTime().unscaledDeltaTime;
        SetAlpha(image, normalAlpha + (highlightAlpha - normalAlpha) * Clamp01(elapsed / half));
        co_await engine::NextFrame{};
    }
    elapsed = 0.f;
    while (elapsed < half) {
        elapsed += GetWorld().GetTime().unscaledDeltaTime;
        SetAlpha(image, highlightAlpha + (normalAlpha - highlightAlpha) * Clamp01(elapsed / half));
        co_await engine::NextFrame{};
    }
    SetAlpha(image, normalAlpha);
}

engine::Routine SimonSays::DelayThenFlashAll(std::function<void()> onDone) {
    // The second gives the flash of the last press time to finish before all buttons light up
    // together.
    co_await engine::WaitSeconds{1.f};
    PlayOneShot(winRoundClip);
    co_await StartRoutine(FlashAllButtons(std::move(onDone)));
}

// Both callers pass a follow-up: the win event, or the start of the next round. The running flag
// must be cleared before that call, because StartStep sets it again for the new round.
engine::Routine SimonSays::FlashAllButtons(std::function<void()> onDone) {
    const float half = flashDuration * 0.5f;
    float elapsed = 0.f;
    while (elapsed < half) {
        elapsed += GetWorld().GetTime().unscaledDeltaTime;
        SetAllAlpha(normalAlpha + (highlightAlpha - normalAlpha) * Clamp01(elapsed / half));
        co_await engine::NextFrame{};
    }
    elapsed = 0.f;
    while (elapsed < half) {
        elapsed += GetWorld().GetTime().unscaledDeltaTime;
        SetAllAlpha(highlightAlpha + (normalAlpha - highlightAlpha) * Clamp01(elapsed / half));
        co_await engine::NextFrame{};
    }
    SetAllAlpha(normalAlpha);
    stepRunning_ = false;  // the follow-up starts the next step, if any
    if (onDone) onDone();
}

engine::Routine SimonSays::GameOver() {
    // Presses are ignored from here on. The three blinks take 1.8 s, and with the final wait a new
    // game begins after 2.8 s.
    isPlaying = false;
    PlayOneShot(gameOverClip);
    for (int i = 0; i < 3; ++i) {
        SetAllAlpha(highlightAlpha);
        co_await engine::WaitSeconds{0.3f};
        SetAllAlpha(normalAlpha);
        co_await engine::WaitSeconds{0.3f};
    }
    currentRound = 0;
    sequence.clear();
    co_await engine::WaitSeconds{1.f};
    // Cleared by hand because StartGame can return early, with no buttons or an inactive object,
    // before it reaches its own reset.
    stepRunning_ = false;
    // Stops this routine too, after this step.
    StartGame();
}

// After a win currentRound keeps its final value until the next StartGame or StopGame; an empty
// event name sends nothing.
void SimonSays::SendWin() {
    if (targetFSM && !winGameEvent.empty()) targetFSM->SendEvent(winGameEvent);
}

// ================================================================ helpers

void SimonSays::SetAlpha(const engine::Ref<engine::Image>& image, float alpha) {
    if (!image) return;
    engine::Color c = image->color;
    c.a = alpha;
    image->SetColor(c);
}

void SimonSays::SetAllAlpha(float alpha) {
    for (const SimonButton& b : buttons)
        if (b.image) SetAlpha(b.image, alpha);
}

void SimonSays::PlayOneShot(const engine::Ref<engine::AudioClip>& clip) {
    if (audioSource && clip) audioSource->PlayOneShot(clip);
}

void SimonSays::Reflect(engine::Reflector<SimonSays>& r) {
    // currentRound, isPlaying and isShowingSequence are running state, listed here beside the
    // settings; acceptingInput and the step tracking are not.
    r.Field("buttons", &SimonSays::buttons)
        .Field("moveAction", &SimonSays::moveAction)
        .Field("upButton", &SimonSays::upButton)
        .Field("downButton", &SimonSays::downButton)
        .Field("rightButton", &SimonSays::rightButton)
        .Field("leftButton", &SimonSays::leftButton)
        .Field("audioSource", &SimonSays::audioSource)
        .Field("winRoundClip", &SimonSays::winRoundClip)
        .Field("gameOverClip", &SimonSays::gameOverClip)
        .Field("normalAlpha", &SimonSays::normalAlpha)
        .Field("highlightAlpha", &SimonSays::highlightAlpha)
        .Field("flashDuration", &SimonSays::flashDuration)
        .Field("pauseBetweenFlashes", &SimonSays::pauseBetweenFlashes)
        .Field("delayBeforeNextRound", &SimonSays::delayBeforeNextRound)
        .Field("targetFSM", &SimonSays::targetFSM)
        .Field("winGameEvent", &SimonSays::winGameEvent)
        .Field("maxRounds", &SimonSays::maxRounds)
        .Field("currentRound", &SimonSays::currentRound)
        .Field("isPlaying", &SimonSays::isPlaying)
        .Field("isShowingSequence", &SimonSays::isShowingSequence)
        .Entry("StartGame", &SimonSays::StartGame)
        .Entry("StopGame", &SimonSays::StopGame);
}

}  // namespace puzzles

namespace engine {

FieldError FieldCodec<puzzles::SimonSays::SimonButton>::Read(const Json& j, puzzles::SimonSays::SimonButton& v,
                                                             LoadContext& ctx) {
    if (!j.is_object()) return ExpectedType("a button object", j);
    // An empty error means success. A key that is absent leaves its member as it was, and an
    // unknown key is refused. Entries read before a failing one have already been stored in v, and
    // the key is put in front of a nested error to show where it arose.
    for (auto& [key, value] : j.items()) {
        FieldError err;
        if (key == "image")
            err = FieldCodec<Ref<Image>>::Read(value, v.image, ctx);
        else if (key == "clip")
            err = FieldCodec<Ref<AudioClip>>::Read(value, v.clip, ctx);
        else
            return "unknown key \"" + key + "\"";
        if (!err.empty()) return key + ": " + err;
    }
    return {};
}

void FieldCodec<puzzles::SimonSays::SimonButton>::Write(const puzzles::SimonSays::SimonButton& v, Json& out) {
    // Writes the same two keys that Read accepts; a key added on one side must be added on the
    // other.
    out = Json{{"image", ToJson<Ref<Image>>(v.image)}, {"clip", ToJson<Ref<AudioClip>>(v.clip)}};
}

}  // namespace engine
