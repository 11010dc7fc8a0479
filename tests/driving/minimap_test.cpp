// The minimap: the camera above the player, markers on the round map, the player's arrow.
#include <cmath>

#include "driving/minimap.h"
#include "tests/support/world_fixture.h"

namespace {

using driving::MinimapController;
using driving::MinimapMarker;
using driving::MinimapPlayerMarker;

// The target stands 30 further along +z than the player, with the same x and y, so a view at yaw 0
// sees it straight ahead. The marker's two radii are left out, which leaves the component's own
// defaults in force. One Arrow is the image under Canvas, the other a root object that carries the
// component, hence the full path in the lookup.
const char* kScene = R"({ "scene": "Map", "objects": [
  { "name": "Player", "position": [10, 2, 20] },
  { "name": "MainCamera", "components": [ { "type": "Camera", "fields": { "main": true } } ] },
  { "name": "MapCamera", "components": [ { "type": "Camera" } ] },
  { "name": "Map", "components": [
      { "type": "MinimapController", "fields": { "player": { "object": "Player" },
          "minimapCamera": { "object": "MapCamera", "component": "Camera" }, "mainCamera": { "object": "MainCamera", "component": "Camera" } } } ] },
  { "name": "Canvas", "components": [ { "type": "Canvas" } ], "children": [
      { "name": "Disc", "components": [ { "type": "RectTransform" } ] },
      { "name": "Dot", "components": [ { "type": "RectTransform" } ] },
      { "name": "Arrow", "rotation": [0, 0, 45], "components": [ { "type": "RectTransform", "fields": { "anchoredPosition": [5, 5] } } ] } ] },
  { "name": "Target", "position": [10, 2, 50], "components": [
      { "type": "MinimapMarker", "fields": { "player": { "object": "Player" }, "mainCamera": { "object": "MainCamera", "component": "Camera" },
          "markerUI": { "object": "Canvas/Dot", "component": "RectTransform" }, "mapRect": { "object": "Canvas/Disc", "component": "RectTransform" } } } ] },
  { "name": "Arrow", "components": [
      { "type": "MinimapPlayerMarker", "fields": { "player": { "object": "Player" }, "arrowUI": { "object": "Canvas/Arrow", "component": "RectTransform" } } } ] }
] })";

class MinimapTest : public test::WorldTest {
protected:
    // LoadScene returns an error text, empty on success. A failed assert in SetUp keeps the test
    // body from running, so no test calls Obj on a scene that did not load.
    void SetUp() override { ASSERT_EQ(LoadScene(kScene), "") << LogText(); }
    // The result is dereferenced at once, so the path must exist. The lookup has to reach inactive
    // objects too, since tests ask for Canvas/Dot after the marker has hidden it.
    engine::SceneObject& Obj(const char* path) { return *World().FindAny(path); }
    engine::RectTransform& Dot() { return *Obj("Canvas/Dot").GetComponent<engine::RectTransform>(); }
    // Pitch stays at 10 degrees for every yaw, so the expected positions hold only if the view's
    // tilt is kept out of the map's heading. The map reacts at the next Step.
    void Yaw(float degrees) { Obj("MainCamera").GetTransform().SetEulerAngles({10.f, degrees, 0.f}); }
};

TEST_F(MinimapTest, CameraHangsAboveThePlayerLookingDown) {
    Yaw(30.f);
    Step();
    engine::Transform& cam = Obj("MapCamera").GetTransform();
    EXPECT_NEAR(glm::length(cam.Position() - glm::vec3(10, 52, 20)), 0.f, 1e-4f);
    EXPECT_NEAR(cam.Forward().y, -1.f, 1e-5f) << "straight down";
    // Pitch 90 folds yaw into roll when read back as angles: the map's top shows the heading.
    EXPECT_NEAR(glm::length(cam.Up() - glm::vec3(std::sin(0.5235988f), 0, std::cos(0.5235988f))), 0.f, 1e-4f);

    // Fixed orientation: the markers still turn with the view.
    Obj("Map").GetComponent<MinimapController>()->rotateWithCamera = false;
    Yaw(90.f);
    Step();
    EXPECT_NEAR(glm::length(cam.Up() - glm::vec3(0, 0, 1)), 0.f, 1e-4f);
    EXPECT_NEAR(cam.Forward().y, -1.f, 1e-5f);
    // 30 along world +z lies on the left of a view turned to +x.
    const glm::vec2 p = Dot().anchoredPosition;
    // The target is 30 away and the map draws 75 units for a radius of 50, so 30 * 75 / 50 = 45.
    EXPECT_NEAR(p.x, -45.f, 1e-3f);
    EXPECT_NEAR(p.y, 0.f, 1e-3f);
}

