/*
 * Runs weapon actions and an aim probe in a small test world and reads back variables, events,
 * warnings, line positions, image colours and the state of an input action. The action tests share
 * a state machine built on first use: a test adds an action to the start state, sets its
 * parameters, then steps the world so that the machine runs it. The probe tests lay out a camera,
 * crosshair images and boxes, and compare what a step leaves behind. Tests that loop over rows
 * reset the world for each row, and those using the shared machine must also clear the cached
 * machine pointer.
 */
#include "player/weapon_actions.h"

#include "engine/render/line_skinned_renderers.h"
#include "tests/support/world_fixture.h"

namespace {

using engine::Color;
using engine::LogLevel;
using engine::Param;
using engine::SceneObject;
using engine::StateMachine;
using engine::VarType;

// A weapon machine "Weapon" on "Player": its start state "Run" holds the action under test;
// "FULL" and "MORE" lead to states of those names.
class WeaponTest : public test::WorldTest {
protected:
    // Builds the machine on the first call and returns the cached one afterwards. The cache is not
    // tied to the world, so after a ResetWorld fsm_ has to be set to null, or the next call would
    // hand back the previous world's machine.
    StateMachine& Machine() {
        if (!fsm_) {
            SceneObject& o = Spawn("Player");
            fsm_ = &o.AddComponent<StateMachine>();
            fsm_->SetName("Weapon");
            run_ = &fsm_->AddState("Run");
            fsm_->AddState("Full");
            fsm_->AddState("More");
            fsm_->AddTransition("Run", "FULL", "Full");
            fsm_->AddTransition("Run", "MORE", "More");
            fsm_->SetStartState("Run");
        }
        return *fsm_;
    }
    // Puts an action into the start state and returns it, so that the test can fill in its
    // parameters before the first Step runs it.
    template <class A>
    A& Add() {
        // Called for its side effect: it sets run_, which the next line dereferences.
        Machine();
        return fsm_->AddAction<A>(*run_);
    }
    engine::Variable& Int(const std::string& name, int v) { return Machine().Variables().Add(name, VarType::Int, v); }
    // The result of Find is dereferenced unchecked, so the variable must have been added first.
    int Get(const std::string& name) { return Machine().Variables().Find(name)->As<int>(); }

