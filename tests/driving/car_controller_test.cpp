// The arcade car on its four wheels: set-up, gears, drive and brake choices, the handbrake,
// steering, roll and yaw damping, the readout, input messages, and driving on a floor.
// Frames of 0.02 s: one physics step each.
#include <cmath>
#include <string>
#include <vector>

#include "driving/car_controller.h"
#include "engine/input/input.h"
#include "engine/ui/ui.h"
#include "tests/support/world_fixture.h"

namespace {

using driving::VantorCarController;
using engine::Rigidbody;
using engine::WheelCollider;

// Expected values such as the steering of 0.16 after one step are worked out from this length, so
// they have to change with it.
constexpr float kDt = 0.02f;

// Assembles the scene as text. carFields is pasted right after "fields": and so must be a complete
// JSON object with braces. Forward is +z and right is +x, which puts FL at x -0.8 and z 1.4.
std::string CarScene(bool floor, const std::string& carFields = "{}", float y = 0.6f) {
    // std::to_string writes plain decimals, such as -0.800000, which JSON accepts.
    auto wheel = [](const char* name, float x, float z) {
        return std::string(R"({ "name": ")") + name + R"(", "position": [)" + std::to_string(x) + ", 0, " +
               std::to_string(z) +
               R"(], "components": [ { "type": "WheelCollider", "fields": { "radius": 0.35 } } ] })";
    };
    // The actions have no bindings, so no device can move them. Tests set their values directly or
    // call the car's own input methods.
    std::string s = R"({ "scene": "Car", "inputActions": [
        { "name": "Accelerate", "kind": "value", "bindings": [] },
        { "name": "Brake", "kind": "value", "bindings": [] },
        { "name": "Steer", "kind": "value", "bindings": [] },
        { "name": "Handbrake", "kind": "button", "bindings": [] } ],
      "objects": [ )";
    // The box is 1 high and centred at -0.5, which puts the driving surface at height 0. The
    // trailing comma belongs to this piece because the car always follows it.
    if (floor)
        s +=
            R"({ "name": "Floor", "position": [0, -0.5, 0], "colliders": [ { "shape": "box", "size": [400, 1, 400] } ] }, )";
    // The chassis box is 0.5 high around 0.35, so its underside is 0.1 above the car's origin,
    // clear of the wheels' mounting points at 0. The bare child MeshFL stands in for a visible
    // wheel.
    s += R"({ "name": "Car", "position": [0, )" + std::to_string(y) + R"(, 0],
          "colliders": [ { "shape": "box", "size": [1.8, 0.5, 4], "center": [0, 0.35, 0] } ],
          "components": [
            { "type": "PlayerInput", "fields": { "actions": ["Accelerate", "Brake", "Steer", "Handbrake"] } },
            { "type": "VantorCarController", "fields": )" +
         carFields + R"( } ],
          "children": [ )" +
         wheel("FL", -0.8f, 1.4f) + ", " + wheel("FR", 0.8f, 1.4f) + ", " + wheel("RL", -0.8f, -1.4f) + ", " +
         wheel("RR", 0.8f, -1.4f) + R"(,
            { "name": "MeshFL" } ] } ] })";
    return s;
}

// Fields without the surrounding braces, so that further fields can be added before the object is
// closed.
const std::string kWheels = R"("wheelFL": { "object": "Car/FL", "component": "WheelCollider" },
    "wheelFR": { "object": "Car/FR", "component": "WheelCollider" },
    "wheelRL": { "object": "Car/RL", "component": "WheelCollider" },
    "wheelRR": { "object": "Car/RR", "component": "WheelCollider" })";

