/*
 * Owns a world's input devices and actions and brings them up to date once per Input call. A
 * binding's path is turned by ResolvePath into a source and an index, which ReadDeviceControl uses
 * to read the current device. On-screen controls take another way: they ask ControlSlot for a slot
 * by path, write to it with WriteControl, and ControlValue reads it back. Input commits the
 * devices before it evaluates the actions, so actions see the state of the same frame.
 */
#include "engine/input/input.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/registry.h"
#include "engine/files/input_script.h"
#include "engine/files/scene_file.h"
#include "engine/input/input_internal.h"

namespace engine {

namespace {

// Device controls that a binding can read.
enum Source : int {
    // Also what ResolvePath leaves for a path that belongs to no device.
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

// A name's position here is cast to GamepadButton when the control is read, so the order must
// match that enum. "buttonWest", for example, is index 2.
constexpr const char* kButtonPaths[] = {"buttonSouth", "buttonEast",   "buttonWest",     "buttonNorth",
                                        "start",       "select",       "leftShoulder",   "rightShoulder",
                                        "leftTrigger", "rightTrigger", "leftStickPress", "rightStickPress",
                                        "dpadUp",      "dpadDown",     "dpadLeft",       "dpadRight"};

}  // namespace

// A mouse and a keyboard exist from the start; gamepads and touchscreens appear only when added.
// The reserve is no limit, as the list can grow past eight.
InputSystem::InputSystem(World& w) : world_(w) {
    gamepads_.reserve(8);
    AddMouse();
    AddKeyboard();
}

InputSystem::~InputSystem() = default;

// Takes ownership of a new device, makes it the current one of its kind and then tells the
// handlers. The notification comes last, so a handler already finds the device in the lists. `ref`
// stays valid after the move because only the pointer moves, not the device.
template <class D>
D& InputSystem::Adopt(std::unique_ptr<D> d) {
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
    Notify(ref, InputDeviceChange::Added);
    return ref;
}

Gamepad& InputSystem::AddGamepad(std::string displayName, std::string interfaceName) {
    auto g = std::make_unique<Gamepad>();
    // Copied here before the next line moves the string away.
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

// Does nothing for a device this system does not own.
void InputSystem::RemoveDevice(InputDevice& device) {
    auto it = std::find_if(devices_.begin(), devices_.end(), [&](auto& d) { return d.get() == &device; });
    if (it == devices_.end()) return;
    // Gone from the lists before the notification, as handlers expect; alive until it returns.
    std::unique_ptr<InputDevice> gone = std::move(*it);
    devices_.erase(it);
    // For a device that is no gamepad the cast gives null, which is never in the list, so nothing
    // is erased.
    std::erase(gamepads_, static_cast<Gamepad*>(dynamic_cast<Gamepad*>(&device)));
    // No successor is chosen here. Input makes the next gamepad that reports current, while the
    // other kinds stay without a current device until one is added.
    if (currentGamepad_.get() == &device) currentGamepad_.reset();
    if (currentMouse_.get() == &device) currentMouse_.reset();
    if (currentKeyboard_.get() == &device) currentKeyboard_.reset();
    if (currentTouch_.get() == &device) currentTouch_.reset();
    Notify(device, InputDeviceChange::Removed);
}

void InputSystem::Notify(InputDevice& d, InputDeviceChange change) {
    // Taken before the loop, so a handler added during the notification first hears the next
    // change.
    const size_t n = deviceHandlers_.size();
    for (size_t i = 0; i < n; ++i) {
        if (deviceHandlers_[i].id == 0) continue;
        auto life = deviceHandlers_[i].owner.lock();
        if (!life || !life->alive) continue;
        auto fn = deviceHandlers_[i].fn;  // copied: a handler may add another
        fn(d, change);
    }
    // Removed entries and those of dead owners are erased only after the loop, as erasing inside
    // it would shift the entries still to be visited.
    CompactHandlers(deviceHandlers_);
}

// The owner is held only through its life record, so the handler falls silent once the owner is
// gone, even if it was never removed.
HandlerId InputSystem::AddDeviceChangeHandler(const Object& owner,
                                              std::function<void(InputDevice&, InputDeviceChange)> fn) {
    HandlerId id = NextHandlerId();
    deviceHandlers_.push_back({id, owner.Life(), std::move(fn)});
    return id;
}

// Only marks the entry with id 0, which Notify skips, so a handler can remove itself or another
// during a notification without moving the list.
void InputSystem::RemoveDeviceChangeHandler(HandlerId id) {
    for (auto& h : deviceHandlers_)
        if (h.id == id) h.id = 0;
}

// If the name is taken, the existing action is returned with the kind it already has, and `kind`
// is ignored. The generation rises only when an action is really added.
InputAction& InputSystem::AddAction(std::string name, InputActionKind kind) {
    if (InputAction* a = FindAction(name)) return *a;
    auto a = std::make_unique<InputAction>();
    a->name = std::move(name);
    a->kind_ = kind;
    a->system_ = this;
    actions_.push_back(std::move(a));
    ++actionsGeneration_;
    return *actions_.back();
}

InputAction* InputSystem::FindAction(std::string_view name) const {
    for (auto& a : actions_)
        if (a->name == name) return a.get();
    return nullptr;
}

// Finds or creates the slot of a path. New slots go to the end, so earlier indices stay valid.
// Controls with the same path share one slot, and the last write wins.
int InputSystem::ControlSlot(std::string_view path) {
    for (size_t i = 0; i < slots_.size(); ++i)
        if (slots_[i].path == path) return static_cast<int>(i);
    slots_.push_back({std::string(path), glm::vec2(0.f)});
    return static_cast<int>(slots_.size() - 1);
}

// An index out of range is ignored, so a control without a path can pass its slot of -1.
void InputSystem::WriteControl(int slot, glm::vec2 value) {
    if (slot >= 0 && slot < static_cast<int>(slots_.size())) slots_[static_cast<size_t>(slot)].value = value;
}

glm::vec2 InputSystem::ControlValue(int slot) const {
    return slot >= 0 && slot < static_cast<int>(slots_.size()) ? slots_[static_cast<size_t>(slot)].value
                                                               : glm::vec2(0.f);
}

// Returns false only for an unknown control of a known device; `index` may then be negative, so
// callers must check the result first. "<Gamepad>/buttonEast" gives kGamepadButton with index 1,
// "<Gamepad>/foo" fails, and a path with no known device prefix succeeds with kNone.
bool InputSystem::ResolvePath(std::string_view path, int& source, int& index) {
    source = kNone;
    index = 0;
    // Cuts the prefix off `path` only when it matches, so the next attempt still sees the whole
    // path.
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

// A missing device reads as zero. Buttons and keys put 1 or 0 in x and leave y at 0, so all
// controls share one value type.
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

void InputSystem::Input() {
    const uint64_t frame = world_.FrameCount();
    for (auto& d : devices_) {
        // Remembered before the flag is cleared for the next frame. Each device is committed, but
        // only one that reported gets a new update time.
        const bool reported = d->fed_;
        d->Commit();
        d->fed_ = false;
        if (!reported) continue;
        d->lastUpdate_ = frame;
        // The gamepad used last becomes current; if several reported in the same frame, it is the
        // last of them in the device list.
        if (auto* g = dynamic_cast<Gamepad*>(d.get())) currentGamepad_ = Ref<Gamepad>(g);
    }
    // Actions added during the loop wait for the next call, and indexing keeps working if the list
    // has to grow.
    const size_t n = actions_.size();
    for (size_t i = 0; i < n; ++i) actions_[i]->Evaluate();
}

}  // namespace engine
