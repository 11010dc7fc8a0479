/*
 * Checks a double that mirrors a player: where it stands, how its body and head turn, and which
 * animator parameters it receives. Each test builds a JSON scene with MirrorScene; Load reads it,
 * fetches the components and runs one Step, so the reflection has already been applied when the
 * assertions begin. A test that changes an input afterwards needs another Step before the double
 * shows it. Positions and look angles are fixed in the scene text, and the expected numbers derive
 * from them.
 */
#include <gtest/gtest.h>

#include "engine/render/animator.h"
#include "engine/render/camera_rig.h"
#include "engine/state_machines/state_machine.h"
#include "presentation/mirror_reflection.h"
#include "tests/support/world_fixture.h"

namespace {

using presentation::MirrorReflection;

// The player's animator defines "jump" as a trigger, so the double must receive 0 for it.
std::string MirrorScene(const std::string& extraFields = "", bool withAim = true, bool withFsm = true) {
    // The optional pieces bring their own comma: aim follows another component, so its comma
    // leads, while fsm opens its field list, so its comma trails. Either can be left out and the
    // JSON stays valid.
    std::string aim =
        withAim
            ? R"(, { "type": "FirstPersonAim", "fields": { "horizontalAxis": { "value": 30 }, "verticalAxis": { "value": 20 } } })"
            : "";
    std::string fsm = withFsm ? R"("playerFsm": { "object": "Player", "machine": "Body" },)" : "";
    // extraFields lands at the end of the MirrorReflection fields, so it must begin with a comma,
    // and a key repeated there replaces the one written earlier.
    return R"({ "objects": [
      { "name": "Player", "position": [3, 1, -2], "rotation": [10, 70, 5], "components": [
          { "type": "Animator", "fields": { "parameters": [
              { "name": "idle", "type": "int", "value": 2 }, { "name": "Forward", "type": "float", "value": 0.75 },
              { "name": "jump", "type": "trigger", "value": true }, { "name": "Side", "type": "float", "value": -0.5 } ] } },
          { "type": "StateMachine", "fields": { "name": "Body", "variables": { "Crouch": { "type": "bool", "value": true } },
              "start": "Idle", "states": [ { "name": "Idle", "actions": [] } ] } } ] },
      { "name": "Mirror", "position": [5, 0, 0] },
      { "name": "VCam", "components": [ { "type": "VirtualCamera" })" +
           aim + R"( ] },
      { "name": "Double", "components": [
          { "type": "Animator", "fields": { "parameters": [
              { "name": "idle", "type": "int" }, { "name": "Forward", "type": "float" }, { "name": "jump", "type": "int", "value": 9 },
              { "name": "Side", "type": "float" }, { "name": "Crouch", "type": "bool" } ] } },
          { "type": "MirrorReflection", "fields": { )" +
           fsm + R"(
              "player": { "object": "Player" }, "mirrorCenter": { "object": "Mirror" },
              "mirrorBody": { "object": "Double/Body" }, "mirrorHead": { "object": "Double/Body/Head" },
              "sourceAnimator": { "object": "Player" }, "mirrorAnimator": { "object": "Double" },
              "virtualCamera": { "object": "VCam" } )" +
           extraFields + R"( } } ],
        "children": [ { "name": "Body", "children": [ { "name": "Head", "rotation": [0, 40, 0] } ] } ] } ] })";
}

class MirrorReflectionTest : public test::WorldTest {
protected:
    // Returns void because gtest's ASSERT macros need a void function; what it finds goes into the
    // fields instead.
    void Load(const std::string& scene) {
        ASSERT_EQ(LoadScene(scene), "");
        mirror = World().FindAny("Double")->GetComponent<MirrorReflection>();
        body = &World().FindAny("Double/Body")->GetTransform();
        head = &World().FindAny("Double/Body/Head")->GetTransform();
        doubleAnim = World().FindAny("Double")->GetComponent<engine::Animator>();
        aim = World().FindAny("VCam")->GetComponent<engine::FirstPersonAim>();
        Step();
    }
    MirrorReflection* mirror = nullptr;
    engine::Transform* body = nullptr;
    engine::Transform* head = nullptr;
    engine::Animator* doubleAnim = nullptr;
    // Has no component behind it when the scene is built with withAim false, so only tests that
    // keep the aim may write through it.
    engine::FirstPersonAim* aim = nullptr;
};

// Only x is mirrored: the player is at x = 3 and the mirror at x = 5, so the double stands at 2 *
// 5 - 3 = 7, while y = 1 and z = -2 carry over.
TEST_F(MirrorReflectionTest, TheDoubleStandsAtTheReflectionAcrossTheMirrorPlane) {
    Load(MirrorScene());
    EXPECT_EQ(mirror->reflectedPosition, glm::vec3(7, 1, -2));
    glm::vec3 p = World().FindAny("Double")->GetTransform().Position();
    EXPECT_NEAR(p.x, 7.f, 1e-5f);
    EXPECT_NEAR(p.y, 1.f, 1e-5f);
    EXPECT_NEAR(p.z, -2.f, 1e-5f);
}