class CarTest : public test::WorldTest {
protected:
    // Returns void because the ASSERT macros need it. extraFields are added after the wheels:
    // "rearWheelDrive": false, for example, becomes the fifth field of the same object.
    void Load(bool floor, const std::string& extraFields = "", float y = 0.6f) {
        const std::string fields = "{ " + kWheels + (extraFields.empty() ? "" : ", " + extraFields) + " }";
        ASSERT_EQ(LoadScene(CarScene(floor, fields, y)), "") << LogText();
        car = World().Find("Car")->GetComponent<VantorCarController>();
        rb = World().Find("Car")->GetComponent<Rigidbody>();
        // The world owns both components. After ResetWorld the pointers are stale until Load or
        // the test itself sets them again.
        ASSERT_TRUE(car && rb);
    }
    // Looks the wheel up anew each time, so it stays correct after the world is rebuilt. The name
    // has to be that of an existing child, as the result is dereferenced at once.
    WheelCollider& Wheel(const char* name) {
        return *World().Find(std::string("Car/") + name)->GetComponent<WheelCollider>();
    }
    // Steps with the forward speed held at v (the car hangs in the air, nothing else moves it).
    void StepsAt(float v, int n) {
        for (int i = 0; i < n; ++i) {
            // Set again before each step, because gravity, drag and the wheels change it during
            // the step. A negative v drives the car backward.
            rb->SetVelocity(rb->GetTransform().Forward() * v);
            rb->SetAngularVelocity(glm::vec3(0.f));
            // Back to 50 m up each time, so the fall never adds up and the wheels find no ground
            // even in long runs.
            rb->GetTransform().SetPosition({0, 50, 0});
            Step(kDt);
        }
    }
    VantorCarController* car = nullptr;
    Rigidbody* rb = nullptr;
};

TEST_F(CarTest, SetUpAtCreation) {
    // No step is taken before the checks, so the values must already be in place when loading
    // ends.
    Load(false);
    EXPECT_FLOAT_EQ(rb->mass, 1200.f);
    EXPECT_EQ(rb->centerOfMass, glm::vec3(0, -0.25f, 0));
    EXPECT_FLOAT_EQ(rb->drag, 0.04f);
    EXPECT_FLOAT_EQ(rb->angularDrag, 0.05f);
    for (const char* name : {"FL", "FR", "RL", "RR"}) {
        SCOPED_TRACE(name);
        const WheelCollider& w = Wheel(name);
        EXPECT_FLOAT_EQ(w.suspensionDistance, 0.2f);
        // A quarter of 1200 kg's weight (2943 N) times the suspension force 1.5; damping 0.15 of that.
        EXPECT_FLOAT_EQ(w.suspensionSpring.spring, 4414.5f);
        // 4414.5 × 0.15 = 662.175.
        EXPECT_FLOAT_EQ(w.suspensionSpring.damper, 662.175f);
        EXPECT_FLOAT_EQ(w.suspensionSpring.targetPosition, 0.5f);
        EXPECT_EQ(w.forwardFriction, (engine::WheelFrictionCurve{0.4f, 1.2f, 0.8f, 0.6f, 1.f}));
        EXPECT_EQ(w.sidewaysFriction, (engine::WheelFrictionCurve{0.25f, 1.f, 0.5f, 0.75f, 1.f}));
    }
}

TEST_F(CarTest, MissingWheelDisablesTheCarWithAnError) {
    // Naming only one wheel is no error of the scene file, so loading succeeds and the car itself
    // has to notice the gap.
    ASSERT_EQ(LoadScene(CarScene(true, R"({ "wheelFL": { "object": "Car/FL", "component": "WheelCollider" } })")), "");
    car = World().Find("Car")->GetComponent<VantorCarController>();
    EXPECT_TRUE(Logged(engine::LogLevel::Error, "wheelFR is missing"));
    EXPECT_FALSE(car->Enabled());
    StepFor(0.5f, kDt);  // nothing breaks

    // A wheel destroyed later: the next physics step stops the car the same way.
    ResetWorld();
    // Loads a complete car, which must run at least one step in good order before a wheel is taken
    // away.
    Load(true);
    Step(kDt);
    // The car still refers to the destroyed wheel, so it has to check its wheels on each physics
    // step and not only at creation.
    World().Destroy(*World().Find("Car/RR"));
    StepFor(0.1f, kDt);
    EXPECT_TRUE(Logged(engine::LogLevel::Error, "wheelRR is missing"));
    EXPECT_FALSE(car->Enabled());
}

