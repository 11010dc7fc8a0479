/*
 * Simulates an ads SDK that answers on its own thread, with outcomes taken from a script. Requests
 * are traced and turned into jobs with a due time; `Advance` moves due jobs to a ready queue, and
 * a worker runs them one by one, calling the game's callbacks. The module at the end drives this
 * once per frame and waits for the worker, so timing follows the world's clock rather than real
 * threads. The "ads" input-script kind changes the script while the game runs.
 */
#include "engine/services/ads_sdk.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/core/field_codecs.h"
#include "engine/core/log.h"
#include "engine/files/input_script.h"

namespace engine {

const char* ShowName(SimulatedAdsScript::Show s) {
    switch (s) {
        case SimulatedAdsScript::Show::Reward:
            return "reward";
        case SimulatedAdsScript::Show::Close:
            return "close";
        case SimulatedAdsScript::Show::Fail:
            return "fail";
    }
    return "reward";
}

namespace {

const std::string kTestInterstitial = "sim-test/interstitial";
const std::string kTestRewarded = "sim-test/rewarded";
const std::string kTestBanner = "sim-test/banner";

enum class Format { Interstitial, Rewarded };
const char* FormatName(Format f) { return f == Format::Interstitial ? "interstitial" : "rewarded"; }

}  // namespace

// ---------------------------------------------------------------- the worker

struct SimulatedAdsSdk::Impl {
    // Shared with the worker, under `mutex`.
    mutable std::mutex mutex;
    // `wake` tells the worker about ready jobs or a stop; `idle` tells `WaitIdle` that the queue
    // has run dry.
    std::condition_variable wake;
    std::condition_variable idle;
    // The sequence number keeps jobs with equal due times apart and in request order: (5.0, 3)
    // runs before (5.0, 4), and both before (6.0, 1).
    std::map<std::pair<double, uint64_t>, std::function<void()>> scheduled;  // by due time, then request order
    std::deque<std::function<void()>> ready;                                 // made due by the last Advance, in order
    // True while a job runs. The job has already left `ready` by then, so an empty queue alone
    // does not mean the work is done.
    bool busy = false;
    bool stop = false;
    uint64_t nextSeq = 0;
    // Atomic because the worker adds to it without holding `mutex` and other threads read it the
    // same way.
    std::atomic<size_t> called{0};

    // Main thread only.
    std::function<double()> clock;
    std::function<void(const Json&)> trace;
    SimulatedAdsScript script;
    uint64_t nextResponse = 0;
    std::vector<std::shared_ptr<BannerView>> banners;  // the SDK keeps banners until they are destroyed

    std::thread worker;

    // Without a clock the time stays at 0, so due times are just the delays.
    double Now() const { return clock ? clock() : 0.0; }
    void Trace(Json call) {
        call["service"] = "ads";
        if (trace) trace(call);
    }
    // Only files the job. Nothing runs until an `Advance` reaches `due`, even when that is the
    // current time.
    void Schedule(double due, std::function<void()> fn) {
        {
            std::lock_guard lock(mutex);
            scheduled.emplace(std::make_pair(due, nextSeq++), std::move(fn));
        }
    }
    // An empty callback is skipped and not counted. The count goes up after the callback returns.
    template <class F, class... A>
    void Call(const F& f, A&&... a) {
        if (!f) return;
        f(std::forward<A>(a)...);
        called.fetch_add(1, std::memory_order_relaxed);
    }

    // Takes one job at a time and runs it with the lock released, so a callback may itself load,
    // show or schedule without deadlock. Jobs never overlap, which keeps callbacks in queue order.
    void Run() {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return stop || !ready.empty(); });
            // Stop is tested before the queue, so jobs still waiting at shutdown are dropped
            // without being called.
            if (stop) return;
            std::function<void()> job = std::move(ready.front());
            ready.pop_front();
            // Set before unlocking, so `WaitIdle` cannot see an empty queue and return while this
            // job is about to run.
            busy = true;
            lock.unlock();
            job();
            // `busy` is still set here, so `WaitIdle` also waits until the captured objects have
            // been released.
            job = nullptr;  // what it captured goes here, off the lock
            lock.lock();
            busy = false;
            if (ready.empty()) idle.notify_all();
        }
    }
};

