/*
 * Turns the drags of one pointer into a movement value in an on-screen control slot. OnEnable
 * looks up the slot and registers the pad's name; pointer-down sets the start position, each drag
 * adds to the frame's value, and Update clears it again.
 */
#include "engine/input/touch_pad.h"

#include <algorithm>

#include "engine/core/registry.h"

namespace engine {

namespace {
struct TouchPadRegistry final : public WorldModule {
    explicit TouchPadRegistry(World&) {}
    std::vector<std::pair<std::string, Ref<TouchPad>>> pads;
};
}  // namespace

TouchPad* TouchPad::Find(World& w, std::string_view name) {
    if (name.empty()) return nullptr;
    // FindModule may give null, so a lookup in a world without the registry ends here.
    auto* reg = w.FindModule<TouchPadRegistry>();
    if (!reg) return nullptr;
    for (auto& [n, pad] : reg->pads)
        if (n == name && pad) return pad.get();
    return nullptr;
}

void TouchPad::OnEnable() {
    slot_ = controlPath.empty() ? -1 : InputSystem::Of(GetWorld()).ControlSlot(controlPath);
    if (padName.empty()) return;
    auto& reg = GetWorld().Module<TouchPadRegistry>();
    std::erase_if(reg.pads, [](auto& p) { return !p.second; });
    // The first pad keeps the name; a later one still works through its control path.
    if (Find(GetWorld(), padName))
        LogWarning("TouchPad \"{}\": the name is taken; this pad is not registered", padName);
    else
        reg.pads.emplace_back(padName, Ref<TouchPad>(this));
}

void TouchPad::OnDisable() {
    // Compares the pad and not the name, so a pad that was refused leaves the holder of its name
    // registered.
    if (auto* reg = GetWorld().FindModule<TouchPadRegistry>())
        std::erase_if(reg->pads, [this](auto& p) { return !p.second || p.second.get() == this; });
    inputActive = false;
    Write(glm::vec2(0.f));
}

void TouchPad::Write(glm::vec2 v) {
    frameValue_ = v;
    if (slot_ >= 0) InputSystem::Of(GetWorld()).WriteControl(slot_, v);
}

// The pad follows the pointer that pressed it; other fingers neither move nor release it.
void TouchPad::OnPointerDown(PointerEventData& e) {
    if (inputActive && e.pointerId != pointerId_) return;
    inputActive = true;
    pointerId_ = e.pointerId;
    position_ = e.position;
}

void TouchPad::OnDrag(PointerEventData& e) {
    if (!inputActive || e.pointerId != pointerId_) return;
    // Adds up, as several drags can arrive in one frame: with sensitivity 2, moving x from 10 to
    // 13 and then to 14 gives 6, then 8.
    Write(frameValue_ + (e.position - position_) * sensitivity);
    position_ = e.position;
}

void TouchPad::OnPointerUp(PointerEventData& e) {
    if (!inputActive || e.pointerId != pointerId_) return;
    inputActive = false;
    position_ = e.position;
    Write(glm::vec2(0.f));
}

void TouchPad::Update() {
    // Movement is read in the input phase; the value lasts one frame.
    if (frameValue_ != glm::vec2(0.f)) Write(glm::vec2(0.f));
}

void TouchPad::Reflect(Reflector<TouchPad>& r) {
    r.Field("padName", &TouchPad::padName)
        .Field("controlPath", &TouchPad::controlPath)
        .Field("sensitivity", &TouchPad::sensitivity);
}

void RegisterTouchPadTypes() { Register<TouchPad>("TouchPad"); }

}  // namespace engine
