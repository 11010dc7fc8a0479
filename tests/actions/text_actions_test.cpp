/*
 * Checks the actions that work with UI text and localisation: reading times, language choice,
 * preloading of string tables, widths and clearing. A test collects JSON through Label, Var,
 * Global, Action and Localization; Load wraps it into the machine "Main" on "Story" and loads the
 * scene; steps then run the state, and results are read back from variables, components and logs.
 * Loops over rows share the collected JSON, so they empty the parts they use before filling them
 * again. Sending "STOP" and "RUN" leaves and re-enters the state, which is how repeated entries
 * are tested. The last test plays a scene file.
 */
#include "actions/text_actions.h"

#include <nlohmann/json.hpp>

#include "tests/support/action_scene.h"
#include "tests/support/world_fixture.h"

namespace {

using engine::Json;
using engine::LogLevel;

// The story machine "Main" on "Story": state "Run" holds the actions under test and goes to
// "Idle" on "STOP" (and back on "RUN"); "LOADED" and "FAILED" lead to states of those names.
class TextActionsTest : public test::WorldTest {
protected:
    // Parts of the scene under construction. Load puts vars and actions into the machine, so
    // whatever is added to these three afterwards does not reach the loaded world.
    Json scene = Json::object();
    Json vars = Json::object();
    Json actions = Json::array();

    // Default setup: three locales and none named as selected. Tests that need another choice or
    // fixed load timing replace it through Localization.
    TextActionsTest() {
        scene["objects"] = Json::array();
        scene["globals"] = Json::object();
        Localization(R"({ "locales": ["en", "ru", "zh-Hans"], "tables": "tests/data/localization" })");
    }
    // Empty text removes the section altogether, which differs from a section with no locales; the
    // language test needs both.
    void Localization(const std::string& json) {
        if (json.empty())
            scene.erase("localization");
        else
            scene["localization"] = Json::parse(json);
    }
    // An object with a UI text (and so a UI rectangle) under an optional parent.
    Json& Label(const std::string& name, const std::string& text, Json* parent = nullptr) {
        Json o = {{"name", name}, {"components", Json::array({Json{{"type", "Text"}, {"fields", {{"text", text}}}}})}};
        Json& list = parent ? (*parent)["children"] : scene["objects"];
        if (list.is_null()) list = Json::array();
        list.push_back(o);
        // The reference points into a JSON array and may dangle after another object is added to
        // the same list, so finish editing it before the next Label call.
        return list.back();
    }
    void Var(const std::string& name, const std::string& type, Json value) {
        vars[name] = {{"type", type}, {"value", value}};
    }
    void Global(const std::string& name, const std::string& type, Json value) {
        scene["globals"][name] = {{"type", type}, {"value", value}};
    }
    void Action(const std::string& type, Json params) { actions.push_back(test::ActionEntry(type, params)); }

    // Appends the story object to the scene on each call. Loading twice without emptying
    // scene["objects"] would leave two objects named "Story" in the JSON, so loops reset that list
    // first.
    void Load() {
        Json story = {{"name", "Story"},
                      {"components",
                       Json::array({test::StoryMachine(actions, vars, {{"LOADED", "Loaded"}, {"FAILED", "Failed"}})})}};
        scene["objects"].push_back(story);
        ASSERT_EQ(LoadScene(scene.dump()), "");
    }

