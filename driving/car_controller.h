#pragma once
// The arcade car: a rigid body on four wheel colliders, four forward gears picked from the speed,
// drive on one axle, hold-still and pedal braking, a handbrake that locks and loosens the rear,
// front steering, roll and yaw damping, and a corner readout of speed, gear and inputs.
#include <array>
#include <limits>

#include "engine/core/scene.h"
#include "engine/physics/rigidbody.h"
#include "engine/physics/wheel_collider.h"

namespace driving {

class VantorCarController final : public engine::Component {
public:
    using Requires = std::tuple<engine::Rigidbody>;

    engine::Ref<engine::WheelCollider> wheelFL;
    engine::Ref<engine::WheelCollider> wheelFR;
    engine::Ref<engine::WheelCollider> wheelRL;
    engine::Ref<engine::WheelCollider> wheelRR;
    engine::Ref<engine::Transform> wheelMeshFL;  // optional meshes
    engine::Ref<engine::Transform> wheelMeshFR;
    engine::Ref<engine::Transform> wheelMeshRL;
    engine::Ref<engine::Transform> wheelMeshRR;
    float mass = 1200.f;           // kg; also scales the springs
    float centreOfMassY = -0.25f;  // m, local
    float motorTorque = 2200.f;    // N·m per driven wheel, before the gear ratio
    float maxSpeedMs = 44.4f;      // m/s; no drive above it; sets the shift points
    float brakeTorque = 3000.f;    // N·m
    float maxSteerAngle = 35.f;    // degrees
    float tractionMultiplier = 1.2f;
    float tractionLoss = 0.85f;  // rear forward stiffness under the handbrake is tractionLoss × 0.5
    float suspensionForce = 1.5f;
    float suspensionDamping = 0.15f;  // damper as a fraction of the spring
    float airDrag = 0.04f;
    bool rearWheelDrive = true;
    float steerSmoothing = 8.f;      // 1/s
    float throttleSmoothing = 12.f;  // 1/s

    static constexpr int NumGears = 4;
    static constexpr std::array<float, NumGears> GearRatios{2.5f, 1.6f, 1.1f, 0.8f};

    // Input messages of the actions Accelerate, Brake, Steer and Handbrake; used as delivered.
    void OnAccelerate(float value) { _rawAccel = value; }
    void OnBrake(float value) { _rawBrake = value; }
    void OnSteer(float value) { _rawSteer = value; }
    void OnHandbrake(bool pressed) { _handbrake = pressed; }

    // For the readout and tests.
    int CurrentGear() const { return _currentGear; }
    float Rpm() const { return _rpm; }
    float SteerInput() const { return _steerInput; }
    float ThrottleInput() const { return _throttleInput; }
    bool Handbrake() const { return _handbrake; }
    float ForwardSpeed() const;

    static void Reflect(engine::Reflector<VantorCarController>& r);

private:
    void Awake() override;
    void FixedUpdate() override;
    void OnGUI() override;

    bool HasEverything();
    void ApplySuspensionSettings();
    void ApplyFrictionSettings(float tractionScale);
    void SmoothInputs(float dt);
    void UpdateGear(float speed);
    void ApplyDrive(float speed);
    void ApplyBrakes(float speed);
    void SetRearWheelFriction(float stiffness);  // the rear wheels' forward stiffness
    void ApplySteering();
    void ApplyVantorStabilisation(float speed);
    void UpdateWheelMeshes();
    static void SyncWheel(engine::WheelCollider& collider, engine::Transform* mesh);

    engine::Ref<engine::Rigidbody> _rb;
    float _steerInput = 0;
    float _throttleInput = 0;
    float _rawSteer = 0;
    float _rawAccel = 0;
    float _rawBrake = 0;
    bool _handbrake = false;
    int _currentGear = 0;
    float _rpm = 0;
    // The readout's lines, each formatted in place only when what it shows changes.
    struct ReadoutLine {
        std::array<char, 96> text{};
        size_t size = 0;
        std::array<double, 2> shown{kNotShown, kNotShown};  // the shown values, as keys
    };
    static constexpr double kNotShown = std::numeric_limits<double>::quiet_NaN();
    std::array<ReadoutLine, 3> lines_{};
};

}  // namespace driving
