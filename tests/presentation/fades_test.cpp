/*
 * Tests for components that fade sprites, images and canvas groups, keep a label over a world
 * object, fix the bounds of text, and count a stored number up on screen. Each test builds a small
 * scene from JSON text, looks its components up by name, steps the world by whole frames and
 * compares values with ones worked out by hand. Fader calls write their first value at once, while
 * a count shows nothing new until the next frame, so it matters whether a check stands before or
 * after a step.
 */
#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/render/camera.h"
#include "engine/render/renderer.h"
#include "engine/ui/text.h"
#include "engine/ui/ui.h"
#include "presentation/fades.h"
#include "tests/support/world_fixture.h"

namespace {

using presentation::AlphaFader;
using presentation::PrefIntDisplay;
using presentation::TextDisableCulling;
using presentation::UIFade;
using presentation::UIFollow;

// A quarter is exact in binary floating point, so frames add up to 0.5, 1 or 2 s without rounding.
// The expected values are worked out for this step: one frame of a 2 s fade is 0.25 / 2 = 0.125 of
// the way.
constexpr float kFrame = 0.25f;

class PresentationTest : public test::WorldTest {};

// ---------------------------------------------------------------- AlphaFader

class AlphaFaderTest : public test::WorldTest {
protected:
    // S1 starts at alpha 1 and I1 at 0.5, which tells a fade from each entry's own start apart
    // from one with a shared start. The null between the sprites makes each test here run over an
    // empty reference too. GoogleTest skips the test body after a fatal failure in SetUp, so a
    // scene that fails to load never reaches one.
    void SetUp() override {
        ASSERT_EQ(LoadScene(R"({ "objects": [
          { "name": "S1", "components": [ { "type": "SpriteRenderer", "fields": { "color": [0.2, 0.4, 0.6, 1] } } ] },
          { "name": "S2", "components": [ { "type": "SpriteRenderer" } ] },
          { "name": "Canvas", "components": [ { "type": "Canvas" } ], "children": [
            { "name": "I1", "components": [ { "type": "Image", "fields": { "color": [1, 0, 0, 0.5] } } ] } ] },
          { "name": "Fader", "components": [ { "type": "AlphaFader", "fields": {
              "spriteRenderers": [ { "object": "S1" }, null, { "object": "S2" } ],
              "images": [ { "object": "Canvas/I1" } ], "targetAlpha": 0, "fadeDuration": 2 } } ] } ] })"),
                  "");
        fader = World().FindAny("Fader")->GetComponent<AlphaFader>();
        s1 = World().FindAny("S1")->GetComponent<engine::SpriteRenderer>();
        i1 = World().FindAny("Canvas/I1")->GetComponent<engine::Image>();
        // Fade counts the current frame's length in its first write, so a frame has to run before
        // a test calls it; this one supplies the 0.25 s.
        Step(kFrame);  // frames of a quarter second from here on
    }
    AlphaFader* fader = nullptr;
    engine::SpriteRenderer* s1 = nullptr;
    engine::Image* i1 = nullptr;
};

// After the call S1 is at 1 * (1 - 0.125) = 0.875 and I1 at 0.5 * 0.875 = 0.4375. If the fade
// counted no time in the calling frame, both would still show their start values.
TEST_F(AlphaFaderTest, EachEntryFadesFromItsOwnStartAndTheFirstWriteIsInTheCallingFrame) {
    fader->Fade();
    EXPECT_FLOAT_EQ(s1->color.a, 0.875f);
    EXPECT_FLOAT_EQ(i1->color.a, 0.4375f);
    s1->color.r = 0.9f;  // colour channels are read fresh at each write
    // The call was the first quarter second, so three more frames make 1 s, half of the duration.
    for (int i = 0; i < 3; ++i) Step(kFrame);
    EXPECT_FLOAT_EQ(s1->color.a, 0.5f);
    EXPECT_FLOAT_EQ(s1->color.r, 0.9f);
    EXPECT_FLOAT_EQ(s1->color.g, 0.4f);
    EXPECT_FLOAT_EQ(i1->color.a, 0.25f);
    EXPECT_FLOAT_EQ(i1->color.r, 1.f);
    // A new fade starts from the alpha reached and takes the full duration.
    fader->FadeTo(1.f);
    EXPECT_FLOAT_EQ(s1->color.a, 0.5625f);
    // Call and six frames make 7 * 0.25 = 1.75 s, so S1 stands at 0.5 + 0.5 * 0.875 = 0.9375. The
    // next frame completes the 2 s.
    for (int i = 0; i < 6; ++i) Step(kFrame);
    EXPECT_LT(s1->color.a, 1.f);
    Step(kFrame);
    EXPECT_FLOAT_EQ(s1->color.a, 1.f);
    EXPECT_FLOAT_EQ(i1->color.a, 1.f);
    Step(kFrame);
    EXPECT_FALSE(fader->Fading());
}

