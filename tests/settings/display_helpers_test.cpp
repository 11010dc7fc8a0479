/*
 * Builds tiny scenes from inline JSON, steps the world and checks what the display and link
 * components left behind: component fields, machine variables, log lines, recorded GUI labels and
 * the list of opened links. The fixtures share the world, the logs and the loaders of
 * test::WorldTest and add their own scene or lookup. Tests that loop over cases call ResetWorld
 * first in each round, because their exact log counts and link lists must not include an earlier
 * case. Device names and settings are put in place before the scene that depends on them is
 * loaded.
 */
#include "settings/display_helpers.h"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/services/settings.h"
#include "tests/support/world_fixture.h"

namespace {

using settings::FPS1;
using settings::SteamDeckDetector;

// The scene has one object, "Menu", which holds both the detector and a machine with a bool and an
// int variable. The int is there so that a test can point the detector at a variable of the wrong
// type.
class SteamDeckTest : public test::WorldTest {
protected:
    // The argument is pasted in as the whole value of "fields", so it must be a complete JSON
    // object with its braces. The load is checked with EXPECT_EQ because gtest's ASSERT macros
    // can't be used in a function that returns a value.
    SteamDeckDetector* Load(const std::string& fields) {
        EXPECT_EQ(LoadScene(R"({ "objects": [ { "name": "Menu", "components": [
              { "type": "StateMachine", "fields": { "name": "Main", "start": "Idle",
                  "variables": { "IsSteamDeck": { "type": "bool", "value": false },
                                 "Handheld": { "type": "int", "value": 0 } },
                  "states": [ { "name": "Idle", "actions": [] } ] } },
              { "type": "SteamDeckDetector", "fields": )" +
                            fields + R"( } ] } ] })"),
                  "");
        return World().FindAny("Menu")->GetComponent<SteamDeckDetector>();
    }
    // Asks the machine directly and not through the detector, so it also works when the detector
    // has no target. The name must be one the scene declares, as the result of Find is
    // dereferenced at once.
    bool MachineBool(const char* name) {
        auto* m = engine::StateMachine::Find(*World().FindAny("Menu"), "Main");
        return m->Variables().Find(name)->As<bool>();
    }
};

// No row sets boolName, so the check on "IsSteamDeck" also pins the detector's default variable
// name.
TEST_F(SteamDeckTest, ModelOrSystemNamesTheHandheldInAnyCase) {
    struct Row {
        const char* model;
        const char* os;
        bool test;
        bool expected;
    };
    // A word inside a longer name is enough, as in "Linux (STEAM runtime)", and either the model
    // or the system may supply it. The sixth row has two ordinary names and gets true from the
    // test flag alone. The last row splits both words with a space, which must not match.
    const std::vector<Row> rows = {
        {"Valve Jupiter", "Windows 11", false, true},
        {"JUPITER", "Android 14", false, true},
        {"Desktop PC", "SteamOS Holo 3.5", false, true},
        {"Desktop PC", "Linux (STEAM runtime)", false, true},
        {"Desktop PC", "Windows 11", false, false},
        {"Desktop PC", "Windows 11", true, true},
        {"Jupite r", "Ste am", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.model) + " / " + row.os);
        // Several rows in a row expect the same log text exactly once, so each needs a world and
        // log of its own.
        ResetWorld();
        // The names are set before loading so that they are in place whenever the detector first
        // reads them.
        engine::Device(World()).model = row.model;
        engine::Device(World()).operatingSystem = row.os;
        auto* d = Load(std::string(R"({ "targetFSM": { "object": "Menu", "machine": "Main" }, "testSteamDeck": )") +
                       (row.test ? "true" : "false") + "}");
        Step();
        EXPECT_EQ(d->isSteamDeck, row.expected);
        EXPECT_EQ(MachineBool("IsSteamDeck"), row.expected);
        EXPECT_EQ(CountLogs(engine::LogLevel::Info, row.expected ? "Steam Deck: True" : "Steam Deck: False"), 1);
    }
}

