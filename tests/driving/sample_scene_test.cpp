// The sample scene's car: the input script drives it down its track, turns it, brakes it to a
// stop, and it stays on its wheels throughout; the minimap follows it.
#include <fstream>
#include <nlohmann/json.hpp>

#include "apps/runner.h"
#include "tests/support/world_fixture.h"

namespace {

class SampleSceneDrivingTest : public test::WorldTest {};

TEST_F(SampleSceneDrivingTest, ScriptDrivesTheCarAndBrakesItToAStop) {
    runner::Options o = SampleOptions();
    o.trace = (TempDir() / "trace.jsonl").string();
    o.watches = {"Car.Transform.position", "MinimapCamera.Transform.position"};
    RunScene(o);
    ASSERT_FALSE(HasFailure());

    std::ifstream trace(o.trace);
    std::string line;
    std::vector<glm::vec3> car, camera;
    while (std::getline(trace, line)) {
        const auto j = engine::Json::parse(line);
        if (j["kind"] != "watch") continue;
        const glm::vec3 v{j["value"][0].get<float>(), j["value"][1].get<float>(), j["value"][2].get<float>()};
        (j["path"] == "Car.Transform.position" ? car : camera).push_back(v);
    }
    ASSERT_GT(car.size(), 600u);
    ASSERT_EQ(car.size(), camera.size());
    const glm::vec3 start = car.front(), end = car.back();
    EXPECT_GT(glm::length(end - start), 15.f) << "it drove";
    EXPECT_GT(end.x - start.x, 2.f) << "the script steers it right";
    for (size_t i = 0; i < car.size(); ++i) {
        ASSERT_GT(car[i].y, 0.2f) << "frame " << i << ": on its wheels";
        ASSERT_LT(car[i].y, 0.8f) << "frame " << i;
        ASSERT_NEAR(camera[i].y, car[i].y + 50.f, 1e-3f) << "frame " << i;
    }
    // Stopped after the brake: the last second barely moves.
    EXPECT_LT(glm::length(car.back() - car[car.size() - 60]), 0.05f);
}

}  // namespace
