#pragma once
// The world's one random generator (xoshiro128**, seeded through splitmix64). A draw never
// allocates. Tests can script the next results; the generator resumes when the script runs out.
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include <glm/glm.hpp>

namespace engine {

class Random {
public:
    explicit Random(uint64_t seed = 12345);

    // Restarts the sequence; a queued script is kept.
    void Seed(uint64_t seed);

    int Range(int a, int b);        // a to b − 1; a when b <= a
    float Range(float a, float b);  // between a and b, both ends included; a > b is fine
    float Value();                  // 0 to 1, both ends included
    glm::vec2 InsideUnitCircle();   // length <= 1
    glm::vec3 InsideUnitSphere();   // length <= 1
    glm::vec3 OnUnitSphere();       // length 1

    // Queued values are the results of the next draws, in order: an int draw returns the value
    // truncated towards zero (saturated to the int range, NaN → 0), a float draw the value as is,
    // a vector draw takes its components x, y[, z] from the queue (0 for any the queue lacks).
    // Scripts append to what is still queued.
    void Script(std::initializer_list<double> values);
    void Script(const std::vector<double>& values);
    size_t ScriptedLeft() const { return script_.size() - scriptPos_; }
    void ClearScript();

private:
    uint32_t Next();
    float Unit();    // generator only: 0 to 1 inclusive
    float Signed();  // generator only: −1 to 1 inclusive
    bool TakeScripted(double& out);
    void TakeScriptedComponents(float* out, int count);

    std::array<uint32_t, 4> state_{};
    std::vector<double> script_;
    size_t scriptPos_ = 0;
};

}  // namespace engine
