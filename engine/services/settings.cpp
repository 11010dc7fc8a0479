/*
 * Pairs settings file names with readers in one list for the whole process, and hands each file's
 * parsed JSON to its reader. Readers must be registered before the load; errors come back as text,
 * empty for success.
 */
#include "engine/services/settings.h"

#include <utility>
#include <vector>

#include "engine/core/field_codecs.h"
#include "engine/files/scene_file.h"

namespace engine {

namespace {

struct SettingsFile {
    std::string name;
    SettingsReader reader;
};

// Built on the first call, so registration also works from another file's static initialiser.
std::vector<SettingsFile>& Files() {
    static std::vector<SettingsFile> files;
    return files;
}

}  // namespace

void RegisterSettingsFile(std::string fileName, SettingsReader reader) {
    for (auto& f : Files())
        if (f.name == fileName) {
            f.reader = std::move(reader);
            return;
        }
    Files().push_back({std::move(fileName), std::move(reader)});
}

std::string LoadSettingsFile(const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    for (auto& f : Files()) {
        // Only the last path component is compared, so the folder plays no part.
        if (f.name != name) continue;
        Json content;
        if (auto e = ReadJsonFile(file, content); !e.empty()) return e;
        if (auto e = f.reader(content); !e.empty()) return file.string() + ": " + e;
        return {};
    }
    return file.string() + ": not a known settings file";
}

std::string LoadSettings(const std::filesystem::path& folder) {
    for (auto& f : Files())
        if (auto e = LoadSettingsFile(folder / f.name); !e.empty()) return e;
    return {};
}

}  // namespace engine
