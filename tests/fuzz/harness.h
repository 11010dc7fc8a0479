#pragma once
// What every fuzz target shares: the input is written to a file of its own, and the loader reads
// it as it reads any file from outside. Loaders report errors; none may crash, hang or throw.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace fuzz {

// A folder of this process's own, emptied before each input.
const std::filesystem::path& WorkDir();
// Empties WorkDir(), then writes the input to WorkDir()/name and returns its path.
std::filesystem::path WriteInput(const std::string& name, const uint8_t* data, size_t size);
// Writes WorkDir()/name beside the input.
std::filesystem::path WriteFile(const std::string& name, const std::string& text);
// Runs a scene (and an input script, when given) as the runner does, for a few frames; output is dropped.
void RunScene(const std::filesystem::path& scene, const std::filesystem::path& input = {}, double seconds = 0.25);

}  // namespace fuzz

// The target's entry, as libFuzzer calls it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
