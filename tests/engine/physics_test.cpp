// Physics on a real Bullet world: queries, layers, triggers, sweeps that start inside
// something, colliders that follow their objects, and the character controller.
#include <cmath>
#include <limits>

#include "engine/physics/physics.h"
#include "tests/support/world_fixture.h"

namespace {

using engine::BoxCollider;
using engine::CharacterController;
using engine::Physics;
using engine::QueryTriggerInteraction;
using engine::RaycastHit;

// Fixture for tests that ask a live world questions. The helpers hand back the component; its
// object is reached through Owner() or GetTransform(). Objects stay in the world until a test
// destroys them or calls ResetWorld, so tests that loop over rows have to keep the rows apart
// themselves.
class PhysicsTest : public test::WorldTest {
protected:
    Physics& Phys() { return World().Module<Physics>(); }

    // The size is set before the position on purpose. A collider's changed fields are picked up
    // when its object is moved or on SyncTransforms, so a size written after the last move could
    // go unseen by the next query.
    BoxCollider& Box(const std::string& name, glm::vec3 position, glm::vec3 size, int layer = 0, bool trigger = false) {
        auto& o = Spawn(name);
        o.layer = layer;
        auto& b = o.AddComponent<BoxCollider>();
        b.size = size;
        b.isTrigger = trigger;
        o.GetTransform().SetPosition(position);
        return b;
    }

