// State machines: the action contract, events and transitions, parameters and variables.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/field_codecs.h"
#include "tests/support/world_fixture.h"

namespace {

using engine::Action;
using engine::Param;
using engine::Ref;
using engine::SceneObject;
using engine::StateMachine;

// One recorded step: what holds the "<label>.<step>" text, and frame holds the world's frame count
// at that moment, so a test can check both order and timing.
struct Entry {
    std::string what;
    uint64_t frame;
};
// Probes loaded from scene text are built by the engine, so a test cannot hand them a recorder;
// they find it through this pointer instead. It points at the running fixture's steps and is null
// outside a fixture's life, when recording is skipped.
std::vector<Entry>* gSteps = nullptr;

// Records its steps as "<label>.<step>"; fields choose what it does inside them.
class FsmProbe final : public Action {
public:
    std::string label = "a";
    bool finishOnEnter = false;
    bool finishTwiceOnUpdate = false;
    engine::EventParam sendOnEnter;
    engine::EventParam sendOnUpdate;
    engine::EventParam sendOnExit;
    bool late = false;
    bool tick = false;         // runs a routine from entry
    bool loadOnEnter = false;  // begins a scene load, which destroys the machine's object
    bool loadOnExit = false;
    Param<int> amount;
    // Tests read this as a boolean: it is false when the routine was refused and true while it
    // names one that was started.
    engine::RoutineHandle started;  // what starting the routine returned

    // The names given here are the keys that the tests' scene text uses under "params". A new
    // field that a test wants to set from a scene has to be added here as well.
    static void Reflect(engine::Reflector<FsmProbe>& r) {
        r.Field("label", &FsmProbe::label)
            .Field("finishOnEnter", &FsmProbe::finishOnEnter)
            .Field("finishTwiceOnUpdate", &FsmProbe::finishTwiceOnUpdate)
            .Field("sendOnEnter", &FsmProbe::sendOnEnter)
            .Field("sendOnUpdate", &FsmProbe::sendOnUpdate)
            .Field("sendOnExit", &FsmProbe::sendOnExit)
            .Field("late", &FsmProbe::late)
            .Field("tick", &FsmProbe::tick)
            .Field("loadOnEnter", &FsmProbe::loadOnEnter)
            .Field("loadOnExit", &FsmProbe::loadOnExit)
            .Field("amount", &FsmProbe::amount);
    }

    // Supplies the value for a scene that leaves amount out: it then reads 3. A scene value
    // replaces it, and an explicit null turns the parameter into none, which reads 0 rather than
    // 3.
    void Reset() override { amount = 3; }
    // The order of these steps shows up in the expected lists. The entry is noted before anything
    // else, so "a.enter" comes ahead of the routine's "a.tick", and the event is sent before the
    // finish.
    void OnEnter() override {
        Note("enter");
        if (late) RequestLateUpdate();
        if (tick) started = StartRoutine(Ticks(this, label));
        if (sendOnEnter.IsSet()) {
            SendEvent(sendOnEnter);
            // Notes the state that is active once SendEvent has returned. It still names the old
            // state, as in "c.sent in S1", which proves that sending only queues the change until
            // this call is over.
            Note("sent in " + std::string(Fsm().ActiveStateName()));
        }
        if (finishOnEnter) Finish();
        // Kept as the last step, because the load destroys the object that this action belongs to.
        if (loadOnEnter) GetWorld().BeginSceneLoad();
    }
    void OnUpdate() override {
        Note("update");
        if (sendOnUpdate.IsSet()) {
            SendEvent(sendOnUpdate);
            Note("sent in " + std::string(Fsm().ActiveStateName()));
        }
        if (finishTwiceOnUpdate) {
            // Two calls in a row check that finishing again is harmless: the next frame must
            // simply have no update for this action.
            Finish();
            Finish();
        }
    }
    void OnLateUpdate() override { Note("late"); }
    void OnExit() override {
        Note("exit");
        // Sent without asking IsSet first, so most probes send an unset event here. That must have
        // no effect, and a set one must have none either while the state is being left.
        SendEvent(sendOnExit);
        if (loadOnExit) GetWorld().BeginSceneLoad();
    }

private:
    void Note(const std::string& step) {
        if (gSteps) gSteps->push_back({label + "." + step, GetWorld().FrameCount()});
    }
    // A coroutine that notes one tick per frame. It is static and takes label by value, so its
    // frame holds its own copy of the text; self stays a plain pointer, which relies on the
    // routine being stopped before the action goes away.
    static engine::Routine Ticks(FsmProbe* self, std::string label) {
        // The loop has no exit of its own, so the ticks end only when the engine stops the
        // routine. The first pass runs before the first wait, which puts a tick in the entry
        // itself.
        for (;;) {
            if (gSteps) gSteps->push_back({label + ".tick", self->GetWorld().FrameCount()});
            co_await engine::NextFrame{};
        }
    }
};

// Reads, writes and commits an array parameter on entry.
class ArrayProbe final : public Action {
public:
    // The declared element type is what a scene's array is checked against at load; an array of
    // string is refused here.
    engine::ArrayParam list{engine::VarType::Int};
    Param<int> readIndex;
    // A negative index means no write and no commit, so a scene that leaves writeIndex out makes a
    // pure read.
    Param<int> writeIndex = -1;
    Param<int> writeValue;
    Param<int> result;

