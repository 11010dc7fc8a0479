
/*
 * Plays the four-button SimonSays game in a simulated world and checks what a player would notice:
 * image alpha, sounds, the round number and the win event. A typical test builds a scene from JSON
 * text, loads it through the fixture, scripts the random draws, starts the game, then steps frames
 * until a condition holds and presses buttons by click or stick. Presses made with no step between
 * them fall in the same frame, so a check right after a press sees only what the press itself did.
 * Tables reload the world for each row, which also renews the fixture's pointers. The last test
 * runs the sample script under several seeds and counts lines in its output.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/input/input.h"
#include "engine/render/audio.h"
#include "engine/ui/ui.h"
#include "puzzles/memory_game.h"
#include "tests/support/sample_run.h"
#include "tests/support/scene_run.h"
#include "tests/support/world_fixture.h"

namespace {

using puzzles::SimonSays;
using Phase = engine::EventSystem::Phase;

// 0.125 is a power of two, so times added up frame by frame stay exact: 0.875 s is seven frames,
// with no rounding to push an edge into the next one.
constexpr float kDt = 0.125f;  // every time below is a whole number of these frames
// Resting and lit alpha, about 0.588 and 0.784. They equal the component's own defaults, so the
// scene text does not set them.
constexpr float kNormal = 150.f / 255.f;
constexpr float kHigh = 200.f / 255.f;
// The position is the button index used by draws, clicks and stick mappings. The same word names
// the image object and its clip, so plays of "Blue" are plays of button 2.
const char* const kNames[] = {"Red", "Green", "Blue", "Yellow"};

// Four coloured buttons on a canvas, each with its own clip, the game on "Simon" with its
// speaker, and the "Story" machine that hears the win. `buttons` replaces the button list.
std::string SimonScene(const std::string& fields = "", const std::string& buttons = "") {
    // An empty string means the standard four buttons. A test that wants no buttons at all has to
    // pass "[]".
    std::string list = buttons;
    if (list.empty()) {
        list = "[";
        for (int i = 0; i < 4; ++i) {
            if (i) list += ", ";
            list += std::string(R"({ "image": { "object": "Canvas/)") + kNames[i] + R"(" }, "clip": { "asset": ")" +
                    kNames[i] + R"(" } })";
        }
        list += "]";
    }
    std::string all = R"("buttons": )" + list + R"(,
        "moveAction": { "action": "Move" },
        "audioSource": { "object": "Simon", "component": "AudioSource" },
        "winRoundClip": { "asset": "Round" },
        "gameOverClip": { "asset": "Over" },
        "targetFSM": { "object": "Story", "machine": "Main" })";
    // Extra fields are given without a leading comma and come last. They may repeat a key already
    // written, as "audioSource": null does, and such tests rely on the later value winning.
    if (!fields.empty()) all += ", " + fields;
    // The speaker does not play on awake, so its list of plays starts empty and the counts hold
    // only what the game played.
    return R"({
      "inputActions": [ { "name": "Move", "kind": "vector2" } ],
      "assets": [ { "name": "Red", "type": "AudioClip" }, { "name": "Green", "type": "AudioClip" },
                  { "name": "Blue", "type": "AudioClip" }, { "name": "Yellow", "type": "AudioClip" },
                  { "name": "Round", "type": "AudioClip" }, { "name": "Over", "type": "AudioClip" } ],
      "objects": [
        { "name": "Story", "components": [ { "type": "StateMachine", "fields": {
            "name": "Main", "start": "Waiting",
            "states": [ { "name": "Waiting", "actions": [], "transitions": { "SIMON_WIN_GAME": "Won" } },
                        { "name": "Won", "actions": [] } ] } } ] },
        { "name": "Canvas", "components": [ { "type": "Canvas" }, { "type": "RectTransform" } ], "children": [
          { "name": "Red", "components": [ { "type": "Image", "fields": { "color": [1, 0, 0, 1] } } ] },
          { "name": "Green", "components": [ { "type": "Image", "fields": { "color": [0, 1, 0, 1] } } ] },
          { "name": "Blue", "components": [ { "type": "Image", "fields": { "color": [0, 0, 1, 1] } } ] },
          { "name": "Yellow", "components": [ { "type": "Image", "fields": { "color": [1, 1, 0, 1] } } ] } ] },
        { "name": "Simon", "components": [ { "type": "AudioSource", "fields": { "playOnAwake": false } },
                                           { "type": "SimonSays", "fields": { )" +
           all + R"( } } ] } ] })";
}

// The three pointers are null until Load has run, and the helpers follow them unchecked, so Load
// or Reload comes first in any test that uses them.
class SimonSaysTest : public test::WorldTest {
protected:
    // A failed ASSERT leaves only this helper, not the test, which would then go on with null or
    // old pointers.
    void Load(const std::string& scene = SimonScene()) {
        ASSERT_EQ(LoadScene(scene), "");
        // One frame passes so that the components have run before a test looks at them or starts a
        // game.
        Step(kDt);
        simon = World().FindAny("Simon")->GetComponent<SimonSays>();
        speaker = World().FindAny("Simon")->GetComponent<engine::AudioSource>();
        move = engine::InputSystem::Of(World()).FindAction("Move");
    }
    // A fresh world for one row of a table.
    void Reload(const std::string& scene = SimonScene()) {
        // Rows expect counts from zero, such as exactly one deactivation warning each, so plays
        // and logs must not carry over from the row before.
        ResetWorld();
        Load(scene);
    }
    engine::SceneObject& ButtonObject(int i) { return *World().FindAny(std::string("Canvas/") + kNames[i]); }
    engine::Image& Image(int i) { return *ButtonObject(i).GetComponent<engine::Image>(); }
    float Alpha(int i) { return Image(i).color.a; }
    // The click is handed straight to the button's object. The position is the same for all four
    // and plays no part in choosing one.
    void Click(int i) { engine::EventSystem::Current(World()).Pointer(Phase::Click, ButtonObject(i), {960, 540}); }
    // Counts over the whole history of the speaker, not just what sounds now, so numbers add up
    // across rounds. Plays that are not one-shot are left out.
    int Plays(const std::string& clip) const {
        int n = 0;
        for (auto& p : speaker->Plays()) n += p.clip == clip && p.oneShot;
        return n;
    }
    // Sums the four button clips and leaves out the round and game-over sounds. An unchanged sum
    // after a press shows that the press was not taken.
    int ButtonPlays() const {
        int n = 0;
        for (const char* name : kNames) n += Plays(name);
        return n;
    }
    // Starts a game whose rounds draw these buttons.
    void Start(std::initializer_list<double> draws) {
        // The script must be set before the start, so that round 1 already draws from it. Each new
        // round takes one more draw, and the restart after a wrong press goes on with the next: in
        // {0, 1, 3}, a mistake in round 2 leaves 3 for the new game.
        World().GetRandom().Script(draws);
        simon->StartGame();
    }
    // Steps through the wait and the replay of the round under way, up to the frame in which
    // presses are taken.
    void AwaitPresses() {
        // The flag is also false before the replay, so waiting only for false would return at
        // once, with presses still ignored.
        ASSERT_TRUE(StepUntil([&] { return simon->isShowingSequence; }, 30.f, kDt));
        // The limit has to cover the longest replay: ten flashes and ten pauses of a second each
        // in round 10, about 20 s.
        ASSERT_TRUE(StepUntil([&] { return !simon->isShowingSequence; }, 60.f, kDt));
        Step(kDt);  // the round resumes in the frame after its replay
    }
    // Plays rounds 1..n with the scripted buttons, pressing each correctly.
    void PlayRounds(const std::vector<int>& seq, int n) {
        // Round n presses the first n entries of `seq`, which must match the scripted draws. It
        // returns right after the last press with no frame stepped, so the caller can check the
        // immediate effect.
        for (int round = 1; round <= n; ++round) {
            if (round > 1) {
                ASSERT_TRUE(StepUntil([&] { return simon->currentRound == round; }, 30.f, kDt));
            }
            AwaitPresses();
            for (int k = 0; k < round; ++k) Click(seq[static_cast<size_t>(k)]);
        }
    }

    SimonSays* simon = nullptr;
    engine::AudioSource* speaker = nullptr;
    engine::InputAction* move = nullptr;
};

// The scene gives the images an alpha of 1, so finding 150/255 after one frame shows that the
// component wrote it and left the colour alone.
TEST_F(SimonSaysTest, ButtonsRestAtNormalAlphaWithTheirColourAndEachGetsAClickEntry) {
    Load();
    const engine::Color colours[] = {engine::red, engine::green, engine::blue, engine::yellow};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(kNames[i]);
        EXPECT_FLOAT_EQ(Alpha(i), kNormal);
        EXPECT_EQ(glm::vec3(Image(i).color), glm::vec3(colours[i]));
        auto* trigger = ButtonObject(i).GetComponent<engine::EventTrigger>();
        ASSERT_NE(trigger, nullptr);
        ASSERT_EQ(trigger->triggers.size(), 1u);
        EXPECT_EQ(trigger->triggers[0].eventID, engine::PointerEvent::PointerClick);
    }
    // Nothing starts by itself.
    StepFor(5.f, kDt);
    EXPECT_EQ(simon->currentRound, 0);
    EXPECT_FALSE(simon->isPlaying);
    EXPECT_TRUE(speaker->Plays().empty());
}

TEST_F(SimonSaysTest, TheDefaultsAreTheDesignersStartingPoint) {
    // Built directly and not loaded from a scene, so these are the field initialisers. The stick
    // tests lean on the mapping: up 0, right 1, down 2, left 3, clockwise from the top.
    SimonSays s;
    EXPECT_EQ(s.buttons.size(), 4u);
    EXPECT_EQ(s.upButton, 0);
    EXPECT_EQ(s.downButton, 2);
    EXPECT_EQ(s.rightButton, 1);
    EXPECT_EQ(s.leftButton, 3);
    EXPECT_FLOAT_EQ(s.normalAlpha, 0.5882353f);
    EXPECT_FLOAT_EQ(s.highlightAlpha, 0.78431374f);
    EXPECT_FLOAT_EQ(s.flashDuration, 1.f);
    EXPECT_FLOAT_EQ(s.pauseBetweenFlashes, 1.f);
    EXPECT_FLOAT_EQ(s.delayBeforeNextRound, 0.8f);
    EXPECT_EQ(s.winGameEvent, "SIMON_WIN_GAME");
    EXPECT_EQ(s.maxRounds, 10);
    EXPECT_EQ(s.currentRound, 0);
    EXPECT_FALSE(s.isPlaying);
    EXPECT_FALSE(s.isShowingSequence);
}

TEST_F(SimonSaysTest, TheFirstRoundWaitsThenFlashesTheDrawnButtonInRealTimeWithItsSound) {
    Load();
    Start({2});
    EXPECT_EQ(simon->currentRound, 1);
    EXPECT_TRUE(simon->isPlaying);
    // 0.8 s of scaled time before the replay: nothing lights up.
    StepFor(0.75f, kDt);
    // Six frames make 0.75 s, the last frame edge before the 0.8 s wait is over.
    EXPECT_EQ(ButtonPlays(), 0);
    EXPECT_FALSE(simon->isShowingSequence);
    EXPECT_FLOAT_EQ(Alpha(2), kNormal);
    // The replay starts in the frame the wait ends (0.875 s); the time scale does not touch the flash.
    World().SetTimeScale(0.5f);
    // At half scale the next frame adds 0.0625 s to the scaled wait: 0.75 + 0.0625 = 0.8125, past
    // 0.8, so the replay still starts in that frame.
    ASSERT_TRUE(StepUntil([&] { return Plays("Blue") == 1; }, 1.f, kDt));
    EXPECT_TRUE(simon->isShowingSequence);
    // Half a second rising from 150/255 to 200/255, half falling, by real frame time (0.125 s a frame).
    const std::vector<float> alpha255 = {162.5f, 175.f, 187.5f, 200.f, 187.5f, 175.f, 162.5f, 150.f};
    // The starting frame already counts towards the flash: 150 + 50 * 0.125 / 0.5 = 162.5. That is
    // why the first value is checked without a step. Each later frame moves by 12.5, reaching 200
    // at the fourth and 150 at the eighth. Were the flash slowed by the half time scale, the steps
    // would be 6.25.
    for (size_t f = 0; f < alpha255.size(); ++f) {
        SCOPED_TRACE(f);
        if (f) Step(kDt);
        EXPECT_NEAR(Alpha(2), alpha255[f] / 255.f, 1e-6f);
        for (int other : {0, 1, 3}) EXPECT_FLOAT_EQ(Alpha(other), kNormal);
        EXPECT_FLOAT_EQ(Image(2).color.b, 1.f);  // only the alpha changes
    }
    Step(kDt);
    EXPECT_FLOAT_EQ(Alpha(2), kNormal);
    EXPECT_EQ(Plays("Blue"), 1);
    EXPECT_EQ(ButtonPlays(), 1);
}

TEST_F(SimonSaysTest, ACorrectRoundIsAcknowledgedAndTheNextReplaysTheWholeGrowingSequence) {
    Load();
    Start({1, 3});
    AwaitPresses();
    Click(1);
    EXPECT_EQ(Plays("Green"), 2);  // the replay's and the press's own
    // One second of scaled time, then the round sound and a flash of every button.
    StepFor(0.875f, kDt);
    // Seven of the eight frames in that second have passed, so the sound is still one frame or
    // more away.
    EXPECT_EQ(Plays("Round"), 0);
    ASSERT_TRUE(StepUntil([&] { return Plays("Round") == 1; }, 0.5f, kDt));
    // The sound and the first step of the flash fall in the same frame, so all four are already
    // above rest.
    for (int i = 0; i < 4; ++i) EXPECT_GT(Alpha(i), kNormal);
    // The number rises only when the display is over, not with the correct press.
    EXPECT_EQ(simon->currentRound, 1);
    ASSERT_TRUE(StepUntil([&] { return simon->currentRound == 2; }, 2.f, kDt));
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(Alpha(i), kNormal);
    // Round 2 replays green, then yellow.
    AwaitPresses();
    // Round 1's replay, its press and now round 2's replay make three.
    EXPECT_EQ(Plays("Green"), 3);
    EXPECT_EQ(Plays("Yellow"), 1);
    Click(1);
    Click(3);
    ASSERT_TRUE(StepUntil([&] { return Plays("Round") == 2; }, 2.f, kDt));
    EXPECT_EQ(Plays("Over"), 0);
}

TEST_F(SimonSaysTest, WinningTheLastRoundStopsAtOnceAndTellsTheStoryAboutTwoSecondsLater) {
    Load();
    // This list is what the test presses and the scripted one is what the game draws, so they must
    // stay equal. The pairs 3, 3 and 0, 0 cover the same button twice in a row.
    const std::vector<int> seq = {0, 1, 2, 3, 3, 2, 1, 0, 0, 2};
    Start({0, 1, 2, 3, 3, 2, 1, 0, 0, 2});
    PlayRounds(seq, 10);
    // The last correct press ends the game at once.
    EXPECT_FALSE(simon->isPlaying);
    EXPECT_EQ(simon->currentRound, 10);
    EXPECT_EQ(CountEvents("SIMON_WIN_GAME"), 0);
    const double pressed = World().GetTime().realtimeSinceStartup;
    ASSERT_TRUE(StepUntil([&] { return CountEvents("SIMON_WIN_GAME") == 1; }, 5.f, kDt));
    const double later = World().GetTime().realtimeSinceStartup - pressed;
    EXPECT_GE(later, 2.0);
    // The two seconds are the wait after the press and the flash of all buttons, one second each.
    // Each handover between waits can cost a frame, hence three frames, 0.375 s, of slack.
    EXPECT_LE(later, 2.0 + 3 * kDt);
    EXPECT_EQ(Plays("Round"), 10);  // the last round has its sound too
    EXPECT_EQ(Plays("Over"), 0);
    EXPECT_EQ(std::string(World().FindAny("Story")->GetComponent<engine::StateMachine>()->ActiveStateName()), "Won");
    // Idle afterwards: the round keeps its number and presses do nothing.
    StepFor(3.f, kDt);
    EXPECT_EQ(simon->currentRound, 10);
    const int before = ButtonPlays();
    Click(0);
    EXPECT_EQ(ButtonPlays(), before);
    EXPECT_EQ(CountEvents("SIMON_WIN_GAME"), 1);
}

// A limit of 0 or -3 neither blocks the start nor lets the game run on without end: round 1 is
// played and wins, just as with a limit of 1.
TEST_F(SimonSaysTest, MaxRoundsOfOneOrLessWinsOnTheFirstCompletedRound) {
    for (int rounds : {1, 0, -3}) {
        SCOPED_TRACE(rounds);
        Reload(SimonScene(R"("maxRounds": )" + std::to_string(rounds)));
        Start({2});
        AwaitPresses();
        Click(2);
        EXPECT_FALSE(simon->isPlaying);
        ASSERT_TRUE(StepUntil([&] { return CountEvents("SIMON_WIN_GAME") == 1; }, 5.f, kDt));
        EXPECT_EQ(simon->currentRound, 1);
    }
}

TEST_F(SimonSaysTest, AWrongPressFlashesThreeTimesThenSilentlyRestartsAtRoundOne) {
    Load();
    // The first two draws belong to the game that is lost and the third to the one that follows
    // it.
    Start({0, 1, 3});
    AwaitPresses();
    Click(0);
    ASSERT_TRUE(StepUntil([&] { return simon->currentRound == 2; }, 5.f, kDt));
    AwaitPresses();
    Click(0);
    Click(2);  // green was due
    EXPECT_FALSE(simon->isPlaying);
    EXPECT_EQ(Plays("Over"), 1);
    EXPECT_EQ(Plays("Blue"), 1);  // the wrong button still flashes and sounds
    // Read with no frame stepped, so the press itself lights the buttons. Green and yellow are
    // used for these checks because blue is busy with its own flash.
    EXPECT_FLOAT_EQ(Alpha(1), kHigh);
    // Six steps of 0.3 s, lit then dark; the pressed button's own flash writes its alpha meanwhile.
    StepFor(0.25f, kDt);
    // A step of 0.3 s takes three whole frames, 0.375 s, so the buttons are lit until 0.375 s and
    // dark until 0.75 s. The checks at 0.25 s and 0.625 s fall inside those spans.
    EXPECT_FLOAT_EQ(Alpha(3), kHigh);
    StepFor(0.375f, kDt);
    EXPECT_FLOAT_EQ(Alpha(3), kNormal);
    EXPECT_EQ(simon->currentRound, 2);
    // Presses during the display are ignored.
    const int before = ButtonPlays();
    Click(1);
    EXPECT_EQ(ButtonPlays(), before);
    // Six steps of at least 0.3 s each (whole frames here).
    ASSERT_TRUE(StepUntil([&] { return simon->currentRound == 0; }, 2.f, kDt));
    // Six steps of 0.375 s last 2.25 s and 0.625 s of them had gone, so the return to round 0
    // comes after about 1.625 s, within the 2 s allowed.
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(Alpha(i), kNormal);
    // After one more second a new game with one new random button.
    ASSERT_TRUE(StepUntil([&] { return simon->currentRound == 1; }, 1.5f, kDt));
    EXPECT_TRUE(simon->isPlaying);
    AwaitPresses();
    // Yellow is the third draw and had not sounded before, so the new sequence does not begin with
    // the lost one.
    EXPECT_EQ(Plays("Yellow"), 1);
    Click(3);
    ASSERT_TRUE(StepUntil([&] { return simon->currentRound == 2; }, 5.f, kDt));
    EXPECT_EQ(CountEvents("SIMON_WIN_GAME"), 0);
    EXPECT_EQ(Plays("Over"), 1);
}

TEST_F(SimonSaysTest, PressesOutsideThePlayersTurnAreIgnored) {
    // `reach` brings a fresh game to the moment named by `when`. The presses follow without a
    // step, so they meet exactly that state.
    struct Row {
        const char* when;
        std::function<void()> reach;
    };
    const std::vector<Row> rows = {
        {"before the replay", [] {}},
        {"during the replay", [this] { ASSERT_TRUE(StepUntil([&] { return simon->isShowingSequence; }, 5.f, kDt)); }},
        {"during the round-complete display",
         [this] {
             AwaitPresses();
             Click(2);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.when);
        Reload();
        Start({2, 0});
        row.reach();
        const int round = simon->currentRound;
        const int before = Plays("Blue");
        // Blue is the button of round 1 and red is not, so a press let through would show either
        // as one more sound or as a game over.
        Click(2);
        Click(0);
        move->SetValue({0.f, 1.f});  // up: red
        move->SetValue({0.f, 0.f});
        EXPECT_EQ(Plays("Blue"), before);
        EXPECT_EQ(Plays("Red"), 0);
        EXPECT_EQ(Plays("Over"), 0);
        EXPECT_EQ(simon->currentRound, round);
    }
}

TEST_F(SimonSaysTest, TheStickSelectsByItsLargerAxisBeyondHalf) {
    struct Row {
        glm::vec2 v;
        int button;  // -1: nothing
    };
    // A tie goes to the vertical axis: (0.7, 0.7) is up, while (0.6, 0.5) is right because 0.6 is
    // larger. Exactly half is not enough, so (0, 0.5) presses nothing, and (0.51, 0.2) is just
    // beyond it.
    const std::vector<Row> rows = {
        {{0.f, 1.f}, 0},     {{0.f, -1.f}, 2},    {{1.f, 0.f}, 1},    {{-1.f, 0.f}, 3},  {{0.7f, 0.7f}, 0},
        {{-0.7f, -0.7f}, 2}, {{0.6f, -0.6f}, 2},  {{0.6f, 0.5f}, 1},  {{0.f, 0.5f}, -1}, {{0.5f, 0.f}, -1},
        {{0.5f, 0.5f}, -1},  {{-0.5f, 0.2f}, -1}, {{0.51f, 0.2f}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.v.x << ", " << row.v.y);
        Reload();
        Start({0});
        AwaitPresses();
        const int before = ButtonPlays();
        move->SetValue(row.v);
        // Red starts at one play from the replay, and the pressed button adds one, so up gives red
        // 2. Wrong buttons sound as well, which lets a single draw serve every direction.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(Plays(kNames[i]), (i == 0 ? 1 : 0) + (i == row.button ? 1 : 0));
        EXPECT_EQ(ButtonPlays() - before, row.button >= 0 ? 1 : 0);
    }
}

TEST_F(SimonSaysTest, AStickMappingOutsideTheButtonsDoesNothing) {
    // One past the last button and one before the first. Used as an index, either would reach
    // outside the list.
    for (int mapping : {4, -1}) {
        SCOPED_TRACE(mapping);
        Reload(SimonScene(R"("upButton": )" + std::to_string(mapping)));
        Start({0});
        AwaitPresses();
        move->SetValue({0.f, 1.f});
        EXPECT_EQ(ButtonPlays(), 1);  // the replay's only
        EXPECT_EQ(Plays("Over"), 0);
        // Red is still due, so yellow ends the game. This shows that the push before it did not
        // use up the turn and that the stick is still heard.
        move->SetValue({-1.f, 0.f});  // left is still yellow: a wrong press
        EXPECT_EQ(Plays("Yellow"), 1);
        EXPECT_EQ(Plays("Over"), 1);
    }
}

TEST_F(SimonSaysTest, EveryPerformedStickChangeIsOnePress) {
    Load();
    Start({0, 0});
    AwaitPresses();
    move->SetValue({0.f, 1.f});
    ASSERT_TRUE(StepUntil([&] { return simon->currentRound == 2; }, 5.f, kDt));
    AwaitPresses();
    // Round 2 needs red twice and the stick still stands at (0, 1) from round 1. Going to 0.9 and
    // back to 1 gives two changes without passing the centre.
    move->SetValue({0.f, 0.9f});  // still up, but a new value: a second press
    move->SetValue({0.f, 1.f});
    ASSERT_TRUE(StepUntil([&] { return Plays("Round") == 2; }, 2.f, kDt));
    EXPECT_EQ(Plays("Over"), 0);
}

TEST_F(SimonSaysTest, TwoQuickPressesOfOneButtonOverlapAndEndAtNormalAlpha) {
    // With the default one-second flash, the second press would still be fading when the
    // all-button flash begins, and there would be no moment of rest to check.
    Load(SimonScene(R"("flashDuration": 0.5)"));
    Start({1, 1});
    AwaitPresses();
    Click(1);
    ASSERT_TRUE(StepUntil([&] { return simon->currentRound == 2; }, 5.f, kDt));
    AwaitPresses();
    Click(1);
    Step(kDt);
    Click(1);
    Step(kDt);
    EXPECT_GT(Alpha(1), kNormal);
    StepFor(0.5f, kDt);  // both flashes over, the all-button flash not yet begun
    // The presses come at 0 and 0.125 s, so the later flash ends by about 0.625 s. This check is
    // at 0.75 s, and the flash of all buttons is not due before 1.125 s.
    EXPECT_FLOAT_EQ(Alpha(1), kNormal);
    ASSERT_TRUE(StepUntil([&] { return Plays("Round") == 2; }, 2.f, kDt));
}

TEST_F(SimonSaysTest, AtTimeScaleZeroFlashesEndButPausesAndDelaysNever) {
    Load();
    Start({3});
    ASSERT_TRUE(StepUntil([&] { return Plays("Yellow") == 1; }, 2.f, kDt));
    World().SetTimeScale(0.f);
    StepFor(3.f, kDt);
    EXPECT_FLOAT_EQ(Alpha(3), kNormal);     // the flash ran to its end in real time
    EXPECT_TRUE(simon->isShowingSequence);  // the pause after it never ends
    // The delay before a round never ends either.
    simon->StartGame();
    StepFor(3.f, kDt);
    EXPECT_EQ(Plays("Yellow"), 1);
    World().SetTimeScale(1.f);
    // The second game's button is not scripted, so plays of all four are counted: yellow's first
    // one and whichever comes now.
    ASSERT_TRUE(StepUntil([&] { return ButtonPlays() == 2; }, 2.f, kDt));
}

TEST_F(SimonSaysTest, StopGameReturnsToIdleAtAnyMomentAndKeepsTheStickConnected) {
    struct Row {
        const char* when;
        std::function<void()> reach;
    };
    const std::vector<Row> rows = {
        {"mid-flash",
         [this] {
             ASSERT_TRUE(StepUntil([&] { return Plays("Green") == 1; }, 5.f, kDt));
             Step(kDt);
         }},
        {"on the player's turn", [this] { AwaitPresses(); }},
        {"in the game-over display",
         [this] {
             AwaitPresses();
             Click(0);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.when);
        Reload();
        const size_t handlers = move->HandlerCount();
        // Both draws are green, so the red click in the last row is a wrong press whichever draw
        // is due.
        Start({1, 1});
        row.reach();
        simon->StopGame();
        EXPECT_FALSE(simon->isPlaying);
        EXPECT_FALSE(simon->isShowingSequence);
        EXPECT_EQ(simon->currentRound, 0);
        // Checked before any step: stopping has to put the alphas back itself, since a flash cut
        // short no longer brings them down.
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(Alpha(i), kNormal);
        // The connection belongs to the component and not to one game. If stopping dropped it or
        // disabled the action, the next game would not hear the stick.
        EXPECT_TRUE(move->Enabled());
        EXPECT_EQ(move->HandlerCount(), handlers);
        const int before = ButtonPlays();
        Click(1);
        // Five seconds outlast the waits and displays used here, so a routine that survived the
        // stop would show up as a sound, a new round or a changed alpha.
        StepFor(5.f, kDt);
        EXPECT_EQ(ButtonPlays(), before);
        EXPECT_EQ(simon->currentRound, 0);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(Alpha(i), kNormal);
        // A new start plays again.
        Start({1});
        AwaitPresses();
        EXPECT_EQ(ButtonPlays(), before + 1);
    }
}

TEST_F(SimonSaysTest, StartGameDuringAGameBeginsANewOneFromRoundOne) {
    Load();
    Start({0, 1});
    AwaitPresses();
    Click(0);
    ASSERT_TRUE(StepUntil([&] { return simon->currentRound == 2; }, 5.f, kDt));
    Start({3});
    EXPECT_EQ(simon->currentRound, 1);
    AwaitPresses();
    EXPECT_EQ(Plays("Yellow"), 1);
    // Round 1's replay and press. Round 2 was cut before its replay, which would have made three.
    EXPECT_EQ(Plays("Red"), 2);  // nothing more of the old sequence
    Click(3);
    // One round sound comes from the first game's only completed round and one from the new game.
    ASSERT_TRUE(StepUntil([&] { return Plays("Round") == 2; }, 2.f, kDt));
}

TEST_F(SimonSaysTest, AButtonWithoutImageIsOnlyAPauseAndOnlyTheStickEntersIt) {
    const std::string buttons =
        R"([ { "image": { "object": "Canvas/Red" }, "clip": { "asset": "Red" } },
             { "image": null, "clip": { "asset": "Green" } },
             { "image": { "object": "Canvas/Blue" }, "clip": { "asset": "Blue" } },
             { "image": { "object": "Canvas/Yellow" }, "clip": { "asset": "Yellow" } } ])";
    Load(SimonScene("", buttons));
    // The green object still stands in the canvas, but the list entry does not point to it, so it
    // gets no click entry and keeps the alpha of 1 from the scene.
    EXPECT_EQ(ButtonObject(1).GetComponent<engine::EventTrigger>(), nullptr);
    EXPECT_FLOAT_EQ(Alpha(1), 1.f);  // never touched
    Start({1});
    StepFor(0.875f, kDt);
    // The 0.8 s wait is over in the seventh frame. The replay counts as running although nothing
    // lights up, so AwaitPresses works here too.
    EXPECT_TRUE(simon->isShowingSequence);
    AwaitPresses();
    EXPECT_EQ(Plays("Green"), 0);  // no flash, no sound
    Click(1);
    // The click reaches nothing and so is no wrong press either: the turn stays open for the
    // stick.
    EXPECT_EQ(Plays("Over"), 0);
    move->SetValue({1.f, 0.f});  // right: green
    EXPECT_EQ(Plays("Over"), 0);
    ASSERT_TRUE(StepUntil([&] { return Plays("Round") == 1; }, 2.f, kDt));
    EXPECT_FLOAT_EQ(Alpha(1), 1.f);
}

TEST_F(SimonSaysTest, WithoutTargetEventSoundsOrStickTheGameStillPlays) {
    // `stick` and `sounds` tell whether that part is still connected, and `wins` how many win
    // events are seen. The first two rows expect none although the game itself is won.
    struct Row {
        const char* name;
        std::string fields;
        bool stick;
        bool sounds;
        int wins;
    };
    const std::vector<Row> rows = {
        {"no target", R"("targetFSM": null)", true, true, 0},
        {"empty event", R"("winGameEvent": "")", true, true, 0},
        {"no audio source", R"("audioSource": null)", true, false, 1},
        {"no stick", R"("moveAction": null)", false, true, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // With a single round, one correct press decides the game.
        Reload(SimonScene(row.fields + R"(, "maxRounds": 1)"));
        Start({2});
        AwaitPresses();
        move->SetValue({0.f, -1.f});  // down: blue, when connected
        // When the stick is connected, its press has already won. Otherwise the game is still
        // waiting and the click below wins it.
        EXPECT_EQ(simon->isPlaying, !row.stick);
        Click(2);  // ignored once the stick has won
        EXPECT_FALSE(simon->isPlaying);
        StepFor(3.f, kDt);
        EXPECT_EQ(CountEvents("SIMON_WIN_GAME"), row.wins);
        // The speaker object stays in the scene when the game does not refer to it, so its list
        // can still be read and is simply empty.
        EXPECT_EQ(Plays("Blue") > 0, row.sounds);
        EXPECT_EQ(Plays("Over"), 0);
        EXPECT_EQ(CountLogs(engine::LogLevel::Warning) + CountLogs(engine::LogLevel::Error), 0) << LogText();
    }
}

TEST_F(SimonSaysTest, AGameWithoutButtonsRefusesToStart) {
    Load(SimonScene("", "[]"));
    simon->StartGame();
    EXPECT_TRUE(Logged(engine::LogLevel::Warning, "no buttons"));
    EXPECT_FALSE(simon->isPlaying);
    EXPECT_EQ(simon->currentRound, 0);
    // Longer than the 0.8 s wait before a first replay, so a start that was merely delayed would
    // be heard.
    StepFor(3.f, kDt);
    EXPECT_TRUE(speaker->Plays().empty());
}

TEST_F(SimonSaysTest, AGameOnAnInactiveObjectRefusesToStartAndStaysIdle) {
    Load();
    engine::SceneObject& game = *World().FindAny("Simon");
    game.SetActive(false);
    simon->StartGame();
    // Exactly one warning and no error: a refused start is reported once, and the call returns
    // with the game still idle.
    EXPECT_EQ(CountLogs(engine::LogLevel::Warning, "the object is inactive; the game does not start"), 1) << LogText();
    EXPECT_EQ(CountLogs(engine::LogLevel::Error), 0) << LogText();
    EXPECT_FALSE(simon->isPlaying);
    EXPECT_EQ(simon->currentRound, 0);
    game.SetActive(true);
    StepFor(3.f, kDt);
    EXPECT_FALSE(simon->isPlaying);  // a refused start does not come later by itself
    EXPECT_TRUE(speaker->Plays().empty());
    Start({2});
    EXPECT_TRUE(simon->isPlaying);
    EXPECT_EQ(simon->currentRound, 1);
    AwaitPresses();
    EXPECT_EQ(Plays("Blue"), 1);
}

TEST_F(SimonSaysTest, DeactivatingTheGameDuringItsOwnDisplayReturnsItToIdle) {
    // The display's routines stop with the object; the game must not wait for them for good.
    struct Row {
        const char* when;
        std::function<void()> reach;
    };
    const std::vector<Row> rows = {
        {"before the replay", [this] { Step(kDt); }},
        {"mid-replay", [this] { ASSERT_TRUE(StepUntil([&] { return simon->isShowingSequence; }, 5.f, kDt)); }},
        {"in the round-complete display",
         [this] {
             AwaitPresses();
             Click(1);
             Step(kDt);
         }},
        {"in the game-over display",
         [this] {
             AwaitPresses();
             Click(0);
             Step(kDt);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.when);
        Reload();
        Start({1, 1});
        row.reach();
        engine::SceneObject& game = *World().FindAny("Simon");
        game.SetActive(false);
        // No frame passes between SetActive and these checks, so the return to idle has to happen
        // within the deactivation itself and not in a later update.
        EXPECT_EQ(CountLogs(engine::LogLevel::Warning, "deactivated during the game"), 1) << LogText();
        EXPECT_FALSE(simon->isPlaying);
        EXPECT_FALSE(simon->isShowingSequence);
        EXPECT_EQ(simon->currentRound, 0);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(Alpha(i), kNormal);
        game.SetActive(true);
        // Being active again must not resume the routine that was cut, nor start a new game.
        StepFor(5.f, kDt);
        EXPECT_FALSE(simon->isPlaying);
        EXPECT_EQ(simon->currentRound, 0);
        World().GetRandom().ClearScript();  // the cut round's draws are not all used
        Start({3});
        AwaitPresses();
        EXPECT_EQ(Plays("Yellow"), 1);
        EXPECT_EQ(CountLogs(engine::LogLevel::Error), 0) << LogText();
    }
}

TEST_F(SimonSaysTest, OnThePlayersTurnAnInactiveGameIgnoresClicksAndGoesOnOnceActiveAgain) {
    Load();
    Start({1, 2});
    AwaitPresses();
    engine::SceneObject& game = *World().FindAny("Simon");
    game.SetActive(false);
    EXPECT_TRUE(simon->isPlaying);  // nothing was running: the turn is kept
    const int before = ButtonPlays();
    Click(0);  // wrong, but nothing could show it
    Click(1);
    StepFor(2.f, kDt);
    EXPECT_EQ(ButtonPlays(), before);
    game.SetActive(true);
    Click(1);
    // Two and not three: the correct click made while the object was inactive was dropped, not
    // kept for later.
    EXPECT_EQ(Plays("Green"), 2);  // the replay's and this press's
    ASSERT_TRUE(StepUntil([&] { return simon->currentRound == 2; }, 5.f, kDt));
    // Here the deactivation logs nothing, unlike one that cuts a running display, because no
    // progress was lost.
    EXPECT_EQ(CountLogs(engine::LogLevel::Warning) + CountLogs(engine::LogLevel::Error), 0) << LogText();
}

TEST_F(SimonSaysTest, TheRunnerRefusesAStartOnAnInactiveGame) {
    std::string scene = SimonScene();
    // This local text hides the fixture's pointer of the same name, which stays null because the
    // scene is not loaded here.
    const std::string simon = R"({ "name": "Simon", )";
    // Checked first because replace throws when given npos as its position. The text must match
    // the scene builder's wording to the letter.
    ASSERT_NE(scene.find(simon), std::string::npos);
    scene.replace(scene.find(simon), simon.size(), R"({ "name": "Simon", "active": false, )");
    const test::SceneRun run = test::RunSceneText(TempDir(), scene, 3.0, R"({ "events": [
        { "time": 0.5, "call": { "object": "Simon", "component": "SimonSays", "entry": "StartGame" } } ] })",
                                                  {"Simon.SimonSays.isPlaying", "Simon.SimonSays.currentRound"});
    // A refused start is only a warning, so the run still ends with status 0.
    ASSERT_EQ(run.status, 0) << run.error;
    EXPECT_EQ(
        Occurrences(run.output, "warning: SimonSays on \"Simon\": the object is inactive; the game does not start"), 1)
        << run.output;
    EXPECT_EQ(Occurrences(run.output, "error: "), 0) << run.output;
    EXPECT_EQ(run.last.at("Simon.SimonSays.isPlaying"), false);
    EXPECT_EQ(run.last.at("Simon.SimonSays.currentRound"), 0);
}

TEST_F(SimonSaysTest, TheStickActionIsKeptEnabledAndLetGoWhenTheGameIsDisabled) {
    Load();
    EXPECT_TRUE(move->Enabled());
    const size_t connected = move->HandlerCount();
    move->Disable();
    Step(kDt);
    // A disable from elsewhere lasts no longer than the next frame while the game component is
    // enabled.
    EXPECT_TRUE(move->Enabled());
    simon->SetEnabled(false);
    // Exactly one handler goes, the game's own, and the action stays enabled.
    EXPECT_EQ(move->HandlerCount(), connected - 1);
    EXPECT_TRUE(move->Enabled());
    simon->SetEnabled(true);
    // Back to the same count and not above it. A handler connected twice would turn one push into
    // two presses.
    EXPECT_EQ(move->HandlerCount(), connected);
}

TEST_F(SimonSaysTest, ClicksOnTheButtonsOfADestroyedGameDoNothing) {
    Load();
    Start({0});
    AwaitPresses();
    World().Destroy(*World().FindAny("Simon"));
    // The buttons and their click entries are on the canvas and outlive the game. From here on
    // `simon` and `speaker` must not be used, so only the log and the image are checked.
    Step(kDt);
    Click(0);
    move->SetValue({0.f, 1.f});
    StepFor(3.f, kDt);
    EXPECT_EQ(CountLogs(engine::LogLevel::Error), 0) << LogText();
    EXPECT_FLOAT_EQ(Alpha(0), kNormal);
}

}  // namespace

namespace {

using SampleSimonTest = test::WorldTest;

// The sample's one-lamp game draws the same lamp whatever the seed, so its clicks always win.
TEST_F(SampleSimonTest, TheSampleScriptWinsTheMemoryGame) {
    // Further seeds show that the win does not hang on one lucky sequence of draws.
    for (unsigned long long seed : {12345ull, 1ull, 77ull}) {
        SCOPED_TRACE(seed);
        runner::Options options = SampleOptions();
        options.seed = seed;
        // At the runner's own seed this is the run the binary shares.
        const std::string trace = seed == runner::Options().seed ? PlayedSample().output : RunScene(options);
        auto count = [&](const std::string& what) { return Occurrences(trace, what); };
        // Both counts must be exactly one: zero would mean the clicks missed the player's turn or
        // the ending did not follow, and two that the game was won or told twice.
        EXPECT_EQ(count("event Simon [Simon] SIMON_WIN_GAME"), 1) << trace;
        EXPECT_EQ(count("Simon: the lamp repeats your rhythm and goes dark"), 1) << trace;
    }
}

}  // namespace