TEST_F(MinimapTest, MarkerPlacesAndHidesByGroundDistance) {
    struct Row {
        const char* name;
        glm::vec3 offset;  // from the player
        float yaw;
        glm::vec2 expected;
        bool shown;
    };
    // Ground distance is scaled by 1.5 up to the rim: 55 would give 82.5 and is held at 75. The
    // rows share one world and run in order, so the last also shows that a dot hidden by the row
    // before comes back.
    const std::vector<Row> rows = {
        {"30 ahead, yaw 0", {0, 0, 30}, 0.f, {0, 45}, true},
        {"30 along +z, view turned right 90: on its left", {0, 0, 30}, 90.f, {-45, 0}, true},
        {"30 to the right", {30, 0, 0}, 0.f, {45, 0}, true},
        {"55 away: on the rim", {0, 0, 55}, 0.f, {0, 75}, true},
        {"just under 60: shown", {0, 0, 59.99f}, 0.f, {0, 75}, true},
        {"60: hidden", {0, 0, 60}, 0.f, {0, 75}, false},
        {"own ground position, far above", {0, 40, 0}, 0.f, {0, 0}, true},
    };
    engine::SceneObject& target = Obj("Target");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        target.GetTransform().SetPosition(glm::vec3(10, 2, 20) + row.offset);
        Yaw(row.yaw);
        Step();
        EXPECT_NEAR(Dot().anchoredPosition.x, row.expected.x, 1e-3f);
        EXPECT_NEAR(Dot().anchoredPosition.y, row.expected.y, 1e-3f);
        EXPECT_EQ(Obj("Canvas/Dot").ActiveSelf(), row.shown);
    }
}

// What lies straight ahead of the view is at the top of the map at every yaw, and what lies to
// its right is on the right.
TEST_F(MinimapTest, AheadOfTheViewIsTheTopOfTheMapAtEveryYaw) {
    engine::SceneObject& target = Obj("Target");
    for (float yaw : {0.f, 45.f, 90.f, 180.f, 270.f}) {
        SCOPED_TRACE(yaw);
        const float a = yaw * 3.14159265f / 180.f;
        // Yaw turns +z towards +x: at 90 degrees forward is (1, 0, 0) and right is (0, 0, -1).
        const glm::vec3 forward{std::sin(a), 0.f, std::cos(a)};
        const glm::vec3 right{std::cos(a), 0.f, -std::sin(a)};
        Yaw(yaw);
        target.GetTransform().SetPosition(glm::vec3(10, 2, 20) + forward * 30.f);
        Step();
        EXPECT_NEAR(Dot().anchoredPosition.x, 0.f, 1e-3f);
        EXPECT_NEAR(Dot().anchoredPosition.y, 45.f, 1e-3f);
        target.GetTransform().SetPosition(glm::vec3(10, 2, 20) + right * 20.f);
        Step();
        EXPECT_NEAR(Dot().anchoredPosition.x, 30.f, 1e-3f);
        EXPECT_NEAR(Dot().anchoredPosition.y, 0.f, 1e-3f);
        // The map camera shows the same: its image-up is the view's forward.
        EXPECT_NEAR(glm::length(Obj("MapCamera").GetTransform().Up() - forward), 0.f, 1e-4f);
    }
}

