#pragma once
// Counts heap allocations: the benchmark binaries replace the global operator new, so a
// benchmark can show that a frame in steady state allocates nothing.
#include <cstdint>

namespace bench {

// Allocations made through any form of operator new since the program started, on any thread.
uint64_t AllocationCount();

// Allocations since construction.
class AllocationScope {
public:
    AllocationScope() : start_(AllocationCount()) {}
    uint64_t Count() const { return AllocationCount() - start_; }

private:
    uint64_t start_;
};

}  // namespace bench