namespace {

using Impl = SimulatedAdsSdk::Impl;

// One full-screen ad of the simulated SDK. Its state is read and written on the main thread by
// the game and on the worker by the show sequence, so all of it sits under one lock.
template <class Base>
class SimFullScreenAd final : public Base, public std::enable_shared_from_this<SimFullScreenAd<Base>> {
public:
    // The ad holds the SDK weakly: the game may keep an ad longer than the SDK, and `Destroy` and
    // `ShowWith` then skip the SDK work.
    SimFullScreenAd(std::weak_ptr<Impl> sdk, Format format, std::string unit, std::string response)
        : sdk_(std::move(sdk)), format_(format), unit_(std::move(unit)), response_(std::move(response)) {}

    const std::string& UnitId() const override { return unit_; }
    bool CanShowAd() const override {
        std::lock_guard lock(mutex_);
        return !used_ && !destroyed_;
    }
    void SetCallbacks(FullScreenCallbacks callbacks) override {
        std::lock_guard lock(mutex_);
        callbacks_ = std::move(callbacks);
    }
    std::string ResponseInfo() const override { return response_; }
    // Queued events of this ad are not removed from the schedule. Each one tests `destroyed_` when
    // it runs and does nothing, so a close or reward that was pending is never delivered.
    void Destroy() override {
        if (auto sdk = sdk_.lock()) sdk->Trace({{"call", "destroy"}, {"format", FormatName(format_)}, {"unit", unit_}});
        std::lock_guard lock(mutex_);
        destroyed_ = true;
    }