    static void Reflect(engine::Reflector<ArrayProbe>& r) {
        r.Field("list", &ArrayProbe::list)
            .Field("readIndex", &ArrayProbe::readIndex)
            .Field("writeIndex", &ArrayProbe::writeIndex)
            .Field("writeValue", &ArrayProbe::writeValue)
            .Field("result", &ArrayProbe::result);
    }
    void OnEnter() override {
        engine::Variable& a = list.Array();
        // v refers to the stored element, so it is copied into result before SetItem may change
        // the array. With equal read and write indexes, result would hold the old value.
        const engine::Value& v = a.Get(readIndex.Get());
        // The fallback differs from the int default of 0, so a value of the wrong type cannot pass
        // for an empty or out-of-range element.
        result.Set(std::holds_alternative<int>(v) ? std::get<int>(v) : -999);
        if (writeIndex.Get() >= 0) {
            // Setting the item changes the value at once; the separate Commit is what raises the
            // variable's commits count, which the array test expects to be 1.
            a.SetItem(writeIndex.Get(), writeValue.Get());
            a.Commit();
        }
        Finish();
    }
};

// Names the object that its owner default resolves to, or "nothing".
class OwnerProbe final : public Action {
public:
    engine::OwnerDefault target;
    std::string resolved;

    static void Reflect(engine::Reflector<OwnerProbe>& r) { r.Field("target", &OwnerProbe::target); }
    void OnEnter() override {
        // Resolve may return null, for example for an object variable that holds null, so the
        // result is checked before the name is read.
        SceneObject* o = Resolve(target);
        resolved = o ? o->name : "nothing";
        Finish();
    }
};

// Writes one message of each level in a fixed order, which lets a test check the machine's own log
// by index.
class Logs final : public Action {
public:
    void OnEnter() override {
        ActionLogInfo("told");
        ActionLogWarning("warned");
        ActionLogError("failed");
        Finish();
    }
    static void Reflect(engine::Reflector<Logs>&) {}
};

class StateMachines : public test::WorldTest {
protected:
    // The types have to be registered before a scene is loaded, since scene text names them. Logs
    // goes by "FsmLogs" there, not by its class name.
    StateMachines() {
        engine::Register<FsmProbe>("FsmProbe");
        engine::Register<ArrayProbe>("ArrayProbe");
        engine::Register<OwnerProbe>("OwnerProbe");
        engine::Register<Logs>("FsmLogs");
        gSteps = &steps;
    }
    // Members such as steps are destroyed before the base fixture is. Clearing the pointer first
    // means that a probe exiting during the base's teardown finds no recorder instead of a dead
    // vector.
    ~StateMachines() override { gSteps = nullptr; }

    // One object "Self" with machine "M" of the given states, and a second object "Other".
    void LoadMachine(const std::string& states, const std::string& variables = "{}",
                     const std::string& globals = "{}") {
        // The arguments are spliced in as raw JSON: states must be an array, variables and globals
        // must be objects. Loading again within one test is allowed and makes machine point at the
        // new one.
        const std::string scene = R"({"globals": )" + globals + R"(, "objects": [
            {"name": "Self", "components": [{"type": "StateMachine", "fields": {"name": "M", "variables": )" +
                                  variables + R"(, "states": )" + states + R"(}}]},
            {"name": "Other"}]})";
        // A failed assertion here leaves only this helper, not the test that called it.
        ASSERT_EQ(LoadScene(scene), "");
        machine = StateMachine::Find(*World().FindAny("Self"), "M");
        ASSERT_NE(machine, nullptr);
    }
    // Returns the noted texts and empties the record, so each call covers what happened since the
    // last one. The frame numbers are dropped, so a test that needs them reads steps before
    // calling this.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        for (auto& e : steps) out.push_back(e.what);
        steps.clear();
        return out;
    }
    template <class A>
    A& ActionOf(const std::string& state, size_t index) {
        // The index is the action's place in the state's "actions" list, counted from 0; at throws
        // if it is past the end. The reference is to the live action, so a test can change its
        // fields between steps.
        auto* s = machine->FindState(state);
        EXPECT_NE(s, nullptr) << state;
        auto* a = dynamic_cast<A*>(s->actions.at(index).get());
        EXPECT_NE(a, nullptr);
        return *a;
    }
    // Both helpers need a name that exists, as the result of Find is used without a check.
    int Var(const std::string& name) { return machine->Variables().Find(name)->As<int>(); }
    int Global(const std::string& name) { return World().Globals().Find(name)->As<int>(); }

    std::vector<Entry> steps;
    StateMachine* machine = nullptr;
};

using Names = std::vector<std::string>;

