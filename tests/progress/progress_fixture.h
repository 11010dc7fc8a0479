#pragma once
// What the progress tests share: the shipped games-service identifiers, the simulated client, and
// a preference store that a test may keep in a file of its own (so that a restart reads what was
// saved). An in-memory store can drop unsaved writes too.
#include <nlohmann/json.hpp>

#include "engine/services/games_service.h"
#include "engine/services/settings.h"
#include "progress/achievements.h"
#include "tests/support/world_fixture.h"

namespace test {

class ProgressTest : public WorldTest {
protected:
    void SetUp() override { ASSERT_EQ(engine::LoadSettings(SourceDir() / "config"), ""); }

    // A fresh world, as the next start of the game; on the same preference file when one is used.
    void Restart() {
        ResetWorld();
        if (prefsFile_) UsePrefsFile();
    }
    void UsePrefsFile() {
        prefsFile_ = true;
        ASSERT_EQ(World().Prefs().Open(TempDir() / "prefs.json"), "");
    }

    engine::SimulatedGamesService& Games() { return World().Module<engine::SimulatedGamesService>(); }

    progress::AchievementManager& SpawnManager() {
        return Spawn("Achievements").AddComponent<progress::AchievementManager>();
    }

    // Steps the start and lets the sign-in callback come back from the client thread.
    progress::AchievementManager& StartManager() {
        auto& m = SpawnManager();
        Step();
        Step();
        return m;
    }

    std::vector<engine::Json> Calls(const std::string& call) const {
        std::vector<engine::Json> out;
        for (const auto& s : services)
            if (s.value("call", std::string()) == call) out.push_back(s);
        return out;
    }
    int CountReports(const std::string& id) const {
        int n = 0;
        for (const auto& s : Calls("reportProgress")) n += s.value("id", std::string()) == id ? 1 : 0;
        return n;
    }

    int StoredInt(const std::string& key) { return World().Prefs().GetInt(key, 0); }

private:
    bool prefsFile_ = false;
};

}  // namespace test
