// A preference file: opened, read through and saved again.
#include "engine/core/prefs.h"
#include "tests/fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    engine::PrefsStore store;
    store.Open(fuzz::WriteInput("prefs.json", data, size));
    // Each key is read as all three types, whatever the file stored under it, so the getters also
    // meet values of another type.
    for (const auto& key : store.Keys()) {
        (void)store.GetInt(key);
        (void)store.GetFloat(key);
        (void)store.GetString(key);
    }
    store.SetInt("fuzz", 1);
    store.Save();
    store.DiscardUnsaved();
    return 0;
}
