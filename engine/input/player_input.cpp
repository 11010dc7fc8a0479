#include "engine/input/input.h"

#include <string>
#include <vector>

#include "engine/input/input_internal.h"

namespace engine {

InputAction* PlayerInput::FindAction(std::string_view actionName) const {
    for (InputAction* a : set_)
        if (a->Name() == actionName) return a;
    // Before the set is built (not yet enabled), look in the world's actions of the listed names.
    if (set_.empty() && Owner().Alive()) {
        InputAction* a = InputSystem::Of(GetWorld()).FindAction(actionName);
        bool listed = actions.empty() || std::find(actions.begin(), actions.end(), actionName) != actions.end();
        if (a && listed) return a;
    }
    LogError("PlayerInput on \"{}\": cannot find action '{}'", Owner().name, actionName);
    return nullptr;
}

void PlayerInput::OnEnable() {
    InputSystem& sys = InputSystem::Of(GetWorld());
    set_.clear();
    if (actions.empty()) {
        for (auto& a : sys.Actions()) set_.push_back(a.get());
    } else {
        for (auto& n : actions) {
            if (InputAction* a = sys.FindAction(n))
                set_.push_back(a);
            else
                LogError("PlayerInput on \"{}\": cannot find action '{}'", Owner().name, n);
        }
    }
    for (InputAction* a : set_) {
        a->Enable();
        if (sendMessages) {
            subscriptions_.push_back(a->AddPerformed(*this, [this](InputAction& act) { Message(act, true); }));
            // Entries that take the value also hear the release, so a let-go pedal reads 0.
            subscriptions_.push_back(a->AddCanceled(*this, [this](InputAction& act) { Message(act, false); }));
        }
    }
}

void PlayerInput::Message(InputAction& a, bool performed) {
    // Entries are looked up by name only when an action performs, not per frame.
    std::string entry = "On" + a.Name();
    SceneObject& o = Owner();
    for (size_t i = 0; i < o.Components().size(); ++i) {
        Component* c = o.Components()[i].get();
        if (!c->IsActiveAndEnabled()) continue;
        const TypeInfo* t = c->Type();
        const EntryInfo* e = t ? t->FindEntry(entry) : nullptr;
        if (!e) continue;
        // No-argument entries hear presses only; a float entry gets the value, a bool entry
        // whether the action is pressed.
        if (e->arg == ArgKind::None && performed)
            e->call(*c, Value{});
        else if (e->arg == ArgKind::Float)
            e->call(*c, Value{a.ReadFloat()});
        else if (e->arg == ArgKind::Bool)
            e->call(*c, Value{a.IsPressed()});
    }
}

void PlayerInput::OnDisable() {
    for (InputAction* a : set_) {
        for (HandlerId id : subscriptions_) a->RemoveHandler(id);
        a->Disable();
    }
    subscriptions_.clear();
}

void PlayerInput::OnDestroy() { set_.clear(); }

void PlayerInput::Reflect(Reflector<PlayerInput>& r) {
    r.Field("actions", &PlayerInput::actions).Field("sendMessages", &PlayerInput::sendMessages);
}

}  // namespace engine
