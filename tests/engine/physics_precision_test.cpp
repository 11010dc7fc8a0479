// Casts against large boxes far from the origin, held against the exact answer: rays, spheres and
// capsules meet faces, edges and turned boxes to the millimetre, and what stands on such a floor
// (a controller, a wheel) rests at the height it should.
#include <cmath>
#include <string>
#include <vector>

#include "engine/physics/physics.h"
#include "engine/physics/rigidbody.h"
#include "engine/physics/wheel_collider.h"
#include "tests/support/world_fixture.h"

namespace {

using engine::BoxCollider;
using engine::Physics;
using engine::RaycastHit;

// Capsule stands along the cast direction and meets a face with its round end; LyingCapsule is
// turned across it and meets the face with its side.
enum class Cast { Ray, Sphere, Capsule, LyingCapsule };

const char* Name(Cast c) {
    switch (c) {
        case Cast::Ray:
            return "ray";
        case Cast::Sphere:
            return "sphere";
        case Cast::Capsule:
            return "capsule";
        case Cast::LyingCapsule:
            return "lying capsule";
    }
    // Reached only by a value outside the enumerators; it gives the function a result on each way
    // out.
    return "";
}

// Each expected value comes from plain geometry worked out in the test, not from a second query to
// the engine.
class PhysicsPrecisionTest : public test::WorldTest {
protected:
    Physics& Phys() { return World().Module<Physics>(); }

    // Size is given in the box's own axes before the turn. The returned reference is compared by
    // address with hit.collider, to prove which box was met.
    BoxCollider& Box(glm::vec3 centre, glm::vec3 size, glm::vec3 euler = glm::vec3(0.f)) {
        auto& o = Spawn("Box");
        auto& b = o.AddComponent<BoxCollider>();
        b.size = size;
        o.GetTransform().SetPosition(centre);
        o.GetTransform().SetEulerAngles(euler);
        return b;
    }