// The first three probes are entered and the fourth is not, so exits must cover exactly a, b and
// c, in entry order, before S2 is entered. All of it happens within a single frame.
TEST_F(StateMachines, ATransitionExitsEveryEnteredActionAndOneDuringEntryStopsTheRest) {
    LoadMachine(R"([
        {"name": "S1", "actions": [
            {"type": "FsmProbe", "params": {"label": "a", "finishOnEnter": true}},
            {"type": "FsmProbe", "params": {"label": "b"}},
            {"type": "FsmProbe", "params": {"label": "c", "sendOnEnter": "GO"}},
            {"type": "FsmProbe", "params": {"label": "d"}}],
         "transitions": {"GO": "S2"}},
        {"name": "S2", "actions": [{"type": "FsmProbe", "params": {"label": "e"}}]}])");
    Step();
    // The event that c sends is handled when its entry returns; d is never entered, so it gets no exit.
    EXPECT_EQ(Take(),
              (Names{"a.enter", "b.enter", "c.enter", "c.sent in S1", "a.exit", "b.exit", "c.exit", "e.enter"}));
    EXPECT_EQ(machine->ActiveStateName(), "S2");
    ASSERT_EQ(transitions.size(), 2u);
    // The start counts as a transition from the empty name, so one event after it makes two
    // records in all. The other tests' counts include it too.
    EXPECT_EQ(transitions[0].from, "");
    EXPECT_EQ(transitions[0].to, "S1");
    EXPECT_EQ(transitions[1].from, "S1");
    EXPECT_EQ(transitions[1].to, "S2");
}

// Follows a machine frame by frame: entry, per-frame steps, finish, re-entry of the same state,
// then a change of state made from inside a per-frame step.
TEST_F(StateMachines, PerFrameStepsStartTheFrameAfterEntryAndEndWithFinish) {
    LoadMachine(R"([
        {"name": "S1", "actions": [
            {"type": "FsmProbe", "params": {"label": "a", "finishTwiceOnUpdate": true}},
            {"type": "FsmProbe", "params": {"label": "b"}}],
         "transitions": {"AGAIN": "S1", "NEXT": "S2"}},
        {"name": "S2", "actions": [{"type": "FsmProbe", "params": {"label": "c"}}]}])");
    Step();
    EXPECT_EQ(Take(), (Names{"a.enter", "b.enter"}));  // frame 1: entry only
    Step();
    EXPECT_EQ(Take(), (Names{"a.update", "b.update"}));
    EXPECT_TRUE(ActionOf<FsmProbe>("S1", 0).Finished());
    Step();
    EXPECT_EQ(Take(), (Names{"b.update"}));  // a second finish did nothing more

    // Entering the state again clears the finish.
    machine->SendEvent("AGAIN");
    // Sent from outside any action, the event is handled before SendEvent returns, so the steps
    // are there without a call to Step. A transition to the active state is a full exit and entry.
    EXPECT_EQ(Take(), (Names{"a.exit", "b.exit", "a.enter", "b.enter"}));
    EXPECT_FALSE(ActionOf<FsmProbe>("S1", 0).Finished());
    Step();
    EXPECT_EQ(Take(), (Names{"a.update", "b.update"}));

    // A state entered during a frame's per-frame steps steps from the next frame.
    ActionOf<FsmProbe>("S1", 1).sendOnUpdate = "NEXT";
    Step();
    // Has to be read before Take empties the record. The list starts with b because a finished in
    // the previous frame and gets no update.
    auto frame = steps.front().frame;
    EXPECT_EQ(Take(), (Names{"b.update", "b.sent in S1", "a.exit", "b.exit", "c.enter"}));
    Step();
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].what, "c.update");
    // With c entered in frame n, its first update must be noted in frame n + 1, not later in frame
    // n.
    EXPECT_EQ(steps[0].frame, frame + 1);
}

TEST_F(StateMachines, LateStepsOnlyForActionsThatAskForThem) {
    LoadMachine(R"([{"name": "S1", "actions": [
        {"type": "FsmProbe", "params": {"label": "a", "late": true}},
        {"type": "FsmProbe", "params": {"label": "b"}}]}])");
    StepFor(0.05f);  // three frames
    Names names = Take();
    EXPECT_EQ(std::count(names.begin(), names.end(), "a.late"), 3);
    // Only a asked for late steps in its entry, so b gets none although both share the state and
    // the frames.
    EXPECT_EQ(std::count(names.begin(), names.end(), "b.late"), 0);
    // Late steps come after the frame's per-frame steps.
    EXPECT_EQ(names, (Names{"a.enter", "b.enter", "a.late", "a.update", "b.update", "a.late", "a.update", "b.update",
                            "a.late"}));
}