    engine::StateMachine& Main() { return *engine::StateMachine::Find(*World().Find("Story"), "Main"); }
    // The lookup result is dereferenced at once, so the name must have been declared with Var
    // before Load.
    engine::Variable& V(const std::string& name) { return *Main().Variables().Find(name); }
    float F(const std::string& name) { return V(name).As<float>(); }
    engine::Text& TextOf(const std::string& path) { return *World().FindAny(path)->GetComponent<engine::Text>(); }
    engine::RectTransform& RectOf(const std::string& path) {
        return *World().FindAny(path)->GetComponent<engine::RectTransform>();
    }
    // Texts in log order. Comparing the complete list also catches a warning that was not
    // expected.
    std::vector<std::string> Warnings() const {
        std::vector<std::string> w;
        for (auto& l : logs)
            if (l.level == LogLevel::Warning) w.push_back(l.text);
        return w;
    }
    void Send(const std::string& e) { Main().SendEvent(e); }
};

Json Object(const std::string& path) { return {{"object", path}}; }
Json VarRef(const std::string& name) { return {{"var", name}}; }

// ---------------------------------------------------------------- reading time

TEST_F(TextActionsTest, ReadingTimeFollowsLengthTagsSpacesAndTheTwoClampOrders) {
    struct Row {
        std::string key, text;
        bool ignoreSpaces;
        float min, max;
        float minFirst, maxLast;  // the UI-text action and the string-table action
    };
    // Time is characters times 0.03 s, then limited: 50 give 1.5, 200 give 6 cut to 3, and "hi"
    // gives 0.06 raised to 0.1. "Hello <b>world</b>" counts 11 without its tags and 10 without the
    // space as well. With min 2 above max 1 the two actions part: for 10 characters (0.3 s) the
    // first stops at 2 because the value is below min, the other raises it to 2 and then cuts it
    // to 1. For 100 characters (3 s) both give 1.
    const std::vector<Row> rows = {
        {"FIFTY", std::string(50, 'a'), false, 0.1f, 3.f, 1.5f, 1.5f},
        {"TWO_HUNDRED", std::string(200, 'b'), false, 0.1f, 3.f, 3.f, 3.f},
        {"TWO", "hi", false, 0.1f, 3.f, 0.1f, 0.1f},
        {"BOLD", "Hello <b>world</b>", false, 0.1f, 3.f, 0.33f, 0.33f},
        {"BOLD", "Hello <b>world</b>", true, 0.1f, 3.f, 0.3f, 0.3f},
        {"WHITESPACE", "a\tb\nc d", true, 0.1f, 3.f, 0.18f, 0.18f},  // only U+0020 goes
        {"WHITESPACE", "a\tb\nc d", false, 0.1f, 3.f, 0.21f, 0.21f},
        {"ASTRAL", "ab\xF0\x9F\x98\x80", false, 0.1f, 3.f, 0.12f, 0.12f},  // a surrogate pair counts 2
        {"SPLIT_TAG", "<b\n>x", false, 0.1f, 3.f, 0.15f, 0.15f},           // a tag over two lines is text
        {"EMPTY", "", false, 0.1f, 3.f, 0.1f, 0.1f},
        {"TEN", "0123456789", false, 2.f, 1.f, 2.f, 1.f},  // min above max: the orders differ
        {"HUNDRED", std::string(100, 'c'), false, 2.f, 1.f, 1.f, 1.f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key + (row.ignoreSpaces ? " ignoring spaces" : ""));
        ResetWorld();
        // Load appended a story object in the previous round, so the objects must go, and the
        // variables and actions with them.
        scene["objects"] = Json::array();
        vars = Json::object();
        actions = Json::array();
        Label("Label", row.text);
        Var("A", "float", -1);
        Var("B", "float", -1);
        Action("TextGetWaitTimeByVisibleChars", {{"textObject", Object("Label")},
                                                 {"storeWaitTime", VarRef("A")},
                                                 {"ignoreSpaces", row.ignoreSpaces},
                                                 {"minTime", row.min},
                                                 {"maxTime", row.max}});
        Action("Localization_GetWaitTimeByVisibleChars", {{"table", "Reading"},
                                                          {"entry", row.key},
                                                          {"storeWaitTime", VarRef("B")},
                                                          {"ignoreSpaces", row.ignoreSpaces},
                                                          {"minTime", row.min},
                                                          {"maxTime", row.max}});
        Load();
        // Both actions must measure the same characters; a table entry that differs from the label
        // would make the comparison worthless, hence the ASSERT.
        ASSERT_EQ(World().Module<engine::Localization>().GetLocalizedString("Reading", row.key), row.text);
        Step();
        EXPECT_FLOAT_EQ(F("A"), row.minFirst);
        EXPECT_FLOAT_EQ(F("B"), row.maxLast);
        EXPECT_EQ(Main().ActiveStateName(), "Run");
        EXPECT_TRUE(Main().ActiveState()->actions[0]->Finished());
        EXPECT_TRUE(Main().ActiveState()->actions[1]->Finished());
    }
    EXPECT_EQ(CountLogs(LogLevel::Warning) + CountLogs(LogLevel::Error), 0) << LogText();
}

// Separates two outcomes: without a text component nothing is stored and the variable keeps -1,
// while a lookup without a result is measured as empty text and stores the lower limit, 0.1. None
// of the four actions may log a warning or an error, and all of them finish.
TEST_F(TextActionsTest, MissingTextsAndEntries) {
    Spawn("Bare");
    Var("A", "float", -1.f);
    Var("B", "float", -1.f);
    Var("C", "float", -1.f);
    Action("TextGetWaitTimeByVisibleChars", {{"textObject", Object("Bare")}, {"storeWaitTime", VarRef("A")}});
    Action("TextGetWaitTimeByVisibleChars", {{"storeWaitTime", VarRef("B")}});  // the owner has no text
    Var("D", "float", -1.f);
    Action("Localization_GetWaitTimeByVisibleChars",
           {{"table", "Reading"}, {"entry", "NOPE"}, {"storeWaitTime", VarRef("C")}});
    Action("Localization_GetWaitTimeByVisibleChars", {{"entry", "TWO"}, {"storeWaitTime", VarRef("D")}});  // no table
    Load();
    Step();
    EXPECT_FLOAT_EQ(F("D"), 0.1f);
    EXPECT_EQ(CountLogs(LogLevel::Error) + CountLogs(LogLevel::Warning), 0) << LogText();
    EXPECT_FLOAT_EQ(F("A"), -1.f);  // nothing written
    EXPECT_FLOAT_EQ(F("B"), -1.f);
    EXPECT_FLOAT_EQ(F("C"), 0.1f);  // no string: the lower limit
    for (auto& a : Main().ActiveState()->actions) EXPECT_TRUE(a->Finished());
}

// The rate comes from global variables and depends on the selected locale: zh-Hans, JA and ko-KR
// use Text_HieroglyphsPerChar, en and ru use Text_SecondsPerChar. A missing hieroglyph rate falls
// back to the character rate, and a missing character rate to 0.03.
TEST_F(TextActionsTest, SetLocalizedTextPicksTheRatePerLocale) {
    struct Row {
        std::string selected;
        Json globals;
        float expected;  // "LINE" has 10 characters
    };
    // For the 10 characters of "LINE" these give 0.5 s and 2 s, far enough apart to tell which
    // rate was used.
    const Json rates = {{"Text_SecondsPerChar", 0.05f}, {"Text_HieroglyphsPerChar", 0.2f}};
    // The last two rows exercise the limits from globals: 10 * 0.05 = 0.5 is raised to
    // Text_MinTime 1, and 10 * 1 = 10 is cut to Text_MaxTime 4.
    const std::vector<Row> rows = {
        {"en", rates, 0.5f},
        {"zh-Hans", rates, 2.f},
        {"JA", rates, 2.f},  // compared in lower case
        {"ko-KR", rates, 2.f},
        {"ru", rates, 0.5f},
        {"zh-Hans", {{"Text_SecondsPerChar", 0.05f}}, 0.5f},  // no hieroglyph rate: the per-character one
        {"en", Json::object(), 0.3f},                         // no globals: 0.03
        {"en", {{"Text_SecondsPerChar", 0.05f}, {"Text_MinTime", 1.f}}, 1.f},
        {"en", {{"Text_SecondsPerChar", 1.f}, {"Text_MaxTime", 4.f}}, 4.f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.selected + " " + row.globals.dump());
        ResetWorld();
        scene["objects"] = Json::array();
        scene["globals"] = Json::object();
        vars = Json::object();
        actions = Json::array();
        Localization(
            R"({ "locales": ["en", "zh-Hans", "JA", "ko-KR", "ru"], "tables": "tests/data/localization", "selected": ")" +
            row.selected + "\" }");
        // The type must be float: a global of another type is ignored, as the next test shows.
        for (auto& [name, value] : row.globals.items()) Global(name, "float", value);
        Var("T", "float", -1.f);
        Action("Localization_SetLocalizedText",
               {{"tableName", "Rate"}, {"entryKey", "LINE"}, {"storeWaitTime", VarRef("T")}});
        Load();
        Step();
        EXPECT_FLOAT_EQ(F("T"), row.expected);
    }
}

