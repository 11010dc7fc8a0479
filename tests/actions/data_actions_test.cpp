/*
 * Exercises the actions that add, remove and look for a text in another machine's string array,
 * the action that watches an array for changes, and the one that wipes the preference store. As a
 * rule a test fills the fixture's JSON fields, calls Load to turn them into a scene, and uses Step
 * to let "Main" enter its state "Run". The results are then read from the live variables, the
 * recorded events and the log. Two derived fixtures load their watchers in SetUp, and a third
 * fills the preference store between loading and the first frame. The closing test runs a whole
 * scene text through the runner.
 */
#include "actions/data_actions.h"

#include <fstream>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>

#include "tests/support/action_scene.h"
#include "tests/support/scene_run.h"
#include "tests/support/world_fixture.h"

namespace {

using engine::Json;
using engine::LogLevel;
using engine::Value;

Json Object(const std::string& path) { return {{"object", path}}; }
// Binds a parameter to a variable of the action's own machine instead of a fixed value. Changing
// that variable between two entries changes what the next entry uses.
Json VarRef(const std::string& name) { return {{"var", name}}; }

// "Inventory" owns the machine "Items" with the string array "Slots" (and an int array "Counts",
// an int "Count"). "Story" runs the machine "Main": state "Run" holds the actions under test;
// "STOP" goes to "Idle" and "RUN" back; "FOUND" and "NOT_FOUND" lead to states of those names.
class DataActionsTest : public test::WorldTest {
protected:
    // The initial elements of "Slots". A null here loads as an empty text, so a truly missing
    // element has to be put in after Load.
    Json slots = Json::array();
    Json vars = Json::object();
    Json actions = Json::array();
    Json extraObjects = Json::array();
    Json assets = Json::array();

    void Action(const std::string& type, Json params) { actions.push_back(test::ActionEntry(type, params)); }
    // The add or check action aimed at "Inventory"/"Items"/"Slots", with the given overrides.
    Json ArrayParams(Json more = Json::object()) {
        // The defaults go in first and the overrides are written over them key by key: {"fsmName":
        // "Nope"} replaces "Items", while {"value": "x"} adds a new key.
        Json p = {{"targetObject", Object("Inventory")}, {"fsmName", "Items"}, {"arrayName", "Slots"}};
        for (auto& [k, v] : more.items()) p[k] = v;
        return p;
    }

    // Builds the scene from the JSON fields as they stand, so actions, slots and variables must be
    // complete before the call. Extra objects come after "Inventory" and "Story" in the scene's
    // list.
    void Load() {
        Json itemsMachine = {{"type", "StateMachine"},
                             {"fields",
                              {{"name", "Items"},
                               {"variables",
                                {{"Slots", {{"type", "array"}, {"elementType", "string"}, {"value", slots}}},
                                 {"Counts", {{"type", "array"}, {"elementType", "int"}, {"value", {1, 2}}}},
                                 {"Count", {{"type", "int"}, {"value", 3}}}}},
                               {"states", Json::array({Json{{"name", "Hold"}}})}}}};
        Json story = {
            {"name", "Story"},
            {"components",
             Json::array({test::StoryMachine(actions, vars, {{"FOUND", "Found"}, {"NOT_FOUND", "NotFound"}})})}};
        Json scene = {{"objects",
                       Json::array({Json{{"name", "Inventory"}, {"components", Json::array({itemsMachine})}}, story})}};
        for (auto& o : extraObjects) scene["objects"].push_back(o);
        if (!assets.empty()) scene["assets"] = assets;
        ASSERT_EQ(LoadScene(scene.dump()), "");
    }

