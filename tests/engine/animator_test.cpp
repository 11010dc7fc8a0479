/*
 * Checks the animator by building one in a test world, driving it with calls and stepped frames,
 * then reading back state infos, parameters and logged messages. A layer's state can change in
 * three ways: set at once, played at the next update, or reached through a timed transition. Frame
 * time, scaled by the world and the animator, moves the state's normalised time. Other tests build
 * the same data from scene text, and swap clips through an override controller laid over a base
 * one. Many expected numbers rest on the lengths and the order given in the shared fixture.
 */
#include "engine/render/animator.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/world_fixture.h"

namespace {

using engine::Animator;
using engine::AnimatorParameterType;
using engine::AnimatorState;
using engine::LogLevel;

// Records, in order, the steps that the frame gives it.
class StepProbe final : public engine::Component {
public:
    // Owned by the test and used without a null check, so it must be set before the first step.
    // Two probes may share one log, which then gives one order for both.
    std::vector<std::string>* log = nullptr;
    // May stay null: the probe then logs its IK calls but takes no times.
    Animator* animator = nullptr;
    // Gets one entry per IK call, so its size also tells how often the pass ran.
    std::vector<float> timesSeenInIK;

    void Update() override { log->push_back("update"); }
    void LateUpdate() override { log->push_back("late"); }
    // Reads layer 0 whichever layer is passed in, because the time is only there to show whether
    // the animation phase has already run in this frame.
    void OnAnimatorIK(int layer) override {
        log->push_back("ik" + std::to_string(layer));
        if (animator) timesSeenInIK.push_back(animator->GetCurrentAnimatorStateInfo(0).normalizedTime);
    }
};

// Gives the tests one common animator. Changing a length, a tag or the order of states here
// changes the numbers expected further down.
class AnimatorTest : public test::WorldTest {
protected:
    // Arms: a base layer with idle and two reloads, an aim layer.
    Animator& Arms(engine::SceneObject& o) {
        // The returned reference is to a component that belongs to the object, so it must not be
        // used after the object is destroyed.
        auto& a = o.AddComponent<Animator>();
        // The values are name, tag, length in seconds and loop. Idle comes first and so is the
        // state the layer starts in. The name Reload is a prefix of Reload2, which lets the name
        // and tag tests catch a loose match.
        a.AddLayer("Base Layer", {AnimatorState{"Idle", "", 1.f, true}, AnimatorState{"Reload", "Reload", 2.f, false},
                                  AnimatorState{"Reload2", "Reload2", 1.5f, false}});
        // The last argument is the weight. The base layer leaves it out and gets 1, as the layer
        // weight test confirms.
        a.AddLayer("Aim", {AnimatorState{"Aiming", "", 1.f, true}}, 0.f);
        // Walk must stay the first parameter, since a test below reads it by index 0.
        a.AddParameter("Walk", AnimatorParameterType::Int);
        a.AddParameter("Forward", AnimatorParameterType::Float);
        a.AddParameter("Crouch", AnimatorParameterType::Bool);
        a.AddParameter("jump", AnimatorParameterType::Trigger);
        return a;
    }
};

// Takes one animator through the loader and checks that each part of the text arrives: parameters
// with and without a value, two layers, and a link to a controller asset.
TEST_F(AnimatorTest, SceneFileGivesParametersLayersStatesAndController) {
    auto err = LoadScene(R"({
      "assets": [
        { "name": "Idle", "type": "AnimationClip", "fields": { "length": 1.2 } },
        { "name": "Arms", "type": "AnimatorController", "fields": { "clips": [ { "asset": "Idle" } ] } }
      ],
      "objects": [ { "name": "Arms", "components": [ { "type": "Animator", "fields": {
        "controller": { "asset": "Arms" }, "speed": 0.5,
        "parameters": [ { "name": "Walk", "type": "int", "value": 2 }, { "name": "Forward", "type": "float" },
                        { "name": "Crouch", "type": "bool", "value": true }, { "name": "jump", "type": "trigger" } ],
        "layers": [
          { "name": "Base Layer", "defaultState": "Walk", "states": [
              { "name": "Idle", "loop": true }, { "name": "Walk", "tag": "Move", "length": 0.8, "loop": true, "speed": 2 } ] },
          { "name": "Aim", "weight": 0, "ikPass": true, "states": [ { "name": "Aiming" } ] } ] } } ] } ]
    })");
    // Stops here on a load error, as the lookup below would otherwise use an object that may not
    // exist.
    ASSERT_EQ(err, "");
    auto* a = World().Find("Arms")->GetComponent<Animator>();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->layerCount(), 2);
    EXPECT_FLOAT_EQ(a->speed, 0.5f);
    EXPECT_EQ(a->GetInteger("Walk"), 2);
    EXPECT_TRUE(a->GetBool("Crouch"));
    EXPECT_EQ(a->GetLayerName(1), "Aim");
    EXPECT_EQ(a->GetLayerIndex("Aim"), 1);
    EXPECT_FLOAT_EQ(a->GetLayerWeight(1), 0.f);
    EXPECT_TRUE(a->layers[1].ikPass);
    auto info = a->GetCurrentAnimatorStateInfo(0);
    // Walk is the second state in the list, so finding it current proves that defaultState was
    // followed. An int parameter is also called Walk, and the two names do not clash.
    EXPECT_TRUE(info.IsName("Walk"));
    EXPECT_TRUE(info.IsTag("Move"));
    // The length is the state's own 0.8, not the 1.2 of the clip in the controller.
    EXPECT_FLOAT_EQ(info.length, 0.8f);
    EXPECT_FLOAT_EQ(info.speed, 2.f);
    EXPECT_TRUE(info.loop);
    ASSERT_NE(a->runtimeAnimatorController(), nullptr);
    EXPECT_EQ(a->runtimeAnimatorController()->name, "Arms");
    EXPECT_EQ(a->GetCurrentAnimatorStateInfo(1).name, "Aiming");  // no default state: the first
}