TEST_F(TextActionsTest, SetLocalizedTextIgnoresGlobalsOfAnotherType) {
    // If the integer were taken as a rate, 11 characters would last 11 s before limiting instead
    // of 0.33 s.
    Global("Text_SecondsPerChar", "int", 1);
    Var("T", "float", -1.f);
    Action("Localization_SetLocalizedText",
           {{"tableName", "Menu"}, {"entryKey", "TITLE"}, {"storeWaitTime", VarRef("T")}});
    Load();
    Step();
    EXPECT_FLOAT_EQ(F("T"), 0.33f);  // "Hollowlight", 11 characters at 0.03
}

TEST_F(TextActionsTest, SetLocalizedTextPointsTheBinderAndMeasuresEvenWithoutOne) {
    Json& title = Label("Title", "");
    title["components"].push_back({{"type", "StringEntryBinder"}});
    Label("Plain", "unchanged");
    Var("T1", "float", -1.f);
    Var("T2", "float", -1.f);
    Var("T3", "float", -1.f);
    Var("Nobody", "object", nullptr);
    Action("Localization_SetLocalizedText", {{"targetObject", Object("Title")},
                                             {"tableName", "Menu"},
                                             {"entryKey", "START"},
                                             {"storeWaitTime", VarRef("T1")}});
    Action("Localization_SetLocalizedText", {{"targetObject", Object("Plain")},
                                             {"tableName", "Menu"},
                                             {"entryKey", "START"},
                                             {"storeWaitTime", VarRef("T2")}});
    // "Start game" without its space is 9 characters, so T3 shows both that ignoreSpaces works and
    // that the text is measured with no target object at all.
    Action("Localization_SetLocalizedText", {{"targetObject", VarRef("Nobody")},
                                             {"tableName", "Menu"},
                                             {"entryKey", "START"},
                                             {"storeWaitTime", VarRef("T3")},
                                             {"ignoreSpaces", true}});
    // Runs fourth on the same binder and stores no time, so the final references come from here
    // while T1 still holds the value for "START".
    Action("Localization_SetLocalizedText",
           {{"targetObject", Object("Title")}, {"tableName", "Menu"}, {"entryKey", "TITLE"}});
    Load();
    Step();
    auto* binder = World().Find("Title")->GetComponent<engine::StringEntryBinder>();
    EXPECT_EQ(binder->tableReference, "Menu");
    EXPECT_EQ(binder->entryReference, "TITLE");  // the last action wins
    EXPECT_EQ(TextOf("Title").text, "Hollowlight");
    EXPECT_EQ(TextOf("Plain").text, "unchanged");
    EXPECT_FLOAT_EQ(F("T1"), 0.3f);  // "Start game", tags removed
    EXPECT_FLOAT_EQ(F("T2"), 0.3f);  // measured although the object has no binder
    EXPECT_FLOAT_EQ(F("T3"), 0.27f);
    EXPECT_EQ(Warnings(), std::vector<std::string>{"No EntryBinder found on object."});  // none for the missing object
}

