/*
 * Loads small JSON scenes and checks that a panel's badges and the preference store agree: a shown
 * badge is stored as 1 under "Achievement_" plus its name, and a stored 1 shows the badge again at
 * start. The badge named QUORVANE appears by itself once the others are shown. A test loads a
 * scene, calls Step so that start runs, then shows badges and reads back their active flags, the
 * store and the log. DiscardUnsaved drops what was not saved, so a value read after it proves a
 * save.
 */
#include "progress/badge_panel.h"

#include "tests/progress/progress_fixture.h"

namespace {

using engine::LogLevel;
using progress::SaveAchievementsState;

class BadgePanelTest : public test::ProgressTest {
protected:
    // A panel with one child per name; `shown` lists the children left active by the scene.
    std::string Scene(const std::vector<std::string>& badges, const std::vector<std::string>& shown) {
        // Each child carries the companion component, so SetActive on a badge is enough to reach
        // the panel and no test has to call it for that.
        engine::Json children = engine::Json::array();
        for (auto& b : badges) {
            bool active = std::find(shown.begin(), shown.end(), b) != shown.end();
            children.push_back({{"name", b}, {"active", active}, {"components", {{{"type", "AchievementAutoSave"}}}}});
        }
        // The doubled braces matter: nlohmann turns a list of pairs that start with a string into
        // an object, so an array of one object needs a further pair around it.
        engine::Json scene = {
            {"objects",
             {{{"name", "Panel"}, {"components", {{{"type", "SaveAchievementsState"}}}}, {"children", children}}}}};
        return scene.dump();
    }
    // Finds inactive children too, which the checks on hidden badges need. The name must be in the
    // scene, as the result is dereferenced without a test.
    engine::SceneObject& Badge(const std::string& name) { return *World().FindAny("Panel/" + name); }
    SaveAchievementsState& Panel() { return *World().FindAny("Panel")->GetComponent<SaveAchievementsState>(); }
    int Stored(const std::string& badge) { return StoredInt("Achievement_" + badge); }
};

// With no other badge to wait for, the condition for the final one already holds at start.
TEST_F(BadgePanelTest, APanelWhoseOnlyBadgeIsTheFinalOneShowsAndStoresItAtStart) {
    ASSERT_EQ(LoadScene(Scene({"QUORVANE"}, {})), "");
    Step();
    EXPECT_TRUE(Badge("QUORVANE").ActiveSelf());
    ASSERT_EQ(World().Prefs().DiscardUnsaved(), "");
    EXPECT_EQ(Stored("QUORVANE"), 1);
    EXPECT_EQ(CountLogs(LogLevel::Info, "Final achievement unlocked!"), 1);
}

TEST_F(BadgePanelTest, WithoutAFinalBadgeNothingIsShownByItself) {
    ASSERT_EQ(LoadScene(Scene({"Key", "Door"}, {"Key", "Door"})), "");
    Step();
    EXPECT_EQ(CountLogs(LogLevel::Info, "Final achievement unlocked!"), 0);
    EXPECT_EQ(Stored("Key"), 1);
    EXPECT_EQ(Stored("Door"), 1);
}

TEST_F(BadgePanelTest, ShowingTheLastMissingBadgeShowsTheFinalOneInTheSameStepAndLogsOnce) {
    ASSERT_EQ(LoadScene(Scene({"Key", "Door", "QUORVANE"}, {"Key"})), "");
    Step();
    EXPECT_EQ(Stored("Key"), 1);  // shown by the scene: stored at once
    EXPECT_FALSE(Badge("QUORVANE").ActiveSelf());
    Badge("Door").SetActive(true);  // the story shows it
    // No Step lies between, so the save and the final badge's appearance happen inside the
    // SetActive call.
    EXPECT_TRUE(Badge("QUORVANE").ActiveSelf());
    ASSERT_EQ(World().Prefs().DiscardUnsaved(), "");
    EXPECT_EQ(Stored("Door"), 1);
    EXPECT_EQ(Stored("QUORVANE"), 1);
    EXPECT_EQ(CountLogs(LogLevel::Info, "Final achievement unlocked!"), 1);
    // Saving again and showing a shown badge must not repeat the message.
    Panel().SaveState();
    Panel().ActivateChild("Door");
    EXPECT_EQ(CountLogs(LogLevel::Info, "Final achievement unlocked!"), 1);
}

TEST_F(BadgePanelTest, StoredBadgesAreShownAgainAtTheNextStart) {
    World().Prefs().SetInt("Achievement_Key", 1);
    World().Prefs().SetInt("Achievement_Door", 2);  // only 1 counts
    World().Prefs().Save();
    ASSERT_EQ(LoadScene(Scene({"Key", "Door", "QUORVANE"}, {})), "");
    Step();
    EXPECT_TRUE(Badge("Key").ActiveSelf());
    EXPECT_FALSE(Badge("Door").ActiveSelf());
    EXPECT_FALSE(Badge("QUORVANE").ActiveSelf());
    // The store keeps what it had; the panel never clears a key.
    EXPECT_EQ(Stored("Door"), 2);
}

TEST_F(BadgePanelTest, ActivateChildShowsAndStoresTheFirstBadgeOfThatName) {
    ASSERT_EQ(LoadScene(Scene({"Key", "Door"}, {})), "");
    Step();
    // An unsaved marker: had the call below saved anything, the marker would survive
    // DiscardUnsaved.
    World().Prefs().SetInt("Unsaved", 1);
    Panel().ActivateChild("key");  // names are case-sensitive: nothing, not even a save
    EXPECT_FALSE(Badge("Key").ActiveSelf());
    ASSERT_EQ(World().Prefs().DiscardUnsaved(), "");
    EXPECT_FALSE(World().Prefs().HasKey("Unsaved"));

    Panel().ActivateChild("Key");
    EXPECT_TRUE(Badge("Key").ActiveSelf());
    ASSERT_EQ(World().Prefs().DiscardUnsaved(), "");
    EXPECT_EQ(Stored("Key"), 1);
    EXPECT_EQ(Stored("Door"), 0);
}

TEST_F(BadgePanelTest, OfTwoBadgesNamedLikeTheFinalOneTheSecondIsOrdinary) {
    // These children have no companion component, so SetActive alone does not reach the panel;
    // hence the explicit SaveState further down.
    ASSERT_EQ(LoadScene(R"({"objects": [{"name": "Panel", "components": [{"type": "SaveAchievementsState"}],
        "children": [{"name": "A", "active": false}, {"name": "B", "active": false}]}]})"),
              "");
    // Sibling names are unique in scene files; make the twin from code.
    auto& second = Spawn("QUORVANE", &World().FindAny("Panel")->GetTransform());
    second.SetActive(false);
    auto& first = Badge("A");
    // Renamed before the first Step, so start already sees both twins. This one comes first among
    // the children and is taken as the final badge.
    first.name = "QUORVANE";
    Step();
    EXPECT_FALSE(first.ActiveSelf());
    Panel().ActivateChild("B");
    EXPECT_FALSE(first.ActiveSelf());  // the second twin is still hidden
    second.SetActive(true);
    Panel().SaveState();
    EXPECT_TRUE(first.ActiveSelf());
    EXPECT_EQ(CountLogs(LogLevel::Info, "Final achievement unlocked!"), 1);
}

