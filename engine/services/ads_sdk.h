#pragma once
// The mobile ads SDK: an interface with what the game calls of it, and a simulated SDK that
// answers from a thread of its own, as the real ones do.
//
// SDK callbacks may run on any thread. Gameplay code never lets one touch a field, a static or
// the scene directly: it wraps it with MainThreadCallback, which posts the work to the world's
// main-thread queue and drops it when its component is gone.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "engine/core/main_thread_queue.h"
#include "engine/core/object.h"
#include "engine/core/scene.h"

namespace engine {

// ---------------------------------------------------------------- records

struct AdError {
    std::string message;
    const std::string& Text() const { return message; }
};

// No targeting, keywords or extras.
struct AdRequest {};

struct Reward {
    std::string type;
    double amount = 0;
};

// Revenue of one impression: the value in the SDK's 64-bit integer units and its currency code.
struct AdValue {
    int64_t value = 0;
    std::string currencyCode;
};

enum class AdSize { FullWidth };  // as wide as the screen; the SDK picks the height
enum class AdPosition { Top, Bottom };

// Full-screen callbacks; the SDK calls them on its own thread.
struct FullScreenCallbacks {
    std::function<void(const AdValue&)> onPaid;
    std::function<void()> onImpression;
    std::function<void()> onClicked;
    std::function<void()> onOpened;
    std::function<void()> onClosed;
    std::function<void(const AdError&)> onFailedToShow;
};

// ---------------------------------------------------------------- ad objects (owned by the SDK)

class FullScreenAd {
public:
    virtual ~FullScreenAd() = default;
    virtual const std::string& UnitId() const = 0;
    virtual bool CanShowAd() const = 0;
    // Replaces the callbacks; safe while the SDK is calling the old ones.
    virtual void SetCallbacks(FullScreenCallbacks callbacks) = 0;
    virtual std::string ResponseInfo() const = 0;
    // After this the ad cannot show and calls nothing back.
    virtual void Destroy() = 0;
};

class InterstitialAd : public FullScreenAd {
public:
    virtual void Show() = 0;
};

class RewardedAd : public FullScreenAd {
public:
    // onReward runs on the SDK's thread when the reward is granted.
    virtual void Show(std::function<void(const Reward&)> onReward) = 0;
};

class BannerView {
public:
    virtual ~BannerView() = default;
    virtual void LoadAd(const AdRequest& request) = 0;
    virtual void Destroy() = 0;
};

template <class Ad>
using LoadCallback = std::function<void(std::shared_ptr<Ad> ad, std::optional<AdError> error)>;

// ---------------------------------------------------------------- the SDK

class AdsSdk {
public:
    virtual ~AdsSdk() = default;
    virtual void Initialize(std::function<void()> onComplete) = 0;
    virtual void LoadInterstitial(const std::string& unitId, const AdRequest& request,
                                  LoadCallback<InterstitialAd> onLoaded) = 0;
    virtual void LoadRewarded(const std::string& unitId, const AdRequest& request,
                              LoadCallback<RewardedAd> onLoaded) = 0;
    // The banner stays with the SDK until it is destroyed.
    virtual std::shared_ptr<BannerView> CreateBanner(const std::string& unitId, AdSize size, AdPosition position) = 0;

    // The SDK's own published test units.
    virtual const std::string& TestInterstitialUnit() const = 0;
    virtual const std::string& TestRewardedUnit() const = 0;
    virtual const std::string& TestBannerUnit() const = 0;
};

// ---------------------------------------------------------------- the simulated SDK

// What the simulated SDK does from now on. A load's result is fixed when it is requested, a
// show's when it is asked for.
struct SimulatedAdsScript {
    enum class Show { Reward, Close, Fail };

