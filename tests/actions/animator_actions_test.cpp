/*
 * Exercises three state machine actions that work on an animator: playing a base-layer state,
 * replacing a clip by its original name, and holding a speed while a state is current. A test
 * queues action entries and edits the JSON fields, calls Load to build the scene from them, then
 * advances frames with Step. The action runs when its machine enters the state "Run", so the
 * events STOP and RUN make it exit and enter again. Accessors such as Main and Anim look objects
 * up in the loaded world and work only after Load. The last test skips this setup and sends a
 * complete scene text through the runner.
 */
#include "actions/animator_actions.h"

#include <nlohmann/json.hpp>

#include "tests/support/action_scene.h"
#include "tests/support/scene_run.h"
#include "tests/support/world_fixture.h"

namespace {

using engine::AnimationClip;
using engine::Animator;
using engine::AnimatorOverrideController;
using engine::Json;
using engine::LogLevel;

// The double braces matter: the JSON library reads a list of pairs that start with a string as an
// object, so Object("Empty") gives {"object": "Empty"}. Single braces would give a two-element
// array.
Json Object(const std::string& path) { return {{"object", path}}; }
Json Asset(const std::string& name) { return {{"asset", name}}; }

// "Hero" carries an animator (speed 1.25, layers "Base Layer": Idle, Run, Attack and "Upper":
// Aim, Reload) over the controller "HeroController" (clips Idle, Run, Jump), and the machine
// "Main" whose state "Run" holds the actions under test; "STOP" goes to "Idle" and "RUN" back.
class AnimatorActionsTest : public test::WorldTest {
protected:
    // Entries run in the order they were queued, and ActionAt uses the same index. ResetWorld does
    // not empty this list, so a test that loads several times assigns a new array for each round.
    Json actions = Json::array();
    // Kept apart from the scene so that a test can replace or erase a single field, such as the
    // controller or the layers, before Load.
    Json animatorFields = Json::object();
    Json assets = Json::array();
    Json extraObjects = Json::array();

    AnimatorActionsTest() {
        // RunFast and JumpHigh are assets but stay out of the controller's clip list below, so
        // they can turn up there only as replacements.
        for (const char* clip : {"Idle", "Run", "Jump", "RunFast", "JumpHigh"})
            assets.push_back({{"name", clip}, {"type", "AnimationClip"}});
        assets.push_back({{"name", "HeroController"},
                          {"type", "AnimatorController"},
                          {"fields", {{"clips", {Asset("Idle"), Asset("Run"), Asset("Jump")}}}}});
        auto state = [](const char* name) { return Json{{"name", name}, {"loop", true}, {"length", 1.0}}; };
        // The first state listed in a layer is the one the tests find current after loading: Idle
        // on layer 0 and Aim on layer 1.
        animatorFields = {{"speed", 1.25},
                          {"controller", Asset("HeroController")},
                          {"layers",
                           {Json{{"name", "Base Layer"}, {"states", {state("Idle"), state("Run"), state("Attack")}}},
                            Json{{"name", "Upper"}, {"states", {state("Aim"), state("Reload")}}}}}};
    }

    void Action(const std::string& type, Json params) { actions.push_back(test::ActionEntry(type, params)); }

    // Copies the JSON fields into one scene text, so later edits to them have no effect on the
    // world. It returns void because a fatal gtest assertion can only stand in a function that
    // returns nothing.
    void Load() {
        Json components = Json::array();
        components.push_back({{"type", "Animator"}, {"fields", animatorFields}});
        components.push_back(test::StoryMachine(actions));
        Json scene = {
            {"assets", assets},
            {"objects", Json::array({Json{{"name", "Hero"}, {"components", components}}, Json{{"name", "Empty"}}})}};
        for (auto& o : extraObjects) scene["objects"].push_back(o);
        ASSERT_EQ(LoadScene(scene.dump()), "");
    }

