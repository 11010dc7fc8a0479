/*
 * Checks how the main camera is chosen and how points and rays are converted between world,
 * viewport and screen space. Cameras come either from scene text or from the fixture's MakeCamera,
 * and the lookup tests then change flags, active states or file order and ask Camera::Main again.
 * The projection tests rely on the default lens and pixel size, which the first test pins down:
 * changing those defaults also changes the numbers expected further on.
 */
#include "engine/render/camera.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/registry.h"
#include "tests/support/world_fixture.h"

namespace {

using engine::Camera;

// Compares each component with an absolute tolerance, so a failure names the axis that is off.
// Callers pass a wider eps where errors add up over several conversions.
void ExpectNear(glm::vec3 a, glm::vec3 b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

class CameraTest : public test::WorldTest {
protected:
    // Angles are in degrees. The main flag is set only after the component has been added, so the
    // lookup has to read the flag when asked and cannot rely on its value at creation.
    Camera& MakeCamera(const char* name, glm::vec3 position, glm::vec3 euler, bool isMain = true) {
        auto& o = Spawn(name);
        o.GetTransform().SetPosition(position);
        o.GetTransform().SetEulerAngles(euler);
        auto& c = o.AddComponent<Camera>();
        c.main = isMain;
        return c;
    }
};

TEST_F(CameraTest, SceneFileFieldsAndDefaults) {
    ASSERT_EQ(LoadScene(R"({ "objects": [
        { "name": "Plain", "components": [ { "type": "Camera" } ] },
        { "name": "Player", "children": [ { "name": "Camera", "position": [0, 1.6, 0],
            "components": [ { "type": "Camera", "fields": { "main": true, "fieldOfView": 75, "nearClip": 0.1,
              "farClip": 300, "pixelWidth": 1280, "pixelHeight": 720 } } ] } ] } ] })"),
              "");
    // This object gives no fields at all, so every value checked here is a default of the
    // component.
    auto* plain = World().Find("Plain")->GetComponent<Camera>();
    EXPECT_FALSE(plain->main);
    EXPECT_FLOAT_EQ(plain->fieldOfView, 60.f);
    EXPECT_FLOAT_EQ(plain->nearClip, 0.3f);
    EXPECT_FLOAT_EQ(plain->farClip, 1000.f);
    EXPECT_EQ(plain->pixelWidth, 1920);
    EXPECT_EQ(plain->pixelHeight, 1080);
    auto* cam = World().Find("Player/Camera")->GetComponent<Camera>();
    // Plain comes first in the file but is not marked main, so the lookup must pass over it and
    // find the nested camera.
    EXPECT_EQ(Camera::Main(World()), cam);
    EXPECT_FLOAT_EQ(cam->fieldOfView, 75.f);
    EXPECT_EQ(cam->pixelHeight, 720);
}

TEST_F(CameraTest, MainIsTheFirstActiveAndEnabledCameraMarkedMain) {
    EXPECT_EQ(Camera::Main(World()), nullptr);
    auto& other = MakeCamera("Minimap", {}, {}, false);
    EXPECT_EQ(Camera::Main(World()), nullptr);
    auto& first = MakeCamera("First", {}, {});
    auto& second = MakeCamera("Second", {}, {});
    EXPECT_EQ(Camera::Main(World()), &first);
    // The two ways of dropping out are tested separately: here the component is disabled, and
    // further down the owning object is made inactive.
    first.SetEnabled(false);
    EXPECT_EQ(Camera::Main(World()), &second);
    second.Owner().SetActive(false);
    EXPECT_EQ(Camera::Main(World()), nullptr);
    // Enabled again before it is destroyed, so that the null result below can only come from the
    // destruction. The second camera is still inactive at that point. The reference must not be
    // used after the Step.
    first.SetEnabled(true);
    World().Destroy(first.Owner());
    Step();
    EXPECT_EQ(Camera::Main(World()), nullptr);  // destroyed: gone
    // Setting the flag on a camera that has existed all along is enough to make it the main one.
    other.main = true;
    EXPECT_EQ(Camera::Main(World()), &other);
}

