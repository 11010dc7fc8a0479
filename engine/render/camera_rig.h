#pragma once
// The camera rig: virtual cameras that compute a camera state each frame in stages (body, aim,
// noise, finalize), their extensions called after every stage, the first-person aim's two look
// axes, the orbit camera's two axes, the input provider that feeds a look action into the axes,
// and the brain that puts the live virtual camera (the highest priority) on its camera,
// blending between cameras with its default blend.
//
// In the frame the rig runs in the camera-rig phase, after the late steps: for each active and
// enabled virtual camera in creation order, the input provider writes the axes' input values,
// the stages run and the extensions of the camera are called after each, in execution order;
// then every brain updates. Times are the scaled frame time.
#include <vector>

#include "engine/core/scene.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"

namespace engine {

class CameraRigExtension;
class VirtualCamera;

enum class CameraStage { Body, Aim, Noise, Finalize };

struct LensSettings {
    float fieldOfView = 40.f;  // vertical, degrees
    float nearClipPlane = 0.1f;
    float farClipPlane = 5000.f;
};

struct CameraState {
    LensSettings lens;
    glm::vec3 rawPosition{0.f};
    glm::quat rawOrientation{1.f, 0.f, 0.f, 0.f};
    glm::vec3 positionCorrection{0.f};
    glm::quat orientationCorrection{1.f, 0.f, 0.f, 0.f};

    glm::vec3 FinalPosition() const { return rawPosition + positionCorrection; }
    glm::quat FinalOrientation() const { return rawOrientation * orientationCorrection; }
};

// Re-centring: after waitTime seconds without input the value eases back to its centre,
// covering the rest of the way in about recenteringTime seconds.
struct AxisRecentering {
    bool enabled = false;
    float waitTime = 1.f;
    float recenteringTime = 2.f;
};

// One look axis: its value moves by inputAxisValue × maxSpeed per second, is clamped to
// [minValue, maxValue] or wraps around that range.
struct LookAxis {
    float value = 0;
    float maxSpeed = 300.f;
    float inputAxisValue = 0;
    float minValue = -180.f;
    float maxValue = 180.f;
    bool wrap = false;
    bool invertInput = false;
    AxisRecentering recentering;
    float center = 0;  // where re-centring goes

    float idleSeconds = 0;  // state: time without input, for re-centring

    void Update(float deltaTime);
};

// Scene type "VirtualCamera".
class VirtualCamera final : public Component {
public:
    int priority = 10;
    LensSettings lens;

    // The state of the last update (before it: the transform's pose).
    const CameraState& State() const { return state_; }
    // The extensions registered with this camera, in execution order.
    const std::vector<Ref<CameraRigExtension>>& Extensions() const { return extensions_; }
    void AddExtension(CameraRigExtension& e);
    void RemoveExtension(const CameraRigExtension& e);

    // One update of the camera (the rig calls it once per frame).
    void UpdateCameraState(float deltaTime);
    uint64_t ActivationSequence() const { return activated_; }

    static void Reflect(Reflector<VirtualCamera>& r);

private:
    void Awake() override;
    void OnEnable() override;
    void InvokeExtensions(CameraStage stage, float deltaTime);

    CameraState state_;
    std::vector<Ref<CameraRigExtension>> extensions_;
    uint64_t activated_ = 0;
};

// Scene type "FirstPersonAim": the virtual camera's aim stage turns it to (vertical, horizontal).
class FirstPersonAim final : public Component {
public:
    LookAxis horizontalAxis{0, 300.f, 0, -180.f, 180.f, true, false, {}, 0};
    LookAxis verticalAxis{0, 300.f, 0, -70.f, 70.f, false, true, {}, 0};

    static void Reflect(Reflector<FirstPersonAim>& r);
};

// Scene type "OrbitCamera": x turns around the up axis (degrees); y (0 bottom to 1 top) tilts the
// view from 45 degrees up to 45 degrees down.
class OrbitCamera final : public Component {
public:
    LookAxis xAxis{0, 300.f, 0, -180.f, 180.f, true, false, {}, 0};
    LookAxis yAxis{0.5f, 2.f, 0, 0.f, 1.f, false, true, {}, 0.5f};