    engine::StateMachine& Main() { return *engine::StateMachine::Find(*World().Find("Story"), "Main"); }
    engine::StateMachine& Items() { return *engine::StateMachine::Find(*World().Find("Inventory"), "Items"); }
    // Gives the live variable, not a copy, so tests can both read it and edit its elements in
    // place.
    engine::Variable& Slots() { return *Items().Variables().Find("Slots"); }
    // Shows an element without a value as "<missing>", which keeps it apart from an empty text.
    // The slot checks therefore also prove that an action wrote real texts.
    std::vector<std::string> SlotTexts() {
        std::vector<std::string> out;
        for (const Value& v : Slots().items)
            out.push_back(std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : "<missing>");
        return out;
    }
    engine::Action& ActionAt(size_t i) { return *Main().FindState("Run")->actions[i]; }
    // Returns the texts in log order, so one comparison checks number, order and exact wording.
    // Errors are not included.
    std::vector<std::string> Warnings() const {
        std::vector<std::string> w;
        for (auto& l : logs)
            if (l.level == LogLevel::Warning) w.push_back(l.text);
        return w;
    }
    void Restart() {
        Main().SendEvent("STOP");
        Main().SendEvent("RUN");
    }
};

// ---------------------------------------------------------------- adding and removing

TEST_F(DataActionsTest, AddFillsTheFirstEmptySlotAndRemoveBlanksTheFirstMatch) {
    struct Row {
        std::string name;
        Json slots;
        std::string value;
        bool remove;
        std::vector<std::string> after;
        std::vector<std::string> warnings;
    };
    // Adding fills only the first blank: ["a", "", "c", null] becomes ["a", "x", "c", ""], the
    // null having loaded as an empty text. An empty text behaves differently in the two
    // directions. Adding it finds the blank and leaves it as it is without a warning, but removing
    // it matches nothing, not even a blank slot, and warns.
    const std::vector<Row> rows = {
        {"add to the first empty", {"a", "", "c", nullptr}, "x", false, {"a", "x", "c", ""}, {}},
        {"add to a null element", {"a", nullptr}, "x", false, {"a", "x"}, {}},
        {"add when full", {"a", "b"}, "x", false, {"a", "b"}, {"No empty slot found in array: Slots"}},
        {"add to an empty array", Json::array(), "x", false, {}, {"No empty slot found in array: Slots"}},
        {"add an empty text", {"a", ""}, "", false, {"a", ""}, {}},
        {"add a text already there", {"a", ""}, "a", false, {"a", "a"}, {}},
        {"remove the first of two", {"b", "c", "b"}, "b", true, {"", "c", "b"}, {}},
        {"remove an empty text", {"a", ""}, "", true, {"a", ""}, {"Value not found in array: "}},
        {"remove is case-sensitive", {"b"}, "B", true, {"b"}, {"Value not found in array: B"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ResetWorld();
        slots = row.slots;
        actions = Json::array();
        Action("AddStringToOtherFsmArray", ArrayParams({{"value", row.value}, {"remove", row.remove}}));
        Load();
        // Read after Load and just before the Step, so that the difference counts only the
        // action's own commit.
        const uint64_t commits = Slots().commits;
        Step();
        EXPECT_EQ(SlotTexts(), row.after);
        EXPECT_EQ(Slots().commits, commits + 1);  // committed also when nothing changed
        EXPECT_EQ(Warnings(), row.warnings);
        EXPECT_TRUE(ActionAt(0).Finished());
    }
}

TEST_F(DataActionsTest, AnElementWithNoValueCountsAsAnEmptySlot) {
    slots = {"a", "b"};
    Action("AddStringToOtherFsmArray", ArrayParams({{"value", "x"}}));
    Load();
    // JSON cannot produce this case, because a null loads as an empty text. It has to be written
    // between loading and the first frame.
    Slots().items[1] = std::monostate{};  // as an engine array with a missing element holds it
    Step();
    EXPECT_EQ(SlotTexts(), (std::vector<std::string>{"a", "x"}));
}

// Both actions run in one entry, in order. Removing "b" gives ["a", "", "", "c"], and "z" then
// takes index 1, the lower of the two blanks, so the older blank at index 2 stays.
TEST_F(DataActionsTest, ASlotBlankedByARemoveIsTheNextOneFilled) {
    slots = {"a", "b", "", "c"};
    Action("AddStringToOtherFsmArray", ArrayParams({{"value", "b"}, {"remove", true}}));
    Action("AddStringToOtherFsmArray", ArrayParams({{"value", "z"}}));
    Load();
    Step();
    EXPECT_EQ(SlotTexts(), (std::vector<std::string>{"a", "z", "", "c"}));
    EXPECT_TRUE(Warnings().empty()) << LogText();
}

// ---------------------------------------------------------------- finding the other array

TEST_F(DataActionsTest, LookupFailuresWarnFinishAndReportNotFound) {
    struct Row {
        std::string name;
        Json params;
        std::string warning;
    };
    // Each row spoils one parameter, so the lookup stops at a different point: the machine's name,
    // the array's name, the variable's kind or the element type. Only the last has a message of
    // its own; a variable that is no array is reported like an absent one.
    const std::vector<Row> rows = {
        {"no such machine", {{"fsmName", "Nope"}}, "FSM not found: Nope"},
        {"machine names are case-sensitive", {{"fsmName", "items"}}, "FSM not found: items"},
        {"no such array", {{"arrayName", "Nope"}}, "Array not found: Nope"},
        {"a variable that is not an array", {{"arrayName", "Count"}}, "Array not found: Count"},
        {"an array of ints", {{"arrayName", "Counts"}}, "Array is not STRING type!"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ResetWorld();
        // Holds both the text to find and a blank to fill, so both actions would succeed if the
        // lookup did. What is seen below comes from the lookup alone.
        slots = {"a", ""};
        actions = Json::array();
        Json add = ArrayParams(row.params);
        add["value"] = "x";
        Action("AddStringToOtherFsmArray", add);
        Json check = ArrayParams(row.params);
        check["valueToCheck"] = "a";
        check["foundEvent"] = "FOUND";
        check["notFoundEvent"] = "NOT_FOUND";
        Action("CheckStringInOtherFsmArray", check);
        Load();
        Step();
        // The same text twice, once from the add action and once from the check.
        EXPECT_EQ(Warnings(), (std::vector<std::string>{row.warning, row.warning}));
        EXPECT_EQ(SlotTexts(), (std::vector<std::string>{"a", ""}));
        EXPECT_EQ(Main().ActiveStateName(), "NotFound");
        EXPECT_EQ(CountEvents("FOUND"), 0);
    }
}

// The target is given but its variable holds no object. Nothing is logged, which also shows that
// the action does not turn to its owner: "Story" has no machine "Items", and that would warn.
TEST_F(DataActionsTest, AMissingTargetObjectFinishesSilentlyAndReportsNotFound) {
    vars["Target"] = {{"type", "object"}, {"value", nullptr}};
    slots = {"a", ""};
    Action("AddStringToOtherFsmArray", ArrayParams({{"targetObject", VarRef("Target")}, {"value", "x"}}));
    Action("CheckStringInOtherFsmArray", ArrayParams({{"targetObject", VarRef("Target")},
                                                      {"valueToCheck", "a"},
                                                      {"foundEvent", "FOUND"},
                                                      {"notFoundEvent", "NOT_FOUND"}}));
    Load();
    Step();
    EXPECT_EQ(Main().ActiveStateName(), "NotFound");
    EXPECT_TRUE(ActionAt(0).Finished());
    EXPECT_EQ(SlotTexts(), (std::vector<std::string>{"a", ""}));
    EXPECT_TRUE(Warnings().empty()) << LogText();
}

TEST_F(DataActionsTest, TheMachineIsLookedUpAgainAtEveryEntry) {
    // A machine found once does not serve a later entry whose name finds none.
    vars["Fsm"] = {{"type", "string"}, {"value", "Items"}};
    // Each successful entry fills one blank, so the number of "v" texts tells how many entries
    // reached the array.
    slots = {"", "", ""};
    Action("AddStringToOtherFsmArray", ArrayParams({{"fsmName", VarRef("Fsm")}, {"value", "v"}}));
    Action("CheckStringInOtherFsmArray", ArrayParams({{"fsmName", VarRef("Fsm")},
                                                      {"valueToCheck", "v"},
                                                      {"foundEvent", "FOUND"},
                                                      {"notFoundEvent", "NOT_FOUND"}}));
    Load();
    Step();
    ASSERT_EQ(SlotTexts(), (std::vector<std::string>{"v", "", ""}));
    ASSERT_EQ(Main().ActiveStateName(), "Found");
    Main().Variables().Find("Fsm")->Set(std::string("Gone"));
    // RUN leads back from "Found" as well, so the state is entered again without a STOP. Both
    // actions then read the changed name.
    Main().SendEvent("RUN");
    EXPECT_EQ(SlotTexts(), (std::vector<std::string>{"v", "", ""}));
    EXPECT_EQ(Main().ActiveStateName(), "NotFound");
    // Still the one event of the first entry; a machine remembered from then would have made it 2.
    EXPECT_EQ(CountEvents("FOUND"), 1);
    EXPECT_EQ(Warnings(), (std::vector<std::string>{"FSM not found: Gone", "FSM not found: Gone"}));
    // The name found again works again.
    Main().Variables().Find("Fsm")->Set(std::string("Items"));
    Main().SendEvent("RUN");
    // The second "v" belongs to the third entry, since the entry with the unknown name wrote
    // nothing.
    EXPECT_EQ(SlotTexts(), (std::vector<std::string>{"v", "v", ""}));
    EXPECT_EQ(Main().ActiveStateName(), "Found");
}

TEST_F(DataActionsTest, TheFirstMachineOfThatNameOnTheObjectIsUsed) {
    auto machine = [](const std::string& first) {
        Json slotsVar = {{"type", "array"}, {"elementType", "string"}, {"value", Json::array({first})}};
        Json fields = {{"name", "Shared"}, {"variables", {{"Slots", slotsVar}}}};
        return Json{{"type", "StateMachine"}, {"fields", fields}};
    };
    // Both machines carry the name "Shared" and hold one blank slot each, so only the position of
    // the machine on the object can decide which one is filled.
    extraObjects.push_back({{"name", "Twin"}, {"components", Json::array({machine(""), machine("")})}});
    Action("AddStringToOtherFsmArray",
           {{"targetObject", Object("Twin")}, {"fsmName", "Shared"}, {"arrayName", "Slots"}, {"value", "x"}});
    Load();
    Step();
    const auto& comps = World().Find("Twin")->Components();
    std::vector<std::string> firsts;
    // Goes through the components in their order on the object, so the first text belongs to the
    // first machine. Looking the machines up by name could not tell the two apart.
    for (auto& c : comps)
        if (auto* m = dynamic_cast<engine::StateMachine*>(c.get()))
            firsts.push_back(std::get<std::string>(m->Variables().Find("Slots")->items[0]));
    EXPECT_EQ(firsts, (std::vector<std::string>{"x", ""}));
}

// No target object is given, so the action searches the object it runs on. The array is a variable
// of the very machine that is running the action.
TEST_F(DataActionsTest, OnTheOwnerByDefault) {
    // The action's own machine holds the array.
    vars["Own"] = {{"type", "array"}, {"elementType", "string"}, {"value", {""}}};
    Action("AddStringToOtherFsmArray", {{"fsmName", "Main"}, {"arrayName", "Own"}, {"value", "mine"}});
    Load();
    Step();
    EXPECT_EQ(std::get<std::string>(Main().Variables().Find("Own")->items[0]), "mine");
}

// ---------------------------------------------------------------- checking

TEST_F(DataActionsTest, CheckSendsFoundOnlyForANonEmptyExactMatch) {
    struct Row {
        std::string value;
        std::string state;
    };
    // The slots contain blanks, so the empty value shows that blank does not match blank. "Key"
    // tests case, and "ke" shows that the start of a text is not enough.
    const std::vector<Row> rows = {{"key", "Found"}, {"Key", "NotFound"}, {"", "NotFound"}, {"ke", "NotFound"}};
    for (const auto& row : rows) {
        SCOPED_TRACE("\"" + row.value + "\"");
        ResetWorld();
        slots = {"", "door", "key", nullptr};
        actions = Json::array();
        Action("CheckStringInOtherFsmArray",
               ArrayParams({{"valueToCheck", row.value}, {"foundEvent", "FOUND"}, {"notFoundEvent", "NOT_FOUND"}}));
        Load();
        Step();
        EXPECT_EQ(Main().ActiveStateName(), row.state);
        EXPECT_EQ(CountEvents("FOUND") + CountEvents("NOT_FOUND"), 1);  // exactly one of the two
    }
}

TEST_F(DataActionsTest, CheckWithUnsetEventsSendsNothing) {
    // The text is present, so the check succeeds. The machine stays in "Run" only because no event
    // name is set.
    slots = {"key"};
    Action("CheckStringInOtherFsmArray", ArrayParams({{"valueToCheck", "key"}}));
    Load();
    Step();
    EXPECT_EQ(Main().ActiveStateName(), "Run");
    EXPECT_TRUE(ActionAt(0).Finished());
    EXPECT_TRUE(events.empty());
}

// ---------------------------------------------------------------- watching

class DetectChangeTest : public DataActionsTest {
protected:
    // The test framework calls this before each test body, so every test of this fixture starts
    // with the watcher running. The Step enters the state, which records ["a", "b"] as the
    // contents to compare with.
    void SetUp() override {
        vars["Watched"] = {{"type", "array"}, {"elementType", "string"}, {"value", {"a", "b"}}};
        Action("DetectFsmArrayChange", {{"targetArray", VarRef("Watched")}, {"changedEvent", "CHANGED"}});
        Load();
        Step();
    }
    engine::Variable& Watched() { return *Main().Variables().Find("Watched"); }
};

TEST_F(DetectChangeTest, AChangedElementSendsTheEventOnceInTheNextStep) {
    StepFor(0.1f);
    EXPECT_EQ(CountEvents("CHANGED"), 0);
    Watched().SetItem(1, std::string("c"));
    // Writing an element sends nothing by itself; the watcher compares the contents in its own
    // frame step.
    EXPECT_EQ(CountEvents("CHANGED"), 0);
    Step();
    EXPECT_EQ(CountEvents("CHANGED"), 1);
    StepFor(0.1f);
    // After a report the new contents become the reference, so the same change is not reported
    // again in later frames.
    EXPECT_EQ(CountEvents("CHANGED"), 1);
    EXPECT_FALSE(ActionAt(0).Finished());
}

// Each edit is compared with the contents at the previous report. The length goes from 2 to 3,
// then the new element changes from an empty text to no value, then the length drops to 0. The
// second edit shows that the watcher tells the two kinds of blank apart, although both count as
// empty for adding.
TEST_F(DetectChangeTest, ChangesOfLengthAndOfAMissingElementAreSeen) {
    Watched().Resize(3);  // a new empty text: "a|b||"
    Step();
    EXPECT_EQ(CountEvents("CHANGED"), 1);
    Watched().items[2] = std::monostate{};  // "a|b|null|"
    Step();
    EXPECT_EQ(CountEvents("CHANGED"), 2);
    Watched().Resize(0);
    Step();
    EXPECT_EQ(CountEvents("CHANGED"), 3);
}

// Only the contents at the time of the check matter, not the number of writes: "a" became "z" and
// then "a" again before the next Step.
TEST_F(DetectChangeTest, AChangeUndoneWithinTheFrameIsNotSeen) {
    Watched().SetItem(0, std::string("z"));
    Watched().SetItem(0, std::string("a"));
    Step();
    EXPECT_EQ(CountEvents("CHANGED"), 0);
}

TEST_F(DetectChangeTest, TextsAreComparedElementByElementWhateverTheyHold) {
    // Joined with a separator, each of these pairs would read the same.
    Watched().items = {std::string("a|b")};
    Step();
    EXPECT_EQ(CountEvents("CHANGED"), 1);
    Watched().items = {std::string("a|"), std::string("b")};
    Step();
    EXPECT_EQ(CountEvents("CHANGED"), 2);
    Watched().items = {std::string("a"), std::string("|b")};
    Step();
    EXPECT_EQ(CountEvents("CHANGED"), 3);
    Watched().items = {std::string("a"), std::string("|b")};  // the same again
    Step();
    EXPECT_EQ(CountEvents("CHANGED"), 3);
}

TEST_F(DetectChangeTest, TheFirstComparisonIsAgainstTheEntrySnapshot) {
    Main().SendEvent("STOP");
    // Entering again takes a new snapshot, ["q", "b"], so the edit made in between is already part
    // of the reference and is not reported.
    Watched().SetItem(0, std::string("q"));  // while the watcher is not running
    Main().SendEvent("RUN");
    StepFor(0.1f);
    EXPECT_EQ(CountEvents("CHANGED"), 0);
}

// Arrays of every element kind, each watched by its own action in the state "Run".
class DetectTypedChangeTest : public DataActionsTest {
protected:
    void SetUp() override {
        extraObjects.push_back({{"name", "Rat"}});
        // A second "Rat", below "Nest", gives two objects with the same name, so a comparison by
        // name could be told from one by identity.
        extraObjects.push_back({{"name", "Nest"}, {"children", Json::array({Json{{"name", "Rat"}}})}});
        assets = {{{"name", "Key"}, {"type", "Texture"}}, {{"name", "Lock"}, {"type", "Texture"}}};
        // Declares an array and a watcher for it whose event has the array's own name, so
        // CountEvents("Ints") counts the reports for "Ints" alone.
        auto watch = [&](const std::string& name, const std::string& type, Json value) {
            vars[name] = {{"type", "array"}, {"elementType", type}, {"value", value}};
            Action("DetectFsmArrayChange", {{"targetArray", VarRef(name)}, {"changedEvent", name}});
        };
        watch("Ints", "int", {1, -20});
        watch("Floats", "float", {0.5, 2});
        watch("Flags", "bool", {true, false});
        watch("Points", "vector3", Json::array({Json{1, 2, 3}}));
        // The second slot starts without an object so that a row can fill it.
        watch("Objects", "object", Json::array({Object("Rat"), nullptr}));
        watch("Assets", "asset", Json::array({Json{{"asset", "Key"}}}));
        Load();
        Step();
    }
    engine::Variable& Var(const std::string& name) { return *Main().Variables().Find(name); }
    Value AssetNamed(const std::string& name) { return engine::Ref<engine::Asset>(World().FindAsset(name)); }
};

TEST_F(DetectTypedChangeTest, ValuesByValueObjectsAndAssetsByIdentityAndLife) {
    struct Row {
        std::string name;
        std::string array;
        // The edit looks its variables up when it is called. Each row loads a new world, so a
        // reference taken while the table is built would point into a world that is gone.
        std::function<void()> edit;
        int changes;  // events of that array after the edit and a few frames
    };
    // NaN is not equal to itself. A plain comparison would see a change in each frame; here an
    // element that stays NaN must count as unchanged, so only the step from a number to NaN is
    // reported.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Row> rows = {
        {"an int changes", "Ints", [&] { Var("Ints").SetItem(1, 7); }, 1},
        {"an int written again", "Ints", [&] { Var("Ints").SetItem(0, 1); }, 0},
        {"a float written again", "Floats", [&] { Var("Floats").SetItem(0, 0.5f); }, 0},
        {"a float becomes NaN, then NaN again", "Floats",
         [&] {
             Var("Floats").SetItem(1, nan);
             // A frame between the two writes makes the watcher compare NaN with NaN. Without it
             // both writes would fall into a single comparison.
             Step();
             Var("Floats").SetItem(1, nan);
         },
         1},
        {"a flag flips", "Flags", [&] { Var("Flags").SetItem(1, true); }, 1},
        {"a point moves", "Points", [&] { Var("Points").SetItem(0, glm::vec3(1, 2, 4)); }, 1},
        {"a point gets a NaN and keeps it", "Points",
         [&] {
             // The same rule within a vector: a single NaN component must not make the whole point
             // look changed for ever.
             Var("Points").SetItem(0, glm::vec3(1, nan, 3));
             Step();
             Var("Points").SetItem(0, glm::vec3(1, nan, 3));
         },
         1},
        {"an object destroyed", "Objects", [&] { World().Destroy(*World().Find("Rat")); }, 1},
        {"another object of the same name", "Objects",
         [&] { Var("Objects").SetItem(0, engine::Ref<engine::SceneObject>(World().Find("Nest/Rat"))); }, 1},
        {"the same object again", "Objects",
         [&] { Var("Objects").SetItem(0, engine::Ref<engine::SceneObject>(World().Find("Rat"))); }, 0},
        {"an empty slot filled", "Objects",
         [&] { Var("Objects").SetItem(1, engine::Ref<engine::SceneObject>(World().Find("Rat"))); }, 1},
        {"another asset", "Assets", [&] { Var("Assets").SetItem(0, AssetNamed("Lock")); }, 1},
        {"the same asset again", "Assets", [&] { Var("Assets").SetItem(0, AssetNamed("Key")); }, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The framework has already called SetUp once, so the loop drops that world and empties
        // the lists that SetUp adds to; otherwise each array would get a second watcher. The
        // assets need no clearing because SetUp assigns them anew.
        ResetWorld();
        vars = Json::object();
        actions = Json::array();
        extraObjects = Json::array();
        SetUp();
        ASSERT_TRUE(events.empty());
        row.edit();
        StepFor(0.1f);
        EXPECT_EQ(CountEvents(row.array), row.changes);
        // Compares the total as well, so a report from a watcher of a different array fails the
        // row.
        EXPECT_EQ(static_cast<int>(events.size()), row.changes);  // no other array reported
    }
}

TEST_F(DataActionsTest, AnUnsetWatchedArrayNeverSendsTheEvent) {
    // With no array to watch the action stays active and unfinished; it neither reports a change
    // nor ends itself.
    Action("DetectFsmArrayChange", {{"targetArray", nullptr}, {"changedEvent", "CHANGED"}});
    Load();
    StepFor(0.1f);
    EXPECT_EQ(CountEvents("CHANGED"), 0);
    EXPECT_FALSE(ActionAt(0).Finished());
}

// ---------------------------------------------------------------- the preference wipe

class PreferenceWipeTest : public DataActionsTest {
protected:
    engine::PrefsStore& Prefs() { return World().Prefs(); }
    // Five keys that cover the three stored types. Saving them gives the store a known state to
    // fall back to, so a later discard shows whether the wipe itself was saved.
    void Fill() {
        Prefs().SetInt("FPSCapIndex", 2);
        Prefs().SetFloat("PlayerVolume", 0.75f);
        Prefs().SetString("PlayerName", "Ada");
        Prefs().SetInt("ACH_FIRST", 1);
        Prefs().SetFloat("GameTimerElapsed", 93.5f);
        ASSERT_TRUE(Prefs().Save());
    }
    // The order is fixed: the store is filled after Load and before the Step, because the wipe
    // runs when the Step enters the state. The keys to keep are passed as a typed list written in
    // place, not through a variable.
    void Wipe(Json keys, bool save = true) {
        Action("ClearAllPreferences",
               {{"saveAfterClear", save}, {"исключения", {{"elementType", "string"}, {"value", keys}}}});
        Load();
        Fill();
        Step();
    }
};

TEST_F(PreferenceWipeTest, KeepsTheListedKeysWithTheirTypesAndDeletesTheRest) {
    Wipe({"FPSCapIndex", "PlayerVolume"});
    EXPECT_EQ(Prefs().Keys(), (std::vector<std::string>{"FPSCapIndex", "PlayerVolume"}));
    EXPECT_EQ(Prefs().TypeOf("FPSCapIndex"), engine::PrefType::Int);
    EXPECT_EQ(Prefs().GetInt("FPSCapIndex"), 2);
    EXPECT_EQ(Prefs().TypeOf("PlayerVolume"), engine::PrefType::Float);
    EXPECT_FLOAT_EQ(Prefs().GetFloat("PlayerVolume"), 0.75f);
    EXPECT_TRUE(ActionAt(0).Finished());
    EXPECT_EQ(CountLogs(LogLevel::Info, "[Fenwright] Keystash очищены с исключениями."), 1);
    // Saved: a restart keeps the wiped store.
    ASSERT_EQ(Prefs().DiscardUnsaved(), "");
    EXPECT_EQ(Prefs().Keys(), (std::vector<std::string>{"FPSCapIndex", "PlayerVolume"}));
}

TEST_F(PreferenceWipeTest, WithoutSavingARestartBringsTheOldStoreBack) {
    Wipe({"FPSCapIndex", "PlayerVolume"}, false);
    // The wipe is visible in memory at once, down to 2 keys. Discarding then brings back the 5
    // that Fill had saved.
    EXPECT_EQ(Prefs().Keys().size(), 2u);
    ASSERT_EQ(Prefs().DiscardUnsaved(), "");
    EXPECT_EQ(Prefs().Keys().size(), 5u);
}

TEST_F(PreferenceWipeTest, StringsRepeatsEmptyAndMissingKeys) {
    // A key listed twice, an empty one and an unknown one must not disturb the others. The
    // expected order differs from the order given because the store returns its keys sorted.
    Wipe({"PlayerName", "", "NoSuchKey", "PlayerName", "ACH_FIRST"});
    EXPECT_EQ(Prefs().Keys(), (std::vector<std::string>{"ACH_FIRST", "PlayerName"}));
    EXPECT_EQ(Prefs().GetString("PlayerName"), "Ada");
    EXPECT_FALSE(Prefs().HasKey("NoSuchKey"));  // not created
    EXPECT_FALSE(Prefs().HasKey(""));
}

TEST_F(PreferenceWipeTest, NoExceptionsWipesEverything) {
    // Does not use Wipe, which always passes a list, so that the parameter's default is what gets
    // tested.
    Action("ClearAllPreferences", Json::object());  // the default: an empty list of strings
    Load();
    Fill();
    Step();
    EXPECT_TRUE(Prefs().Keys().empty());
    EXPECT_EQ(CountLogs(LogLevel::Info, "Keystash"), 1);
}

TEST_F(PreferenceWipeTest, ValuesEqualToTheReadSentinelsSurviveToo) {
    // A read with the smallest int (or the lowest float) as its default cannot tell that value
    // from "not an int"; the stored type can.
    Action("ClearAllPreferences",
           {{"исключения", {{"elementType", "string"}, {"value", {"MinInt", "Lowest", "Empty"}}}}});
    Load();
    // Set after Load and before the Step that wipes. "Other" is not on the list, and its absence
    // afterwards shows that the wipe took place.
    Prefs().SetInt("MinInt", std::numeric_limits<int>::min());
    Prefs().SetFloat("Lowest", std::numeric_limits<float>::lowest());
    Prefs().SetString("Empty", "");
    Prefs().SetInt("Other", 5);
    Step();
    EXPECT_EQ(Prefs().Keys(), (std::vector<std::string>{"Empty", "Lowest", "MinInt"}));
    EXPECT_EQ(Prefs().TypeOf("MinInt"), engine::PrefType::Int);
    EXPECT_EQ(Prefs().GetInt("MinInt"), std::numeric_limits<int>::min());
    EXPECT_EQ(Prefs().TypeOf("Lowest"), engine::PrefType::Float);
    EXPECT_EQ(Prefs().GetFloat("Lowest"), std::numeric_limits<float>::lowest());
    EXPECT_EQ(Prefs().TypeOf("Empty"), engine::PrefType::String);
}

TEST_F(PreferenceWipeTest, AFailedSaveIsReportedAsAnError) {
    // The save option is left out here, yet a save is attempted, so it is on by default.
    Action("ClearAllPreferences", Json::object());
    Load();
    const auto blocker = TempDir() / "not-a-folder";
    // An ordinary file now stands where the path needs a folder, so writing prefs.json below it
    // must fail. The temporary stream closes at the end of this statement, before the store is
    // opened.
    std::ofstream(blocker) << "x";
    const auto file = blocker / "prefs.json";
    Prefs().Open(file);
    Prefs().SetInt("A", 1);
    Step();
    // The keys are gone from memory even though the save failed.
    EXPECT_FALSE(Prefs().HasKey("A"));
    // The store reports it, naming the file, once.
    EXPECT_EQ(CountLogs(LogLevel::Error, "could not save prefs file \"" + file.string() + "\""), 1) << LogText();
    // Counting all errors shows that the action adds none of its own to the store's report.
    EXPECT_EQ(CountLogs(LogLevel::Error), 1) << LogText();
}

TEST_F(PreferenceWipeTest, TheExceptionsMayComeFromAVariable) {
    vars["Keep"] = {{"type", "array"}, {"elementType", "string"}, {"value", {"ACH_FIRST"}}};
    // The same parameter accepts a variable of the machine in place of a list written into the
    // action.
    Action("ClearAllPreferences", {{"исключения", VarRef("Keep")}});
    Load();
    Fill();
    Step();
    EXPECT_EQ(Prefs().Keys(), (std::vector<std::string>{"ACH_FIRST"}));
}

// ---------------------------------------------------------------- through the runner

TEST_F(DataActionsTest, TheRunnerShowsTheLookupAgainAndTheElementWiseWatch) {
    // "Main" adds and finds "v", renames its machine to one that is not there and tries again;
    // then it edits the watched ["a|", "b"] into ["a", "|b"] within one entry.
    const std::string other =
        R"("targetObject": { "object": "Inventory" }, "fsmName": { "var": "Fsm" }, "arrayName": "Slots")";
    const std::string watched =
        R"("targetObject": { "object": "Inventory" }, "fsmName": "Watch", "arrayName": "Watched")";
    // The first pass finds "v" and goes to "Found", which sets "Fsm" to "Gone" and sends RUN after
    // 0.1 seconds. The second pass therefore fails and leads to "NotFound". Its four actions take
    // the watched array from ["a|", "b"] through ["", "b"], ["a", "b"] and ["a", ""] to ["a",
    // "|b"].
    const std::string scene = R"({ "objects": [
      { "name": "Inventory", "components": [
        { "type": "StateMachine", "fields": { "name": "Items",
            "variables": { "Slots": { "type": "array", "elementType": "string", "value": ["", "", ""] } },
            "states": [ { "name": "Hold" } ] } },
        { "type": "StateMachine", "fields": { "name": "Watch", "start": "Watching",
            "variables": { "Watched": { "type": "array", "elementType": "string", "value": ["a|", "b"] } },
            "states": [
              { "name": "Watching", "actions": [ { "type": "DetectFsmArrayChange",
                  "params": { "targetArray": { "var": "Watched" }, "changedEvent": "CHANGED" } } ],
                "transitions": { "CHANGED": "Seen" } },
              { "name": "Seen" } ] } } ] },
      { "name": "Story", "components": [ { "type": "StateMachine", "fields": { "name": "Main", "start": "Run",
          "variables": { "Fsm": { "type": "string", "value": "Items" } },
          "states": [
            { "name": "Run", "actions": [
                { "type": "AddStringToOtherFsmArray", "params": { )" +
                              other + R"(, "value": "v" } },
                { "type": "CheckStringInOtherFsmArray", "params": { )" +
                              other + R"(, "valueToCheck": "v",
                    "foundEvent": "FOUND", "notFoundEvent": "NOT_FOUND" } } ],
              "transitions": { "FOUND": "Found", "NOT_FOUND": "NotFound" } },
            { "name": "Found", "actions": [
                { "type": "SetStringValue", "params": { "variable": { "var": "Fsm" }, "value": "Gone" } },
                { "type": "SendEvent", "params": { "sendEvent": "RUN", "delay": 0.1 } } ],
              "transitions": { "RUN": "Run" } },
            { "name": "NotFound", "actions": [
                { "type": "AddStringToOtherFsmArray", "params": { )" +
                              watched + R"(, "value": "a|", "remove": true } },
                { "type": "AddStringToOtherFsmArray", "params": { )" +
                              watched + R"(, "value": "a" } },
                { "type": "AddStringToOtherFsmArray", "params": { )" +
                              watched + R"(, "value": "b", "remove": true } },
                { "type": "AddStringToOtherFsmArray", "params": { )" +
                              watched + R"(, "value": "|b" } } ] } ] } } ] } ] })";
    // One second of run time leaves room for the delayed RUN and the frames after it. The two
    // paths name the arrays whose last values are checked below.
    const test::SceneRun run = test::RunSceneText(
        TempDir(), scene, 1.0, "", {"Inventory.StateMachine:Items.Slots", "Inventory.StateMachine:Watch.Watched"});
    ASSERT_EQ(run.status, 0) << run.error;
    EXPECT_EQ(Occurrences(run.output, "event Story [Main] FOUND"), 1) << run.output;
    // One warning from the add action and one from the check, both in the second pass.
    EXPECT_EQ(Occurrences(run.output, "warning: FSM not found: Gone"), 2) << run.output;
    EXPECT_EQ(Occurrences(run.output, "event Story [Main] NOT_FOUND"), 1) << run.output;
    // The watcher's machine moves to "Seen" on the event and stops watching, so this shows that
    // the change was noticed, not how often it would be reported.
    EXPECT_EQ(Occurrences(run.output, "event Inventory [Watch] CHANGED"), 1) << run.output;
    // A single "v" is the first pass's work; the second pass found no machine and wrote nothing.
    EXPECT_EQ(run.last.at("Inventory.StateMachine:Items.Slots"), Json::array({"v", "", ""}));
    EXPECT_EQ(run.last.at("Inventory.StateMachine:Watch.Watched"), Json::array({"a", "|b"}));
}

}  // namespace
