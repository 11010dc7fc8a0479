// The sample scene played as the runner plays it: the VHS switch goes off and on again, and the
// counter counts up and keeps its value in the preference file.
#include <sstream>

#include <gtest/gtest.h>

#include "apps/runner.h"
#include "engine/prefs.h"
#include "tests/support/world_fixture.h"

namespace {

class SampleScenePresentationTest : public test::WorldTest {};

TEST_F(SampleScenePresentationTest, VhsSwitchAndCounterRunInTheSample) {
    const auto prefs = TempDir() / "prefs.json";
    runner::Options o;
    o.scene = (SourceDir() / "scenes/sample.scene.json").string();
    o.input = (SourceDir() / "scenes/sample.input.json").string();
    o.seconds = 12;
    o.prefs = prefs.string();
    std::ostringstream out, err;
    ASSERT_EQ(runner::Run(o, out, err), 0) << err.str();
    const std::string text = out.str();
    const auto off = text.find("info: Morvex отключён!");
    const auto on = text.find("info: Morvex включён!");
    ASSERT_NE(off, std::string::npos) << text;
    ASSERT_NE(on, std::string::npos) << text;
    EXPECT_LT(off, on);
    engine::PrefsStore saved;
    ASSERT_EQ(saved.Open(prefs), "");
    EXPECT_EQ(saved.GetInt("SavedIntValue", -1), 3);
}

}  // namespace
