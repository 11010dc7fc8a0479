/*
 * Checks that PrefsStore keeps typed values in memory, writes them to a JSON file on Save and
 * reads them back on Open. The usual path through a test is Open, some Set calls, Save, then a
 * second store on the same path, since a fresh object has nothing in memory to fall back on. Other
 * tests first put something awkward at the path, such as damaged text, a link, a FIFO or a folder,
 * and check the returned message, LastError, the error log and the disk. The fixture's folder is
 * the shared state, so table-driven tests reset it before each row.
 */
#include "engine/core/prefs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/core/log.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty folder of its own and the paths inside it. Nothing is created at
// File(), so a test begins with a missing prefs file unless it writes one.
class PrefsTest : public testing::Test {
protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        // The test name keeps tests apart and the process id keeps parallel runs of one test
        // apart. Ids get reused, so a folder left by a killed run is deleted before a new one is
        // made.
        dir = fs::temp_directory_path() / ("hl_prefs_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path File() const { return dir / "prefs.json"; }
    // Adds the suffix after the extension: prefs.json with n = 1 gives prefs.json.corrupt-1. The
    // tests expect the store to number its kept copies the same way, from 1 up.
    static fs::path Aside(const fs::path& file, int n) {
        fs::path p = file;
        p += ".corrupt-" + std::to_string(n);
        return p;
    }

    // Binary mode keeps the bytes as given, which the comparisons of damaged files rely on. The
    // stream closes on return, so the text is in the file before the caller opens a store.
    static void Write(const fs::path& p, const std::string& text) {
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out << text;
    }
    // A file that cannot be opened gives an empty string, the same as an empty file does.
    static std::string Read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static bool Contains(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }

    fs::path dir;
};

TEST_F(PrefsTest, ATypedReadOfAnotherTypeGivesTheDefault) {
    PrefsStore prefs;
    prefs.SetInt("lives", 3);
    prefs.SetFloat("volume", 0.8f);
    prefs.SetString("name", "Ada");

    EXPECT_EQ(prefs.GetInt("lives"), 3);
    EXPECT_EQ(prefs.GetFloat("volume"), 0.8f);
    EXPECT_EQ(prefs.GetString("name"), "Ada");

    struct Row {
        const char* key;
        PrefType type;
    };
    const std::vector<Row> rows = {
        {"lives", PrefType::Int}, {"volume", PrefType::Float}, {"name", PrefType::String}, {"missing", PrefType::None}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(prefs.TypeOf(row.key), row.type);
        EXPECT_EQ(prefs.HasKey(row.key), row.type != PrefType::None);
        // The fallbacks differ from the stored values and from zero or empty, so neither a
        // converted value nor a default-made one can pass: GetInt on "volume" must give -7, not 0
        // or 1.
        if (row.type != PrefType::Int) {
            EXPECT_EQ(prefs.GetInt(row.key, -7), -7);
        }
        if (row.type != PrefType::Float) {
            EXPECT_EQ(prefs.GetFloat(row.key, 2.5f), 2.5f);
        }
        if (row.type != PrefType::String) {
            EXPECT_EQ(prefs.GetString(row.key, "none"), "none");
        }
    }

    prefs.SetString("lives", "three");  // a write of another type replaces the type
    EXPECT_EQ(prefs.TypeOf("lives"), PrefType::String);
    EXPECT_EQ(prefs.GetInt("lives", 1), 1);
    // Compiles only while the enum can be named both through the class and through the namespace.
    EXPECT_EQ(PrefsStore::PrefType::Int, PrefType::Int);
}

TEST_F(PrefsTest, DeleteAndSortedKeys) {
    PrefsStore prefs;
    prefs.SetInt("b", 1);
    prefs.SetInt("a", 2);
    prefs.SetString("c", "x");
    // Set in the order b, a, c, the keys come back sorted, so the result does not depend on the
    // order of writes.
    EXPECT_EQ(prefs.Keys(), (std::vector<std::string>{"a", "b", "c"}));
    prefs.DeleteKey("b");
    // Deleting an unknown key is allowed and leaves the others alone, as the key list below shows.
    prefs.DeleteKey("not there");
    EXPECT_FALSE(prefs.HasKey("b"));
    EXPECT_EQ(prefs.Keys(), (std::vector<std::string>{"a", "c"}));
    prefs.DeleteAll();
    EXPECT_TRUE(prefs.Keys().empty());
}

TEST_F(PrefsTest, AMissingFileIsAnEmptyStore) {
    PrefsStore prefs;
    // A first start has no file yet, so this is not an error, and opening must not create one.
    EXPECT_EQ(prefs.Open(File()), "");
    EXPECT_TRUE(prefs.Keys().empty());
    EXPECT_FALSE(fs::exists(File()));
}

TEST_F(PrefsTest, SavedValuesReloadInAFreshStore) {
    const fs::path file = dir / "nested" / "folder" / "prefs.json";  // folders are created on save
    {
        PrefsStore prefs;
        ASSERT_EQ(prefs.Open(file), "");
        prefs.SetInt("lives", -3);
        prefs.SetInt("max", std::numeric_limits<int>::max());
        prefs.SetInt("min", std::numeric_limits<int>::min());
        prefs.SetFloat("volume", 0.2f);
        // Quotes, a line break and a non-ASCII letter all need correct escaping or encoding to
        // survive the trip through JSON.
        prefs.SetString("name", "Ada \"the\" Lovelace\n\u00e9");
        prefs.SetString("", "empty key");
        ASSERT_TRUE(prefs.Save()) << prefs.LastError();
        EXPECT_EQ(prefs.LastError(), "");
    }
    // A finished save has turned its temp file into the real one, so nothing may remain under the
    // temp name.
    EXPECT_FALSE(fs::exists(PrefsStore::TempFile(file)));
    PrefsStore fresh;
    ASSERT_EQ(fresh.Open(file), "");
    // The empty string is an ordinary key and sorts first.
    EXPECT_EQ(fresh.Keys(), (std::vector<std::string>{"", "lives", "max", "min", "name", "volume"}));
    EXPECT_EQ(fresh.GetInt("lives"), -3);
    EXPECT_EQ(fresh.GetInt("max"), std::numeric_limits<int>::max());
    EXPECT_EQ(fresh.GetInt("min"), std::numeric_limits<int>::min());
    EXPECT_EQ(fresh.GetFloat("volume"), 0.2f);
    EXPECT_EQ(fresh.GetString("name"), "Ada \"the\" Lovelace\n\u00e9");
    EXPECT_EQ(fresh.GetString(""), "empty key");
}

TEST_F(PrefsTest, TheFileIsVersionedJsonWithTypedEntries) {
    PrefsStore prefs;
    prefs.Open(File());
    prefs.SetInt("lives", 3);
    prefs.SetFloat("volume", 0.2f);
    // JSON has no number for NaN, so the entry must hold the word "nan" as a string while its type
    // stays float.
    prefs.SetFloat("odd", std::numeric_limits<float>::quiet_NaN());
    prefs.SetString("name", "Ada");
    ASSERT_TRUE(prefs.Save()) << prefs.LastError();

    const std::string text = Read(File());
    EXPECT_TRUE(Contains(text, "0.2")) << text;  // the float's short text, not its double expansion
    // 0.2f widened to a double prints as 0.20000000298 and so on, which this line would catch.
    EXPECT_FALSE(Contains(text, "0.200000")) << text;
    const auto doc = nlohmann::json::parse(text);
    EXPECT_EQ(doc["version"], 1);
    // Whole objects are compared, so an extra member in an entry would fail just as a wrong value
    // does. For "volume" the type is enough, since its text is checked above.
    EXPECT_EQ(doc["entries"]["lives"], (nlohmann::json{{"type", "int"}, {"value", 3}}));
    EXPECT_EQ(doc["entries"]["name"], (nlohmann::json{{"type", "string"}, {"value", "Ada"}}));
    EXPECT_EQ(doc["entries"]["odd"], (nlohmann::json{{"type", "float"}, {"value", "nan"}}));
    EXPECT_EQ(doc["entries"]["volume"]["type"], "float");
}

TEST_F(PrefsTest, AHandWrittenFileLoads) {
    // Shows the freedom a person editing the file has: unknown members at the top and inside an
    // entry, a whole number for a float, and an infinity spelled as a string.
    Write(File(), R"({"version": 1, "comment": "members we do not know are ignored",
                      "entries": {"a": {"type": "float", "value": 2},
                                  "b": {"type": "float", "value": "-inf"},
                                  "c": {"type": "int", "value": -12, "note": "also ignored"}}})");
    PrefsStore prefs;
    ASSERT_EQ(prefs.Open(File()), "");
    EXPECT_EQ(prefs.GetFloat("a"), 2.f);
    EXPECT_EQ(prefs.GetFloat("b"), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(prefs.GetInt("c"), -12);
}

TEST_F(PrefsTest, FloatsRoundTripExactly) {
    // The edge cases come first: both zeros, the smallest normal and subnormal values, the largest
    // ones, the infinities and NaN. 16777216 is 2^24, above which floats are two apart, so
    // 16777218 is its next neighbour.
    std::vector<float> values = {
        0.f,
        -0.f,
        0.1f,
        0.2f,
        1.f / 3.f,
        -2.75f,
        16777216.f,
        16777218.f,
        123456.789f,
        1e-7f,
        std::numeric_limits<float>::min(),
        std::numeric_limits<float>::denorm_min(),
        std::numeric_limits<float>::max(),
        -std::numeric_limits<float>::max(),
        std::numeric_limits<float>::epsilon(),
        std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity(),
        std::numeric_limits<float>::quiet_NaN(),
        // The one float (and its negative) whose shortest text, read as a double, rounds to a
        // neighbouring float: 7.038531e-26. It has to be written as its exact double.
        std::bit_cast<float>(0x15ae43fdu),
        std::bit_cast<float>(0x95ae43fdu),
    };
    // Plus a spread of bit patterns from a fixed sequence.
    uint32_t bits = 0x9E3779B9u;
    for (int i = 0; i < 5000; ++i) {
        // Unsigned arithmetic wraps at 2^32, so the sequence is well defined and the same on each
        // run. Some patterns may be NaN, which the check below allows for.
        bits = bits * 1664525u + 1013904223u;
        values.push_back(std::bit_cast<float>(bits));
    }

    // Appended, not a literal plus a temporary: GCC 12 at -O3 warns falsely (-Wrestrict) on the latter.
    auto key = [](size_t i) { return std::string("f").append(std::to_string(i)); };
    PrefsStore prefs;
    prefs.Open(File());
    for (size_t i = 0; i < values.size(); ++i) prefs.SetFloat(key(i), values[i]);
    ASSERT_TRUE(prefs.Save()) << prefs.LastError();

    PrefsStore fresh;
    ASSERT_EQ(fresh.Open(File()), "");
    for (size_t i = 0; i < values.size(); ++i) {
        // An entry lost from the file comes back as 12345, which none of the hand-picked values
        // equals and which is not NaN.
        const float back = fresh.GetFloat(key(i), 12345.f);
        // The file holds just a word for NaN, so the payload bits are not expected to survive.
        if (std::isnan(values[i])) {
            ASSERT_TRUE(std::isnan(back)) << "entry " << i;
        } else {
            // Bits are compared because 0.f == -0.f holds, so a plain comparison would let a lost
            // minus sign through.
            ASSERT_EQ(std::bit_cast<uint32_t>(back), std::bit_cast<uint32_t>(values[i]))
                << "entry " << i << ": " << values[i] << " came back as " << back;
        }
    }
}

TEST_F(PrefsTest, DiscardUnsavedDropsWritesSinceTheLastSave) {
    PrefsStore onFile;
    onFile.Open(File());
    PrefsStore inMemory;
    // Both stores must behave alike: for the one without a file, Save sets the point in memory
    // that DiscardUnsaved goes back to.
    for (PrefsStore* prefs : {&onFile, &inMemory}) {
        SCOPED_TRACE(prefs == &onFile ? "on file" : "in memory");
        prefs->SetInt("kept", 1);
        prefs->SetString("name", "saved");
        ASSERT_TRUE(prefs->Save()) << prefs->LastError();

        // One change of each kind, an overwrite, a new key and a deletion, and all three must be
        // undone.
        prefs->SetInt("kept", 2);
        prefs->SetInt("unsaved", 3);
        prefs->DeleteKey("name");
        EXPECT_EQ(prefs->DiscardUnsaved(), "");
        EXPECT_EQ(prefs->GetInt("kept"), 1);
        EXPECT_FALSE(prefs->HasKey("unsaved"));
        EXPECT_EQ(prefs->GetString("name"), "saved");

        // The saved state must outlast the first discard, so a second one restores it even after
        // everything was deleted.
        prefs->DeleteAll();
        EXPECT_EQ(prefs->DiscardUnsaved(), "");
        EXPECT_EQ(prefs->Keys(), (std::vector<std::string>{"kept", "name"}));
    }
}

TEST_F(PrefsTest, ALeftoverTempFileFromAKilledSaveIsRemovedAtTheNextStart) {
    PrefsStore prefs;
    prefs.Open(File());
    prefs.SetInt("lives", 3);
    ASSERT_TRUE(prefs.Save());
    // A save that died before its rename leaves a partial temp file and the old file whole.
    Write(PrefsStore::TempFile(File()), R"({"version": 1, "entr)");

    PrefsStore restarted;
    EXPECT_EQ(restarted.Open(File()), "");
    // Open itself removes the leftover, before any save, and takes its values from the old file.
    EXPECT_FALSE(fs::exists(PrefsStore::TempFile(File())));
    EXPECT_EQ(restarted.GetInt("lives"), 3);
    restarted.SetInt("lives", 4);
    ASSERT_TRUE(restarted.Save()) << restarted.LastError();
    EXPECT_FALSE(fs::exists(PrefsStore::TempFile(File())));
    PrefsStore again;
    again.Open(File());
    EXPECT_EQ(again.GetInt("lives"), 4);
}

// A well-formed file with one entry of each type, for tests that cut it short, make it unreadable
// or put it behind a link.
std::string ValidFileText() {
    return R"({"version": 1, "entries": {"lives": {"type": "int", "value": 3}, )"
           R"("volume": {"type": "float", "value": 0.5}, "name": {"type": "string", "value": "Ada"}}})";
}

TEST_F(PrefsTest, ACorruptFileIsMovedAsideUnchangedAndTheStoreStartsEmpty) {
    struct Row {
        const char* name;
        std::string contents;
        std::string place;  // what the message must point at
    };
    const std::string valid = ValidFileText();
    // Damage runs from the outside in: text that does not parse, then the top level, then an
    // entry's shape, then its value. In "{not json" the parser takes the n as the start of null
    // and stops at the o, which is column 3. 3000000000 is above the int limit of 2147483647 and
    // 1e300 is far above the largest float, about 3.4e38, so both must be refused and not clamped.
    const std::vector<Row> rows = {
        {"bad json", "{not json", "line 1, column 3"},
        {"empty", "", "unexpected end of input"},
        {"truncated", valid.substr(0, valid.size() / 2), "parse error"},
        {"bad utf-8", "{\"version\": 1, \"entries\": {\"a\": {\"type\": \"string\", \"value\": \"\xff\"}}}",
         "parse error"},
        {"top level array", "[1, 2]", "top level"},
        {"no version", R"({"entries": {}})", "\"version\" is missing"},
        {"newer version", R"({"version": 2, "entries": {}})", "\"version\" is 2"},
        {"entries not an object", R"({"version": 1, "entries": []})", "\"entries\""},
        {"entry not an object", R"({"version": 1, "entries": {"lives": 3}})", "entry \"lives\""},
        {"no type", R"({"version": 1, "entries": {"lives": {"value": 3}}})", "entry \"lives\": \"type\""},
        {"no value", R"({"version": 1, "entries": {"lives": {"type": "int"}}})", "entry \"lives\": \"value\""},
        {"unknown type", R"({"version": 1, "entries": {"lives": {"type": "double", "value": 3}}})", "\"double\""},
        {"int holding a string", R"({"version": 1, "entries": {"lives": {"type": "int", "value": "3"}}})",
         "entry \"lives\""},
        {"int holding a fraction", R"({"version": 1, "entries": {"lives": {"type": "int", "value": 2.5}}})",
         "entry \"lives\""},
        {"int out of range", R"({"version": 1, "entries": {"lives": {"type": "int", "value": 3000000000}}})",
         "entry \"lives\""},
        {"float holding a bool", R"({"version": 1, "entries": {"volume": {"type": "float", "value": true}}})",
         "entry \"volume\""},
        {"float holding a word", R"({"version": 1, "entries": {"volume": {"type": "float", "value": "loud"}}})",
         "entry \"volume\""},
        {"float out of range", R"({"version": 1, "entries": {"volume": {"type": "float", "value": 1e300}}})",
         "entry \"volume\""},
        {"string holding a number", R"({"version": 1, "entries": {"name": {"type": "string", "value": 5}}})",
         "entry \"name\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Clearing both names makes the rows start alike, so the kept copy gets number 1 each
        // time. Removing a missing file is not an error.
        fs::remove(File());
        fs::remove(Aside(File(), 1));
        Write(File(), row.contents);

        PrefsStore prefs;
        const std::string error = prefs.Open(File());
        // The message has to tell three things: which file, where in it the trouble is, and where
        // the old contents went.
        EXPECT_TRUE(Contains(error, File().string())) << error;
        EXPECT_TRUE(Contains(error, row.place)) << error;
        EXPECT_TRUE(Contains(error, Aside(File(), 1).string())) << error;
        EXPECT_EQ(prefs.LastError(), error);
        EXPECT_TRUE(prefs.Keys().empty());
        // The old name must be free again, or the damaged file would be met at the next start too.
        EXPECT_FALSE(fs::exists(File()));
        EXPECT_EQ(Read(Aside(File(), 1)), row.contents);

        // The game goes on: the next save writes a sound file beside the kept one.
        prefs.SetInt("lives", 1);
        ASSERT_TRUE(prefs.Save()) << prefs.LastError();
        PrefsStore reopened;
        EXPECT_EQ(reopened.Open(File()), "");
        EXPECT_EQ(reopened.GetInt("lives"), 1);
        EXPECT_EQ(Read(Aside(File(), 1)), row.contents);
    }
}

TEST_F(PrefsTest, ASecondCorruptFileNeverOverwritesTheFirst) {
    Write(File(), "first garbage");
    PrefsStore prefs;
    EXPECT_NE(prefs.Open(File()), "");
    Write(File(), "second garbage");
    // The same store is opened again, so this Open has to read the path afresh. Number 1 is taken
    // by the first file, so this one gets 2.
    const std::string error = prefs.Open(File());
    EXPECT_TRUE(Contains(error, Aside(File(), 2).string())) << error;
    EXPECT_EQ(Read(Aside(File(), 1)), "first garbage");
    EXPECT_EQ(Read(Aside(File(), 2)), "second garbage");

    // A gap left by a removed one is filled; a name in use is still skipped.
    fs::remove(Aside(File(), 1));
    Write(File(), "third garbage");
    // With 1 free and 2 in use, this file takes 1; the next finds 1 and 2 taken and gets 3. The
    // lowest free number is used.
    EXPECT_TRUE(Contains(prefs.Open(File()), Aside(File(), 1).string()));
    Write(File(), "fourth garbage");
    EXPECT_TRUE(Contains(prefs.Open(File()), Aside(File(), 3).string()));
    EXPECT_EQ(Read(Aside(File(), 1)), "third garbage");
    EXPECT_EQ(Read(Aside(File(), 2)), "second garbage");
    EXPECT_EQ(Read(Aside(File(), 3)), "fourth garbage");
}

TEST_F(PrefsTest, AFailedSaveReportsFalseAndKeepsTheOldFile) {
    PrefsStore prefs;
    prefs.Open(File());
    prefs.SetInt("lives", 3);
    ASSERT_TRUE(prefs.Save());
    const std::string before = Read(File());

    // Running as root ignores permissions, so a folder where the temp file goes blocks the save.
    const fs::path blocker = PrefsStore::TempFile(File());
    // The inner folder keeps the blocker from being empty, so a plain remove of a leftover temp
    // file cannot clear it away.
    fs::create_directories(blocker / "inside");
    prefs.SetInt("lives", 4);
    EXPECT_FALSE(prefs.Save());
    EXPECT_TRUE(Contains(prefs.LastError(), File().string())) << prefs.LastError();
    // The save fails at the temp file, before the real one is touched, so the old bytes remain.
    EXPECT_EQ(Read(File()), before);
    EXPECT_TRUE(fs::exists(blocker / "inside"));
    EXPECT_EQ(prefs.GetInt("lives"), 4);  // memory keeps the write for a later try

    // This Open also meets the blocker at the temp path, and must still load the old value without
    // an error.
    PrefsStore restarted;
    EXPECT_EQ(restarted.Open(File()), "");
    EXPECT_EQ(restarted.GetInt("lives"), 3);

    fs::remove_all(blocker);
    // No new SetInt is needed, as the 4 from the failed try is still held. Success also clears
    // LastError, and the later Open on a store already in use replaces its 3 with the 4 on file.
    EXPECT_TRUE(prefs.Save()) << prefs.LastError();
    EXPECT_EQ(prefs.LastError(), "");
    restarted.Open(File());
    EXPECT_EQ(restarted.GetInt("lives"), 4);
}

TEST_F(PrefsTest, AFolderWhereTheFileShouldBeIsLeftAloneAndSavesFail) {
    // The folder has content, so the checks can tell that it was neither emptied nor replaced.
    fs::create_directories(File() / "keep");
    PrefsStore prefs;
    const std::string error = prefs.Open(File());
    EXPECT_TRUE(Contains(error, File().string())) << error;
    EXPECT_TRUE(Contains(error, "not a regular file")) << error;
    EXPECT_TRUE(fs::is_directory(File() / "keep"));
    // Moving aside is for files with bad contents; a folder at the path stays where it is. The
    // save must then fail and leave no temp file.
    EXPECT_FALSE(fs::exists(Aside(File(), 1)));

    prefs.SetInt("lives", 3);
    EXPECT_FALSE(prefs.Save());
    EXPECT_TRUE(Contains(prefs.LastError(), File().string())) << prefs.LastError();
    EXPECT_TRUE(fs::is_directory(File() / "keep"));
    EXPECT_FALSE(fs::exists(PrefsStore::TempFile(File())));
}

// Captures the engine log's errors while it lives.
class ErrorLog final : public LogSink {
public:
    // The log is given a pointer to this object, so the destructor has to take it back. Tests
    // declare it before the store, so it is destroyed after the store and can hear errors up to
    // the end.
    ErrorLog() { AddLogSink(this); }
    ~ErrorLog() override { RemoveLogSink(this); }
    void OnLog(LogLevel level, std::string_view text) override {
        // Copies the text, as a view need not stay valid after the call. Other levels are dropped,
        // so the size of lines counts errors and nothing else.
        if (level == LogLevel::Error) lines.emplace_back(text);
    }
    std::vector<std::string> lines;
};

TEST_F(PrefsTest, AFileThatCannotBeWrittenIsReportedOnceTheValuesKeptAndTheSaveRetried) {
    struct Row {
        const char* name;
        bool needsNonRoot;  // permission bits do not stop root
        // block makes the given folder unusable for saving and unblock lifts that. Both receive
        // the path, so the lambdas need no captures.
        std::function<void(const fs::path&)> block, unblock;
        std::string reason;
    };
    const fs::path folder = dir / "data";
    const fs::path file = folder / "prefs.json";
    const std::vector<Row> rows = {
        {"the folder is a regular file", false, [](const fs::path& f) { Write(f, "not a folder"); },
         [](const fs::path& f) { fs::remove(f); }, "cannot create folder"},
        {"a read-only folder", true,
         [](const fs::path& f) {
             fs::create_directories(f);
             fs::permissions(f, fs::perms::owner_read | fs::perms::owner_exec);
         },
         [](const fs::path& f) { fs::permissions(f, fs::perms::owner_all); }, "Permission denied"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Passes over this row alone; GTEST_SKIP would end the whole test, and the row that works
        // as root would be at risk of not running.
        if (row.needsNonRoot && ::geteuid() == 0) {
            std::cout << "[  SKIPPED ] " << row.name << ": running as root\n";
            continue;
        }
        fs::remove_all(folder);
        row.block(folder);
        ErrorLog log;
        PrefsStore prefs;
        // Open sees a missing file and reports no error, so the trouble first shows at a save.
        EXPECT_EQ(prefs.Open(file), "");
        // Acts like a game that saves each frame: sixty failures in a row must give one log line,
        // not sixty.
        for (int frame = 0; frame < 60; ++frame) {
            prefs.SetInt("frame", frame);
            EXPECT_FALSE(prefs.Save());
        }
        // One error for the run of failures, naming the file and the reason.
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_TRUE(Contains(log.lines[0], file.string())) << log.lines[0];
        EXPECT_TRUE(Contains(log.lines[0], row.reason)) << log.lines[0];
        EXPECT_EQ(prefs.LastError(), log.lines[0]);
        EXPECT_EQ(prefs.GetInt("frame"), 59);  // kept in memory

        row.unblock(folder);
        // In the first row unblock has only freed the name, so the folder must be made here; in
        // the second it already exists and this call changes nothing.
        fs::create_directories(folder);
        // The last value, 59, is written although it was set while saving was still blocked.
        ASSERT_TRUE(prefs.Save()) << prefs.LastError();
        PrefsStore restarted;
        ASSERT_EQ(restarted.Open(file), "");
        EXPECT_EQ(restarted.GetInt("frame"), 59);

        // A later failure is a new one and is reported again.
        fs::remove_all(folder);
        row.block(folder);
        EXPECT_FALSE(prefs.Save());
        EXPECT_EQ(log.lines.size(), 2u);
        row.unblock(folder);
        fs::remove_all(folder);
    }
}

TEST_F(PrefsTest, AFileThatCannotBeReadIsLeftInPlaceReportedAndNeverWrittenOver) {
    struct Row {
        const char* name;
        bool needsNonRoot;
        // Puts an unreadable file at File(). The lambdas capture by reference, so they use this
        // test's text and fixture and must not outlive them.
        std::function<void()> make;
        std::string problem;
    };
    const std::string text = ValidFileText();
    const std::vector<Row> rows = {
        // Reading this file fails even for root: it names memory that is not mapped.
        {"a read error", false, [&] { fs::create_symlink("/proc/self/mem", File()); }, "read failed"},
        {"no permission", true,
         [&] {
             Write(File(), text);
             fs::permissions(File(), fs::perms::none);
         },
         "Permission denied"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.needsNonRoot && ::geteuid() == 0) {
            std::cout << "[  SKIPPED ] " << row.name << ": running as root\n";
            continue;
        }
        fs::remove(File());
        row.make();
        // symlink_status looks at the link itself, so the type is symlink for the first row and
        // regular for the second.
        const auto before = fs::symlink_status(File()).type();
        ErrorLog log;
        PrefsStore prefs;
        const std::string error = prefs.Open(File());
        EXPECT_TRUE(Contains(error, File().string())) << error;
        EXPECT_TRUE(Contains(error, "cannot be read")) << error;
        EXPECT_TRUE(Contains(error, row.problem)) << error;
        EXPECT_TRUE(Contains(error, "left in place")) << error;
        EXPECT_TRUE(prefs.Keys().empty());
        // An unreadable file may still hold good values, so it must not be treated as corrupt and
        // moved aside.
        EXPECT_FALSE(fs::exists(Aside(File(), 1)));

        prefs.SetInt("lives", 1);
        // Open has already logged the problem, so both failed saves must add nothing and the log
        // stays at one line.
        EXPECT_FALSE(prefs.Save());
        EXPECT_FALSE(prefs.Save());
        EXPECT_TRUE(Contains(prefs.LastError(), "not written over")) << prefs.LastError();
        EXPECT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(fs::symlink_status(File()).type(), before);
        EXPECT_FALSE(fs::exists(PrefsStore::TempFile(File())));
        if (before == fs::file_type::symlink) {
            EXPECT_EQ(fs::read_symlink(File()), "/proc/self/mem");
        } else {
            // Permission has to come back first, or Read would give an empty string to a user
            // other than root.
            fs::permissions(File(), fs::perms::owner_read | fs::perms::owner_write);
            EXPECT_EQ(Read(File()), text);
        }
        fs::remove(File());
    }
}

TEST_F(PrefsTest, ASymbolicLinkIsSavedThroughToTheFileItNames) {
    struct Row {
        const char* name;
        std::vector<std::pair<fs::path, fs::path>> links;  // link, what it points to
        fs::path target;
    };
    // Relative targets are resolved from the folder of the link, so all three rows end inside dir.
    // In the last one neither the file nor its folder exists, so the save must create both.
    const std::vector<Row> rows = {
        {"a relative link", {{File(), "real/prefs.json"}}, dir / "real" / "prefs.json"},
        {"a chain of two",
         {{File(), dir / "hop.json"}, {dir / "hop.json", "real/prefs.json"}},
         dir / "real" / "prefs.json"},
        {"a link to a file not there yet", {{File(), "later/prefs.json"}}, dir / "later" / "prefs.json"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Empties the folder but keeps it. For a link, remove_all deletes the link and not what it
        // names.
        for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
        fs::create_directories(dir / "real");
        if (row.target.parent_path() == dir / "real") Write(row.target, ValidFileText());
        // create_symlink takes the target first, the reverse of the order in the pair.
        for (const auto& [link, to] : row.links) fs::create_symlink(to, link);

        PrefsStore prefs;
        ASSERT_EQ(prefs.Open(File()), "");
        prefs.SetInt("lives", 9);
        ASSERT_TRUE(prefs.Save()) << prefs.LastError();
        for (const auto& [link, to] : row.links) {
            // Renaming a temp file onto the link's own path would replace the link with a regular
            // file, so the save has to find the final target and write there.
            EXPECT_TRUE(fs::is_symlink(link)) << link;
            EXPECT_EQ(fs::read_symlink(link), to);
        }
        PrefsStore direct;
        ASSERT_EQ(direct.Open(row.target), "");
        EXPECT_EQ(direct.GetInt("lives"), 9);
        EXPECT_FALSE(fs::exists(PrefsStore::TempFile(row.target)));
    }
}

TEST_F(PrefsTest, AFifoAtThePathIsRefusedAndLeftInPlace) {
    // Opening a FIFO for reading normally waits for a writer, so a store that did so would hang
    // here instead of failing.
    ASSERT_EQ(::mkfifo(File().c_str(), 0600), 0);
    ErrorLog log;
    PrefsStore prefs;
    const std::string error = prefs.Open(File());  // returns at once: nothing reads the FIFO
    EXPECT_TRUE(Contains(error, File().string())) << error;
    EXPECT_TRUE(Contains(error, "a FIFO")) << error;
    prefs.SetInt("lives", 3);
    EXPECT_FALSE(prefs.Save());
    EXPECT_TRUE(Contains(prefs.LastError(), "not written over")) << prefs.LastError();
    // One line covers both the failed Open and the failed Save that follows it.
    EXPECT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(fs::is_fifo(File()));
    EXPECT_FALSE(fs::exists(PrefsStore::TempFile(File())));
    EXPECT_FALSE(fs::exists(Aside(File(), 1)));

    // The same through a link, and a FIFO put there after the start.
    fs::remove(File());
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::create_symlink("pipe", File());
    EXPECT_TRUE(Contains(prefs.Open(File()), "a FIFO"));
    EXPECT_FALSE(prefs.Save());
    EXPECT_TRUE(fs::is_symlink(File()));
    fs::remove(File());
    ASSERT_EQ(prefs.Open(File()), "");
    // Open found nothing here, so Save cannot rely on what Open saw and has to look at the path
    // again before it replaces anything.
    ASSERT_EQ(::mkfifo(File().c_str(), 0600), 0);
    EXPECT_FALSE(prefs.Save());
    EXPECT_TRUE(Contains(prefs.LastError(), "a FIFO")) << prefs.LastError();
    EXPECT_TRUE(fs::is_fifo(File()));
}

TEST_F(PrefsTest, AStringThatIsNotUtf8DoesNotBlockTheSave) {
    PrefsStore prefs;
    prefs.Open(File());
    prefs.SetInt("lives", 3);
    // The byte 0xff occurs in no valid UTF-8 text. The literal is split because a hex escape takes
    // in all the hex digits that follow, and the b would become part of it.
    prefs.SetString("bad",
                    "a\xff"
                    "b");
    ASSERT_TRUE(prefs.Save()) << prefs.LastError();
    PrefsStore fresh;
    ASSERT_EQ(fresh.Open(File()), "");
    EXPECT_EQ(fresh.GetInt("lives"), 3);
    // The bad byte comes back as the three bytes of the replacement character and its neighbours
    // are unchanged, so the loss stays within one string and the other entries are still saved.
    EXPECT_EQ(fresh.GetString("bad"),
              "a\xef\xbf\xbd"
              "b");  // U+FFFD
}

TEST_F(PrefsTest, AStoreWithoutAFileSavesToMemoryOnly) {
    PrefsStore prefs;
    // Without Open there is no path, so Save has no file to write and still counts as a success.
    prefs.SetInt("lives", 3);
    EXPECT_TRUE(prefs.Save());
    EXPECT_EQ(prefs.LastError(), "");
    EXPECT_TRUE(prefs.File().empty());
    EXPECT_TRUE(fs::is_empty(dir));
}

}  // namespace
}  // namespace engine
