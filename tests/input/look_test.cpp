/*
 * These tests check how look input becomes a rate per second and how an object follows the yaw of
 * a camera. The processor tests bind a mouse delta through DeltaTimeScale, move the mouse, step
 * one frame of a chosen length and read the action. The follower tests load a camera and a model,
 * step, and compare the model's angles. Both depend on frame timing: the delta must be set before
 * the step that consumes it, and the follower's result depends on when in the frame it runs.
 */
#include "input/look.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "engine/core/registry.h"
#include "engine/input/input.h"
#include "tests/support/world_fixture.h"

namespace {

class LookTest : public test::WorldTest {};

TEST_F(LookTest, TheProcessorIsRegisteredAfterTheFirstSceneAsDeltaTimeScale) {
    // The scene is empty because loading it is all that matters here: the name has to be known
    // afterwards.
    ASSERT_EQ(LoadScene(R"({ "objects": [] })"), "");
    EXPECT_TRUE(engine::HasProcessor("DeltaTimeScale"));
    EXPECT_FALSE(engine::HasProcessor("DeltaTimeScaleProcessor"));
    // The name loses its namespaces and the Processor suffix, so bindings have to use the short
    // form.
    EXPECT_EQ(engine::ProcessorNameFromType(engine::QualifiedTypeName(typeid(input::scrip::DeltaTimeScaleProcessor))),
              "DeltaTimeScale");
}

TEST_F(LookTest, ABindingThroughTheProcessorGivesARatePerRealSecond) {
    ASSERT_EQ(LoadScene(R"({
      "settings": { "timeScale": 0.5 },
      "inputActions": [ { "name": "Look", "kind": "vector2", "enabled": true,
                          "bindings": [ { "path": "<Mouse>/delta", "processors": "DeltaTimeScale" } ] } ] })"),
              "");
    auto& input = engine::InputSystem::Of(World());
    engine::InputAction& look = *input.FindAction("Look");
    struct Row {
        float dt;
        glm::vec2 delta;
        glm::vec2 expected;
    };
    // Each expected value is the delta divided by the frame time, as in 2 / 0.02 = 100. With the
    // scene's time scale of 0.5 a scaled frame would last 0.01 s and give 200. The rows also show
    // that no movement carries over into the next frame.
    const std::vector<Row> rows = {
        {0.02f, {2, -1}, {100, -50}},  // real time: the time scale plays no part
        {0.25f, {1, 0.5f}, {4, 2}},
        {0.f, {3, 3}, {0, 0}},  // no frame time, no rate
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.dt);
        input.CurrentMouse()->MoveBy(row.delta);
        Step(row.dt);
        EXPECT_FLOAT_EQ(look.ReadVector2().x, row.expected.x);
        EXPECT_FLOAT_EQ(look.ReadVector2().y, row.expected.y);
    }
    EXPECT_EQ(CountLogs(engine::LogLevel::Error), 0) << LogText();
}

TEST_F(LookTest, TheProcessorAtZeroFrameTimeGivesZeroNotInfinity) {
    // Divided as it stands, a zero real frame time gives infinities (or NaN for a zero delta)
    // that fling the camera; such a frame gives (0, 0).
    ASSERT_EQ(LoadScene(R"({ "objects": [] })"), "");
    // Makes the stored frame time zero before the loop first divides by it.
    Step(0.f);
    engine::InputAction& a = engine::InputSystem::Of(World()).AddAction("Probe", engine::InputActionKind::Vector2);
    ASSERT_EQ(a.AddBinding("<Mouse>/delta", "DeltaTimeScale"), "");
    a.Enable();
    struct Row {
        glm::vec2 delta;
    };
    for (const Row& row : std::vector<Row>{{{5, -2}}, {{0, 0}}, {{std::numeric_limits<float>::max(), 0}}}) {
        SCOPED_TRACE(row.delta.x);
        // Shows that each row really is a bad case for plain division: 5 / 0 and max / 0 are
        // infinite, and 0 / 0 is NaN.
        const float naive = row.delta.x / World().GetTime().unscaledDeltaTime;
        EXPECT_FALSE(std::isfinite(naive));
        engine::InputSystem::Of(World()).CurrentMouse()->MoveBy(row.delta);
        Step(0.f);
        EXPECT_EQ(a.ReadVector2(), glm::vec2(0, 0));
    }
    // A huge delta in a tiny frame overflows: also (0, 0).
    engine::InputSystem::Of(World()).CurrentMouse()->MoveBy({std::numeric_limits<float>::max(), 1});
    // The x value overflows to infinity while y would be a finite 1e30. Both are expected to be
    // zero, so one bad component discards the whole vector.
    Step(1e-30f);
    EXPECT_EQ(a.ReadVector2(), glm::vec2(0, 0));
}

