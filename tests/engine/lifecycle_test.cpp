// The lifecycle of scene objects and components, and the order of one frame.
#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/world_fixture.h"

namespace {

using engine::Component;
using engine::Ref;
using engine::SceneObject;

// Components reach the running test's record through this global, since they are built by the
// engine and hold no link to the fixture. It is null whenever no Lifecycle fixture is alive, and
// Record then drops the entry. The fixture's constructor sets it and its destructor clears it, so
// two such fixtures cannot be alive at once.
std::vector<std::string>* gRecord = nullptr;
void Record(std::string s) {
    if (gRecord) gRecord->push_back(std::move(s));
}

// Records every step it gets as "<object>.<step>"; hooks let a test act inside a step.
class LifecycleProbe : public Component {
public:
    // Reflected, so a scene file can set it before Awake reads it. From code it must be set before
    // the object becomes active, because adding a component to an active object runs Awake inside
    // AddComponent.
    bool destroyInAwake = false;
    int value = 0;
    Ref<SceneObject> peer;
    // Not reflected, so tests assign these after the component exists. Each step writes its own
    // entry before calling its hook, so whatever the hook causes is recorded after that step. An
    // empty hook is skipped.
    std::function<void(LifecycleProbe&)> onUpdate, onLateUpdate, onStart, onDestroy;

    // These names are the keys that scene files use under "fields".
    static void Reflect(engine::Reflector<LifecycleProbe>& r) {
        r.Field("destroyInAwake", &LifecycleProbe::destroyInAwake)
            .Field("value", &LifecycleProbe::value)
            .Field("peer", &LifecycleProbe::peer);
    }

    // The tag carries the object's name only, so two probes on one object write identical entries
    // and a count covers both of them.
    std::string Tag(const char* step) const { return Owner().name + "." + step; }
    void Awake() override {
        Record(Tag("Awake"));
        // With peer set, a second entry shows what the peer looked like at this moment: "A.Awake
        // sees B=7" when it has a probe whose value is 7, or "A.Awake sees B without a probe".
        if (peer) {
            auto* p = peer->GetComponent<LifecycleProbe>();
            Record(Tag("Awake sees ") + peer->name + (p ? "=" : " without a probe") +
                   (p ? std::to_string(p->value) : ""));
        }
        // Destroys the whole object and not just this probe, so other components on it are
        // affected too.
        if (destroyInAwake) GetWorld().Destroy(Owner());
    }
    void OnEnable() override { Record(Tag("OnEnable")); }
    void Start() override {
        Record(Tag("Start"));
        if (onStart) onStart(*this);
    }
    void FixedUpdate() override { Record(Tag("FixedUpdate")); }
    void Update() override {
        Record(Tag("Update"));
        if (onUpdate) onUpdate(*this);
    }
    void LateUpdate() override {
        Record(Tag("LateUpdate"));
        if (onLateUpdate) onLateUpdate(*this);
    }
    void OnGUI() override { Record(Tag("OnGUI")); }
    void OnDisable() override { Record(Tag("OnDisable")); }
    void OnDestroy() override {
        Record(Tag("OnDestroy"));
        if (onDestroy) onDestroy(*this);
    }
};

// Steps at a chosen execution order; records only its per-frame step.
template <int Order>
class Ordered : public Component {
public:
    int ExecutionOrder() const override { return Order; }
    // The order is part of the entry, sign included, as in "B.Update-10", which tells apart two
    // instances on one object.
    void Update() override { Record(Owner().name + ".Update" + std::to_string(Order)); }
};

// Overrides that only the engine can call, as components usually declare them.
class PrivateSteps final : public Component {
private:
    // C++ checks access against the type a call is made through, so a call through the base class
    // reaches these overrides although they are private here. The entries carry no object name, so
    // only one object should hold this component in a test.
    void FixedUpdate() override { Record("PrivateSteps.FixedUpdate"); }
    void Update() override { Record("PrivateSteps.Update"); }
    void LateUpdate() override { Record("PrivateSteps.LateUpdate"); }
    void OnGUI() override { Record("PrivateSteps.OnGUI"); }
};
class LateBase : public Component {
public:
    void LateUpdate() override { Record(Owner().name + ".LateUpdate"); }
};
// Declares no step of its own. It exists to show that an override inherited from a class in
// between is still found when the engine works out which passes a type takes part in.
class LateDerived final : public LateBase {};

class Helper : public Component {
public:
    // The tests write 5 and 9 here, so a configured helper can be told from a freshly added one,
    // which holds 1.
    int value = 1;
    static void Reflect(engine::Reflector<Helper>& r) { r.Field("value", &Helper::value); }
};

class Needy : public Component {
public:
    using Requires = std::tuple<Helper>;
    // Looks the helper up during Awake, so the entry shows whether the required component was
    // already on the object at that point and not merely added later.
    void Awake() override {
        Record(std::string("Needy.Awake sees Helper: ") + (Owner().GetComponent<Helper>() ? "yes" : "no"));
    }
    static void Reflect(engine::Reflector<Needy>&) {}
};

// Records the module phases of the frame.
class PhaseRecorder final : public engine::WorldModule {
public:
    explicit PhaseRecorder(engine::World&) {}
    void Input() override { Record("module.Input"); }
    // Recorded once per fixed step, after the components' FixedUpdate, so a frame with two fixed
    // steps holds it twice.
    void PhysicsStep(float) override { Record("module.PhysicsStep"); }
    void Animate() override { Record("module.Animate"); }
    void CameraRig() override { Record("module.CameraRig"); }
    void Gui() override { Record("module.Gui"); }
    void EndFrame() override { Record("module.EndFrame"); }
};

class Lifecycle : public test::WorldTest {
protected:
    // The strings are the type names that scene files use, and they differ from the class names
    // for Helper and Needy. GoogleTest builds a new fixture for each test, so these registrations
    // repeat within one process. The probe types left out here are added from code only.
    Lifecycle() {
        engine::Register<LifecycleProbe>("LifecycleProbe");
        engine::Register<Helper>("LifecycleHelper");
        engine::Register<Needy>("LifecycleNeedy");
        gRecord = &record;
    }
    // This body runs before the record member and the WorldTest base are destroyed. Steps
    // delivered while the base tears down therefore find a null pointer and not a dead vector.
    ~Lifecycle() override { gRecord = nullptr; }