// Covers two rules: a state change waits for the sending call to return, and of several events
// around one change only the first counts.
TEST_F(StateMachines, AnEventSentDuringAnActionIsHandledWhenTheCallReturns) {
    LoadMachine(R"([
        {"name": "S1", "actions": [
            {"type": "FsmProbe", "params": {"label": "a", "sendOnUpdate": "GO"}},
            {"type": "FsmProbe", "params": {"label": "b"}}],
         "transitions": {"GO": "S2", "OTHER": "S3"}},
        {"name": "S2", "actions": [{"type": "FsmProbe", "params": {"label": "c"}}]},
        {"name": "S3"}])");
    Step();
    // Throws away the entry notes, so that the next list holds the second frame alone.
    Take();
    Step();
    // b gets no per-frame step in the state that a left.
    EXPECT_EQ(Take(), (Names{"a.update", "a.sent in S1", "a.exit", "b.exit", "c.enter"}));

    // The first event of a call wins; events sent while a state is left go nowhere.
    LoadMachine(R"([
        {"name": "S1", "actions": [{"type": "FsmProbe", "params": {"label": "a", "sendOnEnter": "GO", "sendOnExit": "OTHER"}}],
         "transitions": {"GO": "S2", "OTHER": "S3"}},
        {"name": "S2", "actions": [{"type": "FsmProbe", "params": {"label": "c"}}], "transitions": {"OTHER": "S3"}},
        {"name": "S3"}])");
    Step();
    // Both states lead to S3 on OTHER, so ending in S2 shows that the event sent during the exit
    // was handled neither in S1 nor later in S2.
    EXPECT_EQ(machine->ActiveStateName(), "S2");
}

// Two states whose entries send each other onward would loop without end; the limit turns that
// into an error and leaves the machine in a usable state.
TEST_F(StateMachines, EntriesThatKeepSendingEventsStopAfterAHundredTransitions) {
    LoadMachine(R"([
        {"name": "S1", "actions": [{"type": "FsmProbe", "params": {"label": "a", "sendOnEnter": "GO"}}],
         "transitions": {"GO": "S2"}},
        {"name": "S2", "actions": [{"type": "FsmProbe", "params": {"label": "b", "sendOnEnter": "BACK"}}],
         "transitions": {"BACK": "S1"}}])");
    Step();
    // The start and a hundred more; the event of the last entry is dropped with one error.
    EXPECT_EQ(transitions.size(), 101u);
    // The start enters S1. Of the hundred that follow, odd ones enter S2 and even ones S1, so the
    // hundredth ends in S1.
    EXPECT_EQ(machine->ActiveStateName(), "S1");
    EXPECT_EQ(CountLogs(engine::LogLevel::Error,
                        "State machine \"M\" on \"Self\": more than 100 transitions in one step, stopped"),
              1)
        << LogText();
    const Names names = Take();
    // S1 is entered once at the start and 50 times in the loop, which makes 51. S2 is entered 50
    // times and left each time, as the last stop is S1.
    EXPECT_EQ(std::count(names.begin(), names.end(), "a.enter"), 51);
    EXPECT_EQ(std::count(names.begin(), names.end(), "b.exit"), 50);

    // The machine still answers the next event as usual.
    machine->SendEvent("GO");
    // The limit counts afresh for each outside event: this one makes its own transition and a
    // hundred more, so 101 + 101 = 202.
    EXPECT_EQ(transitions.size(), 202u);
    EXPECT_EQ(CountLogs(engine::LogLevel::Error, "more than 100 transitions"), 2);
}

// The object is destroyed while its machine is in the middle of a transition. The machine must
// notice this after the action returns and go no further, yet still exit each action it entered
// exactly once.
TEST_F(StateMachines, AMachineThatAStepDestroysStopsThere) {
    struct Case {
        const char* name;
        const char* states;
        Names steps;  // from the event on
        // Counted from the start of the machine, unlike steps. An entry that loads gives 2, the
        // start and the change to S2; an exit that loads gives 1, as the change to S2 is not
        // recorded.
        size_t transitions;
    };
    const Case cases[] = {
        {"an entry loads a scene: the rest of the state is not entered",
         R"([{"name": "S1", "actions": [{"type": "FsmProbe", "params": {"label": "s"}}], "transitions": {"GO": "S2"}},
             {"name": "S2", "actions": [{"type": "FsmProbe", "params": {"label": "a", "loadOnEnter": true}},
                                        {"type": "FsmProbe", "params": {"label": "b", "sendOnEnter": "GO"}}]}])",
         {"s.exit", "a.enter", "a.exit"},
         2},
        {"an exit loads a scene: the state is left and the next one never entered",
         R"([{"name": "S1", "actions": [{"type": "FsmProbe", "params": {"label": "a", "loadOnExit": true}},
                                        {"type": "FsmProbe", "params": {"label": "b"}}], "transitions": {"GO": "S2"}},
             {"name": "S2", "actions": [{"type": "FsmProbe", "params": {"label": "c"}}]}])",
         {"a.exit", "b.exit"},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases use the same fixture, so the world is made anew to keep the first case's
        // records out of the second's counts.
        ResetWorld();
        LoadMachine(c.states);
        Step();
        Take();
        // Sent from outside a frame, where nothing else keeps the destroyed machine's memory.
        machine->SendEvent("GO");
        // The object is gone by now and the pointer would dangle, so it is cleared before the
        // checks.
        machine = nullptr;
        EXPECT_EQ(Take(), c.steps);
        EXPECT_EQ(transitions.size(), c.transitions);
        EXPECT_EQ(World().FindAny("Self"), nullptr);
        Step();
        // A further frame must bring no steps: nothing of the destroyed machine is left to update
        // or to exit a second time.
        EXPECT_EQ(Take(), Names{});
    }
}

