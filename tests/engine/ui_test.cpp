/*
 * Checks UI layout, hit testing, pointer event dispatch and recorded GUI labels against numbers
 * worked out by hand. Elements hang under one canvas that behaves as a 1920 x 1080 screen with y
 * growing upwards, so a centred element has its pivot at (960, 540). Layout tests set anchors,
 * pivot and size, then read rectangles and corners back; event tests feed phases to the world's
 * EventSystem and watch which handlers or listeners run. The last tests turn rectangles and check
 * that drawing, hits and local coordinates all follow the same rotation.
 */
#include "engine/ui/ui.h"

#include <cmath>

#include <gtest/gtest.h>

#include "engine/core/registry.h"
#include "tests/support/world_fixture.h"

namespace {

using Phase = engine::EventSystem::Phase;

class UiTest : public test::WorldTest {
protected:
    // Made on first use and then shared, so that all parentless elements of a test are siblings
    // and one raycaster sees them all.
    engine::SceneObject& Canvas() {
        if (!canvas_) {
            canvas_ = &Spawn("Canvas");
            canvas_->AddComponent<engine::Canvas>();
            canvas_->AddComponent<engine::GraphicRaycaster>();
        }
        return *canvas_;
    }
    // Without a parent the element goes under the canvas, and its anchors are then fractions of
    // the full screen. Elements spawned later come later among their siblings, which the raycaster
    // test relies on for its front-to-back order.
    engine::RectTransform& Element(const std::string& name, engine::SceneObject* parent = nullptr) {
        engine::SceneObject& o = Spawn(name, &(parent ? *parent : Canvas()).GetTransform());
        return o.AddComponent<engine::RectTransform>();
    }
    engine::SceneObject* canvas_ = nullptr;
};

// x and y are the bottom left corner. The checks are non-fatal, so one run reports every side that
// is off.
void ExpectRect(const engine::Rect& r, float x, float y, float w, float h) {
    EXPECT_FLOAT_EQ(r.x, x);
    EXPECT_FLOAT_EQ(r.y, y);
    EXPECT_FLOAT_EQ(r.width, w);
    EXPECT_FLOAT_EQ(r.height, h);
}

TEST_F(UiTest, RectanglesFromAnchorsPivotAndSize) {
    struct Row {
        const char* name;
        glm::vec2 anchorMin, anchorMax, pivot, anchored, sizeDelta;
        engine::Rect expected;
    };
    // Size is the anchor span times the parent's size plus sizeDelta, and the pivot sits at the
    // anchor point moved by the anchored position. For "offset" the pivot lands at (970, 520), and
    // half of 100 x 50 taken off gives (920, 495). For "stretched less a margin" the width is 1920
    // - 40 = 1880, which leaves 20 on either side. For "top right pivot" the whole size lies left
    // of and below the pivot: 1920 - 10 - 100 = 1810.
    const std::vector<Row> rows = {
        {"centred", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {100, 50}, {910, 515, 100, 50}},
        {"offset", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {10, -20}, {100, 50}, {920, 495, 100, 50}},
        {"bottom left corner", {0, 0}, {0, 0}, {0, 0}, {20, 30}, {200, 100}, {20, 30, 200, 100}},
        {"stretched right half", {0.5f, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}, {960, 0, 960, 1080}},
        {"stretched less a margin", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-40, -40}, {20, 20, 1880, 1040}},
        {"top right pivot", {1, 1}, {1, 1}, {1, 1}, {-10, -10}, {100, 100}, {1810, 970, 100, 100}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        engine::RectTransform& r = Element(row.name);
        r.anchorMin = row.anchorMin;
        r.anchorMax = row.anchorMax;
        r.pivot = row.pivot;
        r.anchoredPosition = row.anchored;
        r.sizeDelta = row.sizeDelta;
        ExpectRect(r.ScreenRect(), row.expected.x, row.expected.y, row.expected.width, row.expected.height);
    }
}

TEST_F(UiTest, NestedRectanglesSizeAndLocalPosition) {
    engine::RectTransform& panel = Element("Panel");
    panel.sizeDelta = {400, 200};
    engine::RectTransform& bar = Element("Bar", &panel.Owner());
    bar.anchorMin = {0, 0.5f};
    bar.anchorMax = {1, 0.5f};
    bar.sizeDelta = {-100, 20};
    // The panel spans x 760 to 1160. The bar stretches over its 400 less 100, so it is 300 wide
    // and starts at 960 - 150 = 810.
    ExpectRect(bar.ScreenRect(), 810, 530, 300, 20);
    // Axis 0 is the horizontal one. The anchors still span 400, so a width of 120 is reached with
    // a sizeDelta.x of -280.
    bar.SetSizeWithCurrentAnchors(0, 120);
    EXPECT_FLOAT_EQ(bar.Size().x, 120);
    // The local rectangle is measured from the bar's own pivot, here its centre, hence the
    // negative corner.
    ExpectRect(bar.LocalRect(), -60, -10, 120, 20);
    EXPECT_EQ(bar.LocalPosition(), glm::vec2(0, 0));
    bar.SetLocalPosition({-50, 30});
    EXPECT_EQ(bar.LocalPosition(), glm::vec2(-50, 30));
    // The two positions agree here because the bar's anchors meet the panel at its pivot; with
    // other anchors they would differ by that offset.
    EXPECT_EQ(bar.anchoredPosition, glm::vec2(-50, 30));
    EXPECT_EQ(bar.PivotScreenPosition(), glm::vec2(910, 570));
    EXPECT_EQ(bar.ScreenPointToLocal({920, 575}), glm::vec2(10, 5));
    // The left edge at 850 counts as inside, and one unit further left is outside.
    EXPECT_TRUE(bar.ContainsScreenPoint({910 - 60, 570}));
    EXPECT_FALSE(bar.ContainsScreenPoint({910 - 61, 570}));
}

TEST_F(UiTest, TheRaycasterFindsTargetsTopmostFirst) {
    // Every image is 200 x 200 and centred, so they all lie under the same point and only order
    // and filters decide the hits.
    auto add = [&](const std::string& name, engine::SceneObject* parent = nullptr) -> engine::Image& {
        engine::RectTransform& r = Element(name, parent);
        r.sizeDelta = {200, 200};
        return r.Owner().AddComponent<engine::Image>();
    };
    add("Back");
    engine::Image& front = add("Front");
    add("Child", &front.Owner());
    add("NoRays").raycastTarget = false;
    add("Off").SetEnabled(false);
    add("Hidden").Owner().SetActive(false);
    engine::Image& grouped = add("Grouped");
    add("GroupedChild", &grouped.Owner());
    engine::CanvasGroup& group = grouped.Owner().AddComponent<engine::CanvasGroup>();

    // Casts a ray at the screen centre and returns the names of the hit objects in the order the
    // raycaster gave them.
    auto hits = [&] {
        std::vector<engine::RaycastResult> out;
        engine::PointerEventData e(&engine::EventSystem::Current(World()));
        e.position = {960, 540};
        Canvas().GetComponent<engine::GraphicRaycaster>()->Raycast(e, out);
        std::vector<std::string> names;
        for (auto& h : out) names.push_back(h.gameObject->name);
        return names;
    };
    // A child lies over its parent, and a later sibling with its children over an earlier one. The
    // image with raycastTarget off, the disabled one and the one on an inactive object are left
    // out.
    EXPECT_EQ(hits(), (std::vector<std::string>{"GroupedChild", "Grouped", "Child", "Front", "Back"}));
    // The group sits on Grouped but also covers its child, so both drop out together.
    group.blocksRaycasts = false;
    EXPECT_EQ(hits(), (std::vector<std::string>{"Child", "Front", "Back"}));
    group.alpha = 0;  // alpha alone stops no ray
    group.blocksRaycasts = true;
    EXPECT_EQ(hits().size(), 5u);
}

// Records the handlers called on its object.
class Recorder final : public engine::Component,
                       public engine::InitializePotentialDragHandler,
                       public engine::PointerDownHandler,
                       public engine::BeginDragHandler,
                       public engine::DragHandler,
                       public engine::EndDragHandler,
                       public engine::PointerUpHandler,
                       public engine::PointerEnterHandler,
                       public engine::PointerExitHandler,
                       public engine::PointerClickHandler {
public:
    // Holds the calls in the order they came, so a test can compare the whole sequence and not
    // just the counts.
    std::vector<std::string> calls;
    void OnInitializePotentialDrag(engine::PointerEventData&) override { calls.push_back("initializePotentialDrag"); }
    void OnPointerDown(engine::PointerEventData&) override { calls.push_back("down"); }
    void OnBeginDrag(engine::PointerEventData&) override { calls.push_back("beginDrag"); }
    // Keeps the horizontal delta as a whole number: a drag from 10 to 15 is noted as "drag 5".
    void OnDrag(engine::PointerEventData& e) override { calls.push_back("drag " + std::to_string(int(e.delta.x))); }
    void OnEndDrag(engine::PointerEventData&) override { calls.push_back("endDrag"); }
    void OnPointerUp(engine::PointerEventData&) override { calls.push_back("up"); }
    void OnPointerEnter(engine::PointerEventData&) override { calls.push_back("enter"); }
    void OnPointerExit(engine::PointerEventData&) override { calls.push_back("exit"); }
    // The click count is noted too, so that a tap mistaken for the second half of a double click
    // shows up as a mismatch.
    void OnPointerClick(engine::PointerEventData& e) override {
        calls.push_back("click " + std::to_string(e.clickCount));
    }
    static void Reflect(engine::Reflector<Recorder>&) {}
};

// Presses, drags and lifts go to the handler-less child and must reach the recorder on its parent,
// while enter and exit are sent to the parent itself. The number beside each phase is the
// pointer's x; y stays 0.
TEST_F(UiTest, TheEventSystemTurnsPhasesIntoHandlerCalls) {
    engine::SceneObject& target = Element("Target").Owner();
    Recorder& rec = target.AddComponent<Recorder>();
    engine::SceneObject& child = Element("Label", &target).Owner();  // no handlers: they bubble up
    auto& es = engine::EventSystem::Current(World());
    struct Row {
        const char* name;
        std::vector<std::pair<Phase, float>> phases;
        std::vector<std::string> calls;
    };
    // In the "drag" row the first move, from 10 to 15, both begins the drag and delivers it with
    // delta 5. The lift then gives "up" before "endDrag" and no click. The "tap" row has no exit
    // because the pointer never entered, and in the last row the exit was already sent, so the
    // lift does not repeat it.
    const std::vector<Row> rows = {
        {"tap", {{Phase::Down, 10}, {Phase::Up, 10}}, {"down", "initializePotentialDrag", "up", "click 1"}},
        {"drag",
         {{Phase::Down, 10}, {Phase::Drag, 15}, {Phase::Drag, 25}, {Phase::Up, 25}},
         {"down", "initializePotentialDrag", "beginDrag", "drag 5", "drag 10", "up", "endDrag"}},
        {"hover", {{Phase::Enter, 0}, {Phase::Exit, 0}}, {"enter", "exit"}},
        // A lifted pointer leaves what it is over, once, after the up.
        {"lift while over",
         {{Phase::Enter, 0}, {Phase::Down, 10}, {Phase::Up, 10}},
         {"enter", "down", "initializePotentialDrag", "up", "click 1", "exit"}},
        {"exit before the lift",
         {{Phase::Enter, 0}, {Phase::Exit, 0}, {Phase::Down, 10}, {Phase::Up, 10}},
         {"enter", "exit", "down", "initializePotentialDrag", "up", "click 1"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Step(0.5f);  // apart from the row before: no double click
        rec.calls.clear();
        for (auto& [phase, x] : row.phases)
            es.Pointer(phase, phase == Phase::Enter || phase == Phase::Exit ? target : child, {x, 0});
        EXPECT_EQ(rec.calls, row.calls);
    }
    // A disabled handler is not called.
    rec.SetEnabled(false);
    rec.calls.clear();
    // Phase::Click asks for a click directly, without a press and a lift before it.
    es.Pointer(Phase::Click, target, {0, 0});
    EXPECT_TRUE(rec.calls.empty());
}

TEST_F(UiTest, ButtonClicksCallListenersWhileInteractableAndOwnersLive) {
    engine::SceneObject& b = Element("Button").Owner();
    engine::Button& button = b.AddComponent<engine::Button>();
    engine::SceneObject& owner = Spawn("Owner");
    int clicks = 0;
    // The listener is tied to owner, not to the button: once owner is destroyed it no longer runs,
    // though the button itself lives on.
    button.onClick.AddListener(owner, [&] { ++clicks; });
    auto& es = engine::EventSystem::Current(World());
    es.Pointer(Phase::Click, b, {0, 0});
    EXPECT_EQ(clicks, 1);
    // The event still arrives at the button, but a button that is not interactable does not pass
    // it to its listeners.
    button.interactable = false;
    es.Pointer(Phase::Click, b, {0, 0});
    EXPECT_EQ(clicks, 1);
    button.interactable = true;
    World().Destroy(owner);
    Step();
    es.Pointer(Phase::Click, b, {0, 0});
    EXPECT_EQ(clicks, 1);
}

class Labeller final : public engine::Component {
public:
    std::string text = "hello";
    // Issues one label each time the GUI pass calls it; text is read at that moment, not stored
    // beforehand.
    void OnGUI() override { engine::GUI::Label(GetWorld(), {1, 2, 3, 4}, text, {14, engine::red}); }
    static void Reflect(engine::Reflector<Labeller>&) {}
};

TEST_F(UiTest, GuiLabelsAreRecordedForTheirFrame) {
    Labeller& l = Spawn("L").AddComponent<Labeller>();
    Step();
    auto& gui = World().Module<engine::GuiRecorder>();
    ASSERT_EQ(gui.Count(), 1);
    EXPECT_EQ(gui.At(0).text, "hello");
    EXPECT_EQ(gui.At(0).style.fontSize, 14);
    // Find matches part of a text: "ell" lies within "hello".
    ASSERT_NE(gui.Find("ell"), nullptr);
    l.SetEnabled(false);
    // The labels of the frame before are dropped at each Step, so with the component disabled
    // nothing is left.
    Step();
    EXPECT_EQ(gui.Count(), 0);
}

TEST_F(UiTest, WorldCornersGoClockwiseFromTheBottomLeft) {
    engine::RectTransform& r = Element("Box");
    r.anchoredPosition = {10, -20};
    r.sizeDelta = {100, 50};
    std::array<glm::vec3, 4> c{};
    r.GetWorldCorners(c);
    // The order is bottom left, top left, top right, bottom right. The centre is (970, 520), so x
    // runs from 920 to 1020 and y from 495 to 545.
    EXPECT_EQ(c[0], glm::vec3(920, 495, 0));
    EXPECT_EQ(c[1], glm::vec3(920, 545, 0));
    EXPECT_EQ(c[2], glm::vec3(1020, 545, 0));
    EXPECT_EQ(c[3], glm::vec3(1020, 495, 0));
}

// Two entries on one trigger, each with its own counter, show that an event reaches just the entry
// of its kind. Disabling the trigger or destroying the owner of the listeners must each silence
// them.
TEST_F(UiTest, EventTriggerEntriesCallTheirListenersForTheirEventOnly) {
    engine::SceneObject& o = Element("Pad").Owner();
    auto& trigger = o.AddComponent<engine::EventTrigger>();
    engine::SceneObject& owner = Spawn("Owner");
    int clicks = 0, downs = 0;
    trigger.triggers.push_back({engine::PointerEvent::PointerClick, {}});
    trigger.triggers.back().callback.AddListener(owner, [&] { ++clicks; });
    trigger.triggers.push_back({engine::PointerEvent::PointerDown, {}});
    trigger.triggers.back().callback.AddListener(owner, [&] { ++downs; });
    auto& es = engine::EventSystem::Current(World());
    es.Pointer(Phase::Down, o, {0, 0});
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(clicks, 0);
    // The lift over the pressed object, with no drag between, is what makes the click.
    es.Pointer(Phase::Up, o, {0, 0});
    EXPECT_EQ(clicks, 1);
    // A drag is no click.
    es.Pointer(Phase::Down, o, {0, 0});
    // The move of 50 turns the press into a drag, so the second press raises downs while clicks
    // stays at 1.
    es.Pointer(Phase::Drag, o, {50, 0});
    es.Pointer(Phase::Up, o, {50, 0});
    EXPECT_EQ(downs, 2);
    EXPECT_EQ(clicks, 1);
    trigger.SetEnabled(false);
    es.Pointer(Phase::Click, o, {0, 0});
    EXPECT_EQ(clicks, 1);
    trigger.SetEnabled(true);
    World().Destroy(owner);
    Step();
    es.Pointer(Phase::Click, o, {0, 0});
    EXPECT_EQ(clicks, 1);
}

// Turned positions pass through sines and cosines and are rarely exact, so they are compared
// within a small tolerance instead of with ==.
void ExpectNear(glm::vec2 got, glm::vec2 want, float tol = 1e-3f) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
}

// Turns about z, and positive degrees go counterclockwise: at 90 a point to the right of the pivot
// moves to above it.
void Turn(engine::RectTransform& r, float degrees) { r.GetTransform().SetLocalEulerAngles({0.f, 0.f, degrees}); }

TEST_F(UiTest, ARectangleTurnedAQuarterTurnsItsCornersItsChildrenAndItsHitsAboutItsPivot) {
    // 100 x 50 with its pivot at (970, 520), turned 90 degrees: it spans x 945..995, y 470..570.
    engine::RectTransform& box = Element("Box");
    box.anchoredPosition = {10, -20};
    box.sizeDelta = {100, 50};
    engine::RectTransform& tip = Element("Tip", &box.Owner());
    tip.anchoredPosition = {30, 0};
    tip.sizeDelta = {0, 0};
    Turn(box, 90);

    // Layout stays in the parent's frame; only the drawn shape turns.
    ExpectRect(box.ScreenRect(), 920, 495, 100, 50);
    EXPECT_NEAR(box.ScreenAngle(), 90.f, 1e-3f);
    std::array<glm::vec3, 4> c{};
    box.GetWorldCorners(c);
    // A quarter turn takes an offset (x, y) from the pivot to (-y, x). The bottom left corner at
    // (-50, -25) goes to (25, -50), which is (995, 470) on screen. The corners keep their layout
    // order, so index 0 is now at the lower right.
    const std::array<glm::vec2, 4> corners = {glm::vec2(995, 470), glm::vec2(945, 470), glm::vec2(945, 570),
                                              glm::vec2(995, 570)};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ExpectNear(glm::vec2(c[i]), corners[i]);
        EXPECT_EQ(c[i].z, 0.f);
    }
    // A child off the pivot swings round with it; its local position stays what layout says.
    ExpectNear(tip.PivotScreenPosition(), {970, 550});
    ExpectNear(tip.LocalPosition(), {30, 0});
    // Local positions are in the box's turned frame: 10 down in it is 10 to the right on screen,
    // from 970 to 980.
    tip.SetLocalPosition({0, -10});
    ExpectNear(tip.PivotScreenPosition(), {980, 520});
    // The tip has no turn of its own; the 90 degrees come from the box.
    EXPECT_NEAR(tip.ScreenAngle(), 90.f, 1e-3f);

    // Screen points come back in the box's own frame, and hits use the turned shape.
    struct Row {
        glm::vec2 screen, local;
        bool inside;
    };
    // Going back, a screen offset (dx, dy) from the pivot becomes (dy, -dx). For (1010, 520) the
    // offset (40, 0) gives (0, -40), beyond the half height of 25, so it misses. For (994, 471)
    // the offset (24, -49) gives (-49, -24), just within 50 and 25.
    const std::vector<Row> rows = {
        {{970, 550}, {30, 0}, true},     {{970, 565}, {45, 0}, true},  // outside the unturned rectangle
        {{1010, 520}, {0, -40}, false},                                // inside the unturned rectangle
        {{994, 471}, {-49, -24}, true},                                // by a corner
        {{996, 470}, {-50, -26}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.screen.x << ", " << row.screen.y);
        ExpectNear(box.ScreenPointToLocal(row.screen), row.local);
        EXPECT_EQ(box.ContainsScreenPoint(row.screen), row.inside);
    }

    // The raycaster sees the turned shape too.
    box.Owner().AddComponent<engine::Image>();
    std::vector<engine::RaycastResult> out;
    engine::PointerEventData e(&engine::EventSystem::Current(World()));
    auto* raycaster = Canvas().GetComponent<engine::GraphicRaycaster>();
    e.position = {970, 565};
    raycaster->Raycast(e, out);
    // One hit, since the tip lies under the box but carries no image.
    EXPECT_EQ(out.size(), 1u);
    e.position = {1010, 520};
    // The same vector is passed again and must end up empty, so Raycast has to discard the hits of
    // the call before.
    raycaster->Raycast(e, out);
    EXPECT_TRUE(out.empty());
}

TEST_F(UiTest, NestedTurnsAddUpAndScreenPointsGoBackThroughThemAll) {
    struct Row {
        const char* name;
        float panelTurn, armTurn;
        glm::vec2 armPivot, tipPivot;
        float tipAngle;
    };
    // The panel's pivot is the screen centre; the arm sits 100 to its right, the tip 10 to the arm's.
    const float h = 10.f * std::sqrt(0.5f);
    // With the panel at 90 the arm's 100 to the right becomes 100 up, at (960, 640). With 45 more
    // on the arm the tip's offset of 10 points at 135 degrees, which is (-h, h) with h about 7.07.
    // In "turns that cancel" the arm is still swung up by the panel, but the tip lies to its right
    // again.
    const std::vector<Row> rows = {
        {"unturned", 0, 0, {1060, 540}, {1070, 540}, 0},
        {"panel a quarter", 90, 0, {960, 640}, {960, 650}, 90},
        {"panel a quarter, arm an eighth more", 90, 45, {960, 640}, {960 - h, 640 + h}, 135},
        {"turns that cancel", 90, -90, {960, 640}, {970, 640}, 0},
        {"arm alone", 0, -90, {1060, 540}, {1060, 530}, -90},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row builds its own panel, arm and tip. Those of earlier rows stay on the canvas,
        // which does no harm because nothing here casts rays.
        engine::RectTransform& panel = Element(std::string("Panel ") + row.name);
        panel.sizeDelta = {400, 400};
        engine::RectTransform& arm = Element("Arm", &panel.Owner());
        arm.anchoredPosition = {100, 0};
        arm.sizeDelta = {40, 20};
        engine::RectTransform& tip = Element("Tip", &arm.Owner());
        tip.anchoredPosition = {10, 0};
        tip.sizeDelta = {0, 0};
        Turn(panel, row.panelTurn);
        Turn(arm, row.armTurn);

        ExpectNear(arm.PivotScreenPosition(), row.armPivot);
        ExpectNear(tip.PivotScreenPosition(), row.tipPivot);
        // Angles a full turn apart mean the same direction, so the difference is brought to the
        // nearest multiple of 360: 270 against a wanted -90 differs by 360 and leaves 0.
        const float angle = std::remainder(tip.ScreenAngle() - row.tipAngle, 360.f);
        EXPECT_NEAR(angle, 0.f, 1e-3f);
        // Each rectangle reads its child where layout put it.
        ExpectNear(panel.ScreenPointToLocal(row.armPivot), {100, 0});
        // The conversion has to undo the turns of both panel and arm; undoing the arm's alone
        // would leave the point swung by the panel.
        ExpectNear(arm.ScreenPointToLocal(row.tipPivot), {10, 0});
        ExpectNear(tip.LocalPosition(), {10, 0});
        // The arm's corners come back as its local rectangle.
        std::array<glm::vec3, 4> c{};
        // A round trip: the corners go out to the screen through both turns and must return as
        // half of 40 x 20 on either side of the pivot. Two opposite corners are enough to catch a
        // wrong turn or a swapped axis.
        arm.GetWorldCorners(c);
        ExpectNear(arm.ScreenPointToLocal(glm::vec2(c[0])), {-20, -10});
        ExpectNear(arm.ScreenPointToLocal(glm::vec2(c[2])), {20, 10});
    }
}

}  // namespace
