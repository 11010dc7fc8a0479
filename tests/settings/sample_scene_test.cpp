// The sample scene's settings menu played as the runner plays it: restored at start, stepped
// with the stick, handed back, and each choice kept.

#include "engine/files/scene_file.h"

#include "tests/support/sample_run.h"
#include "tests/support/world_fixture.h"
#include <nlohmann/json.hpp>

namespace {

class SettingsSampleScene : public test::WorldTest {};

TEST_F(SettingsSampleScene, TheMenuIsRestoredSteppedHandedBackAndKept) {
    const test::SampleOutcome& sample = PlayedSample();
    const std::string& text = sample.output;
    for (const char* line :
         {"info: Resolution Changed: 2560x1600", "info: Steam Deck: False", "info: Applied FPS: 120",
          "event SettingsMenu [Settings] CANCEL", "info: Resolution Changed: 1920x1200",
          "event SettingsMenu [Settings] GAMEPAD_ON", "\"url\":\"https://community.hollowlight.example/invite\""})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    const auto& entries = sample.prefs;
    EXPECT_EQ(entries["FPSCapIndex"]["value"], 5);  // two stick steps down from 120: 165
    EXPECT_EQ(entries["ResolutionIndex"]["value"], 2);
    EXPECT_EQ(entries["PlayerFOV"]["value"], 85);
    EXPECT_EQ(entries["GAMEPADisON?"]["value"], 1);
}

}  // namespace