    // The record since the last call.
    std::vector<std::string> Take() { return std::exchange(record, {}); }

    // The path must name an object that has a probe. Inactive objects are found as well, and
    // children are written as "Parent/Child".
    LifecycleProbe& Probe(const std::string& path) {
        SceneObject* o = World().FindAny(path);
        EXPECT_NE(o, nullptr) << path;
        return *o->GetComponent<LifecycleProbe>();
    }

    std::vector<std::string> record;
};

using Steps = std::vector<std::string>;

TEST_F(Lifecycle, EveryObjectOfASceneIsCreatedAndEnabledBeforeAnyStart) {
    // LoadScene returns an error text, so an empty string means the load succeeded.
    ASSERT_EQ(LoadScene(R"({"objects": [
        {"name": "A", "components": [{"type": "LifecycleProbe"}]},
        {"name": "B", "components": [{"type": "LifecycleProbe"}]},
        {"name": "Off", "active": false, "components": [{"type": "LifecycleProbe"}]},
        {"name": "Disabled", "components": [{"type": "LifecycleProbe", "enabled": false}]}
    ]})"),
              "");
    // Inactive objects wait for SetActive; a disabled component is created but not enabled.
    EXPECT_EQ(Take(), (Steps{"A.Awake", "A.OnEnable", "B.Awake", "B.OnEnable", "Disabled.Awake"}));
    Step(0.02f);  // one fixed step
    // Each pass visits all objects before the next pass begins, in scene order. Both Starts come
    // ahead of the first FixedUpdate, and neither Off nor Disabled appears in any pass.
    EXPECT_EQ(Take(), (Steps{"A.Start", "B.Start", "A.FixedUpdate", "B.FixedUpdate", "A.Update", "B.Update",
                             "A.LateUpdate", "B.LateUpdate", "A.OnGUI", "B.OnGUI"}));
}

// A comes first in the file and still reads 7 from B. References and field values of the whole
// scene must therefore be in place before the first Awake, while B's own Awake has not run yet.
TEST_F(Lifecycle, ACreationStepSeesTheWholeSceneWithItsFields) {
    ASSERT_EQ(LoadScene(R"({"objects": [
        {"name": "A", "components": [{"type": "LifecycleProbe", "fields": {"peer": {"object": "B"}}}]},
        {"name": "B", "components": [{"type": "LifecycleProbe", "fields": {"value": 7}}]}
    ]})"),
              "");
    EXPECT_EQ(Take(), (Steps{"A.Awake", "A.Awake sees B=7", "A.OnEnable", "B.Awake", "B.OnEnable"}));
}