    // The position is the middle of the capsule, not its feet. With the default height of 2 the
    // feet are 1 below it, so on a floor whose top is y = 0 the controller rests at 1 plus the
    // skin width, 1.08 with the default skin.
    CharacterController& Controller(glm::vec3 position, float radius = 0.5f, float height = 2.f) {
        auto& o = Spawn("Player");
        auto& cc = o.AddComponent<CharacterController>();
        cc.radius = radius;
        cc.height = height;
        o.GetTransform().SetPosition(position);
        return cc;
    }
};

TEST_F(PhysicsTest, RayReportsDistancePointNormalAndCollider) {
    // The wall is 1 thick around z = 5, so its near face is at 4.5. That gives the distance and
    // point below, and a normal of -1 in z, facing back along the ray.
    auto& wall = Box("Wall", {0, 0, 5}, {4, 4, 1});
    RaycastHit hit;
    ASSERT_TRUE(Phys().Raycast({0, 0, 0}, {0, 0, 1}, hit, 100.f));
    EXPECT_NEAR(hit.distance, 4.5f, 1e-3f);
    EXPECT_NEAR(hit.point.z, 4.5f, 1e-3f);
    EXPECT_NEAR(hit.normal.z, -1.f, 1e-3f);
    EXPECT_EQ(hit.collider, &wall);
    EXPECT_EQ(hit.Object(), &wall.Owner());
    EXPECT_EQ(hit.GetTransform(), &wall.GetTransform());
    EXPECT_FALSE(Phys().Raycast({0, 0, 0}, {0, 0, 1}, hit, 4.f)) << "beyond the distance";
}

// "Near" lies in front of "Far" on the same line, so it wins whenever a query may see it. Getting
// "Far" therefore proves that "Near" was filtered out, by its layer or because it is a trigger.
TEST_F(PhysicsTest, LayerMasksAndTheTriggerRule) {
    Box("Near", {0, 0, 2}, {2, 2, 0.2f}, 3, true);  // a trigger on layer 3
    Box("Far", {0, 0, 6}, {2, 2, 0.2f}, 5);
    struct Row {
        const char* name;
        bool settingHitsTriggers;
        QueryTriggerInteraction q;
        engine::LayerMask mask;
        const char* expected;  // nullptr: miss
    };
    // The world setting counts only for UseGlobal. The "ignore" and "collide" rows set it to the
    // opposite of what they ask for, so they fail if the setting overrides the argument. The mask
    // is a separate condition: ~(1u << 3) clears bit 3 and hides "Near" even from a query that
    // collides with triggers.
    const std::vector<Row> rows = {
        {"default, setting on", true, QueryTriggerInteraction::UseGlobal, engine::LayerMask::Everything(), "Near"},
        {"default, setting off", false, QueryTriggerInteraction::UseGlobal, engine::LayerMask::Everything(), "Far"},
        {"ignore", true, QueryTriggerInteraction::Ignore, engine::LayerMask::Everything(), "Far"},
        {"collide", false, QueryTriggerInteraction::Collide, engine::LayerMask::Everything(), "Near"},
        {"mask without layer 3", true, QueryTriggerInteraction::Collide, {~(1u << 3)}, "Far"},
        {"mask of layer 3 only", true, QueryTriggerInteraction::Ignore, engine::LayerMask::Layer(3), nullptr},
        {"nothing", true, QueryTriggerInteraction::Collide, engine::LayerMask::Nothing(), nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        World().settings.queriesHitTriggers = row.settingHitsTriggers;
        RaycastHit rh, sh, ch;
        const bool ray = Phys().Raycast({0, 0, 0}, {0, 0, 1}, rh, 20.f, row.mask, row.q);
        const bool sphere = Phys().SphereCast({0, 0, 0}, 0.3f, {0, 0, 1}, sh, 20.f, row.mask, row.q);
        // The two points are the centres of the capsule's end spheres, not its tips: 0.3 either
        // side of the start plus a radius of 0.3 makes it 1.2 tall, which still fits within the 2
        // x 2 faces.
        const bool capsule =
            Phys().CapsuleCast({0, -0.3f, 0}, {0, 0.3f, 0}, 0.3f, {0, 0, 1}, ch, 20.f, row.mask, row.q);
        // On an expected miss the loop moves on before the hits are read, as there is no object to
        // ask for a name.
        if (!row.expected) {
            EXPECT_FALSE(ray);
            EXPECT_FALSE(sphere);
            EXPECT_FALSE(capsule);
            continue;
        }
        // ASSERT rather than EXPECT, since the lines below dereference the hit objects. A failure
        // here ends the whole test, so later rows are not run.
        ASSERT_TRUE(ray && sphere && capsule);
        EXPECT_EQ(rh.Object()->name, row.expected);
        EXPECT_EQ(sh.Object()->name, row.expected);
        EXPECT_EQ(ch.Object()->name, row.expected);
    }
}

TEST_F(PhysicsTest, CastsSkipWhatTheyStartInsideButMeetWhatTheyTouch) {
    // This box reaches from -1 to 1 and wholly contains each shape cast from the origin. If it
    // were not skipped, the casts would report it instead of "Ahead".
    Box("Around", {0, 0, 0}, {2, 2, 2});
    auto& ahead = Box("Ahead", {0, 0, 5}, {2, 2, 1});
    RaycastHit hit;
    ASSERT_TRUE(Phys().SphereCast({0, 0, 0}, 0.5f, {0, 0, 1}, hit, 10.f));
    EXPECT_EQ(hit.collider, &ahead);
    // A sphere cast reports how far the centre travels, not where the surface is: the near face at
    // 4.5 less the radius 0.5 gives 4. The tolerance is 2e-3, twice that of the plain ray in the
    // tests above.
    EXPECT_NEAR(hit.distance, 4.5f - 0.5f, 2e-3f);
    ASSERT_TRUE(Phys().Raycast({0, 0, 0}, {0, 0, 1}, hit, 10.f));
    EXPECT_EQ(hit.collider, &ahead);
    ASSERT_TRUE(Phys().CapsuleCast({0, -0.2f, 0}, {0, 0.2f, 0}, 0.4f, {0, 0, 1}, hit, 10.f));
    EXPECT_EQ(hit.collider, &ahead);

    // A sphere resting on the face of "Ahead" meets it at once.
    ASSERT_TRUE(Phys().SphereCast({0, 0, 4.5f - 0.5f}, 0.5f, {0, 0, 1}, hit, 1.f));
    EXPECT_EQ(hit.collider, &ahead);
    // Touching is not being inside. The centre at 4 plus the radius 0.5 puts the sphere's surface
    // exactly on the face at 4.5, so the box is reported at distance 0 and not skipped.
    EXPECT_NEAR(hit.distance, 0.f, 2e-3f);
}

// Round colliders are met by Bullet, not in closed form: a start inside one is skipped as well,
// also when a box stands around the start too.
TEST_F(PhysicsTest, CastsSkipRoundCollidersTheyStartInside) {
    struct Row {
        const char* name;
        float x;
        bool boxAround;
    };
    // The world is not reset between rows, so the second row is placed at x = 20, well clear of
    // the colliders the first one leaves behind at x = 0.
    for (const Row& row : {Row{"sphere alone", 0.f, false}, Row{"sphere inside a box", 20.f, true}}) {
        SCOPED_TRACE(row.name);
        const glm::vec3 start{row.x, 0, 0};
        auto& ahead = Box(std::string("Ahead ") + row.name, start + glm::vec3(0, 0, 5), {2, 2, 1});
        auto& ball = Spawn(std::string("Ball ") + row.name);
        ball.GetTransform().SetPosition(start);
        // A radius of 1 holds both the cast sphere of 0.5 and the capsule, whose tips are 0.2 +
        // 0.4 = 0.6 from the start.
        ball.AddComponent<engine::SphereCollider>().radius = 1.f;
        // Reaches 1.5 from the start, so it encloses the ball as well and still ends well short of
        // "Ahead" at 4.5. Both enclosing shapes have to be skipped in one cast.
        if (row.boxAround) Box(std::string("Around ") + row.name, start, {3, 3, 3});
        RaycastHit hit;
        ASSERT_TRUE(Phys().SphereCast(start, 0.5f, {0, 0, 1}, hit, 10.f));
        EXPECT_EQ(hit.collider, &ahead);
        EXPECT_NEAR(hit.distance, 4.5f - 0.5f, 2e-3f);
        ASSERT_TRUE(Phys().CapsuleCast(start + glm::vec3(0, -0.2f, 0), start + glm::vec3(0, 0.2f, 0), 0.4f, {0, 0, 1},
                                       hit, 10.f));
        EXPECT_EQ(hit.collider, &ahead);
        ASSERT_TRUE(Phys().Raycast(start, {0, 0, 1}, hit, 10.f));
        EXPECT_EQ(hit.collider, &ahead);
        EXPECT_NEAR(hit.distance, 4.5f, 1e-3f);
    }
}

TEST_F(PhysicsTest, BadInputsAreMissesNotCrashes) {
    // The wall stands where a well-formed cast of 10 along +z would meet it, so several rows would
    // hit if their bad value were dropped or replaced by a sensible one.
    Box("Wall", {0, 0, 5}, {4, 4, 1});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row {
        const char* name;
        glm::vec3 origin, dir;
        float distance, radius;
    };
    const std::vector<Row> rows = {
        {"zero distance", {0, 0, 0}, {0, 0, 1}, 0.f, 0.5f},    {"negative distance", {0, 0, 0}, {0, 0, 1}, -3.f, 0.5f},
        {"NaN distance", {0, 0, 0}, {0, 0, 1}, nan, 0.5f},     {"infinite distance", {0, 0, 0}, {0, 0, 1}, inf, 0.5f},
        {"NaN origin", {nan, 0, 0}, {0, 0, 1}, 10.f, 0.5f},    {"infinite origin", {0, 0, -inf}, {0, 0, 1}, 10.f, 0.5f},
        {"NaN direction", {0, 0, 0}, {0, nan, 1}, 10.f, 0.5f}, {"zero direction", {0, 0, 0}, {0, 0, 0}, 10.f, 0.5f},
        {"NaN radius", {0, 0, 0}, {0, 0, 1}, 10.f, nan},       {"negative radius", {0, 0, 0}, {0, 0, 1}, 10.f, -1.f},
    };
    std::vector<engine::Collider*> found;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RaycastHit hit;
        // The row names are part of the logic here. A row with "radius" in its name has a good
        // origin, direction and distance, and a ray has no radius, so Raycast would rightly hit
        // the wall. Keep the word in the name of any new row of that kind.
        const bool radiusOnly = std::string(row.name).find("radius") != std::string::npos;
        if (!radiusOnly) {
            EXPECT_FALSE(Phys().Raycast(row.origin, row.dir, hit, row.distance));
        }
        EXPECT_FALSE(Phys().SphereCast(row.origin, row.radius, row.dir, hit, row.distance));
        EXPECT_FALSE(
            Phys().CapsuleCast(row.origin, row.origin + glm::vec3(0, 1, 0), row.radius, row.dir, hit, row.distance));
        // Overlaps take neither direction nor distance, so just the radius rows and the NaN origin
        // concern them. The offset of 5 puts the shape in the middle of the wall, where good
        // values would find it.
        if (radiusOnly || row.name == std::string("NaN origin")) {
            EXPECT_EQ(Phys().OverlapSphere(row.origin + glm::vec3(0, 0, 5), row.radius, found), 0);
            EXPECT_EQ(Phys().OverlapCapsule(row.origin + glm::vec3(0, 0, 5), row.origin + glm::vec3(0, 1, 5),
                                            row.radius, found),
                      0);
        }
    }
}

TEST_F(PhysicsTest, OverlapsFindEachColliderOnceAndNotThoseMerelyNear) {
    auto& a = Box("A", {0, 0, 0}, {1, 1, 1});
    auto& b = Box("B", {1.2f, 0, 0}, {1, 1, 1}, 4);
    Box("Far", {10, 0, 0}, {1, 1, 1});
    std::vector<engine::Collider*> found;
    // A ends at x = 0.5 and B begins at 0.7. A sphere of 0.3 around 0.6 covers 0.3 to 0.9 and so
    // reaches into both. The order of the results is left open, hence the searches below.
    EXPECT_EQ(Phys().OverlapSphere({0.6f, 0, 0}, 0.3f, found), 2);
    EXPECT_NE(std::find(found.begin(), found.end(), &a), found.end());
    EXPECT_NE(std::find(found.begin(), found.end(), &b), found.end());
    // Clearing bit 4 hides B and leaves A, which is on layer 0, as the sole result.
    EXPECT_EQ(Phys().OverlapSphere({0.6f, 0, 0}, 0.3f, found, {~(1u << 4)}), 1);
    EXPECT_EQ(found[0], &a);
    EXPECT_EQ(Phys().OverlapCapsule({0, 2, 0}, {0, 3, 0}, 0.4f, found), 0) << "0.1 m above the box";
    // The lower end sphere is centred at 0.8 and reaches down to 0.4, which is 0.1 below the top
    // of A at 0.5.
    EXPECT_EQ(Phys().OverlapCapsule({0, 0.8f, 0}, {0, 3, 0}, 0.4f, found), 1);
}

TEST_F(PhysicsTest, CollidersFollowTheirObjectsAndLeaveWhenInactiveOrDestroyed) {
    auto& box = Box("Box", {0, 0, 5}, {1, 1, 1});
    RaycastHit hit;
    ASSERT_TRUE(Phys().Raycast({0, 0, 0}, {0, 0, 1}, hit, 20.f));
    // No Step comes between the move and the next ray, so the query itself has to bring moved
    // colliders up to date before it looks.
    box.GetTransform().SetPosition({0, 0, 8});
    ASSERT_TRUE(Phys().Raycast({0, 0, 0}, {0, 0, 1}, hit, 20.f));
    EXPECT_NEAR(hit.distance, 7.5f, 1e-3f);
    // A size of 1 times a scale of 4 is 4 deep, so the box now spans z = 6 to 10 around its centre
    // at 8.
    box.GetTransform().SetLocalScale({1, 1, 4});
    ASSERT_TRUE(Phys().Raycast({0, 0, 0}, {0, 0, 1}, hit, 20.f));
    EXPECT_NEAR(hit.distance, 6.f, 1e-3f) << "scale stretches the box";
    glm::vec3 lo, hi;
    ASSERT_TRUE(box.Bounds(lo, hi));
    EXPECT_NEAR(lo.z, 6.f, 1e-3f);
    EXPECT_NEAR(hi.z, 10.f, 1e-3f);
    EXPECT_EQ(Phys().Colliders().size(), 1u);
    // Only what moved is looked at again: a field change waits for a move or an explicit sync.
    box.size = {1, 1, 2};
    Step();
    ASSERT_TRUE(Phys().Raycast({0, 0, 0}, {0, 0, 1}, hit, 20.f));
    EXPECT_NEAR(hit.distance, 6.f, 1e-3f);
    // The box is already at z = 8, so setting the position is enough to have its fields read
    // again, even with the same value. Size 2 times scale 4 is 8 deep, and 8 - 4 puts the near
    // face at 4.
    box.GetTransform().SetPosition({0, 0, 8});
    ASSERT_TRUE(Phys().Raycast({0, 0, 0}, {0, 0, 1}, hit, 20.f));
    EXPECT_NEAR(hit.distance, 4.f, 1e-3f) << "seen when the object moves";
    box.size = {1, 1, 1};
    Phys().SyncTransforms();
    ASSERT_TRUE(Phys().Raycast({0, 0, 0}, {0, 0, 1}, hit, 20.f));
    EXPECT_NEAR(hit.distance, 6.f, 1e-3f) << "seen after an explicit sync";

    box.Owner().SetActive(false);
    EXPECT_FALSE(Phys().Raycast({0, 0, 0}, {0, 0, 1}, hit, 20.f));
    box.Owner().SetActive(true);
    EXPECT_TRUE(Phys().Raycast({0, 0, 0}, {0, 0, 1}, hit, 20.f));
    box.SetEnabled(false);
    EXPECT_FALSE(Phys().Raycast({0, 0, 0}, {0, 0, 1}, hit, 20.f));
    // Enabled again before the destroy, so that the miss below is due to the destroy and not to
    // the collider still being off.
    box.SetEnabled(true);
    World().Destroy(box.Owner());
    Step();
    EXPECT_FALSE(Phys().Raycast({0, 0, 0}, {0, 0, 1}, hit, 20.f));
    EXPECT_EQ(Phys().ColliderCount(), 0u);
}

// The revision tells a caller whether a query asked again would meet the same world.
TEST_F(PhysicsTest, QueryRevisionCountsWhatQueriesMeet) {
    auto& box = Box("Box", {0, 0, 5}, {1, 1, 1});
    auto& other = Box("Other", {0, 0, 9}, {1, 1, 1});
    Step();
    uint64_t seen = Phys().QueryRevision();
    auto expect = [&](bool changed, const char* what) {
        // The changes below are followed directly by this read, with no query or Step between, so
        // the revision has to account for moves that no query has met yet.
        const uint64_t now = Phys().QueryRevision();
        EXPECT_EQ(now != seen, changed) << what;
        seen = now;
    };
    RaycastHit hit;
    ASSERT_TRUE(Phys().Raycast({0, 0, 0}, {0, 0, 1}, hit, 20.f));
    expect(false, "a query");
    // Setting a pose has the collider looked at again, but as nothing differs the revision stays.
    box.GetTransform().SetPosition({0, 0, 5});
    expect(false, "a pose set again as it was");
    box.GetTransform().SetPosition({0, 0, 6});
    expect(true, "a collider that moved");
    other.GetTransform().SetLocalScale({2, 2, 2});
    expect(true, "a collider that grew");
    other.SetEnabled(false);
    expect(true, "a collider that left");
    other.SetEnabled(true);
    expect(true, "a collider that joined");
    // Nothing in the scene moves here, yet the revision changes. A caller may thus see a new
    // revision for an unchanged scene and must take it as "may differ", not as proof of a move.
    StepFor(0.1f);
    expect(true, "the broadphase's fixed steps");
}

// The list keeps the order colliders joined in while many leave at once and others join after.
TEST_F(PhysicsTest, CollidersLeavingInAnyOrderKeepTheRestInTheOrderTheyJoined) {
    std::vector<BoxCollider*> boxes;
    // Boxes stand 3 apart along x, so box i is met by a ray at x = 3 * i and by no ray aimed at
    // another box.
    for (int i = 0; i < 10; ++i) boxes.push_back(&Box("Box" + std::to_string(i), {float(i) * 3, 0, 5}, {1, 1, 1}));
    // Seven of the ten leave with no query between them, from the front and the middle, so that
    // the list has several gaps at once. Boxes 6, 7 and 9 remain.
    for (int i : {0, 1, 2, 3, 4, 5, 8}) boxes[static_cast<size_t>(i)]->SetEnabled(false);
    EXPECT_EQ(Phys().ColliderCount(), 3u);
    auto& late = Box("Late", {40, 0, 5}, {1, 1, 1});
    // Coming back counts as joining anew: box 1 goes behind "Late", not back to its former place
    // at the front.
    boxes[1]->SetEnabled(true);
    const std::vector<engine::Collider*> expected = {boxes[6], boxes[7], boxes[9], &late, boxes[1]};
    EXPECT_EQ(Phys().Colliders(), expected);
    EXPECT_EQ(Phys().ColliderCount(), 5u);
    // Box 7 now leaves from between 6 and 9. The ray at x = 27 has to find box 9 behind that gap,
    // and the ray at x = 21 has to find nothing where box 7 stood.
    boxes[7]->SetEnabled(false);
    Phys().SyncTransforms();
    RaycastHit hit;
    ASSERT_TRUE(Phys().Raycast({27, 0, 0}, {0, 0, 1}, hit, 20.f)) << "a collider behind a hole still syncs";
    EXPECT_FALSE(Phys().Raycast({21, 0, 0}, {0, 0, 1}, hit, 20.f));
    EXPECT_EQ(Phys().Colliders().size(), 4u);
}

TEST_F(PhysicsTest, EveryColliderOfAnObjectFollowsItWhileOthersThereLeaveAndReturn) {
    auto& box = Box("Both", {0, 0, 5}, {1, 1, 1});
    auto& sphere = box.Owner().AddComponent<engine::SphereCollider>();
    sphere.radius = 0.5f;
    // The offset of 3 in x separates the two shapes of the one object, so that a ray at x = 0
    // tests the box alone and a ray at x = 3 the sphere alone.
    sphere.center = {3, 0, 0};
    // Gives -1 for a miss, which no real hit can return, so presence and distance are checked in
    // one comparison.
    auto distanceAlong = [&](float x) {
        RaycastHit hit;
        return Phys().Raycast({x, 0, 0}, {0, 0, 1}, hit, 50.f) ? hit.distance : -1.f;
    };
    struct Row {
        const char* what;
        bool boxOn, sphereOn;
        float z;
    };
    for (const Row& row : {Row{"both", true, true, 9}, Row{"the sphere alone", false, true, 12},
                           Row{"the box alone", true, false, 15}, Row{"both again", true, true, 18}}) {
        // Switching comes before the move, so a collider that is off misses that move. The sphere
        // is off while the object goes to 15 and must still turn up at 18 when it returns, with
        // its near side at 17.5.
        box.SetEnabled(row.boxOn);
        sphere.SetEnabled(row.sphereOn);
        box.GetTransform().SetPosition({0, 0, row.z});
        EXPECT_NEAR(distanceAlong(0), row.boxOn ? row.z - 0.5f : -1.f, 1e-3f) << row.what;
        EXPECT_NEAR(distanceAlong(3), row.sphereOn ? row.z - 0.5f : -1.f, 1e-3f) << row.what;
    }
}

TEST_F(PhysicsTest, ChildCollidersMoveWithTheirParent) {
    auto& parent = Spawn("Parent");
    auto& child = Spawn("Child", &parent.GetTransform());
    child.GetTransform().SetLocalPosition({0, 0, 3});
    child.AddComponent<engine::SphereCollider>().radius = 0.5f;
    // The parent is moved after the child has been set up and the child itself is not touched
    // again. It ends up at (5, 0, 3), and its radius of 0.5 leaves 2.5 along the ray.
    parent.GetTransform().SetPosition({5, 0, 0});
    RaycastHit hit;
    ASSERT_TRUE(Phys().Raycast({5, 0, 0}, {0, 0, 1}, hit, 20.f));
    EXPECT_NEAR(hit.distance, 2.5f, 1e-3f);
}

TEST_F(PhysicsTest, CollidersDeepInAHierarchyFollowEveryMoveAbove) {
    auto& top = Spawn("Top");
    auto& middle = Spawn("Middle", &top.GetTransform());
    auto& leaf = Spawn("Leaf", &middle.GetTransform());
    leaf.GetTransform().SetLocalPosition({0, 0, 3});
    leaf.AddComponent<engine::SphereCollider>().radius = 0.5f;
    RaycastHit hit;
    struct Move {
        engine::Transform* what;
        glm::vec3 position;
        glm::vec3 euler;
        glm::vec3 rayFrom, rayDirection;
        float distance;
    };
    // Each move comes after a query, when every pose below has been read and kept.
    const Move moves[] = {
        {&top.GetTransform(), {5, 0, 0}, {0, 0, 0}, {5, 0, 0}, {0, 0, 1}, 2.5f},
        {&middle.GetTransform(), {0, 0, 1}, {0, 0, 0}, {5, 0, 0}, {0, 0, 1}, 3.5f},
        {&middle.GetTransform(), {0, 0, 1}, {0, 90, 0}, {5, 0, 1}, {1, 0, 0}, 2.5f},
        {&top.GetTransform(), {0, 2, 0}, {0, 0, 0}, {0, 2, 1}, {1, 0, 0}, 2.5f},
    };
    // The moves add up, each starting from the pose the last one left. The leaf goes from (5, 0,
    // 3) to (5, 0, 4), then the quarter turn of "Middle" swings its offset of 3 from +z to +x, to
    // (8, 0, 1), and the last move of "Top" carries it to (3, 2, 1). Changing one row shifts what
    // the later rows should find.
    for (const Move& m : moves) {
        // "Top" has no parent given, so it is placed in world space; "Middle" is placed relative
        // to "Top", whose position has already changed by then.
        if (m.what == &top.GetTransform())
            m.what->SetPosition(m.position);
        else
            m.what->SetLocalPosition(m.position);
        m.what->SetLocalEulerAngles(m.euler);
        ASSERT_TRUE(Phys().Raycast(m.rayFrom, m.rayDirection, hit, 20.f)) << m.position.x << "," << m.position.z;
        EXPECT_NEAR(hit.distance, m.distance, 1e-3f);
        EXPECT_EQ(hit.collider->Owner().name, "Leaf");
    }
}

TEST_F(PhysicsTest, MeshCollidersAreHitFromBothSides) {
    auto& o = Spawn("Floor");
    auto& mesh = o.AddComponent<engine::MeshCollider>();
    mesh.SetMesh({{-5, 0, -5}, {5, 0, -5}, {5, 0, 5}, {-5, 0, 5}}, {0, 1, 2, 0, 2, 3});
    // The mesh is set without moving the object, so an explicit sync makes sure that the new shape
    // is in place before the first ray.
    Phys().SyncTransforms();
    RaycastHit hit;
    ASSERT_TRUE(Phys().Raycast({1, 2, 1}, {0, -1, 0}, hit, 10.f));
    EXPECT_NEAR(hit.distance, 2.f, 1e-3f);
    // For the ray just the axis of the normal is checked, not its sign. The sphere cast below does
    // pin the sign: its normal has to point up, back towards where the sphere came from.
    EXPECT_NEAR(std::abs(hit.normal.y), 1.f, 1e-3f);
    ASSERT_TRUE(Phys().Raycast({1, -2, 1}, {0, 1, 0}, hit, 10.f));
    ASSERT_TRUE(Phys().SphereCast({1, 2, 1}, 0.5f, {0, -1, 0}, hit, 10.f));
    EXPECT_NEAR(hit.distance, 1.5f, 2e-3f);
    EXPECT_NEAR(hit.normal.y, 1.f, 1e-3f);
}

TEST_F(PhysicsTest, SceneFilesPlaceColliders) {
    const std::string scene = R"({
      "objects": [
        { "name": "Ground", "layer": 2, "position": [0, -0.5, 0], "scale": [2, 1, 2],
          "colliders": [ { "shape": "box", "size": [10, 1, 10] },
                         { "shape": "sphere", "radius": 0.5, "center": [0, 3, 0], "trigger": true } ] },
        { "name": "Ramp", "colliders": [ { "shape": "mesh", "vertices": [[20, 0, 0], [30, 0, 0], [30, 5, 10]],
                                          "triangles": [[0, 1, 2]] },
                                        { "shape": "capsule", "radius": 0.2, "height": 1, "direction": 2 } ] },
        { "name": "Player", "position": [0, 1, 0],
          "components": [ { "type": "CharacterController", "fields": { "height": 1.8, "radius": 0.4 } } ] }
      ] })";
    ASSERT_EQ(LoadScene(scene), "");
    RaycastHit hit;
    // x = 9 is chosen to depend on the scale: the box is 10 wide and would end at x = 5, but a
    // scale of 2 takes it to 10. Its top is at -0.5 + 0.5 = 0.
    ASSERT_TRUE(Phys().Raycast({9, 5, 0}, {0, -1, 0}, hit, 10.f, engine::LayerMask::Everything(),
                               QueryTriggerInteraction::Ignore));
    EXPECT_EQ(hit.Object()->name, "Ground");
    EXPECT_NEAR(hit.point.y, 0.f, 1e-3f) << "the box is scaled with its object";
    // Seen from y = 5, the trigger sphere comes first. Its centre is at -0.5 + 3 = 2.5, above the
    // player's capsule, which ends at 1 + 0.9 = 1.9.
    ASSERT_TRUE(Phys().Raycast({0, 5, 0}, {0, -1, 0}, hit, 10.f, engine::LayerMask::Everything(),
                               QueryTriggerInteraction::Collide));
    EXPECT_TRUE(static_cast<engine::Collider*>(hit.collider)->isTrigger);
    // Two on "Ground", two on "Ramp", and the character controller, which counts as a collider
    // itself.
    EXPECT_EQ(Phys().ColliderCount(), 5u);
    auto* cc = World().Find("Player")->GetComponent<CharacterController>();
    ASSERT_NE(cc, nullptr);
    EXPECT_FLOAT_EQ(cc->radius, 0.4f);
    // The scene gives just height and radius, so this and the next three values are the
    // component's defaults. Other tests rely on them, such as the slopes either side of 45 degrees
    // and the ledges either side of 0.3.
    EXPECT_FLOAT_EQ(cc->slopeLimit, 45.f);
    EXPECT_FLOAT_EQ(cc->stepOffset, 0.3f);
    EXPECT_FLOAT_EQ(cc->skinWidth, 0.08f);
    EXPECT_FLOAT_EQ(cc->minMoveDistance, 0.001f);
}

