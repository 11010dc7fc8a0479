// Scene files: what a bad one reports, and that a failed load changes nothing.
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/world_fixture.h"

namespace {

using engine::Ref;
using engine::SceneObject;

// Has one field for each kind of value the bad scenes get wrong: integer, number, string, object
// reference and scene event.
class SceneProbe final : public engine::Component {
public:
    int count = 0;
    float speed = 1.f;
    std::string label;
    Ref<SceneObject> target;
    engine::SceneEvent onUse;
    int destroyed = 0;

    // Takes no argument, so a scene event that passes one to it is an error.
    void Use() {}
    // Writes through the static pointer without a check, so the pointer must be set for as long as
    // a probe can be destroyed.
    void OnDestroy() override { ++*destroyedCounter; }
    // Static, because the probes are created by the scene loader and a test has no chance to hand
    // each one its counter.
    static inline int* destroyedCounter = nullptr;

    static void Reflect(engine::Reflector<SceneProbe>& r) {
        r.Field("count", &SceneProbe::count)
            .Field("speed", &SceneProbe::speed)
            .Field("label", &SceneProbe::label)
            .Field("target", &SceneProbe::target)
            .Field("onUse", &SceneProbe::onUse)
            .Entry("Use", &SceneProbe::Use);
    }
};

class SceneFiles : public test::WorldTest {
protected:
    SceneFiles() {
        engine::Register<SceneProbe>("SceneProbe");
        SceneProbe::destroyedCounter = &destroyed;
    }
    ~SceneFiles() override {
        // Destroys the remaining probes while the counter still exists and the pointer is still
        // set. With the two lines swapped, OnDestroy would write through null.
        ResetWorld();
        SceneProbe::destroyedCounter = nullptr;
    }
    int destroyed = 0;
};

// One object "Door" with the given components; the rest of the scene is valid.
std::string Door(const std::string& components) {
    // \"Key\" stands beside the door as an object without faults, so that a reference can have a
    // valid target and the error can be only in the given components.
    return R"({"objects": [{"name": "Door", "components": )" + components + R"(}, {"name": "Key"}]})";
}
// Wraps the fields of one state machine in the door scene, so all machine errors share the same
// object and component in their place.
std::string Machine(const std::string& fields) {
    return Door(R"([{"type": "StateMachine", "fields": )" + fields + "}]");
}

TEST_F(SceneFiles, AnErrorNamesTheFileTheObjectTheComponentAndTheField) {
    struct Row {
        const char* name;
        std::string scene;
        // Parts are searched for one by one, so the wording between them may change without
        // breaking a row.
        std::vector<std::string> expected;  // each must be in the message
    };
    const std::string file = "bad.scene.json: ";
    const std::string door = "bad.scene.json: object \"Door\"";
    // Each prefix extends the one before it, so a row that expects this one also checks the file
    // and the object, in that order.
    const std::string probe = door + ", component \"SceneProbe\"";
    const std::string fsm = door + ", component \"StateMachine\"";
    // Values are not converted: 1.5 or \"three\" is no integer, true is no number, and 1 or 0 is
    // no bool. Misspelt keys such as \"cuont\" are errors too, instead of leaving the field
    // silently at its default.
    const std::vector<Row> rows = {
        {"unknown top-level key", R"({"objects": [], "colour": 1})", {file, "unknown key \"colour\""}},
        {"unknown setting", R"({"settings": {"gravity": 9}})", {file, "settings", "unknown key \"gravity\""}},
        {"unknown object key", R"({"objects": [{"name": "Door", "colour": 1}]})", {door, "unknown key \"colour\""}},
        {"object without a name", R"({"objects": [{"tag": "x"}]})", {file, "needs a \"name\""}},
        {"siblings of one name",
         R"({"objects": [{"name": "A"}, {"name": "A"}]})",
         {"bad.scene.json: object \"A\"", "sibling"}},
        {"child path",
         R"({"objects": [{"name": "A", "children": [{"name": "B", "layer": 40}]}]})",
         {"bad.scene.json: object \"A/B\"", "layer"}},
        {"unknown component type",
         Door(R"([{"type": "Sprocket"}])"),
         {door + ", component \"Sprocket\"", "unknown component type"}},
        {"unknown component key", Door(R"([{"type": "SceneProbe", "colour": 1}])"), {probe, "unknown key \"colour\""}},
        {"unknown field",
         Door(R"([{"type": "SceneProbe", "fields": {"cuont": 1}}])"),
         {probe + ", field \"cuont\"", "unknown field"}},
        {"int field given a string",
         Door(R"([{"type": "SceneProbe", "fields": {"count": "three"}}])"),
         {probe + ", field \"count\"", "expected an integer", "\"three\""}},
        {"int field given a fraction",
         Door(R"([{"type": "SceneProbe", "fields": {"count": 1.5}}])"),
         {probe + ", field \"count\"", "expected an integer"}},
        {"float field given a bool",
         Door(R"([{"type": "SceneProbe", "fields": {"speed": true}}])"),
         {probe + ", field \"speed\"", "expected a number"}},
        {"string field given a number",
         Door(R"([{"type": "SceneProbe", "fields": {"label": 3}}])"),
         {probe + ", field \"label\"", "expected a string"}},
        {"enabled not a bool", Door(R"([{"type": "SceneProbe", "enabled": 1}])"), {probe, "enabled"}},
        {"reference to a missing object",
         Door(R"([{"type": "SceneProbe", "fields": {"target": {"object": "Ghost"}}}])"),
         {probe + ", field \"target\"", "no object \"Ghost\""}},
        {"reference with an unknown key",
         Door(R"([{"type": "SceneProbe", "fields": {"target": {"objekt": "Key"}}}])"),
         {probe + ", field \"target\""}},
        {"scene event to a missing object",
         Door(
             R"([{"type": "SceneProbe", "fields": {"onUse": [{"object": "Ghost", "component": "SceneProbe", "entry": "Use"}]}}])"),
         {probe + ", field \"onUse\"", "no object \"Ghost\""}},
        {"scene event to an unknown entry",
         Door(
             R"([{"type": "SceneProbe", "fields": {"onUse": [{"object": "Door", "component": "SceneProbe", "entry": "Uze"}]}}])"),
         {probe + ", field \"onUse\"", "unknown entry \"Uze\""}},
        {"scene event with an argument for an entry that takes none",
         Door(
             R"([{"type": "SceneProbe", "fields": {"onUse": [{"object": "Door", "component": "SceneProbe", "entry": "Use", "arg": 1}]}}])"),
         {probe + ", field \"onUse\"", "argument"}},
        {"transition to a missing state",
         Machine(R"({"name": "M", "states": [{"name": "A", "transitions": {"GO": "Nowhere"}}]})"),
         {fsm, "state \"A\"", "transition \"GO\"", "\"Nowhere\""}},
        {"global transition to a missing state",
         Machine(R"({"name": "M", "states": [{"name": "A"}], "globalTransitions": {"GO": "Nowhere"}})"),
         {fsm, "global transition \"GO\"", "Nowhere"}},
        {"start state missing",
         Machine(R"({"name": "M", "states": [{"name": "A"}], "start": "B"})"),
         {fsm, "start state", "\"B\""}},
        {"unknown machine field", Machine(R"({"name": "M", "stats": []})"), {fsm, "unknown field \"stats\""}},
        {"unknown action type",
         Machine(R"({"name": "M", "states": [{"name": "A", "actions": [{"type": "Fly"}]}]})"),
         {fsm, "state \"A\", action 0: unknown action type \"Fly\""}},
        {"unknown action parameter",
         Machine(
             R"({"name": "M", "states": [{"name": "A", "actions": [{"type": "SetIntValue", "params": {"valeu": 1}}]}]})"),
         {fsm, "state \"A\", action 0 (SetIntValue): unknown parameter \"valeu\""}},
        {"parameter of the wrong type",
         Machine(
             R"({"name": "M", "states": [{"name": "A", "actions": [{"type": "SetIntValue", "params": {"value": "x"}}]}]})"),
         {fsm, "parameter \"value\"", "expected an integer"}},
        {"parameter bound to a missing variable",
         Machine(
             R"({"name": "M", "states": [{"name": "A", "actions": [{"type": "SetIntValue", "params": {"variable": {"var": "Nope"}}}]}]})"),
         {fsm, "parameter \"variable\"", "no variable \"Nope\""}},
        {"parameter bound to a missing global",
         Machine(
             R"({"name": "M", "states": [{"name": "A", "actions": [{"type": "SetIntValue", "params": {"variable": {"global": "Nope"}}}]}]})"),
         {fsm, "parameter \"variable\"", "no global variable \"Nope\""}},
        {"parameter bound to a variable of another type",
         Machine(R"({"name": "M", "variables": {"Name": {"type": "string"}},
                     "states": [{"name": "A", "actions": [{"type": "SetIntValue", "params": {"variable": {"var": "Name"}}}]}]})"),
         {fsm, "parameter \"variable\"", "\"Name\" is string"}},
        {"variable of an unknown type",
         Machine(R"({"name": "M", "variables": {"X": {"type": "integer"}}})"),
         {fsm, "variable \"X\"", "unknown type \"integer\""}},
        {"variable value of the wrong type",
         Machine(R"({"name": "M", "variables": {"X": {"type": "int", "value": "1"}}})"),
         {fsm, "variable \"X\"", "expected an integer"}},
        {"array element of the wrong type",
         Machine(R"({"name": "M", "variables": {"X": {"type": "array", "elementType": "int", "value": [1, "2"]}}})"),
         {fsm, "variable \"X\"", "element 1"}},
        {"object variable naming a missing object",
         Machine(R"({"name": "M", "variables": {"X": {"type": "object", "value": {"object": "Ghost"}}}})"),
         {fsm, "variable \"X\"", "no object \"Ghost\""}},
        {"global of an unknown type",
         R"({"globals": {"G": {"type": "number"}}})",
         {file, "global \"G\"", "unknown type"}},
        {"global value of the wrong type",
         R"({"globals": {"G": {"type": "bool", "value": 0}}})",
         {file, "global \"G\"", "expected a bool"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Starts each row from an empty world, so the check for no objects at the end speaks of
        // this load alone.
        ResetWorld();
        const std::string error = LoadScene(row.scene, "bad.scene.json");
        ASSERT_FALSE(error.empty());
        for (const auto& part : row.expected)
            EXPECT_NE(error.find(part), std::string::npos) << error << "\n  lacks: " << part;
        // Even a fault deep inside one action must leave no object behind, although the objects
        // around it are valid.
        EXPECT_TRUE(World().Objects().empty()) << error;
    }
}

TEST_F(SceneFiles, EveryErrorOfAFileIsReportedEachWithItsPlace) {
    // Holds five faults. The Wait action with empty params is not one of them, so the faulty
    // action is number 1, counted from 0.
    const std::string scene = R"({"objects": [
        {"name": "Door", "layer": 40, "components": [{"type": "SceneProbe", "fields": {"count": "three", "speed": true}}]},
        {"name": "Hall", "components": [{"type": "StateMachine", "fields": {"name": "M",
            "states": [{"name": "A", "actions": [{"type": "Wait", "params": {}},
                                                 {"type": "SetIntValue", "params": {"value": "x"}}]}]}},
                                        {"type": "Sprocket"}]}]})";
    const std::string error = LoadScene(scene, "bad.scene.json");
    std::vector<std::string> lines;
    std::istringstream in(error);
    // Each error takes one line of the returned text, so splitting by line gives one entry per
    // error.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // The order is part of the check. Errors in objects and component types come before those in
    // field values, so Sprocket is reported ahead of the door's fields although it stands last in
    // the scene.
    const std::vector<std::string> expected = {
        "bad.scene.json: object \"Door\": layer",
        "bad.scene.json: object \"Hall\", component \"Sprocket\": unknown component type",
        "bad.scene.json: object \"Door\", component \"SceneProbe\", field \"count\": expected an integer",
        "bad.scene.json: object \"Door\", component \"SceneProbe\", field \"speed\": expected a number",
        "bad.scene.json: object \"Hall\", component \"StateMachine\": state \"A\", action 1 (SetIntValue), parameter "
        "\"value\"",
    };
    ASSERT_EQ(lines.size(), expected.size()) << error;
    // rfind from position 0 can match only at the start, so this compares prefixes and leaves the
    // end of each message free.
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i].rfind(expected[i], 0), 0u) << lines[i];
    EXPECT_TRUE(World().Objects().empty()) << error;

    // A file full of errors is reported up to a limit.
    std::string many = R"({"objects": [)";
    // Fifty objects with a bad layer each. The names differ, so no error about equal siblings
    // mixes in.
    for (int i = 0; i < 50; ++i)
        many += std::string(i ? "," : "") + R"({"name": "O)" + std::to_string(i) + R"(", "layer": -1})";
    many += "]}";
    const std::string capped = LoadScene(many, "many.scene.json");
    // Twenty line breaks fit twenty errors with the closing notice as the line after them; the
    // other thirty errors are left out.
    EXPECT_EQ(std::count(capped.begin(), capped.end(), '\n'), 20) << capped;
    EXPECT_NE(capped.find("many.scene.json: stopped after 20 errors"), std::string::npos) << capped;
}

