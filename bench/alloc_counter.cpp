// Replaces every form of the global operator new and delete with malloc and free plus a counter.
#include "bench/alloc_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include <LinearMath/btAlignedAllocator.h>

namespace {

// Both counters are constant-initialised, so an operator new that runs during static
// initialisation already finds them at zero. Relaxed order is enough because no other data is
// published through them.
std::atomic<uint64_t> gAllocations{0};
std::atomic<uint64_t> gBulletAllocations{0};

// Kept apart from gAllocations, so AllocationCount() never includes Bullet's own requests.
void* BulletAllocate(size_t n) {
    gBulletAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n);
}
void BulletFree(void* p) { std::free(p); }

// A request for zero bytes takes one, since malloc(0) may return null and OrThrow would then
// report a failure. The count rises before malloc, so a failed request counts too.
void* Allocate(std::size_t n) noexcept {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}

void* AllocateAligned(std::size_t n, std::align_val_t align) noexcept {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    const auto a = static_cast<std::size_t>(align);
    // aligned_alloc wants a size that is a multiple of the alignment.
    const std::size_t size = ((n ? n : 1) + a - 1) / a * a;
    // With n = 100 and an alignment of 64, size is 163 / 64 * 64 = 128.
    return std::aligned_alloc(a, size);
}

// Only the throwing forms of new pass through here; the nothrow forms hand the null back to their
// caller.
void* OrThrow(void* p) {
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace

namespace bench {
uint64_t AllocationCount() { return gAllocations.load(std::memory_order_relaxed); }
// Bullet's default hooks use malloc and free as well, so BulletFree can release blocks taken
// before the switch.
void CountBulletAllocations() { btAlignedAllocSetCustom(BulletAllocate, BulletFree); }
// Two separate loads, not one snapshot: another thread may allocate between them.
uint64_t AllAllocationCount() { return AllocationCount() + gBulletAllocations.load(std::memory_order_relaxed); }
}  // namespace bench

void* operator new(std::size_t n) { return OrThrow(Allocate(n)); }
void* operator new[](std::size_t n) { return OrThrow(Allocate(n)); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new(std::size_t n, std::align_val_t a) { return OrThrow(AllocateAligned(n, a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return OrThrow(AllocateAligned(n, a)); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return AllocateAligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return AllocateAligned(n, a);
}

// Every form of delete ends in free, which accepts null and takes blocks from both malloc and
// aligned_alloc, so size and alignment can be ignored.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