    // Dereferenced without a check: "Hero" and its machine must be there, so Load has to come
    // first.
    engine::StateMachine& Main() { return *engine::StateMachine::Find(*World().Find("Hero"), "Main"); }
    Animator& Anim() { return *World().Find("Hero")->GetComponent<Animator>(); }
    engine::Action& ActionAt(size_t i) { return *Main().FindState("Run")->actions[i]; }
    // The name must be that of a clip asset. For an asset of another type the cast gives null,
    // which is dereferenced here.
    AnimationClip& Clip(const std::string& name) { return *dynamic_cast<AnimationClip*>(World().FindAsset(name)); }
    // Null while the animator has a plain controller or none, so a null result also shows that no
    // action has wrapped the controller yet.
    AnimatorOverrideController* Aoc() {
        return dynamic_cast<AnimatorOverrideController*>(Anim().runtimeAnimatorController());
    }
    // What the controller plays for an original clip (none when not overridden).
    std::string OverrideOf(const std::string& original) {
        // Three outcomes stay apart: the marker text means nothing was wrapped, an empty string
        // means the clip has no replacement, and otherwise the replacement's name comes back.
        AnimatorOverrideController* aoc = Aoc();
        if (!aoc) return "<no override controller>";
        auto o = aoc->GetOverride(Clip(original));
        return o ? o->name : std::string();
    }
    std::string Current(int layer = 0) { return std::string(Anim().GetCurrentAnimatorStateInfo(layer).name); }
    // Errors count as well, so a result of 0 rules out both levels.
    int Warnings() const { return CountLogs(LogLevel::Warning) + CountLogs(LogLevel::Error); }
};

// ---------------------------------------------------------------- Animator_Play_Base

TEST_F(AnimatorActionsTest, PlayBaseAppliesTheStateAtOnce) {
    struct Row {
        std::string state;
        float time;
        std::string expected;
        float expectedTime;
        int warnings;
    };
    // A bare state name and a path that starts with the layer's name both reach the base layer.
    // The third row expects 2 warnings because the action is entered twice: in the Step after Load
    // and again on RUN.
    const std::vector<Row> rows = {
        {"Attack", 0.25f, "Attack", 0.25f, 0},
        {"Base Layer.Attack", 0.5f, "Attack", 0.5f, 0},
        {"Aim", 0.5f, "Idle", 0.f, 2},  // only on the upper layer: the engine's play warns at each entry
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.state);
        ResetWorld();
        actions = Json::array();
        Action("Animator_Play_Base", {{"stateName", row.state}, {"normalizedTime", row.time}});
        Load();
        Step();
        Main().SendEvent("STOP");
        // The first entry has already played the state. Putting the layer back to Idle at time 0
        // makes the checks below depend on the second entry alone.
        Anim().SetLayerState(0, "Idle", 0.f);
        // Entered outside the frame: the new state is current before any animation phase.
        Main().SendEvent("RUN");
        EXPECT_EQ(Current(), row.expected);
        // No frame has passed since RUN, so the time is still exactly the one given to the action,
        // for example 0.25.
        EXPECT_FLOAT_EQ(Anim().GetCurrentAnimatorStateInfo(0).normalizedTime, row.expectedTime);
        EXPECT_EQ(Current(1), "Aim");
        EXPECT_TRUE(ActionAt(0).Finished());
        EXPECT_EQ(Warnings(), row.warnings) << LogText();
    }
}

// The action is aimed at "Empty", which has no components, while the hero keeps its animator. The
// check on Idle shows that the action does not fall back to its owner.
TEST_F(AnimatorActionsTest, PlayBaseWithoutAnAnimatorJustFinishes) {
    Action("Animator_Play_Base", {{"gameObject", Object("Empty")}, {"stateName", "Attack"}});
    Load();
    Step();
    EXPECT_TRUE(ActionAt(0).Finished());
    EXPECT_EQ(Current(), "Idle");
    EXPECT_EQ(Warnings(), 0) << LogText();
}

// ---------------------------------------------------------------- OverrideClipByOriginalName