// The detector's own field and its log line must not depend on having somewhere to write the
// result.
TEST_F(SteamDeckTest, WithoutAMachineOrABoolOfThatNameTheResultIsOnlyKept) {
    engine::Device(World()).model = "Jupiter";
    // The cases are a variable that exists but is an int, a name the machine doesn't have, and no
    // machine at all.
    for (const char* fields : {R"({ "boolName": "Handheld", "targetFSM": { "object": "Menu", "machine": "Main" } })",
                               R"({ "boolName": "Nothing", "targetFSM": { "object": "Menu", "machine": "Main" } })",
                               R"({ "targetFSM": null })"}) {
        SCOPED_TRACE(fields);
        ResetWorld();
        engine::Device(World()).model = "Jupiter";
        auto* d = Load(fields);
        Step();
        EXPECT_TRUE(d->isSteamDeck);
        // The bool stays false in all three cases, so a boolName that can't be used does not fall
        // back to the default variable.
        EXPECT_FALSE(MachineBool("IsSteamDeck"));
        EXPECT_EQ(CountLogs(engine::LogLevel::Info, "Steam Deck: True"), 1);
    }
}

class Fps1Test : public test::WorldTest {
protected:
    // The world owns the object and its component; the reference is good only while that world
    // keeps them.
    FPS1& Add() {
        auto& o = Spawn("Counter");
        return o.AddComponent<FPS1>();
    }
    // Looked up again on each call, so a check made after a step sees the label as last recorded.
    // The result can be null, which is why the test asserts on it once before reading its fields.
    const engine::GuiLabel* Label() { return World().Module<engine::GuiRecorder>().Find("FPS"); }
};

// One frame is far short of a window, so the label first reads 0.00 and not a rate guessed from
// that single frame.
TEST_F(Fps1Test, ShowsTheAverageOfEachWindowBoldAndWhite) {
    auto& counter = Add();
    Step(0.02f);
    ASSERT_NE(Label(), nullptr);
    EXPECT_EQ(Label()->text, "0.00FPS");
    EXPECT_EQ(Label()->style.fontStyle, engine::FontStyle::Bold);
    EXPECT_EQ(Label()->style.textColor, engine::Color(1, 1, 1, 1));
    EXPECT_FLOAT_EQ(Label()->rect.x, 300);
    EXPECT_FLOAT_EQ(Label()->rect.y, 5);
    EXPECT_FLOAT_EQ(Label()->rect.width, 100);
    EXPECT_FLOAT_EQ(Label()->rect.height, 500);
    // Frames of 0.02 s: the first window (0.5 s) ends after about 25 of them, at 50 FPS.
    for (int i = 0; i < 29; ++i) Step(0.02f);
    // With the first step this makes 30 frames, or 0.6 s: one window has closed and the second is
    // still open. The rate is 1 / 0.02 = 50.
    EXPECT_NEAR(counter.Fps(), 50.f, 0.01f);
    EXPECT_EQ(Label()->text, "50.00FPS");
}

// Windows are measured in scaled time, but the figure shown must be the rate of real frames.
TEST_F(Fps1Test, AtHalfTimeScaleItStillShowsTheRealRateAndAtZeroItStands) {
    auto& counter = Add();
    World().SetTimeScale(0.5f);
    // At 60 real frames a second, half a second of scaled time holds about 60 frames. Dividing
    // those by the scaled 0.5 s would give 120, so the expected 60 shows that the time scale is
    // taken out again.
    StepFor(1.05f, 1.f / 60.f);  // 0.5 s of scaled time
    EXPECT_NEAR(counter.Fps(), 60.f, 0.01f);
    World().SetTimeScale(0.f);
    const float before = counter.Fps();
    // Scaled time stands still here, so no window can close. Three seconds at 30 FPS must leave
    // the earlier 60 on display.
    StepFor(3.f, 1.f / 30.f);
    EXPECT_EQ(counter.Fps(), before);
    World().SetTimeScale(1.f);
    // Roughly the first half second closes the window that still holds 60 FPS frames, and the next
    // half second closes one made only of 1/30 s frames. Stepping 1.1 s covers both; a shorter run
    // could end on a mixed average.
    StepFor(1.1f, 1.f / 30.f);  // the window that began before the pause ends first
    EXPECT_NEAR(counter.Fps(), 30.f, 0.01f);
}