TEST_F(StateMachines, EmptyAndUnknownEventsDoNothing) {
    LoadMachine(R"([
        {"name": "S1", "actions": [{"type": "FsmProbe", "params": {"label": "a"}}],
         "transitions": {"GO": "S2", "BOTH": "S2"}},
        {"name": "S2"},
        {"name": "S3", "actions": [{"type": "FsmProbe", "params": {"label": "z"}}]}])");
    machine->AddGlobalTransition("ANYWHERE", "S3");
    machine->AddGlobalTransition("BOTH", "S3");
    // S1 is not entered until the first step, so GO has no state to act on. It is not kept for
    // later either: after the step the machine is in S1, not S2.
    machine->SendEvent("GO");  // before its start: nothing to leave
    EXPECT_EQ(machine->ActiveStateName(), "");
    Step();
    Take();
    // The start has already been recorded, so the check compares with this count rather than with
    // zero.
    const size_t before = transitions.size();
    machine->SendEvent("");
    machine->SendEvent("NOPE");
    EXPECT_EQ(machine->ActiveStateName(), "S1");
    EXPECT_EQ(transitions.size(), before);
    EXPECT_EQ(Take(), Names{});
    EXPECT_EQ(CountEvents(""), 0);  // an empty event is not even recorded

    // A state's own transition comes before a global one of the same event.
    machine->SendEvent("BOTH");
    // In S1, BOTH leads to S2 by the state's own transition and to S3 by the global one, so
    // arriving in S2 shows which was tried first.
    EXPECT_EQ(machine->ActiveStateName(), "S2");
    // S2 has no transitions of its own, so only the global one can answer.
    machine->SendEvent("ANYWHERE");
    EXPECT_EQ(machine->ActiveStateName(), "S3");
}

// Covers the forms a parameter takes in a scene: a plain value, {"var": ...} for the machine's
// variable, {"global": ...} for the world's, null for none, and left out for the reset value.
TEST_F(StateMachines, ParametersAreConstantsBoundVariablesOrNone) {
    LoadMachine(R"([{"name": "S1", "actions": [
            {"type": "SetIntValue", "params": {"variable": {"var": "Count"}, "value": 9}},
            {"type": "SetIntValue", "params": {"variable": {"global": "Total"}, "value": {"var": "Count"}}},
            {"type": "SetIntValue", "params": {"variable": null, "value": 4}},
            {"type": "FsmProbe", "params": {"label": "none", "amount": null}},
            {"type": "FsmProbe", "params": {"label": "default"}},
            {"type": "FsmProbe", "params": {"label": "constant", "amount": 4}},
            {"type": "FsmProbe", "params": {"label": "bound", "amount": {"var": "Count"}}},
            {"type": "FsmProbe", "params": {"label": "global", "amount": {"global": "Total"}}}]}])",
                R"({"Count": {"type": "int", "value": 5}})", R"({"Total": {"type": "int", "value": 1}})");
    Step();
    // The actions run in order within one entry. The first changes Count from 5 to 9 and the
    // second then copies it, so Total goes from 1 to 9, not to 5.
    EXPECT_EQ(Var("Count"), 9);
    EXPECT_EQ(Global("Total"), 9);

    auto& none = ActionOf<FsmProbe>("S1", 3);
    EXPECT_TRUE(none.amount.IsNone());
    EXPECT_EQ(none.amount.Get(), 0);  // its type's zero, not the reset default
    none.amount.Set(5);               // a write that nobody sees
    EXPECT_EQ(none.amount.Get(), 5);
    // The third SetIntValue wrote 4 to a none parameter and the line above wrote 5 to another;
    // neither reached a variable.
    EXPECT_EQ(Var("Count"), 9);

    EXPECT_EQ(ActionOf<FsmProbe>("S1", 4).amount.Get(), 3);  // reset gave the default
    EXPECT_FALSE(ActionOf<FsmProbe>("S1", 4).amount.IsNone());
    EXPECT_EQ(ActionOf<FsmProbe>("S1", 5).amount.Get(), 4);

    auto& bound = ActionOf<FsmProbe>("S1", 6);
    EXPECT_EQ(bound.amount.Get(), 9);
    // A bound parameter keeps no copy of its own: a write through it shows in the variable, and a
    // write to the variable shows in the next Get.
    bound.amount.Set(11);
    EXPECT_EQ(Var("Count"), 11);
    machine->Variables().Find("Count")->Set(12);
    EXPECT_EQ(bound.amount.Get(), 12);

    ActionOf<FsmProbe>("S1", 7).amount.Set(20);
    EXPECT_EQ(Global("Total"), 20);
}