// ---------------------------------------------------------------- language

TEST_F(TextActionsTest, LanguageByCodeMatchesWholeCodesIgnoringCase) {
    struct Row {
        std::string localization;  // empty: the scene has no localisation at all
        Json code;
        std::string warning;  // empty: none
        std::string selectedAfter;
    };
    // "ru" is selected at the start and no row asks for it, so a change and a failed request can
    // be told apart.
    const std::string menu =
        R"({ "locales": ["en", "ru", "zh-Hans"], "tables": "tests/data/localization", "selected": "ru" })";
    // A code must match to its full length, upper and lower case aside: "zh-hans" finds "zh-Hans",
    // but "zh" does not. An unmatched, empty or unset code leaves "ru" selected.
    const std::vector<Row> rows = {
        {"", "en", "Localization not initialized.", ""},
        {R"({ "locales": [] })", "en", "No Locales found.", ""},
        {menu, "EN", "", "en"},
        {menu, "zh-hans", "", "zh-Hans"},
        {menu, "zh", "Locale not found: zh", "ru"},  // whole codes only
        {menu, "fr", "Locale not found: fr", "ru"},
        {menu, "", "Locale not found: ", "ru"},
        {menu, nullptr, "Locale not found: ", "ru"},  // unset
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.localization + " / " + row.code.dump());
        ResetWorld();
        scene["objects"] = Json::array();
        actions = Json::array();
        Localization(row.localization);
        Action("Localization_SetLanguageByCode", {{"localeCode", row.code}});
        Load();
        Step();
        EXPECT_TRUE(Main().ActiveState()->actions[0]->Finished());
        EXPECT_EQ(Warnings(), row.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.warning});
        const engine::Locale* selected = World().Module<engine::Localization>().SelectedLocale();
        EXPECT_EQ(selected ? selected->code : std::string(), row.selectedAfter);
    }
}

TEST_F(TextActionsTest, ChangingTheLanguageUpdatesBoundTexts) {
    Json& title = Label("Title", "");
    title["components"].push_back(
        {{"type", "StringEntryBinder"}, {"fields", {{"tableReference", "Menu"}, {"entryReference", "TITLE"}}}});
    Var("Code", "string", "en");
    Action("Localization_SetLanguageByCode", {{"localeCode", VarRef("Code")}});
    Load();
    StepFor(3.f / 60.f);
    EXPECT_EQ(TextOf("Title").text, "Hollowlight");
    // The action finished on its first entry and will not read the variable again by itself; STOP
    // and RUN enter the state anew so that "RU" is picked up.
    V("Code").Set(std::string("RU"));
    Send("STOP");
    Send("RUN");
    StepFor(2.f / 60.f);
    EXPECT_EQ(TextOf("Title").text, "Холодный свет");
}

