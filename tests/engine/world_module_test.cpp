#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/world_fixture.h"

namespace engine {
namespace {

std::vector<std::string>* g_calls = nullptr;

template <int N, int P>
struct Numbered final : WorldModule {
    explicit Numbered(World&) {}
    int Priority() const override { return P; }
    void Input() override { g_calls->push_back("input " + std::to_string(N)); }
};

// Makes modules while the world is calling the Input hooks, as an input-script event that
// first touches an engine part does.
struct Maker final : WorldModule {
    explicit Maker(World& w) : world(w) {}
    World& world;
    void Input() override {
        g_calls->push_back("maker");
        world.Module<Numbered<1, 5>>();
        world.Module<Numbered<2, -5>>();
        world.Module<Numbered<3, 0>>();
        world.Module<Numbered<4, 0>>();
        world.Module<Numbered<5, 0>>();
    }
};

class WorldModuleTest : public test::WorldTest {
protected:
    WorldModuleTest() { g_calls = &calls; }
    ~WorldModuleTest() override { g_calls = nullptr; }
    std::vector<std::string> calls;
};

TEST_F(WorldModuleTest, AModuleMadeInsideAHookJoinsThatLoopAndItsPriorityPlaceAfter) {
    World().Module<Maker>();
    Step();  // used to walk a list that had just grown under it
    EXPECT_EQ(calls, (std::vector<std::string>{"maker", "input 1", "input 2", "input 3", "input 4", "input 5"}));
    calls.clear();
    Step();
    EXPECT_EQ(calls, (std::vector<std::string>{"input 2", "maker", "input 3", "input 4", "input 5", "input 1"}));
}

}  // namespace
}  // namespace engine
