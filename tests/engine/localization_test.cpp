/*
 * Drives the localization module through a test world: a case loads a JSON scene with a
 * localization key, steps frames, and checks string lookups, table loads, operation handles or the
 * binder component that writes into a Text. The settings initFrames and loadFrames are counted in
 * stepped frames, so a test can say exactly when an operation must still be pending and when it
 * must be done. Synchronous lookups answer without a step; asynchronous requests wait for
 * initialisation and then for their table. Loading a second scene in the same world shows what
 * survives a change of configuration.
 */
#include "engine/ui/localization.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "tests/support/world_fixture.h"

namespace {

using engine::Localization;
using engine::LogLevel;
using engine::OperationStatus;
using engine::StringEntryBinder;

class LocalizationTest : public test::WorldTest {
protected:
    // A scene with only the "localization" key (and optional objects).
    std::string Load(const std::string& localization, const std::string& objects = "[]") {
        // The parts are joined as raw JSON text, so both arguments must be complete JSON values.
        // The result is the loader's error text, empty on success.
        return LoadScene(R"({ "localization": )" + localization + R"(, "objects": )" + objects + "}");
    }
    // extra is spliced in just before the closing brace, so it must start with a comma, as in `,
    // "selected": "ru"`. An ASSERT in a void helper returns from the helper alone; the calling
    // test runs on after a failed load.
    void LoadMenu(const std::string& extra = "", const std::string& objects = "[]") {
        ASSERT_EQ(
            Load(R"({ "locales": ["en", "ru", "zh-Hans"], "tables": "tests/data/localization")" + extra + "}", objects),
            "");
    }
    Localization& Loc() { return World().Module<Localization>(); }
};

TEST_F(LocalizationTest, SceneKeyErrorsNameTheFileAndThePlace) {
    struct Row {
        std::string value, error;
    };
    // An error gives the file, the path of keys and, for a list, the zero-based element: in ["en",
    // "en"] the repeat is element 1.
    const std::vector<Row> rows = {
        {R"({ "locales": "en" })", "test.scene.json: localization: locales: expected a list of locale codes"},
        {R"({ "locales": ["en", ""] })", "test.scene.json: localization: locales: element 1: expected a locale code"},
        {R"({ "locales": ["en", "en"] })", "test.scene.json: localization: locales: element 1: listed twice"},
        {R"({ "locales": ["en"], "selected": "fr" })",
         "test.scene.json: localization: selected: \"fr\" is not among the locales"},
        {R"({ "locales": ["en"], "fallback": "de" })",
         "test.scene.json: localization: fallback: \"de\" is not among the locales"},
        {R"({ "locales": ["en"], "loadFrames": -1 })",
         "test.scene.json: localization: loadFrames: expected a whole number of at least 0"},
        {R"({ "locales": ["en"], "table": "x" })", "test.scene.json: localization: unknown key \"table\""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        EXPECT_THAT(Load(row.value), testing::StartsWith(row.error));
        // A refused configuration must leave no provider behind. The rows share one world, so a
        // leftover from an earlier row would show here too.
        EXPECT_FALSE(Loc().HasLocaleProvider());
    }
}

TEST_F(LocalizationTest, SelectsTheFirstLocaleUnlessTheSceneNamesOne) {
    LoadMenu();
    // An ASSERT, because the next line dereferences the pointer.
    ASSERT_NE(Loc().SelectedLocale(), nullptr);
    EXPECT_EQ(Loc().SelectedLocale()->code, "en");
    LoadMenu(R"(, "selected": "ru")");
    EXPECT_EQ(Loc().SelectedLocale()->code, "ru");
    // An explicit null differs from a missing key: it selects no locale at all, whereas leaving
    // the key out picks the first in the list.
    LoadMenu(R"(, "selected": null)");
    EXPECT_EQ(Loc().SelectedLocale(), nullptr);
}

TEST_F(LocalizationTest, SynchronousLookupsUseTheSelectedLocaleThenTheFallback) {
    LoadMenu(R"(, "selected": "ru", "fallback": "en")");
    // No frame has been stepped since the load, so a synchronous lookup must read its table
    // without waiting for initialisation.
    EXPECT_EQ(Loc().GetLocalizedString("Menu", "TITLE"), "Холодный свет");
    EXPECT_EQ(Loc().GetLocalizedString("Menu", "LONG_LABEL"), "Continue the story");  // only in English
    EXPECT_EQ(Loc().GetLocalizedString("Menu", "NOPE"), std::nullopt);
    Loc().SetSelectedLocale(Loc().FindLocale("zh-Hans"));
    EXPECT_EQ(Loc().GetLocalizedString("Menu", "TITLE"), "空心之光");
    EXPECT_EQ(Loc().GetLocalizedString("Menu", "START"), "Start <i>game</i>");
    // Falling back to another locale is not logged as an error, and neither is a key that both
    // tables lack.
    EXPECT_EQ(CountLogs(LogLevel::Error), 0) << LogText();
}

TEST_F(LocalizationTest, ABadTableFileIsAnErrorNamingTheFileAndThePlaceAndTheGameGoesOn) {
    LoadMenu();
    struct Row {
        std::string table, error;
    };
    // The place gets as precise as the failure allows: the path alone for an unreadable file, line
    // and column (3:17) for malformed JSON, and the entry's key for a value of the wrong type.
    const std::vector<Row> rows = {
        {"Missing", "tests/data/localization/Missing_en.json: cannot be read"},
        {"Broken", "tests/data/localization/Broken_en.json:3:17: malformed JSON"},
        {"BadEntry", "tests/data/localization/BadEntry_en.json: entry \"BAD\": expected a string"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.table);
        // Cleared for each row, so that the counts below belong to this table alone.
        logs.clear();
        EXPECT_EQ(Loc().GetLocalizedString(row.table, "GOOD"), std::nullopt);
        // Asked twice on purpose: the second lookup must fail as well, but without adding another
        // log line.
        EXPECT_EQ(Loc().GetLocalizedString(row.table, "GOOD"), std::nullopt);
        EXPECT_EQ(CountLogs(LogLevel::Error, row.error), 1) << LogText();  // once per table and locale
        // The count above matches the expected text; this one takes in all errors, so a stray
        // extra message fails the row.
        EXPECT_EQ(CountLogs(LogLevel::Error), 1) << LogText();
    }
    Step();
    EXPECT_EQ(Loc().GetLocalizedString("Menu", "TITLE"), "Hollowlight");
}

TEST_F(LocalizationTest, TableLoadsReportProgressFrameByFrame) {
    LoadMenu(R"(, "loadFrames": 4)");
    Step();  // initialisation completes at the start of the first frame
    ASSERT_TRUE(Loc().IsInitialized());
    engine::TableOperation op = Loc().GetTableAsync("Menu");
    std::vector<float> progress = {op.PercentComplete()};
    // The size limit ends the loop if the load never finishes; the comparison below then fails
    // instead of the test hanging.
    while (!op.IsDone() && progress.size() < 10) {
        Step();
        progress.push_back(op.PercentComplete());
    }
    // With loadFrames at 4 each step adds a quarter, from 0 before the first step to 1 after the
    // fourth. Quarters are exact in binary, so plain equality is enough.
    EXPECT_EQ(progress, (std::vector<float>{0.f, 0.25f, 0.5f, 0.75f, 1.f}));
    EXPECT_TRUE(op.Succeeded());
    ASSERT_NE(op.Result(), nullptr);
    EXPECT_EQ(op.Result()->LocaleCode(), "en");
    // Loaded now: the next request is done at once.
    EXPECT_TRUE(Loc().GetTableAsync("Menu").IsDone());
    // A table that cannot be read fails.
    engine::TableOperation missing = Loc().GetTableAsync("Missing");
    // Four frames, as long as a good load takes; the failure must have been reported by then.
    StepFor(4.f / 60.f);
    EXPECT_TRUE(missing.IsDone());
    EXPECT_EQ(missing.Status(), OperationStatus::Failed);
    EXPECT_EQ(missing.Result(), nullptr);
}

TEST_F(LocalizationTest, LoadsWaitForInitialisation) {
    LoadMenu(R"(, "initFrames": 3, "loadFrames": 1)");
    engine::TableOperation op = Loc().GetTableAsync("Menu");
    Step();
    Step();
    EXPECT_FALSE(Loc().IsInitialized());
    // Frames spent waiting for initialisation do not count towards the load: a one-frame load
    // counted from the request would be done by now.
    EXPECT_FALSE(op.IsDone());
    Step();  // the third frame completes initialisation, then the one-frame load
    EXPECT_TRUE(Loc().IsInitialized());
    EXPECT_TRUE(op.IsDone());
}

TEST_F(LocalizationTest, AsyncLookupsCompleteOnceAndNotAfterRelease) {
    LoadMenu();
    Step();
    auto& owner = Spawn("Owner");
    std::vector<std::string> got;
    auto record = [&](const engine::StringOperation& op) { got.push_back(op.Result().value_or("<none>")); };

    engine::StringOperation first = Loc().GetLocalizedStringAsync("Menu", "TITLE");
    first.Completed(owner, record);
    EXPECT_FALSE(first.IsDone());
    engine::StringOperation released = Loc().GetLocalizedStringAsync("Menu", "START");
    released.Completed(owner, record);
    EXPECT_TRUE(released.Release());
    EXPECT_FALSE(released.IsValid());
    EXPECT_FALSE(released.Release());  // a second release reports it and does nothing
    StepFor(3.f / 60.f);
    // The default load takes two frames, so the third would expose a repeated call. The released
    // START request never reaches record.
    EXPECT_EQ(got, (std::vector<std::string>{"Hollowlight"}));

    // The table is loaded now: completion runs inside the call that registers it.
    engine::StringOperation at_once = Loc().GetLocalizedStringAsync("Menu", "NOPE");
    at_once.Completed(owner, record);
    // A key that the table lacks still completes the operation, just without a value.
    EXPECT_EQ(got.back(), "<none>");

    // A gone owner is not called.
    Loc().ReleaseTable("Menu");
    // The table was dropped first so that this request has to load it again. With the table in
    // memory the callback would run inside Completed, before the owner could be destroyed.
    engine::StringOperation late = Loc().GetLocalizedStringAsync("Menu", "TITLE");
    late.Completed(owner, record);
    World().Destroy(owner);
    StepFor(3.f / 60.f);
    EXPECT_TRUE(late.IsDone());
    // Still the two results from before: the operation finished, but its callback was skipped.
    EXPECT_EQ(got.size(), 2u);
}

TEST_F(LocalizationTest, ReleasedTablesAndNewConfigurationsInvalidateOperations) {
    LoadMenu();
    Step();
    engine::TableOperation pending = Loc().GetTableAsync("Menu");
    // Releasing a table that is still loading invalidates the operation that waits for it.
    Loc().ReleaseTable("Menu");
    EXPECT_FALSE(pending.IsValid());
    engine::TableOperation loaded = Loc().GetTableAsync("Menu");
    StepFor(2.f / 60.f);
    ASSERT_TRUE(loaded.IsDone());
    LoadMenu(R"(, "selected": "ru")");  // another configuration drops the tables it gave out
    EXPECT_FALSE(loaded.IsValid());
    // An invalidated operation can still be asked for its result and gives null, not a pointer to
    // the dropped table.
    EXPECT_EQ(loaded.Result(), nullptr);
    EXPECT_FALSE(Loc().IsTableLoaded("Menu", "en"));
}

TEST_F(LocalizationTest, TheSameConfigurationAgainKeepsTheChosenLocale) {
    LoadMenu();
    Loc().SetSelectedLocale(Loc().FindLocale("ru"));
    // Equal settings count as no change, so ru stays selected instead of the choice going back to
    // en, the first in the list.
    LoadMenu();
    EXPECT_EQ(Loc().SelectedLocale()->code, "ru");
}

TEST_F(LocalizationTest, BinderShowsItsEntryAndFollowsTheSelectedLocale) {
    LoadMenu("", R"([ { "name": "Title", "components": [
        { "type": "Text" },
        { "type": "StringEntryBinder", "fields": { "tableReference": "Menu", "entryReference": "TITLE" } } ] } ])");
    auto* text = World().Find("Title")->GetComponent<engine::Text>();
    auto* binder = World().Find("Title")->GetComponent<StringEntryBinder>();
    // The text stays empty until the binder's first string arrives.
    EXPECT_EQ(text->text, "");
    StepFor(3.f / 60.f);  // initialisation, then a two-frame load
    EXPECT_EQ(text->text, "Hollowlight");
    EXPECT_EQ(binder->Updates(), 1u);

    Loc().SetSelectedLocale(Loc().FindLocale("ru"));
    // The ru table is not in memory yet, so the text follows after another two-frame load.
    StepFor(2.f / 60.f);
    EXPECT_EQ(text->text, "Холодный свет");
    Loc().SetSelectedLocale(Loc().FindLocale("en"));  // loaded already: at once
    EXPECT_EQ(text->text, "Hollowlight");
    // One update each for en, ru and en again.
    EXPECT_EQ(binder->Updates(), 3u);

    // A disabled binder is left alone.
    binder->SetEnabled(false);
    Loc().SetSelectedLocale(Loc().FindLocale("ru"));
    // The ru table is loaded by now, so an enabled binder would have changed the text already.
    EXPECT_EQ(text->text, "Hollowlight");
}