// Each row holds one mistake: a misspelt key, a default state that is not in the layer, an unknown
// type word, and a parameter without a name.
TEST_F(AnimatorTest, BadAnimatorDataIsALoadErrorNamingThePlace) {
    struct Row {
        std::string fields, expected;
    };
    const std::vector<Row> rows = {
        {R"("layers": [ { "name": "Base", "states": [ { "name": "Idle", "lenght": 1 } ] } ])",
         "unknown key \"lenght\""},
        {R"("layers": [ { "name": "Base", "defaultState": "Run", "states": [ { "name": "Idle" } ] } ])",
         "no state \"Run\""},
        {R"("parameters": [ { "name": "Walk", "type": "integer" } ])", "unknown value \"integer\""},
        {R"("parameters": [ { "type": "int" } ])", "needs a \"name\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fields);
        auto err = LoadScene(R"({ "objects": [ { "name": "Arms", "components": [ { "type": "Animator", "fields": { )" +
                             row.fields + " } } ] } ] }");
        // Only a part of the message is compared, so its wording around that part may change. The
        // next check wants the object's name in it as well.
        EXPECT_NE(err.find(row.expected), std::string::npos) << err;
        EXPECT_NE(err.find("Arms"), std::string::npos) << err;
    }
}

// The state is set directly, which takes effect without an update, and its info is then asked
// about many spellings.
TEST_F(AnimatorTest, NameTestAcceptsTheStateNameOrItsLayerPath) {
    auto& a = Arms(Spawn("Arms"));
    a.SetLayerState(0, "Reload");
    auto info = a.GetCurrentAnimatorStateInfo(0);
    struct Row {
        const char* name;
        bool expected;
    };
    // A match needs the whole name, or the layer name, a dot and the state name. Base
    // Layer.Reload2 fails though it begins with the right path, Aim.Reload names the wrong layer,
    // and reload fails on case.
    const std::vector<Row> rows = {
        {"Reload", true},       {"Base Layer.Reload", true}, {"Base Layer.Reload2", false}, {"Aim.Reload", false},
        {"Base.Reload", false}, {"reload", false},           {"Base LayerReload", false},   {"", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(info.IsName(row.name), row.expected);
    }
    EXPECT_TRUE(info.IsTag("Reload"));
    EXPECT_FALSE(info.IsTag("Reload2"));
    // The full hash covers the layer path and the short one just the state name, so code that
    // compares hashes has to pick the matching form.
    EXPECT_EQ(info.fullPathHash, Animator::StringToHash("Base Layer.Reload"));
    EXPECT_EQ(info.shortNameHash, Animator::StringToHash("Reload"));
    EXPECT_EQ(info.tagHash, Animator::StringToHash("Reload"));
    // A layer outside the animator gives an invalid info (logged), never a crash.
    EXPECT_FALSE(a.GetCurrentAnimatorStateInfo(5).IsName("Reload"));
    EXPECT_TRUE(Logged(LogLevel::Error, "no layer 5"));
}

// The expected value is 1 s times the three factors, divided by the 2 s length. With a state speed
// of 3 that is 3 / 2 = 1.5, and with an animator speed of -1 it is -0.5, so the time is clamped
// neither at 1 nor at 0.
TEST_F(AnimatorTest, NormalisedTimeAdvancesByScaledTimeAnimatorSpeedAndStateSpeed) {
    struct Row {
        float animatorSpeed, stateSpeed, timeScale, expected;  // after 1 s of frames at 60 fps
    };
    // The state is 2 s long.
    const std::vector<Row> rows = {
        {1, 1, 1, 0.5f}, {2, 1, 1, 1.f}, {1, 3, 1, 1.5f},   {1, 1, 0.5f, 0.25f},
        {1, 1, 0, 0.f},  {0, 1, 1, 0.f}, {-1, 1, 1, -0.5f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "speed " << row.animatorSpeed << " state " << row.stateSpeed << " scale "
                                        << row.timeScale);
        // Each row needs a fresh world, or the animators of earlier rows would still be there and
        // step along.
        ResetWorld();
        auto& a = Spawn("A").AddComponent<Animator>();
        a.AddLayer("Base Layer", {AnimatorState{"Reload", "Reload", 2.f, false, row.stateSpeed}});
        a.speed = row.animatorSpeed;
        World().SetTimeScale(row.timeScale);
        // Sixty small frames add up rounding errors, hence the tolerance in the check below.
        for (int i = 0; i < 60; ++i) Step(1.f / 60.f);
        EXPECT_NEAR(a.GetCurrentAnimatorStateInfo(0).normalizedTime, row.expected, 1e-4f);
    }
}

TEST_F(AnimatorTest, ALoopingStateCountsCyclesAndAHeldOneRunsPastTheEnd) {
    auto& a = Arms(Spawn("Arms"));  // Idle loops over 1 s; Reload is held, 2 s
    // 2.5 s of a 1 s loop gives 2.5: the whole part counts finished cycles and the fraction is the
    // place within the current one.
    StepFor(2.5f);
    auto idle = a.GetCurrentAnimatorStateInfo(0);
    EXPECT_TRUE(idle.loop);
    EXPECT_NEAR(idle.normalizedTime, 2.5f, 1e-3f);
    // Takes effect at once and starts at time 0, so the 3 s that follow give 3 / 2 = 1.5 for the
    // held state.
    a.SetLayerState(0, "Reload");
    StepFor(3.f);
    EXPECT_NEAR(a.GetCurrentAnimatorStateInfo(0).normalizedTime, 1.5f, 1e-3f);
    EXPECT_TRUE(a.GetCurrentAnimatorStateInfo(0).IsName("Reload"));
}

// Play only stores a request, and the layer changes when the animator next updates. Code that
// needs the new state straight away has to call Update(0) after it.
TEST_F(AnimatorTest, PlayWaitsForTheNextUpdateAndAZeroUpdateAppliesIt) {
    auto& a = Arms(Spawn("Arms"));
    Step();
    a.Play("Reload", 0, 0.25f);
    EXPECT_TRUE(a.GetCurrentAnimatorStateInfo(0).IsName("Idle"));
    // A zero update applies the request without moving time, so the start of 0.25 is read back
    // unchanged.
    a.Update(0);
    auto info = a.GetCurrentAnimatorStateInfo(0);
    EXPECT_TRUE(info.IsName("Reload"));
    EXPECT_FLOAT_EQ(info.normalizedTime, 0.25f);

    // A play left to the frame applies in its animation phase, then advances by that frame.
    a.Play("Base Layer.Idle");
    // Idle was not the playing state, so it starts from 0 and the 0.1 s frame brings its 1 s
    // length to 0.1.
    Step(0.1f);
    EXPECT_TRUE(a.GetCurrentAnimatorStateInfo(0).IsName("Idle"));
    EXPECT_NEAR(a.GetCurrentAnimatorStateInfo(0).normalizedTime, 0.1f, 1e-5f);

    // Without a time, a state already playing keeps its place; layer -1 finds the layer that has it.
    a.Play("Idle");
    a.Update(0);
    EXPECT_NEAR(a.GetCurrentAnimatorStateInfo(0).normalizedTime, 0.1f, 1e-5f);
    // Puts layer 1 at a time that a restart would lose. Still reading 0.7 after the play shows
    // that the right layer was found and its place kept.
    a.SetLayerState(1, "Aiming", 0.7f);
    a.Play("Aiming");
    a.Update(0);
    EXPECT_NEAR(a.GetCurrentAnimatorStateInfo(1).normalizedTime, 0.7f, 1e-5f);
}

// A wrong state name and a wrong layer index both end in a warning, and the layer goes on with
// what it was playing.
TEST_F(AnimatorTest, PlayOfAMissingStateWarnsAndChangesNothing) {
    auto& a = Arms(Spawn("Arms"));
    a.Play("Sprint", 0, 0);
    a.Update(0);
    EXPECT_TRUE(a.GetCurrentAnimatorStateInfo(0).IsName("Idle"));
    EXPECT_TRUE(Logged(LogLevel::Warning, "no state \"Sprint\""));
    a.Play("Idle", 7, 0);
    // Checked with no update in between, so the bad layer is reported by the call to Play itself.
    EXPECT_TRUE(Logged(LogLevel::Warning, "no layer 7"));
}

TEST_F(AnimatorTest, ATransitionShowsItsNextStateUntilItEnds) {
    auto& a = Arms(Spawn("Arms"));
    Step();
    EXPECT_FALSE(a.IsInTransition(0));
    EXPECT_FALSE(a.GetNextAnimatorStateInfo(0).valid);
    // The last argument is the duration in seconds. The result tells whether the transition began,
    // and the rest of the test has no meaning if it did not.
    ASSERT_TRUE(a.BeginTransition(0, "Reload", 0.25f));
    EXPECT_TRUE(a.IsInTransition(0));
    // While the transition runs, the current info still describes the state being left, and the
    // target is seen only through the next info.
    EXPECT_TRUE(a.GetCurrentAnimatorStateInfo(0).IsName("Idle"));
    EXPECT_TRUE(a.GetNextAnimatorStateInfo(0).IsTag("Reload"));

    // Time scale 0 holds the transition where it is.
    World().SetTimeScale(0);
    StepFor(1.f);
    EXPECT_TRUE(a.IsInTransition(0));
    EXPECT_FLOAT_EQ(a.GetNextAnimatorStateInfo(0).normalizedTime, 0.f);
    // Has to be restored before the frames below, which would otherwise add nothing to the
    // transition.
    World().SetTimeScale(1);

    StepFor(0.2f, 0.05f);  // 4 frames: 0.2 s of 0.25
    EXPECT_TRUE(a.IsInTransition(0));
    EXPECT_NEAR(a.GetNextAnimatorStateInfo(0).normalizedTime, 0.1f, 1e-5f);  // 0.2 s of a 2 s state
    // The fifth frame brings the total to 0.25 s and ends the transition. The target becomes
    // current with the time it has already played, 0.25 / 2 = 0.125, instead of starting again.
    Step(0.05f);
    EXPECT_FALSE(a.IsInTransition(0));
    EXPECT_TRUE(a.GetCurrentAnimatorStateInfo(0).IsName("Reload"));
    EXPECT_NEAR(a.GetCurrentAnimatorStateInfo(0).normalizedTime, 0.125f, 1e-5f);  // carried over
    EXPECT_FALSE(a.GetNextAnimatorStateInfo(0).valid);

    // A play cuts a running transition.
    a.BeginTransition(0, "Reload2", 1.f);
    a.Play("Idle", 0, 0);
    // Needed because the play above is only a request until an update applies it.
    a.Update(0);
    EXPECT_FALSE(a.IsInTransition(0));
    EXPECT_TRUE(a.GetCurrentAnimatorStateInfo(0).IsName("Idle"));
}

// Each probe callback adds a word to the log, so comparing the whole log checks both the order of
// the phases and that no extra call was made.
TEST_F(AnimatorTest, IKPassRunsAfterAnimationAndBeforeLateSteps) {
    std::vector<std::string> log;
    auto& o = Spawn("Arms");
    auto& a = Arms(o);
    // Only this layer asks for the pass, so the first frame must log ik1 and no ik0.
    a.layers[1].ikPass = true;
    auto& probe = o.AddComponent<StepProbe>();
    probe.log = &log;
    probe.animator = &a;
    auto& off = o.AddComponent<StepProbe>();
    // Set although no call is expected, so that a wrong call would show up as an extra entry and
    // not as a null access.
    off.log = &log;
    off.SetEnabled(false);  // disabled components get no IK call

    Step(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"update", "ik1", "late"}));
    // Asserted first because the next line reads element 0.
    ASSERT_EQ(probe.timesSeenInIK.size(), 1u);
    EXPECT_NEAR(probe.timesSeenInIK[0], 0.1f, 1e-5f);  // the animator had advanced already

    // Both IK layers, in layer order; a disabled animator neither advances nor runs the pass.
    a.layers[0].ikPass = true;
    log.clear();
    Step(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"update", "ik0", "ik1", "late"}));
    a.SetEnabled(false);
    log.clear();
    Step(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"update", "late"}));
    // The second frame brought the time from 0.1 to 0.2, and the third left it there because the
    // animator was disabled.
    EXPECT_NEAR(a.GetCurrentAnimatorStateInfo(0).normalizedTime, 0.2f, 1e-5f);
}