TEST_F(AnimatorActionsTest, OverrideAtOnceWrapsAPlainControllerAndTheNextOneReusesIt) {
    // With the delay off the replacement is made during entry, so one Step covers both actions.
    // The first wraps the controller and the second must find that wrapper; a fresh wrapper would
    // lose the replacement of "Run" or have the first wrapper as its base.
    Action("OverrideClipByOriginalName",
           {{"originalClipName", "Run"}, {"newClip", Asset("RunFast")}, {"delayOneFrame", false}});
    Action("OverrideClipByOriginalName",
           {{"originalClipName", "Jump"}, {"newClip", Asset("JumpHigh")}, {"delayOneFrame", false}});
    Load();
    Step();
    ASSERT_NE(Aoc(), nullptr);
    EXPECT_EQ(Aoc()->controller.get(), World().FindAsset("HeroController"));
    EXPECT_EQ(OverrideOf("Run"), "RunFast");
    EXPECT_EQ(OverrideOf("Jump"), "JumpHigh");
    EXPECT_EQ(OverrideOf("Idle"), "");
    EXPECT_TRUE(ActionAt(0).Finished());
    EXPECT_TRUE(ActionAt(1).Finished());
    // A later entry keeps working on the same override controller.
    AnimatorOverrideController* first = Aoc();
    Main().SendEvent("STOP");
    Main().SendEvent("RUN");
    // Compares addresses: a second wrapper with equal contents would fail here.
    EXPECT_EQ(Aoc(), first);
    EXPECT_EQ(Warnings(), 0) << LogText();
}

// The delay parameter is left out, so this also fixes its default as on. The first Step enters the
// state and starts the wait, and the second completes it.
TEST_F(AnimatorActionsTest, OverrideWaitsOneFrameByDefault) {
    Action("OverrideClipByOriginalName", {{"originalClipName", "Run"}, {"newClip", Asset("RunFast")}});
    Load();
    Step();  // entered here
    EXPECT_EQ(Aoc(), nullptr);
    EXPECT_FALSE(ActionAt(0).Finished());
    Step();
    EXPECT_EQ(OverrideOf("Run"), "RunFast");
    EXPECT_TRUE(ActionAt(0).Finished());
}

TEST_F(AnimatorActionsTest, LeavingBeforeTheNextFrameStopsTheDelayedOverride) {
    Action("OverrideClipByOriginalName", {{"originalClipName", "Run"}, {"newClip", Asset("RunFast")}});
    Load();
    Step();
    // Sent between the two frames, while the wait is still pending.
    Main().SendEvent("STOP");
    StepFor(0.1f);
    EXPECT_EQ(Aoc(), nullptr);
    EXPECT_EQ(Anim().runtimeAnimatorController(), World().FindAsset("HeroController"));
    // An abandoned wait does not count as completion, so the action stays unfinished after its
    // state was left.
    EXPECT_FALSE(ActionAt(0).Finished());
    // Entering again runs a fresh wait; stopping the old, ended handle on exit does nothing.
    Main().SendEvent("RUN");
    // One Step is enough this time: RUN entered the state outside a frame, so the wait had already
    // begun before this frame started.
    Step();
    EXPECT_EQ(OverrideOf("Run"), "RunFast");
    Main().SendEvent("STOP");
    EXPECT_EQ(Warnings(), 0) << LogText();
}

TEST_F(AnimatorActionsTest, OnAnInactiveObjectTheDelayedOverrideAppliesAtOnceAndFinishes) {
    // The machine's object cannot run the one-frame wait; nothing would ever apply it.
    Action("OverrideClipByOriginalName", {{"originalClipName", "Run"}, {"newClip", Asset("RunFast")}});
    Load();
    Step();
    // Both references are taken while the hero is active, because the steps below use them after
    // it has been hidden.
    engine::StateMachine& main = Main();
    Animator& anim = Anim();
    main.SendEvent("STOP");
    World().Find("Hero")->SetActive(false);
    main.SendEvent("RUN");
    // Reads through the saved reference, since Aoc() would look the hero up again by its name.
    auto* aoc = dynamic_cast<AnimatorOverrideController*>(anim.runtimeAnimatorController());
    ASSERT_NE(aoc, nullptr);
    EXPECT_EQ(aoc->GetOverride(Clip("Run")).get(), &Clip("RunFast"));
    EXPECT_TRUE(main.FindState("Run")->actions[0]->Finished());
    // No wait may be left behind; a leftover routine could apply the override a second time later.
    EXPECT_EQ(World().RoutineCount(), 0u);
    main.SendEvent("STOP");  // leaving stops nothing that is not there
    World().FindAny("Hero")->SetActive(true);
    StepFor(0.1f);
    EXPECT_EQ(OverrideOf("Run"), "RunFast");
}