    // Casts the shape whose lowest point (along `down`) is `contact`, towards -`up`.
    bool CastFrom(Cast kind, glm::vec3 lowest, glm::vec3 up, glm::vec3 across, float maxDistance, RaycastHit& hit) {
        const float r = 0.4f, half = 0.6f;
        switch (kind) {
            case Cast::Ray:
                return Phys().Raycast(lowest, -up, hit, maxDistance);
            case Cast::Sphere:
                return Phys().SphereCast(lowest + up * r, r, -up, hit, maxDistance);
            case Cast::Capsule: {
                // The centre of the lower end. The upper one is 1.2 above it, so the capsule is 2
                // m long with both ends.
                const glm::vec3 low = lowest + up * r;
                return Phys().CapsuleCast(low, low + up * (2.f * half), r, -up, hit, maxDistance);
            }
            case Cast::LyingCapsule: {
                const glm::vec3 mid = lowest + up * r;
                return Phys().CapsuleCast(mid - across * half, mid + across * half, r, -up, hit, maxDistance);
            }
        }
        return false;
    }
};

// Runs each shape against four spots on each box, from a 1 m cube to slabs of 2000 m, at gaps from
// 2 mm to 37.5 m. The allowed error stays at 1 mm whatever the size, so precision lost to large
// coordinates shows.
TEST_F(PhysicsPrecisionTest, CastsMeetTheFacesOfLargeFarBoxesExactly) {
    struct BoxRow {
        glm::vec3 centre, size, euler;
    };
    const std::vector<BoxRow> boxes = {
        {{0, 0, 0}, {1, 1, 1}, {0, 0, 0}},
        {{0, -0.5f, 0}, {2000, 1, 2000}, {0, 0, 0}},
        {{300, 0, 0}, {40, 1, 1500}, {0, 0, 0}},
        {{-700, 20, 650}, {2000, 1, 2000}, {0, 0, 0}},
        {{400, -200, -800}, {40, 1, 1500}, {0, 37, 0}},
        {{-500, 100, 500}, {1500, 2, 1500}, {12, 30, 0}},
        {{950, 0, 250}, {800, 800, 800}, {0, 0, 5}},
    };
    struct Face {
        int axis;
        float sign;
        glm::vec2 along;  // where on the face, as fractions of its half extents
    };
    const std::vector<Face> faces = {
        {1, 1, {0, 0}}, {1, 1, {0.9f, -0.8f}}, {0, -1, {0.5f, 0.95f}}, {2, 1, {-0.7f, 0.3f}}};
    const std::vector<float> gaps = {0.002f, 0.45f, 1.f, 37.5f};
    const std::vector<Cast> casts = {Cast::Ray, Cast::Sphere, Cast::Capsule, Cast::LyingCapsule};

    for (const auto& b : boxes) {
        // Clears the box of the round before. The boxes overlap, and the 1 m cube, for one, would
        // stick out of the 2000 m floor that follows it and could be met first.
        ResetWorld();
        auto& box = Box(b.centre, b.size, b.euler);
        // Read back from the transform, so the expected face is turned by the rotation the box
        // really has.
        const glm::quat q = box.GetTransform().Rotation();
        for (const auto& f : faces) {
            // The two axes that span the face: for axis 1 (y) u is 2 (z) and v is 0 (x).
            const int u = (f.axis + 1) % 3, v = (f.axis + 2) % 3;
            glm::vec3 local(0.f), normal(0.f), across(0.f);
            // Half a size along the face's axis, then the fractions along the other two. On the
            // 2000 x 1 x 2000 box, the top face with {0.9, -0.8} gives the local point (-800, 0.5,
            // 900).
            local[f.axis] = f.sign * b.size[f.axis] * 0.5f;
            local[u] = f.along.x * b.size[u] * 0.5f;
            local[v] = f.along.y * b.size[v] * 0.5f;
            normal[f.axis] = f.sign;
            across[u] = 1.f;
            const glm::vec3 point = b.centre + engine::Rotate(q, local);
            const glm::vec3 up = engine::Rotate(q, normal), side = engine::Rotate(q, across);
            for (float gap : gaps) {
                for (Cast kind : casts) {
                    SCOPED_TRACE(testing::Message() << "box " << b.size.x << "x" << b.size.y << "x" << b.size.z
                                                    << " at " << b.centre.x << "," << b.centre.y << "," << b.centre.z
                                                    << " face " << f.axis << " gap " << gap << " " << Name(kind));
                    RaycastHit hit;
                    // The reach of 100 is well above the largest gap of 37.5, so a miss is never a
                    // matter of range.
                    ASSERT_TRUE(CastFrom(kind, point + up * gap, up, side, 100.f, hit));
                    EXPECT_EQ(hit.collider, &box);
                    EXPECT_NEAR(hit.distance, gap, 1e-3f);
                    EXPECT_NEAR(glm::dot(hit.normal, up), 1.f, 1e-4f);
                    if (kind != Cast::LyingCapsule) {
                        EXPECT_NEAR(glm::length(hit.point - point), 0.f, 2e-3f);
                    }
                }
            }
        }
    }
}

// Here the nearest feature is an edge, so the normal leans: with 0.3 across and 0.4 up at radius
// 0.5 it is (0.6, 0.8, 0).
TEST_F(PhysicsPrecisionTest, SpheresAndCapsulesMeetTheEdgesOfLargeBoxesExactly) {
    // A sphere of radius 0.5 whose centre passes 0.3 beyond the top edge meets the edge
    // sqrt(0.5² - 0.3²) = 0.4 above it; a capsule across the edge meets it with its side.
    const glm::vec3 centre{-600, 3, 400}, size{1500, 1, 40};
    auto& box = Box(centre, size);
    // The top is at y = 3.5 and the edge at x = 150. The box spans z from 380 to 420, so shapes
    // between 395 and 410 stay clear of its other edges.
    const float top = centre.y + 0.5f, edgeX = centre.x + 750.f;
    struct Row {
        const char* name;
        glm::vec3 p1, p2;
        float radius, expected;
        glm::vec3 normal;
    };
    // Centres start 2 m above the top. Beyond the edge they stop 0.4 above it and travel 1.6; over
    // the face or right on the edge they stop a full radius above it and travel 1.5.
    const std::vector<Row> rows = {
        {"sphere beyond the edge",
         {edgeX + 0.3f, top + 2, 400},
         {edgeX + 0.3f, top + 2, 400},
         0.5f,
         2 - 0.4f,
         {0.6f, 0.8f, 0}},
        {"sphere on the edge", {edgeX, top + 2, 410}, {edgeX, top + 2, 410}, 0.5f, 1.5f, {0, 1, 0}},
        {"capsule across the edge",
         {edgeX + 0.3f, top + 2, 395},
         {edgeX + 0.3f, top + 2, 405},
         0.5f,
         2 - 0.4f,
         {0.6f, 0.8f, 0}},
        {"capsule end over the face", {edgeX + 3, top + 2, 400}, {edgeX - 1, top + 2, 400}, 0.5f, 1.5f, {0, 1, 0}},
        {"capsule beyond the edge",
         {edgeX + 3, top + 2, 400},
         {edgeX + 0.3f, top + 2, 400},
         0.5f,
         2 - 0.4f,
         {0.6f, 0.8f, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RaycastHit hit;
        // Equal end points mark a sphere row.
        const bool met = row.p1 == row.p2 ? Phys().SphereCast(row.p1, row.radius, {0, -1, 0}, hit, 10.f)
                                          : Phys().CapsuleCast(row.p1, row.p2, row.radius, {0, -1, 0}, hit, 10.f);
        ASSERT_TRUE(met);
        EXPECT_EQ(hit.collider, &box);
        EXPECT_NEAR(hit.distance, row.expected, 1e-3f);
        EXPECT_NEAR(hit.normal.x, row.normal.x, 1e-3f);
        EXPECT_NEAR(hit.normal.y, row.normal.y, 1e-3f);
        EXPECT_NEAR(hit.normal.z, row.normal.z, 1e-3f);
    }
    // Passing 0.6 beyond the edge, a sphere of radius 0.5 misses it.
    RaycastHit hit;
    EXPECT_FALSE(Phys().SphereCast({edgeX + 0.6f, top + 2, 400}, 0.5f, {0, -1, 0}, hit, 10.f));
    EXPECT_FALSE(
        Phys().CapsuleCast({edgeX + 0.6f, top + 2, 395}, {edgeX + 0.6f, top + 2, 405}, 0.5f, {0, -1, 0}, hit, 10.f));
}

// Large boxes have to follow the same rules as other colliders for starting inside, touching,
// layers and triggers.
TEST_F(PhysicsPrecisionTest, LargeBoxesKeepTheRulesOfStartsMasksAndTriggers) {
    auto& floor = Box({300, -0.5f, 0}, {2000, 1, 2000});
    RaycastHit hit;
    // Inside: never met. Touching and moving in: met at 0. Touching and moving along or off: not met.
    EXPECT_FALSE(Phys().Raycast({300, -0.2f, 0}, {0, -1, 0}, hit, 10.f));
    // The floor's top is at 0, so a sphere of radius 0.5 centred at 0.2 already reaches 0.3 into
    // it.
    EXPECT_FALSE(Phys().SphereCast({300, 0.2f, 0}, 0.5f, {0, -1, 0}, hit, 10.f));
    EXPECT_FALSE(Phys().CapsuleCast({300, 0.2f, 0}, {300, 1.2f, 0}, 0.5f, {0, -1, 0}, hit, 10.f));
    // Centred at exactly its radius, the sphere touches without overlap, and the direction alone
    // decides between a hit at 0 and no hit.
    ASSERT_TRUE(Phys().SphereCast({300, 0.5f, 0}, 0.5f, {0, -1, 0}, hit, 10.f));
    EXPECT_EQ(hit.collider, &floor);
    EXPECT_NEAR(hit.distance, 0.f, 1e-6f);
    ASSERT_TRUE(Phys().Raycast({300, 0, 0}, {0, -1, 0}, hit, 10.f));
    EXPECT_NEAR(hit.distance, 0.f, 1e-6f);
    EXPECT_FALSE(Phys().SphereCast({300, 0.5f, 0}, 0.5f, {1, 0, 0}, hit, 10.f));
    EXPECT_FALSE(Phys().SphereCast({300, 0.5f, 0}, 0.5f, {0, 1, 0}, hit, 10.f));
    EXPECT_FALSE(Phys().Raycast({300, 0, 0}, {0, 1, 0}, hit, 10.f));
    // From inside the floor, a box above it is still met.
    auto& above = Box({300, 5, 0}, {4, 1, 4});
    // The sphere lies wholly inside the floor, which it must ignore without giving up the search.
    // Its top is at -0.1 and the upper box begins at 4.5, so it travels 4.6.
    ASSERT_TRUE(Phys().SphereCast({300, -0.2f, 0}, 0.1f, {0, 1, 0}, hit, 10.f));
    EXPECT_EQ(hit.collider, &above);
    EXPECT_NEAR(hit.distance, 4.5f - 0.1f + 0.2f, 1e-4f);

    // Layers and triggers hold for boxes as for the rest.
    above.Owner().layer = 4;
    above.isTrigger = true;
    // With the setting off, a query that says nothing about triggers passes through the box;
    // asking for Collide overrides the setting for that call.
    World().settings.queriesHitTriggers = false;
    EXPECT_FALSE(Phys().Raycast({300, 1, 0}, {0, 1, 0}, hit, 10.f));
    EXPECT_TRUE(Phys().Raycast({300, 1, 0}, {0, 1, 0}, hit, 10.f, engine::LayerMask::Everything(),
                               engine::QueryTriggerInteraction::Collide));
    // The mask has each bit set but the fourth, so layer 4 is left out even though triggers are
    // asked for.
    EXPECT_FALSE(
        Phys().Raycast({300, 1, 0}, {0, 1, 0}, hit, 10.f, {~(1u << 4)}, engine::QueryTriggerInteraction::Collide));
    EXPECT_FALSE(Phys().SphereCast({300, 1, 0}, 0.2f, {0, 1, 0}, hit, 10.f, {~(1u << 4)},
                                   engine::QueryTriggerInteraction::Collide));
    // The ray passes the masked box and has to report the floor behind it, 10 m down.
    ASSERT_TRUE(
        Phys().Raycast({300, 10, 0}, {0, -1, 0}, hit, 20.f, {~(1u << 4)}, engine::QueryTriggerInteraction::Collide));
    EXPECT_EQ(hit.collider, &floor);
    EXPECT_NEAR(hit.distance, 10.f, 1e-4f);
}

// Both floors lie under the origin but are centred far from it; the second ends only 100 m away,
// at x = 100. The controller must neither sink in nor hover.
TEST_F(PhysicsPrecisionTest, AControllerRestsOnALargeFarFloorAtItsSkin) {
    for (glm::vec3 centre : {glm::vec3(300, -0.5f, 0), glm::vec3(-900, -0.5f, 400)}) {
        SCOPED_TRACE(centre.x);
        ResetWorld();
        Box(centre, {2000, 1, 2000});
        auto& o = Spawn("Player");
        auto& cc = o.AddComponent<engine::CharacterController>();
        o.GetTransform().SetPosition({0, 1.5f, 0});
        // Each move goes 0.05 m down, so the fall of about half a metre is over after some ten
        // frames. The rest keep pushing against the floor, where a small error per frame would add
        // up.
        for (int frame = 0; frame < 120; ++frame) {
            Step();
            cc.Move({0, -3.f / 60.f, 0});
        }
        EXPECT_NEAR(o.GetTransform().Position().y, 1.f + cc.skinWidth, 2e-3f);
        EXPECT_TRUE(cc.isGrounded());
    }
}

// The car stands near the middle of a long floor, then 50 m from the end of one, then far off both
// axes of a wide one.
TEST_F(PhysicsPrecisionTest, AWheelHoldsItsBodyUpOnALargeFarFloor) {
    struct Row {
        glm::vec3 floorCentre, floorSize, car;
    };
    const std::vector<Row> rows = {
        {{0, -0.5f, 300}, {40, 1, 1500}, {0, 0.6f, 0}},
        {{0, -0.5f, 0}, {40, 1, 1500}, {10, 0.6f, 700}},
        {{600, -0.5f, -700}, {2000, 1, 2000}, {-300, 0.6f, 250}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.floorSize.z << " at " << row.floorCentre.z);
        ResetWorld();
        Box(row.floorCentre, row.floorSize);
        auto& car = Spawn("Body");
        car.GetTransform().SetPosition(row.car);
        auto& wheel = Spawn("Wheel", &car.GetTransform()).AddComponent<engine::WheelCollider>();
        wheel.radius = 0.4f;
        wheel.suspensionDistance = 0.3f;
        auto& rb = car.AddComponent<engine::Rigidbody>();
        rb.mass = 100.f;
        rb.angularDrag = 10.f;
        // Three seconds in steps of 0.02, time for the spring to come to rest.
        for (int i = 0; i < 150; ++i) Step(0.02f);
        EXPECT_TRUE(wheel.isGrounded());
        // At rest the suspension sits at its target: half of 0.3 m compressed.
        EXPECT_NEAR(car.GetTransform().Position().y, 0.4f + 0.15f, 0.02f);
    }
}

}  // namespace