TEST_F(SceneFiles, MalformedJsonNamesTheFileAndTheLine) {
    struct Row {
        const char* name;
        std::string text;
        std::string place;
    };
    const std::vector<Row> rows = {
        {"missing comma", "{\n  \"scene\": \"A\"\n  \"objects\": []\n}\n", ":3:"},
        {"truncated", "{\n  \"objects\": [\n    {\"name\": \"A\"}\n", ":4:"},
        {"trailing comma", "{\n  \"objects\": [\n    {\"name\": \"A\"},\n  ]\n}\n", ":4:"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto file = TempDir() / "broken.scene.json";
        // The stream is a temporary, so it is closed and its text written by the end of this
        // statement, before the loader opens the file. Each row overwrites the same file.
        std::ofstream(file) << row.text;
        const std::string error = LoadSceneFile(file);
        EXPECT_NE(error.find(file.string() + row.place), std::string::npos) << error;
        EXPECT_NE(error.find("malformed JSON"), std::string::npos) << error;
    }
    // A file that can't be opened comes back as an error text naming it, through the same return
    // value as a parse error.
    const std::string missing = LoadSceneFile(TempDir() / "absent.scene.json");
    EXPECT_NE(missing.find("absent.scene.json"), std::string::npos) << missing;
}

TEST_F(SceneFiles, AFailedLoadChangesNothing) {
    ASSERT_EQ(LoadScene(R"({"scene": "Before", "settings": {"timeScale": 1},
        "globals": {"Chapter": {"type": "int", "value": 1}},
        "objects": [{"name": "Door", "components": [{"type": "SceneProbe", "fields": {"count": 2}}]},
                    {"name": "Key"}]})"),
              "");
    Step();
    // Differs from both the 1 of the first scene and the 9 of the second, so the later check can
    // tell a kept value from a reloaded or overwritten one.
    World().Globals().Find("Chapter")->Set(5);
    // The second scene also has a \"Door\", so finding one by name would not prove much. The held
    // reference shows that it is the same object.
    Ref<SceneObject> door(World().FindAny("Door"));
    Ref<SceneObject> key(World().FindAny("Key"));
    const size_t objects = World().Objects().size();

    // The error comes late: after the new scene's settings, globals, objects and components were read.
    const std::string error = LoadScene(R"({"scene": "After", "settings": {"timeScale": 0.5},
        "globals": {"Chapter": {"type": "int", "value": 9}, "Fresh": {"type": "int", "value": 3}},
        "objects": [{"name": "Gate", "components": [{"type": "SceneProbe"}, {"type": "SceneProbe", "fields": {"count": "x"}}],
                     "children": [{"name": "Hinge"}]},
                    {"name": "Door"}]})",
                                        "after.scene.json");
    ASSERT_NE(error.find("after.scene.json: object \"Gate\", component \"SceneProbe\", field \"count\""),
              std::string::npos)
        << error;
    EXPECT_TRUE(door);
    EXPECT_TRUE(key);
    // The old objects must not be destroyed before the new scene is known to be good, so no probe
    // may have seen OnDestroy.
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(World().Objects().size(), objects);
    EXPECT_EQ(World().FindAny("Gate"), nullptr);
    EXPECT_EQ(World().FindAny("Door"), door.get());
    EXPECT_EQ(World().sceneName, "Before");
    EXPECT_EQ(World().GetTime().timeScale, 1.f);
    EXPECT_EQ(World().Globals().Find("Chapter")->As<int>(), 5);
    // A global that only the failed scene declares must not appear, even though its own entry is
    // valid.
    EXPECT_EQ(World().Globals().Find("Fresh"), nullptr);
    EXPECT_EQ(door->GetComponent<SceneProbe>()->count, 2);
    // Destroys take effect at the end of a frame, so one queued by the failed load would show only
    // after this step.
    Step();
    EXPECT_TRUE(door);
}