// "run" differs from "Run" only in case, so names are matched exactly. The wrapper is put in place
// even though the search then finds nothing, which is why it exists but replaces no clip.
TEST_F(AnimatorActionsTest, AnUnknownOriginalWarnsAndKeepsTheNewOverrideController) {
    Action("OverrideClipByOriginalName",
           {{"originalClipName", "run"}, {"newClip", Asset("RunFast")}, {"delayOneFrame", false}});
    Load();
    Step();
    EXPECT_EQ(CountLogs(LogLevel::Warning,
                        "[Fenwright] OverrideClipByOriginalName: Clip 'run' not found in controller overrides."),
              1)
        << LogText();
    ASSERT_NE(Aoc(), nullptr);
    EXPECT_EQ(OverrideOf("Run"), "");
}

TEST_F(AnimatorActionsTest, AMissingOrWrongNewClipChangesNoClipAndSaysNothing) {
    // One value is no clip at all, the other an asset of the wrong type. The action must treat
    // both alike.
    for (Json clip : {Json(nullptr), Asset("HeroController")}) {
        SCOPED_TRACE(clip.dump());
        ResetWorld();
        actions = Json::array();
        Action("OverrideClipByOriginalName",
               {{"originalClipName", "Run"}, {"newClip", clip}, {"delayOneFrame", false}});
        Load();
        Step();
        EXPECT_TRUE(ActionAt(0).Finished());
        // Accepts both outcomes, a controller left plain or a wrapper without replacements. Only a
        // changed clip would fail.
        EXPECT_TRUE(OverrideOf("Run").empty() || OverrideOf("Run") == "<no override controller>");
        EXPECT_EQ(Warnings(), 0) << LogText();
    }
}

TEST_F(AnimatorActionsTest, AnExistingOverrideControllerIsUsedAsItIs) {
    assets.push_back({{"name", "HeroOverrides"},
                      {"type", "AnimatorOverrideController"},
                      {"fields",
                       {{"controller", Asset("HeroController")},
                        {"overrides", {Json{{"original", Asset("Jump")}, {"override", Asset("JumpHigh")}}}}}}});
    // Replaces the plain controller before loading, so the action meets a wrapper that already
    // maps Jump to JumpHigh. The address check below shows that it is not wrapped once more.
    animatorFields["controller"] = Asset("HeroOverrides");
    Action("OverrideClipByOriginalName",
           {{"originalClipName", "Run"}, {"newClip", Asset("RunFast")}, {"delayOneFrame", false}});
    Load();
    Step();
    EXPECT_EQ(Anim().runtimeAnimatorController(), World().FindAsset("HeroOverrides"));
    EXPECT_EQ(OverrideOf("Run"), "RunFast");
    EXPECT_EQ(OverrideOf("Jump"), "JumpHigh");  // accumulates
}

TEST_F(AnimatorActionsTest, OnlyTheFirstOfTwoOriginalsWithTheSameNameIsReplaced) {
    Action("OverrideClipByOriginalName",
           {{"originalClipName", "Run"}, {"newClip", Asset("RunFast")}, {"delayOneFrame", false}});
    Load();
    // Taken before the twin exists, while the name "Run" still stands for one clip only.
    AnimationClip& run = Clip("Run");
    // A second clip also named "Run", later in the controller's order.
    auto twin = std::make_unique<AnimationClip>();
    twin->name = "Run";
    AnimationClip& second = static_cast<AnimationClip&>(World().AddAsset(std::move(twin)));
    auto& controller = dynamic_cast<engine::AnimatorController&>(*World().FindAsset("HeroController"));
    // The controller's order becomes Idle, Run, Jump, Run. The search stops at index 1, so the
    // clip at index 3 keeps no replacement. This has to happen before the Step, which is when the
    // action runs.
    controller.clips.push_back(engine::Ref<AnimationClip>(second));
    Step();
    ASSERT_NE(Aoc(), nullptr);
    EXPECT_EQ(Aoc()->GetOverride(run).get(), &Clip("RunFast"));
    EXPECT_FALSE(Aoc()->GetOverride(second));
}

// Without a controller there is no clip list to search, so even the correctly spelled "Run" ends
// in the warning. The wrapper is still installed, with no base controller.
TEST_F(AnimatorActionsTest, AnAnimatorWithoutAControllerGetsAnEmptyOverrideController) {
    animatorFields.erase("controller");
    Action("OverrideClipByOriginalName",
           {{"originalClipName", "Run"}, {"newClip", Asset("RunFast")}, {"delayOneFrame", false}});
    Load();
    Step();
    ASSERT_NE(Aoc(), nullptr);
    EXPECT_FALSE(Aoc()->controller);
    EXPECT_EQ(CountLogs(LogLevel::Warning, "Clip 'Run' not found"), 1);
}