// No step follows the call: with no duration to divide by, the target must be written and the fade
// be over before FadeTo returns.
TEST_F(AlphaFaderTest, ZeroDurationWritesTheTargetAtOnce) {
    fader->fadeDuration = 0.f;
    fader->FadeTo(0.3f);
    EXPECT_FLOAT_EQ(s1->color.a, 0.3f);
    EXPECT_FLOAT_EQ(i1->color.a, 0.3f);
    EXPECT_FALSE(fader->Fading());
}

// EXPECT_FLOAT_EQ tolerates a few units in the last place and would accept 0.69999993, so the
// checks use EXPECT_EQ. They pass only if the last write is the target itself and not the result
// of the blend.
TEST_F(AlphaFaderTest, AFadeEndsExactlyOnItsTarget) {
    // 0.15 + (0.7 - 0.15) in float is 0.69999993, not 0.7.
    s1->color.a = 0.15f;
    i1->SetColor({1.f, 0.f, 0.f, 0.15f});
    fader->fadeDuration = 0.5f;
    fader->FadeTo(0.7f);
    Step(kFrame);  // the frame that reaches the full duration
    EXPECT_EQ(s1->color.a, 0.7f);
    EXPECT_EQ(i1->color.a, 0.7f);
    Step(kFrame);
    EXPECT_FALSE(fader->Fading());
    EXPECT_EQ(s1->color.a, 0.7f);
    EXPECT_EQ(i1->color.a, 0.7f);
}

// Both lists grow while the fade runs: 3 sprites become 11 and 1 image becomes 9. The entries
// present at the start still reach 0, and the new ones keep exactly 0.6.
TEST_F(AlphaFaderTest, EntriesAddedDuringAFadeAreLeftAlone) {
    fader->Fade();
    auto& extra = Spawn("Extra");
    auto& sprite = extra.AddComponent<engine::SpriteRenderer>();
    sprite.color.a = 0.6f;
    auto& extraImage = Spawn("ExtraImage").AddComponent<engine::Image>();
    extraImage.SetColor({0.f, 1.f, 0.f, 0.6f});
    // Several at once, so the lists outgrow the start alphas recorded when the fade began.
    for (int i = 0; i < 8; ++i) {
        // All eight entries refer to the same sprite, so a write through any of them would show in
        // its one alpha.
        fader->spriteRenderers.emplace_back(&sprite);
        fader->images.emplace_back(&extraImage);
    }
    for (int i = 0; i < 10; ++i) Step(kFrame);
    EXPECT_FALSE(fader->Fading());
    EXPECT_EQ(s1->color.a, 0.f);
    EXPECT_EQ(i1->color.a, 0.f);
    EXPECT_EQ(sprite.color.a, 0.6f);
    EXPECT_EQ(extraImage.color.a, 0.6f);
}

// S2 goes away between two writes, and S1 keeps to its schedule: 0.875 in the call, 0.75 one frame
// later.
TEST_F(AlphaFaderTest, ADestroyedEntryIsSkippedAndDeactivationEndsTheFade) {
    fader->Fade();
    World().Destroy(*World().FindAny("S2"));
    Step(kFrame);
    EXPECT_FLOAT_EQ(s1->color.a, 0.75f);
    World().FindAny("Fader")->SetActive(false);
    // 3 s is longer than the whole fade, so S1 would have reached 0 if the fade had gone on after
    // the deactivation.
    StepFor(3.f, kFrame);
    EXPECT_FLOAT_EQ(s1->color.a, 0.75f);
}

// ---------------------------------------------------------------- UIFade

