// The sample scene's car: the input script drives it down its track, turns it, brakes it to a
// stop, and it stays on its wheels throughout; the minimap follows it.
#include <nlohmann/json.hpp>

#include "tests/support/sample_run.h"
#include "tests/support/world_fixture.h"

namespace {

class SampleSceneDrivingTest : public test::WorldTest {};

TEST_F(SampleSceneDrivingTest, ScriptDrivesTheCarAndBrakesItToAStop) {
    const test::SampleOutcome& sample = PlayedSample();
    ASSERT_FALSE(HasFailure());
    auto positions = [&](const std::string& path) {
        std::vector<glm::vec3> out;
        for (const auto& [frame, v] : sample.Watched(path))
            out.push_back({v[0].get<float>(), v[1].get<float>(), v[2].get<float>()});
        return out;
    };
    const std::vector<glm::vec3> car = positions("Car.Transform.position");
    const std::vector<glm::vec3> camera = positions("MinimapCamera.Transform.position");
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