    StateMachine* fsm_ = nullptr;
    engine::State* run_ = nullptr;
};

// ---------------------------------------------------------------- ammunition

enum Kind { AddOne, Reload, Balance };
// One bit per parameter, so that a row can combine them; 0 leaves all three bound.
constexpr int kMagNone = 1, kInvNone = 2, kMaxNone = 4;

// One case: the counts before the step, the parameters left unbound, and the counts, event and
// warning expected after it. The maximum has no expected value of its own because it must not
// change.
struct AmmoRow {
    const char* name;
    Kind kind;
    int mag, inv, max;
    int none;  // which parameters are None
    int wantMag, wantInv;
    const char* wantEvent;  // "" for none
    bool warns;
};

TEST_F(WeaponTest, AmmunitionTable) {
    // Reload takes the smaller of the free places and the spare bullets: 3 of 8 with 10 spare
    // moves 5 and leaves 8 and 5, while 2 spare gives 5 and 0. Balance moves only the excess: 12
    // against 8 sends 4 back, so 4 spare become 8. In the None rows the expected counts equal the
    // starting ones.
    const std::vector<AmmoRow> rows = {
        {"add one moves a bullet", AddOne, 3, 5, 8, 0, 4, 4, "MORE", false},
        {"add one fills the last place", AddOne, 7, 5, 8, 0, 8, 4, "FULL", false},
        {"add one, empty inventory: still not full", AddOne, 3, 0, 8, 0, 3, 0, "MORE", false},
        {"add one, magazine at maximum", AddOne, 8, 5, 8, 0, 8, 5, "FULL", false},
        {"add one, inventory None: no move, event still", AddOne, 3, 5, 8, kInvNone, 3, 5, "MORE", false},
        {"add one, magazine None: no move, no event", AddOne, 3, 5, 8, kMagNone, 3, 5, "", false},
        {"add one, maximum None: no move, no event", AddOne, 3, 5, 8, kMaxNone, 3, 5, "", false},
        {"reload with spare bullets", Reload, 3, 10, 8, 0, 8, 5, "", false},
        {"reload with too few", Reload, 3, 2, 8, 0, 5, 0, "", false},
        {"reload, magazine None", Reload, 3, 10, 8, kMagNone, 3, 10, "", true},
        {"reload, inventory None", Reload, 3, 10, 8, kInvNone, 3, 10, "", true},
        {"reload, maximum None", Reload, 3, 10, 8, kMaxNone, 3, 10, "", true},
        {"balance an overfull magazine", Balance, 12, 4, 8, 0, 8, 8, "", false},
        {"balance, nothing to do", Balance, 6, 4, 8, 0, 6, 4, "", false},
        {"balance, maximum None", Balance, 6, 4, 8, kMaxNone, 6, 4, "", true},
        {"balance, inventory None", Balance, 12, 4, 8, kInvNone, 12, 4, "", true},
    };
    for (const AmmoRow& row : rows) {
        SCOPED_TRACE(row.name);
        ResetWorld();
        // The next Machine() call then builds a new machine in the fresh world.
        fsm_ = nullptr;
        // The variable is created even when the parameter stays None, so the row can still check
        // that its value was left alone.
        auto bind = [&](Param<int>& p, const char* var, int value, int noneBit) {
            engine::Variable& v = Int(var, value);
            if (!(row.none & noneBit)) p.Bind(&v);
        };
        // Generic, because the three action types are bound through the same three parameter
        // names.
        auto setup = [&](auto& a) {
            bind(a.currentlyInMag, "Mag", row.mag, kMagNone);
            bind(a.inventory, "Inv", row.inv, kInvNone);
            bind(a.maximumMag, "Max", row.max, kMaxNone);
        };
        if (row.kind == AddOne) {
            auto& a = Add<player::AddOneBulletAndCheckMax>();
            setup(a);
            a.reachedMaximumEvent = "FULL";
            a.notMaximumYetEvent = "MORE";
        } else if (row.kind == Reload) {
            setup(Add<player::ReloadWeapon>());
        } else {
            setup(Add<player::BalanceWeaponAmmo>());
        }
        Step();
        EXPECT_EQ(Get("Mag"), row.wantMag);
        EXPECT_EQ(Get("Inv"), row.wantInv);
        EXPECT_EQ(Get("Max"), row.max);
        // Both events are counted in every row, so a wrong event, an extra one or a repeated one
        // fails as well as a missing one.
        EXPECT_EQ(CountEvents("FULL"), std::string(row.wantEvent) == "FULL" ? 1 : 0);
        EXPECT_EQ(CountEvents("MORE"), std::string(row.wantEvent) == "MORE" ? 1 : 0);
        EXPECT_EQ(CountLogs(LogLevel::Warning, "nothing moved"), row.warns ? 1 : 0) << LogText();
        // If an event led to Full or More, the active state has no actions and the first test
        // passes, which also keeps actions[0] from being read on an empty list. If the machine is
        // still in Run, the action must have finished.
        EXPECT_TRUE(fsm_->ActiveState()->actions.empty() || fsm_->ActiveState()->actions[0]->Finished() ||
                    fsm_->ActiveStateName() != "Run");
    }
}

// The fault: a None count read as 0 and the writes to it vanished, so bullets were lost (reload
// with the magazine None left inventory 2 of 10) or made up (balance with the maximum None moved
// the whole magazine into the inventory). Now the bullets are all still there.
TEST_F(WeaponTest, NoneAmmunitionLosesNoBullets) {
    struct Row {
        const char* name;
        Kind kind;
        int none;
        int faultyInventory;  // what the inventory held after the faulty step
    };
    const std::vector<Row> rows = {
        {"reload, magazine None", Reload, kMagNone, 2},
        {"balance, maximum None", Balance, kMaxNone, 10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ResetWorld();
        fsm_ = nullptr;
        auto setup = [&](auto& a) {
            engine::Variable& mag = Int("Mag", 6);
            // Reload starts with 6 and 10, balance with 6 and 4.
            engine::Variable& inv = Int("Inv", 4 + 6 * (row.kind == Reload));
            engine::Variable& max = Int("Max", 8);
            if (!(row.none & kMagNone)) a.currentlyInMag.Bind(&mag);
            a.inventory.Bind(&inv);
            if (!(row.none & kMaxNone)) a.maximumMag.Bind(&max);
        };
        if (row.kind == Reload)
            setup(Add<player::ReloadWeapon>());
        else
            setup(Add<player::BalanceWeaponAmmo>());
        // 16 bullets for reload, 10 for balance.
        const int before = Get("Mag") + Get("Inv");
        Step();
        // The total alone would not catch the balance case: moving all 6 into the inventory gives
        // 0 + 10, still 10. For reload, an empty-looking magazine would draw 8 and leave 2 of 10.
        EXPECT_NE(Get("Inv"), row.faultyInventory);
        EXPECT_EQ(Get("Mag") + Get("Inv"), before);
        EXPECT_TRUE(Logged(LogLevel::Warning, "nothing moved"));
    }
}

// The counts live in the machine's variables: a constant typed into any of the three is refused
// at load, naming the action and the parameter; variables (and a cleared parameter) load.
TEST_F(WeaponTest, AmmunitionCountsMustBeVariables) {
    // Wraps one action in a complete scene. It is the only action of its state, hence the "action
    // 0" expected in the error text.
    auto scene = [](const std::string& action, const std::string& params) {
        return R"({ "objects": [ { "name": "Gun", "components": [ { "type": "StateMachine", "fields": {
            "name": "Weapon", "variables": { "Mag": { "type": "int", "value": 3 }, "Inv": { "type": "int", "value": 10 },
                                             "Max": { "type": "int", "value": 8 } },
            "start": "Run", "states": [ { "name": "Run", "actions": [ { "type": ")" +
               action + R"(", "params": { )" + params + R"( } } ] } ] } } ] } ] })";
    };
    const std::string bound =
        R"("currentlyInMag": { "var": "Mag" }, "inventory": { "var": "Inv" }, "maximumMag": { "var": "Max" })";
    for (const char* action : {"AddOneBulletAndCheckMax", "ReloadWeapon", "BalanceWeaponAmmo"}) {
        SCOPED_TRACE(action);
        for (const char* param : {"currentlyInMag", "inventory", "maximumMag"}) {
            SCOPED_TRACE(param);
            ResetWorld();
            std::string params = bound;
            const std::string key = std::string("\"") + param + "\": ";
            // Position just after the key, at the opening brace of its binding.
            const size_t at = params.find(key) + key.size();
            // Cuts from that brace through the next closing one and puts a bare number there, so
            // "inventory": { "var": "Inv" } becomes "inventory": 8. The other two stay bound, so
            // the error has to name this parameter.
            params.replace(at, params.find('}', at) + 1 - at, "8");
            const std::string err = LoadScene(scene(action, params));
            EXPECT_NE(err.find(std::string("action 0 (") + action + "), parameter \"" + param + "\""),
                      std::string::npos)
                << err;
            EXPECT_NE(err.find("not a constant"), std::string::npos) << err;
        }
        // The same scene with nothing replaced must load; an empty string is the success result.
        ResetWorld();
        EXPECT_EQ(LoadScene(scene(action, bound)), "");
        ResetWorld();
        EXPECT_EQ(
            LoadScene(scene(
                action, R"("currentlyInMag": { "var": "Mag" }, "inventory": null, "maximumMag": { "var": "Max" })")),
            "");
    }
    // A loaded binding must also work when run: from 3 and 10 with a maximum of 8, five bullets
    // move, giving 8 and 5.
    ResetWorld();
    ASSERT_EQ(LoadScene(scene("ReloadWeapon", bound)), "");
    Step();
    auto* fsm = World().FindAny("Gun")->GetComponent<StateMachine>();
    EXPECT_EQ(fsm->Variables().Find("Mag")->As<int>(), 8);
    EXPECT_EQ(fsm->Variables().Find("Inv")->As<int>(), 5);
}