TEST_F(PhysicsTest, BadCollidersInSceneFilesNameTheFileAndPlace) {
    struct Row {
        const char* colliders;
        const char* message;
    };
    const std::vector<Row> rows = {
        {R"([ { "shape": "cone" } ])", "unknown collider shape \"cone\""},
        {R"([ { "shape": "box", "radius": 1 } ])", "unknown key \"radius\" for a box collider"},
        {R"([ { "size": [1, 1, 1] } ])", "needs a \"shape\""},
        {R"([ { "shape": "sphere", "radius": -1 } ])", "radius: must not be negative"},
        {R"([ { "shape": "capsule", "direction": 3 } ])", "direction: expected 0, 1 or 2"},
        {R"([ { "shape": "mesh", "vertices": [[0, 0, 0]], "triangles": [[0, 1, 2]] } ])", "index out of range"},
        {R"({ "shape": "box" })", "expected a list of colliders"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.colliders);
        // The row's text becomes the value of "colliders", so a row can also supply something that
        // is not a list. The second argument is the file name that the message has to repeat.
        std::string err =
            LoadScene(std::string(R"({ "objects": [ { "name": "Thing", "colliders": )") + row.colliders + " } ] }",
                      "bad.scene.json");
        EXPECT_NE(err.find("bad.scene.json"), std::string::npos) << err;
        EXPECT_NE(err.find("object \"Thing\""), std::string::npos) << err;
        EXPECT_NE(err.find(row.message), std::string::npos) << err;
    }
    EXPECT_EQ(Phys().ColliderCount(), 0u) << "a failed load adds nothing";
}