TEST_F(CarTest, DriveAndBrakeByPedalAndSpeed) {
    struct Row {
        const char* name;
        float accel, brake, v;
        bool frontDrive;
        float motorRatio;   // motor torque per driven wheel = throttle × motorTorque × this
        float brakeFactor;  // brake torque on all four = brakeTorque × 0.5 × this (|throttle| where it follows it)
        bool brakeFollowsThrottle;
    };
    // At full throttle in first gear each driven wheel gets 1 × 2200 × 2.5 = 5500; reverse gives
    // -5500. Holding at a standstill puts 3000 × 0.5 = 1500 on all four. The drive rows use 5 m/s,
    // below the first upshift at 9.435, so the ratio stays 2.5.
    const std::vector<Row> rows = {
        {"standing still, no pedal: hold", 0, 0, 0, false, 0, 1, false},
        {"full brake rolling forward at 10", 0, 1, 10, false, 0, 1, true},
        {"brake almost stopped: reverse", 0, 1, 0.05f, false, 2.5f, 0, false},
        {"brake between 0.1 and 0.5 forward: nothing", 0, 1, 0.3f, false, 0, 0, false},
        {"throttle rolling back slowly: nothing", 1, 0, -0.3f, false, 0, 0, false},
        {"throttle rolling back fast: brakes", 1, 0, -1.f, false, 0, 1, true},
        {"throttle in first gear", 1, 0, 5.f, false, 2.5f, 0, false},
        {"front-wheel drive", 1, 0, 5.f, true, 2.5f, 0, false},
        {"at top speed: no drive", 1, 0, 44.4f, false, 0, 0, false},
        {"at top speed backward: no drive", 0, 1, -44.4f, false, 0, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ResetWorld();
        Load(false, row.frontDrive ? R"("rearWheelDrive": false)" : "");
        car->OnAccelerate(row.accel);
        car->OnBrake(row.brake);
        // The throttle is smoothed towards the pedals, and 60 steps, or 1.2 s, bring it within
        // 0.001 of its target.
        StepsAt(row.v, 60);
        const float throttle = car->ThrottleInput();
        EXPECT_NEAR(throttle, row.accel - row.brake, 1e-3f);
        // Worked out from the throttle the car really has, so what is left of the smoothing does
        // not widen the tolerance.
        const float motor = throttle * 2200.f * row.motorRatio;
        WheelCollider& drivenL = row.frontDrive ? Wheel("FL") : Wheel("RL");
        WheelCollider& drivenR = row.frontDrive ? Wheel("FR") : Wheel("RR");
        // One wheel of the axle that is not driven, which must get no torque at all.
        WheelCollider& freeL = row.frontDrive ? Wheel("RL") : Wheel("FL");
        EXPECT_NEAR(drivenL.motorTorque, motor, 1e-2f);
        EXPECT_NEAR(drivenR.motorTorque, motor, 1e-2f);
        EXPECT_FLOAT_EQ(freeL.motorTorque, 0.f);
        const float brake = 3000.f * 0.5f * row.brakeFactor * (row.brakeFollowsThrottle ? std::abs(throttle) : 1.f);
        for (const char* w : {"FL", "FR", "RL", "RR"}) EXPECT_NEAR(Wheel(w).brakeTorque, brake, 1e-2f) << w;
    }
}

TEST_F(CarTest, GearsShiftOneStepAtATimeAtTheirPoints) {
    Load(false);
    // 30 m/s lies above all three upshift points, yet one step may raise the gear by just one.
    // Gears are counted from 0, so 1 is second gear.
    StepsAt(30.f, 1);
    EXPECT_EQ(car->CurrentGear(), 1) << "one change per step";
    StepsAt(30.f, 1);
    EXPECT_EQ(car->CurrentGear(), 2);
    StepsAt(30.f, 5);
    EXPECT_EQ(car->CurrentGear(), 3) << "fourth is the top";

    struct Row {
        float v;
        int from, to;
    };
    // Up above 9.435, 18.87, 28.305; down below 4.44, 8.88, 13.32 (at maxSpeedMs 44.4).
    const std::vector<Row> rows = {
        {9.43f, 0, 0},  {9.44f, 0, 1},  {18.86f, 1, 1}, {18.88f, 1, 2}, {28.3f, 2, 2}, {28.31f, 2, 3},
        {13.33f, 3, 3}, {13.31f, 3, 2}, {8.89f, 2, 2},  {8.87f, 2, 1},  {4.45f, 1, 1}, {4.43f, 1, 0},
    };
    // The starting gear is reached step by step: 40 m/s is above every upshift point and 0 is
    // below every downshift point.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.v);
        while (car->CurrentGear() != row.from) StepsAt(car->CurrentGear() < row.from ? 40.f : 0.f, 1);
        StepsAt(-row.v, 1);  // the shift points hold for both directions
        EXPECT_EQ(car->CurrentGear(), row.to);
    }
}

