/*
 * Turns raw device reports into named action values and handler calls once per frame. Setters on a
 * device write to pending fields, and InputSystem::Input commits those fields for each device,
 * then evaluates each action. An action takes the strongest value among its bindings, on-screen
 * slots and its own set value, and calls its performed or canceled handlers when that value
 * changes state. PlayerInput subscribes to the actions it enables and forwards them as "On" plus
 * the action name to the components of its object. Handler lists hold weak links to their owners
 * and mark removals with id 0, so handlers can be added or removed during a call.
 */
#include "engine/input/input.h"

#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include "engine/core/field_codecs.h"
#include "engine/core/registry.h"
#include "engine/files/input_script.h"
#include "engine/files/scene_file.h"

namespace engine {

namespace {

// Device controls that a binding can read.
enum Source : int {
    // Also the result for a path that names no device here; ReadDeviceControl then gives zero and
    // the value can come from the on-screen slot.
    kNone = 0,
    kGamepadLeftStick,
    kGamepadRightStick,
    kGamepadButton,
    kKey,
    kMouseDelta,
    kMousePosition,
    kMouseLeft,
    kMouseRight,
};

// The position of a name is its GamepadButton value, so the order must follow that enum.
constexpr const char* kButtonNames[] = {"south",       "east",         "west",           "north",
                                        "start",       "select",       "leftShoulder",   "rightShoulder",
                                        "leftTrigger", "rightTrigger", "leftStickPress", "rightStickPress",
                                        "dpadUp",      "dpadDown",     "dpadLeft",       "dpadRight"};
// Runs parallel to kButtonNames: ResolvePath stores the position found here and ReadDeviceControl
// casts it to GamepadButton. The two tables differ in the first four spellings, such as "south"
// and "buttonSouth".
constexpr const char* kButtonPaths[] = {"buttonSouth", "buttonEast",   "buttonWest",     "buttonNorth",
                                        "start",       "select",       "leftShoulder",   "rightShoulder",
                                        "leftTrigger", "rightTrigger", "leftStickPress", "rightStickPress",
                                        "dpadUp",      "dpadDown",     "dpadLeft",       "dpadRight"};
static_assert(std::size(kButtonNames) == static_cast<size_t>(GamepadButton::Count));

// The position in this list is the key code used by SetKey, bindings and the keyboard arrays, so
// inserting a name shifts the codes after it. Letters take 0 to 25, digits 26 to 35, the named
// keys start with "space" at 36, and "f1" to "f12" take 51 to 62.
const std::vector<std::string>& KeyNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (char c = 'a'; c <= 'z'; ++c) n.emplace_back(1, c);
        for (char c = '0'; c <= '9'; ++c) n.emplace_back(1, c);
        for (const char* k : {"space", "enter", "escape", "tab", "backspace", "leftShift", "rightShift", "leftCtrl",
                              "rightCtrl", "leftAlt", "rightAlt", "upArrow", "downArrow", "leftArrow", "rightArrow"})
            n.emplace_back(k);
        for (int i = 1; i <= 12; ++i) n.push_back("f" + std::to_string(i));
        return n;
    }();
    return names;
}

// The generation counts registrations. A binding with a missing processor compares it with the
// count it last saw to decide whether another lookup is worthwhile.
struct ProcessorRegistry {
    std::map<std::string, ProcessorFactory, std::less<>> factories;
    uint64_t generation = 0;
};
// A function-local static is built on first use, so a registration made during static
// initialisation elsewhere still finds a constructed map.
ProcessorRegistry& Processors() {
    static ProcessorRegistry r;
    return r;
}

// Squared length keeps the order of lengths and spares a square root, so thresholds compared with
// it must be squared too.
float Magnitude2(glm::vec2 v) { return v.x * v.x + v.y * v.y; }

