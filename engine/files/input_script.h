#pragma once
// Input scripts (JSON): timed input that a playtest gives the world. Each event has one key
// naming its kind; engine parts add kinds ("action", "key", "ads", ...) beside the core ones.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/scene.h"

namespace engine {

using ScriptAction = std::function<void(World&)>;

struct ScriptContext {
    std::string file;
    std::filesystem::path folder;  // the script's folder, for files it names
    size_t index = 0;              // the event's place in the list
};

// Reads one event's value; returns an error, or sets `out` to what the event does.
using ScriptEventReader = std::function<LoadError(const Json& value, ScriptContext& ctx, ScriptAction& out)>;
void RegisterScriptEvent(std::string kind, ScriptEventReader reader);

struct ScriptEvent {
    double time = 0;
    std::string kind;
    ScriptAction apply;
};

class InputScript {
public:
    // The error names the file and the event.
    [[nodiscard]] std::string Load(const std::filesystem::path& file);
    [[nodiscard]] std::string LoadJson(const Json& script, const std::string& fileName,
                                       const std::filesystem::path& folder);

    // Events at time 0 that must apply before the scene starts (device information).
    void ApplyBeforeStart(World& world);
    // Applies every event whose time the world's real time has reached.
    void ApplyDue(World& world);
    size_t Remaining() const { return events_.size() - next_; }

private:
    std::vector<ScriptEvent> events_;
    size_t next_ = 0;
};

// Kinds that must run before the scene starts when their time is 0.
void MarkBeforeStartKind(std::string kind);

// A world module that plays an input script at the start of each frame's input phase.
class ScriptPlayer final : public WorldModule {
public:
    explicit ScriptPlayer(World& w) : world_(w) {}
    int Priority() const override { return -100; }  // before devices read their state
    void Play(InputScript script) { script_ = std::move(script); }
    void Input() override { script_.ApplyDue(world_); }

private:
    World& world_;
    InputScript script_;
};

}  // namespace engine