TEST_F(CarTest, EngineLoadIsRelativeToTheGearRatio) {
    Load(false);
    // 8 m/s is below the upshift at 9.435, so the gear stays at first.
    StepsAt(8.f, 3);
    ASSERT_EQ(car->CurrentGear(), 0);
    EXPECT_NEAR(car->Rpm(), 0.07207f, 1e-4f);  // 8 m/s of first gear's 111 (44.4 m/s × 2.5)
    StepsAt(40.f, 5);
    ASSERT_EQ(car->CurrentGear(), 3);
    // 0.8 × 44.4 = 35.52 m/s, far above the downshift at 13.32, so fourth gear is kept while the
    // load is read.
    StepsAt(0.8f * 44.4f, 1);
    EXPECT_NEAR(car->Rpm(), 1.f, 1e-4f) << "full at 0.8 × maxSpeedMs in fourth";
    // 40 / 35.52 would be about 1.13 without the limit.
    StepsAt(40.f, 1);
    EXPECT_FLOAT_EQ(car->Rpm(), 1.f) << "clamped";
}

TEST_F(CarTest, HandbrakeLocksTheRearAndLoosensItsGrip) {
    Load(false);
    // The pedal is held as well, to show that the handbrake takes its place: the front wheels get
    // nothing while it is on.
    car->OnBrake(1);
    car->OnHandbrake(true);
    StepsAt(10.f, 5);
    EXPECT_FLOAT_EQ(Wheel("FL").brakeTorque, 0.f);
    EXPECT_FLOAT_EQ(Wheel("FR").brakeTorque, 0.f);
    // Three times the brakeTorque of 3000, in full from the first steps on, because it does not
    // follow the smoothed throttle.
    EXPECT_FLOAT_EQ(Wheel("RL").brakeTorque, 9000.f);
    EXPECT_FLOAT_EQ(Wheel("RR").brakeTorque, 9000.f);
    // Half of the default tractionLoss of 0.85.
    EXPECT_NEAR(Wheel("RL").forwardFriction.stiffness, 0.425f, 1e-6f);
    EXPECT_NEAR(Wheel("RR").forwardFriction.stiffness, 0.425f, 1e-6f);
    EXPECT_FLOAT_EQ(Wheel("FL").forwardFriction.stiffness, 1.f);
    EXPECT_FLOAT_EQ(Wheel("RL").sidewaysFriction.stiffness, 1.f) << "sideways untouched";
    car->OnHandbrake(false);
    StepsAt(10.f, 1);
    // One step after the release the grip is back in full; it does not recover gradually.
    EXPECT_FLOAT_EQ(Wheel("RL").forwardFriction.stiffness, 1.f);
    EXPECT_FLOAT_EQ(Wheel("RR").forwardFriction.stiffness, 1.f);
    // Only the sign is checked, as the pedal's braking follows the throttle, which is still being
    // smoothed.
    EXPECT_GT(Wheel("FL").brakeTorque, 0.f) << "the pedal brakes all four again";
}