TEST_F(AnimatorActionsTest, OverrideWithoutAnAnimatorFinishesSilently) {
    // With the delay on, one Step must still be enough: when no animator is found on entry the
    // action finishes there and starts no wait.
    for (bool delay : {false, true}) {
        SCOPED_TRACE(delay);
        ResetWorld();
        actions = Json::array();
        Action("OverrideClipByOriginalName", {{"gameObject", Object("Empty")},
                                              {"originalClipName", "Run"},
                                              {"newClip", Asset("RunFast")},
                                              {"delayOneFrame", delay}});
        Load();
        Step();
        EXPECT_TRUE(ActionAt(0).Finished());
        EXPECT_EQ(Warnings(), 0) << LogText();
    }
}

// Destroys its target in its per-frame step, as a designer's script would.
class DestroyOnUpdate final : public engine::Component {
public:
    engine::Ref<engine::SceneObject> target;
    void Update() override {
        // Update runs again in the frame after the destruction, so the reference is tested before
        // it is used.
        if (target) GetWorld().Destroy(*target);
    }
};

TEST_F(AnimatorActionsTest, TheDelayedOverrideFinishesWhenTheAnimatorIsGone) {
    extraObjects.push_back(
        {{"name", "Puppet"},
         {"components",
          Json::array({Json{{"type", "Animator"}, {"fields", {{"controller", Asset("HeroController")}}}}})}});
    Action("OverrideClipByOriginalName",
           {{"gameObject", Object("Puppet")}, {"originalClipName", "Run"}, {"newClip", Asset("RunFast")}});
    Load();
    // Added after Load because the target must already exist in the world. The machine itself sits
    // on "Hero" and so outlives the puppet.
    Spawn("Destroyer").AddComponent<DestroyOnUpdate>().target = World().Find("Puppet");
    Step();  // entered; the puppet is destroyed at the end of this frame
    EXPECT_FALSE(ActionAt(0).Finished());
    Step();  // the routine finds no animator
    EXPECT_TRUE(ActionAt(0).Finished());
    EXPECT_EQ(World().Find("Puppet"), nullptr);
    EXPECT_EQ(Warnings(), 0) << LogText();
}

// ---------------------------------------------------------------- SetAnimatorStateSpeed

TEST_F(AnimatorActionsTest, StateSpeedHoldsWhileTheStateIsCurrentAndRestoresAfter) {
    // The speed on entry, 1.25, is the one put back later. The speed goes 1.25 while Idle is
    // current, 0.5 in Run, 0.75 by the test's own write, 1.25 in Attack, 0.5 in Run again and 1.25
    // after STOP.
    Action("SetAnimatorStateSpeed", {{"stateName", "Run"}, {"stateSpeed", 0.5}});
    Load();
    Step();
    EXPECT_FLOAT_EQ(Anim().speed, 1.25f);  // Idle is current
    Anim().SetLayerState(0, "Run");
    Step();
    EXPECT_FLOAT_EQ(Anim().speed, 0.5f);
    Anim().speed = 0.75f;  // an applied speed is not set again while the state stays current
    Step();
    EXPECT_FLOAT_EQ(Anim().speed, 0.75f);
    Anim().SetLayerState(0, "Attack");
    Step();
    // The value from entry returns, not the 0.75 the test wrote in between.
    EXPECT_FLOAT_EQ(Anim().speed, 1.25f);
    Anim().SetLayerState(0, "Run");
    Step();
    EXPECT_FLOAT_EQ(Anim().speed, 0.5f);  // again, once it is current again
    Main().SendEvent("STOP");
    // Checked without another Step: leaving the machine's state restores the speed at once, even
    // though Run is still current on the animator.
    EXPECT_FLOAT_EQ(Anim().speed, 1.25f);
    EXPECT_FALSE(ActionAt(0).Finished());
}

