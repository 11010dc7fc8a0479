#pragma once
// The four-button memory game: each round adds one random button to the sequence, replays it by
// flashing the buttons with their sounds, and the player repeats it by clicking the buttons or
// pushing a stick toward them. The last round won tells the story; a wrong press silently starts
// a new game.
#include <functional>
#include <string>
#include <vector>

#include "engine/input/input.h"
#include "engine/render/audio.h"
#include "engine/state_machines/state_machine.h"
#include "engine/ui/ui.h"

namespace puzzles {

class SimonSays final : public engine::Component {
public:
    struct SimonButton {
        engine::Ref<engine::Image> image;  // its alpha is animated; it takes the clicks
        engine::Ref<engine::AudioClip> clip;
    };

    // 0 = red, 1 = green, 2 = blue, 3 = yellow
    std::vector<SimonButton> buttons = std::vector<SimonButton>(4);
    engine::InputActionReference moveAction;  // 2D
    int upButton = 0;
    int downButton = 2;
    int rightButton = 1;
    int leftButton = 3;
    engine::Ref<engine::AudioSource> audioSource;
    engine::Ref<engine::AudioClip> winRoundClip;
    engine::Ref<engine::AudioClip> gameOverClip;
    float normalAlpha = 150.f / 255.f;
    float highlightAlpha = 200.f / 255.f;
    float flashDuration = 1.f;          // seconds, real time: half rising, half falling
    float pauseBetweenFlashes = 1.f;    // seconds, scaled time
    float delayBeforeNextRound = 0.8f;  // seconds, scaled time
    engine::Ref<engine::StateMachine> targetFSM;
    std::string winGameEvent = "SIMON_WIN_GAME";
    int maxRounds = 10;

    // Debug state, shown to designers.
    int currentRound = 0;  // 1-based; 0 when no round is being played
    bool isPlaying = false;
    bool isShowingSequence = false;

    void StartGame();
    void StopGame();

    static void Reflect(engine::Reflector<SimonSays>& r);

private:
    void Start() override;
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;

    void OnPlayerInput(int index);
    void OnMovePerformed(engine::InputAction& context);
    void SetAlpha(const engine::Ref<engine::Image>& image, float alpha);
    void SetAllAlpha(float alpha);
    void PlayOneShot(const engine::Ref<engine::AudioClip>& clip);
    void SendWin();
    void GoIdle();
    // The game's own timed steps: a round with its replay, the round-complete display and the
    // game-over display. One runs at a time; a press's flash is not one of them.
    void StartStep(engine::Routine step);
    void DropCutStep();

    engine::Routine NextRound();
    engine::Routine ShowSequence();
    engine::Routine FlashButton(int index);
    engine::Routine DelayThenFlashAll(std::function<void()> onDone);
    engine::Routine FlashAllButtons(std::function<void()> onDone);
    engine::Routine GameOver();

    std::vector<int> sequence;
    int playerIndex = 0;
    bool acceptingInput = false;
    bool stepRunning_ = false;
    engine::RoutineHandle step_;

    engine::Ref<engine::InputAction> boundAction_;
    engine::HandlerId moveHandler_ = 0;
};

}  // namespace puzzles

namespace engine {

// A button in scene files: { "image": REF, "clip": { "asset": NAME } }.
template <>
struct FieldCodec<puzzles::SimonSays::SimonButton> {
    static FieldError Read(const Json& j, puzzles::SimonSays::SimonButton& v, LoadContext& ctx);
    static void Write(const puzzles::SimonSays::SimonButton& v, Json& out);
};

}  // namespace engine