TEST_F(LocalizationTest, LocalizedStringFieldsLookUpTheirEntry) {
    LoadMenu();
    engine::LocalizedString s{"Menu", "TITLE"};
    EXPECT_EQ(s.GetLocalizedString(World()), "Hollowlight");
    // A default-made value names no table and no entry; looking it up finds nothing rather than
    // failing.
    EXPECT_EQ(engine::LocalizedString{}.GetLocalizedString(World()), std::nullopt);
    engine::LoadContext ctx;
    engine::LocalizedString read;
    // Read fills its second argument and returns an error text, which is empty on success.
    EXPECT_EQ(engine::FieldCodec<engine::LocalizedString>::Read(
                  engine::Json::parse(R"({"table": "Menu", "entry": "START"})"), read, ctx),
              "");
    EXPECT_EQ(read.entry, "START");
    EXPECT_EQ(engine::FieldCodec<engine::LocalizedString>::Read(engine::Json::parse(R"({"tab": "Menu"})"), read, ctx),
              "unknown key \"tab\"");
}

}  // namespace

namespace {

class LocalizationSceneTest : public test::WorldTest {};

TEST_F(LocalizationSceneTest, ABinderThatSurvivesASceneLoadFollowsTheNewConfiguration) {
    const std::string first = R"({ "localization": { "locales": ["en", "ru"], "tables": "tests/data/localization" },
        "objects": [ { "name": "Title", "components": [ { "type": "Text" },
            { "type": "StringEntryBinder", "fields": { "tableReference": "Menu", "entryReference": "TITLE" } } ] } ] })";
    ASSERT_EQ(LoadScene(first), "");
    // Carries Title and its components over to the second scene, which lists no objects, so the
    // text pointer taken below stays usable.
    World().DontDestroyOnLoad(*World().Find("Title"));
    StepFor(3.f / 60.f);
    auto* text = World().Find("Title")->GetComponent<engine::Text>();
    EXPECT_EQ(text->text, "Hollowlight");
    ASSERT_EQ(
        LoadScene(
            R"({ "localization": { "locales": ["en", "ru"], "selected": "ru", "tables": "tests/data/localization" } })"),
        "");
    StepFor(3.f / 60.f);
    // Nothing in the second scene mentions the binder, so it has to move from the first
    // configuration to the new one by itself.
    EXPECT_EQ(text->text, "Холодный свет");
}

}  // namespace