// ---------------------------------------------------------------- character controller

TEST_F(PhysicsTest, ControllerRestsOnAFloorWithoutSinkingOrJitter) {
    Box("Floor", {0, -0.5f, 0}, {20, 1, 20});
    auto& cc = Controller({0, 1.5f, 0});
    float lowest = 100.f;
    std::vector<float> settled;
    for (int frame = 0; frame < 600; ++frame) {
        Step();
        // Each move asks for about 0.052 downwards, so the drop from 1.5 to 1.08 takes 9 moves.
        // Heights are collected from frame 61 on, long after landing, and the remaining moves keep
        // pressing into the floor to bring out any creep.
        cc.Move({0, -3.1f / 60.f, 0});
        const float y = cc.GetTransform().Position().y;
        lowest = std::min(lowest, y);
        if (frame > 60) settled.push_back(y);
    }
    EXPECT_GE(lowest, 1.f + cc.skinWidth - 1e-3f) << "the skin is kept";
    EXPECT_NEAR(settled.front(), 1.f + cc.skinWidth, 2e-3f);
    for (float y : settled) ASSERT_FLOAT_EQ(y, settled.front()) << "no jitter";
    EXPECT_TRUE(cc.isGrounded());
    // Compared for equality, not masked: standing on the floor must not raise the side flag as
    // well.
    EXPECT_EQ(cc.collisionFlags(), engine::CollisionBelow);
}