// A parameter can be reached by its name or by the hash of that name. Values are written one way
// and read the other to show that both lead to the same one.
TEST_F(AnimatorTest, ParametersBySetAndGetByNameAndId) {
    auto& a = Arms(Spawn("Arms"));
    const int walk = Animator::StringToHash("Walk");
    a.SetInteger(walk, 3);
    EXPECT_EQ(a.GetInteger("Walk"), 3);
    a.SetFloat("Forward", 0.75f);
    EXPECT_FLOAT_EQ(a.GetFloat(Animator::StringToHash("Forward")), 0.75f);
    a.SetBool("Crouch", true);
    EXPECT_TRUE(a.GetBool("Crouch"));
    a.SetTrigger("jump");
    // A trigger is read through the bool getter and stays set here until it is reset.
    EXPECT_TRUE(a.GetBool("jump"));
    a.ResetTrigger("jump");
    EXPECT_FALSE(a.GetBool("jump"));
    ASSERT_NE(a.GetParameter(0), nullptr);
    EXPECT_EQ(a.GetParameter(0)->name, "Walk");
    EXPECT_EQ(a.GetParameter(0)->type, AnimatorParameterType::Int);
    // An index past the end gives null, so callers that count upwards have to check the result.
    EXPECT_EQ(a.GetParameter(9), nullptr);
}

