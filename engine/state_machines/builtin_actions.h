#pragma once
// The few plain actions that any scene needs to be wired at all: set and test variables,
// wait, send events, log a line, and keep an int in the preference store.
#include "engine/state_machines/state_machine.h"

namespace engine {

template <class T>
class SetValueAction : public Action {
public:
    Param<T> variable;
    Param<T> value;
    bool everyFrame = false;

    void OnEnter() override {
        variable.Set(value.Get());
        if (!everyFrame) Finish();
    }
    void OnUpdate() override { variable.Set(value.Get()); }
};

class SetIntValue final : public SetValueAction<int> {
public:
    static void Reflect(Reflector<SetIntValue>& r);
};
class SetFloatValue final : public SetValueAction<float> {
public:
    static void Reflect(Reflector<SetFloatValue>& r);
};
class SetBoolValue final : public SetValueAction<bool> {
public:
    static void Reflect(Reflector<SetBoolValue>& r);
};
class SetStringValue final : public SetValueAction<std::string> {
public:
    static void Reflect(Reflector<SetStringValue>& r);
};

class IntAdd final : public Action {
public:
    Param<int> variable;
    Param<int> add;
    bool everyFrame = false;

    void OnEnter() override;
    void OnUpdate() override;
    static void Reflect(Reflector<IntAdd>& r);
};

class IntCompare final : public Action {
public:
    Param<int> integer1;
    Param<int> integer2;
    EventParam equal;
    EventParam lessThan;
    EventParam greaterThan;
    bool everyFrame = false;

    void OnEnter() override;
    void OnUpdate() override;
    static void Reflect(Reflector<IntCompare>& r);

private:
    void Compare();
};

class BoolTest final : public Action {
public:
    Param<bool> boolVariable;
    EventParam isTrue;
    EventParam isFalse;
    bool everyFrame = false;

    void OnEnter() override;
    void OnUpdate() override;
    static void Reflect(Reflector<BoolTest>& r);
};

// Waits `time` seconds (scaled, or real with `realTime`), then sends `finishEvent` and finishes.
class Wait final : public Action {
public:
    Param<float> time = 1.f;
    EventParam finishEvent;
    bool realTime = false;

    void OnEnter() override;
    void OnUpdate() override;
    static void Reflect(Reflector<Wait>& r);

private:
    double start_ = 0;
};

// Sends `sendEvent` to a machine (its own unless a target and machine name are given), after `delay` scaled seconds.
class SendEvent final : public Action {
public:
    OwnerDefault target;
    std::string fsmName;
    EventParam sendEvent;
    Param<float> delay = 0.f;

    void OnEnter() override;
    void OnUpdate() override;
    static void Reflect(Reflector<SendEvent>& r);

private:
    void Send();
    double due_ = 0;
};

// Writes a line to the engine log (level 0 information, 1 warning, 2 error).
class DebugLog final : public Action {
public:
    Param<std::string> text;
    int level = 0;

    void OnEnter() override;
    static void Reflect(Reflector<DebugLog>& r);
};

class SetPrefsInt final : public Action {
public:
    Param<std::string> key;
    Param<int> value;
    bool save = true;

    void OnEnter() override;
    static void Reflect(Reflector<SetPrefsInt>& r);
};

class GetPrefsInt final : public Action {
public:
    Param<std::string> key;
    Param<int> defaultValue;
    Param<int> storeResult;

    void OnEnter() override;
    static void Reflect(Reflector<GetPrefsInt>& r);
};

// The state machine and the built-in actions.
void RegisterStateMachineTypes();

}  // namespace engine
