/*
 * Drives a car on four wheel colliders: input messages store raw pedal and steering values, and
 * each fixed step turns them into wheel torques, brakes, steer angles and body torques. Awake
 * finds the body and sets up mass, springs and friction once; the step then smooths the inputs and
 * picks a gear before drive, brakes and steering use them. Both stop short unless the body and all
 * wheels are present. The smoothed inputs, gear and engine load stay in fields, from which the
 * on-screen readout is drawn.
 */
#include "driving/car_controller.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <spdlog/fmt/fmt.h>

#include "engine/ui/ui.h"

namespace driving {

using engine::Rigidbody;
using engine::Transform;
using engine::WheelCollider;
using engine::WheelFrictionCurve;

// The strings are the names by which fields and input handlers are reached from outside, so
// renaming a member must leave its string alone.
void VantorCarController::Reflect(engine::Reflector<VantorCarController>& r) {
    using C = VantorCarController;
    r.Field("wheelFL", &C::wheelFL)
        .Field("wheelFR", &C::wheelFR)
        .Field("wheelRL", &C::wheelRL)
        .Field("wheelRR", &C::wheelRR)
        .Field("wheelMeshFL", &C::wheelMeshFL)
        .Field("wheelMeshFR", &C::wheelMeshFR)
        .Field("wheelMeshRL", &C::wheelMeshRL)
        .Field("wheelMeshRR", &C::wheelMeshRR)
        .Field("mass", &C::mass)
        .Field("centreOfMassY", &C::centreOfMassY)
        .Field("motorTorque", &C::motorTorque)
        .Field("maxSpeedMs", &C::maxSpeedMs)
        .Field("brakeTorque", &C::brakeTorque)
        .Field("maxSteerAngle", &C::maxSteerAngle)
        .Field("tractionMultiplier", &C::tractionMultiplier)
        .Field("tractionLoss", &C::tractionLoss)
        .Field("suspensionForce", &C::suspensionForce)
        .Field("suspensionDamping", &C::suspensionDamping)
        .Field("airDrag", &C::airDrag)
        .Field("rearWheelDrive", &C::rearWheelDrive)
        .Field("steerSmoothing", &C::steerSmoothing)
        .Field("throttleSmoothing", &C::throttleSmoothing)
        .Entry("OnAccelerate", &C::OnAccelerate)
        .Entry("OnBrake", &C::OnBrake)
        .Entry("OnSteer", &C::OnSteer)
        .Entry("OnHandbrake", &C::OnHandbrake);
}

// The set-up and the step need the body and all four wheels: without them the car switches
// itself off with an error rather than drive on three wheels.
bool VantorCarController::HasEverything() {
    // Names only the first gap found, the body before the wheels; null means nothing is missing.
    const char* missing = !_rb       ? "Rigidbody"
                          : !wheelFL ? "wheelFL"
                          : !wheelFR ? "wheelFR"
                          : !wheelRL ? "wheelRL"
                          : !wheelRR ? "wheelRR"
                                     : nullptr;
    if (!missing) return true;
    engine::LogError("VantorCarController on \"{}\": {} is missing; the car is disabled", Owner().name, missing);
    // Callers must return on false, because the code after their check dereferences the body and
    // wheels without testing them again.
    SetEnabled(false);
    return false;
}

// The body has to be looked up before the check, which tests it. Mass, drag, springs and traction
// are copied out here once, so later changes to those fields do not reach the body or wheels,
// unlike motorTorque or maxSteerAngle, which are read each step.
void VantorCarController::Awake() {
    _rb = engine::Ref<Rigidbody>(Owner().GetComponent<Rigidbody>());
    if (!HasEverything()) return;
    _rb->mass = mass;
    _rb->centerOfMass = {0.f, centreOfMassY, 0.f};
    _rb->drag = airDrag;
    _rb->angularDrag = 0.05f;
    ApplySuspensionSettings();
    ApplyFrictionSettings(tractionMultiplier);
}

void VantorCarController::ApplySuspensionSettings() {
    for (WheelCollider* w : {wheelFL.get(), wheelFR.get(), wheelRL.get(), wheelRR.get()}) {
        w->suspensionDistance = 0.2f;
        // Each wheel's share is a quarter of the car's weight: 1200 * 9.81 * 0.25 = 2943, times
        // 1.5 gives a spring of 4414.5. The damper is taken from that result, so the spring must
        // be set first; at 0.15 it is about 662.
        w->suspensionSpring.spring = suspensionForce * (mass * 9.81f * 0.25f);
        w->suspensionSpring.damper = suspensionDamping * w->suspensionSpring.spring;
        w->suspensionSpring.targetPosition = 0.5f;
    }
}

void VantorCarController::ApplyFrictionSettings(float tractionScale) {
    // Traction scales only the forward curve: 1.2 gives 1.2 and 0.6 here, while the sideways grip
    // stays fixed.
    const WheelFrictionCurve forward{0.4f, tractionScale, 0.8f, 0.5f * tractionScale, 1.f};
    const WheelFrictionCurve sideways{0.25f, 1.f, 0.5f, 0.75f, 1.f};
    for (WheelCollider* w : {wheelFL.get(), wheelFR.get(), wheelRL.get(), wheelRR.get()}) {
        w->forwardFriction = forward;
        w->sidewaysFriction = sideways;
    }
}

// Projects the velocity on the car's own forward axis: negative in reverse, and a pure sideways
// slide reads 0. The readout also calls this, so a missing body gives 0.
float VantorCarController::ForwardSpeed() const {
    return _rb ? glm::dot(_rb->velocity(), GetTransform().Forward()) : 0.f;
}

// The order matters: drive and brakes read the smoothed throttle, and drive uses the ratio of the
// gear just picked. One speed sample serves the whole step, so gear, drive and brakes agree on the
// direction of travel.
void VantorCarController::FixedUpdate() {
    if (!HasEverything()) return;
    const float dt = GetWorld().GetTime().fixedDeltaTime;
    SmoothInputs(dt);
    const float v = ForwardSpeed();
    UpdateGear(v);
    ApplyDrive(v);
    ApplyBrakes(v);
    ApplySteering();
    ApplyVantorStabilisation(v);
    UpdateWheelMeshes();
}

// Moves each input a fraction of the way to its raw value: with dt = 0.02, steering closes 8 *
// 0.02 = 0.16 of the gap per step. The clamp stops a large rate or step from overshooting. Equal
// pedals cancel to 0.
void VantorCarController::SmoothInputs(float dt) {
    _steerInput = engine::Lerp(_steerInput, _rawSteer, engine::Clamp01(steerSmoothing * dt));
    // One signed throttle carries both pedals.
    _throttleInput = engine::Lerp(_throttleInput, _rawAccel - _rawBrake, engine::Clamp01(throttleSmoothing * dt));
}

void VantorCarController::UpdateGear(float speed) {
    const float q = maxSpeedMs * 0.25f;
    const float s = std::abs(speed);
    // With the default top speed q is 11.1, so index 0 shifts up above 9.435 m/s and index 1
    // shifts back below 4.44; the gap keeps the gear from flickering. At most one shift happens
    // per step, and the index bounds keep it within 0 to 3.
    if (_currentGear <= 2 && s > q * static_cast<float>(_currentGear + 1) * 0.85f)
        ++_currentGear;
    else if (_currentGear >= 1 && s < q * static_cast<float>(_currentGear) * 0.4f)
        --_currentGear;
    // No top speed means no engine load to read, rather than 0 / 0.
    const float full = maxSpeedMs * GearRatios[static_cast<size_t>(_currentGear)];
    // A display value that drive does not use. In the last gear 30 m/s gives 30 / (44.4 * 0.8) =
    // 0.84, and from 35.52 m/s up it stays at 1.
    _rpm = full > 0.f ? engine::Clamp01(s / full) : 0.f;
}

void VantorCarController::ApplyDrive(float speed) {
    float torque = 0;
    // Throttle against the motion gives no torque beyond 0.1 m/s; slowing down is left to
    // ApplyBrakes. Full throttle in the first gear puts 2200 * 2.5 = 5500 on each driven wheel,
    // and reverse uses the same ratio with a negative sign.
    if (std::abs(speed) < maxSpeedMs) {
        if (speed >= -0.1f && _throttleInput > 0)
            torque = _throttleInput * motorTorque * GearRatios[static_cast<size_t>(_currentGear)];
        else if (speed <= 0.1f && _throttleInput < 0)
            torque = _throttleInput * motorTorque * GearRatios[0];  // reverse
    }
    WheelCollider& drivenL = rearWheelDrive ? *wheelRL : *wheelFL;
    WheelCollider& drivenR = rearWheelDrive ? *wheelRR : *wheelFR;
    WheelCollider& freeL = rearWheelDrive ? *wheelFL : *wheelRL;
    WheelCollider& freeR = rearWheelDrive ? *wheelFR : *wheelRR;
    drivenL.motorTorque = torque;
    drivenR.motorTorque = torque;
    // The other axle is zeroed each step, so switching rearWheelDrive while driving leaves no old
    // torque behind.
    freeL.motorTorque = 0;
    freeR.motorTorque = 0;
}

void VantorCarController::ApplyBrakes(float speed) {
    // The rear forward stiffness is the traction scale over tractionMultiplier, taken in closed
    // form: 1, or tractionLoss * 0.5 with the handbrake, also for a multiplier of 0.
    float front = 0, rear = 0, stiffness = 1.f;
    // The handbrake replaces pedal braking: the front gets none, the rear 3 * 3000 = 9000 and a
    // stiffness of 0.85 * 0.5 = 0.425.
    if (_handbrake) {
        rear = 3.f * brakeTorque;
        stiffness = tractionLoss * 0.5f;
    } else {
        const float throttle = _throttleInput;
        // Stays 0 when coasting above 0.5 m/s or when the throttle agrees with the motion, so the
        // car then rolls freely.
        float factor = 0;
        if (std::abs(throttle) <= 0.05f && std::abs(speed) < 0.5f)
            factor = 1;  // hold still
        else if (throttle > 0.05f && speed < -0.5f)
            factor = throttle;  // rolling back
        else if (throttle < -0.05f && speed > 0.5f)
            factor = std::abs(throttle);  // braking forward
        // A throttle of -0.6 at 10 m/s gives 3000 * 0.6 * 0.5 = 900 on every wheel.
        front = rear = brakeTorque * factor * 0.5f;
    }
    // Set on every step, handbrake or not, so that releasing it brings the rear grip back to 1.
    SetRearWheelFriction(stiffness);
    wheelFL->brakeTorque = front;
    wheelFR->brakeTorque = front;
    wheelRL->brakeTorque = rear;
    wheelRR->brakeTorque = rear;
}

void VantorCarController::SetRearWheelFriction(float stiffness) {
    // Starts from the left wheel's curve so only the stiffness changes; the right wheel takes the
    // whole copy, which fits because set-up gives both the same curve.
    WheelFrictionCurve curve = wheelRL->forwardFriction;
    curve.stiffness = stiffness;
    wheelRL->forwardFriction = curve;
    wheelRR->forwardFriction = curve;
}

void VantorCarController::ApplySteering() {
    const float angle = _steerInput * maxSteerAngle;
    wheelFL->steerAngle = angle;
    wheelFR->steerAngle = angle;
}

void VantorCarController::ApplyVantorStabilisation(float speed) {
    // Both are queried every step, whatever the first one says.
    engine::WheelHit hitL, hitR;
    const bool groundL = wheelFL->GetGroundHit(hitL);
    const bool groundR = wheelFR->GetGroundHit(hitR);
    // Turns the body about its forward axis by the difference in front wheel load: 4000 left and
    // 3000 right give -300. With either wheel off the ground there is no load to compare, so
    // nothing is applied.
    if (groundL && groundR) _rb->AddTorque(GetTransform().Forward() * ((hitL.force - hitR.force) * -0.3f));
    if (std::abs(speed) > 5.f) {
        const glm::vec3 up{0.f, 1.f, 0.f};
        // Works against the spin about world up, in proportion to it: a yaw rate of 0.5 gives
        // -100. At 5 m/s or less it is left out.
        _rb->AddTorque(up * (-glm::dot(_rb->angularVelocity(), up) * 200.f));
    }
}

void VantorCarController::UpdateWheelMeshes() {
    SyncWheel(*wheelFL, wheelMeshFL.get());
    SyncWheel(*wheelFR, wheelMeshFR.get());
    SyncWheel(*wheelRL, wheelMeshRL.get());
    SyncWheel(*wheelRR, wheelMeshRR.get());
}

void VantorCarController::SyncWheel(WheelCollider& collider, Transform* mesh) {
    // Meshes are optional, so an unset one is skipped while its collider goes on working.
    if (!mesh) return;
    glm::vec3 position;
    glm::quat rotation;
    collider.GetWorldPose(position, rotation);
    mesh->SetPositionAndRotation(position, rotation);
}

namespace {

// What a fixed-point field shows of v at `scale` (10 for one decimal), as a key: the rounded
// digits, a shown "-0" apart from "0". A tie or a value that is not finite gets NaN, which equals
// nothing, so it is always formatted.
double ShownKey(float v, double scale) {
    const double x = static_cast<double>(v) * scale;  // exact: a float has few enough bits
    const double n = std::nearbyint(x);
    if (!std::isfinite(x) || std::abs(x - n) == 0.5) return std::numeric_limits<double>::quiet_NaN();
    // For one decimal, 12.31 and 12.34 both give 123 and share a text, while 2.25 gives 22.5, a
    // tie. A shown "-0.0", as from -0.04, gets -0.5, which no whole-number key can equal.
    return n == 0 && std::signbit(v) ? -0.5 : n;
}

}  // namespace

void VantorCarController::OnGUI() {
    engine::World& w = GetWorld();
    const engine::GUIStyle style{};
    auto put = [&](float y, ReadoutLine& line, double a, double b, auto&& format) {
        // Keys start as NaN, so the first draw always formats; afterwards equal keys reuse the
        // stored text.
        if (!(line.shown[0] == a && line.shown[1] == b)) {
            // format_to_n reports the full length even when it cuts the text, so the size is
            // capped at the buffer's.
            line.size = std::min(format(line.text.data(), line.text.size()), line.text.size());
            line.shown = {a, b};
        }
        engine::GUI::Label(w, {10.f, y, 300.f, 25.f}, std::string_view(line.text.data(), line.size), style);
    };
    const float kmh = ForwardSpeed() * 3.6f;
    // The gear index counts from 0 and is shown from 1; as a whole number it serves as its own
    // key.
    put(10.f, lines_[0], ShownKey(kmh, 10), _currentGear, [&](char* out, size_t cap) {
        return fmt::format_to_n(out, cap, "Speed: {:.1f} km/h  Gear: {}", kmh, _currentGear + 1).size;
    });
    put(30.f, lines_[1], ShownKey(_steerInput, 100), ShownKey(_throttleInput, 100), [&](char* out, size_t cap) {
        return fmt::format_to_n(out, cap, "Steer: {:.2f}  Throttle: {:.2f}", _steerInput, _throttleInput).size;
    });
    const float rpm = _rpm * 100.f;
    put(50.f, lines_[2], _handbrake ? 1 : 0, ShownKey(rpm, 1), [&](char* out, size_t cap) {
        return fmt::format_to_n(out, cap, "Handbrake: {}  RPM: {:.0f}%", _handbrake ? "True" : "False", rpm).size;
    });
}

}  // namespace driving
