#pragma once
// The current call stack as text, one frame a line (for diagnostics that log where they are).
#include <string>

namespace engine {

std::string CurrentStackTrace(int skipFrames = 1);

}  // namespace engine