// ---------------------------------------------------------------- preload

TEST_F(TextActionsTest, PreloadWaitsForInitialisationAndReportsProgress) {
    // Three frames of initialising and two of loading give five samples: 0, 0, 0, then 1/2 and
    // 2/2.
    Localization(R"({ "locales": ["en"], "tables": "tests/data/localization", "initFrames": 3, "loadFrames": 2 })");
    // Starts at 0.7 so that the 0 written during initialisation can be seen.
    Var("P", "float", 0.7f);
    Action("Localization_PreloadStringTable",
           {{"tableName", "Menu"}, {"loadedEvent", "LOADED"}, {"failedEvent", "FAILED"}, {"progress", VarRef("P")}});
    Load();
    std::vector<float> progress;
    for (int i = 0; i < 5; ++i) {
        Step();
        progress.push_back(F("P"));
        if (i == 0) V("P").Set(0.7f);  // written again while the system initialises
    }
    EXPECT_EQ(progress, (std::vector<float>{0.f, 0.f, 0.f, 0.5f, 1.f}));
    EXPECT_EQ(Main().ActiveStateName(), "Loaded");
    EXPECT_EQ(CountEvents("LOADED"), 1);
    EXPECT_EQ(CountEvents("FAILED"), 0);
    EXPECT_TRUE(World().Module<engine::Localization>().IsTableLoaded("Menu", "en"));  // stays loaded
}

// Two kinds of failure end in the same state. A name that is blank after trimming gives just the
// action's warning; a table that cannot be loaded gives the action's warning and an engine error
// mentioning the "_en.json" file.
TEST_F(TextActionsTest, PreloadFailures) {
    struct Row {
        Json tableName;
        std::string warning;
        bool engineError;
    };
    const std::vector<Row> rows = {
        {"   ", "[Fenwright Localization] Table name is empty.", false},
        {nullptr, "[Fenwright Localization] Table name is empty.", false},
        {"\xC2\xA0\xC2\xA0", "[Fenwright Localization] Table name is empty.", false},  // no-break spaces
        {"\xE3\x80\x80\xE2\x80\xA8 \xC2\x85\xE2\x80\x8A\xE1\x9A\x80\xE2\x80\xAF\xE2\x81\x9F\xE2\x80\xA9",
         "[Fenwright Localization] Table name is empty.", false},
        {"Missing", "[Fenwright Localization] Failed to load table: Missing", true},
        {" Missing\t", "[Fenwright Localization] Failed to load table:  Missing\t",
         true},  // loaded trimmed, named as given
        {"Broken", "[Fenwright Localization] Failed to load table: Broken", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tableName.dump());
        ResetWorld();
        scene["objects"] = Json::array();
        actions = Json::array();
        Action("Localization_PreloadStringTable",
               {{"tableName", row.tableName}, {"loadedEvent", "LOADED"}, {"failedEvent", "FAILED"}});
        Load();
        StepFor(5.f / 60.f);
        EXPECT_EQ(Main().ActiveStateName(), "Failed");
        EXPECT_EQ(Warnings(), std::vector<std::string>{row.warning});
        EXPECT_EQ(CountLogs(LogLevel::Error, "_en.json"), row.engineError ? 1 : 0) << LogText();
        EXPECT_EQ(CountEvents("LOADED"), 0);
    }
}