// Each scene has a "Cleaner" whose component removes an object by name after a delay. The tests
// step in 0.1 s frames and stop 0.1 s or so on either side of the moment they check.
class DebugUpdaterTest : public test::WorldTest {
protected:
    // Without the updater the scene holds the cleaner alone, which lets a test see what a pass
    // that finds nothing does.
    void Load(bool withUpdater = true) {
        ASSERT_EQ(LoadScene(std::string(R"({ "objects": [ { "name": "Cleaner", "components": [
            { "type": "RemoveRenderDebugUpdater" } ] } )") +
                            (withUpdater ? R"(, { "name": "[Debug Updater]" } )" : "") + "] }"),
                  "");
    }
    // An object marked for destruction can still be found by name, so one that is pending counts
    // as gone.
    bool UpdaterThere() {
        auto* o = World().FindAny("[Debug Updater]");
        return o && !o->DestroyPending();
    }
};

// The passes fall at about 2 s and 3 s. The updater is there at 1.9 s and gone at 2.1 s; the one
// spawned then is gone by 3.2 s. The third, spawned after both passes, is still there 5 s later.
TEST_F(DebugUpdaterTest, RemovedAfterTheDelayAndAgainASecondLater) {
    Load();
    StepFor(1.9f, 0.1f);
    EXPECT_TRUE(UpdaterThere());
    StepFor(0.2f, 0.1f);
    EXPECT_FALSE(UpdaterThere());
    Spawn("[Debug Updater]");  // the pipeline makes it again
    StepFor(1.1f, 0.1f);
    EXPECT_FALSE(UpdaterThere());
    Spawn("[Debug Updater]");  // after the second pass it stays
    StepFor(5.f, 0.1f);
    EXPECT_TRUE(UpdaterThere());
}

// Two objects share the name: an inactive one at the top level, listed first, and an active one
// below "Pipeline". A lookup that stopped at the first namesake would miss the one to be removed.
TEST_F(DebugUpdaterTest, FoundBelowAParentAndNotHiddenByAnInactiveNamesake) {
    ASSERT_EQ(LoadScene(R"({ "objects": [
        { "name": "Cleaner", "components": [ { "type": "RemoveRenderDebugUpdater" } ] },
        { "name": "[Debug Updater]", "active": false },
        { "name": "Pipeline", "children": [ { "name": "[Debug Updater]" } ] } ] })"),
              "");
    // The reference is taken by path before the removal and tested afterwards. A lookup by bare
    // name could not tell the two objects apart, as it also returns the inactive one.
    engine::Ref<engine::SceneObject> nested = World().FindAny("Pipeline/[Debug Updater]");
    ASSERT_TRUE(nested);
    StepFor(2.1f, 0.1f);
    EXPECT_FALSE(nested);
    EXPECT_NE(World().FindAny("[Debug Updater]"), nullptr);  // the inactive one is left alone
}

// An updater that appears after an empty first pass is kept, even though the time of a second pass
// goes by.
TEST_F(DebugUpdaterTest, NothingAtTheFirstPassMeansNoSecondPass) {
    Load(false);
    StepFor(2.1f, 0.1f);
    Spawn("[Debug Updater]");
    StepFor(3.f, 0.1f);
    EXPECT_TRUE(UpdaterThere());
    // The waiting routine has ended altogether and is not idling until some later pass.
    EXPECT_EQ(World().RoutineCount(), 0u);
}

