// An input script, played over a small scene that has something for each kind of event to reach.
#include "tests/fuzz/harness.h"

namespace {
const char* const kScene = R"({"scene": "Fuzz", "objects": [
  {"name": "Player", "tag": "Player", "components": [{"type": "StateMachine", "fields": {"name": "Life",
    "states": [{"name": "Idle", "transitions": {"GO": "Moving"}}, {"name": "Moving"}], "start": "Idle"}}]},
  {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [{"name": "Button"}]}
]})";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto script = fuzz::WriteInput("fuzz.input.json", data, size);
    fuzz::RunScene(fuzz::WriteFile("fuzz.scene.json", kScene), script, 0.5);
    return 0;
}