    // Plans the whole show at once as timed jobs. Shown at 10 with a show time of 5, the ad
    // reports opened, impression, paid and, if scripted, clicked at 10, then the reward and closed
    // at 15. A second show reports a failure instead, and a destroyed ad reports nothing.
    void ShowWith(std::function<void(const Reward&)> onReward) override {
        auto sdk = sdk_.lock();
        if (!sdk) return;
        sdk->Trace({{"call", "show"}, {"format", FormatName(format_)}, {"unit", unit_}});
        bool wasUsable;
        {
            std::lock_guard lock(mutex_);
            // Testing and setting `used_` under one lock lets only one of two competing shows
            // count as the first.
            wasUsable = !used_ && !destroyed_;
            if (destroyed_) return;
            used_ = true;  // an ad shows once
        }
        // A copy, so script changes made during the show do not alter events already planned.
        const SimulatedAdsScript s = sdk->script;
        const double now = sdk->Now();
        auto self = this->shared_from_this();
        std::weak_ptr<Impl> weak = sdk_;
        // Builds a job that looks up its callback when it runs, so callbacks set after the show
        // has begun are still used. Holding `self` keeps the ad alive until its last event, even
        // if the game drops it.
        auto fire = [self, weak](auto pick, auto... args) {
            return [self, weak, pick, args...] {
                FullScreenCallbacks cb;
                {
                    // The callbacks are copied out and the lock is let go before the call, because
                    // a callback may use `CanShowAd` or `Destroy`, which take this same
                    // non-recursive mutex.
                    std::lock_guard lock(self->mutex_);
                    if (self->destroyed_) return;
                    cb = self->callbacks_;
                }
                if (auto sdk = weak.lock()) sdk->Call(pick(cb), args...);
            };
        };
        // The error for an ad that was already used takes priority over the scripted one.
        if (!wasUsable || s.show == SimulatedAdsScript::Show::Fail) {
            AdError error{wasUsable ? s.error : std::string("The ad has already been shown.")};
            sdk->Schedule(now, fire([](const FullScreenCallbacks& c) { return c.onFailedToShow; }, error));
            return;
        }
        sdk->Schedule(now, fire([](const FullScreenCallbacks& c) { return c.onOpened; }));
        sdk->Schedule(now, fire([](const FullScreenCallbacks& c) { return c.onImpression; }));
        sdk->Schedule(now, fire([](const FullScreenCallbacks& c) { return c.onPaid; }, s.paid));
        if (s.click) sdk->Schedule(now, fire([](const FullScreenCallbacks& c) { return c.onClicked; }));
        // A negative show time counts as 0, so closing never falls due before opening.
        const double end = now + std::max(0.0, s.showTime);
        // Interstitials pass no reward function and skip this. Reward and close share a due time,
        // so scheduling the reward first is what delivers it before `onClosed`.
        if (onReward && s.show == SimulatedAdsScript::Show::Reward) {
            // With `duplicateReward` the same reward arrives twice, which lets a game be tested
            // for granting it only once.
            const int grants = s.duplicateReward ? 2 : 1;
            for (int i = 0; i < grants; ++i)
                sdk->Schedule(end, [self, weak, onReward, reward = s.reward] {
                    {
                        std::lock_guard lock(self->mutex_);
                        if (self->destroyed_) return;
                    }
                    if (auto sdk = weak.lock()) sdk->Call(onReward, reward);
                });
        }
        sdk->Schedule(end, fire([](const FullScreenCallbacks& c) { return c.onClosed; }));
    }

private:
    std::weak_ptr<Impl> sdk_;
    Format format_;
    std::string unit_;
    std::string response_;
    mutable std::mutex mutex_;
    FullScreenCallbacks callbacks_;
    bool used_ = false;
    bool destroyed_ = false;
};

// The two bases give the shared template one entry point: each public `Show` forwards to
// `ShowWith`, which `SimFullScreenAd` implements, and interstitials pass a null reward function.
class SimInterstitialBase : public InterstitialAd {
public:
    void Show() override;
    virtual void ShowWith(std::function<void(const Reward&)> onReward) = 0;
};
class SimRewardedBase : public RewardedAd {
public:
    void Show(std::function<void(const Reward&)> onReward) override;
    virtual void ShowWith(std::function<void(const Reward&)> onReward) = 0;
};
void SimInterstitialBase::Show() { ShowWith(nullptr); }
void SimRewardedBase::Show(std::function<void(const Reward&)> onReward) { ShowWith(std::move(onReward)); }

using SimInterstitial = SimFullScreenAd<SimInterstitialBase>;
using SimRewarded = SimFullScreenAd<SimRewardedBase>;

class SimBanner final : public BannerView {
public:
    SimBanner(std::weak_ptr<Impl> sdk, std::string unit) : sdk_(std::move(sdk)), unit_(std::move(unit)) {}
    // Banner loads are only traced; no result is scheduled.
    void LoadAd(const AdRequest&) override {
        auto sdk = sdk_.lock();
        if (!sdk || destroyed_) return;
        sdk->Trace({{"call", "load"}, {"format", "banner"}, {"unit", unit_}});
    }
    void Destroy() override {
        auto sdk = sdk_.lock();
        if (!sdk || destroyed_) return;
        destroyed_ = true;
        sdk->Trace({{"call", "destroy"}, {"format", "banner"}, {"unit", unit_}});
        // Must stay last: the SDK's list may hold the final reference to this banner, so no member
        // may be touched afterwards.
        std::erase_if(sdk->banners, [this](const std::shared_ptr<BannerView>& b) { return b.get() == this; });
    }

private:
    std::weak_ptr<Impl> sdk_;  // banners are made and used on the main thread only
    std::string unit_;
    bool destroyed_ = false;
};

// Decides the outcome when the request is made and delivers it later: at time 2 with a delay of
// 1.5, `onLoaded` runs once `Advance` reaches 3.5. Script changes in between do not affect it. The
// callback gets either an ad or an error.
template <class Ad, class Concrete>
void Load(const std::shared_ptr<Impl>& sdk, Format format, const std::string& unitId, LoadCallback<Ad> onLoaded) {
    sdk->Trace({{"call", "load"}, {"format", FormatName(format)}, {"unit", unitId}});
    const SimulatedAdsScript& s = sdk->script;
    const double due = sdk->Now() + std::max(0.0, s.loadDelay);
    std::optional<AdError> error;
    // An empty unit id fails even when the script says ads fill.
    if (unitId.empty())
        error = AdError{"Invalid ad unit id: empty"};
    else if (!s.fill)
        error = AdError{s.error};
    // The number is taken for failed loads too, so ids of successful ads may have gaps.
    std::string response = "ResponseId: sim-" + std::to_string(++sdk->nextResponse) + ", Adapter: simulated";
    std::weak_ptr<Impl> weak = sdk;
    // The job is stored inside `Impl`, so capturing a strong pointer would make `Impl` keep itself
    // alive.
    sdk->Schedule(due, [weak, format, unitId, response, error, onLoaded = std::move(onLoaded)] {
        auto impl = weak.lock();
        if (!impl) return;
        if (error) {
            impl->Call(onLoaded, nullptr, error);
            return;
        }
        std::shared_ptr<Ad> ad = std::make_shared<Concrete>(weak, format, unitId, response);
        impl->Call(onLoaded, std::move(ad), std::nullopt);
    });
}

}  // namespace

