#pragma once
// The world's clocks. The world advances by a frame time its caller gives, never by the wall clock.
#include <cstdint>

namespace engine {

// A frame takes at most this many fixed steps, whatever its clocks say (README, "Limits on input").
inline constexpr int kMaxFixedStepsPerFrame = 4096;

struct Time {
    double time = 0;      // scaled seconds since start; stands still at time scale 0
    float deltaTime = 0;  // scaled frame time (the fixed step inside fixed steps)
    float unscaledDeltaTime = 0;
    double realtimeSinceStartup = 0;  // ignores the time scale
    double fixedTime = 0;
    float fixedDeltaTime = 0.02f;
    float timeScale = 1;
    float maximumDeltaTime = 1.f / 3.f;  // caps fixed-step catch-up per frame
    uint64_t frameCount = 0;
    int targetFrameRate = -1;
    int vSyncCount = 1;
    bool inFixedStep = false;
};

}  // namespace engine
