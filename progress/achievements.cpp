/*
 * Records achievements in the preference store and passes them, with scores, to the games service.
 * The store is the lasting record: Unlock writes there first and reports to the service when
 * signed in, and a successful sign-in sends the stored unlocks again. After each unlock and each
 * such resend, CheckPlatinum grants the final achievement once the others are stored.
 * GPGSIds::Read has to fill the service identifiers before reports are made, since they start out
 * empty. The service answers through callbacks, which hold the manager weakly and do nothing once
 * it is gone.
 */
#include "progress/achievements.h"

#include <limits>
#include <map>

#include "engine/core/field_codecs.h"
#include "engine/services/games_service.h"

namespace progress {

namespace {

// Ties a settings key to the static string it fills. The pointer is non-const because
// GPGSIds::Read assigns through it.
struct IdSlot {
    std::string_view name;
    std::string* value;
};

// Every identifier by its name, achievements first (in the order of allAchievements).
const std::array<IdSlot, 41>& IdSlots() {
    // GetId searches just the first 34 rows, so an achievement placed after the leaderboards would
    // never be found. The size must match the rows, 34 achievements plus 7 leaderboards: a missing
    // row would leave a slot with an empty name, and Read would then reject a file that has all
    // the right names.
    static const std::array<IdSlot, 41> slots = {{
        {"achievement_coin", &GPGSIds::achievement_coin},
        {"achievement_last_chance", &GPGSIds::achievement_last_chance},
        {"achievement_breaking_through", &GPGSIds::achievement_breaking_through},
        {"achievement_the_comfiest_chair", &GPGSIds::achievement_the_comfiest_chair},
        {"achievement_piece_by_piece", &GPGSIds::achievement_piece_by_piece},
        {"achievement_green_who", &GPGSIds::achievement_green_who},
        {"achievement_no_hard_feelings", &GPGSIds::achievement_no_hard_feelings},
        {"achievement_slippery_situation", &GPGSIds::achievement_slippery_situation},
        {"achievement_sticky_situation", &GPGSIds::achievement_sticky_situation},
        {"achievement_a_broken_solution", &GPGSIds::achievement_a_broken_solution},
        {"achievement_blood_key", &GPGSIds::achievement_blood_key},
        {"achievement_sky_key", &GPGSIds::achievement_sky_key},
        {"achievement_grass_key", &GPGSIds::achievement_grass_key},
        {"achievement_oops_wrong_guard", &GPGSIds::achievement_oops_wrong_guard},
        {"achievement_dr_chemistry", &GPGSIds::achievement_dr_chemistry},
        {"achievement_wheel_of_fortune", &GPGSIds::achievement_wheel_of_fortune},
        {"achievement_not_so_wonderful", &GPGSIds::achievement_not_so_wonderful},
        {"achievement_bear_with_me", &GPGSIds::achievement_bear_with_me},
        {"achievement_run_quentaris", &GPGSIds::achievement_run_quentaris},
        {"achievement_now_were_talking", &GPGSIds::achievement_now_were_talking},
        {"achievement_roar", &GPGSIds::achievement_roar},
        {"achievement_gotta_go_fast", &GPGSIds::achievement_gotta_go_fast},
        {"achievement_awakening", &GPGSIds::achievement_awakening},
        {"achievement_descent", &GPGSIds::achievement_descent},
        {"achievement_no_way_back", &GPGSIds::achievement_no_way_back},
        {"achievement_somewhere_else", &GPGSIds::achievement_somewhere_else},
        {"achievement_forgiveness", &GPGSIds::achievement_forgiveness},
        {"achievement_true_salvation", &GPGSIds::achievement_true_salvation},
        {"achievement_case_closed", &GPGSIds::achievement_case_closed},
        {"achievement_the_nightmare", &GPGSIds::achievement_the_nightmare},
        {"achievement_broken_mind", &GPGSIds::achievement_broken_mind},
        {"achievement_broken_promise", &GPGSIds::achievement_broken_promise},
        {"achievement_backrooms", &GPGSIds::achievement_backrooms},
        {"achievement_thornmire_asylum", &GPGSIds::achievement_thornmire_asylum},
        {"leaderboard_escape", &GPGSIds::leaderboard_escape},
        {"leaderboard_true_salvation", &GPGSIds::leaderboard_true_salvation},
        {"leaderboard_case_closed", &GPGSIds::leaderboard_case_closed},
        {"leaderboard_broken_mind", &GPGSIds::leaderboard_broken_mind},
        {"leaderboard_broken_promise", &GPGSIds::leaderboard_broken_promise},
        {"leaderboard_backrooms", &GPGSIds::leaderboard_backrooms},
        {"leaderboard_the_nightmare", &GPGSIds::leaderboard_the_nightmare},
    }};
    return slots;
}

// Holds a pointer, not a copy, because the table is built while the identifiers are still empty;
// the lookup in SubmitScoreToEnding then sees what Read stored later.
struct EndingBoard {
    std::string_view ending;
    const std::string* board;
};

// The strings on the left are the values callers pass as `ending`, matched exactly. The overall
// board is absent because SubmitScore sends to it directly.
const std::array<EndingBoard, 6> kEndingBoards = {{
    {"true_salvation", &GPGSIds::leaderboard_true_salvation},
    {"case_closed", &GPGSIds::leaderboard_case_closed},
    {"broken_mind", &GPGSIds::leaderboard_broken_mind},
    {"broken_promise", &GPGSIds::leaderboard_broken_promise},
    {"backrooms", &GPGSIds::leaderboard_backrooms},
    {"the_nightmare", &GPGSIds::leaderboard_the_nightmare},
}};

// Must equal the last entry of allAchievements. CheckPlatinum skips this key in its test,
// otherwise the final achievement would wait for itself.
constexpr std::string_view kFinalAchievement = "achievement_thornmire_asylum";

// Builds the preference key, for example "ACH_achievement_coin". Changing the prefix or an
// achievement key would make unlocks already saved under the old one read as 0.
std::string Key(std::string_view achievement) {
    std::string k(AchievementManager::KEY_PREFIX);
    k += achievement;
    return k;
}

}  // namespace

// Returns an empty string on success and otherwise a message naming the offending key. Values are
// gathered in a local map and copied to the static strings after all checks, so a bad file leaves
// the earlier identifiers whole.
std::string GPGSIds::Read(const engine::Json& content) {
    if (!content.is_object()) return "expected an object of identifiers by name";
    // The map's keys are views, so they are taken from the slots, whose names are string literals
    // and outlive the map, and not from the JSON keys.
    std::map<std::string_view, std::string> read;
    for (auto& [k, v] : content.items()) {
        const IdSlot* slot = nullptr;
        for (auto& s : IdSlots())
            if (s.name == k) slot = &s;
        // An unknown name is an error, so a misspelt key is reported under the spelling found in
        // the file.
        if (!slot) return "key \"" + k + "\": not an achievement or leaderboard name";
        if (!v.is_string() || v.get<std::string>().empty()) return "key \"" + k + "\": expected a non-empty identifier";
        read[slot->name] = v.get<std::string>();
    }
    // The loop above proves that what is present is valid; this one proves that nothing is absent.
    for (auto& s : IdSlots())
        if (!read.count(s.name)) return "key \"" + std::string(s.name) + "\": missing";
    // Every name is known to be in the map by now, so the subscript finds an entry and never
    // inserts an empty one.
    for (auto& s : IdSlots()) *s.value = read[s.name];
    return {};
}

// ---------------------------------------------------------------- public entries

void AchievementManager::Unlock_Coin() { Unlock(GPGSIds::achievement_coin, "achievement_coin"); }
// These entries take no arguments, so each fixes the pair that Unlock needs: the identifier sent
// to the service and the key used for the store. Both must name the same achievement, or one would
// be saved and another reported. The identifier is read at the time of the call, after Read has
// filled it.
void AchievementManager::Unlock_LastChance() { Unlock(GPGSIds::achievement_last_chance, "achievement_last_chance"); }
void AchievementManager::Unlock_BreakingThrough() {
    Unlock(GPGSIds::achievement_breaking_through, "achievement_breaking_through");
}
void AchievementManager::Unlock_TheComfiestChair() {
    Unlock(GPGSIds::achievement_the_comfiest_chair, "achievement_the_comfiest_chair");
}
void AchievementManager::Unlock_PieceByPiece() {
    Unlock(GPGSIds::achievement_piece_by_piece, "achievement_piece_by_piece");
}
void AchievementManager::Unlock_GreenWho() { Unlock(GPGSIds::achievement_green_who, "achievement_green_who"); }
void AchievementManager::Unlock_NoHardFeelings() {
    Unlock(GPGSIds::achievement_no_hard_feelings, "achievement_no_hard_feelings");
}
void AchievementManager::Unlock_SlipperySituation() {
    Unlock(GPGSIds::achievement_slippery_situation, "achievement_slippery_situation");
}
void AchievementManager::Unlock_StickySituation() {
    Unlock(GPGSIds::achievement_sticky_situation, "achievement_sticky_situation");
}
void AchievementManager::Unlock_ABrokenSolution() {
    Unlock(GPGSIds::achievement_a_broken_solution, "achievement_a_broken_solution");
}
void AchievementManager::Unlock_BloodKey() { Unlock(GPGSIds::achievement_blood_key, "achievement_blood_key"); }
void AchievementManager::Unlock_SkyKey() { Unlock(GPGSIds::achievement_sky_key, "achievement_sky_key"); }
void AchievementManager::Unlock_GrassKey() { Unlock(GPGSIds::achievement_grass_key, "achievement_grass_key"); }
void AchievementManager::Unlock_OopsWrongGuard() {
    Unlock(GPGSIds::achievement_oops_wrong_guard, "achievement_oops_wrong_guard");
}
void AchievementManager::Unlock_DrChemistry() { Unlock(GPGSIds::achievement_dr_chemistry, "achievement_dr_chemistry"); }
void AchievementManager::Unlock_WheelOfFortune() {
    Unlock(GPGSIds::achievement_wheel_of_fortune, "achievement_wheel_of_fortune");
}
void AchievementManager::Unlock_NotSoWonderful() {
    Unlock(GPGSIds::achievement_not_so_wonderful, "achievement_not_so_wonderful");
}
void AchievementManager::Unlock_BearWithMe() { Unlock(GPGSIds::achievement_bear_with_me, "achievement_bear_with_me"); }
void AchievementManager::Unlock_RunQuentaris() {
    Unlock(GPGSIds::achievement_run_quentaris, "achievement_run_quentaris");
}
void AchievementManager::Unlock_NowWereTalking() {
    Unlock(GPGSIds::achievement_now_were_talking, "achievement_now_were_talking");
}
void AchievementManager::Unlock_Roar() { Unlock(GPGSIds::achievement_roar, "achievement_roar"); }
void AchievementManager::Unlock_GottaGoFast() {
    Unlock(GPGSIds::achievement_gotta_go_fast, "achievement_gotta_go_fast");
}
void AchievementManager::Unlock_Awakening() { Unlock(GPGSIds::achievement_awakening, "achievement_awakening"); }
void AchievementManager::Unlock_Descent() { Unlock(GPGSIds::achievement_descent, "achievement_descent"); }
void AchievementManager::Unlock_NoWayBack() { Unlock(GPGSIds::achievement_no_way_back, "achievement_no_way_back"); }
void AchievementManager::Unlock_SomewhereElse() {
    Unlock(GPGSIds::achievement_somewhere_else, "achievement_somewhere_else");
}
void AchievementManager::Unlock_Forgiveness() { Unlock(GPGSIds::achievement_forgiveness, "achievement_forgiveness"); }
void AchievementManager::Unlock_TrueSalvation() {
    Unlock(GPGSIds::achievement_true_salvation, "achievement_true_salvation");
}
void AchievementManager::Unlock_CaseClosed() { Unlock(GPGSIds::achievement_case_closed, "achievement_case_closed"); }
void AchievementManager::Unlock_TheNightmare() {
    Unlock(GPGSIds::achievement_the_nightmare, "achievement_the_nightmare");
}
void AchievementManager::Unlock_BrokenMind() { Unlock(GPGSIds::achievement_broken_mind, "achievement_broken_mind"); }
void AchievementManager::Unlock_BrokenPromise() {
    Unlock(GPGSIds::achievement_broken_promise, "achievement_broken_promise");
}
// The final achievement has no entry of its own: CheckPlatinum grants it.
void AchievementManager::Unlock_Backrooms() { Unlock(GPGSIds::achievement_backrooms, "achievement_backrooms"); }

void AchievementManager::ManualSignIn() {
    if (isSignedIn) return;
    auto& prefs = GetWorld().Prefs();
    // Clearing the flag before the attempt matters if the game closes before an answer comes: the
    // next Start then tries again by itself. A failed answer sets it back to 1.
    prefs.SetInt(KEY_DECLINED, 0);
    prefs.Save();
    TrySignIn();
}

// A score submitted while signed out is dropped, not kept for later, unlike an unlock. A run of
// 754 seconds is sent as 754000.
void AchievementManager::SubmitScore(int64_t score) {
    if (!isSignedIn) return;
    engine::Ref<AchievementManager> self(this);
    engine::GamesServiceOf(GetWorld())
        .ReportScore(ToMilliseconds(score), GPGSIds::leaderboard_escape, [self](bool success) {
            if (!self) return;
            if (success)
                engine::LogInfo("Общий счёт отправлен!");
            else
                engine::LogInfo("Ошибка отправки общего счёта");
        });
}

void AchievementManager::SubmitScoreToEnding(const std::string& ending, int64_t score) {
    // This test comes first, so an unknown ending produces its warning just when signed in.
    if (!isSignedIn) return;
    const std::string* board = nullptr;
    for (auto& e : kEndingBoards)
        if (e.ending == ending) {
            board = e.board;
            break;
        }
    // No row matched, so nothing is sent, not even to the overall board.
    if (!board) {
        engine::LogWarning("Лидерборд для концовки '{}' не найден!", ending);
        return;
    }
    engine::Ref<AchievementManager> self(this);
    // `ending` is captured by value because the answer may arrive after the caller's string is
    // gone.
    engine::GamesServiceOf(GetWorld()).ReportScore(ToMilliseconds(score), *board, [self, ending](bool success) {
        if (!self) return;
        if (success)
            engine::LogInfo("Счёт для {} отправлен!", ending);
        else
            engine::LogInfo("Ошибка отправки счёта для {}", ending);
    });
}

// When signed out, the request turns into a sign-in attempt. The board does not open by itself
// after that succeeds; the player has to ask again.
void AchievementManager::ShowLeaderboard() {
    if (isSignedIn)
        engine::GamesServiceOf(GetWorld()).ShowLeaderboardUI(GPGSIds::leaderboard_escape);
    else
        ManualSignIn();
}

void AchievementManager::ShowAchievements() {
    if (isSignedIn)
        engine::GamesServiceOf(GetWorld()).ShowAchievementsUI();
    else
        ManualSignIn();
}

void AchievementManager::ShowGooglePlay() { ShowAchievements(); }

// Bounding the search by allAchievements keeps the leaderboard rows out, so "leaderboard_escape"
// gives an empty string. A valid key also gives one until GPGSIds::Read has succeeded.
std::string AchievementManager::GetId(std::string_view key) {
    for (size_t i = 0; i < allAchievements.size(); ++i)
        if (IdSlots()[i].name == key) return *IdSlots()[i].value;
    return {};
}

int64_t AchievementManager::ToMilliseconds(int64_t seconds) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    // The limits are tested before multiplying because signed overflow is undefined. The largest
    // value that passes is 9223372036854775, giving 9223372036854775000; one second more returns
    // the maximum. Division truncates toward zero, so the lower limit works the same way with the
    // sign reversed.
    if (seconds > kMax / 1000) return kMax;
    if (seconds < kMin / 1000) return kMin;
    return seconds * 1000;
}

