// The sample scene played as the runner plays it: the VHS switch goes off and on again, and the
// counter counts up and keeps its value in the preference file.

#include <gtest/gtest.h>

#include "apps/runner.h"
#include "engine/core/prefs.h"
#include "tests/support/sample_run.h"
#include "tests/support/world_fixture.h"

namespace {

class SampleScenePresentationTest : public test::WorldTest {};

TEST_F(SampleScenePresentationTest, VhsSwitchAndCounterRunInTheSample) {
    const test::SampleOutcome& sample = PlayedSample();
    const std::string& text = sample.output;
    const auto off = text.find("info: Morvex отключён!");
    const auto on = text.find("info: Morvex включён!");
    ASSERT_NE(off, std::string::npos) << text;
    ASSERT_NE(on, std::string::npos) << text;
    EXPECT_LT(off, on);
    engine::PrefsStore saved;
    ASSERT_EQ(saved.Open(sample.prefsFile), "");
    EXPECT_EQ(saved.GetInt("SavedIntValue", -1), 3);
}

}  // namespace