TEST_F(PhysicsTest, ControllerDoesNotTunnelThroughAThinWallAt50MetresPerSecond) {
    Box("Floor", {0, -0.5f, 0}, {200, 1, 200});
    Box("Wall", {0, 1, 10}, {20, 4, 0.05f});
    // At 30 frames a second one move covers 1.67, more than the capsule's width of 1 and far more
    // than the wall's 0.05. Checking just the end position of a move would therefore let it pass.
    for (float fps : {30.f, 60.f, 144.f}) {
        SCOPED_TRACE(fps);
        auto& cc = Controller({0, 1.1f, 0});
        for (int frame = 0; frame < static_cast<int>(fps); ++frame) {
            Step(1.f / fps);
            cc.Move(glm::vec3(0, -2.f, 50.f) / fps);
        }
        const float z = cc.GetTransform().Position().z;
        // The near face is at 9.975, so the centre may not go beyond 9.475. With the skin of 0.08
        // it should stop at about 9.395, which the lower bound checks, so that stopping far too
        // early fails as well.
        EXPECT_LT(z, 10.f - 0.025f - cc.radius + 1e-3f);
        EXPECT_GT(z, 10.f - 0.025f - cc.radius - cc.skinWidth - 0.01f);
        EXPECT_TRUE(cc.collisionFlags() & engine::CollisionSides);
        // Removed before the next rate is tried, as a controller left standing at the wall would
        // be a collider in the next one's way.
        World().Destroy(cc.Owner());
        Step();
    }
}

