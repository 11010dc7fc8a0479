/*
 * Finds the main camera by walking the world's objects on each call, so nothing is cached and the
 * first match wins if several are marked. Objects waiting to be destroyed are passed over. It also
 * registers the type and its fields.
 */
#include "engine/camera.h"

#include "engine/registry.h"

namespace engine {

Camera* Camera::Main(World& w) {
    for (auto& o : w.Objects()) {
        if (!o->ActiveInHierarchy() || o->DestroyPending()) continue;
        if (auto* c = o->GetComponent<Camera>(); c && c->main && c->IsActiveAndEnabled()) return c;
    }
    return nullptr;
}

void Camera::Reflect(Reflector<Camera>& r) {
    r.Field("main", &Camera::main)
        .Field("fieldOfView", &Camera::fieldOfView)
        .Field("nearClip", &Camera::nearClip)
        .Field("farClip", &Camera::farClip)
        .Field("pixelWidth", &Camera::pixelWidth)
        .Field("pixelHeight", &Camera::pixelHeight);
}

void RegisterCameraTypes() { Register<Camera>("Camera"); }

}  // namespace engine
