/*
 * Computes a pose and lens for each virtual camera, then lets each brain copy or blend the live
 * one onto its Camera. CameraRig drives both steps in that order, so brains read states made in
 * the same frame. Within a camera's update, input reaches the axes first, the axes then set the
 * orientation, and extensions may change the shared CameraState after each stage. Cameras,
 * extensions and brains register themselves when they awake, and the lists hold references that
 * may expire, so they are checked before use.
 */
#include "engine/render/camera_rig.h"

#include <algorithm>
#include <cmath>

#include "engine/core/field_codecs.h"
#include "engine/core/registry.h"

namespace engine {

// ---------------------------------------------------------------- axes

void LookAxis::Update(float deltaTime) {
    // Inversion flips the direction only; the stored input stays as it was fed. Input 1 at speed
    // 300 over 0.02 s moves the value by 6.
    const float input = invertInput ? -inputAxisValue : inputAxisValue;
    value += input * maxSpeed * deltaTime;
    if (wrap) {
        const float range = maxValue - minValue;
        // An empty or reversed range would keep the loops below from ending, so it is left
        // unwrapped. With -180 to 180, a value of 190 becomes -170.
        if (range > 0) {
            while (value > maxValue) value -= range;
            while (value < minValue) value += range;
        }
    } else {
        // std::clamp needs its low bound not above its high one; a reversed range therefore pins
        // the value to minValue.
        value = std::clamp(value, minValue, std::max(minValue, maxValue));
    }
    // Input above this small threshold restarts the wait, so re-centring cannot pull against the
    // player.
    if (std::abs(inputAxisValue) > 1e-4f) {
        idleSeconds = 0;
        return;
    }
    idleSeconds += deltaTime;
    if (recentering.enabled && idleSeconds >= recentering.waitTime && deltaTime > 0) {
        // Each step covers a share of what is left, so the value slows as it nears the centre.
        // With 0.02 s steps and a time of 2 s, k is 0.04, and after 100 steps about 2% of the way
        // remains. The floor on the time avoids a division by zero and makes a time of 0 snap at
        // once.
        const float k = std::clamp(deltaTime * 4.f / std::max(recentering.recenteringTime, 1e-4f), 0.f, 1.f);
        value += (center - value) * k;
    }
}

// ---------------------------------------------------------------- virtual camera

void VirtualCamera::Awake() {
    GetWorld().Module<CameraRigModule>().Add(*this);
    state_.rawPosition = GetTransform().Position();
    state_.rawOrientation = GetTransform().Rotation();
    state_.lens = lens;
    // Extensions created before this camera on the same object join it now.
    for (auto& c : Owner().Components())
        if (auto* e = dynamic_cast<CameraRigExtension*>(c.get()); e && e->awokenForRig_) AddExtension(*e);
}

void VirtualCamera::OnEnable() {
    // One counter serves all virtual cameras, so no two activations share a number. Enabling a
    // camera again gives it a newer number, which wins ties in Live; 0 means it was never enabled.
    static uint64_t sequence = 0;
    activated_ = ++sequence;
}

void VirtualCamera::AddExtension(CameraRigExtension& e) {
    // An extension can arrive twice, from its own Awake and from the camera's, whichever order
    // they run in; the second call changes nothing.
    for (auto& r : extensions_)
        if (r.get() == &e) return;
    e.vcam_ = Ref<VirtualCamera>(this);
    extensions_.emplace_back(e);
    // The stable sort keeps extensions of equal order in the sequence they joined. An expired
    // reference counts as order 0 until it is removed.
    std::stable_sort(extensions_.begin(), extensions_.end(),
                     [](const Ref<CameraRigExtension>& a, const Ref<CameraRigExtension>& b) {
                         const int oa = a ? a->ExecutionOrder() : 0, ob = b ? b->ExecutionOrder() : 0;
                         return oa < ob;
                     });
}

void VirtualCamera::RemoveExtension(const CameraRigExtension& e) {
    std::erase_if(extensions_, [&](const Ref<CameraRigExtension>& r) { return !r || r.get() == &e; });
}

void VirtualCamera::InvokeExtensions(CameraStage stage, float deltaTime) {
    // A callback may add or remove extensions, so the loop uses indices, which survive a
    // reallocation. It makes at most as many steps as there were entries at the start, and the
    // second bound stops it if the list shrinks.
    const size_t n = extensions_.size();
    for (size_t i = 0; i < n && i < extensions_.size(); ++i) {
        CameraRigExtension* e = extensions_[i].get();
        if (e && e->IsActiveAndEnabled() && !e->DestroyPendingFlag())
            e->PostPipelineStageCallback(*this, stage, state_, deltaTime);
    }
}

void VirtualCamera::UpdateCameraState(float deltaTime) {
    Transform& t = GetTransform();
    state_.lens = lens;
    // Starting from the transform picks up any move made since the last update, by a script for
    // instance.
    state_.rawPosition = t.Position();
    state_.rawOrientation = t.Rotation();
    // Corrections start from nothing each frame; otherwise an extension that adds an offset would
    // pile it up frame after frame.
    state_.positionCorrection = glm::vec3(0.f);
    state_.orientationCorrection = glm::quat(1.f, 0.f, 0.f, 0.f);

    // This must come before the axes update below, or they would move by the previous frame's
    // input.
    if (auto* input = Owner().GetComponent<CameraInputProvider>(); input && input->IsActiveAndEnabled()) input->Feed();

    InvokeExtensions(CameraStage::Body, deltaTime);

    // An enabled first-person aim takes precedence, and the orbit axes then stand still.
    if (auto* aim = Owner().GetComponent<FirstPersonAim>(); aim && aim->Enabled()) {
        aim->horizontalAxis.Update(deltaTime);
        aim->verticalAxis.Update(deltaTime);
        state_.rawOrientation = Euler({aim->verticalAxis.value, aim->horizontalAxis.value, 0.f});
    } else if (auto* orbit = Owner().GetComponent<OrbitCamera>(); orbit && orbit->Enabled()) {
        orbit->xAxis.Update(deltaTime);
        orbit->yAxis.Update(deltaTime);
        // Maps y from 0..1 to -45..45 degrees: 0 gives -45, 0.5 gives level, 1 gives 45.
        const float pitch = (orbit->yAxis.value - 0.5f) * 90.f;
        state_.rawOrientation = Euler({pitch, orbit->xAxis.value, 0.f});
    }
    // Extensions run after the orientation is set, so they can adjust it here and later stages see
    // the result.
    InvokeExtensions(CameraStage::Aim, deltaTime);
    InvokeExtensions(CameraStage::Noise, deltaTime);
    InvokeExtensions(CameraStage::Finalize, deltaTime);

    // The camera's own pose follows its raw state; corrections stay in the state.
    t.SetPositionAndRotation(state_.rawPosition, state_.rawOrientation);
}

void VirtualCamera::Reflect(Reflector<VirtualCamera>& r) {
    r.Field("priority", &VirtualCamera::priority).Field("lens", &VirtualCamera::lens);
}

void FirstPersonAim::Reflect(Reflector<FirstPersonAim>& r) {
    r.Field("horizontalAxis", &FirstPersonAim::horizontalAxis).Field("verticalAxis", &FirstPersonAim::verticalAxis);
}

void OrbitCamera::Reflect(Reflector<OrbitCamera>& r) {
    r.Field("xAxis", &OrbitCamera::xAxis).Field("yAxis", &OrbitCamera::yAxis);
}

// ---------------------------------------------------------------- input provider

void CameraInputProvider::Feed() {
    InputAction* a = xyAxis.Get(GetWorld());
    // Without an action the axes keep the input values they already have.
    if (!a) return;
    const glm::vec2 v = a->ReadVector2();
    // Values are written even to a disabled aim or orbit camera; UpdateCameraState decides which
    // one uses them.
    if (auto* aim = Owner().GetComponent<FirstPersonAim>()) {
        aim->horizontalAxis.inputAxisValue = v.x;
        aim->verticalAxis.inputAxisValue = v.y;
    }
    if (auto* orbit = Owner().GetComponent<OrbitCamera>()) {
        orbit->xAxis.inputAxisValue = v.x;
        orbit->yAxis.inputAxisValue = v.y;
    }
}

void CameraInputProvider::Reflect(Reflector<CameraInputProvider>& r) {
    r.Field("xyAxis", &CameraInputProvider::xyAxis);
}

// ---------------------------------------------------------------- extensions

void CameraRigExtension::Awake() {
    // The flag lets a virtual camera that awakes later on this object pick the extension up. If
    // the camera is already there, the next line joins it directly.
    awokenForRig_ = true;
    if (auto* v = Owner().GetComponent<VirtualCamera>()) v->AddExtension(*this);
}

void CameraRigExtension::OnDestroy() {
    // The reference is empty if the extension never joined a camera or the camera is gone, and
    // then there is no list to leave.
    if (auto* v = vcam_.get()) v->RemoveExtension(*this);
}

// ---------------------------------------------------------------- brain

namespace {
// Turns the elapsed share of a blend into the new camera's weight. At a quarter of the time
// EaseInOut gives 0.156, EaseIn 0.0625, EaseOut 0.4375 and Linear 0.25; apart from Cut, the styles
// run from 0 to 1.
float BlendCurve(CameraBlendStyle style, float u) {
    u = std::clamp(u, 0.f, 1.f);
    switch (style) {
        case CameraBlendStyle::Cut:
            return 1.f;
        case CameraBlendStyle::EaseInOut:
            return u * u * (3.f - 2.f * u);
        case CameraBlendStyle::EaseIn:
            return u * u;
        case CameraBlendStyle::EaseOut:
            return 1.f - (1.f - u) * (1.f - u);
        case CameraBlendStyle::Linear:
            return u;
    }
    return u;
}
}  // namespace

void CameraBrain::Awake() { GetWorld().Module<CameraRigModule>().Add(*this); }

void CameraBrain::ManualUpdate(float deltaTime) {
    Camera* cam = Owner().GetComponent<Camera>();
    VirtualCamera* live = GetWorld().Module<CameraRigModule>().Live();
    if (live != live_.get()) {
        // A change of live camera blends from the old one when it is still there.
        from_ = live_;
        live_ = Ref<VirtualCamera>(live);
        blendStyle_ = defaultBlend.style;
        // A time of 0 means no blend. That covers the first live camera, an old camera that no
        // longer exists, and the Cut style.
        blendTime_ = (from_ && defaultBlend.style != CameraBlendStyle::Cut) ? std::max(defaultBlend.time, 0.f) : 0.f;
        blendElapsed_ = 0;
    }
    // With nothing live the Camera keeps its last pose. Since live_ is now empty, the next live
    // camera cuts in instead of blending.
    if (!live || !cam) return;
    CameraState s = live->State();
    if (IsBlending()) {
        blendElapsed_ += deltaTime;
        // IsBlending has ensured that from_ is set and blendTime_ is above 0, so both the division
        // and the dereference below hold.
        const float u = BlendCurve(blendStyle_, blendElapsed_ / blendTime_);
        // The old camera's state keeps moving while it is enabled; once disabled, it holds its
        // last update.
        const CameraState& a = from_->State();
        // The mix uses final poses, so corrections are already inside the result. They are reset
        // here because FinalPosition and FinalOrientation would otherwise apply them a second
        // time.
        s.rawPosition = glm::mix(a.FinalPosition(), s.FinalPosition(), u);
        s.positionCorrection = glm::vec3(0.f);
        s.rawOrientation = glm::slerp(a.FinalOrientation(), s.FinalOrientation(), u);
        s.orientationCorrection = glm::quat(1.f, 0.f, 0.f, 0.f);
        // Only the field of view is blended; the clip planes come from the new camera from the
        // first frame.
        s.lens.fieldOfView = a.lens.fieldOfView + (s.lens.fieldOfView - a.lens.fieldOfView) * u;
        if (blendElapsed_ >= blendTime_) from_.reset();
    } else {
        from_.reset();
    }
    // The pose and lens are written on every update, so values set directly on the Camera do not
    // last while a virtual camera is live.
    cam->GetTransform().SetPositionAndRotation(s.FinalPosition(), s.FinalOrientation());
    cam->fieldOfView = s.lens.fieldOfView;
    cam->nearClip = s.lens.nearClipPlane;
    cam->farClip = s.lens.farClipPlane;
}

void CameraBrain::Reflect(Reflector<CameraBrain>& r) { r.Field("defaultBlend", &CameraBrain::defaultBlend); }

// ---------------------------------------------------------------- module

void CameraRigModule::Add(VirtualCamera& v) {
    for (auto& r : cameras_)
        if (r.get() == &v) return;
    cameras_.emplace_back(v);
}

void CameraRigModule::Add(CameraBrain& b) {
    for (auto& r : brains_)
        if (r.get() == &b) return;
    brains_.emplace_back(b);
}

VirtualCamera* CameraRigModule::Live() const {
    VirtualCamera* best = nullptr;
    for (auto& r : cameras_) {
        VirtualCamera* v = r.get();
        if (!v || !v->IsActiveAndEnabled() || v->DestroyPendingFlag()) continue;
        // For priorities 10, 20 and 20 with activation numbers 5, 2 and 3, the third camera wins.
        if (!best || v->priority > best->priority ||
            (v->priority == best->priority && v->ActivationSequence() > best->ActivationSequence()))
            best = v;
    }
    return best;
}

void CameraRigModule::CameraRig() {
    // Dead references are cleared before the loops, not during them, so the indices below stay in
    // step with the lists.
    std::erase_if(cameras_, [](const Ref<VirtualCamera>& r) { return !r; });
    std::erase_if(brains_, [](const Ref<CameraBrain>& r) { return !r; });
    const float dt = world_.DeltaTime();
    // A camera that awakes during an update is appended past n and waits for the next frame.
    // Indices are used because the append may reallocate the list.
    const size_t n = cameras_.size();
    for (size_t i = 0; i < n && i < cameras_.size(); ++i) {
        VirtualCamera* v = cameras_[i].get();
        if (v && v->IsActiveAndEnabled() && !v->DestroyPendingFlag()) v->UpdateCameraState(dt);
    }
    const size_t nb = brains_.size();
    for (size_t i = 0; i < nb && i < brains_.size(); ++i) {
        CameraBrain* b = brains_[i].get();
        if (b && b->IsActiveAndEnabled() && !b->DestroyPendingFlag()) b->ManualUpdate(dt);
    }
}

// ---------------------------------------------------------------- codecs

FieldError FieldCodec<LensSettings>::Read(const Json& j, LensSettings& v, LoadContext& ctx) {
    // A failed key check returns before any field is read, leaving v untouched.
    if (auto e = CheckKeys(j, {"fieldOfView", "nearClipPlane", "farClipPlane"}); !e.empty()) return e;
    // The whole list is built before the loop looks at it, so every key is read even when one
    // fails. The first error in list order is returned, and v may then be partly filled.
    for (auto e : {ReadKey(j, "fieldOfView", v.fieldOfView, ctx), ReadKey(j, "nearClipPlane", v.nearClipPlane, ctx),
                   ReadKey(j, "farClipPlane", v.farClipPlane, ctx)})
        if (!e.empty()) return e;
    return {};
}
void FieldCodec<LensSettings>::Write(const LensSettings& v, Json& out) {
    out = {{"fieldOfView", v.fieldOfView}, {"nearClipPlane", v.nearClipPlane}, {"farClipPlane", v.farClipPlane}};
}

FieldError FieldCodec<AxisRecentering>::Read(const Json& j, AxisRecentering& v, LoadContext& ctx) {
    if (auto e = CheckKeys(j, {"enabled", "waitTime", "recenteringTime"}); !e.empty()) return e;
    for (auto e : {ReadKey(j, "enabled", v.enabled, ctx), ReadKey(j, "waitTime", v.waitTime, ctx),
                   ReadKey(j, "recenteringTime", v.recenteringTime, ctx)})
        if (!e.empty()) return e;
    return {};
}
// The keys here must match those Read accepts, or saved data would not load again.
void FieldCodec<AxisRecentering>::Write(const AxisRecentering& v, Json& out) {
    out = {{"enabled", v.enabled}, {"waitTime", v.waitTime}, {"recenteringTime", v.recenteringTime}};
}

FieldError FieldCodec<LookAxis>::Read(const Json& j, LookAxis& v, LoadContext& ctx) {
    // idleSeconds has no key, here or in Write, because it is running state and not a setting.
    if (auto e = CheckKeys(j, {"value", "maxSpeed", "inputAxisValue", "minValue", "maxValue", "wrap", "invertInput",
                               "recentering", "center"});
        !e.empty())
        return e;
    for (auto e : {ReadKey(j, "value", v.value, ctx), ReadKey(j, "maxSpeed", v.maxSpeed, ctx),
                   ReadKey(j, "inputAxisValue", v.inputAxisValue, ctx), ReadKey(j, "minValue", v.minValue, ctx),
                   ReadKey(j, "maxValue", v.maxValue, ctx), ReadKey(j, "wrap", v.wrap, ctx),
                   ReadKey(j, "invertInput", v.invertInput, ctx), ReadKey(j, "recentering", v.recentering, ctx),
                   ReadKey(j, "center", v.center, ctx)})
        if (!e.empty()) return e;
    return {};
}
void FieldCodec<LookAxis>::Write(const LookAxis& v, Json& out) {
    out = {{"value", v.value},
           {"maxSpeed", v.maxSpeed},
           {"inputAxisValue", v.inputAxisValue},
           {"minValue", v.minValue},
           {"maxValue", v.maxValue},
           {"wrap", v.wrap},
           {"invertInput", v.invertInput},
           {"recentering", ToJson<AxisRecentering>(v.recentering)},
           {"center", v.center}};
}

FieldError FieldCodec<CameraBlendDefinition>::Read(const Json& j, CameraBlendDefinition& v, LoadContext& ctx) {
    if (auto e = CheckKeys(j, {"style", "time"}); !e.empty()) return e;
    for (auto e : {ReadKey(j, "style", v.style, ctx), ReadKey(j, "time", v.time, ctx)})
        if (!e.empty()) return e;
    return {};
}
void FieldCodec<CameraBlendDefinition>::Write(const CameraBlendDefinition& v, Json& out) {
    out = {{"style", ToJson<CameraBlendStyle>(v.style)}, {"time", v.time}};
}

// CameraRigExtension is abstract and so cannot be registered itself; concrete extensions need
// their own registration.
void RegisterCameraRigTypes() {
    Register<VirtualCamera>("VirtualCamera");
    Register<FirstPersonAim>("FirstPersonAim");
    Register<OrbitCamera>("OrbitCamera");
    Register<CameraInputProvider>("CameraInputProvider");
    Register<CameraBrain>("CameraBrain");
}

}  // namespace engine
