/*
 * Runs a quick-time event through its life in a small scene written as JSON: activation,
 * countdown, success by press or click, failure by timeout, cancelling and destruction. A test
 * loads the scene, activates the event's object, which starts the countdown, then steps frames or
 * sends input and reads the events heard, the log, the timer image and the listener counts. Load
 * has to run before the fixture's pointers are used, and again after ResetWorld. Times are sums of
 * quarter-second frames, which binary floats hold exactly, so a limit falls on a definite frame.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/files/input_script.h"
#include "engine/input/input.h"
#include "engine/ui/ui.h"
#include "puzzles/timing_challenges.h"
#include "tests/support/world_fixture.h"

namespace {

using puzzles::QuickTimeEvent;
using Phase = engine::EventSystem::Phase;

// An inactive quick-time event with its timer image as a child, a button beside it, and the
// "Story" machine that hears the result.
std::string QteScene(const std::string& qteFields = "") {
    std::string fields = R"("qteAction": { "action": "Dodge" },
        "qteButton": { "object": "Canvas/DodgeButton" },
        "timerImage": { "object": "Canvas/QTE/Timer" },
        "targetFsm": { "object": "Story", "machine": "Main" },
        "timeLimit": 1)";
    // Extra fields go last and may repeat a key from above: with a second "timeLimit" the text
    // holds the key twice, and the tests count on the later value winning.
    if (!qteFields.empty()) fields += ", " + qteFields;
    return R"({
      "inputActions": [ { "name": "Dodge", "kind": "button" } ],
      "objects": [
        { "name": "Story", "components": [ { "type": "StateMachine", "fields": {
            "name": "Main", "start": "Waiting", "states": [ { "name": "Waiting", "actions": [] } ] } } ] },
        { "name": "Canvas", "components": [ { "type": "Canvas" }, { "type": "GraphicRaycaster" } ], "children": [
          { "name": "DodgeButton", "components": [ { "type": "Image" }, { "type": "Button" } ] },
          { "name": "QTE", "active": false,
            "components": [ { "type": "RectTransform" }, { "type": "QuickTimeEvent", "fields": { )" +
           fields + R"( } } ],
            "children": [ { "name": "Timer", "components": [ { "type": "Image" } ] } ] } ] } ] })";
}

class QuickTimeEventTest : public test::WorldTest {
protected:
    // ASSERT_EQ needs a function that returns void, and on failure it returns from Load, not from
    // the test that called it.
    void Load(const std::string& scene = QteScene()) {
        ASSERT_EQ(LoadScene(scene), "");
        // Has to come before the event is activated: the enable already takes one countdown step,
        // with the time of the current frame.
        Step(0.25f);  // frames of a quarter second from here on
        // The event's object starts inactive, hence FindAny here and for the timer image below it.
        go = World().FindAny("Canvas/QTE");
        qte = go->GetComponent<QuickTimeEvent>();
        timer = World().FindAny("Canvas/QTE/Timer")->GetComponent<engine::Image>();
        button = World().FindAny("Canvas/DodgeButton")->GetComponent<engine::Button>();
        dodge = engine::InputSystem::Of(World()).FindAction("Dodge");
        // Counted while the event is still inactive, so that later checks compare with this base
        // instead of assuming zero.
        handlersBefore = dodge->HandlerCount();
    }
    // Goes to 1 and back to 0, so the action ends released and another call is a new press, not a
    // held value.
    void Press() {
        dodge->SetValue({1, 0});
        dodge->SetValue({0, 0});
    }
    void Click() {
        engine::EventSystem::Current(World()).Pointer(Phase::Click, *World().FindAny("Canvas/DodgeButton"), {960, 540});
    }
    glm::vec2 TimerSize() const { return timer->GetRectTransform()->Size(); }
    // Adds both outcomes, so that one check can tell "no result yet" from "exactly one result,
    // whichever it was".
    int Results() const { return CountEvents("DONE") + CountEvents("FAIL"); }

    engine::SceneObject* go = nullptr;
    QuickTimeEvent* qte = nullptr;
    engine::Image* timer = nullptr;
    engine::Button* button = nullptr;
    engine::InputAction* dodge = nullptr;
    size_t handlersBefore = 0;
};

TEST_F(QuickTimeEventTest, TheTimerShrinksAndReddensThenFailsOnTheFrameAfterTheLimit) {
    Load();
    go->SetActive(true);
    EXPECT_TRUE(qte->IsActive());
    EXPECT_TRUE(dodge->Enabled());
    struct Row {
        float size;
        float green;  // white to red: green and blue fall together
    };
    // Limit 1 s in quarter-second frames; the first step runs inside the enable with that frame's time.
    const std::vector<Row> rows = {{162.5f, 0.75f}, {125.f, 0.5f}, {87.5f, 0.25f}, {50.f, 0.f}};
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        // The first row is checked without a step because SetActive has already run it: 200 - 0.25
        // * 150 = 162.5. Each later row takes off another 37.5, down to 50.
        if (i) Step(0.25f);
        EXPECT_FLOAT_EQ(TimerSize().x, rows[i].size);
        EXPECT_FLOAT_EQ(TimerSize().y, rows[i].size);
        EXPECT_FLOAT_EQ(timer->color.r, 1.f);
        EXPECT_FLOAT_EQ(timer->color.g, rows[i].green);
        EXPECT_FLOAT_EQ(timer->color.b, rows[i].green);
        EXPECT_EQ(Results(), 0);
    }
    // The row before ended at exactly 1 s with the smallest size and no result; the failure
    // belongs to this fifth step.
    Step(0.25f);
    EXPECT_EQ(CountEvents("FAIL"), 1);
    EXPECT_EQ(CountEvents("DONE"), 0);
    EXPECT_TRUE(Logged(engine::LogLevel::Info, "QTE: Провал!"));
    EXPECT_FALSE(go->ActiveSelf());
    EXPECT_FALSE(qte->IsActive());
    EXPECT_EQ(dodge->HandlerCount(), handlersBefore);
    EXPECT_TRUE(dodge->Enabled());
    EXPECT_EQ(button->onClick.ListenerCount(), 0u);
}

TEST_F(QuickTimeEventTest, ALimitOfZeroOrLessFailsAtOnceWithoutShrinking) {
    for (float limit : {0.f, -1.f}) {
        SCOPED_TRACE(limit);
        // Each limit gets a new world, so the counts begin at zero; the old pointers must not be
        // used until Load has set them again.
        ResetWorld();
        Load(QteScene(R"("timeLimit": )" + std::to_string(limit)));
        go->SetActive(true);
        EXPECT_EQ(CountEvents("FAIL"), 1);
        EXPECT_FALSE(go->ActiveSelf());
        // Size and colour are still those from before the countdown, which shows that no shrinking
        // step ran ahead of the failure.
        EXPECT_FLOAT_EQ(TimerSize().x, 200.f);
        EXPECT_EQ(timer->color, engine::white);
        StepFor(2.f, 0.25f);
        EXPECT_EQ(Results(), 1);
    }
}

TEST_F(QuickTimeEventTest, APressOrAClickBeforeTheLimitSucceedsOnce) {
    struct Row {
        const char* name;
        std::function<void()> act;
    };
    const std::vector<Row> rows = {
        {"press", [this] { Press(); }},
        {"click", [this] { Click(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ResetWorld();
        Load();
        go->SetActive(true);
        // Together with the step inside the enable this makes 0.5 s, halfway to the limit, when
        // the input comes.
        Step(0.25f);
        row.act();
        EXPECT_EQ(CountEvents("DONE"), 1);
        EXPECT_TRUE(Logged(engine::LogLevel::Info, "QTE: Успех!"));
        EXPECT_FALSE(go->ActiveSelf());
        EXPECT_EQ(dodge->HandlerCount(), handlersBefore);
        EXPECT_TRUE(dodge->Enabled());  // left enabled
        EXPECT_EQ(button->onClick.ListenerCount(), 0u);
        // Late input and two more seconds must add neither a second success nor a timeout failure.
        Press();
        Click();
        StepFor(2.f, 0.25f);
        EXPECT_EQ(Results(), 1);
    }
}

TEST_F(QuickTimeEventTest, APressAndAClickInTheSameFrameGiveOneDone) {
    for (bool pressFirst : {true, false}) {
        SCOPED_TRACE(pressFirst);
        ResetWorld();
        Load();
        go->SetActive(true);
        // A tenth of a second ahead lies inside the next quarter-second frame, so that single Step
        // plays both events.
        const double at = World().GetTime().realtimeSinceStartup + 0.1;
        engine::Json press = {{"time", at}, {"action", {{"name", "Dodge"}, {"value", 1}}}};
        engine::Json click = {{"time", at}, {"pointer", {{"object", "Canvas/DodgeButton"}, {"phase", "click"}}}};
        // Both orders are tried, since whichever input comes first ends the event and must keep
        // the other from reporting again.
        engine::Json script = {
            {"events", pressFirst ? engine::Json::array({press, click}) : engine::Json::array({click, press})}};
        engine::InputScript input;
        ASSERT_EQ(input.LoadJson(script, "same-frame.input.json", TempDir()), "");
        World().Module<engine::ScriptPlayer>().Play(std::move(input));
        Step(0.25f);
        EXPECT_EQ(CountEvents("DONE"), 1);
        EXPECT_EQ(CountLogs(engine::LogLevel::Info, "QTE: Успех!"), 1);
        StepFor(2.f, 0.25f);
        EXPECT_EQ(Results(), 1);
    }
}

TEST_F(QuickTimeEventTest, TimeScaleZeroFreezesTheCountdown) {
    Load();
    go->SetActive(true);
    Step(0.25f);
    World().SetTimeScale(0);
    // Half a second had been counted, giving 200 - 0.5 * 150 = 125; ten frozen seconds, far beyond
    // the limit, must leave that size alone.
    StepFor(10.f, 0.25f);
    EXPECT_EQ(Results(), 0);
    EXPECT_FLOAT_EQ(TimerSize().x, 125.f);
    EXPECT_TRUE(qte->IsActive());
    World().SetTimeScale(1);
    // Two more frames reach the full second at size 50, and as without the freeze the failure
    // waits for the frame after.
    StepFor(0.5f, 0.25f);
    EXPECT_FLOAT_EQ(TimerSize().x, 50.f);
    EXPECT_EQ(Results(), 0);
    Step(0.25f);
    EXPECT_EQ(CountEvents("FAIL"), 1);
}

TEST_F(QuickTimeEventTest, DisablingMidCountdownCancelsWithoutAnEventAndEnablingStartsAfresh) {
    Load();
    go->SetActive(true);
    // With the step inside the enable 0.75 s have gone, so the event is cancelled before its
    // limit.
    StepFor(0.5f, 0.25f);
    go->SetActive(false);
    EXPECT_FALSE(qte->IsActive());
    EXPECT_EQ(dodge->HandlerCount(), handlersBefore);
    StepFor(2.f, 0.25f);
    EXPECT_EQ(Results(), 0);

    go->SetActive(true);
    EXPECT_FLOAT_EQ(TimerSize().x, 162.5f);  // from the start size again
    EXPECT_FLOAT_EQ(timer->color.g, 0.75f);
    // One handler and one listener, no more: the second enable must not stack on subscriptions
    // left from the first.
    EXPECT_EQ(dodge->HandlerCount(), handlersBefore + 1);
    EXPECT_EQ(button->onClick.ListenerCount(), 1u);
    StepFor(1.f, 0.25f);
    EXPECT_EQ(CountEvents("FAIL"), 1);
}

TEST_F(QuickTimeEventTest, WithoutAMachineEachResultLogsAWarningAndItsLine) {
    struct Row {
        bool press;
        const char* line;
    };
    for (const Row& row : std::vector<Row>{{true, "QTE: Успех!"}, {false, "QTE: Провал!"}}) {
        SCOPED_TRACE(row.line);
        ResetWorld();
        Load(QteScene(R"("targetFsm": null)"));
        go->SetActive(true);
        // The row without a press runs into the timeout, so that both outcomes go through the path
        // that has no machine to tell.
        if (row.press) Press();
        StepFor(2.f, 0.25f);
        EXPECT_EQ(CountLogs(engine::LogLevel::Warning, "QTE: Target FSM не назначен!"), 1) << LogText();
        EXPECT_EQ(CountLogs(engine::LogLevel::Info, row.line), 1);
        EXPECT_EQ(events.size(), 0u);
        EXPECT_FALSE(go->ActiveSelf());
    }
}

TEST_F(QuickTimeEventTest, WithoutActionOrButtonTheCountdownStillRuns) {
    Load(QteScene(R"("qteAction": null, "qteButton": null)"));
    go->SetActive(true);
    // The action still exists in the scene, but the event has no reference to it, so this press
    // must not count as a success.
    Press();
    StepFor(1.25f, 0.25f);
    EXPECT_EQ(CountEvents("FAIL"), 1);
    EXPECT_EQ(CountLogs(engine::LogLevel::Warning) + CountLogs(engine::LogLevel::Error), 0) << LogText();
}

// ---- mended: a quick-time event without its timer image refuses to start

TEST_F(QuickTimeEventTest, WithoutATimerImageItRefusesToStartAndSaysSo) {
    // Only the reference is null; the image itself stays in the scene, so Load can still look it
    // up.
    Load(QteScene(R"("timerImage": null)"));
    go->SetActive(true);
    EXPECT_TRUE(Logged(engine::LogLevel::Error, "no timer image")) << LogText();
    EXPECT_FALSE(qte->IsActive());
    StepFor(3.f, 0.25f);
    Press();
    EXPECT_EQ(Results(), 0);
    // The object stays active because no result was reached; a finished event would have switched
    // it off.
    EXPECT_TRUE(go->ActiveSelf());
}

// ---- mended: a destroyed quick-time event is never called again

TEST_F(QuickTimeEventTest, ADestroyedQuickTimeEventNeverHearsThePressOrClick) {
    Load();
    go->SetActive(true);
    EXPECT_EQ(dodge->HandlerCount(), handlersBefore + 1);
    World().Destroy(*go);
    // The destroy takes effect at the end of a frame, so the subscriptions are counted after this
    // step.
    Step(0.25f);
    EXPECT_EQ(dodge->HandlerCount(), handlersBefore);
    EXPECT_EQ(button->onClick.ListenerCount(), 0u);
    Press();
    Click();
    StepFor(2.f, 0.25f);
    EXPECT_EQ(Results(), 0);
    // Both result lines begin with this prefix, so the one check rules out success and failure
    // alike.
    EXPECT_FALSE(Logged(engine::LogLevel::Info, "QTE:"));
    EXPECT_EQ(CountLogs(engine::LogLevel::Error), 0) << LogText();
}

}  // namespace
