// A sweeping lock and a running quick-time countdown: once warmed up, a frame allocates nothing.
#include <atomic>
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "engine/ui.h"
#include "puzzles/timing_challenges.h"
#include "tests/support/world_fixture.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

namespace {
void* Allocate(std::size_t n) noexcept {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
}  // namespace

// Every unaligned form, so that all of them pair malloc with free (the sanitizers check it).
void* operator new(std::size_t n) {
    if (void* p = Allocate(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    if (void* p = Allocate(n)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
// The pair is malloc and free throughout; the compiler cannot see that across the replacement.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using SteadyFrameTest = test::WorldTest;

TEST_F(SteadyFrameTest, ASweepingLockAndACountdownAllocateNothingPerFrame) {
    ASSERT_EQ(LoadScene(R"({
      "inputActions": [ { "name": "Pick", "kind": "button" }, { "name": "Dodge", "kind": "button" } ],
      "objects": [
        { "name": "Story", "components": [ { "type": "StateMachine", "fields": {
            "name": "Main", "start": "A", "states": [ { "name": "A", "actions": [] } ] } } ] },
        { "name": "Canvas", "components": [ { "type": "Canvas" } ], "children": [
          { "name": "Panel", "active": false,
            "components": [ { "type": "RectTransform", "fields": { "sizeDelta": [400, 60] } } ], "children": [
              { "name": "Arrow", "components": [ { "type": "RectTransform", "fields": { "sizeDelta": [20, 60] } },
                                                 { "type": "Image" } ] },
              { "name": "Box", "components": [ { "type": "RectTransform", "fields": { "sizeDelta": [50, 60] } },
                                               { "type": "Image" } ] } ] },
          { "name": "Dodge", "components": [ { "type": "Image" }, { "type": "Button" } ] },
          { "name": "QTE", "active": false, "components": [ { "type": "QuickTimeEvent", "fields": {
              "qteAction": { "action": "Dodge" }, "qteButton": { "object": "Canvas/Dodge" },
              "timerImage": { "object": "Canvas/QTE/Timer" }, "timeLimit": 100,
              "targetFsm": { "object": "Story", "machine": "Main" } } } ],
            "children": [ { "name": "Timer", "components": [ { "type": "Image" } ] } ] } ] },
        { "name": "Lock", "components": [ { "type": "LockMiniGame", "fields": {
            "panels": [ { "screen": { "object": "Canvas/Panel", "component": "RectTransform" },
                          "arrow": { "object": "Canvas/Panel/Arrow", "component": "RectTransform" },
                          "box": { "object": "Canvas/Panel/Box", "component": "RectTransform" } } ],
            "pressAction": { "action": "Pick" },
            "targetFsm": { "object": "Story", "machine": "Main" } } } ] } ] })"),
              "");
    Step();
    auto* lock = World().FindAny("Lock")->GetComponent<puzzles::LockMiniGame>();
    auto* qte = World().FindAny("Canvas/QTE")->GetComponent<puzzles::QuickTimeEvent>();
    lock->StartMiniGame();
    World().FindAny("Canvas/QTE")->SetActive(true);
    for (int i = 0; i < 30; ++i) Step();  // warm up: every buffer reaches its size
    ASSERT_TRUE(lock->IsActive());
    ASSERT_TRUE(qte->IsActive());
    const float before = lock->ArrowT();
    counting = true;
    for (int i = 0; i < 120; ++i) Step();
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_NE(lock->ArrowT(), before);
    EXPECT_TRUE(qte->IsActive());
}

}  // namespace
