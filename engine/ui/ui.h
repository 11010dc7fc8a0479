#pragma once
// The UI model: canvases, rectangles, graphics (images) with colour and raycast-target flag,
// canvas groups, buttons, pointer events and the event system that delivers them, the graphic
// raycaster, and the GUI pass's immediate-mode labels (recorded, not drawn).
//
// Screen space is in pixels with the origin at the bottom left. A rectangle's place comes from
// its own fields (anchors, pivot, anchored position, size delta) and its parent rectangle; a
// root canvas covers (0, 0) to (pixelWidth, pixelHeight). Of the Transform's pose only the turn
// about z of its local rotation is used: a rectangle turns about its pivot, and its children's
// offsets turn with it. Layout itself stays in the parent's unturned frame. Scale is not modelled.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/scene.h"

namespace engine {

class EventSystem;
class Material;

struct Rect {
    float x = 0, y = 0, width = 0, height = 0;
    glm::vec2 Min() const { return {x, y}; }
    glm::vec2 Max() const { return {x + width, y + height}; }
    glm::vec2 Size() const { return {width, height}; }
    glm::vec2 Center() const { return {x + width * 0.5f, y + height * 0.5f}; }
    bool Contains(glm::vec2 p) const { return p.x >= x && p.x <= x + width && p.y >= y && p.y <= y + height; }
};

// ---------------------------------------------------------------- layout

// Scene type "Canvas". A root canvas is the screen: its rectangle is (0, 0, pixelWidth, pixelHeight).
class Canvas final : public Component {
public:
    enum class RenderMode { ScreenSpaceOverlay, ScreenSpaceCamera, WorldSpace };
    RenderMode renderMode = RenderMode::ScreenSpaceOverlay;
    int sortingOrder = 0;
    float pixelWidth = 1920;
    float pixelHeight = 1080;

    Rect ScreenRect() const { return {0, 0, pixelWidth, pixelHeight}; }
    // Layout is computed on demand, so this only counts the requests.
    static void ForceUpdateCanvases(World& w);
    static int ForcedUpdates(World& w);

    static void Reflect(Reflector<Canvas>& r);
};

template <>
struct EnumNames<Canvas::RenderMode> {
    static constexpr const char* const names[] = {"ScreenSpaceOverlay", "ScreenSpaceCamera", "WorldSpace"};
    static constexpr int count = 3;
};

// Scene type "RectTransform": a UI rectangle relative to its parent rectangle.
class RectTransform final : public Component {
public:
    glm::vec2 anchorMin{0.5f, 0.5f};
    glm::vec2 anchorMax{0.5f, 0.5f};
    glm::vec2 pivot{0.5f, 0.5f};
    glm::vec2 anchoredPosition{0.f, 0.f};  // the pivot relative to the anchors' reference point
    glm::vec2 sizeDelta{100.f, 100.f};     // the size beyond the anchors' span

    enum class Axis { Horizontal = 0, Vertical = 1 };

    // The rectangle in its own space: the pivot at (0, 0).
    Rect LocalRect() const;
    glm::vec2 Size() const { return LocalRect().Size(); }
    // Sets the size on one axis (0 = x, 1 = y) whatever the anchors span.
    void SetSizeWithCurrentAnchors(int axis, float size);
    void SetSizeWithCurrentAnchors(Axis axis, float size) { SetSizeWithCurrentAnchors(static_cast<int>(axis), size); }
    // The pivot relative to the parent rectangle's pivot, in the parent's turned frame (the
    // element's local position).
    glm::vec2 LocalPosition() const;
    void SetLocalPosition(glm::vec2 p);

    // The rectangle's size at its place on screen before its own turn: its pivot is the screen
    // pivot, and the drawn shape is this turned by ScreenAngle() about that pivot.
    Rect ScreenRect() const;
    glm::vec2 PivotScreenPosition() const;
    // Moves the rectangle (its anchored position) so that its pivot lands on a screen point.
    void SetPivotScreenPosition(glm::vec2 screenPoint);
    // Degrees about z: its own local turn and those of its rectangle ancestors (a root canvas,
    // being the screen, does not turn).
    float ScreenAngle() const;
    bool ContainsScreenPoint(glm::vec2 screenPoint) const;
    // The four corners in world space, which for the UI model is screen space: bottom left, top
    // left, top right, bottom right of the local rectangle (z 0), turned with the rectangle.
    void GetWorldCorners(std::array<glm::vec3, 4>& corners) const;
    // Converts a screen point to this rectangle's own space (pivot at the origin, turn undone).
    glm::vec2 ScreenPointToLocal(glm::vec2 screenPoint) const;