// The stiffness is the traction scale over tractionMultiplier; a multiplier of 0 must not make
// it 0 / 0.
TEST_F(CarTest, RearStiffnessHoldsForEveryTractionMultiplier) {
    struct Row {
        float tractionMultiplier;
        float tractionLoss;
        float withHandbrake;
    };
    // The stiffness is half of tractionLoss whatever the multiplier: 0.85 gives 0.425 with 1.2 and
    // with 0 alike, and 0.6 gives 0.3.
    for (const Row& row :
         std::vector<Row>{{1.2f, 0.85f, 0.425f}, {0.f, 0.85f, 0.425f}, {0.f, 0.6f, 0.3f}, {3.f, 1.f, 0.5f}}) {
        SCOPED_TRACE(row.tractionMultiplier);
        ResetWorld();
        Load(false, "\"tractionMultiplier\": " + std::to_string(row.tractionMultiplier) +
                        ", \"tractionLoss\": " + std::to_string(row.tractionLoss));
        StepsAt(10.f, 1);
        // Compared exactly: without the handbrake the stiffness is 1, even where the multiplier is
        // 0.
        EXPECT_EQ(Wheel("RL").forwardFriction.stiffness, 1.f);
        car->OnHandbrake(true);
        StepsAt(10.f, 1);
        EXPECT_NEAR(Wheel("RL").forwardFriction.stiffness, row.withHandbrake, 1e-6f);
        EXPECT_NEAR(Wheel("RR").forwardFriction.stiffness, row.withHandbrake, 1e-6f);
        // The multiplier itself goes into the curve's peak value, which is why it has to cancel
        // out of the stiffness.
        EXPECT_EQ(Wheel("RL").forwardFriction.extremumValue, row.tractionMultiplier);
        car->OnHandbrake(false);
        StepsAt(10.f, 1);
        EXPECT_EQ(Wheel("RR").forwardFriction.stiffness, 1.f);
    }
}

TEST_F(CarTest, WithoutATopSpeedOrStandingTheEngineLoadReadsZero) {
    struct Row {
        float maxSpeedMs;
        float speed;
    };
    // A top speed of 0 would lead to a division by zero, 0 / 0 when standing, and a negative one
    // to a negative load. The last row has a normal top speed and simply stands still.
    for (const Row& row : std::vector<Row>{{0.f, 0.f}, {0.f, 5.f}, {0.f, -5.f}, {-10.f, 5.f}, {44.4f, 0.f}}) {
        SCOPED_TRACE(testing::Message() << row.maxSpeedMs << " at " << row.speed);
        ResetWorld();
        Load(false, "\"maxSpeedMs\": " + std::to_string(row.maxSpeedMs));
        StepsAt(row.speed, 3);
        EXPECT_EQ(car->Rpm(), 0.f);
        // The third label shows the load as a percentage, so a value that is not finite would show
        // up in its text too.
        const std::string readout = World().Module<engine::GuiRecorder>().At(2).text;
        EXPECT_EQ(readout, "Handbrake: False  RPM: 0%");
    }
}

TEST_F(CarTest, SteeringFollowsItsInputSmoothly) {
    Load(false);
    car->OnSteer(1);
    StepsAt(0, 1);
    EXPECT_NEAR(car->SteerInput(), 0.16f, 1e-5f);      // smoothing 8 × 0.02 s of the way to full lock
    EXPECT_NEAR(Wheel("FL").steerAngle, 5.6f, 1e-4f);  // of 35°
    EXPECT_NEAR(Wheel("FR").steerAngle, 5.6f, 1e-4f);
    EXPECT_FLOAT_EQ(Wheel("RL").steerAngle, 0.f);
    // Each step leaves 0.84 of the remaining difference, so after 100 steps practically nothing is
    // left.
    StepsAt(0, 100);
    EXPECT_NEAR(Wheel("FL").steerAngle, 35.f, 1e-3f);
    car->OnSteer(-2.f);  // used as delivered
    StepsAt(0, 200);
    // Twice full lock the other way, -2 × 35, with no limit applied to the angle.
    EXPECT_NEAR(Wheel("FR").steerAngle, -70.f, 1e-2f);
}

// Reads the car's torque after its physics step and before the wheels add theirs.
class TorqueProbe final : public engine::Component {
public:
    // Components with a higher order run later, so the car has already added its torque for this
    // step.
    int ExecutionOrder() const override { return 1000; }
    void FixedUpdate() override { torque = GetWorld().Find("Car")->GetComponent<Rigidbody>()->PendingTorque(); }
    // Holds the value of the latest physics step, so tests read it right after the Step they are
    // interested in.
    glm::vec3 torque{0.f};
};