TEST_F(TextActionsTest, PreloadTrimsUnicodeWhiteSpaceAroundTheName) {
    struct Row {
        const char* name;
        const char* tableName;
    };
    // The bytes are escaped so that the white space is visible. A hex escape runs on through any
    // hex digits that follow; the "M" of "Menu" is not one, so the escape ends in front of it.
    const std::vector<Row> rows = {
        {"no-break and ideographic spaces", "\xC2\xA0Menu\xE3\x80\x80"},
        {"en quad, line separator, tab", "\xE2\x80\x80\tMenu\xE2\x80\xA8"},
        {"next line and narrow no-break space", "\xC2\x85Menu\xE2\x80\xAF"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ResetWorld();
        scene["objects"] = Json::array();
        actions = Json::array();
        Action("Localization_PreloadStringTable",
               {{"tableName", row.tableName}, {"loadedEvent", "LOADED"}, {"failedEvent", "FAILED"}});
        Load();
        StepFor(5.f / 60.f);
        EXPECT_EQ(Main().ActiveStateName(), "Loaded");
        EXPECT_EQ(Warnings(), std::vector<std::string>{});
        EXPECT_TRUE(World().Module<engine::Localization>().IsTableLoaded("Menu", "en"));
    }
}

// Releasing the table while it loads makes the pending load invalid. The action has to notice this
// on a later frame and report failure, or the machine would stay in "Run" for good. The untouched
// round is the control and must reach "Loaded".
TEST_F(TextActionsTest, PreloadWhoseLoadTurnsInvalidFailsInsteadOfWaitingForEver) {
    for (bool releasedMidway : {false, true}) {
        SCOPED_TRACE(releasedMidway ? "released midway" : "left alone");
        ResetWorld();
        scene["objects"] = Json::array();
        actions = Json::array();
        // Three load frames keep the load unfinished after the three steps below, leaving time to
        // release the table in between.
        Localization(R"({ "locales": ["en"], "tables": "tests/data/localization", "loadFrames": 3 })");
        Action("Localization_PreloadStringTable",
               {{"tableName", "Menu"}, {"loadedEvent", "LOADED"}, {"failedEvent", "FAILED"}});
        Load();
        StepFor(3.f / 60.f);  // loading
        ASSERT_EQ(Main().ActiveStateName(), "Run");
        if (releasedMidway) World().Module<engine::Localization>().ReleaseTable("Menu");
        StepFor(2.f / 60.f);
        EXPECT_EQ(Main().ActiveStateName(), releasedMidway ? "Failed" : "Loaded");
        EXPECT_EQ(Warnings(), releasedMidway
                                  ? std::vector<std::string>{"[Fenwright Localization] Failed to load table: Menu"}
                                  : std::vector<std::string>{});
    }
}

TEST_F(TextActionsTest, PreloadStartsAgainOnEachEntry) {
    Action("Localization_PreloadStringTable", {{"tableName", "Menu"}, {"loadedEvent", "LOADED"}});
    Load();
    StepFor(4.f / 60.f);
    ASSERT_EQ(Main().ActiveStateName(), "Loaded");
    Send("RUN");
    Step();  // loaded already: done at the first per-frame step
    EXPECT_EQ(Main().ActiveStateName(), "Loaded");
    // One event per entry: the second entry must report again although the table was already
    // there.
    EXPECT_EQ(CountEvents("LOADED"), 2);
}

// ---------------------------------------------------------------- widths

TEST_F(TextActionsTest, WidthByCharacterCountKeepsAnchorsAndFollowsTheTextEveryFrame) {
    Json panel = {
        {"name", "Panel"},
        {"components", Json::array({Json{{"type", "RectTransform"}, {"fields", {{"sizeDelta", {400, 100}}}}}})}};
    scene["objects"].push_back(panel);
    Label("Button", "Start", &scene["objects"].back());
    // The rectangle goes in front of the text component, which would otherwise bring a rectangle
    // without these anchors. It must happen before the next Label call, while back() is still the
    // panel.
    scene["objects"].back()["children"].back()["components"].insert(
        scene["objects"].back()["children"].back()["components"].begin(),
        Json{{"type", "RectTransform"}, {"fields", {{"anchorMin", {0, 0}}, {"anchorMax", {1, 1}}}}});
    Label("Static", "Start");
    Action("TextSetWidthByCharacterCount",
           {{"textObject", Object("Panel/Button")}, {"targetRect", Object("Panel/Button")}, {"everyFrame", true}});
    Action("TextSetWidthByCharacterCount",
           {{"textObject", Object("Static")}, {"targetRect", Object("Static")}, {"padding", 2}});
    Load();
    Step();
    auto& button = RectOf("Panel/Button");
    EXPECT_FLOAT_EQ(button.Size().x, 110.f);  // "Start": 5 characters of 18 and the padding of 20
    // Under anchors stretched across the 400 wide parent, sizeDelta is the difference from the
    // parent: 110 - 400 = -290. The action has to write that and leave the anchors as they are.
    EXPECT_FLOAT_EQ(button.sizeDelta.x, 110.f - 400.f);
    EXPECT_EQ(button.anchorMax, glm::vec2(1.f, 1.f));
    EXPECT_FLOAT_EQ(RectOf("Static").Size().x, 92.f);
    // Taken after the first step, so the later check sees exactly one rebuild for one changed
    // text.
    const uint64_t builds = TextOf("Panel/Button").MeshBuilds();

    TextOf("Panel/Button").text = "Continue";
    TextOf("Static").text = "Continue";
    Step();
    EXPECT_FLOAT_EQ(button.Size().x, 164.f);           // 8 characters
    EXPECT_FLOAT_EQ(RectOf("Static").Size().x, 92.f);  // finished on entry
    EXPECT_EQ(TextOf("Panel/Button").MeshBuilds(), builds + 1);
    EXPECT_FALSE(Main().ActiveState()->actions[0]->Finished());
    EXPECT_TRUE(Main().ActiveState()->actions[1]->Finished());
}

// The action must act on a change of the key and not on each frame: idle frames may neither write
// the text nor cause a rebuild. MeshBuilds is the witness, standing at 0 for the empty key, 1
// after the first real key and 3 at the end.
TEST_F(TextActionsTest, WidthFromEntryWithEveryFrameLoadsOncePerChange) {
    Label("Label", "placeholder");
    Var("Key", "string", "");
    Action("TextSetWidthFromStringTableEntry", {{"textObject", Object("Label")},
                                                {"targetRect", Object("Label")},
                                                {"tableName", "Menu"},
                                                {"entryKey", VarRef("Key")},
                                                {"everyFrame", true}});
    Load();
    auto& text = TextOf("Label");
    auto& rect = RectOf("Label");
    StepFor(5.f / 60.f);
    EXPECT_EQ(text.text, "placeholder");  // an empty key requests nothing
    EXPECT_EQ(text.MeshBuilds(), 0u);
    EXPECT_FLOAT_EQ(rect.sizeDelta.x, 100.f);

    V("Key").Set(std::string("TITLE"));
    StepFor(3.f / 60.f);  // request, then a two-frame load
    EXPECT_EQ(text.text, "Hollowlight");
    EXPECT_FLOAT_EQ(rect.Size().x, 218.f);  // "Hollowlight": 11 characters of 18 and the padding of 20
    StepFor(5.f / 60.f);
    EXPECT_EQ(text.MeshBuilds(), 1u);  // once per change

    V("Key").Set(std::string("START"));
    Step();  // the table is loaded: applied inside the request
    EXPECT_EQ(text.text, "Start <i>game</i>");
    EXPECT_FLOAT_EQ(rect.Size().x, 200.f);  // 10 characters, tags removed
    V("Key").Set(std::string("NOPE"));
    Step();
    EXPECT_EQ(text.text, "");  // no string: the empty text sized to its margin
    EXPECT_FLOAT_EQ(rect.Size().x, 20.f);
    StepFor(5.f / 60.f);
    // One build each for "TITLE", "START" and "NOPE"; the idle frames added none.
    EXPECT_EQ(text.MeshBuilds(), 3u);
    EXPECT_FALSE(Main().ActiveState()->actions[0]->Finished());
}

// Finished here means that the request was made, not that the text arrived: the flag is already
// set after one step while the lookup is still pending. The result must still be applied later if
// the state stays active, and must be dropped once the state is left.
TEST_F(TextActionsTest, WidthFromEntryWithoutEveryFrameAppliesOnCompletionUnlessTheStateIsLeft) {
    for (bool leaveEarly : {false, true}) {
        SCOPED_TRACE(leaveEarly ? "left before completion" : "stays");
        ResetWorld();
        scene["objects"] = Json::array();
        actions = Json::array();
        Label("Label", "placeholder");
        // With padding 0 the width is 11 * 18 = 198; 100 is the width the label has when nothing
        // resizes it.
        Action("TextSetWidthFromStringTableEntry", {{"textObject", Object("Label")},
                                                    {"targetRect", Object("Label")},
                                                    {"tableName", "Menu"},
                                                    {"entryKey", "TITLE"},
                                                    {"padding", 0}});
        Load();
        Step();
        EXPECT_TRUE(Main().ActiveState()->actions[0]->Finished());
        if (leaveEarly) Send("STOP");  // exit releases the pending lookup
        StepFor(3.f / 60.f);
        EXPECT_EQ(TextOf("Label").text, leaveEarly ? "placeholder" : "Hollowlight");
        EXPECT_FLOAT_EQ(RectOf("Label").Size().x, leaveEarly ? 100.f : 198.f);
    }
}

// ---------------------------------------------------------------- clearing and re-entry

TEST_F(TextActionsTest, ClearUITextWithEveryFrameKeepsTheTextEmpty) {
    Label("Busy", "first");
    Label("Once", "first");
    Action("ClearUIText", {{"target", Object("Busy")}, {"everyFrame", true}});
    Action("ClearUIText", {{"target", Object("Once")}});
    Load();
    Step();
    EXPECT_EQ(TextOf("Busy").text, "");
    // Both labels are overwritten in each round. The every-frame action empties "Busy" again
    // within the same step; the finished one leaves "Once" alone.
    for (int i = 0; i < 3; ++i) {
        TextOf("Busy").text = "written by someone else";
        TextOf("Once").text = "written by someone else";
        Step();
        EXPECT_EQ(TextOf("Busy").text, "");
    }
    EXPECT_EQ(TextOf("Once").text, "written by someone else");
}

// Each entry finds its target again: with the target gone, the text of an earlier entry is left
// alone (it used to be emptied or resized again).
TEST_F(TextActionsTest, ActionsOnAMissingTargetLeaveTheTextOfAnEarlierEntryAlone) {
    struct Row {
        std::string action;
        Json params;
    };
    // Each action reads its object from the variable "Target", so the second entry can be given no
    // target without changing the action.
    const std::vector<Row> rows = {
        {"ClearUIText", {{"target", VarRef("Target")}}},
        {"TextSetWidthByCharacterCount", {{"textObject", VarRef("Target")}, {"targetRect", VarRef("Target")}}},
        {"TextSetWidthFromStringTableEntry",
         {{"textObject", VarRef("Target")},
          {"targetRect", VarRef("Target")},
          {"tableName", "Menu"},
          {"entryKey", "TITLE"}}},
    };
    for (const auto& row : rows) {
        for (bool destroy : {false, true}) {
            SCOPED_TRACE(row.action + (destroy ? ", target destroyed" : ", target unset"));
            ResetWorld();
            scene["objects"] = Json::array();
            vars = Json::object();
            actions = Json::array();
            Label("Label", "first");
            Var("Target", "object", Object("Label"));
            Action(row.action, row.params);
            Load();
            // Four frames, because the string table action has to load its table before it can
            // change the label.
            StepFor(4.f / 60.f);
            auto& text = TextOf("Label");
            auto& rect = RectOf("Label");
            ASSERT_TRUE(text.text != "first" || rect.sizeDelta.x != 100.f);  // the first entry did its work
            // New marks that none of the three actions would produce here, so a later write to the
            // old label shows.
            text.text = "earlier";
            rect.sizeDelta.x = 7.f;

            Send("STOP");
            if (destroy) {
                // A second object is made the target and destroyed in place of "Label", so the
                // references text and rect remain valid for the checks. The step lets the
                // destruction take effect before the state is entered again.
                auto& other = Spawn("Other");
                other.AddComponent<engine::Text>().text = "other";
                V("Target").Set(engine::Ref<engine::SceneObject>(&other));
                World().Destroy(other);
                Step();
            } else {
                V("Target").Set(engine::Ref<engine::SceneObject>());
            }
            Send("RUN");
            StepFor(4.f / 60.f);
            EXPECT_EQ(text.text, "earlier");
            EXPECT_FLOAT_EQ(rect.sizeDelta.x, 7.f);
        }
    }
    EXPECT_EQ(CountLogs(LogLevel::Error), 0) << LogText();
}

}  // namespace

