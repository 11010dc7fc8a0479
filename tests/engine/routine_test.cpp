// Stepped routines and delayed calls.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/world_fixture.h"

namespace {

using engine::Component;
using engine::Routine;
using engine::RoutineHandle;
using engine::SceneObject;
using engine::World;

// One noted event with the frame and the phase it ran in. The tests expect phase 6 for resumed
// routines and delayed calls, and phase 11 for the end of the frame.
struct Mark {
    std::string what;
    uint64_t frame;
    int phase;
};
// Points to the running test's list, because routines and components have no access to the
// fixture. It is null outside a test, and Note then drops the event.
std::vector<Mark>* gMarks = nullptr;
void Note(World& w, std::string what) {
    if (gMarks) gMarks->push_back({std::move(what), w.FrameCount(), w.Phase()});
}

class RoutineProbe : public Component {
public:
    void Ping() { Note(GetWorld(), "Ping"); }
    void Pong() { Note(GetWorld(), "Pong"); }
    // Registered like the others but takes an argument, which makes it an entry that a delayed
    // call has to refuse.
    void Say(int) {}
    std::function<void(RoutineProbe&)> onUpdate;
    void Update() override {
        if (onUpdate) onUpdate(*this);
    }
    // Delayed calls find methods by these names, so a method without an Entry here cannot be
    // invoked by name.
    static void Reflect(engine::Reflector<RoutineProbe>& r) {
        r.Entry("Ping", &RoutineProbe::Ping).Entry("Pong", &RoutineProbe::Pong).Entry("Say", &RoutineProbe::Say);
    }
};

// Routines take what they use by value: their frame outlives the call that made them.
Routine Steps(World* w, std::string name, int steps) {
    for (int i = 1; i <= steps; ++i) {
        Note(*w, name + std::to_string(i));
        // There is no wait after the last step, so a routine of one step ends inside its start
        // call, and one of three steps ends in the frame that notes its third.
        if (i < steps) co_await engine::NextFrame{};
    }
}
Routine Forever(World* w, std::string name) {
    // Notes once at its start and once per frame after that, until something stops it. Tests count
    // these notes to tell whether it still runs.
    for (;;) {
        Note(*w, name);
        co_await engine::NextFrame{};
    }
}
Routine AfterNextFrame(World* w) {
    co_await engine::NextFrame{};
    Note(*w, "resumed");
}
Routine AfterSeconds(World* w, float s) {
    co_await engine::WaitSeconds{s};
    Note(*w, "resumed");
}
Routine AfterRealSeconds(World* w, double s) {
    co_await engine::WaitRealSeconds{s};
    Note(*w, "resumed");
}
Routine AfterEndOfFrame(World* w) {
    co_await engine::EndOfFrame{};
    Note(*w, "resumed");
}
Routine AfterUntil(World* w, const bool* flag) {
    // The condition is read through the pointer on later frames, so the flag must live for as long
    // as the world is stepped.
    co_await engine::WaitUntil{[flag] { return *flag; }};
    Note(*w, "resumed");
}
Routine AfterWhile(World* w, const bool* flag) {
    // The condition is negated, so setting the same flag ends this wait too, and both kinds of
    // wait can expect the same frame.
    co_await engine::WaitWhile{[flag] { return !*flag; }};
    Note(*w, "resumed");
}
Routine Outer(World* w, Component* c) {
    Note(*w, "outer start");
    // StartRoutine runs the inner routine's first step before this one suspends, so \"inner1\" is
    // noted in the same call as \"outer start\".
    co_await c->StartRoutine(Steps(w, "inner", 3));
    Note(*w, "outer after");
}
Routine StopsAllFromInside(World* w, Component* c) {
    Note(*w, "B1");
    co_await engine::NextFrame{};
    Note(*w, "B2 before stop");
    // This stops the routine that is running the call. Its frame must stay alive until the next
    // wait, as the note after this line uses its parameters.
    c->StopAllRoutines();
    Note(*w, "B2 after stop");  // the current step runs to its end
    co_await engine::NextFrame{};
    Note(*w, "B3");
}

class Routines : public test::WorldTest {
protected:
    Routines() {
        engine::Register<RoutineProbe>("RoutineProbe");
        // Set before a test body runs, so the first step of a routine, which runs inside its start
        // call, is noted as well.
        gMarks = &marks;
    }
    // The base class is torn down after the list is gone, so a note made during that teardown has
    // to find null.
    ~Routines() override { gMarks = nullptr; }

