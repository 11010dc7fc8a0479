/*
 * Checks actions that switch or set something in the scene, from sprites, buttons and input
 * actions to rectangle offsets, layers and fog. Load builds a fixed scene around one action, a
 * step enters the state and runs it, and the test then reads the result from the world, the logs
 * and the action's finished flag. The accessors dereference what they look up, so they need a
 * loaded scene first. Short cases are table rows sharing one loop; the last test goes through
 * test::RunSceneText instead of the fixture's world.
 */
#include "actions/switch_actions.h"

#include <functional>
#include <nlohmann/json.hpp>

#include "engine/render/material.h"
#include "engine/render/render_settings.h"
#include "engine/ui/ui.h"
#include "tests/support/action_scene.h"
#include "tests/support/scene_run.h"
#include "tests/support/world_fixture.h"

namespace {

using engine::Json;
using engine::LogLevel;

// nlohmann reads a braced pair that starts with a string as a key and its value, so the double
// braces give an object and not a nested array.
Json Object(const std::string& path) { return {{"object", path}}; }
Json Asset(const std::string& name) { return {{"asset", name}}; }

// "Panel" (a stretched UI rectangle with an image and a button, children "Child" > "Grand")
// holds the machine "Main" whose state "Run" runs the action under test; "Bare" has nothing,
// "Player" has a player input over the action "Jump"; "Fire" is a loose input action.
class SwitchActionsTest : public test::WorldTest {
public:
    using test::WorldTest::CountLogs;
    using test::WorldTest::World;

    // The action under test is the single entry passed to the machine, which is why Act can take
    // index 0. The ASSERT returns from Load alone, so a caller that must stop on a failed load has
    // to test HasFatalFailure itself.
    void Load(const std::string& type, Json params) {
        // Both variables start null: "Sprite" as an output to be filled, "Nobody" as an object
        // reference that leads nowhere.
        const Json machine = test::StoryMachine(Json::array({test::ActionEntry(type, params)}),
                                                {{"Sprite", {{"type", "asset"}, {"value", nullptr}}},
                                                 {"Nobody", {{"type", "object"}, {"value", nullptr}}}});
        // The starting values make changes visible: the button is not interactable and the default
        // blend is Linear over 2 s. The size delta of (-20, -40) is the base for the offset cases.
        Json panel = {
            {"name", "Panel"},
            {"components",
             Json::array(
                 {Json{{"type", "RectTransform"},
                       {"fields", {{"anchorMin", {0, 0}}, {"anchorMax", {1, 1}}, {"sizeDelta", {-20, -40}}}}},
                  Json{{"type", "Image"}, {"fields", {{"sprite", Asset("Icon")}}}},
                  Json{{"type", "Button"}, {"fields", {{"interactable", false}}}}, Json{{"type", "Camera"}},
                  Json{{"type", "CameraBrain"}, {"fields", {{"defaultBlend", {{"style", "Linear"}, {"time", 2}}}}}},
                  machine})},
            {"children", Json::array({Json{{"name", "Child"}, {"children", Json::array({Json{{"name", "Grand"}}})}}})}};
        Json scene = {
            {"assets",
             Json::array({Json{{"name", "Icon"}, {"type", "Material"}}, Json{{"name", "Sky"}, {"type", "Material"}}})},
            {"inputActions", Json::array({Json{{"name", "Jump"}}, Json{{"name", "Fire"}}})},
            {"renderSettings", {{"fogColor", {0, 0, 0, 1}}}},
            {"objects", Json::array({panel, Json{{"name", "Bare"}},
                                     Json{{"name", "Player"},
                                          {"components", Json::array({Json{{"type", "PlayerInput"},
                                                                           {"fields", {{"actions", {"Jump"}}}}}})}}})}};
        ASSERT_EQ(LoadScene(scene.dump()), "");
    }

