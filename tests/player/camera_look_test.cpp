/*
 * Checks the recoil and the hard rotation lock, two components that act on the same aim axes of a
 * virtual camera, by stepping a small world and reading the axes after each update. The recoil
 * tests run one step before AddRecoil, then compare the vertical axis with its starting value
 * while the kick falls, returns and settles. The lock tests flip lockRotation, which takes effect
 * in the next step, and count updates: the lock captures the axes, sets their speeds to 0 and
 * switches the input provider off, then gives both back after a countdown. The last test repeats
 * the locking in a fresh world with an orbit camera in place of the first-person aim.
 */
#include "player/camera_look.h"

#include <nlohmann/json.hpp>

#include "tests/support/world_fixture.h"

namespace {

using engine::SceneObject;

// A brain camera and a player virtual camera with its aim axes, an input provider fed by the
// "Look" action, the recoil and the hard lock.
class LookTest : public test::WorldTest {
protected:
    LookTest() {
        SceneObject& main = Spawn("Main");
        main.AddComponent<engine::Camera>().main = true;
        main.AddComponent<engine::CameraBrain>();
        look = &engine::InputSystem::Of(World()).AddAction("Look", engine::InputActionKind::Vector2);
        look->Enable();
        SceneObject& v = Spawn("PlayerCam");
        vcam = &v.AddComponent<engine::VirtualCamera>();
        pov = &v.AddComponent<engine::FirstPersonAim>();
        // Switched on here so that the creation test can see the recoil turn it off.
        pov->verticalAxis.recentering.enabled = true;
        input = &v.AddComponent<engine::CameraInputProvider>();
        input->xyAxis = engine::InputActionReference("Look");
        recoil = &v.AddComponent<player::CameraRigRecoil>();
        lock = &v.AddComponent<player::CameraRigHardRotationLock>();
    }
    float V() const { return pov->verticalAxis.value; }
    float H() const { return pov->horizontalAxis.value; }

