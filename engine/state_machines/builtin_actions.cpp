/*
 * Bodies of the basic actions, which a state machine runs through OnEnter and then, until the
 * action finishes, through OnUpdate on later frames. Actions with an everyFrame flag finish on
 * entry when it is unset and otherwise repeat their work each frame. Inputs are read through Param
 * at the moment of use, so a bound variable's newest value counts. The Reflect methods name the
 * fields for the reflector, and RegisterStateMachineTypes registers the types.
 */
#include "engine/state_machines/builtin_actions.h"

#include "engine/core/registry.h"

namespace engine {

// The four setters inherit these fields from SetValueAction, so one list serves them all.
template <class A>
static void ReflectSet(Reflector<A>& r) {
    r.Field("variable", &A::variable).Field("value", &A::value).Field("everyFrame", &A::everyFrame);
}
void SetIntValue::Reflect(Reflector<SetIntValue>& r) { ReflectSet(r); }
void SetFloatValue::Reflect(Reflector<SetFloatValue>& r) { ReflectSet(r); }
void SetBoolValue::Reflect(Reflector<SetBoolValue>& r) { ReflectSet(r); }
void SetStringValue::Reflect(Reflector<SetStringValue>& r) { ReflectSet(r); }

// With everyFrame the amount is added per frame, not per second: from 10 with add 2, entry gives
// 12 and the next frame's update 14.
void IntAdd::OnEnter() {
    variable.Set(variable.Get() + add.Get());
    if (!everyFrame) Finish();
}
void IntAdd::OnUpdate() { variable.Set(variable.Get() + add.Get()); }
void IntAdd::Reflect(Reflector<IntAdd>& r) {
    r.Field("variable", &IntAdd::variable).Field("add", &IntAdd::add).Field("everyFrame", &IntAdd::everyFrame);
}

void IntCompare::Compare() {
    int a = integer1.Get(), b = integer2.Get();
    // For 3 and 5 this sends lessThan. An event left unset sends nothing, so a case can be ignored
    // by leaving it empty.
    SendEvent(a == b ? equal : a < b ? lessThan : greaterThan);
}
void IntCompare::OnEnter() {
    Compare();
    if (!everyFrame) Finish();
}
void IntCompare::OnUpdate() { Compare(); }
void IntCompare::Reflect(Reflector<IntCompare>& r) {
    r.Field("integer1", &IntCompare::integer1)
        .Field("integer2", &IntCompare::integer2)
        .Field("equal", &IntCompare::equal)
        .Field("lessThan", &IntCompare::lessThan)
        .Field("greaterThan", &IntCompare::greaterThan)
        .Field("everyFrame", &IntCompare::everyFrame);
}

void BoolTest::OnEnter() {
    SendEvent(boolVariable.Get() ? isTrue : isFalse);
    if (!everyFrame) Finish();
}
void BoolTest::OnUpdate() { SendEvent(boolVariable.Get() ? isTrue : isFalse); }
void BoolTest::Reflect(Reflector<BoolTest>& r) {
    r.Field("boolVariable", &BoolTest::boolVariable)
        .Field("isTrue", &BoolTest::isTrue)
        .Field("isFalse", &BoolTest::isFalse)
        .Field("everyFrame", &BoolTest::everyFrame);
}

void Wait::OnEnter() {
    const Time& t = GetWorld().GetTime();
    start_ = realTime ? t.realtimeSinceStartup : t.time;
    // A wait of zero or less ends during entry; if its event leads to a transition, the state's
    // later actions are not entered.
    if (time.Get() <= 0) {
        Finish();
        engine::Action::SendEvent(finishEvent);
    }
}
void Wait::OnUpdate() {
    const Time& t = GetWorld().GetTime();
    double now = realTime ? t.realtimeSinceStartup : t.time;
    // The length is read again on each update, so changing a bound variable moves the end. Started
    // at 10.0 with time 2.5, it ends on the first update at 12.5 or later.
    if (now - start_ >= time.Get()) {
        Finish();
        engine::Action::SendEvent(finishEvent);
    }
}
void Wait::Reflect(Reflector<Wait>& r) {
    r.Field("time", &Wait::time).Field("finishEvent", &Wait::finishEvent).Field("realTime", &Wait::realTime);
}

void SendEvent::Send() {
    // Finishing first covers every return below: a missing target is warned about once, not on
    // each frame.
    Finish();
    if (target.useOwner && fsmName.empty()) {
        // Goes straight to this action's own machine; the lookup below goes by object and could
        // pick another machine there. The qualified name is needed because inside this class plain
        // SendEvent means the class itself.
        engine::Action::SendEvent(sendEvent);
        return;
    }
    SceneObject* o = Resolve(target);
    if (!o) {
        ActionLogWarning("SendEvent: the target object is missing");
        return;
    }
    StateMachine* m = fsmName.empty() ? o->GetComponent<StateMachine>() : StateMachine::Find(*o, fsmName);
    if (!m) {
        ActionLogWarning("SendEvent: no state machine \"" + fsmName + "\" on \"" + o->name + "\"");
        return;
    }
    if (sendEvent.IsSet()) m->SendEvent(sendEvent.name);
}
void SendEvent::OnEnter() {
    if (delay.Get() <= 0) {
        Send();
        return;
    }
    // The due time is fixed at entry, so later changes to delay have no effect: entered at 4.0
    // with delay 1.5, it sends from 5.5 on.
    due_ = GetWorld().GetTime().time + delay.Get();
}
void SendEvent::OnUpdate() {
    if (GetWorld().GetTime().time >= due_) Send();
}
void SendEvent::Reflect(Reflector<SendEvent>& r) {
    r.Field("target", &SendEvent::target)
        .Field("fsmName", &SendEvent::fsmName)
        .Field("sendEvent", &SendEvent::sendEvent)
        .Field("delay", &SendEvent::delay);
}

void DebugLog::OnEnter() {
    // Levels above 2 count as errors, and negative ones as information.
    Log(level >= 2 ? LogLevel::Error : level == 1 ? LogLevel::Warning : LogLevel::Info, text.Get());
    Finish();
}
void DebugLog::Reflect(Reflector<DebugLog>& r) { r.Field("text", &DebugLog::text).Field("level", &DebugLog::level); }

void SetPrefsInt::OnEnter() {
    auto& prefs = GetWorld().Prefs();
    prefs.SetInt(key.Get(), value.Get());
    if (save) prefs.Save();  // a failed save is reported by the store
    Finish();
}
void SetPrefsInt::Reflect(Reflector<SetPrefsInt>& r) {
    r.Field("key", &SetPrefsInt::key).Field("value", &SetPrefsInt::value).Field("save", &SetPrefsInt::save);
}

void GetPrefsInt::OnEnter() {
    storeResult.Set(GetWorld().Prefs().GetInt(key.Get(), defaultValue.Get()));
    Finish();
}
void GetPrefsInt::Reflect(Reflector<GetPrefsInt>& r) {
    r.Field("key", &GetPrefsInt::key)
        .Field("defaultValue", &GetPrefsInt::defaultValue)
        .Field("storeResult", &GetPrefsInt::storeResult);
}

void RegisterStateMachineTypes() {
    Register<StateMachine>("StateMachine");
    Register<SetIntValue>("SetIntValue");
    Register<SetFloatValue>("SetFloatValue");
    Register<SetBoolValue>("SetBoolValue");
    Register<SetStringValue>("SetStringValue");
    Register<IntAdd>("IntAdd");
    Register<IntCompare>("IntCompare");
    Register<BoolTest>("BoolTest");
    Register<Wait>("Wait");
    Register<SendEvent>("SendEvent");
    Register<DebugLog>("DebugLog");
    Register<SetPrefsInt>("SetPrefsInt");
    Register<GetPrefsInt>("GetPrefsInt");
}

}  // namespace engine
