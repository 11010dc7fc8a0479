// A state machine: the input is the fields of a StateMachine component, played for a few frames.
#include <string>

#include "tests/fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string fields(reinterpret_cast<const char*>(data), size);
    const std::string scene =
        R"({"scene": "Fuzz", "objects": [{"name": "M", "components": [{"type": "StateMachine", "fields": )" + fields +
        R"(}]}, {"name": "Other"}]})";
    fuzz::RunScene(fuzz::WriteInput("fuzz.scene.json", reinterpret_cast<const uint8_t*>(scene.data()), scene.size()));
    return 0;
}
