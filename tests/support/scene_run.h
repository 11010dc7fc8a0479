#pragma once
// A scene written as text, run through the runner as `hollowlight-run` runs it.
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "apps/runner.h"
#include "engine/files/scene_file.h"

namespace test {

struct SceneRun {
    std::string output;                        // the readable lines
    std::map<std::string, engine::Json> last;  // the final value of each watched field
    int status = 0;
    std::string error;
};

// Writes the scene (and the input script, when given) into `dir`, runs it for `seconds` and
// collects what it printed; a watch is "PATH.TYPE.FIELD" as the runner takes it.
inline SceneRun RunSceneText(const std::filesystem::path& dir, const std::string& scene, double seconds,
                             const std::string& input = "", const std::vector<std::string>& watches = {}) {
    runner::Options o;
    o.scene = (dir / "case.scene.json").string();
    std::ofstream(o.scene) << scene;
    if (!input.empty()) {
        o.input = (dir / "case.input.json").string();
        std::ofstream(o.input) << input;
    }
    o.seconds = seconds;
    o.prefs = (dir / "case-prefs.json").string();
    o.watches = watches;
    o.trace = (dir / "case.trace.jsonl").string();
    std::ostringstream out, err;
    SceneRun run;
    run.status = runner::Run(o, out, err);
    run.output = out.str();
    run.error = err.str();
    std::ifstream in(o.trace);
    for (std::string line; std::getline(in, line);) {
        const engine::Json j = engine::Json::parse(line, nullptr, false);
        if (j.is_object() && j.value("kind", "") == "watch") run.last[j["path"].get<std::string>()] = j["value"];
    }
    return run;
}

}  // namespace test