TEST_F(Lifecycle, SetActiveDeliversTheEnableStepsInsideTheCall) {
    ASSERT_EQ(LoadScene(R"({"objects": [
        {"name": "Off", "active": false, "components": [{"type": "LifecycleProbe"}],
         "children": [{"name": "Child", "components": [{"type": "LifecycleProbe"}]}]}
    ]})"),
              "");
    EXPECT_EQ(Take(), Steps{});
    SceneObject& off = *World().FindAny("Off");
    SceneObject& child = *World().FindAny("Off/Child");

    // A child under an inactive parent stays inactive in the hierarchy.
    child.SetActive(false);
    // Changes only the child's own flag. The parent is still inactive, so no step may be
    // delivered, but the flag decides that the child wakes together with the parent below.
    child.SetActive(true);
    EXPECT_EQ(Take(), Steps{});

    // The creation step first, since it never ran, then the enable step, parent before child.
    off.SetActive(true);
    EXPECT_EQ(Take(), (Steps{"Off.Awake", "Off.OnEnable", "Child.Awake", "Child.OnEnable"}));
    // Already active: nothing again.
    off.SetActive(true);
    EXPECT_EQ(Take(), Steps{});

    off.SetActive(false);
    EXPECT_EQ(Take(), (Steps{"Off.OnDisable", "Child.OnDisable"}));
    off.SetActive(true);
    // Awake is missing this time because it ran on the first activation and runs once in a
    // component's life.
    EXPECT_EQ(Take(), (Steps{"Off.OnEnable", "Child.OnEnable"}));

    // No frame has run so far, so Start is still owed to both despite the disabling and enabling
    // in between. It comes first in this frame, parent before child.
    Step();
    Steps steps = Take();
    // Stops the test before the indexing below could read past the end of a short record.
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps[0], "Off.Start");
    EXPECT_EQ(steps[1], "Child.Start");
}

TEST_F(Lifecycle, EnablingAComponentOnAnInactiveObjectWaitsForTheObject) {
    SceneObject& o = Spawn("Off");
    o.SetActive(false);
    auto& p = o.AddComponent<LifecycleProbe>();
    // Toggling the component while its object is inactive only changes its flag, so the record
    // stays empty until SetActive.
    p.SetEnabled(false);
    p.SetEnabled(true);
    EXPECT_EQ(Take(), Steps{});  // no creation step on an inactive object
    o.SetActive(true);
    EXPECT_EQ(Take(), (Steps{"Off.Awake", "Off.OnEnable"}));
    p.SetEnabled(false);
    p.SetEnabled(true);
    // On an active object SetEnabled delivers its step inside the call, and Awake is not repeated.
    EXPECT_EQ(Take(), (Steps{"Off.OnDisable", "Off.OnEnable"}));
}

TEST_F(Lifecycle, StartRunsOnceBeforeTheFirstPerFrameStep) {
    SceneObject& spawner = Spawn("Spawner");
    auto& probe = spawner.AddComponent<LifecycleProbe>();
    SceneObject* late = nullptr;
    probe.onUpdate = [&](LifecycleProbe&) {
        // The hook runs in every frame, so without this check each Step would spawn another "Late"
        // object.
        if (late) return;
        late = &Spawn("Late");
        late->AddComponent<LifecycleProbe>();  // creation and enable inside the call
    };
    Take();
    Step();
    Steps frame1 = Take();
    // The component added during the per-frame step gets no steps in that frame.
    EXPECT_EQ(std::count(frame1.begin(), frame1.end(), "Late.Awake"), 1);
    EXPECT_EQ(std::count(frame1.begin(), frame1.end(), "Late.Update"), 0);
    EXPECT_EQ(std::count(frame1.begin(), frame1.end(), "Late.LateUpdate"), 0);
    Step();
    Steps frame2 = Take();
    auto start = std::find(frame2.begin(), frame2.end(), "Late.Start");
    auto update = std::find(frame2.begin(), frame2.end(), "Late.Update");
    // std::find returns the end iterator for a missing entry, so both must be found before their
    // positions can be compared.
    ASSERT_NE(start, frame2.end());
    ASSERT_NE(update, frame2.end());
    EXPECT_LT(start, update);

    // A component disabled before its first frame starts when it is enabled, once.
    SceneObject& idle = Spawn("Idle");
    auto& idleProbe = idle.AddComponent<LifecycleProbe>();
    idleProbe.SetEnabled(false);
    Take();
    // Several frames pass while the component is disabled. Start must stay owed throughout and not
    // be used up or lost.
    StepFor(0.1f);
    Steps idleFrames = Take();
    EXPECT_EQ(std::count(idleFrames.begin(), idleFrames.end(), "Idle.Start"), 0);
    idleProbe.SetEnabled(true);
    Step();
    Steps frame = Take();
    EXPECT_EQ(std::count(frame.begin(), frame.end(), "Idle.Start"), 1);
    // Start has run by now, so enabling again must bring back Update without a second Start.
    idleProbe.SetEnabled(false);
    idleProbe.SetEnabled(true);
    Step();
    frame = Take();
    EXPECT_EQ(std::count(frame.begin(), frame.end(), "Idle.Start"), 0);
    EXPECT_EQ(std::count(frame.begin(), frame.end(), "Idle.Update"), 1);
}