TEST_F(DebugUpdaterTest, WaitsDoNotRunOutAtTimeScaleZeroAndTheCleanerSurvivesLoads) {
    Load();
    World().SetTimeScale(0.f);
    // Five seconds of frames is well beyond the 2 s delay, so the updater survives only because
    // the wait counts scaled time.
    StepFor(5.f, 0.1f);
    EXPECT_TRUE(UpdaterThere());
    World().SetTimeScale(1.f);
    StepFor(2.1f, 0.1f);
    EXPECT_FALSE(UpdaterThere());
    Load(false);  // one more cleaner; the first one stays
    int cleaners = 0;
    // Objects waiting to be destroyed are skipped, so a first cleaner that was merely on its way
    // out would not make the count 2.
    for (auto& o : World().Objects())
        if (o->name == "Cleaner" && !o->DestroyPending()) ++cleaners;
    EXPECT_EQ(cleaners, 2);
}

class OpenUrlTest : public test::WorldTest {};

TEST_F(OpenUrlTest, EachClickOpensTheLinkAndTheDefaultComesFromTheSettings) {
    // The settings are loaded before the scene because "Join" gives no urlToOpen and has to take
    // its link from them.
    ASSERT_EQ(engine::LoadSettings(SourceDir() / "config"), "");
    ASSERT_FALSE(settings::CommunityLinks::invite.empty());
    ASSERT_EQ(LoadScene(R"({ "objects": [
        { "name": "Join", "components": [ { "type": "Button" }, { "type": "OpenURLButton" } ] },
        { "name": "Site", "components": [ { "type": "Button" },
            { "type": "OpenURLButton", "fields": { "urlToOpen": "https://example.org/x" } } ] },
        { "name": "Lonely", "components": [ { "type": "OpenURLButton" } ] } ] })"),
              "");
    Step();
    auto& events = engine::EventSystem::Current(World());
    events.Pointer(engine::EventSystem::Phase::Click, *World().Find("Join"), {0, 0});
    events.Pointer(engine::EventSystem::Phase::Click, *World().Find("Join"), {0, 0});
    events.Pointer(engine::EventSystem::Phase::Click, *World().Find("Site"), {0, 0});
    // "Lonely" has no Button, so this click opens nothing: four clicks, but three links in the
    // expected list. The list also keeps the order of the clicks and repeats a link clicked twice.
    events.Pointer(engine::EventSystem::Phase::Click, *World().Find("Lonely"), {0, 0});
    EXPECT_EQ(engine::Display::Of(World()).OpenedURLs(),
              (std::vector<std::string>{settings::CommunityLinks::invite, settings::CommunityLinks::invite,
                                        "https://example.org/x"}));
}

// The error has to name both the file and the key, so that whoever edits the settings can find the
// bad entry.
TEST_F(OpenUrlTest, ABadLinksFileIsRefusedWithItsName) {
    const auto dir = TempDir();
    std::ofstream(dir / "community_links.json") << R"({ "invite": "" })";
    EXPECT_NE(engine::LoadSettingsFile(dir / "community_links.json").find("community_links.json: key \"invite\""),
              std::string::npos);
}

