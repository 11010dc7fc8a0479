// The sample scene as the runner plays it: the touch fire button fires the weapon at the range's
// enemy target, the weapon reloads when the finger lifts, and a kick dips the view and returns.
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "apps/runner.h"
#include "tests/support/world_fixture.h"

namespace {

class SampleSceneWeaponThreads : public test::WorldTest {};

TEST_F(SampleSceneWeaponThreads, FiresAtTheEnemyReloadsAndKicksTheView) {
    runner::Options o = SampleOptions();
    o.trace = (TempDir() / "trace.jsonl").string();
    o.watches = {"RangeView.FirstPersonAim.verticalAxis", "Weapon.StateMachine:Fire.Mag",
                 "Weapon.StateMachine:Fire.Inv"};
    o.seconds = 6;
    const std::string text = RunScene(o);
    ASSERT_FALSE(HasFailure());
    for (const char* line : {"event Weapon [Fire] HIT", "Weapon: the shot hit an enemy", "Weapon: reloaded"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;

    std::ifstream trace(o.trace);
    std::string line;
    std::map<int, float> vertical;  // by frame
    int mag = -1, inv = -1;
    while (std::getline(trace, line)) {
        const engine::Json j = engine::Json::parse(line);
        if (j["kind"] != "watch") continue;
        if (j["path"] == "RangeView.FirstPersonAim.verticalAxis") {
            vertical[j["frame"].get<int>()] = j["value"]["value"].get<float>();
        } else if (j["path"] == "Weapon.StateMachine:Fire.Mag") {
            mag = j["value"].get<int>();
        } else if (j["path"] == "Weapon.StateMachine:Fire.Inv") {
            inv = j["value"].get<int>();
        }
    }
    // The kick comes at 4.05 s (frame 243), before the finger turns the view from 4.1 s on.
    ASSERT_TRUE(vertical.count(242) && vertical.count(245));
    EXPECT_LT(vertical[245] - vertical[242], -0.5f);
    EXPECT_EQ(mag, 8);  // 3 - 1 fired, then refilled from the inventory
    EXPECT_EQ(inv, 4);
}

}  // namespace