TEST_F(PresentationTest, UIFadeShowsAndHidesItsCanvasGroupAndIgnoresAMissingOne) {
    ASSERT_EQ(LoadScene(R"({ "objects": [
      { "name": "Panel", "components": [ { "type": "CanvasGroup", "fields": { "alpha": 0, "interactable": false } },
          { "type": "UIFade", "fields": { "duration": 1 } } ] },
      { "name": "Empty", "components": [ { "type": "UIFade" } ] } ] })"),
              "");
    Step(kFrame);
    auto* fade = World().FindAny("Panel")->GetComponent<UIFade>();
    auto* group = World().FindAny("Panel")->GetComponent<engine::CanvasGroup>();
    fade->Show();
    EXPECT_FLOAT_EQ(group->alpha, 0.25f);
    StepFor(1.f, kFrame);
    EXPECT_FLOAT_EQ(group->alpha, 1.f);
    // The fade changes alpha alone: a group set non-interactable in the scene stays so when fully
    // shown.
    EXPECT_FALSE(group->interactable);
    fade->Hide();
    // Hide itself writes 0.75 and this frame 0.5, the alpha from which the next Show starts.
    Step(kFrame);
    fade->Show();                           // replaces the running hide
    EXPECT_FLOAT_EQ(group->alpha, 0.625f);  // a quarter of the way from the hide's 0.5 up to 1
    World().FindAny("Empty")->GetComponent<UIFade>()->Show();
    StepFor(1.f, kFrame);
    EXPECT_FLOAT_EQ(group->alpha, 1.f);
}

// ---------------------------------------------------------------- UIFollow

class UIFollowTest : public test::WorldTest {
protected:
    // Builds a camera, a target and a label whose child holds the text, then looks the pointers
    // up, so it must be called again after ResetWorld. followFields is pasted in after a comma and
    // needs at least one field. text goes between JSON quotes unescaped, so a quote or backslash
    // in it would break the scene.
    void Load(const std::string& followFields, const std::string& text = "Дверь") {
        ASSERT_EQ(LoadScene(R"({ "objects": [
          { "name": "Cam", "components": [ { "type": "Camera", "fields": { "main": true } } ] },
          { "name": "Lamp", "position": [0, -2, 10] },
          { "name": "Canvas", "components": [ { "type": "Canvas" } ], "children": [
            { "name": "Label", "components": [ { "type": "RectTransform" }, { "type": "CanvasGroup", "fields": { "alpha": 0 } },
                { "type": "UIFollow", "fields": { "target": { "object": "Lamp" }, )" +
                            followFields + R"( } } ],
              "children": [ { "name": "Caption", "components": [ { "type": "Text", "fields": { "text": ")" +
                            text + R"(" } } ] } ] } ] } ] })"),
                  "");
        label = World().FindAny("Canvas/Label");
        follow = label->GetComponent<UIFollow>();
        group = label->GetComponent<engine::CanvasGroup>();
        lamp = World().FindAny("Lamp");
    }
    engine::SceneObject* label = nullptr;
    engine::SceneObject* lamp = nullptr;
    UIFollow* follow = nullptr;
    // The label's own CanvasGroup, set whether or not the UIFollow refers to it.
    engine::CanvasGroup* group = nullptr;
};

// Lamp stands at (0, -2, 10) and the anchor 2 units above it, straight ahead of a camera at the
// origin. That maps to the middle of a 1920 by 1080 view, and z carries the depth of 10.
TEST_F(UIFollowTest, AnOnScreenTargetWithTextPlacesTheLabelAndFadesItIn) {
    Load(R"("canvasGroup": { "object": "Canvas/Label" }, "fadeDuration": 0.5)");
    Step(kFrame);
    EXPECT_FLOAT_EQ(follow->CurrentTargetAlpha(), 1.f);
    EXPECT_FLOAT_EQ(group->alpha, 0.5f);
    glm::vec3 p = label->GetTransform().Position();
    EXPECT_NEAR(p.x, 960.f, 1e-3f);  // the anchor (0, 0, 10) is the centre of the view
    EXPECT_NEAR(p.y, 540.f, 1e-3f);
    EXPECT_NEAR(p.z, 10.f, 1e-3f);
    glm::vec2 pivot = label->GetComponent<engine::RectTransform>()->PivotScreenPosition();
    EXPECT_NEAR(pivot.x, 960.f, 1e-3f);
    EXPECT_NEAR(pivot.y, 540.f, 1e-3f);
    StepFor(1.f, kFrame);
    EXPECT_FLOAT_EQ(group->alpha, 1.f);
}

