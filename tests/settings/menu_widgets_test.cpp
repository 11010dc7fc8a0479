/*
 * Runs the settings menu widgets together in one scene and checks the values they show, apply,
 * store and announce. The field-of-view widget and the value readout listen to the same slider, so
 * moving it exercises both. A test that needs a stored preference sets it before Load, and Load
 * changes widget fields before the first Step, so the widgets start with these values. After that
 * the tests act through the slider, the toggle or the widgets' own methods.
 */
#include "settings/menu_widgets.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/world_fixture.h"

namespace {

using settings::FOVSlider;
using settings::SliderValueDisplay;
using settings::TogglePreference;

// The menu: a field-of-view slider with its readout, and the gamepad toggle.
class MenuWidgetsTest : public test::WorldTest {
protected:
    // Both arguments are JSON objects of fields to override, one for the field-of-view widget and
    // one for the readout; "{}" keeps the scene as written. Load does not step, so the caller
    // decides when the widgets start.
    void Load(const std::string& fovFields = "{}", const std::string& readoutFields = "{}") {
        ASSERT_EQ(LoadScene(R"({ "objects": [
            { "name": "PlayerCam", "components": [ { "type": "VirtualCamera" } ] },
            { "name": "Menu", "components": [
              { "type": "StateMachine", "fields": { "name": "Settings", "start": "Idle",
                  "states": [ { "name": "Idle", "actions": [] } ] } } ] },
            { "name": "FovBar", "components": [ { "type": "Slider" } ] },
            { "name": "FovValue", "components": [ { "type": "Text", "fields": { "color": [0.5, 0.6, 0.7, 1] } } ] },
            { "name": "FovTitle", "components": [ { "type": "Text", "fields": { "text": "Field of view", "color": [1, 0.9, 0.8, 0] } } ] },
            { "name": "Readout", "components": [ { "type": "Text" } ] },
            { "name": "Fov", "components": [ { "type": "FOVSlider", "fields": {
                "virtualCamera": { "object": "PlayerCam" }, "slider": { "object": "FovBar" },
                "valueText": { "object": "FovValue" } } } ] },
            { "name": "Label", "components": [ { "type": "SliderValueDisplay", "fields": {
                "slider": { "object": "FovBar" }, "titleText": { "object": "FovTitle" },
                "valueText": { "object": "Readout" } } } ] },
            { "name": "Pad", "components": [ { "type": "Toggle" } ] },
            { "name": "PadPref", "components": [ { "type": "TogglePreference", "fields": {
                "toggle": { "object": "Pad" }, "targetFSM": { "object": "Menu", "machine": "Settings" } } } ] } ] })"),
                  "");
        // Writes the fields through the component's own type description, so a value is read as it
        // would be from a scene file, and null clears a reference. Each key must be a real field,
        // because the result of FindField is used unchecked.
        auto patch = [&](const char* object, const char* type, const std::string& fields) {
            engine::Json j = engine::Json::parse(fields);
            engine::LoadContext ctx;
            ctx.world = &World();
            auto* c = World().FindAny(object)->GetComponent(type);
            for (auto& [k, v] : j.items()) ASSERT_EQ(c->Type()->FindField(k)->read(*c, v, ctx), "");
        };
        patch("Fov", "FOVSlider", fovFields);
        patch("Label", "SliderValueDisplay", readoutFields);
        cam = World().FindAny("PlayerCam")->GetComponent<engine::VirtualCamera>();
        slider = World().FindAny("FovBar")->GetComponent<engine::Slider>();
        fovText = World().FindAny("FovValue")->GetComponent<engine::Text>();
        title = World().FindAny("FovTitle")->GetComponent<engine::Text>();
        readout = World().FindAny("Readout")->GetComponent<engine::Text>();
        label = World().FindAny("Label")->GetComponent<SliderValueDisplay>();
        toggle = World().FindAny("Pad")->GetComponent<engine::Toggle>();
        pref = World().FindAny("PadPref")->GetComponent<TogglePreference>();
    }
    // Borrowed pointers into the current world, null until Load has run and good only as long as
    // its objects live.
    engine::VirtualCamera* cam = nullptr;
    engine::Slider* slider = nullptr;
    engine::Text* fovText = nullptr;
    engine::Text* title = nullptr;
    engine::Text* readout = nullptr;
    SliderValueDisplay* label = nullptr;
    engine::Toggle* toggle = nullptr;
    TogglePreference* pref = nullptr;
};