// Splits at commas, trims spaces and tabs, and drops blank parts: " a, ,b" gives "a" and "b". An
// empty list gives no names.
std::vector<std::string> SplitNames(const std::string& list) {
    std::vector<std::string> out;
    size_t start = 0;
    // Equality is allowed because a trailing comma leaves start at size(), where substr returns an
    // empty string rather than throwing.
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        std::string part = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // For a blank part the search returns npos, which erases the whole part. The next line
        // then gets npos + 1, which wraps to 0, and erasing from there is harmless.
        part.erase(0, part.find_first_not_of(" \t"));
        part.erase(part.find_last_not_of(" \t") + 1);
        if (!part.empty()) out.push_back(part);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

// Drops entries that were marked removed with id 0 or whose owner is gone or no longer alive. It
// shifts the remaining elements, so it must not run while a loop is walking the same list by
// index.
template <class T>
void CompactHandlers(std::vector<T>& handlers) {
    std::erase_if(handlers, [](const T& h) {
        auto life = h.owner.lock();
        return h.id == 0 || !life || !life->alive;
    });
}

// Ids start at 1, leaving 0 free as the removed mark. One counter serves actions and device
// handlers alike, so an id never matches a handler on another action; PlayerInput::OnDisable
// depends on that.
HandlerId NextHandlerId() {
    static HandlerId next = 0;
    return ++next;
}

}  // namespace

// ================================================================ devices

bool GamepadButtonFromName(std::string_view name, GamepadButton& out) {
    // On an unknown name, out keeps its previous value.
    for (size_t i = 0; i < std::size(kButtonNames); ++i)
        if (name == kButtonNames[i]) {
            out = static_cast<GamepadButton>(i);
            return true;
        }
    return false;
}

// A lastUpdate_ of 0 means the device has never reported, so a report stamped in frame 0 does not
// count as an update.
bool InputDevice::WasUpdatedThisFrame() const {
    return system_ && lastUpdate_ != 0 && lastUpdate_ == system_->GetWorld().FrameCount();
}

void Gamepad::SetLeftStick(glm::vec2 v) {
    pendingLeft_ = v;
    fed_ = true;
}
void Gamepad::SetRightStick(glm::vec2 v) {
    pendingRight_ = v;
    fed_ = true;
}
void Gamepad::SetButton(GamepadButton b, bool down) {
    // Count is the end marker of the enum and would index past the button arrays.
    if (b == GamepadButton::Count) return;
    // The press is latched only on the change from up to down, so repeating down while the button
    // is held does not produce a second press.
    if (down && !pendingButtons_[static_cast<size_t>(b)]) pendingPress_[static_cast<size_t>(b)] = true;
    pendingButtons_[static_cast<size_t>(b)] = down;
    fed_ = true;
}
// Marks the device as having reported without changing a control, which is enough for Input to
// stamp it and make a gamepad the current one.
void Gamepad::Report() { fed_ = true; }

bool Gamepad::WasPressedThisFrame(GamepadButton b) const {
    // The latch keeps its value until the next Commit, so the frame check stops a press from the
    // previous frame being read again before Input has run in this one.
    return b != GamepadButton::Count && pressedFrame_[static_cast<size_t>(b)] && WasUpdatedThisFrame();
}

void Gamepad::Commit() {
    // A press that began and ended between two frames still counts as pressed in the next one.
    for (size_t i = 0; i < N; ++i) {
        pressedFrame_[i] = pendingPress_[i];
        pendingPress_[i] = false;
        buttons_[i] = pendingButtons_[i];
    }
    left_ = pendingLeft_;
    right_ = pendingRight_;
}

// Moves add up until Commit: deltas of 3 and 4 in one frame read as 7. SetPosition, in contrast,
// places the pointer without adding to the delta.
void Mouse::MoveBy(glm::vec2 delta) {
    pendingDelta_ += delta;
    pendingPosition_ += delta;
    fed_ = true;
}
void Mouse::SetPosition(glm::vec2 p) {
    pendingPosition_ = p;
    fed_ = true;
}
void Mouse::SetLeft(bool down) {
    if (down && !pendingLeft_) pendingLeftPress_ = true;
    pendingLeft_ = down;
    fed_ = true;
}
void Mouse::SetRight(bool down) {
    pendingRight_ = down;
    fed_ = true;
}
void Mouse::Commit() {
    delta_ = pendingDelta_;
    // Cleared so that a frame without movement reads a zero delta; the position carries over.
    pendingDelta_ = glm::vec2(0.f);
    position_ = pendingPosition_;
    leftDown_ = pendingLeftPress_;
    pendingLeftPress_ = false;
    left_ = pendingLeft_;
    right_ = pendingRight_;
}

