/*
 * Runs virtual cameras inside a small test world and checks what arrives at the real camera. The
 * scene tests spawn objects, set component fields, advance frames with Step and read the outcome.
 * Aim axes and extensions shape a virtual camera's state stage by stage, and the brain on the main
 * camera's object then applies the state of the live one. Tests of stage order, input and axis
 * arithmetic work without a brain, so their results come from the virtual camera's side alone.
 */
#include "engine/render/camera_rig.h"

#include "tests/support/world_fixture.h"

namespace {

using engine::CameraStage;
using engine::SceneObject;

// Records the stages it is called for and the state's orientations after the aim stage.
class StageRecorder final : public engine::CameraRigExtension {
public:
    // Not owned. It may stay null: a recorder used only for its tilt then records nothing.
    // Otherwise the vector has to live until the last Step that runs the callback.
    std::vector<std::string>* out = nullptr;
    std::string label;
    int order = 0;
    int ExecutionOrder() const override { return order; }
    void PostPipelineStageCallback(engine::VirtualCamera&, CameraStage stage, engine::CameraState& state,
                                   float) override {
        // Indexed by the stage's numeric value, so the entries must keep the order of CameraStage.
        // A further stage needs its own entry, or the lookup would read past the end.
        static const char* names[] = {"Body", "Aim", "Noise", "Finalize"};
        if (out) out->push_back(label + ":" + names[static_cast<int>(stage)]);
        // Changes only the state passed along the pipeline, not a transform, which is what lets
        // the correction test tell the two apart. The assignment replaces a correction set earlier
        // in the frame.
        if (stage == CameraStage::Aim && tilt) state.orientationCorrection = engine::Euler({0, 0, 10});
    }
    bool tilt = false;
};

class CameraRigTest : public test::WorldTest {
protected:
    // Camera and brain share one object, so the pose the brain applies can be read from the
    // returned camera's own transform. The blend test looks the brain up by the name given here.
    engine::Camera& Brain() {
        SceneObject& o = Spawn("Main");
        auto& cam = o.AddComponent<engine::Camera>();
        cam.main = true;
        o.AddComponent<engine::CameraBrain>();
        return cam;
    }
};

TEST_F(CameraRigTest, AimAxesTurnTheCameraAndTheBrainFollows) {
    engine::Camera& cam = Brain();
    SceneObject& v = Spawn("V");
    v.GetTransform().SetPosition({1, 2, 3});
    auto& vc = v.AddComponent<engine::VirtualCamera>();
    vc.lens.fieldOfView = 55.f;
    auto& aim = v.AddComponent<engine::FirstPersonAim>();
    aim.horizontalAxis.inputAxisValue = 1.f;  // 300 degrees per second
    // No input is set on this axis, so its value stays at 10 through the step and comes out as the
    // pitch.
    aim.verticalAxis.value = 10.f;
    // The horizontal axis turns 300 * 1 * 0.1 = 30 degrees in this step, which becomes the yaw.
    // The brain must pick up the new pose in the same frame, because there is no second Step.
    Step(0.1f);
    EXPECT_NEAR(aim.horizontalAxis.value, 30.f, 1e-4f);
    EXPECT_NEAR(cam.GetTransform().GetEulerAngles().y, 30.f, 1e-3f);
    EXPECT_NEAR(cam.GetTransform().GetEulerAngles().x, 10.f, 1e-3f);
    EXPECT_EQ(cam.GetTransform().Position(), glm::vec3(1, 2, 3));
    EXPECT_FLOAT_EQ(cam.fieldOfView, 55.f);
}

TEST_F(CameraRigTest, AxesClampWrapAndRecentre) {
    // The first flag decides between clamping and wrapping. Here it is false: 300 degrees per
    // second for one second would reach 300, and the value stops at the maximum of 70.
    engine::LookAxis v{0, 300.f, 1.f, -70.f, 70.f, false, false, {}, 0};
    v.Update(1.f);
    EXPECT_FLOAT_EQ(v.value, 70.f);
    // With wrapping on, 170 + 100 * 0.2 = 190 passes the 180 limit and continues from the other
    // end: 190 - 360 = -170.
    engine::LookAxis h{170.f, 100.f, 1.f, -180.f, 180.f, true, false, {}, 0};
    h.Update(0.2f);
    EXPECT_NEAR(h.value, -170.f, 1e-3f);
    // Input is zero, so only recentring can move this axis. After 0.4 s the 0.5 s wait has not run
    // out and the value must still be exactly 30.
    engine::LookAxis r{30.f, 100.f, 0.f, -70.f, 70.f, false, false, {true, 0.5f, 1.f}, 0};
    r.Update(0.4f);
    EXPECT_FLOAT_EQ(r.value, 30.f);  // still waiting
    // Another 200 * 0.02 = 4 s covers the rest of the wait and leaves ample time to settle at the
    // centre.
    for (int i = 0; i < 200; ++i) r.Update(0.02f);
    EXPECT_NEAR(r.value, 0.f, 0.01f);
}

TEST_F(CameraRigTest, ExtensionsRunAfterEveryStageInExecutionOrder) {
    std::vector<std::string> calls;
    SceneObject& v = Spawn("V");
    auto& late = v.AddComponent<StageRecorder>();  // before the camera: joins it at the camera's creation
    late.out = &calls;
    late.label = "late";
    late.order = 5;
    v.AddComponent<engine::VirtualCamera>();
    // Joins an existing camera, the opposite case to the first recorder. Its order of -5 must put
    // it ahead of the 5 of the one created earlier, so creation order alone cannot give the
    // expected list.
    auto& early = v.AddComponent<StageRecorder>();
    early.out = &calls;
    early.label = "early";
    early.order = -5;
    Step();
    const std::vector<std::string> want = {"early:Body",  "late:Body",  "early:Aim",      "late:Aim",
                                           "early:Noise", "late:Noise", "early:Finalize", "late:Finalize"};
    EXPECT_EQ(calls, want);
    calls.clear();
    early.SetEnabled(false);
    Step();
    // Only the enabled recorder is left, with one call for each of the four stages. Without the
    // clear above, the first frame's eight calls would be counted too.
    EXPECT_EQ(calls.size(), 4u);
}

TEST_F(CameraRigTest, CorrectionsReachTheBrainButNotTheVirtualCameraPose) {
    engine::Camera& cam = Brain();
    SceneObject& v = Spawn("V");
    v.AddComponent<engine::VirtualCamera>();
    auto& tilt = v.AddComponent<StageRecorder>();
    tilt.tilt = true;
    Step();
    // The second frame would show a correction that leaks into the virtual camera's transform,
    // since the next state would then start from a tilted pose.
    Step();
    EXPECT_NEAR(cam.GetTransform().GetEulerAngles().z, 10.f, 1e-3f);
    EXPECT_NEAR(v.GetTransform().GetEulerAngles().z, 0.f, 1e-3f);
}

TEST_F(CameraRigTest, InputProviderFeedsTheLookActionWhileEnabled) {
    auto& look = engine::InputSystem::Of(World()).AddAction("Look", engine::InputActionKind::Vector2);
    look.Enable();
    SceneObject& v = Spawn("V");
    v.AddComponent<engine::VirtualCamera>();
    auto& aim = v.AddComponent<engine::FirstPersonAim>();
    auto& provider = v.AddComponent<engine::CameraInputProvider>();
    provider.xyAxis = engine::InputActionReference("Look");
    // The provider has to split this vector: x goes to the horizontal axis and y to the vertical
    // one.
    look.SetValue({0.5f, 0.25f});
    Step();
    EXPECT_FLOAT_EQ(aim.horizontalAxis.inputAxisValue, 0.5f);
    EXPECT_FLOAT_EQ(aim.verticalAxis.inputAxisValue, 0.25f);
    EXPECT_LT(aim.verticalAxis.value, 0.f);  // up on the stick looks up
    provider.SetEnabled(false);
    // Cleared by hand while the action still holds 0.5. A disabled provider that kept writing
    // would bring the 0.5 back in the next step.
    aim.horizontalAxis.inputAxisValue = 0;
    Step();
    EXPECT_FLOAT_EQ(aim.horizontalAxis.inputAxisValue, 0.f);
}

TEST_F(CameraRigTest, BrainBlendsToANewLiveCameraWithItsDefaultBlend) {
    engine::Camera& cam = Brain();
    auto* brain = World().FindAny("Main")->GetComponent<engine::CameraBrain>();
    brain->defaultBlend = {engine::CameraBlendStyle::Linear, 1.f};
    SceneObject& a = Spawn("A");
    a.AddComponent<engine::VirtualCamera>().lens.fieldOfView = 40.f;
    SceneObject& b = Spawn("B");
    b.GetTransform().SetPosition({10, 0, 0});
    auto& vb = b.AddComponent<engine::VirtualCamera>();
    // A keeps its default priority, which has to win against 5 here and lose to the 20 set later.
    vb.priority = 5;
    vb.lens.fieldOfView = 80.f;
    Step();
    EXPECT_EQ(brain->ActiveVirtualCamera()->Owner().name, "A");
    vb.priority = 20;
    // The blend starts in the step that notices the new priority, so these 0.5 s already count as
    // half of the 1 s blend: x is halfway from 0 to 10, and the field of view halfway from 40 to
    // 80.
    Step(0.5f);
    EXPECT_TRUE(brain->IsBlending());
    EXPECT_NEAR(cam.GetTransform().Position().x, 5.f, 1e-3f);
    EXPECT_NEAR(cam.fieldOfView, 60.f, 1e-3f);
    Step(0.5f);
    EXPECT_NEAR(cam.GetTransform().Position().x, 10.f, 1e-3f);
    EXPECT_FALSE(brain->IsBlending());
    // A cut must arrive within one short step. A linear blend of 1 s would still be at x = 9 after
    // 0.1 s.
    brain->defaultBlend.style = engine::CameraBlendStyle::Cut;
    vb.priority = 1;
    Step(0.1f);
    EXPECT_NEAR(cam.GetTransform().Position().x, 0.f, 1e-3f);
}

TEST_F(CameraRigTest, SceneFileFields) {
    const std::string scene = R"({ "objects": [
        { "name": "Main", "components": [ { "type": "Camera", "fields": { "main": true } },
                                          { "type": "CameraBrain", "fields": { "defaultBlend": { "style": "Cut", "time": 0 } } } ] },
        { "name": "V", "components": [
            { "type": "VirtualCamera", "fields": { "priority": 3, "lens": { "fieldOfView": 70 } } },
            { "type": "FirstPersonAim", "fields": { "verticalAxis": { "minValue": -60, "maxValue": 60, "maxSpeed": 150,
                                                                        "recentering": { "enabled": true } } } },
            { "type": "OrbitCamera" },
            { "type": "CameraInputProvider", "fields": { "xyAxis": null } } ] } ] })";
    ASSERT_EQ(LoadScene(scene), "");
    auto* aim = World().FindAny("V")->GetComponent<engine::FirstPersonAim>();
    EXPECT_FLOAT_EQ(aim->verticalAxis.minValue, -60.f);
    EXPECT_FLOAT_EQ(aim->verticalAxis.maxSpeed, 150.f);
    EXPECT_TRUE(aim->verticalAxis.recentering.enabled);
    EXPECT_FLOAT_EQ(World().FindAny("V")->GetComponent<engine::VirtualCamera>()->lens.fieldOfView, 70.f);
    // The axis has maxSpeed but no field called speed, so an unknown name inside a nested struct
    // must be reported and not skipped.
    EXPECT_NE(LoadScene(R"({ "objects": [ { "name": "V", "components": [
        { "type": "FirstPersonAim", "fields": { "verticalAxis": { "speed": 1 } } } ] } ] })"),
              "");
}

}  // namespace
