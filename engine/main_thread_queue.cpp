/*
 * Collects jobs from any thread and runs them, in the order posted, on the thread that calls
 * Drain. The mutex guards pending and postedCount, while running and draining belong to Drain
 * alone, so jobs run unlocked and may Post more, which wait for the next Drain.
 */
#include "engine/main_thread_queue.h"

#include <iterator>
#include <utility>

namespace engine {

void MainThreadQueue::Post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex);
        pending.push_back(std::move(job));
        ++postedCount;
    }
    postedChanged.notify_all();
}

size_t MainThreadQueue::Drain() {
    if (draining) return 0;
    {
        std::lock_guard lock(mutex);
        if (pending.empty()) return 0;
        pending.swap(running);
    }
    draining = true;
    const size_t count = running.size();
    size_t next = 0;
    try {
        while (next < count) {
            // next moves on before the call, so a job that throws is not put back: if the second
            // of four throws, next is 2 and only the last two return to pending.
            auto& job = running[next++];
            if (job) job();
        }
    } catch (...) {
        // Keep the unrun jobs ahead of anything posted since the swap.
        {
            std::lock_guard lock(mutex);
            pending.insert(pending.begin(), std::make_move_iterator(running.begin() + static_cast<std::ptrdiff_t>(next)),
                           std::make_move_iterator(running.end()));
        }
        running.clear();
        draining = false;
        throw;
    }
    running.clear();  // captured state dies here, on the main thread
    draining = false;
    return count;
}

size_t MainThreadQueue::PostedCount() const {
    std::lock_guard lock(mutex);
    return postedCount;
}

size_t MainThreadQueue::Pending() const {
    std::lock_guard lock(mutex);
    return pending.size();
}

bool MainThreadQueue::WaitForPosted(size_t total, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex);
    // total is measured against all posts ever made, a count that Drain does not lower.
    return postedChanged.wait_for(lock, timeout, [&] { return postedCount >= total; });
}

}  // namespace engine