TEST_F(MenuWidgetsTest, FirstRunShows70AndStoresIt) {
    Load();
    Step();
    // The scene gives the slider no range, so 60, 90 and whole numbers are set by the widget when
    // it starts.
    EXPECT_EQ(slider->MinValue(), 60);
    EXPECT_EQ(slider->MaxValue(), 90);
    EXPECT_TRUE(slider->WholeNumbers());
    EXPECT_EQ(slider->Value(), 70);
    EXPECT_EQ(cam->lens.fieldOfView, 70);
    EXPECT_EQ(fovText->text, "70");
    EXPECT_EQ(World().Prefs().GetInt("PlayerFOV"), 70);
    // Dropping unsaved changes and reading 70 again proves that the value was saved and not only
    // set in memory.
    World().Prefs().DiscardUnsaved();
    EXPECT_EQ(World().Prefs().GetInt("PlayerFOV"), 70);
}

// If the slider's clamped 90 came back as a change, it would overwrite both the camera and the
// stored 110. The three checks together show that restoring doesn't do that.
TEST_F(MenuWidgetsTest, AStoredValueOutsideTheRangeIsAppliedAsStored) {
    World().Prefs().SetInt("PlayerFOV", 110);
    Load();
    Step();
    EXPECT_EQ(slider->Value(), 90);  // the slider shows its clamped position
    EXPECT_EQ(cam->lens.fieldOfView, 110);
    EXPECT_EQ(World().Prefs().GetInt("PlayerFOV"), 110);
}

TEST_F(MenuWidgetsTest, MovingTheSliderAppliesRoundedHalvesToEven) {
    Load();
    Step();
    struct Row {
        float value;
        int applied;
    };
    for (const Row& row : std::vector<Row>{{70.5f, 70}, {71.5f, 72}, {88.4f, 88}}) {
        SCOPED_TRACE(row.value);
        // Called directly because the slider holds whole numbers only and could not pass on a
        // fraction. 70.5 goes down to 70 and 71.5 goes up to 72; rounding halves up would give 71
        // for the first.
        World().FindAny("Fov")->GetComponent<FOVSlider>()->ApplyFOV(row.value);
        EXPECT_EQ(cam->lens.fieldOfView, row.applied);
        EXPECT_EQ(fovText->text, std::to_string(row.applied));
        EXPECT_EQ(World().Prefs().GetInt("PlayerFOV"), row.applied);
    }
    // This one goes through the slider, to show that its changes reach the same method.
    slider->SetValue(85);
    EXPECT_EQ(cam->lens.fieldOfView, 85);
}

// The camera and the text are each optional; lacking them must not stop the preference from being
// written.
TEST_F(MenuWidgetsTest, WithoutCameraOrTextTheValueIsStillStored) {
    Load(R"({ "virtualCamera": null, "valueText": null })");
    Step();
    slider->SetValue(80);
    EXPECT_EQ(World().Prefs().GetInt("PlayerFOV"), 80);
    EXPECT_EQ(cam->lens.fieldOfView, 40);  // the rig's own default, untouched
    EXPECT_EQ(fovText->text, "");
}

TEST_F(MenuWidgetsTest, TheReadoutShowsTheMappedValueForAWhileAfterEachChange) {
    Load();
    Step();
    // At start: title shown, value hidden, colours kept.
    EXPECT_EQ(title->color, engine::Color(1, 0.9f, 0.8f, 1));
    // Only the alpha is used for hiding. The title comes from the scene with alpha 0 and is made
    // visible with its other channels kept.
    EXPECT_EQ(readout->color.a, 0.f);
    // Gets past the short time after start in which changes are ignored.
    StepFor(0.25f);
    struct Row {
        float value;
        const char* shown;
    };
    // The slider's 60 to 90 is shown as 0 to 10. 75 is halfway and reads 5, 61 gives 0.33 and
    // reads 0, and 63 gives exactly 1.
    for (const Row& row : std::vector<Row>{{75, "5"}, {90, "10"}, {60, "0"}, {61, "0"}, {63, "1"}}) {
        SCOPED_TRACE(row.value);
        slider->SetValue(row.value);
        EXPECT_EQ(readout->text, row.shown);
    }
    EXPECT_TRUE(label->showingValue);
    EXPECT_EQ(title->color.a, 0.f);
    EXPECT_EQ(readout->color, engine::Color(1, 1, 1, 1));
    // Real time: the value stays 2 s after the last change, also while the game is paused.
    World().SetTimeScale(0);
    StepFor(1.9f, 0.1f);
    EXPECT_TRUE(label->showingValue);
    // By the end of the next 1.9 s, 3.8 s have passed since the earlier change, so a timer that
    // was not restarted would have hidden the value. The last 0.2 s brings it to 2.1 s after this
    // change.
    slider->SetValue(66);  // a change starts the 2 s again
    StepFor(1.9f, 0.1f);
    EXPECT_TRUE(label->showingValue);
    StepFor(0.2f, 0.1f);
    EXPECT_FALSE(label->showingValue);
    EXPECT_EQ(title->color.a, 1.f);
    EXPECT_EQ(readout->color.a, 0.f);
}

