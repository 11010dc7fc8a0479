#pragma once
// The achievement manager: 34 achievements kept in the preference store and mirrored to the games
// service, sign-in, the final-achievement rule and the leaderboard scores of the endings.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/scene.h"

namespace progress {

// The games service's identifiers of the game's achievements and leaderboards. They come from the
// game's registration with the service and are read from config/games_service_ids.json at start
// (every name below is a key of that file); until then they are empty.
class GPGSIds {
public:
    static inline std::string achievement_coin;
    static inline std::string achievement_last_chance;
    static inline std::string achievement_breaking_through;
    static inline std::string achievement_the_comfiest_chair;
    static inline std::string achievement_piece_by_piece;
    static inline std::string achievement_green_who;
    static inline std::string achievement_no_hard_feelings;
    static inline std::string achievement_slippery_situation;
    static inline std::string achievement_sticky_situation;
    static inline std::string achievement_a_broken_solution;
    static inline std::string achievement_blood_key;
    static inline std::string achievement_sky_key;
    static inline std::string achievement_grass_key;
    static inline std::string achievement_oops_wrong_guard;
    static inline std::string achievement_dr_chemistry;
    static inline std::string achievement_wheel_of_fortune;
    static inline std::string achievement_not_so_wonderful;
    static inline std::string achievement_bear_with_me;
    static inline std::string achievement_run_quentaris;
    static inline std::string achievement_now_were_talking;
    static inline std::string achievement_roar;
    static inline std::string achievement_gotta_go_fast;
    static inline std::string achievement_awakening;
    static inline std::string achievement_descent;
    static inline std::string achievement_no_way_back;
    static inline std::string achievement_somewhere_else;
    static inline std::string achievement_forgiveness;
    static inline std::string achievement_true_salvation;
    static inline std::string achievement_case_closed;
    static inline std::string achievement_the_nightmare;
    static inline std::string achievement_broken_mind;
    static inline std::string achievement_broken_promise;
    static inline std::string achievement_backrooms;
    static inline std::string achievement_thornmire_asylum;

    static inline std::string leaderboard_escape;  // the overall leaderboard
    static inline std::string leaderboard_true_salvation;
    static inline std::string leaderboard_case_closed;
    static inline std::string leaderboard_broken_mind;
    static inline std::string leaderboard_broken_promise;
    static inline std::string leaderboard_backrooms;
    static inline std::string leaderboard_the_nightmare;

    static constexpr const char* SettingsFile = "games_service_ids.json";

    // Reads {"achievement_coin": "...", ..., "leaderboard_escape": "...", ...}: all 41 names,
    // each a non-empty string, and nothing else. On an error nothing changes.
    static std::string Read(const engine::Json& content);
};

class AchievementManager final : public engine::Component {
public:
    struct AchievementStatus {
        std::string name;
        bool unlocked = false;
    };

    static constexpr std::string_view KEY_PREFIX = "ACH_";
    static constexpr std::string_view KEY_ASKED_SIGN_IN = "GPGS_AskedSignIn";
    static constexpr std::string_view KEY_DECLINED = "GPGS_Declined";

    std::vector<AchievementStatus> achievementList;  // a view for inspection; nothing reads it
    bool isSignedIn = false;

    // The last entry is the final achievement.
    static constexpr std::array<std::string_view, 34> allAchievements = {
        "achievement_coin",
        "achievement_last_chance",
        "achievement_breaking_through",
        "achievement_the_comfiest_chair",
        "achievement_piece_by_piece",
        "achievement_green_who",
        "achievement_no_hard_feelings",
        "achievement_slippery_situation",
        "achievement_sticky_situation",
        "achievement_a_broken_solution",
        "achievement_blood_key",
        "achievement_sky_key",
        "achievement_grass_key",
        "achievement_oops_wrong_guard",
        "achievement_dr_chemistry",
        "achievement_wheel_of_fortune",
        "achievement_not_so_wonderful",
        "achievement_bear_with_me",
        "achievement_run_quentaris",
        "achievement_now_were_talking",
        "achievement_roar",
        "achievement_gotta_go_fast",
        "achievement_awakening",
        "achievement_descent",
        "achievement_no_way_back",
        "achievement_somewhere_else",
        "achievement_forgiveness",
        "achievement_true_salvation",
        "achievement_case_closed",
        "achievement_the_nightmare",
        "achievement_broken_mind",
        "achievement_broken_promise",
        "achievement_backrooms",
        "achievement_thornmire_asylum",
    };

    void Unlock_Coin();
    void Unlock_LastChance();
    void Unlock_BreakingThrough();
    void Unlock_TheComfiestChair();
    void Unlock_PieceByPiece();
    void Unlock_GreenWho();
    void Unlock_NoHardFeelings();
    void Unlock_SlipperySituation();
    void Unlock_StickySituation();
    void Unlock_ABrokenSolution();
    void Unlock_BloodKey();
    void Unlock_SkyKey();
    void Unlock_GrassKey();
    void Unlock_OopsWrongGuard();
    void Unlock_DrChemistry();
    void Unlock_WheelOfFortune();
    void Unlock_NotSoWonderful();
    void Unlock_BearWithMe();
    void Unlock_RunQuentaris();
    void Unlock_NowWereTalking();
    void Unlock_Roar();
    void Unlock_GottaGoFast();  // also called by the play timer
    void Unlock_Awakening();
    void Unlock_Descent();
    void Unlock_NoWayBack();
    void Unlock_SomewhereElse();
    void Unlock_Forgiveness();
    void Unlock_TrueSalvation();
    void Unlock_CaseClosed();
    void Unlock_TheNightmare();
    void Unlock_BrokenMind();
    void Unlock_BrokenPromise();
    void Unlock_Backrooms();

    void ManualSignIn();
    // Scores are whole seconds; the leaderboards get milliseconds.
    void SubmitScore(int64_t score);
    void SubmitScoreToEnding(const std::string& ending, int64_t score);
    void ShowLeaderboard();
    void ShowAchievements();
    void ShowGooglePlay();

    // The service identifier of an achievement key; empty for any other string.
    static std::string GetId(std::string_view key);
    // score × 1000, saturated to the 64-bit range.
    static int64_t ToMilliseconds(int64_t seconds);

    static void Reflect(engine::Reflector<AchievementManager>& r);

protected:
    void Start() override;

private:
    void TrySignIn();
    void InitList();
    void UpdateList(std::string_view key, bool unlocked);
    void RestoreAchievements();
    void Unlock(const std::string& id, std::string_view key);
    void CheckPlatinum();
    int StoredValue(std::string_view key) const;
    void SubmitScoreEntry(int score) { SubmitScore(score); }  // scene wiring passes an int
};

}  // namespace progress

namespace engine {
template <>
struct FieldCodec<progress::AchievementManager::AchievementStatus> {
    static FieldError Read(const Json& j, progress::AchievementManager::AchievementStatus& v, LoadContext& ctx);
    static void Write(const progress::AchievementManager::AchievementStatus& v, Json& out);
};
}  // namespace engine