// ---------------------------------------------------------------- steps

void AchievementManager::Start() {
    // The list has to exist before any sign-in answer, since UpdateList changes entries but does
    // not add them.
    InitList();
    auto& games = engine::GamesServiceOf(GetWorld());
    games.Activate();
    auto& prefs = GetWorld().Prefs();
    // Both flags are read before anything is written.
    const int asked = prefs.GetInt(KEY_ASKED_SIGN_IN, 0);
    const int declined = prefs.GetInt(KEY_DECLINED, 0);
    // On the first run the attempt is made whatever the declined flag says. The asked flag is
    // saved before the attempt, so closing the game during sign-in still counts as having asked.
    if (asked != 1) {
        prefs.SetInt(KEY_ASKED_SIGN_IN, 1);
        prefs.Save();
        TrySignIn();
    } else if (declined == 1) {
        // The last attempt failed: wait for the player to ask.
    } else {
        // Asked before and not marked as declined: the last attempt succeeded or was never
        // answered.
        TrySignIn();
    }
}

void AchievementManager::TrySignIn() {
    // The callback holds the manager weakly: after the manager is gone it changes nothing.
    engine::Ref<AchievementManager> self(this);
    engine::GamesServiceOf(GetWorld()).Authenticate([self](engine::SignInStatus status) {
        if (!self) return;
        auto& prefs = self->GetWorld().Prefs();
        // Any status other than Success, an error as much as a refusal, takes the other branch and
        // stops automatic attempts at later starts until ManualSignIn clears the flag.
        if (status == engine::SignInStatus::Success) {
            self->isSignedIn = true;
            prefs.SetInt(KEY_DECLINED, 0);
            prefs.Save();
            engine::LogInfo("Google Play: авторизован!");
            // Unlocks earned while signed out exist just in the store, and this is where they
            // reach the service.
            self->RestoreAchievements();
        } else {
            self->isSignedIn = false;
            prefs.SetInt(KEY_DECLINED, 1);
            prefs.Save();
            engine::LogWarning("Google Play: игрок отказался или ошибка");
        }
    });
}

