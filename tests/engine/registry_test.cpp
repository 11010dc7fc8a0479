/*
 * Checks that registration goes by name and that the first one holds, so repeating it keeps the
 * existing entry. Types, hooks run after a scene load and the general NamedTable are each tried
 * this way.
 */
#include "engine/core/registry.h"

#include "engine/files/scene_file.h"
#include "tests/support/world_fixture.h"

namespace {

using test::WorldTest;

class RegistryTest : public WorldTest {};

TEST_F(RegistryTest, RegisteringEverythingAgainChangesNothing) {
    const size_t count = engine::Types().All().size();
    const engine::TypeInfo* transform = engine::Types().Find("Transform");
    runner::RegisterAllTypes();
    EXPECT_EQ(engine::Types().All().size(), count);
    EXPECT_EQ(engine::Types().Find("Transform"), transform);
    for (const auto& t : engine::Types().All()) {
        SCOPED_TRACE(t->name);
        // Lookup by name and lookup by type must both lead to the very object that All holds.
        EXPECT_EQ(engine::Types().Find(t->name), t.get());
        EXPECT_EQ(engine::Types().Find(t->type), t.get());
    }
}

TEST_F(RegistryTest, AComponentKnowsItsRegisteredType) {
    engine::SceneObject& o = Spawn("O");
    EXPECT_EQ(o.GetTransform().Type(), engine::Types().Find("Transform"));
    EXPECT_EQ(o.GetTransform().Type(), engine::Types().Find<engine::Transform>());
}

TEST_F(RegistryTest, TheFirstRegistrationOfANameHolds) {
    // Static lets the lambdas reach the counters without capturing, and keeps them alive for as
    // long as a hook might run.
    static int first = 0, second = 0;
    engine::RegisterAfterSceneLoad("registry test hook", [](engine::World&) { ++first; });
    engine::RegisterAfterSceneLoad("registry test hook", [](engine::World&) { ++second; });
    ASSERT_EQ(LoadScene(R"({"objects": []})"), "");
    ASSERT_EQ(LoadScene(R"({"objects": []})"), "");
    // Two loads call the first hook once each; the second was refused, so its counter stays at 0.
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 0);
}

TEST_F(RegistryTest, ATableKeepsRegistrationOrderAndFindsByName) {
    engine::NamedTable<int> table;
    EXPECT_TRUE(table.Add("b", 1));
    EXPECT_TRUE(table.Add("a", 2));
    // A refused Add leaves the stored value at 1 and the size at 2.
    EXPECT_FALSE(table.Add("b", 3));
    ASSERT_EQ(table.Size(), 2u);
    EXPECT_EQ(table.At(0).name, "b");
    EXPECT_EQ(table.At(1).name, "a");
    ASSERT_NE(table.Find("b"), nullptr);
    EXPECT_EQ(*table.Find("b"), 1);
    EXPECT_EQ(table.IndexOf("a"), 1u);
    EXPECT_EQ(table.Find("c"), nullptr);
    EXPECT_EQ(table.IndexOf("c"), engine::NamedTable<int>::npos);
}

}  // namespace