TEST_F(Lifecycle, OneFrameRunsItsPhasesInOrder) {
    World().Module<PhaseRecorder>();
    SceneObject& o = Spawn("O");
    auto& probe = o.AddComponent<LifecycleProbe>();
    SceneObject& doomed = Spawn("Doomed");
    doomed.AddComponent<LifecycleProbe>();
    probe.onStart = [&](LifecycleProbe& p) {
        // The lambda is a temporary that dies at the end of this statement, while the coroutine
        // made from it lives on across frames. That works because the lambda captures nothing; a
        // capture would be read through the dead lambda after the first suspension.
        p.StartRoutine([]() -> engine::Routine {
            for (;;) {
                co_await engine::NextFrame{};
                Record("routine.NextFrame");
            }
        }());
        p.StartRoutine([]() -> engine::Routine {
            for (;;) {
                co_await engine::EndOfFrame{};
                Record("routine.EndOfFrame");
            }
        }());
    };
    // At 0.02 per fixed step this frame runs two of them and leaves 0.01 on the clock. The 0.04
    // frame below then has 0.05 to spend, which is again two whole steps, with a margin against
    // rounding on both sides.
    Step(0.05f);  // starts; the routines wait from here
    Take();

    // Posted between frames, so it shows that the queue is drained at the very start of the next
    // frame, ahead of module input.
    World().MainThread().Post([] { Record("queue"); });
    // Set only after the first frame, so that Doomed is started and enabled before it is
    // destroyed. Doomed was created after O, so its Update would have come later in this same
    // pass.
    probe.onUpdate = [&](LifecycleProbe&) { World().Destroy(doomed); };
    World().SetFixedDeltaTime(0.02f);
    Step(0.04f);
    // The two fixed steps each pair the components' FixedUpdate with one physics step. NextFrame
    // routines resume between Update and Animate, EndOfFrame routines after the GUI, and
    // destruction follows them, just before the modules' EndFrame.
    EXPECT_EQ(Take(),
              (Steps{"queue", "module.Input", "O.FixedUpdate", "Doomed.FixedUpdate", "module.PhysicsStep",
                     "O.FixedUpdate", "Doomed.FixedUpdate", "module.PhysicsStep",
                     "O.Update",  // Doomed is pending destruction from here: no more steps
                     "routine.NextFrame", "module.Animate", "O.LateUpdate", "module.CameraRig", "O.OnGUI", "module.Gui",
                     "routine.EndOfFrame", "Doomed.OnDisable", "Doomed.OnDestroy", "module.EndFrame"}));
}

TEST_F(Lifecycle, FixedStepsFollowTheScaledClock) {
    struct Row {
        float timeScale;
        float frameTime;
        int frames;
        int fixedSteps;
    };
    // The expected count is the real time multiplied by the scale and divided by 0.02. Sixty
    // frames of 1/60 make 1 s, so 50 steps at scale 1, 25 at scale 0.5 and none at 0. Ten frames
    // of 0.1 also make 1 s, with five steps in each frame.
    const std::vector<Row> rows = {
        {1.f, 1.f / 60.f, 60, 50}, {0.5f, 1.f / 60.f, 60, 25}, {0.f, 1.f / 60.f, 60, 0}, {1.f, 0.1f, 10, 50}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "time scale " << row.timeScale << ", frame time " << row.frameTime);
        // A fresh world for each row, so that neither the time left over from the previous row nor
        // its objects change the counts.
        ResetWorld();
        World().SetTimeScale(row.timeScale);
        Spawn("O").AddComponent<LifecycleProbe>();
        Take();
        for (int i = 0; i < row.frames; ++i) Step(row.frameTime);
        Steps steps = Take();
        EXPECT_EQ(std::count(steps.begin(), steps.end(), "O.FixedUpdate"), row.fixedSteps);
        // Update runs once per frame whatever the scale, even when the scale is 0 and no fixed
        // step runs.
        EXPECT_EQ(std::count(steps.begin(), steps.end(), "O.Update"), row.frames);
    }
}

TEST_F(Lifecycle, EveryOverriddenStepIsCalledWhateverItsAccess) {
    Spawn("P").AddComponent<PrivateSteps>();
    Spawn("Derived").AddComponent<LateDerived>();
    Take();
    Step(0.02f);
    EXPECT_EQ(Take(), (Steps{"PrivateSteps.FixedUpdate", "PrivateSteps.Update", "PrivateSteps.LateUpdate",
                             "Derived.LateUpdate", "PrivateSteps.OnGUI"}));
    // Checked at compile time: the passes of a type follow from the steps it overrides, inherited
    // overrides included. A type that overrides no per-frame step, such as Transform, is in no
    // pass at all.
    static_assert(engine::FramePassesOf<LateDerived>() == engine::kLatePass);
    static_assert(engine::FramePassesOf<engine::Transform>() == 0);
}