// Either cause alone turns the target alpha to 0. The label is then no longer placed, so it fades
// out at its last position instead of jumping.
TEST_F(UIFollowTest, BehindTheCameraOrWithoutTextTheLabelFadesOutWhereItWas) {
    struct Row {
        const char* name;
        bool behind;  // else the text is emptied
    };
    std::vector<Row> rows = {{"behind", true}, {"empty text", false}};
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        ResetWorld();
        Load(R"("canvasGroup": { "object": "Canvas/Label" }, "fadeDuration": 0.5)");
        StepFor(1.f, kFrame);
        ASSERT_FLOAT_EQ(group->alpha, 1.f);
        glm::vec3 placed = label->GetTransform().Position();
        if (row.behind)
            lamp->GetTransform().SetPosition({0, -2, -10});
        else
            World().FindAny("Canvas/Label/Caption")->GetComponent<engine::Text>()->text.clear();
        Step(kFrame);
        EXPECT_FLOAT_EQ(follow->CurrentTargetAlpha(), 0.f);
        EXPECT_FLOAT_EQ(group->alpha, 0.5f);
        StepFor(1.f, kFrame);
        EXPECT_FLOAT_EQ(group->alpha, 0.f);
        // Compared exactly, since the position must not be written at all while the label is
        // hidden.
        EXPECT_EQ(label->GetTransform().Position(), placed);
    }
}

// Without a group reference CurrentTargetAlpha stays at -1, a value no real alpha has. The label
// does carry a CanvasGroup, so its alpha staying at 0 shows that the component does not go looking
// for one.
TEST_F(UIFollowTest, WithoutACanvasGroupItMovesButNeverFades) {
    Load(R"("fadeDuration": 0.5)");
    Step(kFrame);
    EXPECT_FLOAT_EQ(follow->CurrentTargetAlpha(), -1.f);
    EXPECT_FLOAT_EQ(group->alpha, 0.f);
    EXPECT_NEAR(label->GetTransform().Position().x, 960.f, 1e-3f);
}

// The panel is shifted, shrunk and turned by 90 degrees, so a position written in the panel's own
// axes would land elsewhere. The expected point comes from the camera: Lamp at (1, -1, 10) plus 2
// up is (1, 1, 10).
TEST_F(UIFollowTest, ALabelInATurnedPanelStillLandsOnItsTarget) {
    ASSERT_EQ(LoadScene(R"({ "objects": [
      { "name": "Cam", "components": [ { "type": "Camera", "fields": { "main": true } } ] },
      { "name": "Lamp", "position": [1, -1, 10] },
      { "name": "Canvas", "components": [ { "type": "Canvas" } ], "children": [
        { "name": "Panel", "rotation": [0, 0, 90], "components": [ { "type": "RectTransform",
            "fields": { "anchoredPosition": [100, 50], "sizeDelta": [-200, -200] } } ], "children": [
          { "name": "Label", "components": [ { "type": "RectTransform" },
              { "type": "UIFollow", "fields": { "target": { "object": "Lamp" } } } ],
            "children": [ { "name": "Caption", "components": [ { "type": "Text", "fields": { "text": "Дверь" } } ] } ] } ] } ] } ] })"),
              "");
    auto* cam = World().FindAny("Cam")->GetComponent<engine::Camera>();
    const glm::vec3 expected = cam->WorldToScreenPoint(glm::vec3(1, -1, 10) + glm::vec3(0, 2, 0));
    Step(kFrame);
    Step(kFrame);
    glm::vec2 pivot =
        World().FindAny("Canvas/Panel/Label")->GetComponent<engine::RectTransform>()->PivotScreenPosition();
    EXPECT_NEAR(pivot.x, expected.x, 1e-2f);
    EXPECT_NEAR(pivot.y, expected.y, 1e-2f);
}

// ---------------------------------------------------------------- TextDisableCulling

