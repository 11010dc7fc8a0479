#pragma once
// The phone platform's games service as gameplay code calls it (sign-in, achievement progress,
// leaderboard scores, the built-in screens), and the simulated client that tests, the runner and
// the sample scene use.
//
// Every callback runs on the main thread: a client that answers on a thread of its own hands its
// callbacks to the world's main-thread queue. A callback holds what it needs by value or by weak
// reference; the client never looks at the gameplay code that called it.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/core/scene.h"

namespace engine {

enum class SignInStatus { Success, Canceled, InternalError };

using SignInCallback = std::function<void(SignInStatus)>;
using ReportCallback = std::function<void(bool success)>;

class GamesService {
public:
    virtual ~GamesService() = default;
    // Makes this client the one through which the other calls act; called once, before any other.
    virtual void Activate() = 0;
    virtual void Authenticate(SignInCallback callback) = 0;
    // The callback may be empty.
    virtual void ReportProgress(std::string_view achievementId, double progress, ReportCallback callback) = 0;
    virtual void ReportScore(int64_t score, std::string_view leaderboardId, ReportCallback callback) = 0;
    virtual void ShowLeaderboardUI(std::string_view leaderboardId) = 0;
    virtual void ShowAchievementsUI() = 0;
};

// The world's games-service client. This build has no platform client: it is the simulated one.
GamesService& GamesServiceOf(World& world);

// Records every call (and traces it as a "games" service call), resolves callbacks as scripted and
// delivers them from a thread of its own through the main-thread queue. A callback is due `delay`
// real seconds after its call; at the end of the frame in which it is due it goes to the client
// thread, and the frame waits until that thread has posted it, so it runs at the start of the next
// frame whatever the threads' timing (the runner's trace stays reproducible).
class SimulatedGamesService final : public WorldModule, public GamesService {
public:
    enum class SignInResult { Success, Failure, Cancel };

    explicit SimulatedGamesService(World& world);
    ~SimulatedGamesService() override;

    // ---- GamesService
    void Activate() override;
    void Authenticate(SignInCallback callback) override;
    void ReportProgress(std::string_view achievementId, double progress, ReportCallback callback) override;
    void ReportScore(int64_t score, std::string_view leaderboardId, ReportCallback callback) override;
    void ShowLeaderboardUI(std::string_view leaderboardId) override;
    void ShowAchievementsUI() override;

    // ---- the script, for calls from now on (defaults: success, success, no delay, not held)
    void SetSignInResult(SignInResult r) { signIn_ = r; }
    void SetReportResult(bool success) { reportSuccess_ = success; }
    void SetDelay(double realSeconds) { delay_ = realSeconds > 0 ? realSeconds : 0; }
    // Held callbacks wait, in call order, until ReleaseHeld.
    void SetHold(bool hold) { hold_ = hold; }
    size_t HeldCount() const;
    // Hands every held callback to the client thread and returns once all are posted.
    void ReleaseHeld();

    // ---- what the client was asked, in order (the same objects as the trace)
    const std::vector<Json>& Calls() const { return calls_; }
    int CountCalls(std::string_view call) const;
    bool Activated() const { return activated_; }
    // The thread that posts the callbacks (not the main thread).
    std::thread::id ClientThread() const { return worker_.get_id(); }

    void EndFrame() override;

private:
    struct Pending {
        double due = 0;
        bool held = false;
        bool gone = false;          // handed over
        std::function<void()> job;  // runs on the main thread
    };

    void Record(Json call);
    void Schedule(std::function<void()> job);
    void Dispatch(std::vector<std::function<void()>>& jobs);
    void WorkerLoop();

    World& world_;
    std::vector<Json> calls_;
    std::vector<Pending> pending_;  // main thread only
    std::vector<std::function<void()>> ready_;
    SignInResult signIn_ = SignInResult::Success;
    bool reportSuccess_ = true;
    double delay_ = 0;
    bool hold_ = false;
    bool activated_ = false;

    // Shared with the client thread.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable delivered_;
    std::deque<std::function<void()>> inbox_;
    uint64_t handedOver_ = 0;  // main thread writes under the lock
    uint64_t posted_ = 0;      // client thread writes under the lock
    bool stop_ = false;
    std::thread worker_;
};

// The input-script kind "games": { "signIn": "success" | "failure" | "cancel",
// "report": "success" | "failure", "delay": 0.2 }, each key optional, for calls from then on.
void RegisterGamesServiceTypes();

}  // namespace engine
