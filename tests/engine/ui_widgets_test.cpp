/*
 * Checks the value and notification rules of the dropdown, slider and toggle, and what a display
 * does with its requests. Most widget cases add a listener that appends to a local vector, drive
 * the setters and compare the whole vector at the end, so a missing, extra or misordered call
 * fails as surely as a wrong value. The other cases go through scene files, a simulated click or
 * the fixture's trace of service calls.
 */
#include "engine/ui/ui_widgets.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/services/display.h"
#include "tests/support/world_fixture.h"

namespace {

class UiWidgetsTest : public test::WorldTest {};

TEST_F(UiWidgetsTest, ADropdownNotifiesOnlyForAnotherIndexAndKeepsWithinItsOptions) {
    auto& d = Spawn("List").AddComponent<engine::Dropdown>();
    std::vector<int> seen;
    d.onValueChanged.AddListener(d, [&](int v) { seen.push_back(v); });
    d.SetValue(2);  // no options yet
    d.AddOptions({"a", "b", "c"});
    d.SetValue(0);  // the current one
    d.SetValue(2);
    d.SetValue(9);  // another index: kept at the last, and told
    d.SetValue(-3);
    d.SetValueWithoutNotify(1);
    // The first 2 is SetValue(2) once options exist, the second is 9 cut to the last index, and
    // the 0 is -3 raised to the first. The requested index is compared before it is clamped, so 9
    // notifies although the value stays 2.
    EXPECT_EQ(seen, (std::vector<int>{2, 2, 0}));
    EXPECT_EQ(d.Value(), 1);
    // The index is 1 at this point, so reading 0 afterwards shows that clearing resets it.
    d.ClearOptions();
    EXPECT_EQ(d.Value(), 0);
    EXPECT_EQ(d.OptionCount(), 0);
}

TEST_F(UiWidgetsTest, SceneCallsWithoutAnArgumentTakeTheNewValue) {
    ASSERT_EQ(LoadScene(R"({ "objects": [
        { "name": "Other", "components": [ { "type": "Dropdown", "fields": { "options": ["x", "y", "z"] } },
                                           { "type": "Toggle" } ] },
        { "name": "List", "components": [ { "type": "Dropdown", "fields": { "options": ["a", "b", "c"],
            "onValueChanged": [ { "object": "Other", "component": "Dropdown", "entry": "SetValue" },
                                { "object": "Other", "component": "Toggle", "entry": "SetIsOn", "arg": true } ] } } ] } ] })"),
              "");
    auto* list = World().FindAny("List")->GetComponent<engine::Dropdown>();
    auto* other = World().FindAny("Other")->GetComponent<engine::Dropdown>();
    // The SetValue entry has no "arg" and so receives the 2 chosen here. The SetIsOn entry carries
    // its own true, which is passed on in place of the index.
    list->SetValue(2);
    EXPECT_EQ(other->Value(), 2);
    EXPECT_TRUE(World().FindAny("Other")->GetComponent<engine::Toggle>()->IsOn());
    // An entry name the component does not know is reported when the scene loads, with both the
    // field and the name in the text.
    std::string err = LoadScene(R"({ "objects": [ { "name": "L", "components": [ { "type": "Dropdown", "fields": {
        "onValueChanged": [ { "object": "L", "component": "Dropdown", "entry": "Nope" } ] } } ] } ] })");
    EXPECT_NE(err.find("onValueChanged"), std::string::npos) << err;
    EXPECT_NE(err.find("unknown entry \"Nope\""), std::string::npos) << err;
}

TEST_F(UiWidgetsTest, ASliderKeepsItsValueInRangeAndRoundsWholeNumbers) {
    auto& s = Spawn("S").AddComponent<engine::Slider>();
    std::vector<float> seen;
    s.onValueChanged.AddListener(s, [&](float v) { seen.push_back(v); });
    // Raising the minimum pushes the value up from 0 and tells the listener, which is the leading
    // 60 in the list below.
    s.SetMinValue(60);  // 0 -> 60
    s.SetMaxValue(90);
    s.SetWholeNumbers(true);
    struct Row {
        float set, value;
    };
    // Halves round to the even neighbour: 70.5 gives 70 and 71.5 gives 72. 120 and 10 end at the
    // limits, and the last row repeats the current 60, so five rows add only four notifications.
    for (const Row& row : std::vector<Row>{{70.5f, 70}, {71.5f, 72}, {120, 90}, {10, 60}, {60, 60}}) {
        SCOPED_TRACE(row.set);
        s.SetValue(row.set);
        EXPECT_EQ(s.Value(), row.value);
    }
    EXPECT_EQ(seen, (std::vector<float>{60, 70, 72, 90, 60}));
    EXPECT_FLOAT_EQ(s.NormalizedValue(), 0.f);
}

TEST_F(UiWidgetsTest, AToggleTellsOnlyChangesAndAClickSwitchesIt) {
    ASSERT_EQ(LoadScene(R"({ "objects": [ { "name": "T", "components": [ { "type": "Toggle" } ] } ] })"), "");
    auto* t = World().FindAny("T")->GetComponent<engine::Toggle>();
    std::vector<bool> seen;
    t->onValueChanged.AddListener(*t, [&](bool v) { seen.push_back(v); });
    t->SetIsOn(false);
    t->SetIsOn(true);
    t->SetIsOn(true);
    t->SetIsOnWithoutNotify(false);
    // The silent reset just above left the toggle off, so the click turns it on and adds the
    // second true.
    engine::EventSystem::Current(World()).Pointer(engine::EventSystem::Phase::Click, *World().FindAny("T"), {0, 0});
    EXPECT_EQ(seen, (std::vector<bool>{true, true}));
    t->interactable = false;
    // A toggle that is not interactable ignores the click; otherwise this one would switch it off.
    engine::EventSystem::Current(World()).Pointer(engine::EventSystem::Phase::Click, *World().FindAny("T"), {0, 0});
    EXPECT_TRUE(t->IsOn());
}

TEST_F(UiWidgetsTest, TheDisplayTracesItsRequestsAndFramesGoToTheClock) {
    auto& d = engine::Display::Of(World());
    d.SetResolution(1280, 720, false);
    EXPECT_EQ(d.GetFullScreenMode(), engine::FullScreenMode::Windowed);
    d.SetResolution(0, 720, true);  // refused
    EXPECT_EQ(d.Width(), 1280);
    EXPECT_TRUE(Logged(engine::LogLevel::Warning, "0x720"));
    d.SetTargetFrameRate(144);
    d.SetVSyncCount(0);
    EXPECT_EQ(World().GetTime().targetFrameRate, 144);
    EXPECT_EQ(World().GetTime().vSyncCount, 0);
    d.OpenURL("https://example.org");
    // The refused resolution and the two frame settings leave no entry. The assertion also stops
    // the test before services[1] could be read out of range.
    ASSERT_EQ(services.size(), 2u);
    EXPECT_EQ(services[1]["call"], "openURL");
    EXPECT_EQ(services[1]["url"], "https://example.org");
}

}  // namespace
