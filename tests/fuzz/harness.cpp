/*
 * Gives the fuzz targets a scratch folder and a quiet way to run a scene. WriteInput empties the
 * folder, so a target calls it before WriteFile adds anything beside the input, and RunScene comes
 * last.
 */
#include "tests/fuzz/harness.h"

#include <unistd.h>

#include <fstream>
#include <ostream>

#include "apps/runner.h"
#include "engine/core/log.h"

namespace fuzz {

const std::filesystem::path& WorkDir() {
    // Removed when the process ends normally.
    struct Dir {
        // The process id keeps targets running side by side out of each other's files.
        std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("hollowlight-fuzz-" + std::to_string(::getpid()));
        Dir() { std::filesystem::create_directories(path); }
        ~Dir() {
            // With an error code, a failed removal does not throw out of the destructor.
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    static const Dir dir;
    return dir.path;
}

std::filesystem::path WriteFile(const std::string& name, const std::string& text) {
    const auto file = WorkDir() / name;
    // The temporary stream closes at the end of this statement, so the file is written out before
    // its path is returned.
    std::ofstream(file, std::ios::binary) << text;
    return file;
}

std::filesystem::path WriteInput(const std::string& name, const uint8_t* data, size_t size) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(WorkDir(), ec)) std::filesystem::remove_all(e.path(), ec);
    return WriteFile(name, std::string(reinterpret_cast<const char*>(data), size));
}

void RunScene(const std::filesystem::path& scene, const std::filesystem::path& input, double seconds) {
    runner::Options o;
    o.scene = scene.string();
    o.input = input.string();
    o.seconds = seconds;
    // Preferences stay in the scratch folder, so the next WriteInput clears whatever a run saved.
    o.prefs = (WorkDir() / "prefs.json").string();
    o.config = HL_SOURCE_DIR "/config";
    // A stream without a buffer discards all that is written to it.
    std::ostream null(nullptr);
    engine::SetConsoleLog(false);
    runner::Run(o, null, null);
}

}  // namespace fuzz