// Names match exactly, including case, and an unknown name gives -1, which SetKey and
// WasPressedThisFrame both ignore.
int Keyboard::KeyFromName(std::string_view name) {
    const auto& names = KeyNames();
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<int>(i);
    return -1;
}

bool Keyboard::WasPressedThisFrame(int key) const {
    return key >= 0 && key < KeyCount && downThisFrame_[static_cast<size_t>(key)];
}

void Keyboard::SetKey(int key, bool down) {
    if (key < 0 || key >= KeyCount) return;
    if (down && !pending_[static_cast<size_t>(key)]) pendingPress_[static_cast<size_t>(key)] = true;
    pending_[static_cast<size_t>(key)] = down;
    fed_ = true;
}

void Keyboard::Commit() {
    // Rebuilt from the new presses of this frame, so a key that is merely held does not keep it
    // true.
    anyDown_ = false;
    for (size_t i = 0; i < static_cast<size_t>(KeyCount); ++i) {
        downThisFrame_[i] = pendingPress_[i];
        pendingPress_[i] = false;
        anyDown_ = anyDown_ || downThisFrame_[i];
        keys_[i] = pending_[i];
    }
}

void Touchscreen::SetPrimary(bool pressed, glm::vec2 position) {
    pendingPressed_ = pressed;
    pendingPosition_ = position;
    fed_ = true;
}
void Touchscreen::Commit() {
    pressed_ = pendingPressed_;
    position_ = pendingPosition_;
}

// ================================================================ processors

void RegisterProcessor(std::string name, ProcessorFactory factory) {
    // Registering a name again replaces its factory for later lookups. Bindings that resolved in
    // full keep their instances; those with a missing name look again because the generation has
    // moved.
    auto& r = Processors();
    r.factories[std::move(name)] = std::move(factory);
    ++r.generation;
}

bool HasProcessor(std::string_view name) { return Processors().factories.find(name) != Processors().factories.end(); }

uint64_t InputSystem::ProcessorsGeneration() { return Processors().generation; }

std::string QualifiedTypeName(const std::type_info& t) {
    int status = 0;
    // With null buffer arguments the demangler allocates the text with malloc, hence the free
    // below, which also accepts null. If demangling fails, the raw type name is returned.
    char* text = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
    std::string out = status == 0 && text ? text : t.name();
    std::free(text);
    return out;
}

// Removes namespaces and then the suffix: "game::InvertProcessor" becomes "Invert". A type named
// just "Processor" keeps its name, since stripping it would leave an empty string.
std::string ProcessorNameFromType(std::string_view qualifiedName) {
    std::string_view n = qualifiedName;
    if (auto colon = n.rfind("::"); colon != std::string_view::npos) n = n.substr(colon + 2);
    constexpr std::string_view suffix = "Processor";
    if (n.size() > suffix.size() && n.substr(n.size() - suffix.size()) == suffix)
        n = n.substr(0, n.size() - suffix.size());
    return std::string(n);
}

// ================================================================ actions

void InputAction::Enable() { enabled_ = true; }

void InputAction::Disable() {
    if (!enabled_) return;
    enabled_ = false;
    // Read before the state is cleared, because the canceled call is due only if something was
    // active. The clearing comes before Call so that handlers already see a zero, released action.
    const bool wasActuated = pressed_ || value_ != glm::vec2(0.f);
    value_ = glm::vec2(0.f);
    pressed_ = false;
    if (wasActuated) Call(false);
}

HandlerId InputAction::AddPerformed(const Object& owner, Handler fn) {
    HandlerId id = NextHandlerId();
    // The address of the owner is kept purely as a key for RemoveHandlers; whether the owner still
    // lives is judged through its life token. The function sits in a shared_ptr so Call can hold
    // on to it while the list changes.
    handlers_.push_back({id, true, owner.Life(), &owner, std::make_shared<Handler>(std::move(fn))});
    return id;
}

HandlerId InputAction::AddCanceled(const Object& owner, Handler fn) {
    HandlerId id = NextHandlerId();
    handlers_.push_back({id, false, owner.Life(), &owner, std::make_shared<Handler>(std::move(fn))});
    return id;
}

