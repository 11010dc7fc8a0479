/*
 * Keeps a component's live state in step with its own flags and its object's, and passes routine
 * and delayed-call requests on to the world. SetEnabled stores the flag, refreshes the live state,
 * and then lets the world run the activation or deactivation steps. The forwarding calls reach the
 * world through owner_ unchecked, so they need a component that has joined an object.
 */
#include "engine/core/scene.h"

#include "engine/core/registry.h"

#include <algorithm>

namespace engine {

Component::~Component() = default;

Transform& Component::GetTransform() const { return owner_->GetTransform(); }
World& Component::GetWorld() const { return owner_->GetWorld(); }

bool Component::IsActiveAndEnabled() const { return enabled_ && owner_ && owner_->ActiveInHierarchy(); }

void Component::UpdateLive() {
    // Code that changes one of these five conditions must call this afterwards. The world is told
    // only when the result flips.
    const bool live = started_ && !destroyPending_ && enabled_ && owner_ && owner_->activeInHierarchy_;
    if (live == live_) return;
    live_ = live;
    if (owner_ && owner_->world_) owner_->world_->ShowInPasses(*this);
}

void Component::SetEnabled(bool on) {
    if (enabled_ == on) return;
    enabled_ = on;
    UpdateLive();
    // In these cases only the flag and the live state change; the world runs no step.
    if (!owner_ || owner_->staged_ || destroyPending_) return;
    // On an inactive object the creation and enable steps wait for its activation.
    if (on) {
        if (owner_->activeInHierarchy_) owner_->world_->Activate(*this);
    } else {
        owner_->world_->Deactivate(*this);
    }
}

const TypeInfo* Component::Type() const {
    // An unregistered type leaves type_ null, so it is looked up again on each call.
    if (!type_) type_ = Types().Find(std::type_index(typeid(*this)));
    return type_;
}

RoutineHandle Component::StartRoutine(Routine routine) { return GetWorld().StartRoutine(*this, std::move(routine)); }
void Component::StopRoutine(RoutineHandle handle) { GetWorld().StopRoutine(handle); }
void Component::StopAllRoutines() { GetWorld().StopRoutinesOf(*this); }
void Component::Invoke(std::string_view entry, float delay) { GetWorld().Invoke(*this, entry, delay, -1.f); }
void Component::InvokeRepeating(std::string_view entry, float delay, float period) {
    // The world would take a period of 0 or less as a single call, which is what Invoke asks for
    // with -1.
    if (period <= 0) {
        LogError("InvokeRepeating \"{}\": the period must be greater than 0", entry);
        return;
    }
    GetWorld().Invoke(*this, entry, delay, period);
}
void Component::CancelInvoke() { GetWorld().CancelInvoke(*this, {}); }
void Component::CancelInvoke(std::string_view entry) { GetWorld().CancelInvoke(*this, entry); }
bool Component::IsInvoking(std::string_view entry) const { return GetWorld().IsInvoking(*this, entry); }

}  // namespace engine