// Each link is tried twice, through the IsWebLink function and through a real click, so the two
// can't drift apart unnoticed.
TEST_F(OpenUrlTest, OnlyHttpAndHttpsLinksWithAHostAreOpened) {
    struct Row {
        std::string link;
        bool opens;
    };
    const std::vector<Row> rows = {
        {"https://example.org/x", true},
        {"http://example.org", true},
        {"HTTPS://Example.org/a?b=1#c", true},
        {"http://localhost:8080/", true},
        {"https://[::1]:8443/x", true},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"ftp://example.org/x", false},
        {"example.org/x", false},
        {"//example.org/x", false},
        {"https://", false},
        {"https:///path", false},
        {"https://?q", false},
        {"https://exa mple.org", false},
        {"https://example.org/a b", false},
        {" https://example.org", false},
        {"https://example.org/\n", false},
        {"https://example.org/\tx", false},
        {std::string("https://example.org/\0x", 22), false},
        {"https://example.org/\x7f", false},
        {"https://example.org/\xc2\xa0", false},
        {"", false},
        {"https://community.example@elsewhere.example/", false},
        {"https://example.org:/", false},
        {"https://example.org:80x/", false},
        {"https://../", false},
        {"https://[::1/", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.link));
        ResetWorld();
        // Built as a JSON value and then dumped, so that quotes, newlines and control characters
        // in a link are escaped. Pasted into a text template, some of these rows would make the
        // scene itself unreadable.
        engine::Json scene = {
            {"objects",
             {{{"name", "Join"},
               {"components",
                {{{"type", "Button"}}, {{"type", "OpenURLButton"}, {"fields", {{"urlToOpen", row.link}}}}}}}}}};
        ASSERT_EQ(LoadScene(scene.dump()), "");
        Step();
        engine::EventSystem::Current(World()).Pointer(engine::EventSystem::Phase::Click, *World().Find("Join"), {0, 0});
        EXPECT_EQ(settings::IsWebLink(row.link), row.opens);
        if (row.opens) {
            EXPECT_EQ(engine::Display::Of(World()).OpenedURLs(), std::vector<std::string>{row.link});
            EXPECT_EQ(CountLogs(engine::LogLevel::Warning), 0) << LogText();
        } else {
            EXPECT_TRUE(engine::Display::Of(World()).OpenedURLs().empty());
            // This has to be an ASSERT, since the next check reads logs.back(), which needs at
            // least one entry.
            ASSERT_EQ(CountLogs(engine::LogLevel::Warning, "Join: OpenURLButton opens only http and https links"), 1)
                << LogText();
            EXPECT_EQ(logs.back().text.find('\n'), std::string::npos);  // the link is written escaped
        }
    }
    EXPECT_TRUE(Logged(engine::LogLevel::Warning, R"(not opened: "https://[::1/")"));

    // A very long link is named by its beginning.
    ResetWorld();
    ASSERT_EQ(LoadScene(R"({ "objects": [ { "name": "Join", "components": [ { "type": "OpenURLButton" } ] } ] })"), "");
    auto* button = World().Find("Join")->GetComponent<settings::OpenURLButton>();
    button->urlToOpen = "ftp://" + std::string(100000, 'x');
    // Called directly, without a Button or a step, so the only log line can come from this call.
    // The link is over 100000 characters long, while the warning must stay below 400.
    button->OpenURL();
    ASSERT_EQ(logs.size(), 1u) << LogText();
    EXPECT_LT(logs.back().text.size(), 400u);
    EXPECT_NE(logs.back().text.find("\"ftp://xxx"), std::string::npos);
    EXPECT_TRUE(engine::Display::Of(World()).OpenedURLs().empty());
}

// A refused file must not leave the setting half changed: the link from the good configuration
// stays in force after each bad one.
TEST_F(OpenUrlTest, ALinksFileWithAnUnsafeLinkIsRefusedAndKeepsTheLinkItHad) {
    ASSERT_EQ(engine::LoadSettings(SourceDir() / "config"), "");
    // A copy, because the setting is shared by the whole program and the loads below could
    // overwrite it.
    const std::string before = settings::CommunityLinks::invite;
    const auto dir = TempDir();
    for (const char* link : {"javascript:alert(1)", "file:///tmp/x", "community.example/invite",
                             "https://community.example/\ninvite", "https:// community.example"}) {
        SCOPED_TRACE(link);
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before it is read back.
        std::ofstream(dir / "community_links.json") << engine::Json{{"invite", link}}.dump();
        const std::string error = engine::LoadSettingsFile(dir / "community_links.json");
        EXPECT_NE(error.find("community_links.json: key \"invite\": expected an http or https link"), std::string::npos)
            << error;
        // One of the links contains a newline; the message must still be a single line.
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_EQ(settings::CommunityLinks::invite, before);
    }
}

// The component must load by its type name and run for half a second without logging anything.
TEST_F(OpenUrlTest, TheResolutionMarkerDoesNothing) {
    ASSERT_EQ(LoadScene(R"({ "objects": [ { "name": "R", "components": [ { "type": "Resolution" } ] } ] })"), "");
    StepFor(0.5f);
    EXPECT_TRUE(logs.empty()) << LogText();
}

}  // namespace
