#pragma once
// The input-action package: devices (gamepads, mouse, keyboard, touchscreen), input actions
// bound to control paths, processors by type name, on-screen controls, the player-input
// component, device-change notifications, enhanced touch requests, the touch-to-mouse option
// and the cursor.
//
// Devices and on-screen controls are fed between frames or by the input script; what they are
// given is committed at the start of each frame's input phase (so "this frame" flags, the mouse
// delta and a gamepad's input report belong to that frame), then every enabled action reads
// its bindings and calls its handlers.
//
// Control paths: "<Gamepad>/leftStick", "<Gamepad>/rightStick", "<Gamepad>/buttonSouth" (also
// buttonEast, buttonWest, buttonNorth, start, select, leftShoulder, rightShoulder, leftTrigger,
// rightTrigger, leftStickPress, rightStickPress, dpadUp, dpadDown, dpadLeft, dpadRight),
// "<Keyboard>/KEY" (a to z, 0 to 9, space, enter, escape, tab, backspace, leftShift, rightShift,
// leftCtrl, rightCtrl, leftAlt, rightAlt, upArrow, downArrow, leftArrow, rightArrow, f1 to f12),
// "<Mouse>/delta", "<Mouse>/position", "<Mouse>/leftButton", "<Mouse>/rightButton". Gamepad
// paths read the current gamepad. On-screen controls write any path; a binding reads the device
// control and the on-screen value of its path and takes the larger.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "engine/core/scene.h"

namespace engine {

class InputSystem;

// Handlers end with their owner: a destroyed owner is never called.
using HandlerId = uint64_t;

// ---------------------------------------------------------------- devices

class InputDevice : public Object {
public:
    ~InputDevice() override = default;
    const std::string& DisplayName() const { return displayName_; }
    const std::string& InterfaceName() const { return interfaceName_; }  // of its device description
    uint64_t LastUpdateFrame() const { return lastUpdate_; }
    bool WasUpdatedThisFrame() const;

protected:
    friend class InputSystem;
    virtual void Commit() = 0;  // moves what was fed since the last frame into the frame's state
    InputSystem* system_ = nullptr;
    std::string displayName_;
    std::string interfaceName_;
    uint64_t lastUpdate_ = 0;
    bool fed_ = false;  // an input report is waiting for the next frame
};

enum class GamepadButton {
    South,
    East,
    West,
    North,
    Start,
    Select,
    LeftShoulder,
    RightShoulder,
    LeftTrigger,
    RightTrigger,
    LeftStickPress,
    RightStickPress,
    DpadUp,
    DpadDown,
    DpadLeft,
    DpadRight,
    Count
};
// "south", "east", ... as input scripts name them; false when unknown.
bool GamepadButtonFromName(std::string_view name, GamepadButton& out);

class Gamepad : public InputDevice {
public:
    glm::vec2 LeftStick() const { return left_; }
    glm::vec2 RightStick() const { return right_; }
    bool IsPressed(GamepadButton b) const { return buttons_[static_cast<size_t>(b)]; }
    bool WasPressedThisFrame(GamepadButton b) const;

    // Feeding (each call is part of the next frame's input report).
    void SetLeftStick(glm::vec2 v);
    void SetRightStick(glm::vec2 v);
    void SetButton(GamepadButton b, bool down);
    void Report();  // an input report with nothing changed

protected:
    void Commit() override;

private:
    static constexpr size_t N = static_cast<size_t>(GamepadButton::Count);
    glm::vec2 left_{0.f}, right_{0.f}, pendingLeft_{0.f}, pendingRight_{0.f};
    std::array<bool, N> buttons_{}, pendingButtons_{}, pressedFrame_{};
    std::array<bool, N> pendingPress_{};  // went down since the last frame, even if up again
};

class Mouse : public InputDevice {
public:
    glm::vec2 Delta() const { return delta_; }  // movement since the last frame
    glm::vec2 Position() const { return position_; }
    bool LeftPressed() const { return left_; }
    bool LeftWasPressedThisFrame() const { return leftDown_; }
    bool RightPressed() const { return right_; }