    static void Reflect(Reflector<RectTransform>& r);

private:
    Rect ParentRect() const;  // in screen space
    // ScreenRect, and the turn in radians.
    Rect Placed(float& turn) const;
};

// Scene type "CanvasGroup": alpha and raycast blocking for an object and everything below it.
class CanvasGroup final : public Component {
public:
    float alpha = 1.f;
    bool interactable = true;
    bool blocksRaycasts = true;
    bool ignoreParentGroups = false;

    static void Reflect(Reflector<CanvasGroup>& r);
};

// The base of everything drawn on a canvas.
class Graphic : public Component {
public:
    using Requires = std::tuple<RectTransform>;
    Color color = white;
    bool raycastTarget = true;
    Ref<Material> material;  // none: the default UI material

    // Colour writes from code go through here, so that a graphic may react to them.
    virtual void SetColor(const Color& c) { color = c; }

    RectTransform* GetRectTransform() const { return Owner().GetComponent<RectTransform>(); }
    Canvas* GetCanvas() const { return Owner().GetComponentInParent<Canvas>(true); }
};

// Scene type "Image".
class Image final : public Graphic {
public:
    float fillAmount = 1.f;
    Ref<Asset> sprite;  // none: a plain rectangle

    static void Reflect(Reflector<Image>& r);
};

// ---------------------------------------------------------------- pointer events

enum class PointerButton { Left, Right, Middle };

// The pointer event record. Copies are plain values: copying allocates nothing.
struct PointerEventData {
    explicit PointerEventData(EventSystem* system = nullptr) : eventSystem(system) {}

    EventSystem* eventSystem = nullptr;
    int pointerId = 0;
    glm::vec2 position{0.f};
    glm::vec2 pressPosition{0.f};
    glm::vec2 delta{0.f};
    PointerButton button = PointerButton::Left;
    float clickTime = 0;
    int clickCount = 0;
    bool useDragThreshold = true;
    glm::vec2 scrollDelta{0.f};
    Ref<SceneObject> pointerEnter;     // the object the pointer is over
    Ref<SceneObject> rawPointerPress;  // the object pressed, handler or not
    Ref<SceneObject> pointerDrag;      // the object receiving drags
    Ref<SceneObject> pointerPress;     // the object that took the pointer-down
    bool eligibleForClick = false;
    bool dragging = false;
};

// Handlers: a component implements the ones it takes. The event system calls them only on
// components that are active and enabled.
struct InitializePotentialDragHandler {
    virtual ~InitializePotentialDragHandler() = default;
    virtual void OnInitializePotentialDrag(PointerEventData& e) = 0;
};
struct PointerDownHandler {
    virtual ~PointerDownHandler() = default;
    virtual void OnPointerDown(PointerEventData& e) = 0;
};
struct BeginDragHandler {
    virtual ~BeginDragHandler() = default;
    virtual void OnBeginDrag(PointerEventData& e) = 0;
};
struct DragHandler {
    virtual ~DragHandler() = default;
    virtual void OnDrag(PointerEventData& e) = 0;
};
struct EndDragHandler {
    virtual ~EndDragHandler() = default;
    virtual void OnEndDrag(PointerEventData& e) = 0;
};
struct PointerUpHandler {
    virtual ~PointerUpHandler() = default;
    virtual void OnPointerUp(PointerEventData& e) = 0;
};
struct PointerEnterHandler {
    virtual ~PointerEnterHandler() = default;
    virtual void OnPointerEnter(PointerEventData& e) = 0;
};
struct PointerExitHandler {
    virtual ~PointerExitHandler() = default;
    virtual void OnPointerExit(PointerEventData& e) = 0;
};
struct PointerClickHandler {
    virtual ~PointerClickHandler() = default;
    virtual void OnPointerClick(PointerEventData& e) = 0;
};

enum class PointerEvent {
    InitializePotentialDrag,
    PointerDown,
    BeginDrag,
    Drag,
    EndDrag,
    PointerUp,
    PointerEnter,
    PointerExit,
    PointerClick,
};

namespace ExecuteEvents {
// Calls the handler of that kind on every active and enabled component of `target` (in
// component order); true when at least one took it.
bool Execute(SceneObject& target, PointerEventData& e, PointerEvent kind);
// The object itself or its nearest ancestor that has such a handler, or null.
SceneObject* GetEventHandler(SceneObject& target, PointerEvent kind);
// Executes on GetEventHandler(target); returns the object that took it, or null.
SceneObject* ExecuteHierarchy(SceneObject& target, PointerEvent kind, PointerEventData& e);
}  // namespace ExecuteEvents

// Scene type "Button": a click (while interactable) raises onClick.
class Button final : public Component, public PointerClickHandler {
public:
    using Requires = std::tuple<RectTransform>;
    bool interactable = true;
    SceneEvent onClick;  // designers' calls, and listeners from code: onClick.AddListener(owner, fn)