    bool fill = true;               // loads succeed; false: they fail with `error`
    double loadDelay = 0.5;         // real seconds from request to load callback
    std::string error = "No fill";  // text of failed loads and failed shows
    Show show = Show::Reward;       // opens, grants the reward (rewarded ads) and closes; or closes; or fails
    double showTime = 1.0;          // real seconds an ad stays on screen before it closes
    double initDelay = 0.0;         // real seconds until initialisation completes
    bool initAnswers = true;        // false: initialisation never completes
    bool click = false;             // the player clicks a shown ad
    AdValue paid{0, "USD"};         // revenue reported for each impression
    Reward reward{"reward", 1};
    bool duplicateReward = false;  // a faulty SDK that grants a reward twice (for tests)
};

const char* ShowName(SimulatedAdsScript::Show s);  // "reward", "close", "fail"

// Answers on a worker thread of its own, but only up to the time it is advanced to, so that a
// world stepped frame by frame sees every callback at the same frame in every run. Requests
// are stamped with the clock it is given (the world's real time).
class SimulatedAdsSdk final : public AdsSdk {
public:
    SimulatedAdsSdk();
    ~SimulatedAdsSdk() override;
    SimulatedAdsSdk(const SimulatedAdsSdk&) = delete;
    SimulatedAdsSdk& operator=(const SimulatedAdsSdk&) = delete;

    // Main thread. The clock reads real seconds; the trace receives every call the SDK gets.
    void SetClock(std::function<double()> clock);
    void SetTrace(std::function<void(const Json&)> trace);
    void SetScript(const SimulatedAdsScript& script);
    const SimulatedAdsScript& Script() const;

    // Lets the worker run everything due by `now`, in order of due time, then request.
    void Advance(double now);
    // Blocks until the worker has run everything that Advance made due.
    void WaitIdle();
    // True when work is waiting for a later time (or for an Advance).
    bool HasScheduled() const;
    // Callbacks the worker has called so far (any thread).
    size_t CallbacksCalled() const;
    size_t LiveBanners() const;

    void Initialize(std::function<void()> onComplete) override;
    void LoadInterstitial(const std::string& unitId, const AdRequest& request,
                          LoadCallback<InterstitialAd> onLoaded) override;
    void LoadRewarded(const std::string& unitId, const AdRequest& request, LoadCallback<RewardedAd> onLoaded) override;
    std::shared_ptr<BannerView> CreateBanner(const std::string& unitId, AdSize size, AdPosition position) override;
    const std::string& TestInterstitialUnit() const override;
    const std::string& TestRewardedUnit() const override;
    const std::string& TestBannerUnit() const override;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

// ---------------------------------------------------------------- the world's SDK

// Owns the SDK of one world; the simulated one unless a test installs another. At the end of
// each frame it advances the simulated SDK to the world's real time and waits for it, so that
// its callbacks are in the queue for the next frame's drain.
class AdsModule final : public WorldModule {
public:
    explicit AdsModule(World& world);
    ~AdsModule() override;

    AdsSdk& Sdk() { return *sdk_; }
    SimulatedAdsSdk* Simulated() { return simulated_; }
    void Install(std::unique_ptr<AdsSdk> sdk);

    void EndFrame() override;

private:
    World& world_;
    std::unique_ptr<AdsSdk> sdk_;
    SimulatedAdsSdk* simulated_ = nullptr;
};

inline AdsSdk& Ads(World& world) { return world.Module<AdsModule>().Sdk(); }

// Wraps work for an SDK callback: the returned function may be called on any thread; it posts
// the work, with copies of the arguments, to the queue, and the work runs there only while
// `owner` is alive.
template <class... Args, class T, class F>
std::function<void(Args...)> MainThreadCallback(MainThreadQueue& queue, T& owner, F work) {
    return [q = &queue, self = Ref<T>(owner), work = std::move(work)](Args... args) {
        q->Post([self, work, saved = std::make_tuple(std::decay_t<Args>(args)...)]() mutable {
            if (T* t = self.get()) std::apply([&](auto&... a) { work(*t, a...); }, saved);
        });
    };
}

// The "ads" input-script kind.
void RegisterAdsSdkTypes();

}  // namespace engine