// An achievement never stored reads as 0, the same as locked.
int AchievementManager::StoredValue(std::string_view key) const { return GetWorld().Prefs().GetInt(Key(key), 0); }

// Clearing first means the list mirrors the store, not values loaded through its reflected field,
// and a second call would not add duplicates.
void AchievementManager::InitList() {
    achievementList.clear();
    for (auto key : allAchievements) achievementList.push_back({std::string(key), StoredValue(key) == 1});
}

// Keeps the inspection list in step with a store write made by the caller. A key that is not in
// the list is ignored.
void AchievementManager::UpdateList(std::string_view key, bool unlocked) {
    for (auto& a : achievementList)
        if (a.name == key) {
            a.unlocked = unlocked;
            return;
        }
}

void AchievementManager::RestoreAchievements() {
    auto& games = engine::GamesServiceOf(GetWorld());
    // Just a stored 1 is resent, with 100.0 as full progress. The null callback means these
    // results are not logged.
    for (auto key : allAchievements)
        if (StoredValue(key) == 1) games.ReportProgress(GetId(key), 100.0, nullptr);
    // Covers a store where the other achievements are complete but the final one was not yet
    // recorded.
    CheckPlatinum();
}

// The unlock is saved before the service is involved, so it survives being signed out, a failed
// report or a closed game. Calling this again for the same key stores the same 1 and reports
// again.
void AchievementManager::Unlock(const std::string& id, std::string_view key) {
    auto& prefs = GetWorld().Prefs();
    prefs.SetInt(Key(key), 1);
    prefs.Save();
    UpdateList(key, true);
    if (isSignedIn) {
        engine::Ref<AchievementManager> self(this);
        // `id` is captured by value: the parameter is a reference, and the answer may come after
        // this call has returned.
        engine::GamesServiceOf(GetWorld()).ReportProgress(id, 100.0, [self, id](bool success) {
            if (!self) return;
            if (success)
                engine::LogInfo("Ачивка выдана: {}", id);
            else
                engine::LogInfo("Ошибка ачивки: {}", id);
        });
    }
    // Runs when signed out too, since the rule depends on the store and not on the service.
    CheckPlatinum();
}