// ---------------------------------------------------------------- SimulatedAdsSdk

SimulatedAdsSdk::SimulatedAdsSdk() : impl_(std::make_shared<Impl>()) {
    // The raw pointer stays valid because the destructor joins the thread before `impl_` is
    // released.
    impl_->worker = std::thread([impl = impl_.get()] { impl->Run(); });
}

// Waits for a job in progress and discards the rest. It must not run from a callback, since the
// worker cannot join itself.
SimulatedAdsSdk::~SimulatedAdsSdk() {
    {
        std::lock_guard lock(impl_->mutex);
        // Set under the mutex so the worker cannot miss it between testing its condition and going
        // to sleep.
        impl_->stop = true;
    }
    impl_->wake.notify_all();
    impl_->worker.join();
}

void SimulatedAdsSdk::SetClock(std::function<double()> clock) { impl_->clock = std::move(clock); }
void SimulatedAdsSdk::SetTrace(std::function<void(const Json&)> trace) { impl_->trace = std::move(trace); }
void SimulatedAdsSdk::SetScript(const SimulatedAdsScript& script) { impl_->script = script; }
const SimulatedAdsScript& SimulatedAdsSdk::Script() const { return impl_->script; }

// Releases every job due at or before `now`, earliest first, and returns without waiting. With
// jobs due at 1, 2 and 5, `Advance(2)` readies two and leaves the third.
void SimulatedAdsSdk::Advance(double now) {
    {
        std::lock_guard lock(impl_->mutex);
        auto& s = impl_->scheduled;
        while (!s.empty() && s.begin()->first.first <= now) {
            impl_->ready.push_back(std::move(s.begin()->second));
            s.erase(s.begin());
        }
        if (impl_->ready.empty()) return;
    }
    impl_->wake.notify_all();
}

// Waits for ready jobs only; jobs still scheduled for later do not hold it up. Calling it from a
// callback would hang, because the job making the call keeps `busy` set.
void SimulatedAdsSdk::WaitIdle() {
    std::unique_lock lock(impl_->mutex);
    impl_->idle.wait(lock, [&] { return impl_->ready.empty() && !impl_->busy; });
}

// Covers all three stages of a job: scheduled, ready and running.
bool SimulatedAdsSdk::HasScheduled() const {
    std::lock_guard lock(impl_->mutex);
    return !impl_->scheduled.empty() || !impl_->ready.empty() || impl_->busy;
}

size_t SimulatedAdsSdk::CallbacksCalled() const { return impl_->called.load(std::memory_order_relaxed); }
size_t SimulatedAdsSdk::LiveBanners() const { return impl_->banners.size(); }