TEST_F(AnimatorTest, WritesByAnUnknownNameOrOfAnotherTypeAreIgnoredAndWarnedOnce) {
    auto& a = Arms(Spawn("Arms"));
    // Repeats the bad writes over several frames, as game code would, to show that the log is not
    // filled with one message per frame.
    for (int frame = 0; frame < 3; ++frame) {
        a.SetInteger("Run", 1);      // no such parameter
        a.SetInteger("Forward", 1);  // a float
        a.SetFloat(Animator::StringToHash("Nope"), 1.f);
        Step();
    }
    // Reading an unknown name, or a float as an int, gives 0. These reads come before the counts,
    // so they are included in the single warning allowed.
    EXPECT_EQ(a.GetInteger("Run"), 0);
    EXPECT_FLOAT_EQ(a.GetFloat("Forward"), 0.f);
    EXPECT_EQ(a.GetInteger("Forward"), 0);
    EXPECT_EQ(CountLogs(LogLevel::Warning, "no parameter \"Run\""), 1);
    EXPECT_EQ(CountLogs(LogLevel::Warning, "\"Forward\" is not a int parameter"), 1);
    // The write was made by hash, so the message can give only an id and not the name.
    EXPECT_EQ(CountLogs(LogLevel::Warning, "no parameter with id"), 1);
}