TEST_F(PhysicsTest, ControllerSlidesAlongWallsAndIntoCorners) {
    Box("Floor", {0, -0.5f, 0}, {40, 1, 40});
    Box("Wall", {0, 1, 3}, {40, 4, 1});
    Box("Side", {5, 1, 0}, {1, 4, 40});
    auto& cc = Controller({0, 1.08f, 0});
    // The moves ask for 4 in x and in z. The wall stops z at 1.92 about halfway through, and x
    // must still get to 3.92, so sliding may lose almost none of the sideways motion. With fewer
    // iterations the corner would not be reached.
    for (int i = 0; i < 120; ++i) {
        Step();
        cc.Move(glm::vec3(2.f, -1.f, 2.f) / 60.f);
    }
    const glm::vec3 p = cc.GetTransform().Position();
    EXPECT_NEAR(p.z, 2.5f - cc.radius - cc.skinWidth, 0.01f) << "held off the wall by the skin";
    EXPECT_NEAR(p.x, 4.5f - cc.radius - cc.skinWidth, 0.01f) << "slid into the corner";
    EXPECT_NEAR(p.y, 1.08f, 0.01f);
}

TEST_F(PhysicsTest, ControllerStepsUpLowLedgesAndStopsAtHighOnes) {
    struct Row {
        float ledge;
        bool climbs;
    };
    for (const Row row : std::vector<Row>{{0.2f, true}, {0.5f, false}}) {
        SCOPED_TRACE(row.ledge);
        ResetWorld();
        Box("Floor", {0, -0.5f, 0}, {40, 1, 40});
        // Centred at half its height so that it stands on the floor. Its front edge is at 13 - 10
        // = 3, and the 180 moves ask for 9 forward, enough to go well past it.
        Box("Ledge", {0, row.ledge * 0.5f, 13}, {10, row.ledge, 20});
        auto& cc = Controller({0, 1.08f, 0});
        for (int i = 0; i < 180; ++i) {
            Step();
            cc.Move(glm::vec3(0.f, -3.f, 3.f) / 60.f);
        }
        const glm::vec3 p = cc.GetTransform().Position();
        // The default step offset of 0.3 lies between the two ledges. The low one lifts the
        // controller to 1.28, while the high one holds it at 3 - 0.5 - 0.08 = 2.42.
        if (row.climbs) {
            EXPECT_GT(p.z, 4.f);
            EXPECT_NEAR(p.y, 1.08f + row.ledge, 0.02f);
        } else {
            EXPECT_NEAR(p.z, 3.f - cc.radius - cc.skinWidth, 0.02f);
            EXPECT_NEAR(p.y, 1.08f, 0.02f);
        }
    }
}

