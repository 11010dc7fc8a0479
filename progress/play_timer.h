#pragma once
// The play timer (the player's play time across sessions and the time of each ending) and the
// menu's ending-time display.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/state_machines/state_machine.h"
#include "engine/ui/text.h"
#include "progress/achievements.h"

namespace progress {

// "{0:00}:{1:00}:{2:00}" of whole hours, minutes and seconds, each cut toward zero (never
// rounded); hours are not capped. Every conversion to an integer saturates (NaN gives 0), so any
// value prints. Writes into `buffer` and returns the text there; nothing is allocated.
std::string_view FormatTime(double seconds, char (&buffer)[48]);
std::string FormatTime(double seconds);

// Cuts toward zero and saturates to the 64-bit range; NaN gives 0.
int64_t WholeSeconds(double seconds);

class GameTimer final : public engine::Component {
public:
    engine::Ref<engine::TextBase> timerText;
    std::string fsmStringVariableName = "TimerValue";
    engine::Ref<engine::StateMachine> targetFSM;
    std::string prefsKey = "GameTimerElapsed";
    float gottaGoFastLimit = 1200.f;  // seconds
    engine::Ref<AchievementManager> achievementManager;
    bool isRunning = false;
    float elapsedSeconds = 0.f;

    void StartTimer();
    void StopTimer();
    void RestartTimer();
    void ResetTimer();
    std::string GetTimeString() const;

    // The endings.
    void TRUEENDINGtime();
    void NORMALENDINGtime();
    void KORVALENDINGtime();
    void COWARDtime();
    void BACKROOMStime();
    void NIGHTMAREtime();

    static void Reflect(engine::Reflector<GameTimer>& r);

protected:
    void Start() override;
    void Update() override;

private:
    void SaveTime();
    void SaveEndingTime(std::string_view key);
    void SubmitToLeaderboard(const std::string& endingId);
    void CheckGottaGoFast();
    void ReachEnding(std::string_view key, const std::string& endingId);
    void ShowTime(std::string_view text);

    float saveInterval = 1.f;  // seconds between automatic saves
    float saveTimer = 0.f;

    // The running total in double precision: a float total stops (or races) once it is large
    // enough that a frame time is below its resolution. elapsedSeconds mirrors it.
    double total_ = 0;
    // The variable that receives the time, resolved again when the machine is gone or another,
    // the name changes, or the machine's variables were added to or removed.
    engine::Ref<engine::StateMachine> resolvedMachine_;
    std::string resolvedName_;
    uint64_t resolvedRevision_ = 0;
    engine::Variable* timeVariable_ = nullptr;
    char buffer_[48] = {};
};

class EndingTimeDisplay final : public engine::Component {
public:
    engine::Ref<engine::TextBase> timeText;
    std::string prefsKey;
    bool showFastestTime = false;
    std::vector<std::string> endingKeys = {"TRUEENDINGtime", "COWARDtime", "KORVALENDINGtime", "NORMALENDINGtime",
                                           "BACKROOMStime"};
    engine::Ref<engine::SceneObject> objectToDisable;

    // The least positive time stored under the keys; 0 when none holds one.
    float FastestTime() const;

    static void Reflect(engine::Reflector<EndingTimeDisplay>& r);

protected:
    void OnEnable() override;
};

}  // namespace progress