    engine::InputAction* look = nullptr;
    engine::VirtualCamera* vcam = nullptr;
    engine::FirstPersonAim* pov = nullptr;
    engine::CameraInputProvider* input = nullptr;
    player::CameraRigRecoil* recoil = nullptr;
    player::CameraRigHardRotationLock* lock = nullptr;
};

// The test body runs no step, so the recentring and the lock's camera reference must already be
// set once the fixture has added the components.
TEST_F(LookTest, RecoilSwitchesRecentringOffAtCreation) {
    EXPECT_FALSE(pov->verticalAxis.recentering.enabled);
    EXPECT_FALSE(pov->horizontalAxis.recentering.enabled);
    EXPECT_EQ(lock->VirtualCam(), vcam);
}

// Offsets are degrees from the starting value, times are seconds since the kick. settledAt stays
// -1 if the anchor never lets go, which fails the checks near 0.58, and highest starts far below
// zero so that the first sample replaces it even when negative.
struct KickPath {
    float lowest = 0;
    float lowestAt = 0;
    float settledAt = -1;
    float highest = -1e9f;
};

// Kicks by -2 and samples for 1.5 s after each step. Time is advanced before sampling, so the
// first sample at 60 fps is stamped 1/60 s, not 0. The step comes in as a callback because this
// free function has no world of its own.
KickPath Kick(player::CameraRigRecoil& recoil, engine::FirstPersonAim& pov, float dt,
              const std::function<void(float)>& step) {
    KickPath k;
    const float start = pov.verticalAxis.value;
    recoil.AddRecoil(-2.f, 0.f);
    float time = 0;
    while (time < 1.5f) {
        step(dt);
        time += dt;
        const float d = pov.verticalAxis.value - start;
        // The strict comparison keeps the earliest time when several samples share the lowest
        // value.
        if (d < k.lowest) {
            k.lowest = d;
            k.lowestAt = time;
        }
        k.highest = std::max(k.highest, d);
        if (k.settledAt < 0 && !recoil.AnchorActive()) k.settledAt = time;
    }
    return k;
}

TEST_F(LookTest, OneKickAtSixtyFramesPerSecond) {
    pov->verticalAxis.value = 10.f;
    Step();
    const KickPath k = Kick(*recoil, *pov, 1.f / 60.f, [this](float dt) { Step(dt); });
    // The dip stops short of the full -2. The time tolerances are counted in frames, since a
    // sample can only fall on a step: 1.5 frames at 60 fps is 0.025 s.
    EXPECT_NEAR(k.lowest, -1.86f, 0.02f);
    EXPECT_NEAR(k.lowestAt, 0.12f, 1.5f / 60.f);
    EXPECT_LE(k.highest, 1e-5f);  // never past the start
    EXPECT_NEAR(k.settledAt, 0.58f, 2.f / 60.f);
    EXPECT_NEAR(V(), 10.f, 1e-4f);
    // An exact comparison: the offset has to end at zero itself, not just decay close to it.
    EXPECT_EQ(recoil->AppliedOffset(), glm::vec2(0.f));
}

TEST_F(LookTest, OneKickAtThirtyFramesPerSecond) {
    pov->verticalAxis.value = 10.f;
    Step(1.f / 30.f);
    const KickPath k = Kick(*recoil, *pov, 1.f / 30.f, [this](float dt) { Step(dt); });
    // The dip is only bounded here, because with steps twice as long the samples meet the curve at
    // other points than at 60 fps.
    EXPECT_LT(k.lowest, -1.5f);
    EXPECT_GT(k.lowest, -2.f);
    EXPECT_NEAR(k.lowestAt, 0.12f, 2.f / 30.f);
    EXPECT_LE(k.highest, 1e-5f);
    EXPECT_NEAR(k.settledAt, 0.58f, 3.f / 30.f);
    EXPECT_NEAR(V(), 10.f, 1e-4f);
}

TEST_F(LookTest, UpwardKickIsCutBackAtTheAnchor) {
    pov->verticalAxis.value = 5.f;
    Step();
    recoil->AddRecoil(2.f, 0.f);
    Step();
    // The whole kick is dropped within one step. If only the axis were held at 5 and the target
    // kept its 2, the rise would come back in a later step.
    EXPECT_FLOAT_EQ(V(), 5.f);
    EXPECT_EQ(recoil->CurrentRecoil().x, 0.f);
    EXPECT_EQ(recoil->TargetRecoil().x, 0.f);
}

// The axis ends at 70, so from 69.5 only 0.5 of the kick fits. The return must give back that 0.5:
// had 1.5 been recorded, the axis would end at 68.5 instead of 69.5. The vertical anchor is off
// because it would cut an upward kick back to nothing.
TEST_F(LookTest, ClampedStepRecordsOnlyWhatWasApplied) {
    recoil->useVerticalAnchor = false;
    pov->verticalAxis.value = 69.5f;
    Step();
    recoil->AddRecoil(2.f, 0.f);
    float highest = 0;
    for (int i = 0; i < 90; ++i) {
        Step();
        highest = std::max(highest, V());
        EXPECT_LE(V(), 70.f);
        EXPECT_LE(recoil->AppliedOffset().x, 0.5f + 1e-4f);
    }
    EXPECT_FLOAT_EQ(highest, 70.f);
    EXPECT_NEAR(V(), 69.5f, 1e-3f);
}

TEST_F(LookTest, HorizontalKicksDoNotTurnByDefault) {
    Step();
    recoil->AddRecoil(0.f, 3.f);
    StepFor(1.f);
    EXPECT_FLOAT_EQ(H(), 0.f);
}

TEST_F(LookTest, TimeScaleZeroFreezesTheRecoil) {
    pov->verticalAxis.value = 10.f;
    Step();
    World().SetTimeScale(0);
    recoil->AddRecoil(-2.f, 0.f);
    // Half a second is well past the 0.09 s return delay, so a timer running on unscaled time
    // would have run out by now.
    StepFor(0.5f);
    EXPECT_FLOAT_EQ(V(), 10.f);
    EXPECT_FLOAT_EQ(recoil->ReturnDelayTimer(), 0.09f);
}

// The pull between two steps is the recoil's own last change plus the player's turning.
TEST_F(LookTest, RiseBetweenStepsTakesShareOffTheRecoilMovement) {
    struct Row {
        const char* name;
        float turn;  // the player's turning between two steps, degrees
        bool compensated;
    };
    const std::vector<Row> rows = {{"the player pulls up", 0.6f, true}, {"the player looks down", -0.2f, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        recoil->ClearRecoil();
        pov->verticalAxis.value = 10.f;
        Step();
        recoil->AddRecoil(-2.f, 0.f);
        // Five steps here and one below reach 0.1 s, before the low point near 0.12 s, so the
        // recoil's own last change is still negative.
        for (int i = 0; i < 5; ++i) Step();  // still falling
        const float before = V();
        Step();
        const float own = V() - before;
        ASSERT_LT(own, 0.f);
        pov->verticalAxis.value += row.turn;
        const float v0 = V();
        // Read before the step, which moves it. The new recoil minus what was already applied is
        // the change the step makes without compensation.
        const float applied = recoil->AppliedOffset().x;
        Step();
        // For example, an own change of -0.2 and a turn of 0.6 give a pull of 0.4, so the step
        // must end 0.55 * 0.4 = 0.22 lower. When the player looks down, both parts are negative
        // and nothing is taken off.
        const float pull = own + row.turn;
        float want = recoil->CurrentRecoil().x - applied;
        if (row.compensated) {
            ASSERT_GT(pull, 0.00005f);
            want -= 0.55f * pull;
        }
        EXPECT_NEAR(V() - v0, want, 1e-5f);
        StepFor(1.f);
    }
}

// ---------------------------------------------------------------- hard lock

TEST_F(LookTest, LockAndReleaseUpdateByUpdate) {
    look->SetValue({1.f, 0.f});  // 300 degrees per second: 5 per update at 60 fps
    Step();
    EXPECT_FLOAT_EQ(H(), 5.f);

    lock->lockRotation = true;
    Step();  // lock start: the aim already moved in this update, then it is captured
    EXPECT_FLOAT_EQ(H(), 10.f);
    EXPECT_FALSE(input->Enabled());
    EXPECT_EQ(pov->horizontalAxis.maxSpeed, 0.f);
    const glm::quat locked = lock->LockedRotation();
    EXPECT_TRUE(lock->WasLockedLastFrame());

    for (int i = 0; i < 5; ++i) {
        // Written straight to the axis because the provider is off during the lock; with a speed
        // of 0 and the value pinned, it must not turn the aim.
        pov->horizontalAxis.inputAxisValue = 1.f;  // look input has no effect
        Step();
        EXPECT_FLOAT_EQ(H(), 10.f);
        EXPECT_EQ(vcam->State().rawOrientation, locked);
        EXPECT_EQ(vcam->State().orientationCorrection, glm::quat(1, 0, 0, 0));
    }

    lock->lockRotation = false;
    Step();  // the release update: not pinned, the countdown starts (2 -> 1)
    EXPECT_EQ(lock->UnlockFramesLeft(), 1);
    EXPECT_FALSE(input->Enabled());
    EXPECT_EQ(pov->horizontalAxis.maxSpeed, 0.f);
    EXPECT_FLOAT_EQ(H(), 10.f);

    // The look action is still held at 1, yet the angle stays at 10: the speeds return after the
    // aim has run in this update, so turning resumes one update later with 10 + 5 = 15.
    Step();  // pinned, counts 1 -> 0 and gives speeds and input back at its end
    EXPECT_EQ(lock->UnlockFramesLeft(), 0);
    EXPECT_TRUE(input->Enabled());
    EXPECT_EQ(pov->horizontalAxis.maxSpeed, 300.f);
    EXPECT_EQ(pov->verticalAxis.maxSpeed, 300.f);
    EXPECT_FLOAT_EQ(H(), 10.f);

    Step();  // free
    EXPECT_FLOAT_EQ(H(), 15.f);
}

// Tools and the runner's watch see the lock's whole state by field name, in declaration order.
TEST_F(LookTest, TheLockStateIsReadableByName) {
    const engine::TypeInfo* type = engine::Types().Find<player::CameraRigHardRotationLock>();
    ASSERT_NE(type, nullptr);
    const std::vector<std::string> want = {"lockRotation",
                                           "inputProvider",
                                           "unlockDelayFrames",
                                           "wasLockedLastFrame",
                                           "lockedRotation",
                                           "virtualCamera",
                                           "freeLook",
                                           "pov",
                                           "lockedFreeLookX",
                                           "lockedFreeLookY",
                                           "lockedPovHorizontal",
                                           "lockedPovVertical",
                                           "savedPovHorizontalSpeed",
                                           "savedPovVerticalSpeed",
                                           "savedFreeLookXSpeed",
                                           "savedFreeLookYSpeed",
                                           "unlockFramesLeft"};
    std::vector<std::string> names;
    for (const auto& f : type->fields) names.push_back(f.name);
    EXPECT_EQ(names, want);
    // Write goes from the object to JSON, so this reads the lock's field without changing it.
    auto read = [&](const char* name) { return type->FindField(name)->Write(*lock); };

    look->SetValue({1.f, 0.f});
    Step();
    lock->lockRotation = true;
    Step();
    EXPECT_EQ(read("wasLockedLastFrame"), true);
    // 5 degrees from the free update plus 5 from the locking one, which moves the aim before
    // capturing it.
    EXPECT_FLOAT_EQ(read("lockedPovHorizontal").get<float>(), 10.f);
    EXPECT_FLOAT_EQ(read("savedPovHorizontalSpeed").get<float>(), 300.f);
    EXPECT_EQ(read("pov"), engine::WriteComponentRef(pov));
    EXPECT_EQ(read("virtualCamera"), engine::WriteComponentRef(vcam));
    EXPECT_EQ(read("freeLook"), nullptr);  // no orbit camera here
    lock->lockRotation = false;
    Step();
    EXPECT_EQ(read("unlockFramesLeft"), 1);
}

TEST_F(LookTest, UnlockDelayOfOneGivesTheLookBackInTheReleaseUpdate) {
    lock->unlockDelayFrames = 0;  // acts as 1
    lock->lockRotation = true;
    Step();
    lock->lockRotation = false;
    // A countdown of 1 reaches 0 within the release update itself, so no further step is needed
    // before the checks.
    Step();
    EXPECT_TRUE(input->Enabled());
    EXPECT_EQ(pov->horizontalAxis.maxSpeed, 300.f);
}

TEST_F(LookTest, BrainCameraShowsThePinnedOrientation) {
    pov->verticalAxis.value = 20.f;
    lock->lockRotation = true;
    Step();
    pov->verticalAxis.value = -30.f;  // anything that moves the axes meanwhile is overridden
    Step();
    const engine::Camera* cam = World().FindAny("Main")->GetComponent<engine::Camera>();
    EXPECT_NEAR(glm::dot(cam->GetTransform().Rotation(), lock->LockedRotation()), 1.f, 1e-6f);
    // The axis itself is written back to 20, not just the camera's orientation; otherwise the view
    // would jump to -30 on release.
    EXPECT_FLOAT_EQ(pov->verticalAxis.value, 20.f);
}

// The fault: a lock that began during the unlock countdown captured the speeds then in force,
// which the lock had set to 0, and gave those back at its end, so the look stayed frozen. Beside
// it, a second lock after the countdown ended saves and restores the speeds as usual.
TEST_F(LookTest, LockDuringTheCountdownKeepsTheSavedSpeeds) {
    struct Row {
        const char* name;
        int updatesBeforeRelock;
    };
    // With the countdown of 2, one update after the release leaves 1 to go, so the first row locks
    // again in the middle of it. Three updates run it out and add a free one, by which time the
    // speeds are 300 again.
    const std::vector<Row> rows = {{"relock in the release update's wake", 1}, {"relock after the countdown", 3}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        lock->lockRotation = true;
        Step();
        lock->lockRotation = false;
        for (int i = 0; i < row.updatesBeforeRelock; ++i) Step();
        lock->lockRotation = true;
        Step();
        // Locking again cancels a running countdown; if it went on, it would give speeds and input
        // back during the new lock.
        EXPECT_EQ(lock->UnlockFramesLeft(), 0);
        lock->lockRotation = false;
        Step();
        Step();
        Step();
        EXPECT_EQ(pov->horizontalAxis.maxSpeed, 300.f);
        EXPECT_EQ(pov->verticalAxis.maxSpeed, 300.f);
        EXPECT_TRUE(input->Enabled());
    }
}

TEST_F(LookTest, OrbitAxesArePinnedToo) {
    auto& orbit = World().FindAny("PlayerCam")->AddComponent<engine::OrbitCamera>();
    // The fixture's pointers refer to the world before this reset, so the rest of the test uses
    // just the objects it spawns itself.
    ResetWorld();
    SceneObject& v = Spawn("Orbit");
    v.AddComponent<engine::VirtualCamera>();
    auto& o = v.AddComponent<engine::OrbitCamera>();
    auto& l = v.AddComponent<player::CameraRigHardRotationLock>();
    (void)orbit;
    o.xAxis.value = 30.f;
    l.lockRotation = true;
    Step();
    o.xAxis.inputAxisValue = 1.f;
    Step();
    EXPECT_FLOAT_EQ(o.xAxis.value, 30.f);
    EXPECT_EQ(o.xAxis.maxSpeed, 0.f);
    l.lockRotation = false;
    // Two updates run the countdown from 2 to 0. The axes have different speeds, 300 and 2, so
    // each must get its own saved value back.
    Step();
    Step();
    EXPECT_EQ(o.xAxis.maxSpeed, 300.f);
    EXPECT_EQ(o.yAxis.maxSpeed, 2.f);
}

}  // namespace