// Notes the main camera as its creation and enable steps see it.
class MainAtCreation final : public engine::Component {
public:
    std::string atAwake, atEnable;
    static void Reflect(engine::Reflector<MainAtCreation>&) {}

private:
    // Turns a missing main camera into an empty name, so that rows with and without one can be
    // compared as plain text.
    static std::string NameOfMain(engine::World& w) {
        Camera* c = Camera::Main(w);
        return c ? c->Owner().name : "";
    }
    void Awake() override { atAwake = NameOfMain(GetWorld()); }
    void OnEnable() override { atEnable = NameOfMain(GetWorld()); }
};

TEST_F(CameraTest, EveryCreationStepOfASceneFindsTheMainCameraWhateverTheFileOrder) {
    // The type name must be registered before a scene that mentions it is loaded. Once is enough
    // for all rows, although the world is reset for each.
    engine::Register<MainAtCreation>("MainAtCreation");
    const std::string probe = R"({ "name": "Probe", "components": [ { "type": "MainAtCreation" } ] })";
    // The extra text lands between the name and the components, so a non-empty argument must end
    // with a comma to keep the JSON valid.
    auto cam = [](const char* name, const char* more = "") {
        return std::string(R"({ "name": ")") + name + R"(", )" + more +
               R"("components": [ { "type": "Camera", "fields": { "main": true } } ] })";
    };
    struct Row {
        const char* name;
        std::string objects;
        const char* expected;
    };
    // In most rows the probe stands before the camera in the file. They pass only if cameras from
    // later objects, or from the probe's own children, can already be found when the probe's Awake
    // runs.
    const std::vector<Row> rows = {
        {"camera first", cam("Cam") + ", " + probe, "Cam"},
        {"camera last", probe + ", " + cam("Cam"), "Cam"},
        {"camera deep in a later object",
         probe + R"(, { "name": "Rig", "children": [ { "name": "Arm", "children": [ )" + cam("Cam") + " ] } ] }",
         "Cam"},
        {"camera in a child of the probe",
         R"({ "name": "Probe", "components": [ { "type": "MainAtCreation" } ], "children": [ )" + cam("Cam") + " ] }",
         "Cam"},
        {"an inactive main camera does not count", probe + ", " + cam("Off", R"("active": false, )") + ", " + cam("On"),
         "On"},
        {"the first of two, both later", probe + ", " + cam("A") + ", " + cam("B"), "A"},
        {"no camera marked main",
         probe + R"(, { "name": "Map", "components": [ { "type": "Camera", "fields": { "main": false } } ] })", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Without a fresh world, a camera or probe left by an earlier row could be found in place
        // of this row's own.
        ResetWorld();
        ASSERT_EQ(LoadScene(R"({ "objects": [ )" + row.objects + " ] }"), "");
        auto* p = World().FindAny("Probe")->GetComponent<MainAtCreation>();
        EXPECT_EQ(p->atAwake, row.expected);
        EXPECT_EQ(p->atEnable, row.expected);
        // The same answer must hold after loading, so what the probe saw was not a passing state.
        EXPECT_EQ(Camera::Main(World()) ? Camera::Main(World())->Owner().name : "", row.expected);
    }
}

TEST_F(CameraTest, ViewportRayStartsOnTheNearPlaneAndRunsThroughThePoint) {
    // Turned 90° to the right: forward is +x (left-handed, y up, z forward).
    auto& cam = MakeCamera("Cam", {0, 1, 0}, {0, 90, 0});
    // The origin lies on the near plane, 0.3 in front of the camera with the default nearClip, and
    // GetPoint measures from there: 2 along the ray is x = 2.3, not 2.
    const engine::Ray centre = cam.ViewportPointToRay({0.5f, 0.5f, 0});
    ExpectNear(centre.origin, {0.3f, 1, 0});
    ExpectNear(centre.direction, {1, 0, 0});
    ExpectNear(centre.GetPoint(2.f), {2.3f, 1, 0});

    // The top edge of the view is half the vertical field of view above the axis.
    const engine::Ray top = cam.ViewportPointToRay({0.5f, 1.f, 0});
    // For a unit vector, asin of y is the elevation angle. The default field of view of 60 degrees
    // gives 30 above the axis. The length check below confirms that the direction is normalised.
    EXPECT_NEAR(glm::degrees(std::asin(top.direction.y)), 30.f, 1e-3f);
    EXPECT_NEAR(glm::length(top.direction), 1.f, 1e-5f);
    // The right edge: the horizontal half angle follows the 16:9 aspect.
    const engine::Ray right = cam.ViewportPointToRay({1.f, 0.5f, 0});
    // The aspect scales the tangent, not the angle: tan 30° is about 0.577, times 16/9 about
    // 1.026, which gives a half angle of about 45.7 degrees and not 53.3.
    const float halfH = std::atan(std::tan(glm::radians(30.f)) * 1920.f / 1080.f);
    EXPECT_NEAR(std::acos(glm::dot(right.direction, glm::vec3(1, 0, 0))), halfH, 1e-4f);
    EXPECT_LT(right.direction.z, 0.f);  // the camera's right is world -z when it faces +x

    // A screen point is the viewport point in pixels.
    const engine::Ray screen = cam.ScreenPointToRay({1920.f, 540.f, 0});
    ExpectNear(screen.direction, right.direction);
}

TEST_F(CameraTest, WorldToViewportToWorldRoundTrips) {
    auto& cam = MakeCamera("Cam", {2, 1.5f, -3}, {20, 135, 5});
    // The points lie on both sides of the camera. (2, 1.5, 2) is behind it, with a depth of about
    // -3.3, so the conversions must keep the sign of z for the way back to work.
    const std::vector<glm::vec3> points = {{2, 1.5f, 2}, {-4, 0, 1}, {10, -3, -10}, {0, 8, 0}, {5, 5, 5}};
    for (glm::vec3 p : points) {
        SCOPED_TRACE(testing::Message() << p.x << ", " << p.y << ", " << p.z);
        const glm::vec3 v = cam.WorldToViewportPoint(p);
        // z is the distance along the view axis.
        EXPECT_NEAR(v.z, glm::dot(p - cam.GetTransform().Position(), cam.GetTransform().Forward()), 1e-4f);
        ExpectNear(cam.ViewportToWorldPoint(v), p, 1e-3f);
        const glm::vec3 s = cam.WorldToScreenPoint(p);
        // The tolerance is wider here because pixel values are about a thousand times larger than
        // viewport values, and float error grows with them.
        EXPECT_NEAR(s.x, v.x * 1920.f, 1e-2f);
        EXPECT_NEAR(s.y, v.y * 1080.f, 1e-2f);
        // Works only if the screen point carries the depth in z as well, since x and y alone fix
        // just a ray.
        ExpectNear(cam.ScreenToWorldPoint(s), p, 1e-3f);
    }
}

TEST_F(CameraTest, ViewportCoordinatesOfKnownPoints) {
    auto& cam = MakeCamera("Cam", {}, {});
    // About 5.77 high and 10.26 wide at this distance. An unrotated camera at the origin looks
    // along +z, so these offsets fall exactly on the edges of the view.
    const float h = std::tan(glm::radians(30.f)) * 10.f;  // half height at 10 m
    const float w = h * 1920.f / 1080.f;
    struct Row {
        glm::vec3 world, viewport;
    };
    // The rows fix the orientation of the viewport: (0, 0) is the lower left corner, y grows
    // upwards, and z stays the distance of 10.
    const std::vector<Row> rows = {{{0, 0, 10}, {0.5f, 0.5f, 10}},
                                   {{0, h, 10}, {0.5f, 1, 10}},
                                   {{-w, -h, 10}, {0, 0, 10}},
                                   {{w, 0, 10}, {1, 0.5f, 10}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.world.x << ", " << row.world.y);
        ExpectNear(cam.WorldToViewportPoint(row.world), row.viewport);
    }
    // A point in the camera's own plane stays finite.
    const glm::vec3 beside = cam.WorldToViewportPoint({1, 0, 0});
    EXPECT_TRUE(std::isfinite(beside.x) && std::isfinite(beside.y));
}

}  // namespace
