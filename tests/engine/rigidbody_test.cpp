// Rigid bodies on Bullet: falling onto the floor, forces, impulses, drag, torque, the centre of
// mass, and teleports by a moved transform. Frames of 0.02 s give one fixed step each.
#include <cmath>

#include "engine/physics/physics.h"
#include "engine/physics/rigidbody.h"
#include "engine/physics/wheel_collider.h"
#include "tests/support/world_fixture.h"

namespace {

using engine::BoxCollider;
using engine::ForceMode;
using engine::Rigidbody;

// Expected speeds are computed from this value, so it has to match the world's fixed step. Another
// frame length would give no step or several per call and shift every product with it.
constexpr float kDt = 0.02f;

class RigidbodyTest : public test::WorldTest {
protected:
    // The box is 1 m thick and centred at -0.5, so its top face lies at y = 0 and heights in the
    // tests read as heights above the floor.
    void Floor() {
        auto& o = Spawn("Floor");
        o.AddComponent<BoxCollider>().size = {50, 1, 50};
        o.GetTransform().SetPosition({0, -0.5f, 0});
    }
    // Makes a 1 m cube, so its rest height on the floor is 0.5. The reference belongs to an object
    // of the current world: after ResetWorld a test has to make a new crate, as the force and
    // torque tests do.
    Rigidbody& Crate(glm::vec3 position, float mass = 1.f) {
        auto& o = Spawn("Crate");
        o.GetTransform().SetPosition(position);
        o.AddComponent<BoxCollider>().size = {1, 1, 1};
        auto& rb = o.AddComponent<Rigidbody>();
        rb.mass = mass;
        return rb;
    }
    void Steps(int n) {
        for (int i = 0; i < n; ++i) Step(kDt);
    }
};

TEST_F(RigidbodyTest, FallingCrateComesToRestOnTheFloor) {
    Floor();
    Rigidbody& rb = Crate({0, 3, 0});
    // Ten steps are 0.2 s, which gives about 9.81 × 0.2 = 1.96 m/s downward and a fall of some 0.2
    // m. The crate's underside starts 2.5 m up, so it is still in the air here.
    Steps(10);
    EXPECT_LT(rb.velocity().y, -1.f) << "falling";
    EXPECT_LT(rb.GetTransform().Position().y, 3.f);
    // Four more seconds. The 2.5 m drop takes about 0.7 s, and the rest is time to settle before
    // the speeds are checked.
    Steps(200);
    EXPECT_NEAR(rb.GetTransform().Position().y, 0.5f, 0.03f) << "resting on the floor, half its size up";
    EXPECT_LT(glm::length(rb.velocity()), 0.05f);
    EXPECT_LT(glm::length(rb.angularVelocity()), 0.05f);
}

TEST_F(RigidbodyTest, GravityAccelerationAndSwitch) {
    // The mass of 5 kg must not matter: free fall reaches 9.81 m/s after 1 s for any mass. There
    // is no floor, and the height leaves room to fall.
    Rigidbody& rb = Crate({0, 100, 0}, 5.f);
    Steps(50);  // 1 s of free fall
    EXPECT_NEAR(rb.velocity().y, -9.81f, 0.05f);
    // The switch is a plain field read by later steps. Speed already gained stays, so the test
    // compares with the speed at this moment and not with zero.
    rb.useGravity = false;
    const float vy = rb.velocity().y;
    Steps(10);
    EXPECT_NEAR(rb.velocity().y, vy, 1e-4f);
}

TEST_F(RigidbodyTest, ForceModesChangeVelocityByMass) {
    struct Row {
        const char* name;
        ForceMode mode;
        float expected;  // m/s after one step of 10 N on 2 kg
    };
    // With 10 on 2 kg the rows expect 0.1, 0.2, 5 and 10 m/s. Mass divides the force and the
    // impulse only, and the step length scales the force and the acceleration only.
    const std::vector<Row> rows = {
        {"force: F / m × dt", ForceMode::Force, 10.f / 2.f * kDt},
        {"acceleration: a × dt", ForceMode::Acceleration, 10.f * kDt},
        {"impulse: J / m", ForceMode::Impulse, 10.f / 2.f},
        {"velocity change", ForceMode::VelocityChange, 10.f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh world for each row keeps the speed gained in one mode out of the next row's
        // reading.
        ResetWorld();
        Rigidbody& rb = Crate({0, 10, 0}, 2.f);
        rb.useGravity = false;
        rb.angularDrag = 0;
        rb.AddForce({10, 0, 0}, row.mode);
        Step(kDt);
        EXPECT_NEAR(rb.velocity().x, row.expected, 1e-4f);
        // No force is added before this second step, so a pending force that was not cleared would
        // double the first row from 0.1 to 0.2.
        Step(kDt);
        EXPECT_NEAR(rb.velocity().x, row.expected, 1e-4f) << "a force acts for one step only";
    }
}

TEST_F(RigidbodyTest, DragDampsLinearVelocity) {
    Rigidbody& rb = Crate({0, 10, 0});
    rb.useGravity = false;
    rb.drag = 5.f;
    rb.SetVelocity({10, 0, 0});
    Step(kDt);
    EXPECT_NEAR(rb.velocity().x, 9.f, 1e-4f);  // 10 m/s less drag × dt of it: 5 × 0.02 = a tenth
    rb.drag = 100.f;                           // more than one step can take: stops, never reverses
    // Here drag × dt is 100 × 0.02 = 2. Without a lower bound the factor 1 − 2 = −1 would turn 9
    // m/s into −9.
    Step(kDt);
    EXPECT_FLOAT_EQ(rb.velocity().x, 0.f);
}

TEST_F(RigidbodyTest, TorqueAndOffCentreForceTurnTheBody) {
    Rigidbody& rb = Crate({0, 10, 0});
    rb.useGravity = false;
    // Drag on the turn would take a share of the 0.12 rad/s expected after the step.
    rb.angularDrag = 0;
    rb.AddTorque({0, 1, 0});
    Step(kDt);
    // A 1 m cube of 1 kg: I = m (1 + 1) / 12 = 1/6, so 1 N m turns it by 6 rad/s² for 0.02 s.
    EXPECT_NEAR(rb.angularVelocity().y, 0.12f, 2e-3f);

    ResetWorld();
    Rigidbody& pushed = Crate({0, 10, 0});
    pushed.useGravity = false;
    // The arm from the centre is (0.5, 0, 0), and its cross product with (0, 0, 1) is (0, −0.5,
    // 0). The pending torque is read before the step, while the force still waits to be applied.
    pushed.AddForceAtPosition({0, 0, 1}, {0.5f, 10, 0});  // on the right edge, forward
    EXPECT_NEAR(pushed.PendingTorque().y, -0.5f, 1e-5f) << "r × F about up";
    Step(kDt);
    // This crate keeps its default angular drag, so only the directions are checked: forward, and
    // a negative turn about up.
    EXPECT_GT(pushed.velocity().z, 0.f);
    EXPECT_LT(pushed.angularVelocity().y, 0.f);
}

TEST_F(RigidbodyTest, CentreOfMassIsWherePointVelocitiesTurnAbout) {
    Rigidbody& rb = Crate({0, 10, 0});
    rb.useGravity = false;
    // The offset is in the object's own space: 0.25 below an origin at 10 gives 9.75 in the world.
    rb.centerOfMass = {0, -0.25f, 0};
    Step(kDt);
    EXPECT_NEAR(rb.WorldCenterOfMass().y, 9.75f, 1e-4f);
    EXPECT_NEAR(rb.GetTransform().Position().y, 10.f, 1e-4f) << "setting it does not move the object";
    rb.SetAngularVelocity({0, 0, 1});
    // The point is 10.75 − 9.75 = 1 m above the centre of mass, so a turn of 1 rad/s about z moves
    // it at −1 m/s along x. Measured from the object's origin the arm would be 0.75 and the speed
    // −0.75.
    const glm::vec3 top = rb.GetPointVelocity({0, 10.75f, 0});
    EXPECT_NEAR(top.x, -1.f, 1e-4f) << "1 m above the centre of mass, turning about z";
}

TEST_F(RigidbodyTest, MovedTransformIsATeleport) {
    Floor();
    Rigidbody& rb = Crate({0, 0.5f, 0});
    // The crate rests at x = 0 before it is moved, so a body that wrote its old pose back over the
    // transform would show as x = 0 after the next step.
    Steps(20);
    rb.GetTransform().SetPosition({5, 4, 0});
    Step(kDt);
    EXPECT_NEAR(rb.GetTransform().Position().x, 5.f, 1e-3f);
    // One step of gravity from rest lowers it by about 9.81 × 0.02² = 0.004 m, well within the 0.1
    // m allowed.
    EXPECT_GT(rb.GetTransform().Position().y, 3.9f);
}

TEST_F(RigidbodyTest, DisabledBodyStandsStill) {
    Rigidbody& rb = Crate({0, 10, 0});
    rb.SetEnabled(false);
    // In these 0.4 s an enabled body would fall about 0.8 m. The second run of the same length
    // shows that enabling it again lets gravity act.
    Steps(20);
    EXPECT_FLOAT_EQ(rb.GetTransform().Position().y, 10.f);
    rb.SetEnabled(true);
    Steps(20);
    EXPECT_LT(rb.GetTransform().Position().y, 10.f);
}

}  // namespace

namespace {

// A wheel finds its body above it at the step, and warns once when there is none.
class WheelTest : public RigidbodyTest {};

TEST_F(WheelTest, WheelHoldsItsBodyUpAndFindsItLate) {
    Floor();
    auto& car = Spawn("Body");
    // The wheel sits at the body's origin and reaches 0.4 + 0.3 = 0.7 m down, so from 0.6 it
    // touches the floor at the first step and settles towards 0.55.
    car.GetTransform().SetPosition({0, 0.6f, 0});
    auto& wheelObj = Spawn("Wheel", &car.GetTransform());
    auto& wheel = wheelObj.AddComponent<engine::WheelCollider>();  // before the body exists
    wheel.radius = 0.4f;
    wheel.suspensionDistance = 0.3f;
    auto& rb = car.AddComponent<Rigidbody>();
    rb.mass = 100.f;
    // A single contact under the centre does not right a tilted body, so the drag slows any turn
    // that starts.
    rb.angularDrag = 10.f;
    Steps(150);
    EXPECT_TRUE(wheel.isGrounded());
    engine::WheelHit hit;
    ASSERT_TRUE(wheel.GetGroundHit(hit));
    EXPECT_NEAR(hit.force, 981.f, 10.f) << "one wheel carries all of 100 kg";
    // At rest the suspension sits at its target: half of 0.3 m compressed.
    EXPECT_NEAR(car.GetTransform().Position().y, 0.4f + 0.15f, 0.02f);
    EXPECT_EQ(CountLogs(engine::LogLevel::Warning), 0) << LogText();

    auto& lone = Spawn("Lone").AddComponent<engine::WheelCollider>();
    // Three steps without a body must still give one warning, so the wheel remembers that it has
    // warned.
    Steps(3);
    EXPECT_EQ(CountLogs(engine::LogLevel::Warning, "has no Rigidbody"), 1);
    EXPECT_FALSE(lone.isGrounded());
}

// The damper works on how fast the ray to the ground shortens: a tilted body gliding over a flat
// floor, however fast, does not compress its spring.
TEST_F(WheelTest, DamperReadsTheApproachToTheGroundNotTheBodysSpeed) {
    Floor();
    auto& car = Spawn("Body");
    auto& wheel = Spawn("Wheel", &car.GetTransform()).AddComponent<engine::WheelCollider>();
    wheel.radius = 0.4f;
    wheel.suspensionDistance = 0.3f;
    auto& rb = car.AddComponent<Rigidbody>();
    rb.mass = 100.f;
    const float tilt = 5.f * 3.14159265f / 180.f;
    // Puts the car back in the same pose before each reading, so the spring is compressed equally
    // every time and the given velocity alone changes the load. The spin is cleared as well, since
    // the step before may have turned the body.
    auto loadAt = [&](glm::vec3 velocity) {
        car.GetTransform().SetPositionAndRotation({0, 0.55f, 0}, glm::angleAxis(tilt, glm::vec3(1, 0, 0)));
        rb.SetVelocity(velocity);
        rb.SetAngularVelocity(glm::vec3(0.f));
        Step(kDt);
        engine::WheelHit hit;
        EXPECT_TRUE(wheel.GetGroundHit(hit));
        return hit.force;
    };
    // The load with no motion is the spring's share. Subtracting it leaves what the damper adds.
    const float still = loadAt(glm::vec3(0.f));
    struct Row {
        glm::vec3 velocity;
        float extra;  // N over the load standing still
    };
    // At 5 degrees a drop of h shortens the ray by h / cos(tilt), so sinking at 0.1 m/s adds 4500
    // × 0.1 / 0.996 ≈ 452 N. Gliding at 40 m/s must add nothing; using the body's speed along the
    // ray would add 40 × sin(5°) × 4500, about 15.7 kN.
    const std::vector<Row> rows = {
        {{0, 0, 40}, 0.f},
        {{0, 0, -40}, 0.f},
        {{40, 0, 0}, 0.f},
        {{0, -0.1f, 0}, 4500.f * 0.1f / std::cos(tilt)},  // sinking: the slanted ray shortens faster
        {{0, -0.1f, 40}, 4500.f * 0.1f / std::cos(tilt)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.velocity.x << " " << row.velocity.y << " " << row.velocity.z);
        EXPECT_NEAR(loadAt(row.velocity) - still, row.extra, 1.f);
    }
}

TEST_F(WheelTest, FrictionCurveRisesToTheExtremumAndFallsToTheAsymptote) {
    // The first pair is the slip and value of the peak, the second those of the tail, and the last
    // a factor left at 1. Slip 0.2 is half way up to 1.2 and gives 0.6; slip 0.6 is half way down
    // from 1.2 to 0.6 and gives 0.9. Beyond 0.8 the value stays at 0.6, and a negative slip counts
    // by its size.
    const engine::WheelFrictionCurve c{0.4f, 1.2f, 0.8f, 0.6f, 1.f};
    struct Row {
        float slip, value;
    };
    for (const Row& row :
         std::vector<Row>{{0, 0}, {0.2f, 0.6f}, {0.4f, 1.2f}, {0.6f, 0.9f}, {0.8f, 0.6f}, {3.f, 0.6f}, {-0.2f, 0.6f}}) {
        SCOPED_TRACE(row.slip);
        EXPECT_NEAR(c.Evaluate(row.slip), row.value, 1e-5f);
    }
}

}  // namespace

namespace {

class WheelFileTest : public test::WorldTest {};

TEST_F(WheelFileTest, CurvesAndSpringsLoadByNameAndBadKeysNameThePlace) {
    // LoadScene returns the error text, so an empty string means the scene loaded. The nested
    // objects name only some of their keys, to show that a partial object is laid over the
    // defaults and does not replace them.
    ASSERT_EQ(
        LoadScene(
            R"({ "objects": [ { "name": "Car", "components": [ { "type": "Rigidbody", "fields": { "mass": 900, "centerOfMass": [0, -0.3, 0] } } ],
      "children": [ { "name": "W", "components": [ { "type": "WheelCollider", "fields": {
        "suspensionSpring": { "spring": 20000, "targetPosition": 0.3 },
        "sidewaysFriction": { "stiffness": 0.5 } } } ] } ] } ] })"),
        "")
        << LogText();
    auto* w = World().Find("Car/W")->GetComponent<engine::WheelCollider>();
    EXPECT_FLOAT_EQ(w->suspensionSpring.spring, 20000.f);
    EXPECT_FLOAT_EQ(w->suspensionSpring.damper, 4500.f) << "unset keys keep their defaults";
    EXPECT_FLOAT_EQ(w->suspensionSpring.targetPosition, 0.3f);
    EXPECT_FLOAT_EQ(w->sidewaysFriction.stiffness, 0.5f);
    EXPECT_FLOAT_EQ(w->sidewaysFriction.extremumSlip, 0.2f);
    EXPECT_FLOAT_EQ(World().Find("Car")->GetComponent<Rigidbody>()->mass, 900.f);

    ResetWorld();
    // The message must lead from the file to the field to the wrong key inside it, since the key
    // alone could belong to either friction curve.
    const std::string err = LoadScene(
        R"({ "objects": [ { "name": "Car", "components": [ { "type": "WheelCollider", "fields": { "forwardFriction": { "grip": 1 } } } ] } ] })",
        "bad.scene.json");
    EXPECT_NE(err.find("bad.scene.json"), std::string::npos) << err;
    EXPECT_NE(err.find("forwardFriction"), std::string::npos) << err;
    EXPECT_NE(err.find("grip"), std::string::npos) << err;
}

}  // namespace