TEST_F(StateMachines, ArraysReadWriteByIndexWithEmptyElementsAndCommit) {
    LoadMachine(R"([{"name": "S1", "actions": [
            {"type": "ArrayProbe", "params": {"list": {"var": "Codes"}, "readIndex": 2, "writeIndex": 1, "writeValue": 7,
                                              "result": {"var": "Read"}}},
            {"type": "ArrayProbe", "params": {"list": {"var": "Codes"}, "readIndex": 9, "result": {"var": "OutOfRange"}}},
            {"type": "ArrayProbe", "params": {"list": {"var": "Codes"}, "readIndex": 1, "result": {"var": "Empty"}}},
            {"type": "ArrayProbe", "params": {"list": {"elementType": "int", "value": [4, 5]}, "readIndex": 1,
                                              "result": {"var": "Constant"}}},
            {"type": "ArrayProbe", "params": {"list": null, "readIndex": 0, "result": {"var": "FromNone"}}}]}])",
                R"({"Codes": {"type": "array", "elementType": "int", "value": [1, null, 3]},
                    "Names": {"type": "array", "elementType": "string", "value": ["x", null]},
                    "Things": {"type": "array", "elementType": "object", "value": [{"object": "Other"}, null]},
                    "Read": {"type": "int"}, "OutOfRange": {"type": "int"}, "Empty": {"type": "int"},
                    "Constant": {"type": "int"}, "FromNone": {"type": "int"}})");
    engine::Variable& codes = *machine->Variables().Find("Codes");
    // The null in the middle still takes a place, so [1, null, 3] has length 3 and the index of 3
    // stays 2.
    ASSERT_EQ(codes.Length(), 3);
    EXPECT_EQ(std::get<int>(codes.Get(1)), 0);  // an empty element holds the element type's default
    EXPECT_EQ(std::get<std::string>(machine->Variables().Find("Names")->Get(1)), "");
    engine::Variable& things = *machine->Variables().Find("Things");
    EXPECT_EQ(std::get<Ref<SceneObject>>(things.Get(0)).get(), World().FindAny("Other"));
    EXPECT_FALSE(std::get<Ref<SceneObject>>(things.Get(1)));

    Step();
    // The first action reads index 2 of [1, null, 3], which is 3, and then writes 7 to index 1.
    EXPECT_EQ(Var("Read"), 3);
    EXPECT_EQ(std::get<int>(codes.Get(1)), 7);
    EXPECT_EQ(codes.commits, 1u);
    EXPECT_EQ(Var("OutOfRange"), 0);  // out of range reads the element type's default
    // This probe runs after the first one's write, so it reads 7 from the element that was empty
    // when the scene was loaded.
    EXPECT_EQ(Var("Empty"), 7);
    EXPECT_EQ(Var("Constant"), 5);
    // A list of none still gives the action an array to read from, and index 0 of it yields the
    // int default.
    EXPECT_EQ(Var("FromNone"), 0);

    // Writes of another type or out of range are refused; a resize fills with defaults.
    EXPECT_FALSE(codes.SetItem(0, std::string("seven")));
    // With length 3 the last index is 2, so 3 is one past the end. Setting an item does not grow
    // the array; only Resize does.
    EXPECT_FALSE(codes.SetItem(3, 1));
    codes.Resize(5);
    EXPECT_EQ(codes.Length(), 5);
    EXPECT_EQ(std::get<int>(codes.Get(4)), 0);
    // A negative index reads the default, just as one past the end does.
    EXPECT_EQ(std::get<int>(codes.Get(-1)), 0);
}