    engine::StateMachine& Main() { return *engine::StateMachine::Find(*World().Find("Panel"), "Main"); }
    engine::Action& Act() { return *Main().FindState("Run")->actions[0]; }
    engine::SceneObject& Obj(const std::string& path) { return *World().FindAny(path); }
    engine::RectTransform& Rect() { return *Obj("Panel").GetComponent<engine::RectTransform>(); }
    engine::InputAction& Input(const char* name) { return *engine::InputSystem::Of(World()).FindAction(name); }
    // Reads the machine's ActionLog, where the DestroyComponent rows look for their messages. The
    // comparison adds 0 or 1 per entry, depending on whether it contains the text.
    int ActionLogs(const std::string& containing) {
        int n = 0;
        for (auto& l : Main().ActionLog()) n += l.text.find(containing) != std::string::npos;
        return n;
    }
};

// check runs after one step and may be empty (nullptr) when the finished flag is the entire
// expectation.
struct Row {
    std::string name, type;
    Json params;
    bool finished;
    std::function<void(SwitchActionsTest&)> check;
};

// The rows separate two kinds of missing input. An object reference that leads nowhere leaves the
// sprite and active-switch actions unfinished, while an object without the wanted component lets
// them finish. PressUIButton and DestroyComponent finish even without an object, and leave a log
// entry.
TEST_F(SwitchActionsTest, EntryWorkAndFinishing) {
    // Shared ownership keeps the counter valid for both holders: the row that checks it and the
    // listeners stored in the loaded buttons.
    auto clickCount = std::make_shared<int>(0);
    std::vector<Row> rows = {
        {"sprite into a variable",
         "GetUIImageSprite",
         {{"storeSprite", {{"var", "Sprite"}}}},
         true,
         [](SwitchActionsTest& t) {
             auto* v = t.Main().Variables().Find("Sprite");
             EXPECT_EQ(std::get<engine::Ref<engine::Asset>>(v->value).get(), t.World().FindAsset("Icon"));
         }},
        {"sprite: missing object stays",
         "GetUIImageSprite",
         {{"gameObject", Json{{"var", "Nobody"}}}, {"storeSprite", {{"var", "Sprite"}}}},
         false,
         nullptr},
        {"sprite: no image finishes", "GetUIImageSprite", {{"gameObject", Object("Bare")}}, true, nullptr},
        {"hide an object",
         "SetOwnerOrButtonActive",
         {{"gameObject", Object("Bare")}, {"setActive", false}},
         true,
         [](SwitchActionsTest& t) { EXPECT_FALSE(t.World().FindAny("Bare")->ActiveSelf()); }},
        {"make a button interactable",
         "SetOwnerOrButtonActive",
         {{"affectButton", true}},
         true,
         [](SwitchActionsTest& t) {
             // With affectButton the switch goes to the button's flag and leaves the object's
             // active state alone. The "Bare" row below shows the other side: no button, setActive
             // false, and the object still stays active.
             EXPECT_TRUE(t.Obj("Panel").GetComponent<engine::Button>()->interactable);
             EXPECT_TRUE(t.Obj("Panel").ActiveSelf());
         }},
        {"button switch without a button",
         "SetOwnerOrButtonActive",
         {{"gameObject", Object("Bare")}, {"affectButton", true}, {"setActive", false}},
         true,
         [](SwitchActionsTest& t) { EXPECT_TRUE(t.Obj("Bare").ActiveSelf()); }},
        {"active switch: missing object stays",
         "SetOwnerOrButtonActive",
         {{"gameObject", Json{{"var", "Nobody"}}}},
         false,
         nullptr},
        {"press a non-interactable button",
         "PressUIButton",
         {{"buttonObject", Object("Panel")}},
         true,
         [clickCount](SwitchActionsTest&) { EXPECT_EQ(*clickCount, 1); }},
        {"press without a button",
         "PressUIButton",
         {{"buttonObject", Object("Bare")}},
         true,
         [](SwitchActionsTest& t) {
             EXPECT_EQ(t.CountLogs(LogLevel::Warning, "PressUIButton: No Button component found on Bare"), 1);
         }},
        {"press with no object",
         "PressUIButton",
         {{"buttonObject", nullptr}},
         true,
         [](SwitchActionsTest& t) { EXPECT_EQ(t.CountLogs(LogLevel::Warning, "PressUIButton: Button "), 1); }},
        {"colour an image",
         "SetImageColor",
         {{"color", {1, 0, 0, 0.5}}},
         true,
         [](SwitchActionsTest& t) {
             EXPECT_EQ(t.Obj("Panel").GetComponent<engine::Image>()->color, engine::Color(1, 0, 0, 0.5f));
         }},
        {"colour: no image finishes", "SetImageColor", {{"gameObject", Object("Bare")}}, true, nullptr},
        {"skybox without a material",
         "SetSkyboxMaterial",
         {{"skyboxMaterial", nullptr}},
         true,
         [](SwitchActionsTest& t) {
             EXPECT_EQ(t.CountLogs(LogLevel::Warning, "SetSkyboxMaterial: No material assigned!"), 1);
             EXPECT_EQ(engine::RenderSettings::Of(t.World()).EnvironmentUpdates(), 0);
         }},
        {"skybox swap",
         "SetSkyboxMaterial",
         {{"skyboxMaterial", Asset("Sky")}},
         true,
         [](SwitchActionsTest& t) {
             auto& rs = engine::RenderSettings::Of(t.World());
             EXPECT_EQ(rs.skybox.get(), t.World().FindAsset("Sky"));
             EXPECT_EQ(rs.EnvironmentUpdates(), 1);
         }},
        {"blend time keeps the style",
         "SetCameraRigBlendTime",
         {{"blendTime", 0.25}},
         true,
         [](SwitchActionsTest& t) {
             // The scene starts at Linear over 2 s, so a write of the whole blend with some other
             // style would show up here.
             auto& b = t.Obj("Panel").GetComponent<engine::CameraBrain>()->defaultBlend;
             EXPECT_FLOAT_EQ(b.time, 0.25f);
             EXPECT_EQ(b.style, engine::CameraBlendStyle::Linear);
         }},
        {"frame rate",
         "SetApplicationFrameRate",
         {{"targetFrameRate", 30}},
         true,
         [](SwitchActionsTest& t) { EXPECT_EQ(t.World().GetTime().targetFrameRate, 30); }},
        {"enable an input action",
         "SetInputActionEnabled",
         {{"inputAction", {{"action", "Fire"}}}},
         true,
         [](SwitchActionsTest& t) { EXPECT_TRUE(t.Input("Fire").Enabled()); }},
        {"input action: unset reference", "SetInputActionEnabled", {{"inputAction", nullptr}}, true, nullptr},
        {"block a player input action",
         "PlayerInputBlockAction",
         {{"gameObject", Object("Player")}, {"actionName", "Jump"}},
         true,
         [](SwitchActionsTest& t) { EXPECT_FALSE(t.Input("Jump").Enabled()); }},
        {"block: unknown name stays",
         "PlayerInputBlockAction",
         {{"gameObject", Object("Player")}, {"actionName", "jump"}},
         false,
         [](SwitchActionsTest& t) { EXPECT_TRUE(t.Input("Jump").Enabled()); }},
        {"block: no player input finishes", "PlayerInputBlockAction", {{"actionName", "Jump"}}, true, nullptr},
        {"destroy a component",
         "DestroyComponent",
         {{"componentName", "Image"}},
         true,
         [](SwitchActionsTest& t) { EXPECT_EQ(t.Obj("Panel").GetComponent<engine::Image>(), nullptr); }},
        {"destroy: type not carried",
         "DestroyComponent",
         {{"gameObject", Object("Bare")}, {"componentName", "Image"}},
         true,
         [](SwitchActionsTest& t) {
             EXPECT_EQ(t.ActionLogs("DestroyComponent: Компонент 'Image' не найден на Bare!"), 1);
         }},
        {"destroy: missing object",
         "DestroyComponent",
         {{"gameObject", Json{{"var", "Nobody"}}}, {"componentName", "Image"}},
         true,
         [](SwitchActionsTest& t) { EXPECT_EQ(t.ActionLogs("DestroyComponent: "), 1); }},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        *clickCount = 0;
        Load(row.type, row.params);
        if (HasFatalFailure()) return;
        // Each load brings a new button, so the listener is added again per row, and before the
        // step, since the press happens when the state is entered. The press row expects a count
        // of 1 although the button is not interactable.
        if (auto* b = Obj("Panel").GetComponent<engine::Button>())
            b->onClick.AddListener(Obj("Panel"), [clickCount] { ++*clickCount; });
        Step(0.1f);
        EXPECT_EQ(Act().Finished(), row.finished);
        if (row.check) row.check(*this);
    }
}

// Gives the action some of left, right, top, bottom and posZ and compares the rectangle as offsets
// from its anchors. A side that is not given keeps its old offset. The z value is read from the
// object's transform, apart from the rectangle.
TEST_F(SwitchActionsTest, OffsetsKeepNoneAndOnlyZIsWrittenBack) {
    // Stretched over anchors (0,0)-(1,1) with size delta (-20,-40): min (10, 20), max (-10, -20).
    struct Case {
        std::string name;
        Json params;
        glm::vec2 offsetMin, offsetMax, anchoredPosition;
        float z;
    };
    // Right and top enter with their sign turned, as distances inward from the upper corner. In
    // "left and right", left 30 sets min.x to 30 and right 10 sets max.x to -10; the centred pivot
    // then puts anchoredPosition.x at (30 - 10) / 2 = 10. In "top and bottom", min.y is 15 and
    // max.y is -5, so the position's y is 5.
    const std::vector<Case> cases = {
        {"only posZ", {{"posZ", 5}}, {10, 20}, {-10, -20}, {0, 0}, 5.f},
        {"left and right", {{"left", 30}, {"right", 10}}, {30, 20}, {-10, -20}, {10, 0}, 0.f},
        {"top and bottom", {{"top", 5}, {"bottom", 15}}, {10, 15}, {-10, -5}, {0, 5}, 0.f},
        {"all four and z",
         {{"left", 0}, {"right", 0}, {"top", 0}, {"bottom", 0}, {"posZ", -2}},
         {0, 0},
         {0, 0},
         {0, 0},
         -2.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load("RectTransformSetOffsets", c.params);
        Step(0.1f);
        const engine::RectTransform& rt = Rect();
        // Rebuilds the offsets from position, size and pivot: for an untouched x, 0 - (-20 * 0.5)
        // = 10. Whole numbers and halves of this size are exact in float, so plain equality is
        // enough.
        const glm::vec2 min = rt.anchoredPosition - rt.sizeDelta * rt.pivot;
        const glm::vec2 max = rt.anchoredPosition + rt.sizeDelta * (glm::vec2(1.f) - rt.pivot);
        EXPECT_EQ(min, c.offsetMin);
        EXPECT_EQ(max, c.offsetMax);
        EXPECT_EQ(rt.anchoredPosition, c.anchoredPosition);
        EXPECT_FLOAT_EQ(Obj("Panel").GetTransform().LocalPosition().z, c.z);
        EXPECT_TRUE(Act().Finished());
    }
}

TEST_F(SwitchActionsTest, TheSpriteGoesOnlyIntoAVariable) {
    // An output typed as a constant is refused at load, naming the action and the parameter.
    const std::string err = LoadScene(R"({ "assets": [ { "name": "Icon", "type": "Material" } ],
      "objects": [ { "name": "Panel", "components": [ { "type": "StateMachine", "fields": { "name": "Main",
        "states": [ { "name": "Run", "actions": [
          { "type": "GetUIImageSprite", "params": { "storeSprite": { "asset": "Icon" } } } ] } ] } } ] } ] })");
    EXPECT_NE(err.find("(GetUIImageSprite), parameter \"storeSprite\""), std::string::npos) << err;
    EXPECT_NE(err.find("not a constant"), std::string::npos) << err;
    // None loads and reads the image without a place to put the sprite.
    ResetWorld();
    Load("GetUIImageSprite", {{"storeSprite", nullptr}});
    Step(0.1f);
    EXPECT_TRUE(Act().Finished());
}

// The action has to walk the hierarchy again on later frames. "Late" is spawned and moved under
// "Child" after the first pass, so it can get layer 7 only from a later one.
TEST_F(SwitchActionsTest, LayersReachTheTreeAndLateChildrenEveryFrame) {
    Load("SetLayerRecursive", {{"layer", 7}, {"everyFrame", true}});
    Step(0.1f);
    for (const char* p : {"Panel", "Panel/Child", "Panel/Child/Grand"}) EXPECT_EQ(Obj(p).layer, 7) << p;
    EXPECT_FALSE(Act().Finished());
    auto& late = Spawn("Late");
    late.GetTransform().SetParent(&Obj("Panel/Child").GetTransform());
    Step(0.1f);
    EXPECT_EQ(late.layer, 7);
}

// Covers both ends of the accepted range, 0 and 31, and values on either side of it. The tree is
// first put on layer 5, so an unchanged object reads 5 and an applied layer 0 cannot be mistaken
// for a value left from loading.
TEST_F(SwitchActionsTest, ALayerOutsideTheEnginesRangeIsReportedAndChangesNothing) {
    struct Row {
        int layer;
        bool everyFrame;
        bool applied;
    };
    for (const Row& row : std::vector<Row>{
             {-1, false, false}, {32, false, false}, {100, true, false}, {0, false, true}, {31, true, true}}) {
        SCOPED_TRACE(row.layer);
        ResetWorld();
        Load("SetLayerRecursive", {{"layer", row.layer}, {"everyFrame", row.everyFrame}});
        for (const char* p : {"Panel", "Panel/Child", "Panel/Child/Grand"}) Obj(p).layer = 5;
        // Two steps give an every-frame action the chance to run twice. For {100, true} just one
        // warning is expected, so the report must not be repeated per frame.
        Step(0.1f);
        Step(0.1f);
        for (const char* p : {"Panel", "Panel/Child", "Panel/Child/Grand"})
            EXPECT_EQ(Obj(p).layer, row.applied ? row.layer : 5) << p;
        EXPECT_EQ(CountLogs(LogLevel::Warning, "SetLayerRecursive: layer " + std::to_string(row.layer) +
                                                   " is outside 0..31; no layer changed"),
                  row.applied ? 0 : 1)
            << LogText();
        EXPECT_EQ(Act().Finished(), !row.everyFrame);
    }
}

// A duration below zero must neither be waited out nor give a colour past the target. The second
// step is there because fading begins one frame after entry; by then the fog, black at load, must
// be exactly red.
TEST_F(SwitchActionsTest, FogWithANegativeDurationJumpsToTheTargetAndFinishes) {
    Load("ChangeFogColor", {{"targetColor", {1, 0, 0, 1}}, {"duration", -1}});
    Step(0.25f);
    Step(0.25f);
    const engine::Color fog = engine::RenderSettings::Of(World()).fogColor;
    EXPECT_EQ(fog.r, 1.f);
    EXPECT_EQ(fog.g, 0.f);
    EXPECT_TRUE(Act().Finished());
}

// Black fades to red over 2 s, so the red channel equals elapsed time / 2: four steps of 0.25 s
// give 0.5. With the time scale at 0 the scaled fade stands at 0, while the realTime one still
// reaches 0.5.
TEST_F(SwitchActionsTest, FogFadesByScaledOrRealTime) {
    struct FogRow {
        const char* name;
        bool realTime;
        float timeScale;
        float red;  // after 1 s of frame time
    };
    for (const FogRow& row : std::vector<FogRow>{{"scaled", false, 1.f, 0.5f},
                                                 {"scaled, time stopped", false, 0.f, 0.f},
                                                 {"real, time stopped", true, 0.f, 0.5f}}) {
        SCOPED_TRACE(row.name);
        Load("ChangeFogColor", {{"targetColor", {1, 0, 0, 1}}, {"duration", 2}, {"realTime", row.realTime}});
        World().SetTimeScale(row.timeScale);
        Step(0.25f);  // the state is entered; fading starts with the next frame
        for (int i = 0; i < 4; ++i) Step(0.25f);
        auto& fog = engine::RenderSettings::Of(World()).fogColor;
        EXPECT_NEAR(fog.r, row.red, 1e-5f);
        EXPECT_FALSE(Act().Finished());
        // With scaled time stopped the fade cannot end, so the second half is run for the other
        // rows: eight steps make the full 2 s.
        if (row.red > 0) {
            for (int i = 0; i < 4; ++i) Step(0.25f);
            EXPECT_TRUE(Act().Finished());
            EXPECT_NEAR(fog.r, 1.f, 1e-5f);
        }
    }
}

TEST_F(SwitchActionsTest, InputActionAlreadyInStateIsNotTouched) {
    Load("SetInputActionEnabled", {{"inputAction", {{"action", "Jump"}}}, {"enable", true}});
    // The player input holds "Jump" enabled; a second enable would be visible as a reset of its state.
    EXPECT_TRUE(Input("Jump").Enabled());
    Step(0.1f);
    EXPECT_TRUE(Input("Jump").Enabled());
    EXPECT_TRUE(Act().Finished());
}

// Runs text scenes through test::RunSceneText and reads the outcome from the returned status,
// error text and recorded values. The three runs cover offsets, a constant given as an output, and
// an output bound to a variable.
TEST_F(SwitchActionsTest, TheRunnerKeepsTheOffsetsSetAndRefusesAConstantSprite) {
    // The params text lands inside a pair of braces, so callers pass the members alone.
    auto scene = [](const std::string& action, const std::string& params) {
        return R"({ "assets": [ { "name": "Icon", "type": "Sprite" } ],
          "objects": [ { "name": "Canvas", "components": [ { "type": "Canvas" } ], "children": [
            { "name": "Panel", "components": [
              { "type": "RectTransform", "fields": { "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [-20, -40] } },
              { "type": "Image", "fields": { "sprite": { "asset": "Icon" } } },
              { "type": "StateMachine", "fields": { "name": "Main", "variables": { "Sprite": { "type": "asset", "value": null } },
                  "states": [ { "name": "Run", "actions": [ { "type": ")" +
               action + R"(", "params": { )" + params + R"( } } ] } ] } } ] } ] } ] })";
    };
    const test::SceneRun run = test::RunSceneText(
        TempDir(), scene("RectTransformSetOffsets", R"("left": 30, "right": 10, "posZ": 2)"), 0.2, "",
        {"Canvas/Panel.RectTransform.anchoredPosition", "Canvas/Panel.RectTransform.sizeDelta",
         "Canvas/Panel.Transform.localPosition"});
    ASSERT_EQ(run.status, 0) << run.error;
    // offsetMin (30, 20), offsetMax (-10, -20).
    EXPECT_EQ(run.last.at("Canvas/Panel.RectTransform.anchoredPosition"), Json::array({10, 0}));
    // Size is max - min: (-10 - 30, -20 - 20) = (-40, -40). With the pivot in the middle, the
    // position is ((30 - 10) / 2, (20 - 20) / 2) = (10, 0).
    EXPECT_EQ(run.last.at("Canvas/Panel.RectTransform.sizeDelta"), Json::array({-40, -40}));
    EXPECT_EQ(run.last.at("Canvas/Panel.Transform.localPosition")[2], 2);

    const test::SceneRun sprite =
        test::RunSceneText(TempDir(), scene("GetUIImageSprite", R"("storeSprite": { "asset": "Icon" })"), 0.2);
    EXPECT_NE(sprite.status, 0);
    EXPECT_NE(sprite.error.find("(GetUIImageSprite), parameter \"storeSprite\""), std::string::npos) << sprite.error;
    const test::SceneRun bound =
        test::RunSceneText(TempDir(), scene("GetUIImageSprite", R"("storeSprite": { "var": "Sprite" })"), 0.2, "",
                           {"Canvas/Panel.StateMachine:Main.Sprite"});
    ASSERT_EQ(bound.status, 0) << bound.error;
    EXPECT_EQ(bound.last.at("Canvas/Panel.StateMachine:Main.Sprite"), Json({{"asset", "Icon"}}));
}

}  // namespace