// ---------------------------------------------------------------- tracer

class TracerTest : public WeaponTest {
protected:
    // The camera looks along +z from (0, 1, 0). The muzzle is its child, so its world position is
    // (0.2, 0.8, 0.5), where the line should start although the ray starts at the camera. The
    // target's centre is at z = 20 and its near face at 19.5. The template stands aside at (5, 5,
    // 5), and its line width is set so that a copy can be recognised by it.
    void Build(int layerMask) {
        SceneObject& cam = Spawn("Cam");
        cam.GetTransform().SetPosition({0, 1, 0});
        SceneObject& muzzle = Spawn("Muzzle", &cam.GetTransform());
        muzzle.GetTransform().SetLocalPosition({0.2f, -0.2f, 0.5f});
        SceneObject& target = Spawn("Target");
        target.tag = "Enemy";
        target.GetTransform().SetPosition({0, 1, 20});
        target.AddComponent<engine::BoxCollider>();
        SceneObject& prefab = Spawn("Tracer");
        prefab.GetTransform().SetPosition({5, 5, 5});
        prefab.AddComponent<engine::LineRenderer>().startWidth = 0.02f;

        auto& a = Add<player::BulletTracerFromCamera>();
        tracer = &a;
        a.rayOrigin = engine::Ref<SceneObject>(cam);
        a.tracerStart = engine::Ref<SceneObject>(muzzle);
        a.layerMask = layerMask;
        a.hitEvent = "HIT";
        // Starts at zero, so a miss can be shown to leave it unwritten.
        a.hitPoint.Bind(&Machine().Variables().Add("Point", VarType::Vector3, glm::vec3(0.f)));
        a.tracerPrefab = engine::Ref<SceneObject>(prefab);
    }
    // Looks for the copy by its name, which differs from the template's; null while there is none.
    SceneObject* Copy() { return World().FindAny("Tracer (Clone)"); }
    // The action added by Build, for tests that change a parameter before stepping.
    player::BulletTracerFromCamera* tracer = nullptr;
};