TEST_F(Lifecycle, PerFrameStepsFollowTheExecutionOrder) {
    // Created in the opposite order to their execution order; ties keep creation order.
    SceneObject& a = Spawn("A");
    a.AddComponent<Ordered<10>>();
    a.AddComponent<Ordered<0>>();
    SceneObject& b = Spawn("B");
    b.AddComponent<Ordered<-10>>();
    b.AddComponent<Ordered<0>>();
    Step();
    // The order value wins over object and creation order: -10 runs first though it was added
    // third, and 10 runs last though it was added first. The two zeros keep creation order, A
    // before B.
    EXPECT_EQ(Take(), (Steps{"B.Update-10", "A.Update0", "B.Update0", "A.Update10"}));
}

TEST_F(Lifecycle, DestructionWaitsForTheEndOfTheFrame) {
    SceneObject& killer = Spawn("Killer");
    auto& k = killer.AddComponent<LifecycleProbe>();
    SceneObject& victim = Spawn("Victim");
    auto& v = victim.AddComponent<LifecycleProbe>();
    Ref<SceneObject> victimRef(victim);
    Ref<LifecycleProbe> probeRef(v);
    std::vector<bool> seenDuringFrame;
    k.onUpdate = [&](LifecycleProbe&) {
        // The hook runs again in the later Step of this test, when the victim is gone, so the
        // reference has to be tested before it is dereferenced.
        if (victimRef) World().Destroy(*victimRef);
        seenDuringFrame.push_back(static_cast<bool>(victimRef));
    };
    k.onLateUpdate = [&](LifecycleProbe&) {
        seenDuringFrame.push_back(static_cast<bool>(victimRef));
        seenDuringFrame.push_back(static_cast<bool>(probeRef));
    };
    Take();
    Step();
    // One entry comes from Update, right after the destroy call, and two from LateUpdate. All are
    // true because references stay set until the end of the frame.
    EXPECT_EQ(seenDuringFrame, (std::vector<bool>{true, true, true}));
    EXPECT_FALSE(victimRef);
    EXPECT_TRUE(victimRef == nullptr);
    EXPECT_TRUE(probeRef == nullptr);
    // WasSet tells a reference whose target was destroyed from one that was never assigned; both
    // compare equal to null.
    EXPECT_TRUE(victimRef.WasSet());
    Steps steps = Take();
    // No steps after the destroy call, then its disable and destroy steps at the end.
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "Victim.LateUpdate"), 0);
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps[steps.size() - 2], "Victim.OnDisable");
    EXPECT_EQ(steps.back(), "Victim.OnDestroy");
    EXPECT_EQ(World().FindAny("Victim"), nullptr);

    // An inactive object is still set.
    SceneObject& sleeper = Spawn("Sleeper");
    Ref<SceneObject> sleeperRef(sleeper);
    sleeper.SetActive(false);
    Step();
    EXPECT_TRUE(sleeperRef);
}

TEST_F(Lifecycle, DestroyingAComponentLeavesItsObject) {
    SceneObject& o = Spawn("O");
    auto& p = o.AddComponent<LifecycleProbe>();
    Ref<LifecycleProbe> ref(p);
    World().Destroy(p);
    EXPECT_TRUE(ref);                                      // until the end of the frame
    EXPECT_EQ(o.GetComponent<LifecycleProbe>(), nullptr);  // but no longer found
    Take();
    Step();
    EXPECT_FALSE(ref);
    // The component was destroyed before its first frame, so Start and Update never appear. It had
    // been enabled, so it still gets OnDisable ahead of OnDestroy.
    EXPECT_EQ(Take(), (Steps{"O.OnDisable", "O.OnDestroy"}));
    EXPECT_NE(World().FindAny("O"), nullptr);
}

