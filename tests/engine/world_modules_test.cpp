#include <gtest/gtest.h>

#include "engine/scene.h"
#include "tests/support/world_fixture.h"

namespace {

// Counts its own hooks.
struct Counting final : public engine::WorldModule {
    explicit Counting(engine::World&) {}
    void Input() override { ++inputs; }
    void EndFrame() override { ++ends; }
    int inputs = 0;
    int ends = 0;
};

// Creates modules from inside its input hook, as an input script's pointer event creates the
// event system: enough of them that the module list must grow.
template <int N>
struct Made final : public engine::WorldModule {
    explicit Made(engine::World&) {}
    void Input() override { ++inputs; }
    int inputs = 0;
};

struct Maker final : public engine::WorldModule {
    explicit Maker(engine::World& w) : world(w) {}
    int Priority() const override { return -10; }
    void Input() override {
        if (made) return;
        made = true;
        world.Module<Made<1>>();
        world.Module<Made<2>>();
        world.Module<Made<3>>();
        world.Module<Made<4>>();
        world.Module<Made<5>>();
        world.Module<Made<6>>();
        world.Module<Made<7>>();
        world.Module<Made<8>>();
        world.Module<Made<9>>().inputs += 100;  // usable at once
    }
    engine::World& world;
    bool made = false;
};

using WorldModulesTest = test::WorldTest;

TEST_F(WorldModulesTest, AModuleCreatedDuringAHookJoinsTheHooksAfterThatWalk) {
    World().Module<Maker>();
    Counting& counting = World().Module<Counting>();
    Step();
    EXPECT_EQ(counting.inputs, 1);
    EXPECT_EQ(counting.ends, 1);
    auto* made = World().FindModule<Made<9>>();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->inputs, 100);  // no input hook in the frame that made it
    EXPECT_EQ(World().FindModule<Made<1>>()->inputs, 0);
    Step();
    EXPECT_EQ(made->inputs, 101);
    EXPECT_EQ(World().FindModule<Made<1>>()->inputs, 1);
    EXPECT_EQ(counting.inputs, 2);
}

}  // namespace