TEST_F(AnimatorTest, LayerWeightsAreKeptPerLayer) {
    auto& a = Arms(Spawn("Arms"));
    a.SetLayerWeight(1, 0.4f);
    EXPECT_FLOAT_EQ(a.GetLayerWeight(1), 0.4f);
    EXPECT_FLOAT_EQ(a.GetLayerWeight(0), 1.f);
    a.SetLayerWeight(2, 1.f);  // no such layer: logged, nothing changes
    EXPECT_FLOAT_EQ(a.GetLayerWeight(2), 0.f);
    // One error comes from the set and one from the get. Unlike the parameter warnings, layer
    // errors are repeated.
    EXPECT_EQ(CountLogs(LogLevel::Error, "no layer 2"), 2);
}

// Two clips share the name Fire, so the test can tell whether an override is tied to the clip
// itself or to its name.
TEST_F(AnimatorTest, OverrideControllerListsPairsInTheControllersOrderAndReplacesOneClip) {
    auto& w = World();
    // The world takes ownership of the asset and the caller keeps a reference. AddAsset returns a
    // more general type, so the result is cast back to the clip type.
    auto makeClip = [&w](const char* name, float length) {
        auto c = std::make_unique<engine::AnimationClip>();
        c->name = name;
        c->length = length;
        return engine::Ref<engine::AnimationClip>(static_cast<engine::AnimationClip*>(&w.AddAsset(std::move(c))));
    };
    auto fire1 = makeClip("Fire", 0.5f), idle = makeClip("Idle", 1.f), fire2 = makeClip("Fire", 0.7f),
         newFire = makeClip("FireShotgun", 0.9f);
    auto base = std::make_unique<engine::AnimatorController>();
    base->name = "Arms";
    base->clips = {fire1, idle, fire2};
    auto* controller = static_cast<engine::AnimatorController*>(&w.AddAsset(std::move(base)));

    auto& a = Arms(Spawn("Arms"));
    a.controller = engine::Ref<engine::RuntimeAnimatorController>(controller);
    // The override controller is made over the controller the animator has now, so that one must
    // be assigned first. Only then does the override take its place on the animator.
    auto& aoc = engine::AnimatorOverrideController::Create(w, a.controller);
    a.SetRuntimeAnimatorController(engine::Ref<engine::RuntimeAnimatorController>(&aoc));
    EXPECT_EQ(dynamic_cast<engine::AnimatorOverrideController*>(a.runtimeAnimatorController()), &aoc);

    std::vector<engine::ClipOverride> pairs;
    aoc.GetOverrides(pairs);
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_EQ(pairs[0].original, fire1);
    EXPECT_EQ(pairs[2].original, fire2);
    // A clip without a replacement is still listed, with an empty override.
    EXPECT_FALSE(pairs[0].override);

    aoc.SetOverride(*pairs[0].original, newFire);
    // The list is refilled, not added to: the same indexes hold the new values, and the last call
    // below leaves it empty.
    aoc.GetOverrides(pairs);
    EXPECT_EQ(pairs[0].override, newFire);
    EXPECT_FALSE(pairs[2].override);  // the second clip of the same name stays
    std::vector<engine::Ref<engine::AnimationClip>> inEffect;
    // Gives the replacement where there is one and the original elsewhere, in the same order as
    // the pairs.
    aoc.GetAnimationClips(inEffect);
    ASSERT_EQ(inEffect.size(), 3u);
    EXPECT_EQ(inEffect[0], newFire);
    EXPECT_EQ(inEffect[1], idle);

    // Over no controller there is nothing to override.
    auto& empty = engine::AnimatorOverrideController::Create(w, nullptr);
    empty.GetOverrides(pairs);
    EXPECT_TRUE(pairs.empty());
}

