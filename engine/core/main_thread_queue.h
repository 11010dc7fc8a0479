#pragma once
// Work that other threads hand to the main thread. Post from any thread; the world drains the
// queue at the start of each frame, in order of arrival. Work posted during a drain runs in the
// next drain.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace engine {

class MainThreadQueue {
public:
    MainThreadQueue() = default;
    MainThreadQueue(const MainThreadQueue&) = delete;
    MainThreadQueue& operator=(const MainThreadQueue&) = delete;

    // Any thread. An empty function is counted and then skipped.
    void Post(std::function<void()> job);

    // Main thread only. Runs what was pending when it started and returns how many jobs it took.
    // A nested call from inside a job does nothing. If a job throws, the jobs after it go back to
    // the front of the queue and the exception propagates.
    size_t Drain();

    size_t PostedCount() const;  // ever posted
    size_t Pending() const;
    // Blocks until PostedCount() >= total or the timeout passes; true if the count was reached.
    bool WaitForPosted(size_t total, std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable postedChanged_;
    std::vector<std::function<void()>> pending_;
    // Swapped with pending_ on each drain; both keep their capacity so a steady drain allocates nothing.
    std::vector<std::function<void()>> running_;
    size_t postedCount_ = 0;
    bool draining_ = false;  // main thread only
};

}  // namespace engine
