#pragma once
// Counts heap allocations of the whole program, so that a benchmark can show a frame allocates nothing.
#include <cstddef>

namespace bench {

size_t Allocations();

}  // namespace bench