// Builds the same chain from text, where assets refer to each other by name: animator to override
// controller, that one to its base, and the pair to its two clips.
TEST_F(AnimatorTest, OverrideControllerFromTheSceneFile) {
    ASSERT_EQ(LoadScene(R"({
      "assets": [
        { "name": "Fire", "type": "AnimationClip", "fields": { "length": 0.5 } },
        { "name": "Shotgun", "type": "AnimationClip" },
        { "name": "Arms", "type": "AnimatorController", "fields": { "clips": [ { "asset": "Fire" } ] } },
        { "name": "ArmsShotgun", "type": "AnimatorOverrideController", "fields": { "controller": { "asset": "Arms" },
            "overrides": [ { "original": { "asset": "Fire" }, "override": { "asset": "Shotgun" } } ] } }
      ],
      "objects": [ { "name": "Arms", "components": [ { "type": "Animator", "fields": { "controller": { "asset": "ArmsShotgun" } } } ] } ]
    })"),
              "");
    auto* a = World().Find("Arms")->GetComponent<Animator>();
    // The getter returns the base type, so the cast gives null if the loader made a plain
    // controller.
    auto* aoc = dynamic_cast<engine::AnimatorOverrideController*>(a->runtimeAnimatorController());
    ASSERT_NE(aoc, nullptr);
    std::vector<engine::ClipOverride> pairs;
    aoc->GetOverrides(pairs);
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].original->name, "Fire");
    EXPECT_EQ(pairs[0].override->name, "Shotgun");
}

TEST_F(AnimatorTest, ADestroyedOrInactiveAnimatorIsSkipped) {
    auto& o = Spawn("Arms");
    auto& a = Arms(o);
    engine::Ref<Animator> ref(a);
    o.SetActive(false);
    Step(0.5f);
    // The 0.5 s frame would have brought Idle to 0.5 had the inactive object been animated.
    EXPECT_FLOAT_EQ(a.GetCurrentAnimatorStateInfo(0).normalizedTime, 0.f);
    o.SetActive(true);
    World().Destroy(o);
    Step();
    Step();
    // The reference turns false once the component is gone. After the destroy only this reference
    // is used, not the plain ones taken above.
    EXPECT_FALSE(ref);
}

}  // namespace
