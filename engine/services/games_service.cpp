/*
 * Plays the part of a games service whose answers arrive later and from another thread. Each call
 * is recorded at once; if it has a callback, the scripted result is bound into a job that waits in
 * a main-thread list. At the end of a frame, or on release of held jobs, the ready ones pass
 * through a locked inbox to the worker, which posts them to the main-thread queue while the main
 * thread waits for its count to catch up.
 */
#include "engine/services/games_service.h"

#include <chrono>

#include "engine/core/field_codecs.h"
#include "engine/files/input_script.h"

namespace engine {

GamesService& GamesServiceOf(World& world) { return world.Module<SimulatedGamesService>(); }

SimulatedGamesService::SimulatedGamesService(World& world) : world_(world) {
    calls_.reserve(64);
    pending_.reserve(16);
    ready_.reserve(16);
    // Started last, when the members the worker uses are ready.
    worker_ = std::thread([this] { WorkerLoop(); });
}

SimulatedGamesService::~SimulatedGamesService() {
    {
        // The flag is set under the lock so that the worker cannot miss it between testing its
        // condition and going to sleep. The join is required, since destroying a joinable
        // std::thread ends the program.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

void SimulatedGamesService::Record(Json call) {
    call["service"] = "games";
    // Traced before the move, which leaves `call` without its contents.
    world_.TraceService(call);
    calls_.push_back(std::move(call));
}

int SimulatedGamesService::CountCalls(std::string_view call) const {
    int n = 0;
    for (const auto& c : calls_) n += c.value("call", std::string()) == call ? 1 : 0;
    return n;
}

void SimulatedGamesService::Activate() {
    activated_ = true;
    Record({{"call", "activate"}});
}

void SimulatedGamesService::Authenticate(SignInCallback callback) {
    Record({{"call", "authenticate"}});
    if (!callback) return;
    // The status is fixed now and captured by value, so a later change of the script does not
    // alter an answer already pending.
    SignInStatus status = signIn_ == SignInResult::Success  ? SignInStatus::Success
                          : signIn_ == SignInResult::Cancel ? SignInStatus::Canceled
                                                            : SignInStatus::InternalError;
    Schedule([callback = std::move(callback), status] { callback(status); });
}

void SimulatedGamesService::ReportProgress(std::string_view achievementId, double progress, ReportCallback callback) {
    Record({{"call", "reportProgress"}, {"id", std::string(achievementId)}, {"progress", progress}});
    if (!callback) return;
    Schedule([callback = std::move(callback), ok = reportSuccess_] { callback(ok); });
}

void SimulatedGamesService::ReportScore(int64_t score, std::string_view leaderboardId, ReportCallback callback) {
    Record({{"call", "reportScore"}, {"board", std::string(leaderboardId)}, {"value", score}});
    if (!callback) return;
    Schedule([callback = std::move(callback), ok = reportSuccess_] { callback(ok); });
}

void SimulatedGamesService::ShowLeaderboardUI(std::string_view leaderboardId) {
    Record({{"call", "showLeaderboard"}, {"board", std::string(leaderboardId)}});
}

void SimulatedGamesService::ShowAchievementsUI() { Record({{"call", "showAchievements"}}); }

void SimulatedGamesService::Schedule(std::function<void()> job) {
    Pending p;
    // With a delay of 0.2, a call made at 3.0 is due at 3.2. The hold flag is also copied here, so
    // turning hold off later does not free this job; only ReleaseHeld does.
    p.due = world_.GetTime().realtimeSinceStartup + delay_;
    p.held = hold_;
    p.job = std::move(job);
    pending_.push_back(std::move(p));
}

size_t SimulatedGamesService::HeldCount() const {
    size_t n = 0;
    for (const auto& p : pending_) n += p.held ? 1 : 0;
    return n;
}

// Releases held jobs whatever their due time, in call order, and leaves the others pending.
void SimulatedGamesService::ReleaseHeld() {
    ready_.clear();
    for (auto& p : pending_)
        if (p.held) {
            ready_.push_back(std::move(p.job));
            // The job has been moved out, so the entry is marked and erased after the loop;
            // erasing inside it would invalidate the iteration.
            p.gone = true;
        }
    std::erase_if(pending_, [](const Pending& p) { return p.gone; });
    Dispatch(ready_);
}

void SimulatedGamesService::EndFrame() {
    if (pending_.empty()) return;
    const double now = world_.GetTime().realtimeSinceStartup;
    ready_.clear();
    for (auto& p : pending_)
        if (!p.held && p.due <= now + 1e-9) {
            ready_.push_back(std::move(p.job));
            p.gone = true;
        }
    std::erase_if(pending_, [](const Pending& p) { return p.gone; });
    Dispatch(ready_);
}

// Hands the jobs over and blocks until the worker has posted them, not until they have run. The
// list comes back empty.
void SimulatedGamesService::Dispatch(std::vector<std::function<void()>>& jobs) {
    if (jobs.empty()) return;
    std::unique_lock lock(mutex_);
    for (auto& j : jobs) inbox_.push_back(std::move(j));
    handedOver_ += jobs.size();
    jobs.clear();
    wake_.notify_one();
    // Both counters only grow. If 5 jobs were handed over before and 2 are added, the target is 7
    // and the wait ends once posted_ reaches it. Waiting releases the mutex, which the worker
    // needs in order to take the jobs.
    const uint64_t target = handedOver_;
    if (!delivered_.wait_for(lock, std::chrono::seconds(10), [&] { return posted_ >= target; }))
        LogError("Games service (simulated): the client thread did not answer in time");
}

void SimulatedGamesService::WorkerLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || !inbox_.empty(); });
        // Stopping alone is not enough to leave: jobs already in the inbox are posted first.
        if (inbox_.empty() && stop_) return;
        std::function<void()> job = std::move(inbox_.front());
        inbox_.pop_front();
        // The lock is dropped while posting, so the queue's own work never runs under this mutex.
        lock.unlock();
        world_.MainThread().Post(std::move(job));
        lock.lock();
        // Counted only after Post has returned, so a waiter that sees its target knows the jobs
        // are in the queue.
        ++posted_;
        delivered_.notify_all();
    }
}