    int Count(const std::string& what) const {
        return static_cast<int>(
            std::count_if(marks.begin(), marks.end(), [&](const Mark& m) { return m.what == what; }));
    }
    // Gives the first match or null. The pointer goes into the vector, so it must not be used once
    // another note is added or the list is cleared.
    const Mark* Find(const std::string& what) const {
        for (auto& m : marks)
            if (m.what == what) return &m;
        return nullptr;
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        for (auto& m : marks) out.push_back(m.what);
        return out;
    }

    std::vector<Mark> marks;
};

TEST_F(Routines, TheFirstStepRunsInsideTheStartCall) {
    auto& c = Spawn("O").AddComponent<RoutineProbe>();
    RoutineHandle h = c.StartRoutine(Steps(&World(), "step", 2));
    // No frame has been stepped yet, so this note can come only from the start call.
    EXPECT_EQ(Names(), std::vector<std::string>{"step1"});
    EXPECT_TRUE(h);
    EXPECT_TRUE(World().IsRoutineRunning(h));
    // A single-step routine is over when the call returns. It still gets a handle of its own, but
    // that handle is no longer running.
    RoutineHandle other = c.StartRoutine(Steps(&World(), "other", 1));
    EXPECT_NE(h, other);  // handles are unique, even for a routine that ended at once
    EXPECT_FALSE(World().IsRoutineRunning(other));
    Step();
    ASSERT_NE(Find("step2"), nullptr);
    // The frame count is 0 until the first step, so the second note falls in frame 1.
    EXPECT_EQ(Find("step2")->frame, 1u);
    EXPECT_FALSE(World().IsRoutineRunning(h));
}

TEST_F(Routines, EachWaitResumesWhenItIsOver) {
    // A wait ends in the first frame whose elapsed time reaches it. With frames of 0.1 s a wait of
    // 0.22 s ends in frame 3, at 0.3 s. At half speed each frame adds 0.05 s of scaled time, so it
    // ends in frame 5, at 0.25 s. At time scale 0 scaled time stands still and the wait does not
    // end, while a wait in real seconds still ends in frame 3.
    struct Row {
        const char* name;
        // Makes the routine only when its row runs, so that it gets the world and the flag of that
        // row.
        std::function<Routine(engine::World*, const bool*)> make;
        float timeScale;
        // The flag is set after this frame has been stepped, so 4 means that the condition is
        // first seen true in frame 5.
        int flagAfterFrame;  // -1: never set
        uint64_t frame;      // 0: not within the test
        int phase;
    };
    // Frames of 0.1 s.
    const std::vector<Row> rows = {
        {"next frame", [](engine::World* w, const bool*) { return AfterNextFrame(w); }, 1.f, -1, 1, 6},
        {"next frame at time scale 0", [](engine::World* w, const bool*) { return AfterNextFrame(w); }, 0.f, -1, 1, 6},
        {"0 seconds", [](engine::World* w, const bool*) { return AfterSeconds(w, 0.f); }, 1.f, -1, 1, 6},
        {"scaled seconds", [](engine::World* w, const bool*) { return AfterSeconds(w, 0.22f); }, 1.f, -1, 3, 6},
        {"scaled seconds at half speed", [](engine::World* w, const bool*) { return AfterSeconds(w, 0.22f); }, 0.5f, -1,
         5, 6},
        {"scaled seconds at time scale 0", [](engine::World* w, const bool*) { return AfterSeconds(w, 0.22f); }, 0.f,
         -1, 0, 0},
        {"real seconds", [](engine::World* w, const bool*) { return AfterRealSeconds(w, 0.22); }, 1.f, -1, 3, 6},
        {"real seconds at half speed", [](engine::World* w, const bool*) { return AfterRealSeconds(w, 0.22); }, 0.5f,
         -1, 3, 6},
        {"real seconds at time scale 0", [](engine::World* w, const bool*) { return AfterRealSeconds(w, 0.22); }, 0.f,
         -1, 3, 6},
        {"end of frame", [](engine::World* w, const bool*) { return AfterEndOfFrame(w); }, 1.f, -1, 1, 11},
        {"until a condition", [](engine::World* w, const bool* f) { return AfterUntil(w, f); }, 1.f, 4, 5, 6},
        {"until a condition never met", [](engine::World* w, const bool* f) { return AfterUntil(w, f); }, 1.f, -1, 0,
         0},
        {"while a condition", [](engine::World* w, const bool* f) { return AfterWhile(w, f); }, 1.f, 4, 5, 6},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Expected frames count from the start of a world, so each row needs a new one. The reset
        // also comes before any further step could let a routine left waiting read the flag of the
        // row before.
        ResetWorld();
        marks.clear();
        World().SetTimeScale(row.timeScale);
        bool flag = false;
        auto& c = Spawn("O").AddComponent<RoutineProbe>();
        c.StartRoutine(row.make(&World(), &flag));
        for (int frame = 1; frame <= 20; ++frame) {
            Step(0.1f);
            // Set after the step and not before it, or the wait would end one frame earlier than
            // the rows expect.
            if (frame == row.flagAfterFrame) flag = true;
        }
        if (row.frame == 0) {
            EXPECT_EQ(Count("resumed"), 0);
            continue;
        }
        ASSERT_EQ(Count("resumed"), 1);
        EXPECT_EQ(Find("resumed")->frame, row.frame);
        EXPECT_EQ(Find("resumed")->phase, row.phase);
    }
}

TEST_F(Routines, ARoutineStartedInAFrameWaitsForTheNextOneOrThatFramesEnd) {
    auto& c = Spawn("O").AddComponent<RoutineProbe>();
    Step();
    c.onUpdate = [](RoutineProbe& self) {
        // The two are started in the opposite order to their ends: the end of frame 2 comes before
        // the routine pass of frame 3. The list below therefore shows the kind of wait at work and
        // not the order of starting.
        self.StartRoutine(AfterNextFrame(&self.GetWorld()));
        self.StartRoutine(AfterEndOfFrame(&self.GetWorld()));
        self.onUpdate = nullptr;
    };
    Step();  // frame 2
    Step();
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0].frame, 2u);  // the end of the same frame
    EXPECT_EQ(marks[0].phase, 11);
    EXPECT_EQ(marks[1].frame, 3u);  // not the routine pass of the frame that started it
    EXPECT_EQ(marks[1].phase, 6);
}

