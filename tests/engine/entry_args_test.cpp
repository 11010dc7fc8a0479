/*
 * Checks that a scene file can bind an event to an entry taking two floats by giving the argument
 * as a two-number array. Reflection names the event and the entry, loading the scene binds one to
 * the other, and invoking the event runs the entry, whose effect is read back from the component.
 */
#include "tests/support/world_fixture.h"

namespace {

// An entry of two floats, reached from a scene-bound event with the argument [x, y].
class TwoFloats final : public engine::Component {
public:
    engine::SceneEvent onFire;
    float x = 0, y = 0;
    void Kick(float a, float b) {
        // Adds instead of assigning, so a repeated call would show: one call leaves x at -2, two
        // would leave -4.
        x += a;
        y += b;
    }
    static void Reflect(engine::Reflector<TwoFloats>& r) {
        r.Field("onFire", &TwoFloats::onFire).Entry("Kick", &TwoFloats::Kick);
    }
};

class EntryArgsTest : public test::WorldTest {};

TEST_F(EntryArgsTest, TwoFloatEntryTakesAPairFromTheSceneFile) {
    engine::Register<TwoFloats>("EntryArgsTwoFloats");
    ASSERT_EQ(LoadScene(R"({ "objects": [ { "name": "A", "components": [ { "type": "EntryArgsTwoFloats", "fields": {
        "onFire": [ { "object": "A", "component": "EntryArgsTwoFloats", "entry": "Kick", "arg": [-2, 0.5] } ] } } ] } ] })"),
              "");
    auto* c = World().FindAny("A")->GetComponent<TwoFloats>();
    c->onFire.Invoke();
    EXPECT_FLOAT_EQ(c->x, -2.f);
    EXPECT_FLOAT_EQ(c->y, 0.5f);
    // A lone number cannot fill two parameters, so the load has to return an error text instead of
    // the empty string that means success.
    EXPECT_NE(LoadScene(R"({ "objects": [ { "name": "A", "components": [ { "type": "EntryArgsTwoFloats", "fields": {
        "onFire": [ { "object": "A", "component": "EntryArgsTwoFloats", "entry": "Kick", "arg": 3 } ] } } ] } ] })"),
              "");
}

}  // namespace