TEST_F(TracerTest, HitDrawsToTheHitPointAndSendsTheEvent) {
    Build(1);  // layer 0
    Step();
    ASSERT_NE(Copy(), nullptr);
    EXPECT_EQ(CountEvents("HIT"), 1);
    const glm::vec3 point = Machine().Variables().Find("Point")->As<glm::vec3>();
    EXPECT_NEAR(point.z, 19.5f, 1e-3f);
    auto* line = Copy()->GetComponent<engine::LineRenderer>();
    ASSERT_NE(line, nullptr);
    EXPECT_NEAR(line->GetPosition(0).x, 0.2f, 1e-4f);
    EXPECT_NEAR(line->GetPosition(0).y, 0.8f, 1e-4f);
    EXPECT_NEAR(line->GetPosition(1).z, 19.5f, 1e-3f);
    EXPECT_FLOAT_EQ(line->startWidth, 0.02f);  // the template's fields came along
    // At the template's pose, without a parent.
    EXPECT_EQ(Copy()->GetTransform().Parent(), nullptr);
    EXPECT_EQ(Copy()->GetTransform().Position(), glm::vec3(5, 5, 5));
}

TEST_F(TracerTest, DefaultMaskNeverHitsAndRunsTheFullDistance) {
    // A zero mask selects no layer, so the target is passed through and the line ends 100 units
    // from the camera, which stands at z = 0.
    Build(0);
    Step();
    EXPECT_EQ(CountEvents("HIT"), 0);
    ASSERT_NE(Copy(), nullptr);
    EXPECT_NEAR(Copy()->GetComponent<engine::LineRenderer>()->GetPosition(1).z, 100.f, 1e-3f);
    EXPECT_EQ(Machine().Variables().Find("Point")->As<glm::vec3>(), glm::vec3(0.f));
}

