#include "tests/support/world_fixture.h"

namespace {

std::vector<std::string>* calls = nullptr;

struct Late final : engine::WorldModule {
    explicit Late(engine::World&) {}
    int Priority() const override { return -50; }  // sorts before the module that makes it
    void Input() override { calls->push_back("late input"); }
    void EndFrame() override { calls->push_back("late end"); }
};

template <int N>
struct Filler final : engine::WorldModule {
    explicit Filler(engine::World&) {}
    int Priority() const override { return N; }
    void Input() override { calls->push_back("filler " + std::to_string(N)); }
};

struct Maker final : engine::WorldModule {
    explicit Maker(engine::World& w) : world(w) {}
    void Input() override {
        calls->push_back("maker input");
        world.Module<Late>();
    }
    engine::World& world;
};

// Its steps are overridden where a phase's list cannot name them: they count, and run.
struct Hidden final : engine::WorldModule {
    explicit Hidden(engine::World&) {}

private:
    void Animate() override { calls->push_back("hidden animate"); }
    void Gui() override { calls->push_back("hidden gui"); }
};

// A module made inside another module's hook used to be added to the list that the frame was
// walking: the list could move (a read of freed memory) and the sort could call a module twice.
// It now joins when that walk is done and gets the frame's later hooks.
class WorldModules : public test::WorldTest {};

TEST_F(WorldModules, AModuleMadeInsideAHookJoinsAfterThatHook) {
    std::vector<std::string> seen;
    calls = &seen;
    World().Module<Maker>();
    World().Module<Filler<1>>();
    World().Module<Filler<2>>();
    World().Module<Filler<3>>();
    Step();
    EXPECT_EQ(seen, (std::vector<std::string>{"maker input", "filler 1", "filler 2", "filler 3", "late end"}));
    seen.clear();
    Step();
    EXPECT_EQ(seen,
              (std::vector<std::string>{"late input", "maker input", "filler 1", "filler 2", "filler 3", "late end"}));
    calls = nullptr;
}

TEST_F(WorldModules, EachPhaseCallsTheModulesThatOverrideItsStepInTheirOrder) {
    std::vector<std::string> seen;
    calls = &seen;
    World().Module<Filler<2>>();
    World().Module<Hidden>();
    World().Module<Late>();
    Step();
    EXPECT_EQ(seen, (std::vector<std::string>{"late input", "filler 2", "hidden animate", "hidden gui", "late end"}));
    calls = nullptr;
}

}  // namespace
