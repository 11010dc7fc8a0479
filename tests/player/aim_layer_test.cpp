#include "player/aim_layer.h"

#include "tests/support/world_fixture.h"

namespace {

using engine::AnimatorState;
using engine::LogLevel;
using engine::SceneObject;

// Arms with three layers: the base (Idle, a 2 s "Reload", a 1 s "Reload2"), the aim layer and
// another upper-body layer at 0.7.
class AimLayerTest : public test::WorldTest {
protected:
    AimLayerTest() {
        SceneObject& arms = Spawn("Arms");
        animator = &arms.AddComponent<engine::Animator>();
        animator->AddLayer("Base",
                           {State("Idle", "", 1.f, true), State("Reload", "Reload", 2.f, false),
                            State("StrictReload", "Reload2", 1.f, false), State("ReloadLoop", "Reload", 1.f, true)});
        animator->AddLayer("Aim", {State("Aim", "", 1.f, true)}, 0.f);
        animator->AddLayer("Extra", {State("Hold", "", 1.f, true)}, 0.7f);
        animator->Rebuild();
        blend = &arms.AddComponent<player::AnimatorAimLayerBlend>();
        Step();
    }
    static AnimatorState State(const char* name, const char* tag, float length, bool loop) {
        AnimatorState s;
        s.name = name;
        s.tag = tag;
        s.length = length;
        s.loop = loop;
        return s;
    }
    float Aim() const { return animator->GetLayerWeight(1); }
    float Extra() const { return animator->GetLayerWeight(2); }
    void Play(const char* state) { animator->SetLayerState(0, state, 0.f); }

