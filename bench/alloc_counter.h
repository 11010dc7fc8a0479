#pragma once
// Counts heap allocations: the benchmark binaries replace the global operator new, so a
// benchmark can show that a frame in steady state allocates nothing.
#include <cstdint>

namespace bench {

// Allocations made through any form of operator new since the program started, on any thread.
uint64_t AllocationCount();

// Bullet allocates through its own hooks, not operator new: from this call on they are counted too.
void CountBulletAllocations();
// Allocations through operator new and, once they are counted, through Bullet's hooks.
uint64_t AllAllocationCount();

// Allocations since construction.
class AllocationScope {
public:
    AllocationScope() : start_(AllocationCount()) {}
    uint64_t Count() const { return AllocationCount() - start_; }

private:
    uint64_t start_;
};

}  // namespace bench