// Grants the final achievement when the 33 others are stored; with 32 of them it returns at the
// missing one and writes nothing. It does not check whether the grant was already made, so once
// the set is complete each further call writes and reports it again.
void AchievementManager::CheckPlatinum() {
    for (auto key : allAchievements) {
        if (key == kFinalAchievement) continue;
        if (StoredValue(key) == 0) return;  // any other value counts
    }
    auto& prefs = GetWorld().Prefs();
    prefs.SetInt(Key(kFinalAchievement), 1);
    prefs.Save();
    UpdateList(kFinalAchievement, true);
    // Reported whether or not the player is signed in.
    engine::Ref<AchievementManager> self(this);
    engine::GamesServiceOf(GetWorld())
        .ReportProgress(GPGSIds::achievement_thornmire_asylum, 100.0, [self](bool success) {
            if (!self) return;
            if (success)
                engine::LogInfo("Платина выдана!");
            else
                engine::LogInfo("Ошибка платины");
        });
}

// The names given here are what scene wiring refers to, so a new Unlock_ method needs its own
// line. "SubmitScore" is bound to the int wrapper, not to the 64-bit method of that name.
// SubmitScoreToEnding has no entry.
void AchievementManager::Reflect(engine::Reflector<AchievementManager>& r) {
    r.Field("achievementList", &AchievementManager::achievementList)
        .Field("isSignedIn", &AchievementManager::isSignedIn)
        .Entry("Unlock_Coin", &AchievementManager::Unlock_Coin)
        .Entry("Unlock_LastChance", &AchievementManager::Unlock_LastChance)
        .Entry("Unlock_BreakingThrough", &AchievementManager::Unlock_BreakingThrough)
        .Entry("Unlock_TheComfiestChair", &AchievementManager::Unlock_TheComfiestChair)
        .Entry("Unlock_PieceByPiece", &AchievementManager::Unlock_PieceByPiece)
        .Entry("Unlock_GreenWho", &AchievementManager::Unlock_GreenWho)
        .Entry("Unlock_NoHardFeelings", &AchievementManager::Unlock_NoHardFeelings)
        .Entry("Unlock_SlipperySituation", &AchievementManager::Unlock_SlipperySituation)
        .Entry("Unlock_StickySituation", &AchievementManager::Unlock_StickySituation)
        .Entry("Unlock_ABrokenSolution", &AchievementManager::Unlock_ABrokenSolution)
        .Entry("Unlock_BloodKey", &AchievementManager::Unlock_BloodKey)
        .Entry("Unlock_SkyKey", &AchievementManager::Unlock_SkyKey)
        .Entry("Unlock_GrassKey", &AchievementManager::Unlock_GrassKey)
        .Entry("Unlock_OopsWrongGuard", &AchievementManager::Unlock_OopsWrongGuard)
        .Entry("Unlock_DrChemistry", &AchievementManager::Unlock_DrChemistry)
        .Entry("Unlock_WheelOfFortune", &AchievementManager::Unlock_WheelOfFortune)
        .Entry("Unlock_NotSoWonderful", &AchievementManager::Unlock_NotSoWonderful)
        .Entry("Unlock_BearWithMe", &AchievementManager::Unlock_BearWithMe)
        .Entry("Unlock_RunQuentaris", &AchievementManager::Unlock_RunQuentaris)
        .Entry("Unlock_NowWereTalking", &AchievementManager::Unlock_NowWereTalking)
        .Entry("Unlock_Roar", &AchievementManager::Unlock_Roar)
        .Entry("Unlock_GottaGoFast", &AchievementManager::Unlock_GottaGoFast)
        .Entry("Unlock_Awakening", &AchievementManager::Unlock_Awakening)
        .Entry("Unlock_Descent", &AchievementManager::Unlock_Descent)
        .Entry("Unlock_NoWayBack", &AchievementManager::Unlock_NoWayBack)
        .Entry("Unlock_SomewhereElse", &AchievementManager::Unlock_SomewhereElse)
        .Entry("Unlock_Forgiveness", &AchievementManager::Unlock_Forgiveness)
        .Entry("Unlock_TrueSalvation", &AchievementManager::Unlock_TrueSalvation)
        .Entry("Unlock_CaseClosed", &AchievementManager::Unlock_CaseClosed)
        .Entry("Unlock_TheNightmare", &AchievementManager::Unlock_TheNightmare)
        .Entry("Unlock_BrokenMind", &AchievementManager::Unlock_BrokenMind)
        .Entry("Unlock_BrokenPromise", &AchievementManager::Unlock_BrokenPromise)
        .Entry("Unlock_Backrooms", &AchievementManager::Unlock_Backrooms)
        .Entry("ManualSignIn", &AchievementManager::ManualSignIn)
        .Entry("SubmitScore", &AchievementManager::SubmitScoreEntry)
        .Entry("ShowLeaderboard", &AchievementManager::ShowLeaderboard)
        .Entry("ShowAchievements", &AchievementManager::ShowAchievements)
        .Entry("ShowGooglePlay", &AchievementManager::ShowGooglePlay);
}

}  // namespace progress