TEST_F(TracerTest, CopyLivesItsLifetimeInScaledTime) {
    Build(1);
    World().SetTimeScale(0.5f);
    Step();  // the shot; 0.05 s of scaled time is 6 frames at 1/60 s and half speed
    ASSERT_NE(Copy(), nullptr);
    // Each step adds 1/120 s of scaled time, so five more bring about 0.042 s, still under 0.05.
    for (int i = 0; i < 5; ++i) Step();
    EXPECT_NE(Copy(), nullptr);
    // Two steps rather than one leave a frame of slack around the sixth, where the time just
    // reaches 0.05 s.
    Step();
    Step();
    EXPECT_EQ(Copy(), nullptr);
    EXPECT_NE(World().FindAny("Tracer"), nullptr);  // the template stays
}

TEST_F(TracerTest, MissingCameraSkipsTheShot) {
    SceneObject& gone = Spawn("Gone");
    World().Destroy(gone);
    engine::Ref<SceneObject> dead(gone);
    // Runs before Build, so there is no machine yet that could fire in this step; afterwards the
    // reference must read as empty.
    Step();
    Build(1);
    ASSERT_FALSE(dead);
    tracer->rayOrigin = dead;
    Step();
    EXPECT_EQ(fsm_->ActiveStateName(), "Run");
    EXPECT_EQ(CountEvents("HIT"), 0);
    EXPECT_EQ(Copy(), nullptr);
}

// ---------------------------------------------------------------- sway

TEST_F(WeaponTest, SwaySettlesAgainstTheInputAndReturns) {
    SceneObject& gun = Spawn("Gun");
    gun.GetTransform().SetLocalPosition({1, 2, 3});
    auto& a = Add<player::WeaponSway>();
    // The machine sits on Player, so the action has to be pointed at the separate gun object.
    a.weaponTransform.useOwner = false;
    a.weaponTransform.object = engine::Ref<SceneObject>(gun);
    engine::Variable& input = Machine().Variables().Add("Look", VarType::Vector2, glm::vec2(1, 0));
    a.inputVector.Bind(&input);
    // Entering the state must not move the gun yet: the loop below expects the first movement in
    // its own first step.
    Step();  // entry
    const float dt = 1.f / 60.f;
    // Distance still to go on x. The gun rests at 1, and an input of 1 pulls it the opposite way
    // to 0.5.
    float gap = 0.5f;
    for (int i = 0; i < 30; ++i) {
        Step(dt);
        // Each frame closes 5/60 of what is left, so the gap goes 0.5, 0.4583, 0.4201 and x goes
        // 1, 0.9583, 0.9201. After 30 frames about 0.037 remains, which is why the settled value
        // is checked only after three more seconds.
        gap *= 1.f - 5.f * dt;
        EXPECT_NEAR(gun.GetTransform().LocalPosition().x, 0.5f + gap, 1e-4f);
        EXPECT_FLOAT_EQ(gun.GetTransform().LocalPosition().z, 3.f);
    }
    StepFor(3.f);
    EXPECT_NEAR(gun.GetTransform().LocalPosition().x, 0.5f, 1e-4f);
    // With no input the target is the gun's starting local position again, not the origin.
    input.Set(glm::vec2(0.f));
    StepFor(3.f);
    EXPECT_NEAR(gun.GetTransform().LocalPosition().x, 1.f, 1e-4f);
    EXPECT_NEAR(gun.GetTransform().LocalPosition().y, 2.f, 1e-4f);
}

// The input parameter is left unbound while the action runs, and that must count as no movement.
TEST_F(WeaponTest, SwayWithNoInputVectorStaysPut) {
    SceneObject& gun = Spawn("Gun");
    auto& a = Add<player::WeaponSway>();
    a.weaponTransform.useOwner = false;
    a.weaponTransform.object = engine::Ref<SceneObject>(gun);
    StepFor(0.5f);
    EXPECT_EQ(gun.GetTransform().LocalPosition(), glm::vec3(0.f));
}

// ---------------------------------------------------------------- aim probe

