#include "engine/services/settings.h"

#include <utility>

#include "engine/core/field_codecs.h"
#include "engine/core/registry.h"
#include "engine/files/scene_file.h"

namespace engine {

namespace {

// By file name, in registration order.
struct SettingsFiles : NamedTable<SettingsReader> {};

SettingsFiles& Files() {
    static SettingsFiles& table = TheRegistry().Table<SettingsFiles>();
    return table;
}

}  // namespace

void RegisterSettingsFile(std::string fileName, SettingsReader reader) {
    Files().Add(std::move(fileName), std::move(reader));
}

std::string LoadSettingsFile(const std::filesystem::path& file) {
    const SettingsReader* read = Files().Find(file.filename().string());
    if (!read) return file.string() + ": not a known settings file";
    Json content;
    if (auto e = ReadJsonFile(file, content); !e.empty()) return e;
    if (auto e = (*read)(content); e.Failed()) return file.string() + ": " + e.Message();
    return {};
}

std::string LoadSettings(const std::filesystem::path& folder) {
    for (auto& f : Files())
        if (auto e = LoadSettingsFile(folder / f.name); !e.empty()) return e;
    return {};
}

}  // namespace engine
