#pragma once
// What came of the sample scene's run that the tests of one binary share (WorldTest::PlayedSample()).
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/files/scene_file.h"

namespace test {

struct SampleOutcome {
    int status = 0;
    std::string output;               // the readable lines
    std::string error;                // what went to the error stream
    std::vector<engine::Json> trace;  // the trace file's lines, in order
    std::filesystem::path prefsFile;  // the preference file the run saved, kept while the binary runs
    engine::Json prefs;               // its entries

    // The watched field's values by frame; see SampleWatches().
    std::vector<std::pair<int, engine::Json>> Watched(const std::string& path) const;
};

// The fields the shared run watches (the trace holds them each frame).
const std::vector<std::string>& SampleWatches();

}  // namespace test