// ---------------------------------------------------------------- the input-script kind "games"

namespace {

std::string ReadGamesEvent(const Json& j, ScriptContext&, ScriptAction& out) {
    if (!j.is_object()) return ExpectedType("an object", j);
    bool hasSignIn = false, hasReport = false, hasDelay = false;
    SimulatedGamesService::SignInResult signIn = SimulatedGamesService::SignInResult::Success;
    bool report = true;
    double delay = 0;
    for (auto& [k, v] : j.items()) {
        if (k == "signIn") {
            std::string s = v.is_string() ? v.get<std::string>() : std::string();
            if (s == "success")
                signIn = SimulatedGamesService::SignInResult::Success;
            else if (s == "failure")
                signIn = SimulatedGamesService::SignInResult::Failure;
            else if (s == "cancel")
                signIn = SimulatedGamesService::SignInResult::Cancel;
            else
                return "signIn: expected \"success\", \"failure\" or \"cancel\", got " + JsonExcerpt(v);
            hasSignIn = true;
        } else if (k == "report") {
            std::string s = v.is_string() ? v.get<std::string>() : std::string();
            if (s == "success")
                report = true;
            else if (s == "failure")
                report = false;
            else
                return "report: expected \"success\" or \"failure\", got " + JsonExcerpt(v);
            hasReport = true;
        } else if (k == "delay") {
            // Written as a negated comparison so that NaN, which fails every comparison, is
            // refused along with negative numbers.
            if (!v.is_number() || !(v.get<double>() >= 0))
                return "delay: expected a number of seconds of at least 0, got " + JsonExcerpt(v);
            delay = v.get<double>();
            hasDelay = true;
        } else {
            return "unknown key \"" + k + "\"";
        }
    }
    // Runs later with copies of the parsed values. Keys that were left out keep the client's
    // current setting, so successive events can each change one thing.
    out = [=](World& w) {
        auto& games = w.Module<SimulatedGamesService>();
        if (hasSignIn) games.SetSignInResult(signIn);
        if (hasReport) games.SetReportResult(report);
        if (hasDelay) games.SetDelay(delay);
    };
    return {};
}

}  // namespace

void RegisterGamesServiceTypes() { RegisterScriptEvent("games", ReadGamesEvent); }

}  // namespace engine