TEST_F(PhysicsTest, ControllerWalksUpGentleSlopesButNotSteepOnes) {
    for (float angle : {30.f, 60.f}) {
        SCOPED_TRACE(angle);
        ResetWorld();
        Box("Floor", {0, -0.5f, 0}, {40, 1, 40});
        auto& ramp = Box("Ramp", {0, 0, 6}, {10, 0.2f, 20});
        ramp.GetTransform().SetRotation(engine::Euler({-angle, 0, 0}));  // rises towards +z
        auto& cc = Controller({0, 1.1f, 0});
        for (int i = 0; i < 240; ++i) {
            Step();
            cc.Move(glm::vec3(0.f, -3.f, 3.f) / 60.f);
        }
        const glm::vec3 p = cc.GetTransform().Position();
        // The ramp's surface comes out of the floor near z = 6 and the moves ask for 12 forward,
        // so a climber has plenty of slope left to pass y = 2. On the 60 degree ramp the limit of
        // 1.3 allows a small rise over the resting height of 1.08.
        if (angle < cc.slopeLimit) {
            EXPECT_GT(p.y, 2.f) << "climbed";
        } else {
            EXPECT_LT(p.y, 1.3f) << "did not climb";
        }
    }
}

TEST_F(PhysicsTest, ControllerReportsTheCeilingAndIsPushedOutOfOverlaps) {
    Box("Floor", {0, -0.5f, 0}, {20, 1, 20});
    Box("Ceiling", {0, 3.f, 0}, {20, 0.2f, 20});
    auto& cc = Controller({0, 1.1f, 0});
    Step();
    // The ceiling's underside is at 2.9 and the capsule's top starts at 2.1, so a rise of 1 is cut
    // short at 2.82. The flags must be exactly Above, with no Below left over from the floor.
    EXPECT_EQ(cc.Move({0, 1.f, 0}), engine::CollisionAbove);
    EXPECT_NEAR(cc.GetTransform().Position().y + 1.f, 2.9f - cc.skinWidth, 2e-3f);

    // Something placed into the capsule pushes it out rather than being passed through.
    auto& crate = Box("Crate", {0.9f, 1.5f, 0}, {1, 1, 1});
    (void)crate;
    // The crate's face is at x = 0.4 and the capsule reaches 0.5, so they overlap by 0.1. The move
    // even heads into the crate, yet the controller has to end up at about -0.1 or further left.
    cc.Move({0.1f, 0, 0});
    EXPECT_LT(cc.GetTransform().Position().x, 0.4f - cc.radius + 1e-3f);
}