TEST_F(AnimatorActionsTest, StateSpeedCases) {
    struct Row {
        std::string name;
        Json params;
        std::string layer0, layer1;  // the states made current before the check
        float expected;
    };
    // An expected 1.25 means no match, as that is the animator's own speed. A layer index is
    // brought into range, so with two layers 5 becomes 1 and -3 becomes 0. A path matches only if
    // its layer part names the layer being watched.
    const std::vector<Row> rows = {
        {"a negative speed counts as 0", {{"stateName", "Run"}, {"stateSpeed", -1}}, "Run", "Aim", 0.f},
        {"layer 5 of two is layer 1",
         {{"stateName", "Reload"}, {"stateSpeed", 2}, {"layerIndex", 5}},
         "Idle",
         "Reload",
         2.f},
        {"a negative layer is layer 0",
         {{"stateName", "Run"}, {"stateSpeed", 2}, {"layerIndex", -3}},
         "Run",
         "Reload",
         2.f},
        {"a layer path", {{"stateName", "Upper.Reload"}, {"stateSpeed", 3}, {"layerIndex", 1}}, "Idle", "Reload", 3.f},
        {"another layer's path",
         {{"stateName", "Base Layer.Reload"}, {"stateSpeed", 3}, {"layerIndex", 1}},
         "Idle",
         "Reload",
         1.25f},
        {"another layer's state", {{"stateName", "Run"}, {"stateSpeed", 3}, {"layerIndex", 1}}, "Run", "Aim", 1.25f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ResetWorld();
        actions = Json::array();
        Action("SetAnimatorStateSpeed", row.params);
        Load();
        Step();
        // The action has been entered with the layers as loaded. The states change only now, so
        // the match has to come from its check in the next frame.
        Anim().SetLayerState(0, row.layer0);
        Anim().SetLayerState(1, row.layer1);
        Step();
        EXPECT_FLOAT_EQ(Anim().speed, row.expected);
    }
}

TEST_F(AnimatorActionsTest, WithoutRestoreTheSpeedStays) {
    // The option covers both ways out: the animator leaving Run, checked first, and the machine
    // leaving its own state, checked after STOP.
    Action("SetAnimatorStateSpeed", {{"stateName", "Run"}, {"stateSpeed", 0.5}, {"restoreOnExit", false}});
    Load();
    Step();
    Anim().SetLayerState(0, "Run");
    Step();
    Anim().SetLayerState(0, "Idle");
    Step();
    EXPECT_FLOAT_EQ(Anim().speed, 0.5f);
    Main().SendEvent("STOP");
    EXPECT_FLOAT_EQ(Anim().speed, 0.5f);
}

TEST_F(AnimatorActionsTest, ATransitionIntoTheStateCountsWhenAsked) {
    for (bool include : {true, false}) {
        SCOPED_TRACE(include);
        ResetWorld();
        actions = Json::array();
        Action("SetAnimatorStateSpeed",
               {{"stateName", "Run"}, {"stateSpeed", 0.5}, {"includeTransitionToState", include}});
        Load();
        Step();
        // At 10 seconds the transition is far from done after one frame, so Run is only its
        // destination. The speed can change here only if the option counts that destination.
        ASSERT_TRUE(Anim().BeginTransition(0, "Run", 10.f));
        Step();  // the first frame of the transition
        EXPECT_FLOAT_EQ(Anim().speed, include ? 0.5f : 1.25f);
    }
}

// Idle is already current when the action is entered, so a single Step must be enough. Waiting for
// the next frame's check would leave 1.25 here.
TEST_F(AnimatorActionsTest, TheStateCurrentOnEntryAppliesAtOnce) {
    Action("SetAnimatorStateSpeed", {{"stateName", "Idle"}, {"stateSpeed", 0.25}});
    Load();
    Step();
    EXPECT_FLOAT_EQ(Anim().speed, 0.25f);
}

TEST_F(AnimatorActionsTest, StateSpeedWithoutAUsableAnimatorFinishes) {
    for (bool disabled : {false, true}) {
        SCOPED_TRACE(disabled ? "a disabled animator" : "no animator");
        ResetWorld();
        actions = Json::array();
        // Idle is the current state, so a usable animator would have received 0.25. The unchanged
        // 1.25 therefore proves that the action did nothing.
        Json params = {{"stateName", "Idle"}, {"stateSpeed", 0.25}};
        if (!disabled) params["gameObject"] = Object("Empty");
        Action("SetAnimatorStateSpeed", params);
        Load();
        // Comes after Load, which creates the animator, and before the first Step, in which the
        // action is entered.
        if (disabled) Anim().SetEnabled(false);
        Step();
        EXPECT_TRUE(ActionAt(0).Finished());
        EXPECT_FLOAT_EQ(Anim().speed, 1.25f);
        EXPECT_EQ(Warnings(), 0) << LogText();
    }
}

TEST_F(AnimatorActionsTest, LeavingAfterAnUnusableEntryLeavesTheSpeedAlone) {
    // The speed recorded on entry is the only one exit may put back: an entry that found the
    // animator disabled recorded none, so exit must not write the reset value 1 over 0.7.
    Action("SetAnimatorStateSpeed", {{"stateName", "Idle"}, {"stateSpeed", 0.25}});
    Load();
    Step();
    Main().SendEvent("STOP");  // a usable run: 1.25 recorded, then restored
    ASSERT_FLOAT_EQ(Anim().speed, 1.25f);
    Anim().SetEnabled(false);
    // 0.7 differs from the action's 0.25, the earlier 1.25 and the reset value 1, so a write of
    // any of them would show.
    Anim().speed = 0.7f;
    Main().SendEvent("RUN");
    EXPECT_TRUE(ActionAt(0).Finished());
    Main().SendEvent("STOP");
    EXPECT_FLOAT_EQ(Anim().speed, 0.7f);
}

TEST_F(AnimatorActionsTest, StateSpeedFinishesWhenTheAnimatorIsDestroyed) {
    Action("SetAnimatorStateSpeed", {{"stateName", "Idle"}, {"stateSpeed", 0.25}});
    Load();
    Step();
    World().Destroy(Anim());
    // Two frames give the destruction time to take effect and the action a check after it.
    Step();
    Step();
    EXPECT_TRUE(ActionAt(0).Finished());
    Main().SendEvent("STOP");  // exit with the animator gone
    EXPECT_EQ(Warnings(), 0) << LogText();
}

// An animator without layers is still usable: the action keeps watching and stays unfinished,
// whereas a missing or disabled animator ends it on entry.
TEST_F(AnimatorActionsTest, AnAnimatorWithoutLayersNeverMatches) {
    animatorFields["layers"] = Json::array();
    Action("SetAnimatorStateSpeed", {{"stateName", "Idle"}, {"stateSpeed", 0.25}});
    Load();
    StepFor(0.1f);
    EXPECT_FLOAT_EQ(Anim().speed, 1.25f);
    EXPECT_FALSE(ActionAt(0).Finished());
    EXPECT_EQ(Warnings(), 0) << LogText();
}

TEST_F(AnimatorActionsTest, TheRunnerAppliesADelayedOverrideOnAnInactiveObjectAtOnce) {
    // The machine hides its own object, then enters the override's state.
    const test::SceneRun run = test::RunSceneText(TempDir(), R"({
      "assets": [ { "name": "Run", "type": "AnimationClip" }, { "name": "RunFast", "type": "AnimationClip" },
                  { "name": "HeroController", "type": "AnimatorController", "fields": { "clips": [ { "asset": "Run" } ] } } ],
      "objects": [ { "name": "Hero", "components": [
        { "type": "Animator", "fields": { "controller": { "asset": "HeroController" },
            "layers": [ { "name": "Base Layer", "states": [ { "name": "Idle" } ] } ] } },
        { "type": "StateMachine", "fields": { "name": "Main", "start": "Hide", "states": [
          { "name": "Hide", "actions": [
              { "type": "SetOwnerOrButtonActive", "params": { "setActive": false } },
              { "type": "SendEvent", "params": { "sendEvent": "GO" } } ],
            "transitions": { "GO": "Override" } },
          { "name": "Override", "actions": [ { "type": "OverrideClipByOriginalName",
              "params": { "originalClipName": "Run", "newClip": { "asset": "RunFast" } } } ] } ] } } ] } ] })",
                                                  0.5, "", {"Hero.Animator.controller"});
    ASSERT_EQ(run.status, 0) << run.error;
    EXPECT_EQ(Occurrences(run.output, "transition Hero [Main] Hide -> Override"), 1) << run.output;
    // The wrapper takes its name from the controller it wraps, with " (Override)" added.
    EXPECT_EQ(run.last.at("Hero.Animator.controller"), Json({{"asset", "HeroController (Override)"}})) << run.output;
    EXPECT_EQ(Occurrences(run.output, "not found in controller overrides"), 0) << run.output;
}

}  // namespace