// The key is built from the current name, so the 1 stored under OldName is not found for NewName.
TEST_F(BadgePanelTest, RenamingABadgeLosesItsStoredState) {
    World().Prefs().SetInt("Achievement_OldName", 1);
    World().Prefs().Save();
    ASSERT_EQ(LoadScene(Scene({"NewName"}, {})), "");
    Step();
    EXPECT_FALSE(Badge("NewName").ActiveSelf());
}

TEST_F(BadgePanelTest, TheCompanionFindsItsPanelAgainAtStart) {
    ASSERT_EQ(LoadScene(Scene({"Key"}, {"Key"})), "");
    auto* save = Badge("Key").GetComponent<progress::AchievementAutoSave>();
    EXPECT_TRUE(save->manager == &Panel());  // found when enabled
    // Cleared by hand so that the second check can pass only if start looks the panel up again.
    save->manager.reset();
    Step();
    EXPECT_TRUE(save->manager == &Panel());
}

TEST_F(BadgePanelTest, ABadgeWithoutAPanelWarnsNamingItselfAndSavesNothing) {
    ASSERT_EQ(LoadScene(R"({ "objects": [
        { "name": "Stray", "components": [ { "type": "AchievementAutoSave" } ] },
        { "name": "Hidden", "active": false, "components": [ { "type": "AchievementAutoSave" } ] } ] })"),
              "");
    Step();
    EXPECT_EQ(CountLogs(LogLevel::Warning, "AchievementAutoSave on \"Stray\""), 1) << LogText();
    EXPECT_EQ(CountLogs(LogLevel::Warning, "Hidden"), 0);
    // An inactive badge stays silent until it is enabled; then it warns at once, without a Step.
    World().FindAny("Hidden")->SetActive(true);
    EXPECT_EQ(CountLogs(LogLevel::Warning, "AchievementAutoSave on \"Hidden\""), 1) << LogText();
    EXPECT_EQ(World().Prefs().GetInt("Achievement_Stray", 0), 0);
    EXPECT_EQ(World().Prefs().GetInt("Achievement_Hidden", 0), 0);
}

}  // namespace
