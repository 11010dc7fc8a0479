/*
 * Runs coroutines step by step for the world. An await records its wait in the promise,
 * ResumeEntry turns it into a deadline once the step suspends, and ResumeRoutines polls these
 * waits in a normal pass or an end-of-frame pass. Stopping marks an entry and frees its coroutine
 * frame unless it is mid-step; the entry itself stays listed until CompactRoutines removes it, so
 * indices in use remain valid.
 */
#include "engine/core/scene.h"

#include <algorithm>

namespace engine {

Routine::promise_type::Suspend Routine::promise_type::await_transform(NextFrame) {
    // Resetting first clears leftovers of the previous wait; a conditionNegated kept from a
    // WaitWhile would invert a later WaitUntil.
    wait = {};
    wait.kind = WaitKind::Frame;
    return {};
}
Routine::promise_type::Suspend Routine::promise_type::await_transform(WaitSeconds w) {
    wait = {};
    wait.kind = WaitKind::Seconds;
    wait.seconds = w.seconds;
    return {};
}
Routine::promise_type::Suspend Routine::promise_type::await_transform(WaitRealSeconds w) {
    wait = {};
    wait.kind = WaitKind::RealSeconds;
    wait.seconds = w.seconds;
    return {};
}
Routine::promise_type::Suspend Routine::promise_type::await_transform(EndOfFrame) {
    wait = {};
    wait.kind = WaitKind::EndOfFrame;
    return {};
}
Routine::promise_type::Suspend Routine::promise_type::await_transform(WaitUntil w) {
    wait = {};
    wait.kind = WaitKind::Condition;
    wait.condition = std::move(w.condition);
    return {};
}
Routine::promise_type::Suspend Routine::promise_type::await_transform(WaitWhile w) {
    wait = {};
    wait.kind = WaitKind::Condition;
    wait.condition = std::move(w.condition);
    // Shares the Condition kind with WaitUntil: the poll compares the result with this flag, so
    // the routine goes on once the condition returns false.
    wait.conditionNegated = true;
    return {};
}
Routine::promise_type::Suspend Routine::promise_type::await_transform(RoutineHandle h) {
    wait = {};
    wait.kind = WaitKind::Routine;
    wait.routine = h.id;
    // Ready means no suspension: waiting on an ended, unknown or zero handle carries straight on
    // within the same step.
    return {!world || !world->IsRoutineRunning(h)};
}

RoutineHandle World::StartRoutine(Component& owner, Routine routine) {
    if (!routine) return {};
    // On refusal the Routine parameter still owns the coroutine and destroys it without any step
    // having run.
    if (!owner.owner_ || !owner.owner_->ActiveInHierarchy() || owner.destroyPending_) {
        LogError("Routine not started: object \"{}\" is inactive", owner.owner_ ? owner.owner_->name : std::string());
        return {};
    }
    RoutineEntry e;
    e.id = ++nextRoutine_;
    e.handle = routine.Release();
    // Set before the first step, since awaiting a RoutineHandle asks the world whether that
    // routine is still running.
    e.handle.promise().world = this;
    e.owner = &owner;
    routines_.push_back(e);
    // The first step may already finish the routine, so the returned handle can name one that has
    // ended.
    RoutineHandle h{e.id};
    ResumeEntry(routines_.size() - 1);
    return h;
}

void World::ResumeEntry(size_t index) {
    Routine::Handle h = routines_[index].handle;
    routines_[index].running = true;
    h.resume();
    // The list may have grown while the routine ran; indices stay valid, references do not.
    RoutineEntry& e = routines_[index];
    e.running = false;
    if (h.done() || e.stopped) {
        // An exception stops at this routine: the promise kept it, and it is rethrown here only to
        // log its message.
        if (h.done() && h.promise().error) {
            try {
                std::rethrow_exception(h.promise().error);
            } catch (const std::exception& ex) {
                LogError("Routine on \"{}\" failed: {}", e.owner->Owner().name, ex.what());
            } catch (...) {
                LogError("Routine on \"{}\" failed", e.owner->Owner().name);
            }
        }
        h.destroy();
        e.handle = {};
        e.stopped = true;
        return;
    }
    WaitState& w = h.promise().wait;
    // The wait is timed from the end of the step: WaitSeconds of 0.5 reached at time 12.0 gives an
    // until of 12.5.
    w.frame = time_.frameCount;
    if (w.kind == WaitKind::Seconds)
        w.until = time_.time + w.seconds;
    else if (w.kind == WaitKind::RealSeconds)
        w.until = time_.realtimeSinceStartup + w.seconds;
}

void World::ResumeRoutines(bool endOfFrame) {
    // Routines started during this pass land beyond n; they have already had their first step and
    // are next looked at in a later pass.
    const size_t n = routines_.size();
    for (size_t i = 0; i < n; ++i) {
        RoutineEntry& e = routines_[i];
        if (e.stopped || e.running || !e.handle) continue;
        WaitState& w = e.handle.promise().wait;
        // A wait begun in frame 10 is ready in frame 11 at the earliest, even for zero seconds.
        // EndOfFrame and Routine waits skip this test and can resume in the frame they began.
        const bool later = time_.frameCount > w.frame;
        bool ready = false;
        switch (w.kind) {
            case WaitKind::EndOfFrame:
                ready = endOfFrame;
                break;
            case WaitKind::Frame:
                ready = !endOfFrame && later;
                break;
            case WaitKind::Seconds:
                ready = !endOfFrame && later && time_.time >= w.until;
                break;
            case WaitKind::RealSeconds:
                ready = !endOfFrame && later && time_.realtimeSinceStartup >= w.until;
                break;
            case WaitKind::Condition:
                // An empty condition is never ready, so such a routine stays suspended until it is
                // stopped.
                ready = !endOfFrame && later && w.condition && (w.condition() != w.conditionNegated);
                break;
            case WaitKind::Routine:
                ready = !endOfFrame && !IsRoutineRunning({w.routine});
                break;
            case WaitKind::None:
                ready = !endOfFrame;
                break;
        }
        // The condition is outside code that may have grown the list, so the entry is read again
        // by index instead of through e.
        if (ready && !routines_[i].stopped) ResumeEntry(i);
    }
    CompactRoutines();
}

void World::CompactRoutines() {
    for (const auto& e : routines_)
        if (e.running) return;  // never while a routine is on the stack
    std::erase_if(routines_, [](const RoutineEntry& e) { return e.stopped && !e.handle; });
}

void World::StopRoutine(RoutineHandle h) {
    if (!h) return;
    for (auto& e : routines_) {
        if (e.id != h.id || e.stopped) continue;
        // Set even when the routine is mid-step, so ResumeEntry sees it on return and does not
        // schedule another wait.
        e.stopped = true;
        // A running routine finishes its current step; the resumer destroys it.
        if (!e.running && e.handle) {
            e.handle.destroy();
            e.handle = {};
        }
        return;
    }
}

void World::StopRoutinesOf(const Component& owner) {
    for (auto& e : routines_) {
        if (e.owner != &owner || e.stopped) continue;
        e.stopped = true;
        if (!e.running && e.handle) {
            // Destroying a suspended coroutine runs the destructors of its locals; the code after
            // its wait never executes.
            e.handle.destroy();
            e.handle = {};
        }
    }
}

void World::StopRoutinesOn(const SceneObject& o) {
    for (auto& e : routines_) {
        // Matches by the owner's object, so routines of every component on it stop, whereas
        // StopRoutinesOf spares the sibling components.
        if (e.stopped || &e.owner->Owner() != &o) continue;
        e.stopped = true;
        if (!e.running && e.handle) {
            e.handle.destroy();
            e.handle = {};
        }
    }
}

bool World::IsRoutineRunning(RoutineHandle h) const {
    if (!h) return false;
    for (const auto& e : routines_)
        if (e.id == h.id) return !e.stopped;
    return false;
}

size_t World::RoutineCount() const {
    size_t n = 0;
    for (const auto& e : routines_) n += e.stopped ? 0 : 1;
    return n;
}

}  // namespace engine