TEST_F(StateMachines, AnArrayParameterTakesOnlyItsElementType) {
    // The action declares an int array: a string array is refused at load, not met at run time.
    struct Row {
        const char* name;
        std::string list;
        // Part of the expected message, not the whole, since the load error may say more around
        // it.
        std::string error;  // empty: loads
    };
    const std::vector<Row> rows = {
        {"bound to an int array", R"({"var": "Codes"})", ""},
        {"bound to a string array", R"({"var": "Names"})",
         "variable \"Names\" is an array of string, the parameter needs an array of int"},
        {"a constant int array", R"({"elementType": "int", "value": [1]})", ""},
        {"a constant string array", R"({"elementType": "string", "value": ["a"]})",
         "an array of string, the parameter needs an array of int"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ResetWorld();
        const std::string scene = R"({"objects": [{"name": "Self", "components": [{"type": "StateMachine", "fields": {
            "name": "M", "variables": {"Codes": {"type": "array", "elementType": "int"},
                                       "Names": {"type": "array", "elementType": "string"}},
            "states": [{"name": "S1", "actions": [{"type": "ArrayProbe", "params": {"list": )" +
                                  row.list + "}}]}]}}]}]}";
        const std::string error = LoadScene(scene);
        // A row without an error demands an empty result, because searching for an empty string
        // would succeed in any message.
        if (row.error.empty())
            EXPECT_EQ(error, "");
        else
            EXPECT_NE(error.find(row.error), std::string::npos) << error;
    }
}

TEST_F(StateMachines, TheOwnerDefaultIsTheMachinesObjectUnlessAnotherIsGiven) {
    LoadMachine(
        R"([{"name": "S1", "actions": [
            {"type": "OwnerProbe"},
            {"type": "OwnerProbe", "params": {"target": {"object": "Other"}}},
            {"type": "OwnerProbe", "params": {"target": {"var": "Who"}}},
            {"type": "OwnerProbe", "params": {"target": {"var": "Nobody"}}}]}])",
        R"({"Who": {"type": "object", "value": {"object": "Other"}}, "Nobody": {"type": "object", "value": null}})");
    Step();
    EXPECT_EQ(ActionOf<OwnerProbe>("S1", 0).resolved, "Self");
    EXPECT_EQ(ActionOf<OwnerProbe>("S1", 1).resolved, "Other");
    EXPECT_EQ(ActionOf<OwnerProbe>("S1", 2).resolved, "Other");
    // A variable that holds null resolves to nothing. It does not fall back to the machine's own
    // object, which applies only when no target is given.
    EXPECT_EQ(ActionOf<OwnerProbe>("S1", 3).resolved, "nothing");

    // A given object that is destroyed names nothing.
    World().Destroy(*World().FindAny("Other"));
    Step();
    EXPECT_EQ(ActionOf<OwnerProbe>("S1", 1).target.object.Get(), nullptr);
    // A target that was left alone is written out as the word "owner", not as the object it
    // resolved to.
    EXPECT_EQ(engine::ToJson<engine::OwnerDefault>(ActionOf<OwnerProbe>("S1", 0).target), "owner");
}

TEST_F(StateMachines, AnActionsRoutinesStopWhenItsStateIsLeft) {
    LoadMachine(R"([
        {"name": "S1", "actions": [{"type": "FsmProbe", "params": {"label": "a", "tick": true}}],
         "transitions": {"GO": "S2"}},
        {"name": "S2"}])");
    StepFor(0.05f);
    Names names = Take();
    // Three frames give three ticks: one in the entry and one in each of the two frames after it.
    EXPECT_EQ(std::count(names.begin(), names.end(), "a.tick"), 3);
    machine->SendEvent("GO");
    StepFor(0.05f);
    names = Take();
    EXPECT_EQ(std::count(names.begin(), names.end(), "a.tick"), 0);
    // Checks the world's count too, since a routine could stop ticking and still be held.
    EXPECT_EQ(World().RoutineCount(), 0u);
}

TEST_F(StateMachines, ARoutineRefusedOnAnInactiveObjectIsReportedToTheAction) {
    // A machine on an inactive object still takes events; its actions cannot run routines and
    // must be told so, or they would wait for a step that never comes.
    LoadMachine(R"([
        {"name": "S1", "transitions": {"GO": "S2"}},
        {"name": "S2", "actions": [{"type": "FsmProbe", "params": {"label": "a", "tick": true}}],
         "transitions": {"BACK": "S1"}}])");
    Step();
    World().FindAny("Self")->SetActive(false);
    machine->SendEvent("GO");
    // The action object lives as long as its state, so this one reference serves both entries;
    // each entry overwrites started.
    auto& probe = ActionOf<FsmProbe>("S2", 0);
    EXPECT_FALSE(probe.started);
    EXPECT_EQ(Take(), (Names{"a.enter"}));  // the routine's first step did not run
    EXPECT_TRUE(Logged(engine::LogLevel::Error, "Routine not started: object \"Self\" is inactive")) << LogText();
    EXPECT_EQ(World().RoutineCount(), 0u);
    // Leaves S2 so that the second GO is a new entry, which is where the probe asks for its
    // routine again.
    machine->SendEvent("BACK");
    Take();
    // Active again, the same entry gets a running routine.
    World().FindAny("Self")->SetActive(true);
    machine->SendEvent("GO");
    EXPECT_TRUE(probe.started);
    EXPECT_TRUE(World().IsRoutineRunning(probe.started));
    // The tick is already there without a frame step, as starting a routine runs it up to its
    // first wait.
    EXPECT_EQ(Take(), (Names{"a.enter", "a.tick"}));
}

TEST_F(StateMachines, EachMachineHasItsOwnActionLog) {
    LoadMachine(R"([{"name": "S1", "actions": [{"type": "FsmLogs"},
        {"type": "SendEvent", "params": {"target": {"object": "Other"}, "fsmName": "Missing", "sendEvent": "X"}}]}])");
    Step();
    const auto& log = machine->ActionLog();
    // Three messages come from FsmLogs and the fourth from SendEvent, whose target has no machine
    // called "Missing".
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].level, engine::LogLevel::Info);
    EXPECT_EQ(log[0].action, "FsmLogs");
    EXPECT_EQ(log[0].text, "told");
    EXPECT_EQ(log[1].level, engine::LogLevel::Warning);
    EXPECT_EQ(log[2].level, engine::LogLevel::Error);
    EXPECT_EQ(log[3].action, "SendEvent");
    EXPECT_EQ(log[3].level, engine::LogLevel::Warning);
    EXPECT_NE(log[3].text.find("Missing"), std::string::npos);
    // Apart from the engine log.
    EXPECT_FALSE(Logged(engine::LogLevel::Warning, "warned")) << LogText();
    machine->ClearActionLog();
    EXPECT_TRUE(machine->ActionLog().empty());
}

