/*
 * Turns control bindings and directly set values into one value per input action, and calls the
 * handlers that follow from its changes. Evaluate picks the strongest of the action's own value
 * and its processed bindings, while SetValue skips the bindings; both hand the result to Apply,
 * which compares it with the stored state and has Call run the performed or canceled handlers.
 * Handlers removed during a call are only marked, then swept after it. Action references look up
 * their action by name and cache it.
 */
#include "engine/input/input.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/field_codecs.h"
#include "engine/core/registry.h"
#include "engine/input/input_internal.h"

namespace engine {

namespace {

float Magnitude2(glm::vec2 v) { return v.x * v.x + v.y * v.y; }

// Cuts at commas, trims blanks and drops empty parts: "A, B,," gives A and B, and an empty list
// gives none.
std::vector<std::string> SplitNames(const std::string& list) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        std::string part = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        part.erase(0, part.find_first_not_of(" \t"));
        part.erase(part.find_last_not_of(" \t") + 1);
        if (!part.empty()) out.push_back(part);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

}  // namespace

// Ids start at 1, because 0 marks a removed handler entry.
HandlerId NextHandlerId() {
    static HandlerId next = 0;
    return ++next;
}

void InputAction::Enable() { enabled_ = true; }

void InputAction::Disable() {
    if (!enabled_) return;
    enabled_ = false;
    const bool wasActuated = pressed_ || value_ != glm::vec2(0.f);
    // State is cleared before the call, so cancel handlers already read zero. own_ is kept, so a
    // value set earlier can perform again at the first Evaluate after enabling.
    value_ = glm::vec2(0.f);
    pressed_ = false;
    if (wasActuated) Call(false);
}

HandlerId InputAction::AddPerformed(const Object& owner, Handler fn) {
    HandlerId id = NextHandlerId();
    handlers_.push_back({id, true, owner.Life(), &owner, std::make_shared<Handler>(std::move(fn))});
    return id;
}

HandlerId InputAction::AddCanceled(const Object& owner, Handler fn) {
    HandlerId id = NextHandlerId();
    handlers_.push_back({id, false, owner.Life(), &owner, std::make_shared<Handler>(std::move(fn))});
    return id;
}

void InputAction::RemoveHandler(HandlerId id) {
    // Only the id is zeroed here: Call walks the list by index, and erasing under it would shift
    // the entries.
    for (auto& h : handlers_)
        if (h.id == id && id != 0) h.id = 0;
    if (calling_ == 0) CompactHandlers(handlers_);
}

void InputAction::RemoveHandlers(const Object& owner) {
    for (auto& h : handlers_)
        if (h.key == &owner) h.id = 0;
    if (calling_ == 0) CompactHandlers(handlers_);
}

size_t InputAction::HandlerCount() const {
    size_t n = 0;
    for (auto& h : handlers_) {
        auto life = h.owner.lock();
        n += h.id != 0 && life && life->alive ? 1 : 0;
    }
    return n;
}

std::string InputAction::AddBinding(std::string path, std::string processors) {
    Binding b;
    if (!InputSystem::ResolvePath(path, b.source, b.index)) return "unknown control path \"" + path + "\"";
    if (system_) b.slot = system_->ControlSlot(path);
    b.control.path = std::move(path);
    b.processorNames = SplitNames(processors);
    bindings_.push_back(std::move(b));
    return {};
}

void InputAction::ResolveProcessors(Binding& b) {
    b.resolved = true;
    b.missing = false;
    // Remembering the generation keeps a missing name from being looked up and logged again on
    // each Evaluate; it is retried only after another registration.
    b.processorsGeneration = InputSystem::ProcessorsGeneration();
    b.processors.clear();
    for (auto& n : b.processorNames) {
        const ProcessorFactory* make = FindProcessor(n);
        if (!make) {
            LogError("Input action \"{}\": no processor named \"{}\" for binding \"{}\"", name, n, b.control.path);
            b.missing = true;
            continue;
        }
        auto p = (*make)();
        p->world_ = system_ ? &system_->GetWorld() : nullptr;
        b.processors.push_back(std::move(p));
    }
}

void InputAction::Evaluate() {
    if (!enabled_) return;
    glm::vec2 best = own_;
    for (auto& b : bindings_) {
        if (!b.resolved || (b.missing && b.processorsGeneration != InputSystem::ProcessorsGeneration()))
            ResolveProcessors(b);
        glm::vec2 v = system_->ReadDeviceControl(b.source, b.index);
        if (b.slot >= 0) {
            glm::vec2 onScreen = system_->ControlValue(b.slot);
            if (Magnitude2(onScreen) > Magnitude2(v)) v = onScreen;
        }
        for (auto& p : b.processors) v = p->Process(v, b.control);
        // Compared after processing, and strictly, so on a tie the earlier candidate stays. With
        // own_ at (0.3, 0) and a stick at (0, 0.5), 0.25 beats 0.09 and the stick wins.
        if (Magnitude2(v) > Magnitude2(best)) best = v;
    }
    Apply(best, false);
}

void InputAction::SetValue(glm::vec2 v) {
    own_ = v;
    if (enabled_) Apply(v, true);
}

// The new state is stored before Call, so handlers read the new value. forcePerform lets SetValue
// perform again with an unchanged value; from Evaluate, a value that holds steady calls nothing.
void InputAction::Apply(glm::vec2 v, bool forcePerform) {
    if (kind_ == InputActionKind::Button) {
        const bool wasPressed = pressed_;
        value_ = v;
        // Both sides are squared: 0.5 becomes 0.25, so (0.4, 0) at 0.16 counts as released.
        pressed_ = Magnitude2(v) >= 0.25f;  // the press point, 0.5
        if (pressed_ && (!wasPressed || forcePerform))
            Call(true);
        else if (!pressed_ && wasPressed)
            Call(false);
        return;
    }
    const bool changed = v != value_;
    value_ = v;
    const bool actuated = v != glm::vec2(0.f);
    if (actuated && (changed || forcePerform))
        Call(true);
    else if (!actuated && changed)
        Call(false);
}

void InputAction::Call(bool performed) {
    ++calling_;
    // The count is fixed here, so handlers added during this call wait for the next one.
    const size_t n = handlers_.size();
    for (size_t i = 0; i < n; ++i) {
        if (handlers_[i].id == 0 || handlers_[i].performed != performed) continue;
        auto life = handlers_[i].owner.lock();
        if (!life || !life->alive) continue;
        auto fn = handlers_[i].fn;  // the list may grow while it runs
        (*fn)(*this);
    }
    // A handler may set off a nested call; only the outermost one sweeps, so the indexes of the
    // loops still running stay valid.
    if (--calling_ == 0) {
        bool dirty = false;
        for (auto& h : handlers_) {
            auto life = h.owner.lock();
            dirty = dirty || h.id == 0 || !life || !life->alive;
        }
        if (dirty) CompactHandlers(handlers_);
    }
}

InputAction* InputActionReference::Get(World& w) const {
    if (name.empty()) return nullptr;
    InputSystem& sys = InputSystem::Of(w);
    // generation_ starts at the largest value, so the first Get does a lookup. A null result is
    // cached too, until the actions change.
    if (generation_ == sys.ActionsGeneration()) return cached_.get();
    generation_ = sys.ActionsGeneration();
    cached_ = Ref<InputAction>(sys.FindAction(name));
    return cached_.get();
}

LoadError FieldCodec<InputActionReference>::Read(const Json& j, InputActionReference& v, LoadContext&) {
    if (j.is_null()) {
        v = InputActionReference();
        return {};
    }
    if (!j.is_object() || j.size() != 1 || !j.contains("action") || !j["action"].is_string())
        return ExpectedType("{\"action\": NAME}", j);
    v = InputActionReference(j["action"].get<std::string>());
    return {};
}

void FieldCodec<InputActionReference>::Write(const InputActionReference& v, Json& out) {
    out = v.IsSet() ? Json{{"action", v.name}} : Json(nullptr);
}

}  // namespace engine
