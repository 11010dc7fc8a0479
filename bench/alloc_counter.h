#pragma once
// Counts every heap allocation of the process, so a benchmark can show that a step allocates nothing.
#include <cstdint>

namespace bench {

uint64_t Allocations();

}  // namespace bench