TEST_F(PresentationTest, TextDisableCullingFixesLargeBoundsOnceAtStart) {
    ASSERT_EQ(LoadScene(R"({ "objects": [
      { "name": "Sign", "position": [1, 2, 3], "components": [ { "type": "WorldText" }, { "type": "MeshRenderer" },
          { "type": "TextDisableCulling", "fields": { "extraTexts": [ { "object": "Far", "component": "WorldText" }, null ] } } ] },
      { "name": "Far", "position": [10, 0, 0], "components": [ { "type": "WorldText" }, { "type": "MeshRenderer" } ] },
      { "name": "Plain", "components": [ { "type": "MeshRenderer" }, { "type": "TextDisableCulling" } ] } ] })"),
              "");
    Step();
    auto* sign = World().FindAny("Sign")->GetComponent<engine::MeshRenderer>();
    auto* far = World().FindAny("Far")->GetComponent<engine::MeshRenderer>();
    EXPECT_EQ(sign->GetBounds().center, glm::vec3(1, 2, 3));
    // The override is a cube 100 units wide around the object's position at start. The null in
    // extraTexts is passed over.
    EXPECT_EQ(sign->GetBounds().size, glm::vec3(100.f));
    EXPECT_EQ(far->GetBounds().center, glm::vec3(10, 0, 0));
    // Far moves after the start and its bounds stay at x = 10: the box is taken once in world
    // space and does not follow the object.
    World().FindAny("Far")->GetTransform().SetPosition({50, 0, 0});
    Step();
    EXPECT_EQ(far->GetBounds().center, glm::vec3(10, 0, 0));
    // Plain has a renderer but no WorldText, so it gets no override.
    EXPECT_FALSE(World().FindAny("Plain")->GetComponent<engine::MeshRenderer>()->HasBoundsOverride());
}

// ---------------------------------------------------------------- PrefIntDisplay