namespace {

class SampleSceneTest : public test::WorldTest {};

// Times a subtitle from outside: it waits for text to appear, notes the world time, and waits for
// the text to go. StepUntil gets a limit in seconds each time, so a subtitle that does not come or
// does not go fails the test instead of hanging it.
TEST_F(SampleSceneTest, SubtitleStaysForItsReadingTime) {
    ASSERT_EQ(LoadSceneFile(SourceDir() / "scenes/sample.scene.json"), "");
    auto* text = World().Find("Subtitles")->GetComponent<engine::Text>();
    ASSERT_TRUE(StepUntil([&] { return !text->text.empty(); }, 1.f));
    EXPECT_EQ(text->text, "Something moves behind the <i>locked</i> door.");
    const double shown = World().GetTime().time;
    // Both moments are seen at frame boundaries, so the difference can miss the exact 39 * 0.05 =
    // 1.95 s by about a frame; the tolerance below is one and a half frames at 60 per second.
    ASSERT_TRUE(StepUntil([&] { return text->text.empty(); }, 5.f));
    // 39 characters at the scene's 0.05 s each.
    EXPECT_NEAR(World().GetTime().time - shown, 1.95, 1.5 / 60.0);
    ASSERT_TRUE(StepUntil([&] { return !text->text.empty(); }, 2.f));
    EXPECT_EQ(text->text, "Не оборачивайся.");
    EXPECT_EQ(CountLogs(engine::LogLevel::Warning) + CountLogs(engine::LogLevel::Error), 0) << LogText();
}

}  // namespace
