/*
 * Captures the calling thread's stack, at most 64 frames, and turns it into text with C++ names
 * demangled where a symbol line holds one.
 */
#include "engine/core/stack_trace.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>

namespace engine {

std::string CurrentStackTrace(int skipFrames) {
    void* frames[64];
    const int n = backtrace(frames, 64);
    char** symbols = backtrace_symbols(frames, n);
    std::string out;
    for (int i = skipFrames; i < n; ++i) {
        std::string line = symbols ? symbols[i] : "?";
        // "binary(mangled+0x1f) [0x...]": demangle the name when there is one.
        auto open = line.find('('), plus = line.find('+', open == std::string::npos ? 0 : open);
        // In "app(_Z3foov+0x1f)" the part between bracket and plus is "_Z3foov", which becomes
        // "foo()"; with nothing between them the line stays as it is.
        if (open != std::string::npos && plus != std::string::npos && plus > open + 1) {
            std::string mangled = line.substr(open + 1, plus - open - 1);
            int status = 0;
            char* name = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
            if (status == 0 && name) line = line.substr(0, open + 1) + name + line.substr(plus);
            std::free(name);
        }
        out += "  at " + line + "\n";
    }
    // One block holds the array and its strings, so a single free releases both.
    std::free(symbols);
    return out;
}

}  // namespace engine