TEST_F(Routines, ARoutineCanWaitForAnother) {
    auto& c = Spawn("O").AddComponent<RoutineProbe>();
    c.StartRoutine(Outer(&World(), &c));
    StepFor(0.1f);
    EXPECT_EQ(Names(), (std::vector<std::string>{"outer start", "inner1", "inner2", "inner3", "outer after"}));
    const Mark* inner = Find("inner3");
    const Mark* after = Find("outer after");
    ASSERT_TRUE(inner && after);
    // The outer routine may go on in the frame where the inner one ends or in the one after; the
    // test accepts both.
    EXPECT_LE(after->frame, inner->frame + 1);

    // Waiting for a routine that has ended, or that is stopped, goes on.
    marks.clear();
    RoutineHandle done = c.StartRoutine(Steps(&World(), "quick", 1));
    // The lambda has no captures and gets its values as parameters. Parameters are copied into the
    // routine's frame, while captures would live in this temporary lambda, which is gone when the
    // routine resumes.
    c.StartRoutine([](engine::World* w, RoutineHandle h) -> Routine {
        co_await h;
        Note(*w, "after ended");
    }(&World(), done));
    // There was no step since the start, so waiting for an ended routine does not suspend past the
    // start call.
    EXPECT_EQ(Count("after ended"), 1);
    RoutineHandle forever = c.StartRoutine(Forever(&World(), "tick"));
    c.StartRoutine([](engine::World* w, RoutineHandle h) -> Routine {
        co_await h;
        Note(*w, "after stopped");
    }(&World(), forever));
    StepFor(0.05f);
    EXPECT_EQ(Count("after stopped"), 0);
    // A stop counts as an end for whoever waits: the waiter goes on in the next step instead of
    // hanging on a routine that can no longer finish.
    c.StopRoutine(forever);
    Step();
    EXPECT_EQ(Count("after stopped"), 1);
}

