// Input from outside that is out of range, of the wrong kind, too deep or too large: each is a
// load error naming the file and the place, and nothing crashes, hangs or throws.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/core/prefs.h"
#include "engine/files/input_script.h"
#include "engine/services/settings.h"
#include "engine/ui/localization.h"
#include "tests/support/world_fixture.h"

namespace {

// Counts fixed steps, to measure how many of them one frame takes.
class FixedCounter final : public engine::Component {
public:
    int steps = 0;
    void FixedUpdate() override { ++steps; }
    // Has no fields to describe, but the type is registered below and gives this function for it.
    static void Reflect(engine::Reflector<FixedCounter>&) {}
};

// Helpers to write bad files, build deep nesting and check the parts of an error text.
class BadInput : public test::WorldTest {
protected:
    // Runs for each test, since the framework makes a new fixture object every time.
    BadInput() { engine::Register<FixedCounter>("FixedCounter"); }

    // The stream is a temporary that closes at the end of its statement, so the file is complete
    // before a loader opens it. Folders in the name must already exist, as the stream does not
    // create them.
    std::filesystem::path Write(const std::string& name, const std::string& text) {
        const auto file = TempDir() / name;
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }
    // Repeats the opening text, adds the inner text, then repeats the closing text: depth 2 with
    // brackets around x gives [[x]].
    static std::string Nested(const std::string& open, const std::string& close, int depth,
                              const std::string& inner = "") {
        std::string s;
        for (int i = 0; i < depth; ++i) s += open;
        s += inner;
        for (int i = 0; i < depth; ++i) s += close;
        return s;
    }
    static void ExpectHas(const std::string& error, const std::vector<std::string>& parts) {
        // An assertion in a helper leaves only the helper, so the test that called it goes on with
        // its next line.
        ASSERT_FALSE(error.empty());
        for (const auto& p : parts) EXPECT_NE(error.find(p), std::string::npos) << error << "\n  lacks: " << p;
    }
};

// The numbers are too large for a double, so they fail while the text is being read. That is why
// the error can give a line number.
TEST_F(BadInput, ANumberBeyondTheReadersRangeIsAnErrorNamingTheFileAndLine) {
    const auto scene =
        Write("far.scene.json", "{\"objects\": [\n  {\"name\": \"A\",\n   \"position\": [0, 4E888, 0]}]}\n");
    // The number is on the third line of the text and is quoted as it was written, not as a
    // converted value.
    ExpectHas(LoadSceneFile(scene), {scene.string() + ":3:", "4E888"});

    const auto script = Write("far.input.json", "{\"events\": [\n {\"time\": 1e999, \"focus\": true}]}");
    engine::InputScript s;
    ExpectHas(s.Load(script), {script.string() + ":2:", "1e999"});

    const auto table = Write("Menu_en.json", "{\n\"TITLE\": -1e999\n}");
    std::unique_ptr<engine::StringTable> t;
    ExpectHas(engine::StringTable::Read(table, "Menu", "en", t), {table.string() + ":2:"});
    // The output pointer stays null on failure, so a caller cannot pick up a half-filled table.
    EXPECT_EQ(t, nullptr);

    std::filesystem::create_directories(TempDir() / "config");
    const auto settings = Write("config/games_service_ids.json", "{\"a\": 1e999}");
    Write("config/community_links.json", "{\"a\": 1e999}");
    ExpectHas(engine::LoadSettings(TempDir() / "config"), {".json:1:", "malformed JSON"});
}

// Values of a megabyte or of great depth must not be copied whole into an error, where they would
// flood a log.
TEST_F(BadInput, ErrorTextsShowAShortExcerptOfTheValue) {
    const std::string huge(1 << 20, 'x');
    const std::string deep = Nested("[", "]", 100000);
    struct Row {
        const char* name;
        std::string scene;
        std::string shows;
    };
    // The list is 900 deep, under the reader's limit of 1024, so it gets as far as the check of
    // the field. It is described by its outermost level, which has one item.
    const std::vector<Row> rows = {
        {"a huge string", R"({"objects": [{"name": "A", "active": ")" + huge + R"("}]})", "\"xxxxxxxxxx"},
        {"a deep list", R"({"objects": [{"name": "A", "active": )" + Nested("[", "]", 900) + "}]}",
         "a list of 1 items"},
        {"an object", R"({"objects": [{"name": "A", "tag": {"a": 1, "b": 2}}]})", "an object of 2 keys"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string error = LoadSceneFile(Write("excerpt.scene.json", row.scene));
        ExpectHas(error, {"excerpt.scene.json: object \"A\"", row.shows});
        // The text is cut here too, so that a failure does not print the whole value.
        EXPECT_LT(error.size(), 400u) << error.substr(0, 400);
    }

    // A preference file holding such a value is moved aside and the store starts empty.
    for (const std::string& value : {"\"" + huge + "\"", deep}) {
        const auto file =
            Write("prefs.json", R"({"version": 1, "entries": {"lives": {"type": "int", "value": )" + value + "}}}");
        // A new store for each value, so that the empty key list below belongs to this file alone.
        engine::PrefsStore store;
        const std::string error = store.Open(file);
        ExpectHas(error, {"entry \"lives\"", "moved aside"});
        EXPECT_LT(error.size(), 600u) << error.substr(0, 600);
        EXPECT_TRUE(store.Keys().empty());
    }
}

TEST_F(BadInput, NestingIsBoundedWithAnError) {
    // The leaf counts as one level, so it is wrapped in depth - 1 parents.
    auto children = [](int depth) {
        return R"({"objects": [)" + Nested(R"({"name": "a", "children": [)", "]}", depth - 1, R"({"name": "leaf"})") +
               "]}";
    };
    // Exactly the limit must still load, and one level more is refused further down.
    EXPECT_EQ(LoadSceneFile(Write("deep.scene.json", children(engine::kMaxObjectDepth))), "");
    ASSERT_NE(World().FindAny("a"), nullptr);
    const std::string leaf = World().Objects().back()->Path();
    // A path has one slash fewer than it has levels: 256 levels give 255 slashes.
    EXPECT_EQ(std::count(leaf.begin(), leaf.end(), '/'), engine::kMaxObjectDepth - 1);
    EXPECT_TRUE(leaf.ends_with("a/a/leaf")) << leaf.substr(leaf.size() - 20);
    // Clears the objects just loaded, so that the empty list at the end shows the refused scene
    // left nothing behind.
    ResetWorld();
    ExpectHas(LoadSceneFile(Write("deeper.scene.json", children(engine::kMaxObjectDepth + 1))),
              {"deeper.scene.json: object \"a/a/", "objects nest more than 256 deep"});
    EXPECT_TRUE(World().Objects().empty());

    // Lists within lists are refused as the file is read, wherever they are.
    const auto lists = Write("lists.scene.json", "{\"objects\": [],\n \"x\": " + Nested("[", "]", 100000) + "}");
    // The nesting starts on the second line of the text, and the error has to name that line.
    ExpectHas(LoadSceneFile(lists), {lists.string() + ":2:", "nested more than 1024"});
}

TEST_F(BadInput, FloatsOutOfRangeAreLoadErrors) {
    struct Row {
        const char* name;
        std::string scene;
        std::string error;
    };
    // Numbers such as 1e300 and 1e39 fit a double but not a float, whose largest value is about
    // 3.4e38. They pass the reader and have to be caught when the value is stored in its field.
    const std::vector<Row> rows = {
        {"time scale", R"({"settings": {"timeScale": 1e20}})", "timeScale: expected a number from 0 to 100, got 1e+20"},
        {"negative time scale", R"({"settings": {"timeScale": -1}})", "timeScale"},
        {"tiny fixed step", R"({"settings": {"fixedDeltaTime": 1e-30}})",
         "fixedDeltaTime: expected a number from 0.0001 to 10"},
        {"huge fixed step", R"({"settings": {"fixedDeltaTime": 1e30}})", "fixedDeltaTime"},
        {"position", R"({"objects": [{"name": "A", "position": [0, 1e300, 0]}]})",
         "position: element 1: expected a number in the float range"},
        {"float field",
         R"({"objects": [{"name": "A", "components": [{"type": "BoxCollider", "fields": {"size": [1, 1, 1e39]}}]}]})",
         "field \"size\""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ResetWorld();
        ExpectHas(LoadScene(row.scene, "range.scene.json"), {"range.scene.json", row.error});
        // A refused scene leaves the clock at its default of 1, also when the time scale itself
        // was the bad value.
        EXPECT_EQ(World().GetTime().timeScale, 1.f);
    }
}

TEST_F(BadInput, AFrameTakesABoundedNumberOfFixedSteps) {
    struct Row {
        const char* name;
        // Adding a step as small as 1e-30 to a larger float clock leaves it unchanged. A loop that
        // waits for the fixed clock to catch up would then never end without a limit on the steps.
        float timeScale, fixedDeltaTime;
    };
    // Clocks set from code, past what a scene file may say: the frame still ends.
    for (const Row& row : {Row{"huge time scale", 1e20f, 0.02f}, Row{"step too small to move the clock", 1.f, 1e-30f},
                           Row{"both", 1e30f, 1e-20f}}) {
        SCOPED_TRACE(row.name);
        ResetWorld();
        auto& counter = Spawn("Counter").AddComponent<FixedCounter>();
        World().SetTimeScale(row.timeScale);
        World().SetFixedDeltaTime(row.fixedDeltaTime);
        for (int i = 0; i < 3; ++i) {
            // The counter runs on over the three frames, so the steps of one frame are the
            // difference from this value.
            const int before = counter.steps;
            Step();
            EXPECT_LE(counter.steps - before, engine::kMaxFixedStepsPerFrame);
        }
    }
}

// The kind and size of a file are checked before its content is read. Each row goes through three
// loaders, which must give the same reason.
TEST_F(BadInput, WhatIsNotARegularFileIsRefusedUnread) {
    const auto fifo = TempDir() / "fifo.scene.json";
    // Opening a FIFO for reading normally waits for a writer. There is none here, so a loader that
    // simply opened it would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directories(TempDir() / "folder.scene.json");
    const auto big = TempDir() / "big.scene.json";
    std::ofstream(big).close();
    // Grows an empty file to one byte over the limit, without having to write 64 MB of data.
    std::filesystem::resize_file(big, engine::kMaxJsonFileBytes + 1);
    struct Row {
        std::filesystem::path file;
        std::string error;
    };
    // The device /dev/zero never reaches an end, so reading it until the end would not finish.
    const std::vector<Row> rows = {
        {fifo, "a FIFO, not a regular file"},
        {"/dev/zero", "a character device, not a regular file"},
        {TempDir() / "folder.scene.json", "a directory, not a regular file"},
        {big, "bytes, more than the 67108864 a file may hold"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file.string());
        ExpectHas(LoadSceneFile(row.file), {row.file.string() + ": cannot be read", row.error});
        engine::InputScript script;
        ExpectHas(script.Load(row.file), {row.error});
        std::unique_ptr<engine::StringTable> t;
        ExpectHas(engine::StringTable::Read(row.file, "T", "en", t), {row.error});
    }
}

TEST_F(BadInput, AScriptLoadOfAPathThatCannotBeExaminedIsAnError) {
    // One path is a single name of 5000 characters, the other has two parts of 300. Common file
    // systems allow 255 bytes per name, so asking about either path fails with an error other than
    // a missing file.
    for (const std::string& path :
         {std::string(5000, 'a'), std::string("x/") + std::string(300, 'b') + "/" + std::string(300, 'c')}) {
        engine::InputScript script;
        std::string error;
        // Filesystem queries called without an error code throw on such a failure, so the loader
        // must turn it into its returned text. The braces build an object whose events list holds
        // one event.
        EXPECT_NO_THROW(error = script.LoadJson(engine::Json{{"events", {{{"time", 0}, {"load", path}}}}},
                                                "s.input.json", TempDir()));
        ExpectHas(error, {"s.input.json: event 0: load: "});
        // The path alone may have 5000 characters, so this bound means it was shortened in the
        // message.
        EXPECT_LT(error.size(), 400u);
    }
}

// Most of these values would look valid if cut to 32 bits before the check, so the range must be
// tested on the full number.
TEST_F(BadInput, IntegersAndEnumsAreCheckedAgainstTheirRangeBeforeNarrowing) {
    struct Row {
        const char* name;
        std::string scene;
        std::vector<std::string> error;
    };
    // Wraps extra keys in a scene with a single object, so that each row shows only what matters
    // to it.
    auto object = [](const std::string& keys) { return R"({"objects": [{"name": "A", )" + keys + "}]}"; };
    // 4294967297 is 2^32 + 1 and would become layer 1. 4294967296 would become enum value 0, and
    // 4294967298 would become index 2, which exists in a mesh of three vertices.
    const std::vector<Row> rows = {
        {"layer past 32 bits",
         object(R"("layer": 4294967297)"),
         {"object \"A\"", "layer: expected an integer from 0 to 31"}},
        {"layer past 64 bits", object(R"("layer": 18446744073709551615)"), {"layer:"}},
        {"int field",
         object(R"("components": [{"type": "Canvas", "fields": {"sortingOrder": 4294967297}}])"),
         {"field \"sortingOrder\"", "int range"}},
        {"enum past its values",
         object(R"("components": [{"type": "Canvas", "fields": {"renderMode": 7}}])"),
         {"field \"renderMode\"", "unknown value 7, expected 0 to 2"}},
        {"enum far past",
         object(R"("components": [{"type": "Canvas", "fields": {"renderMode": 4294967296}}])"),
         {"field \"renderMode\"", "unknown value"}},
        {"negative enum",
         object(R"("components": [{"type": "Canvas", "fields": {"renderMode": -1}}])"),
         {"field \"renderMode\"", "unknown value -1"}},
        {"mesh index",
         object(
             R"("colliders": [{"shape": "mesh", "vertices": [[0,0,0],[1,0,0],[0,0,1]], "triangles": [[0, 1, 4294967298]]}])"),
         {"index out of range"}},
        {"localization frames",
         R"({"localization": {"locales": ["en"], "loadFrames": 4294967297}})",
         {"loadFrames: expected a whole number"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ResetWorld();
        ExpectHas(LoadScene(row.scene, "int.scene.json"), row.error);
        // A fault in one field refuses the whole scene, and the object that holds it is not kept
        // either.
        EXPECT_TRUE(World().Objects().empty());
    }
    engine::InputScript script;
    // The same rule holds for input scripts: this pointer id would become 1 if it were cut to 32
    // bits.
    ExpectHas(script.LoadJson(
                  engine::Json::parse(
                      R"({"events": [{"time": 0, "pointer": {"object": "A", "phase": "down", "id": 4294967297}}]})"),
                  "p.input.json", TempDir()),
              {"id: expected an integer in the int range"});
}

TEST_F(BadInput, AnObjectWithANameOfTheWrongTypeIsReportedUnderItsOwnPlace) {
    // The object with the bad name has no usable name of its own, so its place is its index among
    // its siblings. B is 0, which makes this one #1 under A.
    ExpectHas(LoadScene(R"({"objects": [{"name": "A", "children": [{"name": "B"}, {"name": 5}]}]})", "n.scene.json"),
              {"n.scene.json: object \"A/#1\": name: expected a string, got 5"});
    // A missing name is handled in the same way. At the top level there is no parent, so the place
    // is just the index.
    ExpectHas(LoadScene(R"({"objects": [{"name": "A"}, {"tag": "x"}]})", "n.scene.json"),
              {"n.scene.json: object \"#1\": an object needs a \"name\""});
}

}  // namespace