// Marks the entry first and erases it only when no call is in progress, because Call walks the
// list by index. During a call, the outermost Call does the erasing.
void InputAction::RemoveHandler(HandlerId id) {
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

// Returns an empty string on success, or an error message with nothing added. Processor names are
// not checked here; an unknown one is logged when the binding is first evaluated.
std::string InputAction::AddBinding(std::string path, std::string processors) {
    Binding b;
    if (!InputSystem::ResolvePath(path, b.source, b.index)) return "unknown control path \"" + path + "\"";
    // Device paths get a slot as well, so an on-screen control can drive the same binding as the
    // hardware. This must come before path is moved away below.
    if (system_) b.slot = system_->ControlSlot(path);
    b.control.path = std::move(path);
    b.processorNames = SplitNames(processors);
    bindings_.push_back(std::move(b));
    return {};
}

void InputAction::ResolveProcessors(Binding& b) {
    b.resolved = true;
    b.missing = false;
    // Recorded even when a lookup fails, so the error is logged once per change of the registry
    // instead of in each frame.
    b.processorsGeneration = InputSystem::ProcessorsGeneration();
    b.processors.clear();
    for (auto& n : b.processorNames) {
        auto it = Processors().factories.find(n);
        if (it == Processors().factories.end()) {
            LogError("Input action \"{}\": no processor named \"{}\" for binding \"{}\"", name, n, b.control.path);
            b.missing = true;
            // An unknown name is skipped and the other processors of the binding still run, in
            // their listed order.
            continue;
        }
        auto p = it->second();
        p->world_ = system_ ? &system_->GetWorld() : nullptr;
        b.processors.push_back(std::move(p));
    }
}

// Picks the value of greatest length, starting from own_. With own_ at (0.3, 0) and a binding
// giving (0, 0.8), the result is (0, 0.8). On a tie the earlier candidate stays. An enabled action
// with bindings needs system_ to be set.
void InputAction::Evaluate() {
    if (!enabled_) return;
    glm::vec2 best = own_;
    for (auto& b : bindings_) {
        // Lookup waits until evaluation, which lets processors be registered after the binding was
        // added.
        if (!b.resolved || (b.missing && b.processorsGeneration != InputSystem::ProcessorsGeneration()))
            ResolveProcessors(b);
        glm::vec2 v = system_->ReadDeviceControl(b.source, b.index);
        if (b.slot >= 0) {
            glm::vec2 onScreen = system_->ControlValue(b.slot);
            // Hardware and on-screen values compete before processing, whereas bindings compete
            // afterwards, so a processor can change which binding wins.
            if (Magnitude2(onScreen) > Magnitude2(v)) v = onScreen;
        }
        for (auto& p : b.processors) v = p->Process(v, b.control);
        if (Magnitude2(v) > Magnitude2(best)) best = v;
    }
    // Handlers run from here, after the loop over bindings_ has ended.
    Apply(best, false);
}

// The value stays a candidate in later evaluations until another call replaces it, and setting
// zero withdraws it. While the action is disabled it is just stored, and it counts again once the
// action is enabled. Handlers fire even if the value repeats.
void InputAction::SetValue(glm::vec2 v) {
    own_ = v;
    if (enabled_) Apply(v, true);
}

// A button calls performed on crossing the press point and canceled on falling below it; other
// kinds react to changes of value. For those, the sequence 0, 0.2, 0.2, 0 calls performed once and
// canceled once. With forcePerform, an active value calls performed again without a change.
void InputAction::Apply(glm::vec2 v, bool forcePerform) {
    if (kind_ == InputActionKind::Button) {
        const bool wasPressed = pressed_;
        value_ = v;
        // Compared with a squared length: (0.5, 0) gives 0.25 and is pressed, (0.4, 0) gives 0.16
        // and is not.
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
    // Counts nesting, since a handler may set or disable this action and so enter Call again.
    // Erasing waits for the outermost level, which keeps the indexes of the outer loops valid.
    ++calling_;
    // Fixed before the loop, so a handler added during this call is first heard on the next one.
    const size_t n = handlers_.size();
    for (size_t i = 0; i < n; ++i) {
        if (handlers_[i].id == 0 || handlers_[i].performed != performed) continue;
        auto life = handlers_[i].owner.lock();
        if (!life || !life->alive) continue;
        auto fn = handlers_[i].fn;  // the list may grow while it runs
        (*fn)(*this);
    }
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
    // A failed lookup is cached too, so a missing name costs no search until an action is added
    // and the generation moves.
    if (generation_ == sys.ActionsGeneration()) return cached_.get();
    generation_ = sys.ActionsGeneration();
    cached_ = Ref<InputAction>(sys.FindAction(name));
    return cached_.get();
}

// Accepts null, which clears the reference, or an object whose single key is "action" with a
// string, such as {"action": "Jump"}. Anything else returns an error and leaves v unchanged.
FieldError FieldCodec<InputActionReference>::Read(const Json& j, InputActionReference& v, LoadContext&) {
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
    // An unset reference is written as null, which Read turns back into an empty one.
    out = v.IsSet() ? Json{{"action", v.name}} : Json(nullptr);
}

// ================================================================ the input system

InputSystem::InputSystem(World& w) : world_(w) {
    gamepads_.reserve(8);
    // A mouse and a keyboard exist from the start. There is no gamepad until one is added, and
    // gamepad bindings read zero until then.
    AddMouse();
    AddKeyboard();
}

InputSystem::~InputSystem() = default;

template <class D>
D& InputSystem::Adopt(std::unique_ptr<D> d) {
    // Taken before the pointer is moved into devices_. The device itself stays at its heap address
    // when that vector grows, so the reference remains valid.
    D& ref = *d;
    ref.system_ = this;
    devices_.push_back(std::move(d));
    if constexpr (std::is_base_of_v<Gamepad, D>) {
        gamepads_.push_back(&ref);
        currentGamepad_ = Ref<Gamepad>(&ref);
    } else if constexpr (std::is_same_v<D, Mouse>) {
        currentMouse_ = Ref<Mouse>(&ref);
    } else if constexpr (std::is_same_v<D, Keyboard>) {
        currentKeyboard_ = Ref<Keyboard>(&ref);
    } else if constexpr (std::is_same_v<D, Touchscreen>) {
        currentTouch_ = Ref<Touchscreen>(&ref);
    }
    // Comes last so that handlers find the device already listed and current for its kind.
    Notify(ref, InputDeviceChange::Added);
    return ref;
}

Gamepad& InputSystem::AddGamepad(std::string displayName, std::string interfaceName) {
    auto g = std::make_unique<Gamepad>();
    g->name = displayName;
    g->displayName_ = std::move(displayName);
    g->interfaceName_ = std::move(interfaceName);
    return Adopt(std::move(g));
}

Mouse& InputSystem::AddMouse() {
    auto m = std::make_unique<Mouse>();
    m->name = m->displayName_ = "Mouse";
    return Adopt(std::move(m));
}

Keyboard& InputSystem::AddKeyboard() {
    auto k = std::make_unique<Keyboard>();
    k->name = k->displayName_ = "Keyboard";
    return Adopt(std::move(k));
}

Touchscreen& InputSystem::AddTouchscreen() {
    auto t = std::make_unique<Touchscreen>();
    t->name = t->displayName_ = "Touchscreen";
    return Adopt(std::move(t));
}

// A device that is not in the list is ignored.
void InputSystem::RemoveDevice(InputDevice& device) {
    auto it = std::find_if(devices_.begin(), devices_.end(), [&](auto& d) { return d.get() == &device; });
    if (it == devices_.end()) return;
    // Gone from the lists before the notification, as handlers expect; alive until it returns.
    std::unique_ptr<InputDevice> gone = std::move(*it);
    devices_.erase(it);
    std::erase(gamepads_, static_cast<Gamepad*>(dynamic_cast<Gamepad*>(&device)));
    // No remaining device takes over here. Another gamepad becomes current when it next reports;
    // for the other kinds, the next one added does.
    if (currentGamepad_.get() == &device) currentGamepad_.reset();
    if (currentMouse_.get() == &device) currentMouse_.reset();
    if (currentKeyboard_.get() == &device) currentKeyboard_.reset();
    if (currentTouch_.get() == &device) currentTouch_.reset();
    Notify(device, InputDeviceChange::Removed);
}

void InputSystem::Notify(InputDevice& d, InputDeviceChange change) {
    // Handlers added during the notification fall outside this count and hear the next change
    // instead.
    const size_t n = deviceHandlers_.size();
    for (size_t i = 0; i < n; ++i) {
        if (deviceHandlers_[i].id == 0) continue;
        auto life = deviceHandlers_[i].owner.lock();
        if (!life || !life->alive) continue;
        auto fn = deviceHandlers_[i].fn;  // copied: a handler may add another
        fn(d, change);
    }
    CompactHandlers(deviceHandlers_);
}

HandlerId InputSystem::AddDeviceChangeHandler(const Object& owner,
                                              std::function<void(InputDevice&, InputDeviceChange)> fn) {
    HandlerId id = NextHandlerId();
    deviceHandlers_.push_back({id, owner.Life(), std::move(fn)});
    return id;
}

void InputSystem::RemoveDeviceChangeHandler(HandlerId id) {
    // Only marks the entry, since a handler may remove itself while Notify is looping; Notify
    // erases it when its loop ends.
    for (auto& h : deviceHandlers_)
        if (h.id == id) h.id = 0;
}

InputAction& InputSystem::AddAction(std::string name, InputActionKind kind) {
    // An existing action of that name is returned as it is, and the kind argument is then ignored.
    if (InputAction* a = FindAction(name)) return *a;
    auto a = std::make_unique<InputAction>();
    a->name = std::move(name);
    a->kind_ = kind;
    a->system_ = this;
    actions_.push_back(std::move(a));
    // Tells InputActionReference that its cached lookup may be stale.
    ++actionsGeneration_;
    return *actions_.back();
}

InputAction* InputSystem::FindAction(std::string_view name) const {
    for (auto& a : actions_)
        if (a->name == name) return a.get();
    return nullptr;
}

// Finds or creates the slot for a path, so callers giving the same path share one value. Slots are
// appended and not reordered here, which lets a binding store the number.
int InputSystem::ControlSlot(std::string_view path) {
    for (size_t i = 0; i < slots_.size(); ++i)
        if (slots_[i].path == path) return static_cast<int>(i);
    slots_.push_back({std::string(path), glm::vec2(0.f)});
    return static_cast<int>(slots_.size() - 1);
}

void InputSystem::WriteControl(int slot, glm::vec2 value) {
    // A written value stays until the next write, because Input does not clear slots; a released
    // on-screen control therefore has to write zero. Slots out of range are ignored.
    if (slot >= 0 && slot < static_cast<int>(slots_.size())) slots_[static_cast<size_t>(slot)].value = value;
}

glm::vec2 InputSystem::ControlValue(int slot) const {
    return slot >= 0 && slot < static_cast<int>(slots_.size()) ? slots_[static_cast<size_t>(slot)].value
                                                               : glm::vec2(0.f);
}

// Splits a path into a source and an index: "<Keyboard>/space" gives kKey and 36,
// "<Gamepad>/buttonEast" gives kGamepadButton and 1. A known device with an unknown control fails,
// while a path with none of these prefixes succeeds as kNone.
bool InputSystem::ResolvePath(std::string_view path, int& source, int& index) {
    source = kNone;
    index = 0;
    // On a match this also strips the prefix from path, so the comparisons that follow see just
    // the control name.
    auto take = [&](std::string_view device) {
        if (path.substr(0, device.size()) != device) return false;
        path = path.substr(device.size());
        return true;
    };
    if (take("<Gamepad>/")) {
        if (path == "leftStick")
            source = kGamepadLeftStick;
        else if (path == "rightStick")
            source = kGamepadRightStick;
        else {
            for (size_t i = 0; i < std::size(kButtonPaths); ++i)
                if (path == kButtonPaths[i]) {
                    source = kGamepadButton;
                    index = static_cast<int>(i);
                }
            if (source == kNone) return false;
        }
        return true;
    }
    if (take("<Keyboard>/")) {
        index = Keyboard::KeyFromName(path);
        if (index < 0) return false;
        source = kKey;
        return true;
    }
    if (take("<Mouse>/")) {
        if (path == "delta")
            source = kMouseDelta;
        else if (path == "position")
            source = kMousePosition;
        else if (path == "leftButton")
            source = kMouseLeft;
        else if (path == "rightButton")
            source = kMouseRight;
        else
            return false;
        return true;
    }
    // Other paths are on-screen only.
    return true;
}

// A missing device reads as zero. Buttons and keys become (1, 0) or (0, 0), so they can be
// compared with sticks by length.
glm::vec2 InputSystem::ReadDeviceControl(int source, int index) const {
    auto button = [](bool b) { return glm::vec2(b ? 1.f : 0.f, 0.f); };
    const Gamepad* g = currentGamepad_.get();
    const Mouse* m = currentMouse_.get();
    const Keyboard* k = currentKeyboard_.get();
    switch (source) {
        case kGamepadLeftStick:
            return g ? g->LeftStick() : glm::vec2(0.f);
        case kGamepadRightStick:
            return g ? g->RightStick() : glm::vec2(0.f);
        // A button pressed and released between two frames reads pressed for the next one.
        case kGamepadButton:
            return g ? button(g->IsPressed(static_cast<GamepadButton>(index)) ||
                              g->WasPressedThisFrame(static_cast<GamepadButton>(index)))
                     : glm::vec2(0.f);
        case kKey:
            return k ? button(k->IsPressed(index) || k->WasPressedThisFrame(index)) : glm::vec2(0.f);
        case kMouseDelta:
            return m ? m->Delta() : glm::vec2(0.f);
        case kMousePosition:
            return m ? m->Position() : glm::vec2(0.f);
        case kMouseLeft:
            return m ? button(m->LeftPressed() || m->LeftWasPressedThisFrame()) : glm::vec2(0.f);
        case kMouseRight:
            return m ? button(m->RightPressed()) : glm::vec2(0.f);
        default:
            return glm::vec2(0.f);
    }
}

// Commits the devices before evaluating the actions, so handlers see one consistent state for the
// frame.
void InputSystem::Input() {
    const uint64_t frame = world_.FrameCount();
    for (auto& d : devices_) {
        const bool reported = d->fed_;
        // Runs for silent devices too; otherwise the presses and mouse delta of the previous frame
        // would linger.
        d->Commit();
        d->fed_ = false;
        if (!reported) continue;
        d->lastUpdate_ = frame;
        // The gamepad used last becomes current. If two report in the same frame, the one later in
        // devices_ wins.
        if (auto* g = dynamic_cast<Gamepad*>(d.get())) currentGamepad_ = Ref<Gamepad>(g);
    }
    // Handlers may add actions, which can reallocate the list, hence the index loop. Those new
    // actions are first evaluated in the next frame.
    const size_t n = actions_.size();
    for (size_t i = 0; i < n; ++i) actions_[i]->Evaluate();
}

// ================================================================ components

InputAction* PlayerInput::FindAction(std::string_view actionName) const {
    for (InputAction* a : set_)
        if (a->Name() == actionName) return a;
    // Before the set is built (not yet enabled), look in the world's actions of the listed names.
    if (set_.empty() && Owner().Alive()) {
        // An empty actions list stands for no restriction, just as in OnEnable.
        InputAction* a = InputSystem::Of(GetWorld()).FindAction(actionName);
        bool listed = actions.empty() || std::find(actions.begin(), actions.end(), actionName) != actions.end();
        if (a && listed) return a;
    }
    LogError("PlayerInput on \"{}\": cannot find action '{}'", Owner().name, actionName);
    return nullptr;
}

void PlayerInput::OnEnable() {
    InputSystem& sys = InputSystem::Of(GetWorld());
    // Rebuilt on each enable. With an empty list it takes the actions that exist at this moment;
    // ones added later do not join until the next enable.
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
    // The size is read again on each pass, so the loop stays in range if an entry changes the
    // component list.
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
        // Each id is tried on each action, which is harmless because ids are unique. Removal comes
        // before Disable so that the canceled call Disable may make does not reach this
        // component's entries.
        for (HandlerId id : subscriptions_) a->RemoveHandler(id);
        a->Disable();
    }
    subscriptions_.clear();
}

// The set survives OnDisable, so FindAction keeps answering from it while the component is
// disabled.
void PlayerInput::OnDestroy() { set_.clear(); }

void PlayerInput::Reflect(Reflector<PlayerInput>& r) {
    r.Field("actions", &PlayerInput::actions).Field("sendMessages", &PlayerInput::sendMessages);
}

}  // namespace engine