TEST_F(MirrorReflectionTest, TheBodyTakesItsYawFromTheLookAndItsPitchAndRollFromThePlayer) {
    Load(MirrorScene());
    struct Row {
        float yaw, bodyYaw;
    };
    // Body yaw is 180 minus the look yaw: 180 - 30 = 150 and 180 - (-30) = 210. The player's own
    // yaw of 70 plays no part; the pitch of 10 and roll of 5 do come from the player's rotation.
    for (auto row : std::vector<Row>{{30.f, 150.f}, {-30.f, 210.f}}) {
        SCOPED_TRACE(row.yaw);
        aim->horizontalAxis.value = row.yaw;
        Step();
        glm::vec3 e = body->GetEulerAngles();
        EXPECT_NEAR(e.y, row.bodyYaw, 1e-3f);
        EXPECT_NEAR(e.x, 10.f, 1e-3f);
        EXPECT_NEAR(e.z, 5.f, 1e-3f);
    }
}

TEST_F(MirrorReflectionTest, TheHeadIsPitchedByTheLookRelativeToTheBodyWhateverItsPose) {
    Load(MirrorScene());
    // Multiplying by the inverse body rotation gives the head's rotation in the body's frame. The
    // result must be the vertical look of 20 alone, so the yaw of 40 written in the scene has to
    // be gone.
    glm::vec3 rel = engine::EulerAngles(glm::inverse(body->Rotation()) * head->Rotation());
    EXPECT_NEAR(rel.x, 20.f, 1e-3f);
    // DeltaAngle compares around the circle, so a yaw reported as 359.9999 still counts as close
    // to 0.
    EXPECT_NEAR(engine::DeltaAngle(0.f, rel.y), 0.f, 1e-3f);
    EXPECT_NEAR(engine::DeltaAngle(0.f, rel.z), 0.f, 1e-3f);
}

TEST_F(MirrorReflectionTest, ParametersAreCopiedByNameAndTypeAndCrouchComesFromTheMachine) {
    Load(MirrorScene());
    EXPECT_EQ(doubleAnim->GetInteger("idle"), 2);
    EXPECT_FLOAT_EQ(doubleAnim->GetFloat("Forward"), 0.75f);
    EXPECT_EQ(doubleAnim->GetInteger("jump"), 0);  // a trigger on the player is not an int
    EXPECT_FLOAT_EQ(doubleAnim->GetFloat("Side"), -0.5f);
    EXPECT_TRUE(doubleAnim->GetBool("Crouch"));
    EXPECT_TRUE(mirror->crouch);
}

TEST_F(MirrorReflectionTest, CrouchFollowsAnotherMachineAndAVariableMadeAnew) {
    Load(MirrorScene());
    ASSERT_TRUE(mirror->crouch);
    // Hides the fixture's body, which is a Transform; in this test the name means the player's
    // state machine.
    auto& body = *World().FindAny("Player")->GetComponent<engine::StateMachine>();
    // The variable dropped and made again, with another value.
    body.Variables().Remove("Crouch");
    body.Variables().Add("Crouch", engine::VarType::Bool, false);
    Step();
    EXPECT_FALSE(mirror->crouch);
    body.Variables().Find("Crouch")->Set(engine::Value(true));
    Step();
    EXPECT_TRUE(mirror->crouch);
    EXPECT_TRUE(doubleAnim->GetBool("Crouch"));
    // Another machine, then one without the variable.
    auto& other = Spawn("Other").AddComponent<engine::StateMachine>();
    other.Variables().Add("Crouch", engine::VarType::Bool, false);
    // The player's machine holds true at this point and the new one false, so reading false proves
    // that the reference is followed on the next Step.
    mirror->playerFsm = engine::Ref<engine::StateMachine>(&other);
    Step();
    EXPECT_FALSE(mirror->crouch);
    other.Variables().Find("Crouch")->Set(engine::Value(true));
    Step();
    EXPECT_TRUE(mirror->crouch);
    // Crouch was true just before, so false here shows that a machine lacking the variable resets
    // the value and that the reset reaches the animator too.
    auto& bare = Spawn("Bare").AddComponent<engine::StateMachine>();
    mirror->playerFsm = engine::Ref<engine::StateMachine>(&bare);
    Step();
    EXPECT_FALSE(mirror->crouch);
    EXPECT_FALSE(doubleAnim->GetBool("Crouch"));
}

TEST_F(MirrorReflectionTest, WithoutAimOrMachineThePositionAndAnimationStillFollow) {
    Load(MirrorScene("", /*withAim=*/false, /*withFsm=*/false));
    EXPECT_EQ(mirror->reflectedPosition, glm::vec3(7, 1, -2));
    EXPECT_NEAR(engine::DeltaAngle(0.f, body->GetEulerAngles().y), 0.f, 1e-3f);  // keeps its rotation
    EXPECT_NEAR(head->LocalEulerAngles().y, 40.f, 1e-3f);
    EXPECT_EQ(doubleAnim->GetInteger("idle"), 2);
    EXPECT_FALSE(doubleAnim->GetBool("Crouch"));  // the last value, false when never read
}

TEST_F(MirrorReflectionTest, MissingReferencesSkipTheirStepsWithoutACrash) {
    Load(MirrorScene(R"(, "mirrorHead": null, "sourceAnimator": null)"));
    EXPECT_NEAR(head->LocalEulerAngles().y, 40.f, 1e-3f);
    EXPECT_EQ(doubleAnim->GetInteger("idle"), 0);
    // With the player gone the position is no longer updated, and the last reflection must remain
    // through further steps.
    World().Destroy(*World().FindAny("Player"));
    Step();
    Step();
    EXPECT_EQ(mirror->reflectedPosition, glm::vec3(7, 1, -2));
}

}  // namespace