TEST_F(Routines, StoppingByHandleStopsThatOneOnly) {
    auto& c = Spawn("O").AddComponent<RoutineProbe>();
    RoutineHandle a = c.StartRoutine(Forever(&World(), "A"));
    RoutineHandle ended = c.StartRoutine(Steps(&World(), "E", 1));
    c.StartRoutine(Forever(&World(), "B"));
    Step();
    Step();
    c.StopRoutine(a);
    const int aBefore = Count("A");
    // Stopping an ended, unknown, empty or already stopped handle does nothing.
    c.StopRoutine(ended);
    // An unknown number must not match a live routine; B has to keep its pace after all four
    // calls.
    c.StopRoutine(RoutineHandle{987654});
    c.StopRoutine(RoutineHandle{});
    c.StopRoutine(a);
    const int bBefore = Count("B");
    StepFor(0.1f);
    EXPECT_EQ(Count("A"), aBefore);
    // StepFor(0.1f) makes six frames at the fixture's default frame time, so a routine that notes
    // once a frame adds six.
    EXPECT_EQ(Count("B"), bBefore + 6);
    // Only B is left: A was stopped and E ended in its start call.
    EXPECT_EQ(World().RoutineCount(), 1u);
}

TEST_F(Routines, StoppingAllFromInsideOneLetsTheCurrentStepEnd) {
    auto& c = Spawn("O").AddComponent<RoutineProbe>();
    auto& other = Spawn("Other").AddComponent<RoutineProbe>();
    c.StartRoutine(Forever(&World(), "A"));
    c.StartRoutine(StopsAllFromInside(&World(), &c));
    other.StartRoutine(Forever(&World(), "Other"));
    Step();
    // Read after the frame in which the stop happened, so a note A made earlier in that frame is
    // already counted.
    const int a = Count("A");
    StepFor(0.1f);
    EXPECT_EQ(Count("B2 before stop"), 1);
    EXPECT_EQ(Count("B2 after stop"), 1);
    EXPECT_EQ(Count("B3"), 0);
    EXPECT_EQ(Count("A"), a);          // stopped in the same frame, after its step
    // One note at the start, one from the single step and six from StepFor make eight.
    EXPECT_EQ(Count("Other"), 1 + 7);  // another component's routine goes on
}

