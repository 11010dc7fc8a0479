/*
 * Checks line points, the bone list of a skinned mesh read from scene text, and the copying of an
 * object tree. Each test builds its objects through the world fixture, by Spawn or LoadScene, then
 * reads the components back. The copy test also steps the world, because the start step and the
 * delayed destroy need frames to pass. Its probe component records the field value present at its
 * creation step, which shows whether copied fields arrive before that step or after it.
 */
#include "engine/core/instantiate.h"
#include "engine/physics/physics.h"
#include "engine/render/line_skinned_renderers.h"
#include "tests/support/world_fixture.h"

namespace {

using engine::LogLevel;
using engine::SceneObject;

class RenderTest : public test::WorldTest {};

TEST_F(RenderTest, LinePointsGrowAndRefuseOutsideIndices) {
    auto& line = Spawn("L").AddComponent<engine::LineRenderer>();
    EXPECT_EQ(line.positionCount(), 2);
    line.SetPosition(1, {1, 2, 3});
    EXPECT_EQ(line.GetPosition(1), glm::vec3(1, 2, 3));
    // Two points make 0 and 1 the valid indices. Index 2 is refused with an error; the list grows
    // through SetPositionCount.
    line.SetPosition(2, {0, 0, 0});
    EXPECT_TRUE(Logged(LogLevel::Error, "outside"));
    line.SetPositionCount(3);
    EXPECT_EQ(line.GetPosition(2), glm::vec3(0.f));
}

TEST_F(RenderTest, SkinnedMeshLoadsBonesWithEmptySlots) {
    ASSERT_EQ(LoadScene(R"({ "objects": [
        { "name": "Hips", "children": [ { "name": "Hand" } ] },
        { "name": "Mesh", "components": [ { "type": "SkinnedMeshRenderer", "fields": {
            "bones": [ { "object": "Hips" }, null, { "object": "Hips/Hand" } ], "rootBone": { "object": "Hips" } } } ] },
        { "name": "Tracer", "components": [ { "type": "LineRenderer", "fields": { "positions": [[0, 0, 0], [0, 0, 5]] } } ] } ] })"),
              "");
    auto* mesh = World().FindAny("Mesh")->GetComponent<engine::SkinnedMeshRenderer>();
    ASSERT_EQ(mesh->bones.size(), 3u);
    // The null entry keeps its slot, so the hand stays at index 2 and bone indices still match the
    // list in the file.
    EXPECT_FALSE(mesh->bones[1]);
    EXPECT_EQ(mesh->bones[2]->Owner().Path(), "Hips/Hand");
    EXPECT_EQ(mesh->rootBone->Owner().name, "Hips");
    EXPECT_EQ(World().FindAny("Tracer")->GetComponent<engine::LineRenderer>()->GetPosition(1).z, 5.f);
}

// Counts its creation, enable and start steps, and what field value its creation step saw.
class Probe final : public engine::Component {
public:
    int value = 0;
    // No test uses -1 as a value, so it means that Awake has not run.
    int awakeSaw = -1;
    int starts = 0;
    static void Reflect(engine::Reflector<Probe>& r) { r.Field("value", &Probe::value); }

private:
    void Awake() override { awakeSaw = value; }
    void Start() override { ++starts; }
};

TEST_F(RenderTest, InstantiateCopiesTheTreeAtTheTemplatesPoseWithoutParent) {
    engine::Register<Probe>("RenderTestProbe");
    SceneObject& holder = Spawn("Holder");
    holder.GetTransform().SetPosition({10, 0, 0});
    SceneObject& tpl = Spawn("Tpl", &holder.GetTransform());
    tpl.tag = "Enemy";
    tpl.layer = 3;
    tpl.GetTransform().SetLocalPosition({1, 2, 3});
    tpl.GetTransform().SetLocalScale({2, 2, 2});
    tpl.AddComponent<Probe>().value = 7;
    tpl.AddComponent<engine::BoxCollider>().size = {3, 3, 3};
    SceneObject& child = Spawn("Part", &tpl.GetTransform());
    child.GetTransform().SetLocalPosition({0, 1, 0});
    child.AddComponent<engine::LineRenderer>().endWidth = 0.5f;
    SceneObject& off = Spawn("Off", &tpl.GetTransform());
    off.SetActive(false);
    auto& offProbe = off.AddComponent<Probe>();
    offProbe.value = 4;

    SceneObject& copy = engine::Instantiate(tpl);
    EXPECT_EQ(copy.name, "Tpl (Clone)");
    EXPECT_EQ(copy.tag, "Enemy");
    EXPECT_EQ(copy.layer, 3);
    EXPECT_EQ(copy.GetTransform().Parent(), nullptr);
    // The copy has no parent, so it takes the template's world position: the holder's (10, 0, 0)
    // plus the local (1, 2, 3).
    EXPECT_EQ(copy.GetTransform().Position(), glm::vec3(11, 2, 3));
    EXPECT_EQ(copy.GetTransform().LocalScale(), glm::vec3(2, 2, 2));
    auto* p = copy.GetComponent<Probe>();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->value, 7);
    EXPECT_EQ(p->awakeSaw, 7);  // its creation step saw the copied fields
    EXPECT_EQ(copy.GetComponent<engine::BoxCollider>()->size, glm::vec3(3, 3, 3));
    ASSERT_EQ(copy.GetTransform().ChildCount(), 2);
    EXPECT_FLOAT_EQ(copy.GetTransform().Child(0)->Owner().GetComponent<engine::LineRenderer>()->endWidth, 0.5f);
    EXPECT_EQ(copy.GetTransform().Child(0)->LocalPosition(), glm::vec3(0, 1, 0));
    SceneObject& offCopy = copy.GetTransform().Child(1)->Owner();
    EXPECT_FALSE(offCopy.ActiveSelf());
    EXPECT_EQ(offCopy.GetComponent<Probe>()->awakeSaw, -1);  // inactive: not created yet
    Step();
    EXPECT_EQ(p->starts, 1);
    World().Destroy(copy, 0.1f);
    // 0.05 s is short of the 0.1 s delay, so the copy is still found; the next 0.1 s passes it.
    // The template must outlive its copy.
    StepFor(0.05f);
    EXPECT_NE(World().FindAny("Tpl (Clone)"), nullptr);
    StepFor(0.1f);
    EXPECT_EQ(World().FindAny("Tpl (Clone)"), nullptr);
    EXPECT_NE(World().FindAny("Holder/Tpl"), nullptr);
}

}  // namespace
