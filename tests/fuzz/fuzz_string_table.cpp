// A string table file, read as a table load reads it.
#include <memory>

#include "engine/ui/localization.h"
#include "tests/fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<engine::StringTable> table;
    if (engine::StringTable::Read(fuzz::WriteInput("Menu_en.json", data, size), "Menu", "en", table).empty() && table)
        (void)table->Find("TITLE");
    return 0;
}