// Other components may set the slider while the scene starts, and that must not look like the
// player moving it.
TEST_F(MenuWidgetsTest, ChangesRightAfterStartLeaveTheTitle) {
    Load();
    Step();
    slider->SetValue(80);  // as another component restoring a stored value would
    EXPECT_FALSE(label->showingValue);
    EXPECT_EQ(readout->text, "3");  // computed once at start, from 70; not updated by the ignored change
    // After 0.2 s changes count again: 81 is 21/30 of the way, which reads 7.
    StepFor(0.2f);
    slider->SetValue(81);
    EXPECT_TRUE(label->showingValue);
    EXPECT_EQ(readout->text, "7");
}

TEST_F(MenuWidgetsTest, HalvesOfTheDisplayRangeRoundToEven) {
    // A slider from 60 to 90 shown as 0..1: 75 is exactly 0.5 and reads 0.
    Load("{}", R"({ "displayMinValue": 0, "displayMaxValue": 1, "startupIgnoreTime": 0 })");
    Step();
    slider->SetValue(75);
    EXPECT_EQ(readout->text, "0");
    slider->SetValue(90);
    EXPECT_EQ(readout->text, "1");
}

// The span between the two ends is 4294967295, too large for an int, so the mapping can't subtract
// them as ints. As a float the upper end becomes 2147483648, one above the largest int, and has to
// be held back before it is converted.
TEST_F(MenuWidgetsTest, ADisplayRangeWiderThanAnIntStillReadsItsEnds) {
    Load("{}", R"({ "displayMinValue": -2147483648, "displayMaxValue": 2147483647, "startupIgnoreTime": 0 })");
    Step();
    slider->SetValue(60);
    EXPECT_EQ(readout->text, "-2147483648");
    slider->SetValue(90);
    EXPECT_EQ(readout->text, "2147483647");  // held to the int range
}

// The ignore time is 0 so that the very first change already counts.
TEST_F(MenuWidgetsTest, WithoutATitleOnlyTheValueIsShownAndHidden) {
    Load("{}", R"({ "titleText": null, "startupIgnoreTime": 0 })");
    Step();
    slider->SetValue(90);
    EXPECT_EQ(readout->color.a, 1.f);
    EXPECT_EQ(title->color.a, 0.f);  // left as the scene set it
    StepFor(2.1f);
    EXPECT_EQ(readout->color.a, 0.f);
}

TEST_F(MenuWidgetsTest, TheToggleIsRestoredSilentlyAndTellsEachChange) {
    // Stored before Load so that the widget finds it when it starts.
    World().Prefs().SetInt("GAMEPADisON?", 1);
    Load();
    Step();
    EXPECT_TRUE(toggle->IsOn());
    // Restoring a saved state is not a change by the player, so the machine hears nothing.
    EXPECT_EQ(CountEvents("GAMEPAD_ON"), 0);
    pref->TurnOn();  // already on: nothing
    EXPECT_EQ(events.size(), 0u);
    pref->SetByInt(2);  // not 1: off
    EXPECT_FALSE(toggle->IsOn());
    // The fallback of -1 tells a stored 0 from a missing entry.
    EXPECT_EQ(World().Prefs().GetInt("GAMEPADisON?", -1), 0);
    EXPECT_EQ(CountEvents("GAMEPAD_OFF"), 1);
    pref->ToggleSwitch();
    EXPECT_TRUE(toggle->IsOn());
    EXPECT_EQ(CountEvents("GAMEPAD_ON"), 1);
    // The second call finds the toggle already off and sends nothing. The total of 2 is one event
    // from SetByInt(2) and one from the first call here.
    pref->TurnOff();
    pref->TurnOff();
    EXPECT_EQ(CountEvents("GAMEPAD_OFF"), 2);
    pref->SetByInt(1);
    EXPECT_EQ(World().Prefs().GetInt("GAMEPADisON?"), 1);
    // The saved copy must hold the last change too, and not only the value in memory.
    World().Prefs().DiscardUnsaved();
    EXPECT_EQ(World().Prefs().GetInt("GAMEPADisON?"), 1);
}

TEST_F(MenuWidgetsTest, AClickOnTheToggleStoresAndTellsAndWithoutAMachineItOnlyStores) {
    Load();
    Step();
    EXPECT_FALSE(toggle->IsOn());  // absent: off
    // A real click on the toggle, not a call on the preference component, so the link between the
    // two is tested.
    engine::EventSystem::Current(World()).Pointer(engine::EventSystem::Phase::Click, *World().FindAny("Pad"), {0, 0});
    EXPECT_EQ(World().Prefs().GetInt("GAMEPADisON?"), 1);
    EXPECT_EQ(CountEvents("GAMEPAD_ON"), 1);
    // With no machine the change is still stored, as the 0 below shows, but no event is counted.
    pref->targetFSM.reset();
    pref->ToggleSwitch();
    EXPECT_EQ(World().Prefs().GetInt("GAMEPADisON?", -1), 0);
    EXPECT_EQ(CountEvents("GAMEPAD_OFF"), 0);
}

}  // namespace