TEST_F(Lifecycle, AnObjectDestroyedInItsCreationStepGetsNoLaterSteps) {
    ASSERT_EQ(LoadScene(R"({"objects": [
        {"name": "Brief", "components": [{"type": "LifecycleProbe", "fields": {"destroyInAwake": true}},
                                          {"type": "LifecycleProbe"}]},
        {"name": "Stays", "components": [{"type": "LifecycleProbe"}]}
    ]})"),
              "");
    StepFor(0.1f);
    Steps steps = Take();
    // OnDisable is in this list because Brief was destroyed before it was ever enabled, and a
    // disable step is delivered only to match an earlier enable.
    for (const char* step : {"OnEnable", "Start", "FixedUpdate", "Update", "LateUpdate", "OnGUI", "OnDisable"})
        EXPECT_EQ(std::count(steps.begin(), steps.end(), std::string("Brief.") + step), 0) << step;
    // Only the component that was created gets its destroy step.
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "Brief.Awake"), 1);
    // Brief has two probes, but the first destroys the object in its Awake, so the second is never
    // created. One Awake and one OnDestroy in total prove that the two steps stay paired.
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "Brief.OnDestroy"), 1);
    EXPECT_GT(std::count(steps.begin(), steps.end(), "Stays.Update"), 0);

    // The same from code.
    SceneObject& o = Spawn("Coded");
    // The object is active, so Awake has already run when AddComponent returns and the assignment
    // comes too late to affect it. That is why the next object is made inactive before its probe
    // is added.
    o.AddComponent<LifecycleProbe>().destroyInAwake = false;
    SceneObject& d = Spawn("CodedBrief");
    d.SetActive(false);
    d.AddComponent<LifecycleProbe>().destroyInAwake = true;
    Take();
    // Runs the delayed Awake inside the call, now with destroyInAwake set, so the object is doomed
    // before its first frame.
    d.SetActive(true);
    Step();
    steps = Take();
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "CodedBrief.Awake"), 1);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "CodedBrief.Start"), 0);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "CodedBrief.Update"), 0);
    EXPECT_EQ(World().FindAny("CodedBrief"), nullptr);
}

TEST_F(Lifecycle, ADelayedDestroyCountsScaledTime) {
    struct Row {
        float timeScale;
        float delay;
        float aliveAt;  // real seconds
        float goneAt;   // real seconds; 0: never within the test
    };
    // The delay runs on scaled time, so the real wait is the delay divided by the scale: 1 s at
    // scale 1, 2 s at 0.5 and 0.5 s at 2. Each row looks 0.1 s before and after that moment. At
    // scale 0 the clock stands still and the object is still there after 5 s.
    const std::vector<Row> rows = {
        {1.f, 1.f, 0.9f, 1.1f}, {0.5f, 1.f, 1.9f, 2.1f}, {2.f, 1.f, 0.4f, 0.6f}, {0.f, 1.f, 5.f, 0.f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "time scale " << row.timeScale);
        ResetWorld();
        World().SetTimeScale(row.timeScale);
        SceneObject& o = Spawn("Timed");
        o.AddComponent<LifecycleProbe>();
        Ref<SceneObject> ref(o);
        World().Destroy(o, row.delay);
        StepFor(row.aliveAt, 0.05f);
        EXPECT_TRUE(ref);
        EXPECT_NE(World().FindAny("Timed"), nullptr);  // a delayed destroy is not pending yet
        if (row.goneAt > 0) {
            // Steps only the time left after the first look, since the clock already stands at
            // aliveAt.
            StepFor(row.goneAt - row.aliveAt, 0.05f);
            EXPECT_FALSE(ref);
        }
    }
}

TEST_F(Lifecycle, RequiredComponentsAreAddedFirst) {
    SceneObject& o = Spawn("O");
    Take();
    o.AddComponent<Needy>();
    EXPECT_EQ(Take(), Steps{"Needy.Awake sees Helper: yes"});
    ASSERT_EQ(o.Components().size(), 3u);  // transform, helper, needy
    // Index 0 is the transform and index 1 the helper, so the helper was put in ahead of the
    // component that needs it.
    EXPECT_NE(dynamic_cast<Helper*>(o.Components()[1].get()), nullptr);

    // A required component that is there already is not added again.
    SceneObject& p = Spawn("P");
    // A value other than the default shows that Needy kept this very helper, as a replacement
    // would hold 1 again.
    p.AddComponent<Helper>().value = 5;
    p.AddComponent<Needy>();
    std::vector<Helper*> helpers;
    p.GetComponents(helpers);
    ASSERT_EQ(helpers.size(), 1u);
    EXPECT_EQ(helpers[0]->value, 5);

    // From a scene file, by type name; the helper's own entry configures the one that was added.
    ASSERT_EQ(LoadScene(R"({"objects": [{"name": "S", "components": [
        {"type": "LifecycleNeedy"}, {"type": "LifecycleHelper", "fields": {"value": 9}}]}]})"),
              "");
    // Still holds the helper of P, so it is emptied to let the count below speak for S alone.
    helpers.clear();
    World().FindAny("S")->GetComponents(helpers);
    ASSERT_EQ(helpers.size(), 1u);
    EXPECT_EQ(helpers[0]->value, 9);
}