TEST_F(MinimapTest, AMapRadiusOfZeroOrLessSkipsTheMarkersStep) {
    auto* marker = Obj("Target").GetComponent<MinimapMarker>();
    Step();
    const glm::vec2 before = Dot().anchoredPosition;
    ASSERT_NEAR(before.y, 45.f, 1e-3f);
    // NaN fails every ordered comparison, so a guard written as radius <= 0 would let it through;
    // the marker has to reject it as well.
    for (float radius : {0.f, -5.f, std::nanf("")}) {
        SCOPED_TRACE(radius);
        marker->mapRadius = radius;
        // 80 away from the player, which a running step would hide. A dot that stays visible and
        // in place shows that the whole step was skipped.
        Obj("Target").GetTransform().SetPosition({10, 2, 100});
        Step();
        EXPECT_EQ(Dot().anchoredPosition, before) << "not moved, never NaN";
        EXPECT_TRUE(Obj("Canvas/Dot").ActiveSelf()) << "not hidden";
    }
    marker->mapRadius = 50.f;
    marker->mapUIRadius = -75.f;  // a map of negative size has no place for it either
    Step();
    EXPECT_EQ(Dot().anchoredPosition, before);
    // With both radii valid again the same target is hidden, so the skips above came from the
    // radii alone.
    marker->mapUIRadius = 75.f;
    Step();
    EXPECT_FALSE(Obj("Canvas/Dot").ActiveSelf());
    // A radius so small that the scale overflows still puts a near object on the rim.
    marker->mapRadius = 1e-38f;
    // One unit ahead. 75 / 1e-38 is beyond the float range and becomes infinity, and infinity
    // times the zero x offset would be NaN, so the check on x matters as much as the one on y.
    Obj("Target").GetTransform().SetPosition({10, 2, 21});
    Step();
    EXPECT_NEAR(Dot().anchoredPosition.x, 0.f, 1e-3f);
    EXPECT_NEAR(Dot().anchoredPosition.y, 75.f, 1e-3f);
}

TEST_F(MinimapTest, UnsetReferenceSkipsTheStepUntilLinked) {
    auto* marker = Obj("Target").GetComponent<MinimapMarker>();
    const engine::Ref<engine::RectTransform> disc = marker->mapRect;
    marker->mapRect.reset();
    Obj("Target").GetTransform().SetPosition({10, 2, 100});
    Step();
    // No Step ran before the link was cut, so this is still the position the scene loaded with.
    EXPECT_EQ(Dot().anchoredPosition, glm::vec2(0.f)) << "not moved";
    EXPECT_TRUE(Obj("Canvas/Dot").ActiveSelf()) << "not hidden";
    marker->mapRect = disc;
    Step();
    EXPECT_FALSE(Obj("Canvas/Dot").ActiveSelf());

    auto* map = Obj("Map").GetComponent<MinimapController>();
    map->player.reset();
    // The player moves to x 0 while the controller has no link to it; a camera that still followed
    // would leave x 10.
    Obj("Player").GetTransform().SetPosition({0, 0, 0});
    Step();
    EXPECT_NEAR(Obj("MapCamera").GetTransform().Position().x, 10.f, 1e-4f) << "stays where it was";
    // The marker and the arrow still refer to the player here; only the controller's link was
    // reset.
    World().Destroy(Obj("Player"));
    Step();
    Step();  // a destroyed player is unset too
    EXPECT_EQ(CountLogs(engine::LogLevel::Warning) + CountLogs(engine::LogLevel::Error), 0) << LogText();
}

// One step has to undo both the offset (5, 5) and the 45 degree turn that the scene gives
// Canvas/Arrow.
TEST_F(MinimapTest, PlayerArrowStaysCentredAndUpright) {
    Step();
    auto& arrow = *Obj("Canvas/Arrow").GetComponent<engine::RectTransform>();
    EXPECT_EQ(arrow.anchoredPosition, glm::vec2(0.f));
    EXPECT_NEAR(glm::length(arrow.GetTransform().LocalEulerAngles()), 0.f, 1e-4f);
}

}  // namespace