TEST_F(CarTest, NoRollTorqueWithAFrontWheelInTheAir) {
    // Lifted: the floor only under the right side, and slow: no torque at all.
    const std::string scene = CarScene(false, "{ " + kWheels + " }", 0.5f);
    std::string withHalfFloor = scene;
    // The slab is 10 wide around x 5.4 and so begins at 0.4. The right wheels at 0.8 stand over it
    // and the left ones at -0.8 over nothing. It goes in front of the car in the object list.
    withHalfFloor.replace(
        withHalfFloor.find(R"({ "name": "Car")"), 0,
        R"({ "name": "Half", "position": [5.4, -0.5, 0], "colliders": [ { "shape": "box", "size": [10, 1, 40] } ] }, )");
    ASSERT_EQ(LoadScene(withHalfFloor), "") << LogText();
    car = World().Find("Car")->GetComponent<VantorCarController>();
    rb = World().Find("Car")->GetComponent<Rigidbody>();
    auto& probe2 = Spawn("Probe").AddComponent<TorqueProbe>();
    // The wheels have to be stepped before their ground contact can be read.
    Step(kDt);
    Step(kDt);
    ASSERT_FALSE(Wheel("FL").isGrounded());
    ASSERT_TRUE(Wheel("FR").isGrounded());
    // Rules out the yaw damping, which acts above 5 m/s, so that any torque found could come only
    // from the roll part.
    rb->SetVelocity(glm::vec3(0.f));
    Step(kDt);
    EXPECT_EQ(probe2.torque, glm::vec3(0.f));
}

TEST_F(CarTest, RollTorqueMatchesTheFrontLoads) {
    Load(true, "", 0.5f);
    StepFor(2.f, kDt);
    auto& probe = Spawn("Probe").AddComponent<TorqueProbe>();
    // A roll of 1.5 rad/s presses one side down and lifts the other. Without it both front loads
    // would be nearly equal and there would be no torque to measure.
    rb->SetAngularVelocity(rb->GetTransform().Forward() * 1.5f);
    Step(kDt);
    engine::WheelHit l, r;
    // The loads are read before the next step because the car works with those of the step before;
    // afterwards they would have changed.
    ASSERT_TRUE(Wheel("FL").GetGroundHit(l));
    ASSERT_TRUE(Wheel("FR").GetGroundHit(r));
    // Makes sure the comparison below is not between two values close to zero.
    ASSERT_GT(std::abs(l.force - r.force), 1.f);
    const glm::vec3 forward = rb->GetTransform().Forward();
    rb->SetVelocity(glm::vec3(0.f));  // below 5 m/s: no yaw damping
    Step(kDt);
    // With 3000 on the left and 2000 on the right, for example, the torque about the forward axis
    // would be 1000 × -0.3 = -300.
    EXPECT_NEAR(glm::dot(probe.torque, forward), (l.force - r.force) * -0.3f, std::abs(l.force - r.force) * 1e-3f);
}

TEST_F(CarTest, YawIsDampedAboveFiveMetresPerSecond) {
    struct Row {
        float v;
        float torque;  // about up, for 1 rad/s of yaw
    };
    // Both 10 and -6 m/s give -200, so the damping depends neither on the direction nor on how far
    // the speed is above 5.
    for (const Row& row : std::vector<Row>{{10.f, -200.f}, {-6.f, -200.f}, {4.f, 0.f}}) {
        SCOPED_TRACE(row.v);
        ResetWorld();
        Load(false);
        auto& probe = Spawn("Probe").AddComponent<TorqueProbe>();
        // Set by hand and not through StepsAt, which would clear the very spin that is to be
        // damped. The car is in the air, so the damping needs no wheel contact.
        rb->SetVelocity(rb->GetTransform().Forward() * row.v);
        rb->SetAngularVelocity({0, 1, 0});
        Step(kDt);
        EXPECT_NEAR(probe.torque.y, row.torque, 1e-3f);
    }
}