    void OnPointerClick(PointerEventData& e) override;
    static void Reflect(Reflector<Button>& r);
};

// Scene type "EventTrigger": each entry names a pointer event and the calls it makes when this
// object takes that event. Entries are added at run time (code listeners on `callback`).
class EventTrigger final : public Component,
                           public InitializePotentialDragHandler,
                           public PointerDownHandler,
                           public BeginDragHandler,
                           public DragHandler,
                           public EndDragHandler,
                           public PointerUpHandler,
                           public PointerEnterHandler,
                           public PointerExitHandler,
                           public PointerClickHandler {
public:
    struct Entry {
        PointerEvent eventID = PointerEvent::PointerClick;
        SceneEvent callback;
    };
    std::vector<Entry> triggers;

    void OnInitializePotentialDrag(PointerEventData&) override { Raise(PointerEvent::InitializePotentialDrag); }
    void OnPointerDown(PointerEventData&) override { Raise(PointerEvent::PointerDown); }
    void OnBeginDrag(PointerEventData&) override { Raise(PointerEvent::BeginDrag); }
    void OnDrag(PointerEventData&) override { Raise(PointerEvent::Drag); }
    void OnEndDrag(PointerEventData&) override { Raise(PointerEvent::EndDrag); }
    void OnPointerUp(PointerEventData&) override { Raise(PointerEvent::PointerUp); }
    void OnPointerEnter(PointerEventData&) override { Raise(PointerEvent::PointerEnter); }
    void OnPointerExit(PointerEventData&) override { Raise(PointerEvent::PointerExit); }
    void OnPointerClick(PointerEventData&) override { Raise(PointerEvent::PointerClick); }

    static void Reflect(Reflector<EventTrigger>& r);

private:
    void Raise(PointerEvent kind);
};

// ---------------------------------------------------------------- the event system

// The current UI event system of a world (a world module; scenes need no object for it).
// It keeps one pointer record per pointer id and turns pointer phases into handler calls,
// as a touch or a mouse would: down, drag (begin-drag first), up (click and end-drag), enter, exit.
class EventSystem final : public WorldModule {
public:
    explicit EventSystem(World& w) : world_(w) {}
    static EventSystem& Current(World& w) { return w.Module<EventSystem>(); }

    World& GetWorld() const { return world_; }

    enum class Phase { Down, Drag, Up, Enter, Exit, Click };
    // Delivers one pointer phase aimed at `target` (the object under the pointer).
    void Pointer(Phase phase, SceneObject& target, glm::vec2 position, int pointerId = 0);
    // The pointer record of an id (created on first use).
    PointerEventData& PointerData(int pointerId);

private:
    struct PointerSlot {
        int id;
        PointerEventData data;
    };
    World& world_;
    std::vector<PointerSlot> pointers_;
};

// Scene type "GraphicRaycaster", on a canvas: which graphics of that canvas are under a point.
struct RaycastResult {
    Ref<SceneObject> gameObject;
    int depth = 0;  // draw order; the topmost comes first in results
};

class GraphicRaycaster final : public Component {
public:
    // Every raycast-target graphic of this canvas that contains the event's position, active and
    // not below a canvas group that blocks no raycasts, topmost first. `out` is cleared first.
    void Raycast(const PointerEventData& e, std::vector<RaycastResult>& out);

    static void Reflect(Reflector<GraphicRaycaster>& r);

private:
    std::vector<Graphic*> graphics_;  // reused between calls
};

// ---------------------------------------------------------------- the GUI pass

enum class FontStyle { Normal, Bold, Italic, BoldAndItalic };

struct GUIStyle {
    int fontSize = 12;
    Color textColor = white;
    FontStyle fontStyle = FontStyle::Normal;
};

struct GuiLabel {
    Rect rect;  // GUI space: pixels from the top left
    std::string text;
    GUIStyle style;
};

namespace GUI {
// Records a label during the GUI pass; the record of a frame is readable until the next frame.
void Label(World& w, const Rect& rect, std::string_view text, const GUIStyle& style);
}  // namespace GUI

// The labels recorded in the last GUI pass.
class GuiRecorder final : public WorldModule {
public:
    explicit GuiRecorder(World&) {}
    void Input() override { count_ = 0; }  // a new frame starts with no labels
    void Add(const Rect& rect, std::string_view text, const GUIStyle& style);
    int Count() const { return count_; }
    const GuiLabel& At(int i) const { return labels_.at(static_cast<size_t>(i)); }
    // The first recorded label containing `part`, or null.
    const GuiLabel* Find(std::string_view part) const;

private:
    std::vector<GuiLabel> labels_;  // entries are reused, so a steady GUI pass allocates nothing
    int count_ = 0;
};

void RegisterUiTypes();

}  // namespace engine