// When the script gives no answer, the call is still traced but `onComplete` is never called,
// which imitates an SDK that stays silent.
void SimulatedAdsSdk::Initialize(std::function<void()> onComplete) {
    impl_->Trace({{"call", "initialize"}});
    if (!impl_->script.initAnswers) return;
    std::weak_ptr<Impl> weak = impl_;
    impl_->Schedule(impl_->Now() + std::max(0.0, impl_->script.initDelay), [weak, onComplete = std::move(onComplete)] {
        if (auto impl = weak.lock()) impl->Call(onComplete);
    });
}

void SimulatedAdsSdk::LoadInterstitial(const std::string& unitId, const AdRequest&,
                                       LoadCallback<InterstitialAd> onLoaded) {
    Load<InterstitialAd, SimInterstitial>(impl_, Format::Interstitial, unitId, std::move(onLoaded));
}

void SimulatedAdsSdk::LoadRewarded(const std::string& unitId, const AdRequest&, LoadCallback<RewardedAd> onLoaded) {
    Load<RewardedAd, SimRewarded>(impl_, Format::Rewarded, unitId, std::move(onLoaded));
}

std::shared_ptr<BannerView> SimulatedAdsSdk::CreateBanner(const std::string& unitId, AdSize, AdPosition position) {
    impl_->Trace({{"call", "create"},
                  {"format", "banner"},
                  {"unit", unitId},
                  {"size", "full-width"},
                  {"position", position == AdPosition::Bottom ? "bottom" : "top"}});
    auto banner = std::make_shared<SimBanner>(impl_, unitId);
    // This reference keeps the banner in `LiveBanners` even if the caller drops its own; only
    // `Destroy` takes it out.
    impl_->banners.push_back(banner);
    return banner;
}

const std::string& SimulatedAdsSdk::TestInterstitialUnit() const { return kTestInterstitial; }
const std::string& SimulatedAdsSdk::TestRewardedUnit() const { return kTestRewarded; }
const std::string& SimulatedAdsSdk::TestBannerUnit() const { return kTestBanner; }

// ---------------------------------------------------------------- AdsModule

AdsModule::AdsModule(World& world) : world_(world) {
    auto sim = std::make_unique<SimulatedAdsSdk>();
    // The lambdas hold the world rather than the module, so they depend on the world outliving the
    // SDK.
    sim->SetClock([w = &world_] { return w->GetTime().realtimeSinceStartup; });
    sim->SetTrace([w = &world_](const Json& call) { w->TraceService(call); });
    // A second, non-owning pointer to the object in `sdk_`; `Install` must update both together.
    simulated_ = sim.get();
    sdk_ = std::move(sim);
}

AdsModule::~AdsModule() = default;

// A null SDK is ignored and the current one stays. Installing one that is not simulated clears
// `simulated_`, which turns off the work in `EndFrame`. Clock and trace are not set here, so a
// simulated SDK keeps those it came with.
void AdsModule::Install(std::unique_ptr<AdsSdk> sdk) {
    if (!sdk) return;
    sdk_ = std::move(sdk);
    simulated_ = dynamic_cast<SimulatedAdsSdk*>(sdk_.get());
}

// Blocks until the callbacks due this frame have finished, so a callback that waits for the main
// thread would hang the frame. Jobs a callback schedules, even for the current time, wait for the
// next `EndFrame`: an ad shown from its load callback opens one call later.
void AdsModule::EndFrame() {
    if (!simulated_ || !simulated_->HasScheduled()) return;
    simulated_->Advance(world_.GetTime().realtimeSinceStartup);
    simulated_->WaitIdle();
}

// ---------------------------------------------------------------- the "ads" input-script kind

