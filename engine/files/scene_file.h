#pragma once
// Scene files (JSON): objects, components with fields by name, state machines, globals and assets.
// A load that fails changes nothing; its error names the file and the place.
#include <filesystem>
#include <functional>
#include <string>

#include "engine/core/scene.h"

namespace engine {

class JsonView;

// Limits on what a JSON file may be (README, "Limits on input").
inline constexpr unsigned long long kMaxJsonFileBytes = 64ull << 20;  // a larger file is refused unread
inline constexpr int kMaxJsonDepth = 1024;                            // lists and objects within each other
inline constexpr int kMaxObjectDepth = 256;                           // scene objects within each other
inline constexpr double kMinFixedDeltaTime = 0.0001, kMaxFixedDeltaTime = 10;
inline constexpr double kMaxTimeScale = 100;

// Reads a JSON file; the error names the file and, for malformed JSON, the line and column. What is
// not a regular file (a FIFO, a device, a directory) is refused without waiting on it.
[[nodiscard]] std::string ReadJsonFile(const std::filesystem::path& file, Json& out);
// The same for text already read; name stands for the file in errors.
[[nodiscard]] std::string ParseJsonText(const std::string& text, const std::string& name, Json& out);

struct SceneLoad {
    World& world;
    LoadContext& ctx;
    std::filesystem::path folder;  // the scene file's folder, for files it names
    // Work that a section defers until the load is known to succeed.
    std::vector<std::function<void()>> beforeAwake;  // after the old scene is gone, before creation steps
    std::vector<std::function<void()>> afterAwake;
};

// Later engine parts add top-level scene keys ("navigation", "inputActions", ...) and object keys ("colliders").
using SceneSectionReader = std::function<LoadError(const Json& value, SceneLoad& load)>;
using ObjectKeyReader = std::function<LoadError(SceneObject& staged, const JsonView& value, SceneLoad& load)>;
void RegisterSceneSection(std::string key, SceneSectionReader reader);
void RegisterObjectKey(std::string key, ObjectKeyReader reader);
// Runs after every successful load, once the new scene's creation steps have run (start-up hooks).
void RegisterAfterSceneLoad(std::string name, std::function<void(World&)> hook);

// Loads as the engine loads a scene: objects marked to survive stay, every other object goes.
// Returns an empty string on success, else the error.
[[nodiscard]] std::string LoadScene(World& world, const std::filesystem::path& file);
[[nodiscard]] std::string LoadSceneJson(World& world, const Json& scene, const std::string& fileName,
                                        const std::filesystem::path& folder = {});

}  // namespace engine
