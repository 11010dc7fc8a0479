/*
 * Counts play time, shows it as text and keeps it in the preference store, and records the time at
 * which an ending is reached. GameTimer::Update adds the frame time to total_, mirrors it in
 * elapsedSeconds, saves at intervals and passes the formatted text to ShowTime. An ending method
 * stops the clock, stores the time under its own key, then reports to the achievement manager.
 * EndingTimeDisplay reads such keys from the store; the key strings are its one link to GameTimer.
 */
#include "progress/play_timer.h"

#include <charconv>
#include <climits>
#include <cmath>

namespace progress {

namespace {

// Cuts toward zero; saturates to the int range, NaN gives 0.
int SaturatedInt(double v) {
    // NaN compares false with both limits and would reach the cast, which is undefined for it.
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);
}

// At least two digits; a negative value prints as "-05".
char* PutField(char* at, char* end, int v) {
    // Negated as unsigned, since -INT_MIN does not fit an int: -2147483648 gives 2147483648.
    unsigned long long mag =
        v < 0 ? 0ull - static_cast<unsigned long long>(static_cast<long long>(v)) : static_cast<unsigned long long>(v);
    // The sign and the leading zero are written without a look at end, so the caller must leave
    // room for them.
    if (v < 0) *at++ = '-';
    if (mag < 10) *at++ = '0';
    return std::to_chars(at, end, mag).ptr;
}

}  // namespace

// 3725.9 gives 1 hour, 125.9 / 60 cut to 2 minutes and 5.9 cut to 5 seconds: "01:02:05". The text
// takes at most 19 characters (11 for the hours, 3 for each other field, 2 colons), so 48 is
// enough. The view points into buffer and has no terminating zero.
std::string_view FormatTime(double seconds, char (&buffer)[48]) {
    const int hours = SaturatedInt(seconds / 3600.0);
    const int minutes = SaturatedInt(std::fmod(seconds, 3600.0) / 60.0);  // fmod keeps the sign of seconds
    const int secs = SaturatedInt(std::fmod(seconds, 60.0));
    char* end = buffer + sizeof buffer;
    char* at = PutField(buffer, end, hours);
    *at++ = ':';
    at = PutField(at, end, minutes);
    *at++ = ':';
    at = PutField(at, end, secs);
    return {buffer, static_cast<size_t>(at - buffer)};
}

std::string FormatTime(double seconds) {
    char buffer[48];
    return std::string(FormatTime(seconds, buffer));
}