namespace {

// A missing key succeeds and leaves `out` untouched. The negated comparison also rejects NaN,
// which a plain `< 0` test would let through.
std::string ReadSeconds(const Json& j, const char* key, double& out) {
    if (!j.contains(key)) return {};
    const Json& v = j[key];
    if (!v.is_number() || !(v.get<double>() >= 0))
        return std::string("\"") + key + "\" needs a number of seconds of at least 0";
    out = v.get<double>();
    return {};
}

// Checks everything now, so a mistake is reported when the script is read, and leaves an action
// that applies the values when it runs.
std::string ReadAdsScript(const Json& j, ScriptContext&, ScriptAction& out) {
    if (!j.is_object()) return ExpectedType("an object", j);
    static const char* const keys[] = {"fill", "loadDelay", "error", "show", "showTime", "initDelay", "click", "paid"};
    for (auto& [k, _] : j.items()) {
        bool known = false;
        for (const char* key : keys) known = known || k == key;
        if (!known) return "unknown key \"" + k + "\"";
    }
    // Keys that are given change the script; the rest stay as they were.
    std::optional<bool> fill, click;
    std::optional<std::string> error;
    std::optional<SimulatedAdsScript::Show> show;
    std::optional<AdValue> paid;
    // -1 marks a key that was not given; `ReadSeconds` accepts nothing below 0, so it cannot clash
    // with a real value.
    double loadDelay = -1, showTime = -1, initDelay = -1;
    if (j.contains("fill")) {
        if (!j["fill"].is_boolean()) return "\"fill\": " + ExpectedType("a bool", j["fill"]);
        fill = j["fill"].get<bool>();
    }
    if (j.contains("click")) {
        if (!j["click"].is_boolean()) return "\"click\": " + ExpectedType("a bool", j["click"]);
        click = j["click"].get<bool>();
    }
    if (j.contains("error")) {
        if (!j["error"].is_string()) return "\"error\": " + ExpectedType("a string", j["error"]);
        error = j["error"].get<std::string>();
    }
    if (j.contains("show")) {
        const Json& s = j["show"];
        // Anything but a string becomes an empty name, which matches no choice and ends in the
        // error below.
        const std::string name = s.is_string() ? s.get<std::string>() : std::string();
        if (name == "reward")
            show = SimulatedAdsScript::Show::Reward;
        else if (name == "close")
            show = SimulatedAdsScript::Show::Close;
        else if (name == "fail")
            show = SimulatedAdsScript::Show::Fail;
        else
            return "\"show\" needs \"reward\", \"close\" or \"fail\"";
    }
    if (j.contains("paid")) {
        const Json& p = j["paid"];
        // Both keys are required and the size test rejects extras. A value such as 1.5 fails
        // because only integers are accepted.
        if (!p.is_object() || !p.contains("value") || !p["value"].is_number_integer() || !p.contains("currency") ||
            !p["currency"].is_string() || p.size() != 2)
            return "\"paid\" needs {\"value\": INTEGER, \"currency\": CODE}";
        paid = AdValue{p["value"].get<int64_t>(), p["currency"].get<std::string>()};
    }
    if (auto e = ReadSeconds(j, "loadDelay", loadDelay); !e.empty()) return e;
    if (auto e = ReadSeconds(j, "showTime", showTime); !e.empty()) return e;
    if (auto e = ReadSeconds(j, "initDelay", initDelay); !e.empty()) return e;
    // Captures by value, because the action runs after these locals are gone.
    out = [=](World& w) {
        SimulatedAdsSdk* sim = w.Module<AdsModule>().Simulated();
        if (!sim) {
            LogWarning("Input script: the ads SDK in use is not the simulated one");
            return;
        }
        // Starts from the script in force when the action runs, so changes add up: `{"fill":
        // false}` followed by `{"loadDelay": 2}` leaves both set. Loads and shows already planned
        // keep their outcome.
        SimulatedAdsScript s = sim->Script();
        if (fill) s.fill = *fill;
        if (click) s.click = *click;
        if (error) s.error = *error;
        if (show) s.show = *show;
        if (paid) s.paid = *paid;
        if (loadDelay >= 0) s.loadDelay = loadDelay;
        if (showTime >= 0) s.showTime = showTime;
        if (initDelay >= 0) s.initDelay = initDelay;
        sim->SetScript(s);
    };
    return {};
}

}  // namespace

void RegisterAdsSdkTypes() { RegisterScriptEvent("ads", ReadAdsScript); }

}  // namespace engine