class ProbeTest : public test::WorldTest {
protected:
    // A camera at the origin looking along +z, crosshair images, an "Attack" action, and two
    // boxes on the view axis: one at 2 m (layer 8) and one at 10 m (layer 0).
    void Build(const std::string& nearTag, const std::string& farTag) {
        engine::InputAction& attack =
            engine::InputSystem::Of(World()).AddAction("Attack", engine::InputActionKind::Button);
        attack.Enable();
        SceneObject& cam = Spawn("Cam");
        cam.AddComponent<engine::Camera>();
        SceneObject& hud = Spawn("Crosshair");
        Spawn("Dot", &hud.GetTransform()).AddComponent<engine::Image>();
        SceneObject& ring = Spawn("Ring", &hud.GetTransform());
        ring.AddComponent<engine::Image>();
        // Starts inactive to show that the tint reaches images that are not being drawn.
        ring.SetActive(false);
        // An empty tag means no box at all. A single space is not empty, so that box is made, as
        // the white-space row needs.
        if (!nearTag.empty()) Box("Near", 2, 8, nearTag);
        if (!farTag.empty()) Box("Far", 10, 0, farTag);
        SceneObject& p = Spawn("Probe");
        probe = &p.AddComponent<player::RaycastDisableInput>();
        probe->playerCamera = engine::Ref<engine::Camera>(cam.GetComponent<engine::Camera>());
        probe->inputAction = engine::InputActionReference("Attack");
        probe->imagesParent = engine::Ref<SceneObject>(hud);
    }
    void Box(const std::string& name, float z, int layer, const std::string& tag) {
        SceneObject& b = Spawn(name);
        b.tag = tag;
        b.layer = layer;
        b.GetTransform().SetPosition({0, 0, z});
        b.AddComponent<engine::BoxCollider>();
    }
    Color DotColor() { return World().FindAny("Crosshair/Dot")->GetComponent<engine::Image>()->color; }
    Color RingColor() { return World().FindAny("Crosshair/Ring")->GetComponent<engine::Image>()->color; }
    // Reads the action that Build registers, so it may only be called after Build.
    bool AttackOn() { return engine::InputSystem::Of(World()).FindAction("Attack")->Enabled(); }

    player::RaycastDisableInput* probe = nullptr;
};

