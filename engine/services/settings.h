#pragma once
// Settings files: JSON files in the game's settings folder (config/), read once at start. Values
// that come from outside the code (the games service's identifiers, for instance) live there, so
// a build never holds them as its only copy.
#include <filesystem>
#include <functional>
#include <string>

#include "engine/core/reflect.h"

namespace engine {

// Reads a file's parsed content; returns an error naming the place ("key \"x\": ..."), empty on
// success. A reader that fails must leave what it fills as it was.
using SettingsReader = std::function<LoadError(const Json& content)>;

// Registering a file name twice keeps the later reader.
void RegisterSettingsFile(std::string fileName, SettingsReader reader);

// Reads every registered file from the folder, in registration order. A missing, malformed or
// rejected file stops the load; the error names the file and the place.
[[nodiscard]] std::string LoadSettings(const std::filesystem::path& folder);

// Reads one settings file with the reader registered under its file name.
[[nodiscard]] std::string LoadSettingsFile(const std::filesystem::path& file);

}  // namespace engine