TEST_F(StateMachines, MachinesAreFoundByNameInComponentOrder) {
    ASSERT_EQ(LoadScene(R"({"objects": [
        {"name": "Host", "components": [
            {"type": "StateMachine", "fields": {"name": "A", "variables": {"N": {"type": "int", "value": 1}}}},
            {"type": "StateMachine", "fields": {"name": "B"}},
            {"type": "StateMachine", "fields": {"name": "A", "variables": {"N": {"type": "int", "value": 2}}}}]},
        {"name": "Caller", "components": [{"type": "StateMachine", "fields": {"name": "C",
            "states": [{"name": "S", "actions": [
                {"type": "SendEvent", "params": {"target": {"object": "Host"}, "fsmName": "B", "sendEvent": "HELLO"}}]}]}}]}
    ]})"),
              "");
    SceneObject& host = *World().FindAny("Host");
    StateMachine* a = StateMachine::Find(host, "A");
    ASSERT_NE(a, nullptr);
    // Two machines on the host share the name "A" and differ only in N, so the 1 identifies the
    // first in component order.
    EXPECT_EQ(a->Variables().Find("N")->As<int>(), 1);
    EXPECT_EQ(StateMachine::Find(host, "Z"), nullptr);
    Step();
    // Asserted rather than expected, because the search below uses its iterator without comparing
    // it with the end.
    ASSERT_EQ(CountEvents("HELLO"), 1);
    auto it = std::find_if(events.begin(), events.end(), [](const test::EventRecord& e) { return e.name == "HELLO"; });
    EXPECT_EQ(it->object, "Host");
    // B has no states, so the event changes nothing there, but its arrival is still recorded under
    // the machine it was sent to.
    EXPECT_EQ(it->machine, "B");
}

TEST_F(StateMachines, StatesAreFoundByNameAmongManyAndTheFirstOfANameWins) {
    SceneObject& o = Spawn("Chain");
    auto& m = o.AddComponent<StateMachine>();
    constexpr int Count = 20000;
    // Appended, not a literal plus a temporary: GCC 12 at -O3 warns falsely (-Wrestrict) on the latter.
    auto name = [](int i) {
        std::string n = "S";
        n += std::to_string(i);
        return n;
    };
    for (int i = 0; i < Count; ++i) m.AddState(name(i));
    // Stops one short of the end, as the last state has no successor. Each transition needs both
    // states to exist, so all of them are added first.
    for (int i = 0; i + 1 < Count; ++i) ASSERT_TRUE(m.AddTransition(name(i), "NEXT", name(i + 1)));
    engine::State* first = m.FindState("S5");
    m.AddState("S5");  // a namesake comes after the first
    // Comparing addresses also shows that adding a state leaves the earlier ones in place, so
    // pointers from FindState stay good.
    EXPECT_EQ(m.FindState("S5"), first);
    EXPECT_EQ(m.FindState("S" + std::to_string(Count)), nullptr);
    // Starting at S19997 leaves two moves to S19999, the last state, so the chain's end is reached
    // without walking all of it.
    ASSERT_TRUE(m.SetStartState("S" + std::to_string(Count - 3)));
    Step();
    m.SendEvent("NEXT");
    m.SendEvent("NEXT");
    EXPECT_EQ(m.ActiveStateName(), "S" + std::to_string(Count - 1));
    m.SendEvent("NEXT");  // the last has no way on
    EXPECT_EQ(m.ActiveStateName(), "S" + std::to_string(Count - 1));
}

TEST_F(StateMachines, MachinesBuiltInCode) {
    SceneObject& o = Spawn("Coded");
    auto& m = o.AddComponent<StateMachine>();
    m.SetName("Door");
    // Both references are used after the second AddState, which relies on states not moving when
    // another is added.
    engine::State& closed = m.AddState("Closed");
    engine::State& open = m.AddState("Open");
    m.AddAction<FsmProbe>(closed).label = "closed";
    m.AddAction<FsmProbe>(open).label = "open";
    EXPECT_TRUE(m.AddTransition("Closed", "OPEN", "Open"));
    // Naming a missing target is refused and leaves the earlier OPEN transition as it was; the
    // event below still leads to "Open".
    EXPECT_FALSE(m.AddTransition("Closed", "OPEN", "Nowhere"));
    EXPECT_FALSE(m.AddGlobalTransition("X", "Nowhere"));
    // The refusal leaves the start state as it was, so the machine starts in "Closed", the first
    // one added.
    EXPECT_FALSE(m.SetStartState("Nowhere"));
    EXPECT_EQ(StateMachine::Find(o, "Door"), &m);
    Step();
    m.SendEvent("OPEN");
    EXPECT_EQ(Take(), (Names{"closed.enter", "closed.exit", "open.enter"}));

    // A destroyed machine exits its state and takes no more events.
    World().Destroy(o);
    Step();
    // Destroying the object exits the active state's action once, and nothing is entered in its
    // place.
    EXPECT_EQ(Take(), (Names{"open.exit"}));
}

}  // namespace