    engine::Animator* animator = nullptr;
    player::AnimatorAimLayerBlend* blend = nullptr;
};

TEST_F(AimLayerTest, AimOnFollowsSmoothstepAndEndsAtExactlyOne) {
    blend->AimOn();
    EXPECT_NEAR(Aim(), 0.0343f, 0.0005f);  // the first step runs inside the call
    // Smoothstep of frame / 9 (the 0.15 s transition is 9 frames), frames 2 to 8.
    for (float expected : {0.1262f, 0.25926f, 0.41701f, 0.58299f, 0.74074f, 0.8738f, 0.96571f}) {
        Step();
        EXPECT_NEAR(Aim(), expected, 1e-4f);
    }
    StepFor(0.1f);
    EXPECT_EQ(Aim(), 1.f);
    EXPECT_FALSE(blend->Blending());
}

TEST_F(AimLayerTest, RequestsNeverBlendFasterThanTheTransitionTime) {
    blend->AimOnTime(0.05f);
    Step();
    EXPECT_NEAR(Aim(), 0.1262f, 1e-4f);  // two frames of the 0.15 s transition, not of 0.05 s
    blend->transitionTime = 0;
    blend->smooth = false;
    animator->SetLayerWeight(1, 1.f);
    blend->AimOffTime(0.5f);
    StepFor(0.25f - 1.f / 60.f);
    EXPECT_NEAR(Aim(), 0.5f, 0.005f);
}

TEST_F(AimLayerTest, AimOnAtOneStartsNothing) {
    animator->SetLayerWeight(1, 0.99995f);
    blend->AimOn();
    EXPECT_FALSE(blend->Blending());
    EXPECT_FALSE(blend->HasPending());
}

TEST_F(AimLayerTest, ReloadCases) {
    struct Row {
        const char* name;
        float aimAtStart;
        std::function<void(player::AnimatorAimLayerBlend&)> during;  // a request during the reload
        int delayFrames;
        float wantAfter;     // aim weight long after the reload ended
        float blendSeconds;  // how long the blend back takes (0: none)
    };
    const std::vector<Row> rows = {
        {"aim off during a reload", 1.f, [](auto& b) { b.AimOff(); }, 0, 0.f, 0.f},
        {"aim 1 at start, no request", 1.f, nullptr, 0, 1.f, 0.15f},
        {"aim 1 at start, two frames' delay", 1.f, nullptr, 2, 1.f, 0.15f},
        {"aim on over 0.5 s during a reload", 0.f, [](auto& b) { b.AimOnTime(0.5f); }, 0, 1.f, 0.5f},
        {"aim 0 at start, no request", 0.f, nullptr, 0, 0.f, 0.f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Play("Idle");
        StepFor(0.2f);
        blend->postReloadDelayFrames = row.delayFrames;
        animator->SetLayerWeight(1, row.aimAtStart);
        Play("Reload");
        Step();
        EXPECT_TRUE(blend->Locked());
        EXPECT_EQ(Aim(), 0.f);
        EXPECT_EQ(Extra(), 0.f);
        if (row.during) row.during(*blend);
        StepFor(1.f);
        EXPECT_EQ(Aim(), 0.f);
        EXPECT_EQ(Extra(), 0.f);
        Play("Idle");
        Step();  // the reload ends in this frame's late step
        EXPECT_FALSE(blend->Locked());
        EXPECT_FLOAT_EQ(Extra(), 0.7f);
        for (int i = 0; i < row.delayFrames; ++i) {
            EXPECT_EQ(Aim(), 0.f);
            Step();
        }
        if (row.blendSeconds > 0) {
            EXPECT_GT(Aim(), 0.f);
            EXPECT_TRUE(blend->Blending());
            StepFor(row.blendSeconds - 2.f / 60.f);
            EXPECT_LT(Aim(), 1.f);
        } else {
            EXPECT_EQ(Aim(), 0.f);
            EXPECT_FALSE(blend->Blending());
        }
        StepFor(0.6f);
        EXPECT_EQ(Aim(), row.wantAfter);
        EXPECT_FALSE(blend->HasPending());
    }
}

TEST_F(AimLayerTest, EarlyBlendStartsAtNinetyPercentWhileOthersStayMuted) {
    blend->blendBeforeReloadEnds = true;
    animator->SetLayerWeight(1, 1.f);
    Play("Reload");
    Step();
    StepUntil([&] { return Aim() > 0.f; }, 3.f);
    const float progress = animator->GetCurrentAnimatorStateInfo(0).normalizedTime;
    EXPECT_NEAR(progress, 0.9f, 1.f / 120.f + 1e-4f);
    EXPECT_TRUE(blend->EarlyBlendActive());
    StepFor(0.15f);
    EXPECT_EQ(Aim(), 1.f);  // not cut off by the reload still playing
    EXPECT_EQ(Extra(), 0.f);
    EXPECT_TRUE(blend->Locked());
    Play("Idle");
    Step();
    EXPECT_FLOAT_EQ(Extra(), 0.7f);
    EXPECT_EQ(Aim(), 1.f);
}

TEST_F(AimLayerTest, StrictReloadEndsWithAimZeroAndDropsRequests) {
    animator->SetLayerWeight(1, 1.f);
    Play("StrictReload");
    Step();
    EXPECT_TRUE(blend->Locked());
    blend->AimOn();
    StepFor(0.5f);
    EXPECT_EQ(Aim(), 0.f);
    Play("Idle");
    Step();
    StepFor(0.5f);
    EXPECT_EQ(Aim(), 0.f);
    EXPECT_FALSE(blend->HasPending());
    EXPECT_FLOAT_EQ(Extra(), 0.7f);
}

// A request blend that a reload cuts off stops where it is; after the reload the aim returns to
// what was asked, not to the weight the blend had reached (0.26 at 60 fps, 0.42 at 30 fps).
TEST_F(AimLayerTest, BlendCutOffByAReloadReturnsToWhatWasAsked) {
    struct Row {
        const char* name;
        float dt;
        float aimAtStart;
        bool aimOn;
        int delayFrames;
        float wantAfter;
    };
    const std::vector<Row> rows = {
        {"AimOn at 60 fps", 1.f / 60.f, 0.f, true, 0, 1.f},
        {"AimOn at 30 fps", 1.f / 30.f, 0.f, true, 0, 1.f},
        {"AimOn, two frames' delay", 1.f / 60.f, 0.f, true, 2, 1.f},
        {"AimOff at 60 fps", 1.f / 60.f, 1.f, false, 0, 0.f},
        {"AimOff at 30 fps", 1.f / 30.f, 1.f, false, 0, 0.f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Play("Idle");
        StepFor(0.3f);
        blend->postReloadDelayFrames = row.delayFrames;
        animator->SetLayerWeight(1, row.aimAtStart);
        if (row.aimOn)
            blend->AimOn();
        else
            blend->AimOff();
        Step(row.dt);
        Step(row.dt);
        const float partial = Aim();
        ASSERT_GT(partial, 0.f);
        ASSERT_LT(partial, 1.f);
        Play("Reload");
        Step(row.dt);  // the request blend sees the reload in the routine pass and ends, then the guard starts
        EXPECT_FALSE(blend->Blending());
        EXPECT_GT(blend->AimBeforeReload(), 0.f);
        EXPECT_LT(blend->AimBeforeReload(), 1.f);
        EXPECT_EQ(Aim(), 0.f);
        StepFor(0.5f, row.dt);
        Play("Idle");
        StepFor(0.5f, row.dt);
        EXPECT_EQ(Aim(), row.wantAfter);
        EXPECT_FALSE(blend->HasPending());
    }
}

TEST_F(AimLayerTest, AReloadDuringTheDelayedBlendBackStillReturnsToTheAim) {
    blend->postReloadDelayFrames = 3;
    animator->SetLayerWeight(1, 1.f);
    Play("Reload");
    StepFor(0.5f);
    Play("Idle");
    Step();  // the reload ends; the blend back waits three frames
    EXPECT_EQ(Aim(), 0.f);
    Play("Reload");
    StepFor(0.5f);
    EXPECT_EQ(Aim(), 0.f);
    Play("Idle");
    StepFor(0.5f);
    EXPECT_EQ(Aim(), 1.f);
}

TEST_F(AimLayerTest, LoopingReloadProgressWraps) {
    blend->blendBeforeReloadEnds = true;
    animator->SetLayerWeight(1, 1.f);
    Play("ReloadLoop");
    Step();
    StepFor(1.5f);  // past 0.9 of the first cycle: the early blend ran
    EXPECT_TRUE(blend->EarlyBlendActive());
}

TEST_F(AimLayerTest, MuteHoldsAgainstOtherWriters) {
    Play("Reload");
    Step();
    animator->SetLayerWeight(2, 1.f);  // someone else between frames
    Step();
    EXPECT_EQ(Extra(), 0.f);
}

// The fault: a request that came in after the early blend began stayed pending when the reload
// ended, so "aim off" during the last tenth of a reload left the arms aiming. Beside it, a
// request made before the early blend is taken by the early blend itself.
TEST_F(AimLayerTest, RequestAfterTheEarlyBlendIsAppliedAtTheReloadsEnd) {
    struct Row {
        const char* name;
        float requestAt;  // seconds into the 2 s reload
        float want;
    };
    const std::vector<Row> rows = {{"aim off before the early blend", 1.f, 0.f},
                                   {"aim off after the early blend began", 1.9f, 0.f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        blend->blendBeforeReloadEnds = true;
        Play("Idle");
        StepFor(0.2f);
        animator->SetLayerWeight(1, 1.f);
        Play("Reload");
        Step();
        StepFor(row.requestAt);
        blend->AimOff();
        StepFor(2.05f - row.requestAt);
        Play("Idle");
        Step();
        StepFor(0.5f);
        EXPECT_EQ(Aim(), row.want);
        EXPECT_FALSE(blend->HasPending());
    }
}

// The fault: a strict reload straight after a reload saved the weights again, which were the
// muted ones, so the other layers stayed at 0 after it. Beside it, a strict reload on its own.
TEST_F(AimLayerTest, StrictReloadAfterAReloadRestoresTheFirstSavedWeights) {
    struct Row {
        const char* name;
        bool reloadFirst;
    };
    for (const Row& row : std::vector<Row>{{"strict reload alone", false}, {"strict reload after a reload", true}}) {
        SCOPED_TRACE(row.name);
        Play("Idle");
        StepFor(0.2f);
        animator->SetLayerWeight(2, 0.7f);
        if (row.reloadFirst) {
            Play("Reload");
            StepFor(0.5f);
            EXPECT_EQ(Extra(), 0.f);
        }
        Play("StrictReload");
        StepFor(0.5f);
        Play("Idle");
        StepFor(0.2f);
        EXPECT_FLOAT_EQ(Extra(), 0.7f);
        EXPECT_EQ(Aim(), 0.f);
        EXPECT_FALSE(blend->Locked());
    }
}

TEST_F(AimLayerTest, MissingAnimatorIgnoresRequests) {
    SceneObject& o = Spawn("NoArms");
    auto& b = o.AddComponent<player::AnimatorAimLayerBlend>();
    b.AimOn();
    Step();
    EXPECT_FALSE(b.HasPending());
    blend->aimLayer = 7;
    blend->AimOn();
    EXPECT_FALSE(blend->HasPending());
}

// ---------------------------------------------------------------- mesh rebind

class RebindTest : public test::WorldTest {
protected:
    // The scene's skeleton Rig/Hips/{Spine/Hand, Leg} and an imported copy Import/Hips/{Spine/Hand, Tail}.
    RebindTest() { Build(); }
    void Build() {
        SceneObject& rig = Spawn("Rig");
        SceneObject& hips = Spawn("Hips", &rig.GetTransform());
        SceneObject& spine = Spawn("Spine", &hips.GetTransform());
        Spawn("Hand", &spine.GetTransform());
        Spawn("Leg", &hips.GetTransform());
        SceneObject& oldMesh = Spawn("OldMesh", &rig.GetTransform());
        oldR = &oldMesh.AddComponent<engine::SkinnedMeshRenderer>();
        oldR->rootBone = engine::Ref<engine::Transform>(hips.GetTransform());

        SceneObject& import = Spawn("Import");
        import.GetTransform().SetPosition({3, 0, 0});
        SceneObject& ihips = Spawn("Hips", &import.GetTransform());
        SceneObject& ispine = Spawn("Spine", &ihips.GetTransform());
        SceneObject& ihand = Spawn("Hand", &ispine.GetTransform());
        SceneObject& tail = Spawn("Tail", &ihips.GetTransform());
        SceneObject& newMesh = Spawn("NewMesh", &import.GetTransform());
        newMesh.GetTransform().SetLocalPosition({0, 1, 0});
        newR = &newMesh.AddComponent<engine::SkinnedMeshRenderer>();
        newR->bones = {engine::Ref<engine::Transform>(ihips.GetTransform()), nullptr,
                       engine::Ref<engine::Transform>(ihand.GetTransform()),
                       engine::Ref<engine::Transform>(tail.GetTransform())};
        newR->rootBone = engine::Ref<engine::Transform>(ihips.GetTransform());
        fix = &Spawn("Fixer").AddComponent<player::FixSkinnedMesh>();
        fix->oldRenderer = engine::Ref<engine::SkinnedMeshRenderer>(oldR);
        fix->newRenderer = engine::Ref<engine::SkinnedMeshRenderer>(newR);
    }
    engine::SkinnedMeshRenderer* oldR = nullptr;
    engine::SkinnedMeshRenderer* newR = nullptr;
    player::FixSkinnedMesh* fix = nullptr;
};

TEST_F(RebindTest, BonesFindTheScenesSkeletonByName) {
    Step();
    ASSERT_EQ(newR->bones.size(), 4u);
    EXPECT_EQ(newR->bones[0]->Owner().Path(), "Rig/Hips");
    EXPECT_FALSE(newR->bones[1]);  // an empty slot stays empty
    EXPECT_EQ(newR->bones[2]->Owner().Path(), "Rig/Hips/Spine/Hand");
    EXPECT_FALSE(newR->bones[3]);  // no "Tail" in the scene's skeleton
    EXPECT_EQ(newR->rootBone->Owner().Path(), "Rig/Hips");
    EXPECT_EQ(newR->GetTransform().Parent(), &World().FindAny("Rig")->GetTransform());
    EXPECT_NEAR(newR->GetTransform().Position().x, 3.f, 1e-5f);
    EXPECT_NEAR(newR->GetTransform().Position().y, 1.f, 1e-5f);
    EXPECT_FALSE(oldR->Owner().ActiveSelf());
}

TEST_F(RebindTest, InactiveBonesAreNoCandidates) {
    World().FindAny("Rig/Hips/Spine")->SetActive(false);
    Step();
    EXPECT_FALSE(newR->bones[2]);
}

// The fault: a missing renderer or root bone crashed the rebind at start. Now it logs a warning
// and skips, leaving both meshes as they were.
TEST_F(RebindTest, MissingRendererOrRootBoneWarnsAndSkips) {
    struct Row {
        const char* name;
        std::function<void()> breakIt;
    };
    const std::vector<Row> rows = {
        {"no old renderer", [this] { fix->oldRenderer.reset(); }},
        {"no new renderer", [this] { fix->newRenderer.reset(); }},
        {"old renderer without root bone", [this] { oldR->rootBone.reset(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ResetWorld();
        Build();
        row.breakIt();
        Step();
        EXPECT_EQ(CountLogs(LogLevel::Warning, "FixSkinnedMesh"), 1) << LogText();
        SceneObject* mesh = World().FindAny("Import/NewMesh");
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->GetComponent<engine::SkinnedMeshRenderer>()->bones[0]->Owner().Path(), "Import/Hips");
    }
}

TEST_F(RebindTest, NewRendererWithoutRootBoneStillGetsItsBones) {
    newR->rootBone.reset();
    Step();
    EXPECT_TRUE(Logged(LogLevel::Warning, "no root bone"));
    EXPECT_EQ(newR->bones[0]->Owner().Path(), "Rig/Hips");
    EXPECT_FALSE(newR->rootBone);
}

}  // namespace