TEST_F(PhysicsTest, ControllerLandsOnAThinPlatformFromAFastFallAndIgnoresItsOwnColliders) {
    Box("Platform", {0, -0.025f, 0}, {20, 0.05f, 20});
    auto& cc = Controller({0, 30.f, 0});
    auto& hand = Spawn("Hand", &cc.GetTransform());
    hand.GetTransform().SetLocalPosition({0, 0, 0.8f});  // in front of the capsule, carried along
    hand.AddComponent<engine::SphereCollider>().radius = 0.2f;
    for (int frame = 0; frame < 120; ++frame) {
        Step();
        // The fall covers 0.83 a move against a platform 0.05 thick. The sideways part heads
        // towards the hand, whose sphere begins just 0.1 in front of the capsule, so a controller
        // blocked by its own child would not make the full 1 in x.
        cc.Move({0.5f / 60.f, -50.f / 60.f, 0.5f / 60.f});
    }
    EXPECT_NEAR(cc.GetTransform().Position().y, 1.f + cc.skinWidth, 2e-3f) << "on the platform, not through it";
    EXPECT_GT(cc.GetTransform().Position().x, 0.9f) << "its own child collider does not block it";
    EXPECT_TRUE(cc.isGrounded());
}

TEST_F(PhysicsTest, ShortMovesDoNothing) {
    Box("Floor", {0, -0.5f, 0}, {20, 1, 20});
    auto& cc = Controller({0, 1.5f, 0});
    Step();
    // 0.0005 is below the default minMoveDistance of 0.001, so the move is dropped whole: no flags
    // are raised and the position compares exactly equal. The controller also stays at 1.5 above
    // the floor, since falling comes from the downward motion passed to Move and not from Step.
    EXPECT_EQ(cc.Move({0.0005f, 0, 0}), engine::CollisionNone);
    EXPECT_EQ(cc.GetTransform().Position(), glm::vec3(0, 1.5f, 0));
}

}  // namespace
