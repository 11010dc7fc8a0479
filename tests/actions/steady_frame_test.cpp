// Running actions: once warmed up, a frame in which nothing changes allocates nothing.
#include <gtest/gtest.h>

#include "bench/alloc_counter.h"
#include "tests/support/world_fixture.h"

namespace {

using SteadyFrameTest = test::WorldTest;

// Holds three array watchers, over text, object references and asset references, to zero heap
// allocations across 120 unchanged frames. The scene is loaded, stepped until first-time work is
// over, measured, and then changed once to show that the watchers were still comparing.
TEST_F(SteadyFrameTest, AWatchedArrayThatDoesNotChangeAllocatesNothingPerFrame) {
    ASSERT_EQ(LoadScene(R"({
      "assets": [ { "name": "Key", "type": "Texture" } ],
      "objects": [
        { "name": "Rat" },
        { "name": "Story", "components": [ { "type": "StateMachine", "fields": {
            "name": "Main", "start": "Watch",
            "variables": {
              "Names": { "type": "array", "elementType": "string",
                         "value": ["a long enough text to live on the heap, not in the string", "", "b"] },
              "Things": { "type": "array", "elementType": "object", "value": [ { "object": "Rat" }, null ] },
              "Keys": { "type": "array", "elementType": "asset", "value": [ { "asset": "Key" } ] } },
            "states": [ { "name": "Watch", "actions": [
              { "type": "DetectFsmArrayChange", "params": { "targetArray": { "var": "Names" }, "changedEvent": "NAMES" } },
              { "type": "DetectFsmArrayChange", "params": { "targetArray": { "var": "Things" }, "changedEvent": "THINGS" } },
              { "type": "DetectFsmArrayChange", "params": { "targetArray": { "var": "Keys" }, "changedEvent": "KEYS" } }
            ] } ] } } ] } ] })"),
              "");
    // Entering the state and other first-time work may allocate, so it is done before the counter
    // starts.
    for (int i = 0; i < 10; ++i) Step();
    {
        // Lives in its own block, so the change and the event further down fall outside the
        // counted stretch.
        const bench::AllocationScope allocations;
        for (int i = 0; i < 120; ++i) Step();
        EXPECT_EQ(allocations.Count(), 0u);
    }
    EXPECT_TRUE(events.empty());
    // Still watching.
    engine::StateMachine& main = *engine::StateMachine::Find(*World().Find("Story"), "Main");
    // Index 1 held the empty string. Without this change the test would also pass for watchers
    // that had stopped looking.
    main.Variables().Find("Names")->SetItem(1, std::string("c"));
    Step();
    EXPECT_EQ(CountEvents("NAMES"), 1);
}

}  // namespace