namespace engine {

// Parses one list entry. Both keys are optional: `{"name": "achievement_coin"}` gives a locked
// entry, and an empty object gives an empty name. An error from a nested value is prefixed with
// its key.
FieldError FieldCodec<progress::AchievementManager::AchievementStatus>::Read(
    const Json& j, progress::AchievementManager::AchievementStatus& v, LoadContext& ctx) {
    if (!j.is_object()) return ExpectedType("{\"name\": KEY, \"unlocked\": BOOL}", j);
    // Extra keys are refused, so a misspelt "unlocked" is an error and not a silently locked
    // entry.
    for (auto& [k, _] : j.items())
        if (k != "name" && k != "unlocked") return "unknown key \"" + k + "\"";
    progress::AchievementManager::AchievementStatus out;
    if (j.contains("name"))
        if (auto e = FieldCodec<std::string>::Read(j["name"], out.name, ctx); !e.empty()) return "name: " + e;
    if (j.contains("unlocked"))
        if (auto e = FieldCodec<bool>::Read(j["unlocked"], out.unlocked, ctx); !e.empty()) return "unlocked: " + e;
    // Assigned last, so `v` keeps its old value when either field fails.
    v = std::move(out);
    return {};
}

// Writes both keys even at their defaults, using the exact names that Read accepts.
void FieldCodec<progress::AchievementManager::AchievementStatus>::Write(
    const progress::AchievementManager::AchievementStatus& v, Json& out) {
    out = Json{{"name", v.name}, {"unlocked", v.unlocked}};
}

}  // namespace engine
