// The preference file as the runner meets it: what the player's folder may hold in its place.
#include <sys/stat.h>

#include <fstream>

#include "engine/core/prefs.h"
#include "tests/support/world_fixture.h"

namespace {

namespace fs = std::filesystem;

class PrefsRunnerTest : public test::WorldTest {
protected:
    // A scene whose one state stores "Door" = 1 and saves, as a designer's state machine would.
    std::string Run(const fs::path& prefs, double fps = 60) {
        const auto scene = TempDir() / "door.scene.json";
        std::ofstream(scene) << R"({ "objects": [ { "name": "Story", "components": [
            { "type": "StateMachine", "fields": { "name": "Main", "start": "Open", "states": [
                { "name": "Open", "actions": [ { "type": "SetPrefsInt", "params": { "key": "Door", "value": 1 } } ] } ] } } ] } ] })";
        runner::Options o;
        o.scene = scene.string();
        o.prefs = prefs.string();
        o.config = (SourceDir() / "config").string();
        o.dt = 1.0 / fps;
        o.seconds = 0.5;
        return RunScene(o);
    }
    static int StoredDoor(const fs::path& file) {
        engine::PrefsStore p;
        EXPECT_EQ(p.Open(file), "");
        return p.GetInt("Door", -1);
    }
};

TEST_F(PrefsRunnerTest, AFileThatCannotBeReadIsReportedAndLeftAsItIs) {
    const auto file = TempDir() / "prefs.json";
    fs::create_symlink("/proc/self/mem", file);  // reading it fails, for root too
    for (double fps : {30.0, 60.0, 144.0}) {
        SCOPED_TRACE(fps);
        const std::string out = Run(file, fps);
        EXPECT_EQ(Occurrences(out, "error: prefs file \"" + file.string() + "\" cannot be read"), 1) << out;
        EXPECT_EQ(Occurrences(out, "error: could not save prefs file \"" + file.string() + "\""), 1) << out;
        EXPECT_EQ(Occurrences(out, "error:"), 2) << out;
        EXPECT_EQ(fs::read_symlink(file), "/proc/self/mem");
        EXPECT_FALSE(fs::exists(TempDir() / "prefs.json.corrupt-1"));
    }
}

TEST_F(PrefsRunnerTest, AFifoIsRefusedAndLeftInPlace) {
    const auto file = TempDir() / "prefs.json";
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    const std::string out = Run(file);  // returns: nothing opens the FIFO for reading
    EXPECT_EQ(Occurrences(out, "error: prefs file \"" + file.string() + "\" is not a regular file (it is a FIFO)"), 1)
        << out;
    EXPECT_EQ(Occurrences(out, "error: could not save prefs file"), 1) << out;
    EXPECT_TRUE(fs::is_fifo(file));
    EXPECT_FALSE(fs::exists(engine::PrefsStore::TempFile(file)));
}

TEST_F(PrefsRunnerTest, ALinkIsSavedThroughAndATempFileOfAKilledSaveIsRemoved) {
    const auto real = TempDir() / "data" / "prefs.json";
    const auto link = TempDir() / "prefs.json";
    fs::create_symlink("data/prefs.json", link);
    // A link to a file not there yet: the runner's first save creates it where the link points.
    std::string out = Run(link);
    EXPECT_EQ(Occurrences(out, "error:"), 0) << out;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(StoredDoor(real), 1);

    std::ofstream(engine::PrefsStore::TempFile(real)) << R"({"version": 1, "entr)";
    out = Run(link);
    EXPECT_EQ(Occurrences(out, "error:"), 0) << out;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_FALSE(fs::exists(engine::PrefsStore::TempFile(real)));
    EXPECT_EQ(StoredDoor(real), 1);
}

}  // namespace