TEST_F(Lifecycle, ASceneLoadKeepsOnlyTheObjectsMarkedToSurvive) {
    ASSERT_EQ(LoadScene(R"({"scene": "One", "objects": [
        {"name": "Keeper", "components": [{"type": "LifecycleProbe"}],
         "children": [{"name": "Held", "components": [{"type": "LifecycleProbe"}]}]},
        {"name": "Marked", "children": [{"name": "Deep", "components": [{"type": "LifecycleProbe"}]}]},
        {"name": "Other", "components": [{"type": "LifecycleProbe"}]}
    ]})"),
              "");
    World().DontDestroyOnLoad(*World().FindAny("Keeper"));
    World().DontDestroyOnLoad(*World().FindAny("Marked/Deep"));  // marks its root
    Ref<SceneObject> keeper(World().FindAny("Keeper"));
    Ref<SceneObject> held(World().FindAny("Keeper/Held"));
    Ref<SceneObject> deep(World().FindAny("Marked/Deep"));
    Ref<SceneObject> other(World().FindAny("Other"));
    // Lets the survivors start in the first scene, so that a second Start after the load would
    // show up in the counts below.
    Step();
    Take();

    // The new scene may refer to a survivor by its path.
    ASSERT_EQ(LoadScene(R"({"scene": "Two", "objects": [
        {"name": "New", "components": [{"type": "LifecycleProbe"},
            {"type": "StateMachine", "fields": {"name": "M",
                "variables": {"Who": {"type": "object", "value": {"object": "Keeper"}}}}}]}
    ]})"),
              "");
    // The old scene is torn down inside LoadScene, before anything new wakes. Keeper, Held and
    // Deep get no step at all: a survivor is neither disabled nor enabled again.
    EXPECT_EQ(Take(), (Steps{"Other.OnDisable", "Other.OnDestroy", "New.Awake", "New.OnEnable"}));
    EXPECT_TRUE(keeper);
    EXPECT_TRUE(held);
    EXPECT_TRUE(deep);
    EXPECT_FALSE(other);
    EXPECT_EQ(World().sceneName, "Two");
    auto* m = engine::StateMachine::Find(*World().FindAny("New"), "M");
    ASSERT_NE(m, nullptr);
    // Compares the pointers, so the variable must refer to the surviving object itself and not to
    // a new one of the same name.
    EXPECT_EQ(m->Variables().Find("Who")->As<Ref<SceneObject>>().get(), keeper.get());

    Step();
    Steps steps = Take();
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "New.Start"), 1);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "Keeper.Start"), 0);  // survivors are not started again
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "Keeper.Update"), 1);
}

TEST_F(Lifecycle, ASceneLoadedFromAPerFrameStepIsSafe) {
    ASSERT_EQ(LoadScene(R"({"objects": [
        {"name": "Loader", "components": [{"type": "LifecycleProbe"}]},
        {"name": "After", "components": [{"type": "LifecycleProbe"}]}
    ]})"),
              "");
    Step();
    Ref<SceneObject> loader(World().FindAny("Loader"));
    // Loader comes before After in the pass, so the load happens while After's Update is still to
    // come. It also destroys the object whose hook is running, so that object's memory must
    // outlast the call.
    Probe("Loader").onUpdate = [&](LifecycleProbe&) {
        EXPECT_EQ(LoadScene(R"({"objects": [{"name": "Next", "components": [{"type": "LifecycleProbe"}]}]})"), "");
    };
    Take();
    Step();
    Steps steps = Take();
    EXPECT_FALSE(loader);
    // The old scene's objects get no more steps once destroyed; the new ones start next frame.
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "After.Update"), 0);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "After.OnDestroy"), 1);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "Next.Awake"), 1);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "Next.Update"), 0);
    Step();
    steps = Take();
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "Next.Start"), 1);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "Next.Update"), 1);
}

TEST_F(Lifecycle, ADestroyStepThatLoadsASceneRunsOnce) {
    ASSERT_EQ(LoadScene(R"({"objects": [
        {"name": "Exit", "components": [{"type": "LifecycleProbe"}]},
        {"name": "Bystander", "components": [{"type": "LifecycleProbe"}]}
    ]})"),
              "");
    Step();
    // The load begins while Exit is already being destroyed, and it also destroys the rest of the
    // old scene. Exit must not be taken up a second time, or this hook would run and load again.
    Probe("Exit").onDestroy = [&](LifecycleProbe&) {
        EXPECT_EQ(LoadScene(R"({"objects": [{"name": "Menu", "components": [{"type": "LifecycleProbe"}]}]})"), "");
    };
    World().Destroy(*World().FindAny("Exit"));
    Take();
    Step();
    Steps steps = Take();
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "Exit.OnDestroy"), 1);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "Bystander.OnDestroy"), 1);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "Menu.Awake"), 1);
    EXPECT_NE(World().FindAny("Menu"), nullptr);
    EXPECT_EQ(World().FindAny("Bystander"), nullptr);
}