    void MoveBy(glm::vec2 delta);  // accumulates until the next frame
    void SetPosition(glm::vec2 p);
    void SetLeft(bool down);
    void SetRight(bool down);

protected:
    void Commit() override;

private:
    glm::vec2 delta_{0.f}, pendingDelta_{0.f}, position_{0.f}, pendingPosition_{0.f};
    bool left_ = false, pendingLeft_ = false, leftDown_ = false, right_ = false, pendingRight_ = false;
    bool pendingLeftPress_ = false;  // went down since the last frame, even if up again
};

class Keyboard : public InputDevice {
public:
    // Key numbers from names ("space", "a", "leftShift" ...); -1 when unknown.
    static int KeyFromName(std::string_view name);
    static constexpr int KeyCount = 80;

    bool IsPressed(int key) const { return key >= 0 && key < KeyCount && keys_[static_cast<size_t>(key)]; }
    bool WasPressedThisFrame(int key) const;
    bool AnyKeyWasPressedThisFrame() const { return anyDown_; }

    void SetKey(int key, bool down);

protected:
    void Commit() override;

private:
    std::array<bool, KeyCount> keys_{}, pending_{}, downThisFrame_{};
    std::array<bool, KeyCount> pendingPress_{};  // went down since the last frame, even if up again
    bool anyDown_ = false;
};

class Touchscreen : public InputDevice {
public:
    bool PrimaryPressed() const { return pressed_; }
    glm::vec2 PrimaryPosition() const { return position_; }
    void SetPrimary(bool pressed, glm::vec2 position);

protected:
    void Commit() override;

private:
    bool pressed_ = false, pendingPressed_ = false;
    glm::vec2 position_{0.f}, pendingPosition_{0.f};
};

enum class InputDeviceChange {
    Added,
    Removed,
    Disconnected,
    Reconnected,
    Enabled,
    Disabled,
    UsageChanged,
    ConfigurationChanged
};

// ---------------------------------------------------------------- processors

// What a binding's value comes from, passed to processors.
struct InputControl {
    std::string path;
};

// A processor of two-axis values (one-axis values pass as x). Bindings name processors
// (comma-separated) by their registered names; each binding gets instances of its own.
class InputProcessor {
public:
    virtual ~InputProcessor() = default;
    virtual glm::vec2 Process(glm::vec2 value, const InputControl& control) = 0;

    World& GetWorld() const { return *world_; }

private:
    friend class InputAction;
    World* world_ = nullptr;
};

using ProcessorFactory = std::function<std::unique_ptr<InputProcessor>()>;
void RegisterProcessor(std::string name, ProcessorFactory factory);
// Registers without an explicit name: the name is the class's own, less a trailing "Processor".
template <class T>
void RegisterProcessor();
// "ns::Outer::DeltaTimeScaleProcessor" -> "DeltaTimeScale".
std::string ProcessorNameFromType(std::string_view qualifiedName);
std::string QualifiedTypeName(const std::type_info& t);
bool HasProcessor(std::string_view name);

template <class T>
void RegisterProcessor() {
    RegisterProcessor(ProcessorNameFromType(QualifiedTypeName(typeid(T))),
                      [] { return std::unique_ptr<InputProcessor>(std::make_unique<T>()); });
}

// ---------------------------------------------------------------- actions

enum class InputActionKind { Button, Value, Vector2 };

class InputAction final : public Object {
public:
    using Handler = std::function<void(InputAction&)>;

    const std::string& Name() const { return name; }
    InputActionKind Kind() const { return kind_; }

    // Enabling makes the action read its bindings from the next input phase on; disabling
    // drops its value (a held button is canceled).
    void Enable();
    void Disable();
    bool Enabled() const { return enabled_; }

    // Values of a disabled action read as zero.
    float ReadFloat() const { return enabled_ ? value_.x : 0.f; }
    glm::vec2 ReadVector2() const { return enabled_ ? value_ : glm::vec2(0.f); }
    bool IsPressed() const { return enabled_ && pressed_; }

