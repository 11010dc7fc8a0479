// A scene file, loaded and played for a few frames.
#include "tests/fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::RunScene(fuzz::WriteInput("fuzz.scene.json", data, size));
    return 0;
}