TEST_F(CarTest, ReadoutShowsSpeedGearInputsAndLoad) {
    Load(false);
    StepsAt(0, 1);
    auto& gui = World().Module<engine::GuiRecorder>();
    ASSERT_EQ(gui.Count(), 3);
    EXPECT_EQ(gui.At(0).text, "Speed: 0.0 km/h  Gear: 1");
    EXPECT_EQ(gui.At(1).text, "Steer: 0.00  Throttle: 0.00");
    EXPECT_EQ(gui.At(2).text, "Handbrake: False  RPM: 0%");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(gui.At(i).rect.x, 10.f);
        // The lines are 20 apart, at 10, 30 and 50.
        EXPECT_EQ(gui.At(i).rect.y, 10.f + 20.f * static_cast<float>(i));
        EXPECT_EQ(gui.At(i).rect.width, 300.f);
        EXPECT_EQ(gui.At(i).rect.height, 25.f);
    }
    car->OnHandbrake(true);
    car->OnSteer(1);
    StepsAt(-2.f, 1);
    // The readout runs after the frame's physics step: the speed it shows is after that step.
    const std::string speed = gui.At(0).text;
    // -2 m/s is -7.2 km/h, but the step itself changes the speed a little, so only the beginning
    // of the number is compared.
    EXPECT_EQ(speed.rfind("Speed: -7.", 0), 0u) << speed;
    EXPECT_EQ(gui.At(1).text, "Steer: 0.16  Throttle: 0.00");
    // 2 of first gear's 111 m/s is 1.8 %, shown as 2. The load is taken from the amount of the
    // speed, so it is positive in reverse too.
    EXPECT_EQ(gui.At(2).text, "Handbrake: True  RPM: 2%");
}

TEST_F(CarTest, InputMessagesSetTheRawInputs) {
    Load(false);
    auto& input = engine::InputSystem::Of(World());
    // Goes through the input system, so the message from the action to the car is tested as well.
    // A one-dimensional action uses the first number.
    input.FindAction("Accelerate")->SetValue({0.7f, 0});
    input.FindAction("Handbrake")->SetValue({1, 0});
    StepsAt(5.f, 60);
    EXPECT_NEAR(car->ThrottleInput(), 0.7f, 1e-3f);
    EXPECT_TRUE(car->Handbrake());
    // The return to 0 has to reach the car as a message too, or it would keep the last pedal
    // value.
    input.FindAction("Accelerate")->SetValue({0, 0});
    input.FindAction("Handbrake")->SetValue({0, 0});
    StepsAt(5.f, 60);
    EXPECT_NEAR(car->ThrottleInput(), 0.f, 1e-3f) << "a released pedal reads 0";
    EXPECT_FALSE(car->Handbrake()) << "released";
}

TEST_F(CarTest, DrivesOnAFloorAndStopsUpright) {
    Load(true, R"("wheelMeshFL": { "object": "Car/MeshFL" })", 0.5f);
    // Lets the car drop onto its springs and come to rest before its height is measured.
    StepFor(2.f, kDt);
    const float restY = rb->GetTransform().Position().y;
    // 0.35 of radius and half of the 0.2 of suspension make 0.45.
    EXPECT_NEAR(restY, 0.45f, 0.05f) << "wheels of radius 0.35 on half-compressed 0.2 m springs";
    EXPECT_LT(glm::length(rb->velocity()), 0.05f) << "held still";
    for (const char* w : {"FL", "FR", "RL", "RR"}) EXPECT_TRUE(Wheel(w).isGrounded()) << w;

    car->OnAccelerate(1);
    StepFor(4.f, kDt);
    EXPECT_GT(car->ForwardSpeed(), 8.f);
    // Shows that the car changed up while really driving, not only at the speeds imposed in the
    // gear test.
    EXPECT_GT(car->CurrentGear(), 0);
    EXPECT_GT(rb->GetTransform().Up().y, 0.98f);
    EXPECT_NEAR(std::abs(rb->GetTransform().Position().x), 0.f, 0.2f) << "straight on";
    glm::vec3 meshPos, wheelPos;
    glm::quat wheelRot;
    Wheel("FL").GetWorldPose(wheelPos, wheelRot);
    meshPos = World().Find("Car/MeshFL")->GetTransform().Position();
    EXPECT_LT(glm::length(meshPos - wheelPos), 0.5f) << "the mesh follows its wheel (one step behind)";

    car->OnAccelerate(0);
    car->OnBrake(1);
    // 0.3 m/s lies where a held brake pedal neither brakes nor drives. Closer to a standstill the
    // same pedal would start to reverse the car.
    EXPECT_TRUE(StepUntil([&] { return std::abs(car->ForwardSpeed()) < 0.3f; }, 10.f, kDt));
    car->OnBrake(0);
    StepFor(2.f, kDt);
    EXPECT_LT(glm::length(rb->velocity()), 0.1f) << "no pedal at a standstill holds the car";
    EXPECT_GT(rb->GetTransform().Up().y, 0.98f);

    car->OnAccelerate(1);
    car->OnSteer(1);
    StepFor(3.f, kDt);
    EXPECT_GT(rb->GetTransform().Position().x, 1.f) << "turns right";
    EXPECT_GT(rb->GetTransform().Up().y, 0.9f);
}

