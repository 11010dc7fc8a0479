#pragma once
// Creatures that move over the navigation mesh: the run-away creature, the navigation-edge
// repel and the follower.
#include <string>
#include <vector>

#include "engine/navigation/navigation.h"
#include "engine/render/animator.h"
#include "engine/state_machines/state_machine.h"

namespace puzzles {

// Flees from the player to the reachable escape point farthest from them for a limited time,
// watches between runs, then walks back to its start point and reports to a state machine.
class RunAwayAI final : public engine::Component {
public:
    engine::Ref<engine::Transform> player;
    std::vector<engine::Ref<engine::Transform>> escapePoints;
    engine::Ref<engine::Transform> startPoint;
    engine::Ref<engine::Transform> lookDirectionObject;
    engine::Ref<engine::Transform> endSpeedyPoint;
    float moveSpeed = 7.f;         // units per second
    float rotateSpeed = 5.f;       // interpolation fraction per second
    float runAgainDistance = 6.f;  // m
    int activeTime = 30;           // s
    engine::Ref<engine::Animator> animator;
    std::string runParameter = "Run";
    std::string idleParameter = "Idle";
    engine::Ref<engine::StateMachine> targetFSM;
    std::string finishedEvent = "FINISHED";

    void EnableRunAway();
    void DisableRunAway();
    void EndSpeedy();

    static void Reflect(engine::Reflector<RunAwayAI>& r);

    // For tests: the behaviour's flags.
    bool SystemEnabled() const { return systemEnabled; }
    bool IsRunning() const { return isRunning; }
    bool ReturningToStart() const { return returningToStart; }
    bool EndSpeedyMode() const { return endSpeedyMode; }
    float TimeLeft() const { return timer; }

private:
    void Start() override;
    void Update() override;

    void StartRunning();
    void RunToBestEscapePoint();
    void SetRunAnimation();
    void SetIdleAnimation();
    void TurnTowardPlayer(float dt);
    void FaceLookDirectionObject();
    bool HasAgent();
    void ResolveParameters();
    bool Present(const engine::Ref<engine::Transform>& point, engine::LogOnce& missingLog, const char* what);
    bool ArrivedAt(glm::vec3 point) const;

    engine::Ref<engine::NavMeshAgent> agent;
    engine::NavMeshPath path_;  // reused by every escape-point test
    int runId_ = 0, idleId_ = 0;
    bool systemEnabled = false;
    bool isRunning = false;
    bool returningToStart = false;
    bool endSpeedyMode = false;
    bool stopAnimationControl = false;
    float timer = 0;
    bool fetched_ = false;
    bool resolved_ = false;
    engine::LogOnce noPlayerLog_, noStartLog_, noEndLog_;
};

// Pushes its agent away from the nearest edge of the navigation mesh.
class NavMeshAgentBorderRepel final : public engine::Component {
public:
    float safeDistance = 0.4f;  // m
    float repelForce = 2.f;     // m/s

    static void Reflect(engine::Reflector<NavMeshAgentBorderRepel>& r);

private:
    void Start() override;
    void Update() override;

    engine::Ref<engine::NavMeshAgent> agent;
    engine::Navigation* nav_ = nullptr;
};

// Walks to the player, stands at a follow distance facing them, and backs away when the player
// stays too close for too long.
class FollowPlayer final : public engine::Component {
public:
    engine::Ref<engine::Transform> player;
    engine::Ref<engine::NavMeshAgent> agent;
    engine::Ref<engine::Animator> animator;
    float followDistance = 2.f;
    float tooCloseDistance = 1.f;
    float backAwayTime = 2.f;      // s
    float backAwayDistance = 2.f;  // m, also the search radius on the mesh
    float lookAtSpeed = 5.f;       // interpolation fraction per second
    std::string walkParam = "Walk";
    std::string idleParam = "Idle";

    static void Reflect(engine::Reflector<FollowPlayer>& r);

    // For tests.
    bool IsBackingAway() const { return isBackingAway; }
    float TooCloseTime() const { return tooCloseTimer; }

private:
    void Start() override;
    void Update() override;

    void BackAway();
    void SetParam(const std::string& name, std::vector<int>& slots, int value);
    void ResolveSlots();

    float tooCloseTimer = 0;
    bool isBackingAway = false;
    engine::Navigation* nav_ = nullptr;
    // The animator's int parameters of each name, resolved when the animator or its list changes.
    uint64_t resolvedFor_ = 0;  // the animator's id: another at the same address has its own slots
    size_t resolvedCount_ = 0;
    std::vector<int> walkSlots_, idleSlots_;
};

void RegisterCreatureTypes();

}  // namespace puzzles
