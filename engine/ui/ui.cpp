/*
 * Places UI rectangles on the screen, routes pointer events to components, finds the graphics
 * under a point, records text labels and reads pointer steps from input scripts. Placement is
 * recomputed from the anchors at each query, walking up the parents, and hit tests build on it. A
 * pointer event enters through EventSystem::Pointer with its target already chosen; ExecuteEvents
 * then finds and calls the handlers. What a press captured is kept per pointer id, so Drag and Up
 * depend on an earlier Down with the same id.
 */
#include "engine/ui/ui.h"

#include "engine/core/field_codecs.h"
#include "engine/render/material.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/registry.h"
#include "engine/files/input_script.h"

namespace engine {

// ================================================================ layout

namespace {
// Per-world tally of ForceUpdateCanvases calls. Counting is all that call does: RectTransform
// works out its rectangle at every query, so there is no stored layout to refresh.
struct CanvasUpdates final : public WorldModule {
    explicit CanvasUpdates(World&) {}
    int count = 0;
};
}  // namespace

void Canvas::ForceUpdateCanvases(World& w) { ++w.Module<CanvasUpdates>().count; }
int Canvas::ForcedUpdates(World& w) { return w.Module<CanvasUpdates>().count; }

void Canvas::Reflect(Reflector<Canvas>& r) {
    r.Field("renderMode", &Canvas::renderMode)
        .Field("sortingOrder", &Canvas::sortingOrder)
        .Field("pixelWidth", &Canvas::pixelWidth)
        .Field("pixelHeight", &Canvas::pixelHeight);
}

namespace {

// The turn about z of a local rotation, in radians: where it takes the x axis in the xy plane.
float ZTurn(const Transform& t) {
    const glm::quat q = t.LocalRotation();
    // An unrotated transform gives exactly 0, which lets the callers' comparisons with 0 skip the
    // trigonometry and keep coordinates free of rounding.
    if (q.x == 0.f && q.y == 0.f && q.z == 0.f) return 0.f;
    const glm::vec3 x = Rotate(q, {1.f, 0.f, 0.f});
    if (x.x * x.x + x.y * x.y < 1e-12f) return 0.f;  // x turned onto the z axis: no turn in the plane
    return std::atan2(x.y, x.x);
}

// Rotates v from the x axis towards the y axis: a quarter turn takes (1, 0) to (0, 1). A negative
// angle undoes the same positive one.
glm::vec2 Turn(float radians, glm::vec2 v) {
    if (radians == 0.f) return v;
    const float c = std::cos(radians), s = std::sin(radians);
    return {c * v.x - s * v.y, s * v.x + c * v.y};
}

// Looks at the direct parent only. A parent without a RectTransform gives null even if an object
// further up has one.
RectTransform* ParentRectTransform(const Transform& t) {
    Transform* p = t.Parent();
    return p ? p->Owner().GetComponent<RectTransform>() : nullptr;
}

}  // namespace

// Tries the direct parent's rectangle, then the canvas found from the parent upwards, and
// otherwise gives a default Rect. The parent's turn is not reported, so code that needs it calls
// Placed on the parent instead.
Rect RectTransform::ParentRect() const {
    if (Transform* p = GetTransform().Parent()) {
        if (auto* pr = p->Owner().GetComponent<RectTransform>()) return pr->ScreenRect();
        if (auto* c = p->Owner().GetComponentInParent<Canvas>(true)) return c->ScreenRect();
    }
    return {};
}

// Recurses to the topmost RectTransform of the unbroken parent chain and lays out downwards from
// there. The result is the rectangle before its own turn; `turn` receives the total angle in
// radians, to be applied about the pivot.
Rect RectTransform::Placed(float& turn) const {
    RectTransform* pr = ParentRectTransform(GetTransform());
    // A canvas that is not laid out by a parent rectangle is the screen.
    if (!pr)
        if (auto* c = Owner().GetComponent<Canvas>()) {
            // This ends the recursion. The canvas's own anchors, offsets and rotation have no
            // effect here.
            turn = 0.f;
            return c->ScreenRect();
        }
    float parentTurn = 0.f;
    Rect parent;
    if (pr)
        parent = pr->Placed(parentTurn);
    else
        parent = ParentRect();
    // Laid out in the parent's unturned frame.
    const glm::vec2 aMin = parent.Min() + parent.Size() * anchorMin;
    const glm::vec2 aMax = parent.Min() + parent.Size() * anchorMax;
    // On one axis, with a parent from 0 to 800, anchors 0.25 and 0.75, sizeDelta -20, pivot 0.5
    // and anchoredPosition 10: the anchors land on 200 and 600, the size is 380, the pivot is at
    // 410 and the rectangle starts at 220.
    const glm::vec2 size = (aMax - aMin) + sizeDelta;
    glm::vec2 pivotPos = aMin + (aMax - aMin) * pivot + anchoredPosition;
    // Only pr->Placed can make parentTurn nonzero, so pr is not null inside this branch.
    if (parentTurn != 0.f) {
        // The offset from the parent's pivot turns with the parent.
        const glm::vec2 parentPivot = parent.Min() + parent.Size() * pr->pivot;
        // With the parent's pivot at (100, 100) and a quarter turn, a child pivot laid out at
        // (150, 100) moves to (100, 150).
        pivotPos = parentPivot + Turn(parentTurn, pivotPos - parentPivot);
    }
    // Angles add up down the chain, so a child of a turned parent is turned even when its own
    // rotation is zero.
    turn = parentTurn + ZTurn(GetTransform());
    const glm::vec2 min = pivotPos - size * pivot;
    return {min.x, min.y, size.x, size.y};
}

// Drops the turn: for a turned object this is the rectangle before turning about its pivot, not a
// box around the turned corners.
Rect RectTransform::ScreenRect() const {
    float turn = 0.f;
    return Placed(turn);
}

// Holds for turned objects too, because the pivot is the point that the object's own turn leaves
// in place.
glm::vec2 RectTransform::PivotScreenPosition() const {
    const Rect r = ScreenRect();
    return r.Min() + r.Size() * pivot;
}

// The sum of the turns along the chain in degrees, not wrapped: two nested turns of 170 give 340.
float RectTransform::ScreenAngle() const {
    float turn = 0.f;
    Placed(turn);
    return turn * Rad2Deg;
}

// The same size with the pivot at the origin: pivot (0.5, 0.5) and size 200 by 100 give x -100 and
// y -50.
Rect RectTransform::LocalRect() const {
    const Rect r = ScreenRect();
    return {-pivot.x * r.width, -pivot.y * r.height, r.width, r.height};
}

bool RectTransform::ContainsScreenPoint(glm::vec2 screenPoint) const {
    float turn = 0.f;
    const Rect r = Placed(turn);
    if (turn == 0.f) return r.Contains(screenPoint);
    // Turning the point back about the pivot lets a plain unturned rectangle answer for a turned
    // one.
    const glm::vec2 local = Turn(-turn, screenPoint - (r.Min() + r.Size() * pivot));
    return Rect{-pivot.x * r.width, -pivot.y * r.height, r.width, r.height}.Contains(local);
}

// Both branches fill the corners in the same order: low x and low y, low x and high y, high x and
// high y, high x and low y. The coordinates are those of Placed, with z at 0.
void RectTransform::GetWorldCorners(std::array<glm::vec3, 4>& corners) const {
    float turn = 0.f;
    const Rect r = Placed(turn);
    if (turn == 0.f) {
        corners[0] = {r.x, r.y, 0.f};
        corners[1] = {r.x, r.y + r.height, 0.f};
        corners[2] = {r.x + r.width, r.y + r.height, 0.f};
        corners[3] = {r.x + r.width, r.y, 0.f};
        return;
    }
    const glm::vec2 p = r.Min() + r.Size() * pivot;
    const glm::vec2 lo = -pivot * r.Size();
    const glm::vec2 hi = lo + r.Size();
    const std::array<glm::vec2, 4> local = {glm::vec2(lo.x, lo.y), glm::vec2(lo.x, hi.y), glm::vec2(hi.x, hi.y),
                                            glm::vec2(hi.x, lo.y)};
    for (size_t i = 0; i < 4; ++i) corners[i] = glm::vec3(p + Turn(turn, local[i]), 0.f);
}

// The result is measured from the pivot along the object's own turned axes. It is not limited to
// the rectangle, so points outside give values beyond LocalRect.
glm::vec2 RectTransform::ScreenPointToLocal(glm::vec2 screenPoint) const {
    float turn = 0.f;
    const Rect r = Placed(turn);
    return Turn(-turn, screenPoint - (r.Min() + r.Size() * pivot));
}

// Axis 0 is x and 1 is y; other values change nothing. This inverts the size step in Placed: with
// a parent 800 wide and anchors 0.25 and 0.75 the span is 400, so a size of 300 stores a sizeDelta
// of -100.
void RectTransform::SetSizeWithCurrentAnchors(int axis, float size) {
    if (axis < 0 || axis > 1) return;
    const Rect parent = ParentRect();
    const float span = parent.Size()[axis] * (anchorMax[axis] - anchorMin[axis]);
    sizeDelta[axis] = size - span;
}

// The pivot's offset from a reference point that depends on the parent: its pivot, in its turned
// frame, if it has a RectTransform; the centre of ParentRect for any other parent; the screen
// origin for a root object.
glm::vec2 RectTransform::LocalPosition() const {
    if (RectTransform* pr = ParentRectTransform(GetTransform())) {
        float parentTurn = 0.f;
        const Rect parent = pr->Placed(parentTurn);
        return Turn(-parentTurn, PivotScreenPosition() - (parent.Min() + parent.Size() * pr->pivot));
    }
    glm::vec2 parentPivot{0.f};
    if (GetTransform().Parent()) parentPivot = ParentRect().Center();
    return PivotScreenPosition() - parentPivot;
}

// Adding the difference is enough because Placed moves the pivot one for one with anchoredPosition
// in the parent's frame. From (30, 0) to (50, 0) adds (20, 0), whatever the anchors are.
void RectTransform::SetLocalPosition(glm::vec2 p) { anchoredPosition += p - LocalPosition(); }

void RectTransform::SetPivotScreenPosition(glm::vec2 screenPoint) {
    // The anchored position lives in the parent's turned frame.
    float parentTurn = 0.f;
    if (const RectTransform* parent = ParentRectTransform(GetTransform())) parent->Placed(parentTurn);
    // Under a parent with a quarter turn, a screen move of (0, 10) becomes (10, 0) in
    // anchoredPosition, which Placed turns back into the wanted move.
    anchoredPosition += Turn(-parentTurn, screenPoint - PivotScreenPosition());
}

void RectTransform::Reflect(Reflector<RectTransform>& r) {
    r.Field("anchorMin", &RectTransform::anchorMin)
        .Field("anchorMax", &RectTransform::anchorMax)
        .Field("pivot", &RectTransform::pivot)
        .Field("anchoredPosition", &RectTransform::anchoredPosition)
        .Field("sizeDelta", &RectTransform::sizeDelta);
}

void CanvasGroup::Reflect(Reflector<CanvasGroup>& r) {
    r.Field("alpha", &CanvasGroup::alpha)
        .Field("interactable", &CanvasGroup::interactable)
        .Field("blocksRaycasts", &CanvasGroup::blocksRaycasts)
        .Field("ignoreParentGroups", &CanvasGroup::ignoreParentGroups);
}

void Image::Reflect(Reflector<Image>& r) {
    r.Field("color", &Image::color)
        .Field("raycastTarget", &Image::raycastTarget)
        .Field("fillAmount", &Image::fillAmount)
        .Field("material", &Image::material)
        .Field("sprite", &Image::sprite);
}

// ================================================================ executing handlers

namespace {

// A component takes an event by deriving from its handler interface; nothing has to be registered.
// A new PointerEvent kind needs a case both here and in Deliver.
bool Takes(Component& c, PointerEvent kind) {
    switch (kind) {
        case PointerEvent::InitializePotentialDrag:
            return dynamic_cast<InitializePotentialDragHandler*>(&c);
        case PointerEvent::PointerDown:
            return dynamic_cast<PointerDownHandler*>(&c);
        case PointerEvent::BeginDrag:
            return dynamic_cast<BeginDragHandler*>(&c);
        case PointerEvent::Drag:
            return dynamic_cast<DragHandler*>(&c);
        case PointerEvent::EndDrag:
            return dynamic_cast<EndDragHandler*>(&c);
        case PointerEvent::PointerUp:
            return dynamic_cast<PointerUpHandler*>(&c);
        case PointerEvent::PointerEnter:
            return dynamic_cast<PointerEnterHandler*>(&c);
        case PointerEvent::PointerExit:
            return dynamic_cast<PointerExitHandler*>(&c);
        case PointerEvent::PointerClick:
            return dynamic_cast<PointerClickHandler*>(&c);
    }
    return false;
}

// Call only after Takes returned true for the same component and kind: a dynamic_cast to a
// reference throws std::bad_cast when the interface is not there.
void Deliver(Component& c, PointerEvent kind, PointerEventData& e) {
    switch (kind) {
        case PointerEvent::InitializePotentialDrag:
            dynamic_cast<InitializePotentialDragHandler&>(c).OnInitializePotentialDrag(e);
            break;
        case PointerEvent::PointerDown:
            dynamic_cast<PointerDownHandler&>(c).OnPointerDown(e);
            break;
        case PointerEvent::BeginDrag:
            dynamic_cast<BeginDragHandler&>(c).OnBeginDrag(e);
            break;
        case PointerEvent::Drag:
            dynamic_cast<DragHandler&>(c).OnDrag(e);
            break;
        case PointerEvent::EndDrag:
            dynamic_cast<EndDragHandler&>(c).OnEndDrag(e);
            break;
        case PointerEvent::PointerUp:
            dynamic_cast<PointerUpHandler&>(c).OnPointerUp(e);
            break;
        case PointerEvent::PointerEnter:
            dynamic_cast<PointerEnterHandler&>(c).OnPointerEnter(e);
            break;
        case PointerEvent::PointerExit:
            dynamic_cast<PointerExitHandler&>(c).OnPointerExit(e);
            break;
        case PointerEvent::PointerClick:
            dynamic_cast<PointerClickHandler&>(c).OnPointerClick(e);
            break;
    }
}

// Applies the same component test as Execute, so that GetEventHandler does not stop at an object
// whose handlers are all disabled or about to be destroyed.
bool HasLiveHandler(const SceneObject& o, PointerEvent kind) {
    for (auto& c : o.Components())
        if (!c->DestroyPendingFlag() && c->IsActiveAndEnabled() && Takes(*c, kind)) return true;
    return false;
}

}  // namespace

// Calls each live component of this one object that takes the event, without climbing to the
// parents. Returns whether at least one was called.
bool ExecuteEvents::Execute(SceneObject& target, PointerEventData& e, PointerEvent kind) {
    if (!target.Alive() || target.DestroyPending()) return false;
    Ref<SceneObject> alive(&target);
    bool any = false;
    // Handlers may add components or destroy the object: walk by index and look again each time.
    for (size_t i = 0; alive && i < target.Components().size(); ++i) {
        // Fetched again on each pass and not used after Deliver, since the handler may have
        // changed the component list.
        Component& c = *target.Components()[i];
        if (c.DestroyPendingFlag() || !c.IsActiveAndEnabled() || !Takes(c, kind)) continue;
        Deliver(c, kind, e);
        any = true;
    }
    return any;
}

// The search begins at the target itself, so the nearest object wins. Nothing is called here; null
// means that neither the target nor an ancestor has a live handler.
SceneObject* ExecuteEvents::GetEventHandler(SceneObject& target, PointerEvent kind) {
    for (Transform* t = &target.GetTransform(); t; t = t->Parent())
        if (HasLiveHandler(t->Owner(), kind)) return &t->Owner();
    return nullptr;
}

// The event goes to one object only: ancestors above the nearest handler do not receive it.
SceneObject* ExecuteEvents::ExecuteHierarchy(SceneObject& target, PointerEvent kind, PointerEventData& e) {
    SceneObject* handler = GetEventHandler(target, kind);
    if (handler) Execute(*handler, e, kind);
    return handler;
}

void Button::OnPointerClick(PointerEventData& e) {
    // Execute already leaves out inactive components; the test here also covers a direct call.
    if (e.button != PointerButton::Left || !interactable || !IsActiveAndEnabled()) return;
    onClick.Invoke();
}

void Button::Reflect(Reflector<Button>& r) {
    r.Field("interactable", &Button::interactable).Field("onClick", &Button::onClick);
}

// Entries with the same eventID all run, in list order.
void EventTrigger::Raise(PointerEvent kind) {
    // By index: a callback may add entries.
    for (size_t i = 0; i < triggers.size(); ++i)
        if (triggers[i].eventID == kind) triggers[i].callback.Invoke();
}

// No fields are listed, so `triggers` does not pass through reflection.
void EventTrigger::Reflect(Reflector<EventTrigger>&) {}

// ================================================================ the event system

PointerEventData& EventSystem::PointerData(int pointerId) {
    for (auto& p : pointers_)
        if (p.id == pointerId) return p.data;
    // The first use of an id creates its record. Later phases find the same one, which is how a
    // press, its drags and its release share state.
    pointers_.push_back({pointerId, PointerEventData(this)});
    PointerEventData& d = pointers_.back().data;
    d.pointerId = pointerId;
    return d;
}

// The caller picks the target; no raycast happens here. Down captures the press and drag objects,
// Drag and Up then work on those captures, and Up clears them.
void EventSystem::Pointer(Phase phase, SceneObject& target, glm::vec2 position, int pointerId) {
    PointerEventData& d = PointerData(pointerId);
    switch (phase) {
        case Phase::Down: {
            d.position = position;
            d.delta = glm::vec2(0.f);
            d.pressPosition = position;
            d.scrollDelta = glm::vec2(0.f);
            d.useDragThreshold = true;
            d.eligibleForClick = true;
            d.dragging = false;
            d.rawPointerPress = Ref<SceneObject>(&target);
            SceneObject* pressed = ExecuteEvents::ExecuteHierarchy(target, PointerEvent::PointerDown, d);
            // An object that handles only clicks still has to be remembered as pressed, or Up
            // would find no pointerPress and send no click.
            if (!pressed) pressed = ExecuteEvents::GetEventHandler(target, PointerEvent::PointerClick);
            d.pointerPress = Ref<SceneObject>(pressed);
            SceneObject* drag = ExecuteEvents::GetEventHandler(target, PointerEvent::Drag);
            d.pointerDrag = Ref<SceneObject>(drag);
            // Sent at the press itself, before any movement, and only to the object that later
            // Drag phases will go to.
            if (drag) ExecuteEvents::Execute(*drag, d, PointerEvent::InitializePotentialDrag);
            break;
        }
        case Phase::Drag: {
            // Taken before position is overwritten, since it is the step from the previous event:
            // from (10, 10) to (16, 10) gives (6, 0).
            d.delta = position - d.position;
            d.position = position;
            // Drags follow the object captured at Down, so target plays no part, and the pointer
            // may have left that object.
            SceneObject* drag = d.pointerDrag.get();
            if (!drag) break;
            if (!d.dragging) {
                ExecuteEvents::Execute(*drag, d, PointerEvent::BeginDrag);
                // Set after the call, so a BeginDrag handler still sees dragging as false. Up
                // sends EndDrag only when this is set.
                d.dragging = true;
                d.eligibleForClick = false;  // a drag is not a click
            }
            // Read again because the BeginDrag handler may have destroyed the object or cleared
            // the capture.
            if (SceneObject* still = d.pointerDrag.get()) ExecuteEvents::Execute(*still, d, PointerEvent::Drag);
            break;
        }
        case Phase::Up: {
            d.delta = position - d.position;
            d.position = position;
            if (SceneObject* pressed = d.pointerPress.get()) {
                ExecuteEvents::Execute(*pressed, d, PointerEvent::PointerUp);
                SceneObject* click =
                    target.Alive() ? ExecuteEvents::GetEventHandler(target, PointerEvent::PointerClick) : nullptr;
                // A click needs press and release to lead to the same object. Two children of one
                // button both climb to that button and match; if a child took PointerDown and only
                // its parent handles clicks, they differ and no click is sent.
                if (click && click == d.pointerPress.get() && d.eligibleForClick) {
                    const float now = static_cast<float>(world_.GetTime().realtimeSinceStartup);
                    // Clicks less than 0.3 seconds after the previous one raise the count: clicks
                    // at 5.0, 5.2 and 5.6 are counted 1, 2, 1.
                    d.clickCount = now - d.clickTime < 0.3f ? d.clickCount + 1 : 1;
                    d.clickTime = now;
                    ExecuteEvents::Execute(*click, d, PointerEvent::PointerClick);
                }
            }
            if (d.dragging)
                if (SceneObject* drag = d.pointerDrag.get()) ExecuteEvents::Execute(*drag, d, PointerEvent::EndDrag);
            // Cleared only after PointerUp, PointerClick and EndDrag, whose handlers can still
            // read them. A Drag that comes without a new Down then finds no object and sends
            // nothing.
            d.pointerPress.reset();
            d.rawPointerPress.reset();
            d.pointerDrag.reset();
            d.dragging = false;
            d.eligibleForClick = false;
            // A lifted pointer leaves what it is over, so nothing stays held by a finger that is gone.
            if (SceneObject* over = d.pointerEnter.get()) {
                // Cleared before the call, so the exit handler already sees no entered object, and
                // a later Up does not send the exit twice.
                d.pointerEnter.reset();
                ExecuteEvents::Execute(*over, d, PointerEvent::PointerExit);
            }
            break;
        }
        case Phase::Enter:
            d.delta = position - d.position;
            d.position = position;
            // Replaces the entered object without sending an exit to the previous one; that takes
            // an Exit phase of its own.
            d.pointerEnter = Ref<SceneObject>(&target);
            ExecuteEvents::Execute(target, d, PointerEvent::PointerEnter);
            break;
        case Phase::Exit:
            d.delta = position - d.position;
            d.position = position;
            ExecuteEvents::Execute(target, d, PointerEvent::PointerExit);
            // If another object was entered in the meantime, a late Exit of the old one must not
            // wipe out the new one.
            if (d.pointerEnter.get() == &target) d.pointerEnter.reset();
            break;
        case Phase::Click: {
            // A PointerDown handler may destroy the target, and Up must not be run on an object
            // that is gone.
            Ref<SceneObject> alive(&target);
            Pointer(Phase::Down, target, position, pointerId);
            if (alive) Pointer(Phase::Up, target, position, pointerId);
            break;
        }
    }
}

// ================================================================ raycasts

void GraphicRaycaster::Raycast(const PointerEventData& e, std::vector<RaycastResult>& out) {
    // Tests graphics by rectangle, not by texture contents. Both `out` and the member list are
    // emptied first, so nothing carries over from an earlier call.
    out.clear();
    graphics_.clear();
    Owner().GetComponentsInChildren<Graphic>(graphics_, false);
    for (size_t i = 0; i < graphics_.size(); ++i) {
        Graphic* g = graphics_[i];
        if (!g->IsActiveAndEnabled() || !g->raycastTarget) continue;
        RectTransform* rt = g->GetRectTransform();
        if (!rt || !rt->ContainsScreenPoint(e.position)) continue;
        bool blocked = false;
        // Climbs from the graphic to the raycaster's own object, both included. One enabled group
        // with blocksRaycasts off is enough to drop the graphic.
        for (Transform* t = &g->GetTransform(); t && !blocked; t = t->Parent()) {
            CanvasGroup* group = t->Owner().GetComponent<CanvasGroup>();
            if (group && group->IsActiveAndEnabled()) {
                if (!group->blocksRaycasts) blocked = true;
                // Comes after the group's own blocksRaycasts test: the group still counts for its
                // children, and only groups above it are skipped.
                if (group->ignoreParentGroups) break;
            }
            if (&t->Owner() == &Owner()) break;
        }
        if (blocked) continue;
        // The index records the place in the gathered list, so results keep it after the reversal:
        // hits at 2 and 5 come out as 5, then 2.
        out.push_back({Ref<SceneObject>(&g->Owner()), static_cast<int>(i)});
    }
    // Drawn later is on top: the topmost first.
    std::reverse(out.begin(), out.end());
}

void GraphicRaycaster::Reflect(Reflector<GraphicRaycaster>&) {}

// ================================================================ the GUI pass

void GuiRecorder::Add(const Rect& rect, std::string_view text, const GUIStyle& style) {
    // Entries from count_ onwards are spares that get overwritten; the list grows only when none
    // is left. Readers must therefore stop at count_, not at the list's size.
    if (static_cast<size_t>(count_) == labels_.size()) labels_.emplace_back();
    GuiLabel& l = labels_[static_cast<size_t>(count_++)];
    l.rect = rect;
    l.text.assign(text);  // keeps the entry's capacity
    l.style = style;
}

// Matches any substring and returns the earliest added label. An empty part matches the first
// label, if there is one.
const GuiLabel* GuiRecorder::Find(std::string_view part) const {
    for (int i = 0; i < count_; ++i)
        if (labels_[static_cast<size_t>(i)].text.find(part) != std::string::npos)
            return &labels_[static_cast<size_t>(i)];
    return nullptr;
}

// Nothing is drawn here: the label goes into the world's GuiRecorder, where Find can look it up.
void GUI::Label(World& w, const Rect& rect, std::string_view text, const GUIStyle& style) {
    w.Module<GuiRecorder>().Add(rect, text, style);
}

// ================================================================ input scripts

namespace {

// Returns an error text, or an empty string on success. `out` is set only at the end, after every
// key has been checked, so a bad entry leaves no half-made action behind.
std::string ReadPointerEvent(const Json& j, ScriptContext&, ScriptAction& out) {
    if (!j.is_object()) return ExpectedType("an object", j);
    // Unknown keys are refused, so a misspelt optional key such as "positon" gives an error and
    // does not quietly fall back to its default.
    for (auto& [k, _] : j.items())
        if (k != "object" && k != "phase" && k != "position" && k != "id") return "unknown key \"" + k + "\"";
    if (!j.contains("object") || !j["object"].is_string()) return "needs \"object\"";
    if (!j.contains("phase") || !j["phase"].is_string()) return "needs \"phase\"";
    std::string path = j["object"].get<std::string>();
    std::string p = j["phase"].get<std::string>();
    EventSystem::Phase phase;
    if (p == "down")
        phase = EventSystem::Phase::Down;
    else if (p == "drag")
        phase = EventSystem::Phase::Drag;
    else if (p == "up")
        phase = EventSystem::Phase::Up;
    else if (p == "enter")
        phase = EventSystem::Phase::Enter;
    else if (p == "exit")
        phase = EventSystem::Phase::Exit;
    else if (p == "click")
        phase = EventSystem::Phase::Click;
    else
        return "phase: expected \"down\", \"drag\", \"up\", \"enter\", \"exit\" or \"click\"";
    // Without "position" the event happens at (0, 0). ReadFloats gets the address of x and a count
    // of 2, relying on y following x in memory.
    glm::vec2 pos{0.f};
    if (j.contains("position"))
        if (auto e = ReadFloats(j["position"], &pos.x, 2); !e.empty()) return "position: " + e;
    int id = 0;
    if (j.contains("id")) {
        // The type test comes first so that a number such as 1.5 is refused; ReadInteger then
        // checks the range.
        if (!j["id"].is_number_integer() ||
            !ReadInteger(j["id"], std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), id))
            return "id: " + ExpectedType("an integer in the int range", j["id"]);
    }
    // Captures by value because the action outlives these locals. The path is looked up when the
    // action runs, so the object need not exist when the script is read; if it is not found then,
    // a warning is logged and the event is skipped.
    out = [path, phase, pos, id](World& w) {
        SceneObject* o = w.FindAny(path);
        if (!o) {
            LogWarning("Input script: no object \"{}\" for a pointer event", path);
            return;
        }
        EventSystem::Current(w).Pointer(phase, *o, pos, id);
    };
    return {};
}

}  // namespace

void RegisterUiTypes() {
    Register<Canvas>("Canvas");
    Register<RectTransform>("RectTransform");
    Register<CanvasGroup>("CanvasGroup");
    Register<Image>("Image");
    Register<Button>("Button");
    Register<GraphicRaycaster>("GraphicRaycaster");
    Register<EventTrigger>("EventTrigger");
    // A static initialiser runs once per process, so repeated calls add the "pointer" script event
    // a single time, while the Register calls above run on each call.
    static bool once = [] {
        RegisterScriptEvent("pointer", ReadPointerEvent);
        return true;
    }();
    (void)once;
}

}  // namespace engine
