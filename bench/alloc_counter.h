#pragma once
// Counts heap allocations made through operator new, so a benchmark can show that a frame
// allocates nothing.
#include <cstddef>

namespace bench {
size_t AllocationCount();
}  // namespace bench
