#pragma once
// Stepped routines as C++20 coroutines. Starting one runs its first step inside the call;
// the world resumes it after each wait. A routine belongs to a component and stops when
// that component's object is deactivated or destroyed.
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <utility>

namespace engine {

struct RoutineHandle {
    uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
    friend bool operator==(RoutineHandle, RoutineHandle) = default;
};

// Waits: co_await one of these inside a routine.
struct NextFrame {};
struct WaitSeconds {
    float seconds;
};  // scaled time
struct WaitRealSeconds {
    double seconds;
};  // real time, ignores the time scale
struct EndOfFrame {};
struct WaitUntil {
    std::function<bool()> condition;
};
struct WaitWhile {
    std::function<bool()> condition;
};
// co_await a RoutineHandle to wait until that routine has ended.

enum class WaitKind { None, Frame, Seconds, RealSeconds, EndOfFrame, Condition, Routine };

class World;

struct WaitState {
    WaitKind kind = WaitKind::None;
    double seconds = 0;  // as asked; the world turns it into `until` when the routine suspends
    double until = 0;
    uint64_t frame = 0;  // the frame in which the routine suspended
    std::function<bool()> condition;
    bool conditionNegated = false;
    uint64_t routine = 0;
};

class Routine {
public:
    struct promise_type {
        WaitState wait;
        std::exception_ptr error;
        World* world = nullptr;

        Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }

        struct Suspend {
            bool ready = false;
            bool await_ready() const noexcept { return ready; }
            void await_suspend(std::coroutine_handle<>) const noexcept {}
            void await_resume() const noexcept {}
        };
        Suspend await_transform(NextFrame);
        Suspend await_transform(WaitSeconds w);
        Suspend await_transform(WaitRealSeconds w);
        Suspend await_transform(EndOfFrame);
        Suspend await_transform(WaitUntil w);
        Suspend await_transform(WaitWhile w);
        Suspend await_transform(RoutineHandle h);
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : handle_(h) {}
    Routine(Routine&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            if (handle_) handle_.destroy();
            handle_ = std::exchange(o.handle_, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() {
        if (handle_) handle_.destroy();
    }

    Handle Release() { return std::exchange(handle_, {}); }
    explicit operator bool() const { return static_cast<bool>(handle_); }

private:
    Handle handle_;
};

}  // namespace engine
