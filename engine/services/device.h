#pragma once
// The device the game runs on: model, operating system, region, system language and touch
// screen. Input scripts set it ("device-info") before the scene starts.
#include <string>
#include <string_view>

#include "engine/core/scene.h"

namespace engine {

struct DeviceInfo {
    std::string model = "Simulated Phone";
    std::string operatingSystem = "Android 14";
    std::string region = "US";    // two-letter ISO 3166 code, as the device reports it
    std::string language = "en";  // ISO 639-1 code of the system language
    bool touch = true;

    // Whether the system language is the one given by its ISO 639-1 code. Language codes do not
    // depend on case, and a regional variant ("ru-RU", "ru_BY") is still its language.
    bool SystemLanguageIs(std::string_view code) const;
};

class DeviceModule final : public WorldModule {
public:
    explicit DeviceModule(World&) {}
    DeviceInfo info;
};

inline DeviceInfo& Device(World& world) { return world.Module<DeviceModule>().info; }

// The "device-info" input-script kind.
void RegisterDeviceTypes();

}  // namespace engine