// The probe casts two rays, each with its own ignored layers: a long one that finds enemies and
// friends, and a short one that finds interactables. An interactable decides the colour ahead of
// whatever the long ray finds, while a friend on the long ray switches the input off whatever the
// colour is.
TEST_F(ProbeTest, ColourAndInputTable) {
    const Color interact{1.f, 0.92156863f, 0.015686275f, 1.f};
    struct Row {
        const char* name;
        std::string nearTag, farTag;
        engine::LayerMask enemyIgnored, interactIgnored;
        std::string friendTag;
        Color want;
        bool inputOn;
        const char* enemyHit;
        const char* interactHit;
    };
    // Layer 8 holds only the near box, so ignoring it lets that ray pass through to the far one.
    const engine::LayerMask none = engine::LayerMask::Nothing(), eight = engine::LayerMask::Layer(8);
    // With nothing ignored, the near box stops both rays, so the far enemy goes unseen. The far
    // box at 10 m is never an interact hit, being out of the short ray's reach. In the last two
    // rows the far box carries exactly the friend tag, but an empty or blank tag must match
    // nobody, so the input stays on.
    const std::vector<Row> rows = {
        {"nothing in view", "", "", none, none, "AI_Friend", engine::white, true, nullptr, nullptr},
        {"an enemy", "", "Enemy", none, none, "AI_Friend", engine::red, true, "Far", nullptr},
        {"a friend", "", "AI_Friend", none, none, "AI_Friend", engine::green, false, "Far", nullptr},
        {"an interactable in reach", "Interact", "Enemy", none, none, "AI_Friend", interact, true, "Near", "Near"},
        {"a friend behind an interactable", "Interact", "AI_Friend", eight, none, "AI_Friend", interact, false, "Far",
         "Near"},
        {"an enemy behind an interactable", "Interact", "Enemy", eight, none, "AI_Friend", interact, true, "Far",
         "Near"},
        {"the short ray passes the interactable", "Interact", "AI_Friend", eight, eight, "AI_Friend", engine::green,
         false, "Far", nullptr},
        {"an untagged thing in reach", "Untagged", "Enemy", none, none, "AI_Friend", engine::white, true, "Near",
         "Near"},
        {"empty friend tag", "", "AI_Friend", none, none, "", engine::white, true, "Far", nullptr},
        {"white-space friend tag", "", " ", none, none, " ", engine::white, true, "Far", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ResetWorld();
        Build(row.nearTag, row.farTag);
        probe->enemyIgnoredLayers = row.enemyIgnored;
        probe->interactIgnoredLayers = row.interactIgnored;
        probe->friendTag = row.friendTag;
        Step();
        EXPECT_EQ(DotColor(), row.want);
        EXPECT_EQ(RingColor(), row.want);  // inactive images are tinted too
        EXPECT_EQ(AttackOn(), row.inputOn);
        // Turns an empty reference into "none", so that hits and misses compare as text.
        auto name = [](const engine::Ref<SceneObject>& r) { return r ? r->name : std::string("none"); };
        EXPECT_EQ(name(probe->currentEnemyHit), row.enemyHit ? row.enemyHit : "none");
        EXPECT_EQ(name(probe->currentInteractHit), row.interactHit ? row.interactHit : "none");
    }
}

TEST_F(ProbeTest, InputComesBackWhenTheFriendLeaves) {
    Build("", "AI_Friend");
    Step();
    EXPECT_FALSE(AttackOn());
    // Moves the box 50 units sideways, off the view axis, so the next step's ray finds nothing.
    World().FindAny("Far")->GetTransform().SetPosition({50, 0, 10});
    Step();
    EXPECT_TRUE(AttackOn());
    EXPECT_EQ(DotColor(), engine::white);
}

TEST_F(ProbeTest, DisableSystemStopsProbingAndRestores) {
    Build("", "AI_Friend");
    Step();
    // Takes effect at once: the input and the white colour are back before any further step.
    probe->DisableSystem();
    EXPECT_TRUE(AttackOn());
    EXPECT_EQ(DotColor(), engine::white);
    // The friend is still in view, so a probe that went on working would switch the input off
    // again here.
    Step();
    EXPECT_TRUE(AttackOn());
    // Probes immediately, without a step, and does so even after DisableSystem.
    probe->RecheckInput();
    EXPECT_FALSE(AttackOn());
    EXPECT_EQ(DotColor(), engine::green);
}

// The fault: the probe that had switched the attack off while a friend was in view left it off
// for good when it stopped probing (disabled, destroyed, or its camera gone). Beside it, the
// intended keeping of the last state: with no camera the crosshair colour stays as it was.
TEST_F(ProbeTest, StoppedProbeGivesTheInputBack) {
    struct Row {
        const char* name;
        std::function<void()> stop;
    };
    // The lambdas read the probe member when called, so each acts on the probe that Build made for
    // its own row.
    const std::vector<Row> rows = {
        {"component disabled", [this] { probe->SetEnabled(false); }},
        {"component destroyed", [this] { World().Destroy(*probe); }},
        {"object destroyed", [this] { World().Destroy(*World().FindAny("Probe")); }},
        {"camera destroyed", [this] { World().Destroy(*World().FindAny("Cam")); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ResetWorld();
        Build("", "AI_Friend");
        Step();
        ASSERT_FALSE(AttackOn());
        row.stop();
        // The checks come after two steps, so the input may come back during an update, and it
        // must then stay on.
        Step();
        Step();
        EXPECT_TRUE(AttackOn());
        // Unlike DisableSystem, these ways of stopping leave the last colour in place.
        EXPECT_EQ(DotColor(), engine::green);
    }
}

TEST_F(ProbeTest, ProbeThatNeverSwitchedTheInputLeavesItAlone) {
    Build("", "Enemy");
    Step();
    // The probe saw an enemy and never turned the action off, so it has nothing to give back and
    // must not enable it when it stops.
    engine::InputSystem::Of(World()).FindAction("Attack")->Disable();  // someone else's choice
    probe->SetEnabled(false);
    EXPECT_FALSE(AttackOn());
}

}  // namespace