int64_t WholeSeconds(double seconds) {
    if (std::isnan(seconds)) return 0;
    // 2^63 is exact as a double; anything at or beyond it does not fit.
    if (seconds >= 9223372036854775808.0) return INT64_MAX;
    if (seconds <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(seconds);
}

// ================================================================ GameTimer

void GameTimer::Start() {
    float stored = GetWorld().Prefs().GetFloat(prefsKey, 0.f);
    // NaN or infinity would survive the additions in Update, so the clock could not recover by
    // itself.
    if (!std::isfinite(stored)) {
        engine::LogWarning("GameTimer: the stored play time under \"{}\" is not a finite number; counting from 0",
                           prefsKey);
        stored = 0.f;
    }
    elapsedSeconds = stored;
    total_ = stored;
    if (timerText) timerText->SetText(FormatTime(elapsedSeconds, buffer_));
}

void GameTimer::Update() {
    if (!isRunning) return;
    // A write to elapsedSeconds from outside (a designer, a reset) wins over the running total.
    if (static_cast<float>(total_) != elapsedSeconds) total_ = elapsedSeconds;
    const float dt = GetWorld().DeltaTime();
    total_ += dt;
    // Must stay the exact rounding of total_: the comparison above takes a difference for an
    // outside write.
    elapsedSeconds = static_cast<float>(total_);

    saveTimer += dt;
    // The surplus is dropped, not carried over: frames of 0.4 s save at 1.2 s and count from 0
    // again.
    if (saveTimer >= saveInterval) {
        saveTimer = 0.f;
        SaveTime();
    }

    ShowTime(FormatTime(elapsedSeconds, buffer_));
}

void GameTimer::ShowTime(std::string_view text) {
    if (timerText) timerText->SetText(text);

    engine::StateMachine* machine = targetFSM.get();
    if (!machine || fsmStringVariableName.empty()) return;
    // The handle's life token tells a destroyed machine from a new one at the same address.
    const uint64_t revision = machine->Variables().Revision();
    // timeVariable_ points into the machine's variables, so it may be used only while this
    // machine, name and revision hold. A failed search is kept as null too, and is not repeated
    // until one of them changes.
    if (resolvedMachine_.get() != machine || resolvedName_ != fsmStringVariableName || resolvedRevision_ != revision) {
        resolvedMachine_ = targetFSM;
        resolvedName_ = fsmStringVariableName;
        resolvedRevision_ = revision;
        timeVariable_ = machine->Variables().Find(resolvedName_, engine::VarType::String);
    }
    if (!timeVariable_) return;  // a missing variable is skipped silently
    if (auto* s = std::get_if<std::string>(&timeVariable_->value)) s->assign(text.data(), text.size());
}

void GameTimer::StartTimer() { isRunning = true; }

void GameTimer::StopTimer() {
    isRunning = false;
    // Update stops saving once isRunning is false, so the part since the last automatic save is
    // written now.
    SaveTime();
}

void GameTimer::RestartTimer() {
    // The store keeps the old time until the next save.
    elapsedSeconds = 0.f;
    total_ = 0;
    isRunning = true;
}

void GameTimer::ResetTimer() {
    isRunning = false;
    elapsedSeconds = 0.f;
    total_ = 0;
    saveTimer = 0.f;
    auto& prefs = GetWorld().Prefs();
    prefs.SetFloat(prefsKey, 0.f);
    prefs.Save();
    // Update does not refresh a stopped timer, so the zero is shown from here.
    if (timerText) timerText->SetText(FormatTime(0.0, buffer_));
}

std::string GameTimer::GetTimeString() const { return FormatTime(elapsedSeconds); }

void GameTimer::SaveTime() {
    auto& prefs = GetWorld().Prefs();
    prefs.SetFloat(prefsKey, elapsedSeconds);
    prefs.Save();
}

// First the preference key, which an EndingTimeDisplay must spell alike to find the time, then the
// ending's id for the score.
void GameTimer::TRUEENDINGtime() { ReachEnding("TRUEENDINGtime", "true_salvation"); }
void GameTimer::NORMALENDINGtime() { ReachEnding("NORMALENDINGtime", "case_closed"); }
void GameTimer::KORVALENDINGtime() { ReachEnding("KORVALENDINGtime", "broken_mind"); }
void GameTimer::COWARDtime() { ReachEnding("COWARDtime", "broken_promise"); }
void GameTimer::BACKROOMStime() { ReachEnding("BACKROOMStime", "backrooms"); }
void GameTimer::NIGHTMAREtime() { ReachEnding("NIGHTMAREtime", "the_nightmare"); }

void GameTimer::ReachEnding(std::string_view key, const std::string& endingId) {
    isRunning = false;
    // Stored and saved before the service hears of it.
    SaveEndingTime(key);
    CheckGottaGoFast();
    SubmitToLeaderboard(endingId);
}

void GameTimer::SaveEndingTime(std::string_view key) {
    auto& prefs = GetWorld().Prefs();
    // The latest run replaces the stored time, even a faster one.
    prefs.SetFloat(key, elapsedSeconds);
    prefs.Save();
}

void GameTimer::CheckGottaGoFast() {
    // Strictly below: with the default 1200, a time of 1199.9 unlocks and 1200 does not. The
    // negated form also turns NaN away.
    if (!(elapsedSeconds < gottaGoFastLimit)) return;
    if (achievementManager)
        achievementManager->Unlock_GottaGoFast();
    else
        engine::LogWarning("Gotta Go Fast: AchievementManager не назначен!");
}

void GameTimer::SubmitToLeaderboard(const std::string& endingId) {
    // 1199.9 is submitted as 1199, and the same score goes to both calls.
    const int64_t score = WholeSeconds(elapsedSeconds);
    if (achievementManager)
        achievementManager->SubmitScore(score);
    else
        engine::LogWarning("GameTimer: AchievementManager не назначен!");
    if (achievementManager)
        achievementManager->SubmitScoreToEnding(endingId, score);
    else
        engine::LogWarning("GameTimer: AchievementManager не назначен!");
}

void GameTimer::Reflect(engine::Reflector<GameTimer>& r) {
    r.Field("timerText", &GameTimer::timerText)
        .Field("fsmStringVariableName", &GameTimer::fsmStringVariableName)
        .Field("targetFSM", &GameTimer::targetFSM)
        .Field("prefsKey", &GameTimer::prefsKey)
        .Field("gottaGoFastLimit", &GameTimer::gottaGoFastLimit)
        .Field("achievementManager", &GameTimer::achievementManager)
        .Field("isRunning", &GameTimer::isRunning)
        .Field("elapsedSeconds", &GameTimer::elapsedSeconds)
        .Entry("StartTimer", &GameTimer::StartTimer)
        .Entry("StopTimer", &GameTimer::StopTimer)
        .Entry("RestartTimer", &GameTimer::RestartTimer)
        .Entry("ResetTimer", &GameTimer::ResetTimer)
        .Entry("TRUEENDINGtime", &GameTimer::TRUEENDINGtime)
        .Entry("NORMALENDINGtime", &GameTimer::NORMALENDINGtime)
        .Entry("KORVALENDINGtime", &GameTimer::KORVALENDINGtime)
        .Entry("COWARDtime", &GameTimer::COWARDtime)
        .Entry("BACKROOMStime", &GameTimer::BACKROOMStime)
        .Entry("NIGHTMAREtime", &GameTimer::NIGHTMAREtime);
}

// ================================================================ EndingTimeDisplay

float EndingTimeDisplay::FastestTime() const {
    const auto& prefs = GetWorld().Prefs();
    float f = 0.f;
    for (const auto& key : endingKeys) {
        if (key.empty()) continue;
        const float v = prefs.GetFloat(key, 0.f);
        // f at 0 means nothing found yet. Stored times of 900, 0 and 640 set f to 900, skip the 0,
        // then set 640.
        if (v > 0.f && (f <= 0.f || v < f)) f = v;  // equal times keep the first key's
    }
    return f;
}

void EndingTimeDisplay::OnEnable() {
    float t = 0.f;
    if (showFastestTime)
        t = FastestTime();
    else if (!prefsKey.empty())
        t = GetWorld().Prefs().GetFloat(prefsKey, 0.f);
    // Zero stands for an ending without a stored time, so the chosen object is hidden; nothing
    // here shows it again.
    if (t <= 0.f) {
        if (objectToDisable)
            objectToDisable->SetActive(false);
        else
            Owner().SetActive(false);
        return;
    }
    if (timeText) {
        char buffer[48];
        timeText->SetText(FormatTime(t, buffer));
    }
}

void EndingTimeDisplay::Reflect(engine::Reflector<EndingTimeDisplay>& r) {
    r.Field("timeText", &EndingTimeDisplay::timeText)
        .Field("prefsKey", &EndingTimeDisplay::prefsKey)
        .Field("showFastestTime", &EndingTimeDisplay::showFastestTime)
        .Field("endingKeys", &EndingTimeDisplay::endingKeys)
        .Field("objectToDisable", &EndingTimeDisplay::objectToDisable);
}

}  // namespace progress