    // A button performs when pressed (0.5 or more) and cancels when released; the other kinds
    // perform on each change to a value that is not zero and cancel when it returns to zero.
    HandlerId AddPerformed(const Object& owner, Handler fn);
    HandlerId AddCanceled(const Object& owner, Handler fn);
    void RemoveHandler(HandlerId id);  // never disables the action
    void RemoveHandlers(const Object& owner);
    size_t HandlerCount() const;

    // Bindings: a control path and the processors applied to its value ("A,B").
    // Returns an error for a path of a known device with an unknown control.
    std::string AddBinding(std::string path, std::string processors = {});
    size_t BindingCount() const { return bindings_.size(); }

    // Sets the action's own value (as the input script does) and performs it at once when the
    // value is actuated; it stays until set again and counts beside the bindings.
    void SetValue(glm::vec2 v);

private:
    friend class InputSystem;
    struct Binding {
        InputControl control;
        int source = 0;  // a device control, or 0 for none
        int index = 0;
        int slot = -1;  // the on-screen value of the same path
        std::vector<std::string> processorNames;
        std::vector<std::unique_ptr<InputProcessor>> processors;
        bool resolved = false;
        uint64_t processorsGeneration = 0;  // when a missing processor was last looked for
        bool missing = false;
    };
    struct HandlerEntry {
        HandlerId id;
        bool performed;
        std::weak_ptr<LifeToken> owner;
        const Object* key;
        std::shared_ptr<Handler> fn;  // shared, so a call survives the list growing
    };
    void Evaluate();  // reads bindings and calls handlers (the input phase)
    void Apply(glm::vec2 v, bool forcePerform);
    void Call(bool performed);
    void ResolveProcessors(Binding& b);

    InputSystem* system_ = nullptr;
    InputActionKind kind_ = InputActionKind::Button;
    std::vector<Binding> bindings_;
    std::vector<HandlerEntry> handlers_;
    glm::vec2 value_{0.f};
    glm::vec2 own_{0.f};  // set by SetValue
    bool enabled_ = false;
    bool pressed_ = false;
    int calling_ = 0;  // handlers removed during a call are dropped after it
};

// A designer field that names an input action: { "action": NAME } or null in scene files.
// It resolves against the world's actions when read, and again only if the actions changed.
class InputActionReference {
public:
    InputActionReference() = default;
    explicit InputActionReference(std::string n) : name(std::move(n)) {}
    InputActionReference(InputAction& a) : name(a.Name()), cached_(&a) {}

    std::string name;
    bool IsSet() const { return !name.empty(); }
    // The action, or null when none of that name exists.
    InputAction* Get(World& w) const;

private:
    mutable Ref<InputAction> cached_;
    mutable uint64_t generation_ = ~0ull;
};

template <>
struct FieldCodec<InputActionReference> {
    static FieldError Read(const Json& j, InputActionReference& v, LoadContext& ctx);
    static void Write(const InputActionReference& v, Json& out);
};

// ---------------------------------------------------------------- the input system

enum class CursorLockMode { None, Locked, Confined };

struct CursorState {
    bool visible = true;
    CursorLockMode lockState = CursorLockMode::None;
};

class InputSystem final : public WorldModule {
public:
    explicit InputSystem(World& w);
    ~InputSystem() override;
    static InputSystem& Of(World& w) { return w.Module<InputSystem>(); }
    World& GetWorld() const { return world_; }

    int Priority() const override { return -50; }  // after the input script, before the rest
    void Input() override;  // commits what the devices were fed, then actions read their bindings

    // ---- actions (kept across scene loads; declaring a known name again keeps the action)
    InputAction& AddAction(std::string name, InputActionKind kind);
    InputAction* FindAction(std::string_view name) const;
    const std::vector<std::unique_ptr<InputAction>>& Actions() const { return actions_; }
    uint64_t ActionsGeneration() const { return actionsGeneration_; }