TEST_F(Routines, RoutinesStopWithTheirObjectButNotWithTheirComponent) {
    struct Row {
        const char* name;
        // Each row gets the parent, the object, the component and the world, and uses the one it
        // acts on, so all causes share one test body.
        std::function<void(SceneObject& parent, SceneObject& o, RoutineProbe& c, engine::World& w)> act;
        bool keepsRunning;
    };
    const std::vector<Row> rows = {
        {"component disabled", [](SceneObject&, SceneObject&, RoutineProbe& c, engine::World&) { c.SetEnabled(false); },
         true},
        {"object deactivated", [](SceneObject&, SceneObject& o, RoutineProbe&, engine::World&) { o.SetActive(false); },
         false},
        {"parent deactivated", [](SceneObject& p, SceneObject&, RoutineProbe&, engine::World&) { p.SetActive(false); },
         false},
        {"object destroyed", [](SceneObject&, SceneObject& o, RoutineProbe&, engine::World& w) { w.Destroy(o); },
         false},
        {"parent destroyed", [](SceneObject& p, SceneObject&, RoutineProbe&, engine::World& w) { w.Destroy(p); },
         false},
        {"component destroyed", [](SceneObject&, SceneObject&, RoutineProbe& c, engine::World& w) { w.Destroy(c); },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ResetWorld();
        marks.clear();
        SceneObject& parent = Spawn("Parent");
        SceneObject& o = Spawn("O", &parent.GetTransform());
        auto& c = o.AddComponent<RoutineProbe>();
        c.StartRoutine(Forever(&World(), "tick"));
        Step();
        row.act(parent, o, c, World());
        Step();  // a destroy happens at the end of this frame
        // Counted after the extra step, because a destroyed routine may still note once in the
        // frame that ends with its removal.
        const int ticks = Count("tick");
        StepFor(0.1f);
        if (row.keepsRunning) {
            EXPECT_EQ(Count("tick"), ticks + 6);
        } else {
            EXPECT_EQ(Count("tick"), ticks);
            // A count of zero shows that the routine was removed and not merely paused.
            EXPECT_EQ(World().RoutineCount(), 0u);
        }
    }
    // Reactivation does not bring a stopped routine back.
    ResetWorld();
    marks.clear();
    SceneObject& o = Spawn("O");
    auto& c = o.AddComponent<RoutineProbe>();
    c.StartRoutine(Forever(&World(), "tick"));
    o.SetActive(false);
    o.SetActive(true);
    StepFor(0.1f);
    // The single note is from the start call. Switching the object off ended the routine for good,
    // even though no frame passed before it came back on.
    EXPECT_EQ(Count("tick"), 1);
}

TEST_F(Routines, StartingOnAnInactiveObjectIsRefusedAndLogged) {
    SceneObject& o = Spawn("Sleeper");
    auto& c = o.AddComponent<RoutineProbe>();
    o.SetActive(false);
    // The routine object is made before StartRoutine can refuse it. Since nothing is noted, making
    // one does not run any of its body.
    RoutineHandle h = c.StartRoutine(Steps(&World(), "never", 1));
    EXPECT_FALSE(h);
    EXPECT_EQ(Count("never1"), 0);
    EXPECT_TRUE(Logged(engine::LogLevel::Error, "\"Sleeper\" is inactive")) << LogText();
    EXPECT_EQ(World().RoutineCount(), 0u);

    // A disabled component on an active object may run one.
    o.SetActive(true);
    c.SetEnabled(false);
    // The handle is valid even though this routine ends within the call, which sets it apart from
    // the empty handle of a refusal.
    EXPECT_TRUE(c.StartRoutine(Steps(&World(), "disabled", 1)));
    EXPECT_EQ(Count("disabled1"), 1);
}

// ---------------------------------------------------------------- delayed calls

TEST_F(Routines, InvokeCallsOnceAfterAScaledDelay) {
    struct Row {
        float timeScale;
        float delay;
        uint64_t frame;  // 0: not within the test
    };
    // At full speed 0.45 s is reached in frame 5, at 0.5 s. At half speed nine frames of 0.05 s
    // are needed. At time scale 0 a delay above zero is not reached, but a delay of zero still
    // runs in frame 1: in the next routine pass and not inside Invoke.
    const std::vector<Row> rows = {{1.f, 0.45f, 5}, {0.5f, 0.45f, 9}, {0.f, 0.45f, 0}, {1.f, 0.f, 1}, {0.f, 0.f, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "time scale " << row.timeScale << ", delay " << row.delay);
        ResetWorld();
        marks.clear();
        World().SetTimeScale(row.timeScale);
        auto& c = Spawn("O").AddComponent<RoutineProbe>();
        c.Invoke("Ping", row.delay);
        EXPECT_TRUE(c.IsInvoking("Ping"));
        for (int i = 0; i < 20; ++i) Step(0.1f);
        if (row.frame == 0) {
            EXPECT_EQ(Count("Ping"), 0);
            // A call held back by a stopped clock stays pending; it is not dropped.
            EXPECT_TRUE(c.IsInvoking("Ping"));
            continue;
        }
        ASSERT_EQ(Count("Ping"), 1);
        EXPECT_EQ(Find("Ping")->frame, row.frame);
        EXPECT_EQ(Find("Ping")->phase, 6);
        EXPECT_FALSE(c.IsInvoking("Ping"));
    }
}

TEST_F(Routines, InvokeRepeatingKeepsItsPeriodUntilCancelled) {
    auto& c = Spawn("O").AddComponent<RoutineProbe>();
    c.InvokeRepeating("Ping", 0.25f, 0.5f);
    c.InvokeRepeating("Pong", 0.f, 0.3f);
    // Twenty frames make 2 s. Ping is due at 0.25, 0.75, 1.25 and 1.75 s, and runs in the first
    // frame that reaches each time: 3, 8, 13 and 18. The next one, at 2.25 s, is past the end.
    for (int i = 0; i < 20; ++i) Step(0.1f);
    std::vector<uint64_t> pings;
    for (auto& m : marks)
        if (m.what == "Ping") pings.push_back(m.frame);
    EXPECT_EQ(pings, (std::vector<uint64_t>{3, 8, 13, 18}));

    // Cancelling by name leaves the component's other calls alone; the call without a name further
    // down ends them all.
    c.CancelInvoke("Ping");
    EXPECT_FALSE(c.IsInvoking("Ping"));
    EXPECT_TRUE(c.IsInvoking("Pong"));
    const int pongs = Count("Pong");
    StepFor(1.f, 0.1f);
    EXPECT_EQ(Count("Ping"), 4);
    EXPECT_GT(Count("Pong"), pongs);
    c.CancelInvoke();
    EXPECT_FALSE(c.IsInvoking("Pong"));
    const int pongsAfter = Count("Pong");
    StepFor(1.f, 0.1f);
    EXPECT_EQ(Count("Pong"), pongsAfter);
}

TEST_F(Routines, ADelayedCallRunsWhileItsComponentIsDisabledAndEndsWithIt) {
    SceneObject& o = Spawn("O");
    auto& c = o.AddComponent<RoutineProbe>();
    // With no delay and a period of one frame it is called once per frame, so five frames give
    // five calls although the component is disabled.
    c.InvokeRepeating("Ping", 0.f, 0.1f);
    c.SetEnabled(false);
    StepFor(0.5f, 0.1f);
    EXPECT_EQ(Count("Ping"), 5);
    World().Destroy(c);
    Step(0.1f);  // the last call, then the component goes at the end of the frame
    const int pings = Count("Ping");
    StepFor(0.5f, 0.1f);
    EXPECT_EQ(Count("Ping"), pings);

    // The same when the object goes.
    auto& d = o.AddComponent<RoutineProbe>();
    d.Invoke("Pong", 0.3f);
    World().Destroy(o);
    // The object goes at the end of the first of these frames, before the 0.3 s are over, so the
    // pending call is dropped with it.
    StepFor(0.5f, 0.1f);
    EXPECT_EQ(Count("Pong"), 0);
}

TEST_F(Routines, ADelayedCallOfAnUnknownEntryIsAnError) {
    auto& c = Spawn("O").AddComponent<RoutineProbe>();
    c.Invoke("Nope", 0.1f);
    c.Invoke("Say", 0.1f);  // takes an argument
    // A period of zero is refused as a whole: not even the first call, due at once, is made.
    c.InvokeRepeating("Ping", 0.f, 0.f);
    EXPECT_EQ(CountLogs(engine::LogLevel::Error, "\"Nope\""), 1) << LogText();
    EXPECT_EQ(CountLogs(engine::LogLevel::Error, "\"Say\""), 1) << LogText();
    EXPECT_EQ(CountLogs(engine::LogLevel::Error, "period"), 1) << LogText();
    StepFor(0.5f, 0.1f);
    EXPECT_EQ(Count("Ping"), 0);
    EXPECT_FALSE(c.IsInvoking("Nope"));
}

}  // namespace
