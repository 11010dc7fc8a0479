#pragma once
// The wire puzzle on a canvas: the player drags each wire's loose end (its handle) onto its
// socket, by pointer or, with gamepad control on, by stick. A wire that reaches its socket snaps
// there, usually locks, and sends its own event once; one let go, pushed out of its bounds or
// knocked by an obstacle springs back to its start. Obstacles and the area's bounds controller
// act on the wires through the wires' public members.
//
// Positions of the handle, the start point and the wire image are anchored positions in one
// common parent rectangle (the handle's parent), in which pointer positions and snap points are
// measured too.
#include <array>
#include <string>
#include <vector>

#include "engine/input/input.h"
#include "engine/render/audio.h"
#include "engine/state_machines/state_machine.h"
#include "engine/ui/ui.h"

namespace puzzles {

class UIDragReturn final : public engine::Component,
                           public engine::PointerDownHandler,
                           public engine::DragHandler,
                           public engine::PointerUpHandler {
public:
    using Requires = std::tuple<engine::RectTransform>;
    bool canInteract = true;
    engine::Ref<engine::RectTransform> startPoint;
    engine::Ref<engine::RectTransform> wireHandle;  // own rectangle when unset
    engine::Ref<engine::RectTransform> stretchPart;
    engine::Ref<engine::RectTransform> wireSnapPoint;
    engine::Ref<engine::RectTransform> targetSnapPoint;
    float returnSpeed = 10.f;   // 1/s: the share of the remaining distance covered per second
    float endOffset = 20.f;     // UI units
    float snapDistance = 60.f;  // UI units, inclusive
    bool lockAfterSnap = true;
    engine::Ref<engine::StateMachine> targetFSM;
    std::string snapEventName;
    bool isSnapped = false;
    bool canControlWithGamepad = false;
    engine::InputActionReference moveAction;  // 2D
    float gamepadMoveSpeed = 800.f;           // UI units per second at full stick
    bool useUnscaledTime = true;
    bool useBoundsCheck = false;
    engine::Ref<engine::RectTransform> boundsRect;
    float boundsFailCooldown = 0.5f;  // seconds

    void ReleaseAndReturn();
    void ForceFailAndReturn();
    void SetStartPositionToCurrent();

    bool IsDragging() const { return isDragging; }
    const engine::Ref<engine::RectTransform>& WireHandle() const { return wireHandle; }
    bool IsLocked() const { return isLocked; }

    void OnPointerDown(engine::PointerEventData& e) override;
    void OnDrag(engine::PointerEventData& e) override;
    void OnPointerUp(engine::PointerEventData& e) override;

    static void Reflect(engine::Reflector<UIDragReturn>& r);

private:
    void Awake() override;
    void OnEnable() override;
    void Update() override;

    float FrameTime() const;
    bool PointerInParent(const engine::PointerEventData& e, glm::vec2& p) const;
    void HandleGamepadControl(float dt);
    void TriggerBoundsFail();
    void BoundsCheckOrSnap();
    bool TrySnap();
    void SendSnapEventOnce();
    glm::vec2 GetPointInParentSpace(const engine::RectTransform& point) const;
    bool IsObjectInsideBounds(const engine::Ref<engine::RectTransform>& target);
    void UpdateWireVisual();

    engine::Ref<engine::RectTransform> parentRect;
    glm::vec2 wireStartPos{0.f};
    glm::vec2 pointerOffset{0.f};
    bool isDragging = false;
    bool isReturning = false;
    bool isLocked = false;
    bool snapEventSent = false;
    bool lastCanControlWithGamepad = false;
    float interactCooldownTimer = 0.f;
    std::array<glm::vec3, 4> corners_{};
};

class UIWireObstacle final : public engine::Component {
public:
    engine::Ref<engine::RectTransform> obstacleRect;  // own rectangle when unset
    std::vector<engine::Ref<UIDragReturn>> wires;
    engine::Ref<engine::AudioSource> audioSource;  // own audio source when unset; plays its clip

    static void Reflect(engine::Reflector<UIWireObstacle>& r);

private:
    void Awake() override;
    void Update() override;

    bool Overlaps(const engine::RectTransform& handle);

    std::vector<bool> wasInside;
    std::array<glm::vec3, 4> corners_{};
};

class CanvasDragBoundsController final : public engine::Component {
public:
    std::vector<engine::Ref<UIDragReturn>> draggableWires;
    engine::Ref<engine::RectTransform> boundsRect;

    static void Reflect(engine::Reflector<CanvasDragBoundsController>& r);

private:
    void Update() override;

    bool IsInside(const engine::Ref<engine::RectTransform>& handle);

    std::array<glm::vec3, 4> handleCorners_{};
    std::array<glm::vec3, 4> boundsCorners_{};
};

}  // namespace puzzles