TEST_F(LookTest, TheYawFollowerCopiesOnlyYaw) {
    struct Row {
        glm::vec3 source;
        float offset;
        float yaw;
    };
    // The yaw is the source's yaw plus the offset, taken within a full turn: 200 + 90 = 290, and
    // 10 - 90 = -80, which is 280. The model starts at (5, 5, 5), so level pitch and roll show
    // that the follower wrote them.
    const std::vector<Row> rows = {
        {{0, 45, 0}, 0, 45},      {{-30, 45, 0}, 0, 45},  // looking up still gives a level rotation
        {{40, 200, 15}, 90, 290}, {{10, 10, 0}, -90, 280}, {{0, 0, 0}, 180, 180},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.yaw);
        ResetWorld();
        ASSERT_EQ(LoadScene(R"({ "objects": [
            { "name": "Cam", "components": [ { "type": "Camera", "fields": { "main": true } } ] },
            { "name": "Model", "rotation": [5, 5, 5], "components": [ { "type": "CameraYawFollower" } ] } ] })"),
                  "");
        auto* follower = World().FindAny("Model")->GetComponent<input::CameraYawFollower>();
        follower->additionalYawOffset = row.offset;
        World().FindAny("Cam")->GetTransform().SetEulerAngles(row.source);
        Step();
        glm::vec3 e = World().FindAny("Model")->GetTransform().GetEulerAngles();
        EXPECT_NEAR(e.x, 0, 1e-3);
        // Angles are compared modulo 360, so -80 and 280 count as equal: -80 - 280 + 720 = 360,
        // which leaves 0.
        EXPECT_NEAR(std::fmod(e.y - row.yaw + 720.f, 360.f), 0, 1e-3);
        EXPECT_NEAR(e.z, 0, 1e-3);
    }
}

TEST_F(LookTest, TheFollowerFindsTheMainCameraBeforeOrAfterItInTheFile) {
    const std::string cam = R"({ "name": "Cam", "rotation": [0, 70, 0],
        "components": [ { "type": "Camera", "fields": { "main": true } } ] })";
    const std::string model = R"({ "name": "Model", "components": [ { "type": "CameraYawFollower" } ] })";
    // With the model first, its camera does not exist yet when the model is read from the file, so
    // the follower must not settle for an early failed search.
    for (bool cameraFirst : {true, false}) {
        SCOPED_TRACE(cameraFirst ? "camera first" : "camera last");
        ResetWorld();
        ASSERT_EQ(LoadScene(R"({ "objects": [ )" + (cameraFirst ? cam + ", " + model : model + ", " + cam) + " ] }"),
                  "");
        Step();
        EXPECT_NEAR(World().FindAny("Model")->GetTransform().GetEulerAngles().y, 70, 1e-3);
    }
}

// Turns its object by 10 degrees of yaw in each ordinary step.
class Spinner final : public engine::Component {
public:
    void Update() override { GetTransform().RotateBy({0, 10, 0}, true); }
    static void Reflect(engine::Reflector<Spinner>&) {}
};

TEST_F(LookTest, LateFollowingSeesTheCameraOfThisFrame) {
    // The type has to be registered before a scene that names it is loaded.
    engine::Register<Spinner>("Spinner");
    struct Row {
        bool useLateUpdate;
        float yawAfterTwoFrames;
    };
    // After two steps the spinner stands at 20 degrees. The late follower reads that, while the
    // ordinary one runs first in each frame and is left with the 10 of the frame before.
    for (const Row& row : std::vector<Row>{{true, 20}, {false, 10}}) {
        SCOPED_TRACE(row.useLateUpdate);
        ResetWorld();
        // The follower steps before the spinner: only its late step sees this frame's turn.
        ASSERT_EQ(LoadScene(std::string(R"({ "objects": [
            { "name": "Model", "components": [ { "type": "CameraYawFollower", "fields": {
                "source": { "object": "Cam" }, "useLateUpdate": )") +
                            (row.useLateUpdate ? "true" : "false") + R"( } } ] },
            { "name": "Cam", "components": [ { "type": "Spinner" } ] } ] })"),
                  "");
        Step();
        Step();
        EXPECT_NEAR(World().FindAny("Model")->GetTransform().GetEulerAngles().y, row.yawAfterTwoFrames, 1e-3);
    }
}

TEST_F(LookTest, WithoutSourceOrMainCameraTheFollowerDoesNothing) {
    ASSERT_EQ(LoadScene(R"({ "objects": [
        { "name": "Cam", "components": [ { "type": "Camera", "fields": { "main": false } } ] },
        { "name": "Model", "rotation": [20, 30, 0], "components": [ { "type": "CameraYawFollower" } ] } ] })"),
              "");
    // The scene has a camera, but not a main one. A follower that took it would have levelled the
    // model's pitch of 20 degrees.
    StepFor(0.1f);
    glm::vec3 e = World().FindAny("Model")->GetTransform().GetEulerAngles();
    EXPECT_NEAR(e.x, 20, 1e-3);
    EXPECT_NEAR(e.y, 30, 1e-3);
}

}  // namespace
