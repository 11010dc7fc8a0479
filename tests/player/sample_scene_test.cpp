// The sample scene as the runner plays it: the touch fire button fires the weapon at the range's
// enemy target, the weapon reloads when the finger lifts, and a kick dips the view and returns.
#include <map>
#include <nlohmann/json.hpp>

#include "tests/support/sample_run.h"
#include "tests/support/world_fixture.h"

namespace {

class SampleSceneWeaponThreads : public test::WorldTest {};

TEST_F(SampleSceneWeaponThreads, FiresAtTheEnemyReloadsAndKicksTheView) {
    const test::SampleOutcome& sample = PlayedSample();
    ASSERT_FALSE(HasFailure());
    const std::string& text = sample.output;
    for (const char* line : {"event Weapon [Fire] HIT", "Weapon: the shot hit an enemy", "Weapon: reloaded"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;

    std::map<int, float> vertical;  // by frame
    for (const auto& [frame, v] : sample.Watched("RangeView.FirstPersonAim.verticalAxis"))
        vertical[frame] = v["value"].get<float>();
    // What the magazine and the inventory hold after six seconds (frame 360).
    auto at6s = [&](const std::string& path) {
        int value = -1;
        for (const auto& [frame, v] : sample.Watched(path))
            if (frame <= 360) value = v.get<int>();
        return value;
    };
    const int mag = at6s("Weapon.StateMachine:Fire.Mag"), inv = at6s("Weapon.StateMachine:Fire.Inv");
    // The kick comes at 4.05 s (frame 243), before the finger turns the view from 4.1 s on.
    ASSERT_TRUE(vertical.count(242) && vertical.count(245));
    EXPECT_LT(vertical[245] - vertical[242], -0.5f);
    EXPECT_EQ(mag, 8);  // 3 - 1 fired, then refilled from the inventory
    EXPECT_EQ(inv, 4);
}

}  // namespace