class PrefIntDisplayTest : public test::WorldTest {
protected:
    // Loads the scene and runs one frame, so the first text is written on return. A value the
    // display should start from has to be in Prefs before this call.
    void Load(const std::string& fields = R"("duration": 1)") {
        ASSERT_EQ(LoadScene(R"({ "objects": [ { "name": "Canvas", "components": [ { "type": "Canvas" } ], "children": [
          { "name": "Count", "components": [ { "type": "Text" },
              { "type": "PrefIntDisplay", "fields": { "textMesh": { "object": "Canvas/Count" }, )" +
                            fields + R"( } } ] } ] } ] })"),
                  "");
        display = World().FindAny("Canvas/Count")->GetComponent<PrefIntDisplay>();
        text = World().FindAny("Canvas/Count")->GetComponent<engine::Text>();
        Step(kFrame);
    }
    // No test here stores -99, so a missing key cannot be mistaken for a stored 0.
    int Stored() { return World().Prefs().GetInt("SavedIntValue", -99); }
    PrefIntDisplay* display = nullptr;
    engine::Text* text = nullptr;
};

TEST_F(PrefIntDisplayTest, AMissingKeyIsCreatedAsZeroAndSaved) {
    Load();
    EXPECT_EQ(text->text, "0 / 10");
    // Drops what was set but not saved. Had the new key not been saved, Stored would return -99
    // below.
    World().Prefs().DiscardUnsaved();
    EXPECT_EQ(Stored(), 0);
}

// The key jumps to the target while the display counts: from 3 to 13 over 1 s the four frames
// reach 5.5, 8, 10.5 and 13.
TEST_F(PrefIntDisplayTest, AddStoresTheTargetAtOnceAndCountsOnlyTheShownNumber) {
    World().Prefs().SetInt("SavedIntValue", 3);
    Load();
    EXPECT_EQ(text->text, "3 / 10");
    display->Add(10);
    EXPECT_EQ(text->text, "3 / 10");   // nothing shown until the next frame
    World().Prefs().DiscardUnsaved();  // a run that ends here keeps the addition
    EXPECT_EQ(Stored(), 13);
    std::vector<std::string> seen;
    for (int i = 0; i < 4; ++i) {
        Step(kFrame);
        seen.push_back(text->text);
        EXPECT_EQ(Stored(), 13);
    }
    // 5.5 and 10.5 round to even.
    EXPECT_EQ(seen, (std::vector<std::string>{"6 / 10", "8 / 10", "10 / 10", "13 / 10"}));
    EXPECT_FALSE(display->Counting());
}

// Each Add adds to the target, not to the number shown, so no count is lost.
TEST_F(PrefIntDisplayTest, AddsDuringACountOrInOneFrameAllCount) {
    // A secondAdd of 0 means that no second call is made.
    struct Row {
        const char* name;
        int start;
        std::vector<int> firstAdds;  // in one frame
        int framesBetween;
        int secondAdd;
        int end;
    };
    const std::vector<Row> rows = {
        {"a second Add during the count-up", 0, {10}, 4, 10, 20},
        {"from 4, Add(10) then Add(6)", 4, {10}, 1, 6, 20},
        {"two Adds in one frame", 2, {3, 5}, 0, 0, 10},
        {"a negative Add during the count", 10, {5}, 2, -7, 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ResetWorld();
        World().Prefs().SetInt("SavedIntValue", row.start);
        // One frame is a tenth of 2.5 s, so a second Add always meets a running count. In the
        // first row four frames show 4; adding to that would end at 14, adding to the target gives
        // 20.
        Load(R"("duration": 2.5)");
        for (int amount : row.firstAdds) display->Add(amount);
        for (int i = 0; i < row.framesBetween; ++i) Step(kFrame);
        const int shown = display->CurrentValue();
        if (row.secondAdd != 0) display->Add(row.secondAdd);
        EXPECT_EQ(display->CurrentValue(), shown);  // the shown number does not jump
        EXPECT_EQ(Stored(), row.end);
        StepFor(3.f, kFrame);
        EXPECT_EQ(Stored(), row.end);
        EXPECT_EQ(display->CurrentValue(), row.end);
        EXPECT_EQ(text->text, std::to_string(row.end) + " / 10");
    }
}

// Near 100000000 neighbouring floats are 8 apart, so a count held in float would miss 100000001.
// Sums beyond the int range clamp: kMax - 5 + 10 gives kMax and not a negative number. The last
// row climbs from kMin to -1, a distance of kMax.
TEST_F(PrefIntDisplayTest, LargeCountsLandOnEveryIntegerAndSumsStopAtTheIntRange) {
    struct Row {
        int start, amount, end;
    };
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr int kMin = std::numeric_limits<int>::min();
    const std::vector<Row> rows = {
        {100000000, 1, 100000001},
        {kMax - 5, 10, kMax},
        {kMin + 5, -10, kMin},
        {kMin, kMax, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.start);
        ResetWorld();
        World().Prefs().SetInt("SavedIntValue", row.start);
        Load();
        display->Add(row.amount);
        EXPECT_EQ(Stored(), row.end);
        Step(kFrame);
        // The shown number lies between the two ends, never wrapped around.
        EXPECT_GE(static_cast<long long>(display->CurrentValue()), std::min<long long>(row.start, row.end));
        EXPECT_LE(static_cast<long long>(display->CurrentValue()), std::max<long long>(row.start, row.end));
        StepFor(1.5f, kFrame);
        EXPECT_EQ(display->CurrentValue(), row.end);
        EXPECT_EQ(Stored(), row.end);
    }
}

// SetValue changes the key, the text and Counting inside the call. The 1 s that follows is as long
// as a whole count, so a count still alive would show by moving the text to 4.
TEST_F(PrefIntDisplayTest, SetValueEndsARunningCountAtItsValue) {
    Load();
    display->Add(4);
    Step(kFrame);
    display->SetValue(7);
    EXPECT_EQ(Stored(), 7);
    EXPECT_EQ(text->text, "7 / 10");
    EXPECT_FALSE(display->Counting());
    StepFor(1.f, kFrame);
    EXPECT_EQ(Stored(), 7);
    EXPECT_EQ(text->text, "7 / 10");
    display->Add(1);  // and the next Add adds to it
    StepFor(1.5f, kFrame);
    EXPECT_EQ(Stored(), 8);
}

// The count to 8 shows 2 when the key is set to 3. The next frame must give up the count and take
// over the 3, without writing its own target back.
TEST_F(PrefIntDisplayTest, AnotherWriterDuringACountEndsItAtWhatItWrote) {
    Load();
    display->Add(8);
    Step(kFrame);
    World().Prefs().SetInt("SavedIntValue", 3);
    Step(kFrame);
    EXPECT_FALSE(display->Counting());
    EXPECT_EQ(text->text, "3 / 10");
    StepFor(1.f, kFrame);
    EXPECT_EQ(Stored(), 3);
}

// No count is running here, so the display has to follow the stored value on idle frames as well.
TEST_F(PrefIntDisplayTest, AnotherWriterOfTheKeyShowsWithinAFrame) {
    Load();
    World().Prefs().SetInt("SavedIntValue", 4);
    Step(kFrame);
    EXPECT_EQ(text->text, "4 / 10");
    EXPECT_EQ(display->CurrentValue(), 4);
}

TEST_F(PrefIntDisplayTest, WithoutTextItStillCountsAndStores) {
    // Load already writes a textMesh reference and this null comes second under the same name. The
    // empty text at the end depends on the later one being used.
    Load(R"("duration": 0, "textMesh": null)");
    display->Add(5);
    Step(kFrame);
    EXPECT_EQ(Stored(), 5);
    EXPECT_EQ(text->text, "");
}

}  // namespace