// Both parameters are taken by value and so live in the coroutine's own frame, where they outlast
// the caller's temporaries. The pointer in self is usable only until the frame of the load ends.
engine::Routine LoadThenCarryOn(LifecycleProbe* self, std::function<void()> load) {
    co_await engine::NextFrame{};
    load();
    // The component is destroyed by the load but its memory lasts until the frame ends.
    Record("after load: " + self->Owner().name);
    // The routine belongs to a component that the load destroyed, so it is dropped while suspended
    // here and the entry below is not written.
    co_await engine::NextFrame{};
    Record("never");
}

TEST_F(Lifecycle, ARoutineThatLoadsASceneEndsItsStepSafely) {
    ASSERT_EQ(LoadScene(R"({"objects": [{"name": "Door", "components": [{"type": "LifecycleProbe"}]}]})"), "");
    Probe("Door").StartRoutine(LoadThenCarryOn(&Probe("Door"), [this] {
        EXPECT_EQ(LoadScene(R"({"objects": [{"name": "Hall", "components": [{"type": "LifecycleProbe"}]}]})"), "");
    }));
    Take();
    StepFor(0.1f);
    Steps steps = Take();
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "after load: Door"), 1);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "never"), 0);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "Door.OnDestroy"), 1);
    // Zero shows that the suspended routine was removed together with its component, and not just
    // left waiting.
    EXPECT_EQ(World().RoutineCount(), 0u);
}

// A per-frame step that changes another component decides at once whether that one steps later
// in the same pass, and a destroyed one leaves the others' steps in place.
TEST_F(Lifecycle, APerFrameStepThatChangesALaterComponentTakesEffectInTheSamePass) {
    struct Case {
        const char* what;
        // before runs between frames to set up the state, and during runs inside First's Update,
        // ahead of Target's turn in the same pass. An empty before is skipped.
        std::function<void(SceneObject&target, LifecycleProbe&probe)> before, during;
        int updatesInThatFrame;
    };
    const Case cases[] = {
        {"disabled", {}, [](SceneObject&, LifecycleProbe& p) { p.SetEnabled(false); }, 0},
        {"object deactivated", {}, [](SceneObject& o, LifecycleProbe&) { o.SetActive(false); }, 0},
        {"destroyed", {}, [this](SceneObject&, LifecycleProbe& p) { World().Destroy(p); }, 0},
        {"enabled again", [](SceneObject&, LifecycleProbe& p) { p.SetEnabled(false); },
         [](SceneObject&, LifecycleProbe& p) { p.SetEnabled(true); }, 1},
        {"object activated again", [](SceneObject& o, LifecycleProbe&) { o.SetActive(false); },
         [](SceneObject& o, LifecycleProbe&) { o.SetActive(true); }, 1},
        {"disabled and enabled again",
         {},
         [](SceneObject&, LifecycleProbe& p) {
             // Turning the component off and on within the pass must leave exactly one step: it
             // may neither lose its place nor be entered twice.
             p.SetEnabled(false);
             p.SetEnabled(true);
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Created before Target and with the same execution order, so its Update comes first and
        // can still affect Target's.
        SceneObject& first = Spawn("First");
        auto& driver = first.AddComponent<LifecycleProbe>();
        SceneObject& target = Spawn("Target");
        auto& probe = target.AddComponent<LifecycleProbe>();
        Step();  // both started
        if (c.before) c.before(target, probe);
        bool once = false;
        driver.onUpdate = [&](LifecycleProbe&) {
            // exchange returns the old value, so the change is made in the first call only and not
            // repeated by later frames.
            if (!std::exchange(once, true)) c.during(target, probe);
        };
        Take();
        Step();
        Steps steps = Take();
        EXPECT_EQ(std::count(steps.begin(), steps.end(), "Target.Update"), c.updatesInThatFrame);
        EXPECT_EQ(std::count(steps.begin(), steps.end(), "First.Update"), 1);
        World().Destroy(first);
        World().Destroy(target);
        // Carries out both destructions before this round's locals go away, since the hook holds
        // references to them, and before the next case spawns objects under the same names.
        Step();
    }

    // Many components, every other one destroyed: the rest keep stepping, once a frame each.
    std::vector<LifecycleProbe*> probes;
    for (int i = 0; i < 8; ++i) probes.push_back(&Spawn("P" + std::to_string(i)).AddComponent<LifecycleProbe>());
    Step();
    // Destroys P0, P2, P4 and P6. The pointers stay usable throughout the loop because destruction
    // waits for the end of the next frame.
    for (int i = 0; i < 8; i += 2) World().Destroy(probes[static_cast<size_t>(i)]->Owner());
    Step();
    // Drops the frame in which the four were removed, so that the counts cover one full frame
    // after the gaps appeared. The expected count i % 2 is then 0 for the destroyed even ones and
    // 1 for the odd ones.
    Take();
    Step();
    Steps steps = Take();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(std::count(steps.begin(), steps.end(), "P" + std::to_string(i) + ".Update"), i % 2) << i;
}

}  // namespace