    static void Reflect(Reflector<OrbitCamera>& r);
};

// Scene type "CameraInputProvider": while enabled, feeds the look action (x to the horizontal
// axis, y to the vertical) into the axes of the aim and orbit camera on its object.
class CameraInputProvider final : public Component {
public:
    InputActionReference xyAxis;

    void Feed();
    static void Reflect(Reflector<CameraInputProvider>& r);
};

// The base of virtual-camera extensions. Its creation step registers it with the virtual camera
// on its object (derived types call CameraRigExtension::Awake first when they override it).
class CameraRigExtension : public Component {
public:
    VirtualCamera* VirtualCam() const { return vcam_.get(); }
    // Called after each stage of the camera's update while the extension is active and enabled.
    virtual void PostPipelineStageCallback(VirtualCamera& vcam, CameraStage stage, CameraState& state,
                                           float deltaTime) = 0;

protected:
    void Awake() override;
    void OnDestroy() override;

private:
    friend class VirtualCamera;
    Ref<VirtualCamera> vcam_;
    bool awokenForRig_ = false;
};

enum class CameraBlendStyle { Cut, EaseInOut, EaseIn, EaseOut, Linear };
template <>
struct EnumNames<CameraBlendStyle> {
    static constexpr const char* const names[] = {"Cut", "EaseInOut", "EaseIn", "EaseOut", "Linear"};
    static constexpr int count = 5;
};

struct CameraBlendDefinition {
    CameraBlendStyle style = CameraBlendStyle::EaseInOut;
    float time = 2.f;  // seconds
};

// Scene type "CameraBrain": on the object of a Camera; puts the live virtual camera on it.
class CameraBrain final : public Component {
public:
    using Requires = std::tuple<Camera>;
    CameraBlendDefinition defaultBlend;

    VirtualCamera* ActiveVirtualCamera() const { return live_.get(); }
    bool IsBlending() const { return from_ && blendTime_ > 0 && blendElapsed_ < blendTime_; }
    void ManualUpdate(float deltaTime);

    static void Reflect(Reflector<CameraBrain>& r);

private:
    void Awake() override;
    Ref<VirtualCamera> live_;
    Ref<VirtualCamera> from_;
    float blendTime_ = 0;
    float blendElapsed_ = 0;
    CameraBlendStyle blendStyle_ = CameraBlendStyle::Cut;
};

class CameraRigModule final : public WorldModule {
public:
    explicit CameraRigModule(World& world) : world_(world) {}
    void CameraRig() override;
    void Add(VirtualCamera& v);
    void Add(CameraBrain& b);
    // The live camera: the highest priority among the active and enabled ones, the one
    // enabled last on a tie; null when there is none.
    VirtualCamera* Live() const;

private:
    World& world_;
    std::vector<Ref<VirtualCamera>> cameras_;
    std::vector<Ref<CameraBrain>> brains_;
};

void RegisterCameraRigTypes();

template <>
struct FieldCodec<LensSettings> {
    static FieldError Read(const Json& j, LensSettings& v, LoadContext& ctx);
    static void Write(const LensSettings& v, Json& out);
};
template <>
struct FieldCodec<AxisRecentering> {
    static FieldError Read(const Json& j, AxisRecentering& v, LoadContext& ctx);
    static void Write(const AxisRecentering& v, Json& out);
};
template <>
struct FieldCodec<LookAxis> {
    static FieldError Read(const Json& j, LookAxis& v, LoadContext& ctx);
    static void Write(const LookAxis& v, Json& out);
};
template <>
struct FieldCodec<CameraBlendDefinition> {
    static FieldError Read(const Json& j, CameraBlendDefinition& v, LoadContext& ctx);
    static void Write(const CameraBlendDefinition& v, Json& out);
};

}  // namespace engine