TEST_F(SceneFiles, AValidSceneSetsWhatItNames) {
    ASSERT_EQ(LoadScene(R"({"scene": "Hall", "settings": {"fixedDeltaTime": 0.01, "timeScale": 0.5},
        "globals": {"Codes": {"type": "array", "elementType": "int", "value": [1, null]}},
        "objects": [
          {"name": "Door", "tag": "Interact", "layer": 3, "active": false, "position": [1, 2, 3], "rotation": [0, 90, 0],
           "scale": [2, 2, 2],
           "components": [{"type": "SceneProbe", "enabled": false, "fields": {"count": 4, "speed": 2.5, "label": "oak",
               "target": {"object": "Door/Knob"},
               "onUse": [{"object": "Door", "component": "SceneProbe", "entry": "Use"}]}}],
           "children": [{"name": "Knob", "position": [0, 0, 1]}]}]})"),
              "");
    SceneObject* door = World().FindAny("Door");
    ASSERT_NE(door, nullptr);
    // Find passes over inactive objects and FindAny does not, so a test that looks for this door
    // has to use FindAny.
    EXPECT_EQ(World().Find("Door"), nullptr);  // inactive
    EXPECT_EQ(door->tag, "Interact");
    EXPECT_EQ(door->layer, 3);
    EXPECT_FALSE(door->ActiveSelf());
    EXPECT_FALSE(door->ActiveInHierarchy());
    auto* probe = door->GetComponent<SceneProbe>();
    ASSERT_NE(probe, nullptr);
    EXPECT_FALSE(probe->Enabled());
    EXPECT_EQ(probe->count, 4);
    EXPECT_EQ(probe->speed, 2.5f);
    EXPECT_EQ(probe->label, "oak");
    // The target is a child that stands later in the text than the field naming it, so references
    // are resolved once the objects exist.
    EXPECT_EQ(probe->target.get(), World().FindAny("Door/Knob"));
    ASSERT_EQ(probe->onUse.calls.size(), 1u);
    // The event names the object and the component type, and the load turns them into a pointer to
    // that very component.
    EXPECT_EQ(probe->onUse.calls[0].target.get(), probe);
    // The child's world position follows the parent's pose: scale 2, turned 90 degrees about y.
    glm::vec3 knob = World().FindAny("Door/Knob")->GetTransform().Position();
    // The local offset (0, 0, 1) scaled by 2 is (0, 0, 2). The quarter turn about y carries it to
    // (2, 0, 0), and the door's position (1, 2, 3) makes it (3, 2, 3).
    EXPECT_NEAR(knob.x, 3.f, 1e-5);
    EXPECT_NEAR(knob.y, 2.f, 1e-5);
    EXPECT_NEAR(knob.z, 3.f, 1e-5);
    EXPECT_EQ(World().sceneName, "Hall");
    EXPECT_FLOAT_EQ(World().GetTime().fixedDeltaTime, 0.01f);
    EXPECT_FLOAT_EQ(World().GetTime().timeScale, 0.5f);
    // The null element keeps its place in the array and counts towards its length.
    EXPECT_EQ(World().Globals().Find("Codes")->Length(), 2);
}

}  // namespace