// At speed the body still rides on its springs: nothing it does at 44 m/s feeds its bounce, and
// the chassis stays well clear of the floor all the way.
TEST_F(CarTest, StaysOnItsWheelsUpToTopSpeed) {
    for (float throttle : {0.3f, 1.f}) {
        SCOPED_TRACE(throttle);
        ResetWorld();
        // The car is placed on a road of its own, 3000 long and reaching to z 2900. In 42 s at no
        // more than about 44.4 m/s the car covers less than 1900, so it never runs off the end.
        std::string scene = CarScene(false, "{ " + kWheels + " }", 0.5f);
        scene.replace(
            scene.find(R"({ "name": "Car")"), 0,
            R"({ "name": "Road", "position": [0, -0.5, 1400], "colliders": [ { "shape": "box", "size": [40, 1, 3000] } ] }, )");
        ASSERT_EQ(LoadScene(scene), "") << LogText();
        car = World().Find("Car")->GetComponent<VantorCarController>();
        rb = World().Find("Car")->GetComponent<Rigidbody>();
        car->OnAccelerate(throttle);
        StepFor(2.f, kDt);  // under way, the first squat settled
        // Start values beyond anything the loop can measure, so the first step replaces them.
        float lowest = 1e9f, highest = -1e9f, fastestBounce = 0;
        int airborne = 0;
        // 2000 steps are 40 s, long enough to reach top speed even with the throttle at 0.3.
        for (int i = 0; i < 2000; ++i) {
            Step(kDt);
            const engine::Transform& t = rb->GetTransform();
            // The four lower corners of the chassis box. Taking each one separately catches pitch
            // and roll that the car's centre would not show.
            for (float x : {-0.9f, 0.9f})
                for (float z : {-2.f, 2.f}) {
                    lowest = std::min(lowest, t.TransformPoint({x, 0.1f, z}).y);  // the chassis' underside
                    highest = std::max(highest, t.TransformPoint({x, 0.1f, z}).y);
                }
            fastestBounce = std::max(fastestBounce, std::abs(rb->velocity().y));
            // Adds one for each wheel in each step, so a single lost contact in the whole drive
            // makes the count nonzero.
            for (const char* w : {"FL", "FR", "RL", "RR"}) airborne += Wheel(w).isGrounded() ? 0 : 1;
        }
        EXPECT_GT(car->ForwardSpeed(), 44.f) << "at top speed";
        // At rest the underside is near 0.55, the car's 0.45 plus 0.1, so the two limits allow
        // about 0.15 either way.
        EXPECT_GT(lowest, 0.4f) << "the chassis never nears the floor";
        EXPECT_LT(highest, 0.7f) << "nor jumps";
        EXPECT_LT(fastestBounce, 0.1f);
        EXPECT_EQ(airborne, 0) << "no wheel leaves the floor";
        EXPECT_GT(rb->GetTransform().Up().y, 0.99f);
    }
}

}  // namespace
