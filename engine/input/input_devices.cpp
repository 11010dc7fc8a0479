/*
 * Keeps the state of gamepads, mouse, keyboard and touchscreen in two layers. Setters write
 * pending fields and mark the device as fed; Commit then copies them into the fields the getters
 * read, so readers see no change in between. Gamepad buttons, keys and the left mouse button also
 * latch a press apart from their level, which lets a quick tap survive until the next Commit. Name
 * tables turn control names into array indexes.
 */
#include "engine/input/input.h"

#include <algorithm>
#include <string>
#include <vector>

namespace engine {

namespace {

// Must keep the order of GamepadButton, because a name's position is cast to the enum; the assert
// below checks only the count.
constexpr const char* kButtonNames[] = {"south",       "east",         "west",           "north",
                                        "start",       "select",       "leftShoulder",   "rightShoulder",
                                        "leftTrigger", "rightTrigger", "leftStickPress", "rightStickPress",
                                        "dpadUp",      "dpadDown",     "dpadLeft",       "dpadRight"};
static_assert(std::size(kButtonNames) == static_cast<size_t>(GamepadButton::Count));

// A name's position is its key number: a is 0, the digit 0 is 26, space 36, f1 51 and f12 62.
// Numbers must stay below KeyCount, and inserting a name renumbers those after it.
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

}  // namespace

bool GamepadButtonFromName(std::string_view name, GamepadButton& out) {
    for (size_t i = 0; i < std::size(kButtonNames); ++i)
        if (name == kButtonNames[i]) {
            out = static_cast<GamepadButton>(i);
            return true;
        }
    return false;
}

bool InputDevice::WasUpdatedThisFrame() const {
    // A lastUpdate_ of 0 stands for never updated, so it must not match a frame count of 0.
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
    if (b == GamepadButton::Count) return;
    // Reads the old pending level, so it must run before the next line overwrites it; repeating
    // down while held latches no new press.
    if (down && !pendingButtons_[static_cast<size_t>(b)]) pendingPress_[static_cast<size_t>(b)] = true;
    pendingButtons_[static_cast<size_t>(b)] = down;
    fed_ = true;
}
void Gamepad::Report() { fed_ = true; }

bool Gamepad::WasPressedThisFrame(GamepadButton b) const {
    // pressedFrame_ stays set until the next Commit, so the frame check keeps it from reading true
    // in later frames.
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
    // The delta is used up here, so a Commit without movement gives zero, while the position
    // persists. Moves of (2, 0) and (3, 1) give a delta of (5, 1).
    delta_ = pendingDelta_;
    pendingDelta_ = glm::vec2(0.f);
    position_ = pendingPosition_;
    leftDown_ = pendingLeftPress_;
    pendingLeftPress_ = false;
    left_ = pendingLeft_;
    right_ = pendingRight_;
}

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
    // This also ignores the -1 that KeyFromName gives for an unknown name.
    if (key < 0 || key >= KeyCount) return;
    if (down && !pending_[static_cast<size_t>(key)]) pendingPress_[static_cast<size_t>(key)] = true;
    pending_[static_cast<size_t>(key)] = down;
    fed_ = true;
}

void Keyboard::Commit() {
    // Whole arrays, as block copies: every key, every frame.
    downThisFrame_ = pendingPress_;
    pendingPress_.fill(false);
    keys_ = pending_;
    // Taken from new presses, so a key that is merely held does not count.
    anyDown_ = std::any_of(downThisFrame_.begin(), downThisFrame_.end(), [](bool down) { return down; });
}

// Each call replaces the one before, so Commit shows only the last state and position fed.
void Touchscreen::SetPrimary(bool pressed, glm::vec2 position) {
    pendingPressed_ = pressed;
    pendingPosition_ = position;
    fed_ = true;
}
void Touchscreen::Commit() {
    pressed_ = pendingPressed_;
    position_ = pendingPosition_;
}

}  // namespace engine
