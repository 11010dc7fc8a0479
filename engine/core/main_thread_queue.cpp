/*
 * Hands jobs from posting threads to the thread that drains them. Drain swaps the list out under
 * the lock and runs it unlocked, so a job may post more, and those wait for the next Drain.
 */
#include "engine/core/main_thread_queue.h"

#include <iterator>
#include <utility>

namespace engine {

void MainThreadQueue::Post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(job));
        ++postedCount_;
    }
    postedChanged_.notify_all();
}

size_t MainThreadQueue::Drain() {
    // A job that calls Drain itself returns here, since running_ is in use.
    if (draining_) return 0;
    {
        std::lock_guard lock(mutex_);
        if (pending_.empty()) return 0;
        pending_.swap(running_);
    }
    draining_ = true;
    const size_t count = running_.size();
    size_t next = 0;
    try {
        while (next < count) {
            // Advanced before the call, so a job that throws is not retried: if the second of five
            // throws, next is 2 and the last three go back.
            auto& job = running_[next++];
            if (job) job();
        }
    } catch (...) {
        // Keep the unrun jobs ahead of anything posted since the swap.
        {
            std::lock_guard lock(mutex_);
            pending_.insert(pending_.begin(),
                            std::make_move_iterator(running_.begin() + static_cast<std::ptrdiff_t>(next)),
                            std::make_move_iterator(running_.end()));
        }
        running_.clear();
        draining_ = false;
        throw;
    }
    running_.clear();  // captured state dies here, on the main thread
    draining_ = false;
    return count;
}

size_t MainThreadQueue::PostedCount() const {
    std::lock_guard lock(mutex_);
    return postedCount_;
}

size_t MainThreadQueue::Pending() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
}

bool MainThreadQueue::WaitForPosted(size_t total, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Compares the running total, so jobs already drained still count; false means the time ran
    // out first.
    return postedChanged_.wait_for(lock, timeout, [&] { return postedCount_ >= total; });
}

}  // namespace engine