    // ---- devices (a new world has a mouse and a keyboard)
    Gamepad& AddGamepad(std::string displayName, std::string interfaceName = {});
    Mouse& AddMouse();
    Keyboard& AddKeyboard();
    Touchscreen& AddTouchscreen();
    // Takes the device out of the lists (and out of "current"), notifies, then it is gone.
    void RemoveDevice(InputDevice& device);
    // The gamepad used or added last; none after it is removed, until another is used or added.
    Gamepad* CurrentGamepad() const { return currentGamepad_.get(); }
    const std::vector<Gamepad*>& AllGamepads() const { return gamepads_; }
    Mouse* CurrentMouse() const { return currentMouse_.get(); }
    Keyboard* CurrentKeyboard() const { return currentKeyboard_.get(); }
    Touchscreen* CurrentTouchscreen() const { return currentTouch_.get(); }

    HandlerId AddDeviceChangeHandler(const Object& owner, std::function<void(InputDevice&, InputDeviceChange)> fn);
    void RemoveDeviceChangeHandler(HandlerId id);

    // ---- on-screen controls: a slot per control path
    int ControlSlot(std::string_view path);
    void WriteControl(int slot, glm::vec2 value);
    glm::vec2 ControlValue(int slot) const;

    // ---- enhanced (per-finger) touch tracking: requests are counted
    void EnableEnhancedTouch() { ++enhancedTouchRequests_; }
    void DisableEnhancedTouch() {
        if (enhancedTouchRequests_ > 0) --enhancedTouchRequests_;
    }
    bool EnhancedTouchEnabled() const { return enhancedTouchRequests_ > 0; }
    int EnhancedTouchRequests() const { return enhancedTouchRequests_; }

    // ---- device facts and options
    // Whether the device supports touch: set by device information, or a touchscreen is present.
    bool TouchSupported() const { return touchSupported_ || currentTouch_; }
    void SetTouchSupported(bool on) { touchSupported_ = on; }
    bool simulateMouseWithTouches = true;  // the engine's touch-to-mouse option
    CursorState cursor;

    // Bumped by every processor registration, so that bindings missing one look again.
    static uint64_t ProcessorsGeneration();

    // Reads a device control (used by bindings).
    glm::vec2 ReadDeviceControl(int source, int index) const;
    // Resolves a path to a device control; false for a known device with an unknown control.
    static bool ResolvePath(std::string_view path, int& source, int& index);

private:
    friend class InputDevice;
    friend class Gamepad;
    template <class D>
    D& Adopt(std::unique_ptr<D> d);
    void Notify(InputDevice& d, InputDeviceChange change);

    struct Slot {
        std::string path;
        glm::vec2 value{0.f};
    };
    struct DeviceHandler {
        HandlerId id;
        std::weak_ptr<LifeToken> owner;
        std::function<void(InputDevice&, InputDeviceChange)> fn;
    };

    World& world_;
    std::vector<std::unique_ptr<InputAction>> actions_;
    std::vector<std::unique_ptr<InputDevice>> devices_;
    std::vector<Gamepad*> gamepads_;
    Ref<Gamepad> currentGamepad_;
    Ref<Mouse> currentMouse_;
    Ref<Keyboard> currentKeyboard_;
    Ref<Touchscreen> currentTouch_;
    std::vector<Slot> slots_;
    std::vector<DeviceHandler> deviceHandlers_;
    uint64_t actionsGeneration_ = 0;
    int enhancedTouchRequests_ = 0;
    bool touchSupported_ = false;
};

// ---------------------------------------------------------------- components

// Scene type "PlayerInput": an action set (the listed names; none listed: every action of the
// world at enable time), enabled while the component is; for each performed action it calls the
// entry "On" + the action's name on the components of its object that have one. An entry that
// takes a float (the action's value) or a bool (pressed) is called on release too.
class PlayerInput final : public Component {
public:
    std::vector<std::string> actions;
    bool sendMessages = true;

    // The strict lookup: a missing name logs an error and gives none.
    InputAction* FindAction(std::string_view actionName) const;
    InputAction* operator[](std::string_view actionName) const { return FindAction(actionName); }
    const std::vector<InputAction*>& ActionSet() const { return set_; }

    static void Reflect(Reflector<PlayerInput>& r);

private:
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void Message(InputAction& a, bool performed);
    std::vector<InputAction*> set_;
    std::vector<HandlerId> subscriptions_;
};

void RegisterInputTypes();

}  // namespace engine
