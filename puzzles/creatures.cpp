/*
 * Moves three kinds of creature over the navigation mesh, one decision per frame, and registers
 * them by name. RunAwayAI is driven by flags: its entry points set them and start or drop a path,
 * and Update tests them in a fixed order, the end run first, then the countdown, the walk back,
 * and last fleeing or watching. NavMeshAgentBorderRepel adds a push on top of whatever its agent
 * does when a mesh edge is near. FollowPlayer chooses by distance between backing away,
 * approaching and standing, and writes the animator's parameters through cached slots.
 */
#include "puzzles/creatures.h"

#include <algorithm>
#include <cmath>

#include "engine/core/registry.h"

namespace puzzles {

using engine::Ref;
using engine::Transform;

namespace {

constexpr float ArrivedAtPoint = 0.15f;  // m, start and end points
constexpr float ArrivedAtEscape = 0.2f;  // m of remaining path
constexpr float AtPathEnd = 0.05f;       // m of remaining path: the agent has come to its end
// A squared length of 1e-10 is a length of 1e-5; below that a direction is too short to build a
// rotation from.
constexpr float NoDirection = 1e-10f;    // squared length

}  // namespace

// ---------------------------------------------------------------- RunAwayAI

bool RunAwayAI::HasAgent() {
    // The lookup runs once. If the agent is missing then, or the reference goes null later, it is
    // not searched for again: the component logs the error and disables itself.
    if (!fetched_) {
        agent = Ref<engine::NavMeshAgent>(Owner().GetComponent<engine::NavMeshAgent>());
        fetched_ = true;
    }
    if (agent) return true;
    engine::LogError("{}: RunAwayAI needs a NavMeshAgent on its object; it is switched off", Owner().Path());
    SetEnabled(false);
    return false;
}

// Runs from Start, or earlier from the first animation call if an entry point is used before
// Start. The hashes are kept, so a parameter name changed later has no effect.
void RunAwayAI::ResolveParameters() {
    runId_ = engine::Animator::StringToHash(runParameter);
    idleId_ = engine::Animator::StringToHash(idleParameter);
    resolved_ = true;
}

// A false result makes the caller give up for this frame only, so a reference that is filled in
// later is picked up. missingLog keeps the warning from being written on each frame.
bool RunAwayAI::Present(const Ref<Transform>& point, engine::LogOnce& missingLog, const char* what) {
    if (point) return true;
    if (missingLog.Due()) engine::LogWarning("{}: RunAwayAI has no {}; it stays as it is", Owner().Path(), what);
    return false;
}

// The agent stands on the navigation mesh, which lies up to a cell height above the floor that
// the points are placed on, so with a high mesh it may never come within reach of the point
// itself. Once it has come to the end of its path, the point is compared where it lies on the mesh.
bool RunAwayAI::ArrivedAt(glm::vec3 point) const {
    const glm::vec3 self = GetTransform().Position();
    if (glm::length(self - point) <= ArrivedAtPoint) return true;
    // While a path is pending, the remaining distance can't be relied on for the new destination,
    // so the mesh comparison waits for it.
    if (!agent || agent->pathPending() || agent->remainingDistance() > AtPathEnd) return false;
    const auto* nav = GetWorld().FindModule<engine::Navigation>();
    engine::NavMeshHit onMesh;
    // Example: the point lies at height 0 and the agent stands right above it on mesh at 0.2. The
    // direct distance of 0.2 exceeds 0.15, but the sampled point is also at 0.2, so the distance
    // becomes 0 and the agent has arrived.
    if (!nav || !nav->SamplePosition(point, onMesh, std::max(agent->height, 1.f))) return false;
    return glm::length(self - onMesh.position) <= ArrivedAtPoint;
}

void RunAwayAI::Start() {
    if (!HasAgent()) return;
    ResolveParameters();
    // The agent takes its speed here only; a later change of moveSpeed does not reach it. The
    // stopping distance of zero lets it close in to the 0.15 m that ArrivedAt accepts.
    agent->speed = moveSpeed;
    agent->acceleration = 50.f;
    agent->angularSpeed = 999.f;
    agent->autoBraking = true;
    agent->stoppingDistance = 0;
    SetIdleAnimation();
}

void RunAwayAI::SetRunAnimation() {
    if (!animator) return;
    if (!resolved_) ResolveParameters();
    animator->SetInteger(runId_, 1);
    animator->SetInteger(idleId_, 0);
}

void RunAwayAI::SetIdleAnimation() {
    if (!animator) return;
    if (!resolved_) ResolveParameters();
    animator->SetInteger(runId_, 0);
    animator->SetInteger(idleId_, 1);
}

// Distance is measured in a straight line from the player, not along the creature's path. Example:
// with points 4, 9 and 12 m from the player and no complete path to the last, the one at 9 m is
// chosen.
void RunAwayAI::RunToBestEscapePoint() {
    if (!HasAgent() || !Present(player, noPlayerLog_, "player")) return;
    // Lower than any real distance, so the first reachable point is accepted even if the player
    // stands on it.
    float best = -999.f;
    const Transform* chosen = nullptr;
    const glm::vec3 playerPos = player->Position();
    for (const auto& point : escapePoints) {
        if (!point) continue;
        const glm::vec3 p = point->Position();
        // A partial path ends short of its point, so such a point is passed over like one with no
        // path at all.
        if (!agent->CalculatePath(p, path_) || path_.status != engine::NavMeshPathStatus::PathComplete) continue;
        const float d = glm::length(p - playerPos);
        if (d > best) {  // ties keep the earlier point
            best = d;
            chosen = point.get();
        }
    }
    // With no reachable point the agent keeps the destination it had.
    if (chosen) agent->SetDestination(chosen->Position());
}

// Leaves the timer and systemEnabled alone: during an active period it forces a new run without
// adding time.
void RunAwayAI::StartRunning() {
    isRunning = true;
    RunToBestEscapePoint();
}

// Calling it again during an active period refills the countdown to the full activeTime.
void RunAwayAI::EnableRunAway() {
    timer = static_cast<float>(activeTime);
    systemEnabled = true;
    isRunning = true;
    RunToBestEscapePoint();
}

// Ends the behaviour on the spot: there is no walk back and finishedEvent is not sent.
void RunAwayAI::DisableRunAway() {
    systemEnabled = false;
    isRunning = false;
    returningToStart = false;
    if (HasAgent()) agent->ResetPath();
    if (!stopAnimationControl) SetIdleAnimation();
}

// A one-way switch, since nothing in the class clears endSpeedyMode or stopAnimationControl. From
// here on Update handles only the end run, and the animator keeps the values it last had.
void RunAwayAI::EndSpeedy() {
    stopAnimationControl = true;
    endSpeedyMode = true;
    systemEnabled = false;
    isRunning = false;
    returningToStart = false;
    if (endSpeedyPoint && HasAgent()) agent->SetDestination(endSpeedyPoint->Position());
}

// The caller must have checked player. Dropping the height difference keeps the creature upright.
// With rotateSpeed 5 and a frame of 0.02 s, each frame covers a tenth of the angle still left, so
// the turn slows as it closes.
void RunAwayAI::TurnTowardPlayer(float dt) {
    Transform& t = GetTransform();
    glm::vec3 dir = player->Position() - t.Position();
    dir.y = 0;
    if (engine::SqrMagnitude(dir) < NoDirection) return;
    t.SetRotation(engine::Slerp(t.Rotation(), engine::LookRotation(dir), rotateSpeed * dt));
}

// Snaps in one step, unlike TurnTowardPlayer, because it is called once on arrival and not on each
// frame.
void RunAwayAI::FaceLookDirectionObject() {
    if (!lookDirectionObject) return;
    Transform& t = GetTransform();
    glm::vec3 dir = lookDirectionObject->Position() - t.Position();
    dir.y = 0;
    if (engine::SqrMagnitude(dir) < NoDirection) return;
    t.SetRotation(engine::LookRotation(dir));
}

void RunAwayAI::Update() {
    if (!HasAgent()) return;
    const float dt = GetWorld().DeltaTime();
    Transform& self = GetTransform();

    // 1. The end run: nothing else runs in end mode.
    if (endSpeedyMode) {
        if (!Present(endSpeedyPoint, noEndLog_, "end point")) return;
        const glm::vec3 end = endSpeedyPoint->Position();
        if (ArrivedAt(end)) {
            // Arrival has a tolerance, so the last stretch is closed by setting the position. The
            // agent and this component are then disabled, which ends the updates.
            self.SetPosition(end);
            agent->ResetPath();
            agent->SetEnabled(false);
            SetEnabled(false);
        }
        return;
    }

    // 2. The timer runs only while the behaviour is on.
    if (systemEnabled) {
        timer -= dt;
        if (timer <= 0) {
            // Clearing systemEnabled makes this branch run once per period. A run is cut off even
            // halfway, and the return block below takes over in the same frame.
            systemEnabled = false;
            isRunning = false;
            returningToStart = true;
            if (startPoint) agent->SetDestination(startPoint->Position());
        }
    }

    // 3. The return has priority over everything but the end run.
    if (returningToStart) {
        if (!stopAnimationControl) SetRunAnimation();
        if (!Present(startPoint, noStartLog_, "start point")) return;
        const glm::vec3 start = startPoint->Position();
        if (ArrivedAt(start)) {
            returningToStart = false;
            // The path goes first, so the agent has nothing left to steer along once it is placed
            // exactly on the start point.
            agent->ResetPath();
            self.SetPosition(start);
            if (!stopAnimationControl) SetIdleAnimation();
            FaceLookDirectionObject();
            // Sent last: a reaction that runs at once finds the return flag cleared and the
            // creature in place, idle and turned.
            if (targetFSM) targetFSM->SendEvent(finishedEvent);
        }
        return;
    }

    // 4. Fleeing and watching.
    if (!systemEnabled) return;
    if (!Present(player, noPlayerLog_, "player")) return;
    const float d = glm::length(self.Position() - player->Position());
    if (isRunning) {
        if (!stopAnimationControl) SetRunAnimation();
        if (agent->pathPending() || agent->remainingDistance() > ArrivedAtEscape) return;
        // One threshold serves both branches. With runAgainDistance 6, a player 5 m away at the
        // end of a run triggers the next run; at 8 m the creature stops and watches until the
        // player is within 6 m again.
        if (d <= runAgainDistance) {
            RunToBestEscapePoint();
        } else {
            isRunning = false;
            agent->ResetPath();
            if (!stopAnimationControl) SetIdleAnimation();
        }
    } else {
        TurnTowardPlayer(dt);
        if (d <= runAgainDistance) {
            isRunning = true;
            RunToBestEscapePoint();
        }
    }
}

void RunAwayAI::Reflect(engine::Reflector<RunAwayAI>& r) {
    // The strings are the names used from outside the class, so they must not follow a member
    // rename unnoticed. StartRunning is private in C++ but can be called through its entry.
    r.Field("player", &RunAwayAI::player)
        .Field("escapePoints", &RunAwayAI::escapePoints)
        .Field("startPoint", &RunAwayAI::startPoint)
        .Field("lookDirectionObject", &RunAwayAI::lookDirectionObject)
        .Field("endSpeedyPoint", &RunAwayAI::endSpeedyPoint)
        .Field("moveSpeed", &RunAwayAI::moveSpeed)
        .Field("rotateSpeed", &RunAwayAI::rotateSpeed)
        .Field("runAgainDistance", &RunAwayAI::runAgainDistance)
        .Field("activeTime", &RunAwayAI::activeTime)
        .Field("animator", &RunAwayAI::animator)
        .Field("runParameter", &RunAwayAI::runParameter)
        .Field("idleParameter", &RunAwayAI::idleParameter)
        .Field("targetFSM", &RunAwayAI::targetFSM)
        .Field("finishedEvent", &RunAwayAI::finishedEvent)
        .Entry("EnableRunAway", &RunAwayAI::EnableRunAway)
        .Entry("DisableRunAway", &RunAwayAI::DisableRunAway)
        .Entry("EndSpeedy", &RunAwayAI::EndSpeedy)
        .Entry("StartRunning", &RunAwayAI::StartRunning);
}

// ---------------------------------------------------------------- NavMeshAgentBorderRepel

void NavMeshAgentBorderRepel::Start() {
    nav_ = &GetWorld().Module<engine::Navigation>();
    agent = Ref<engine::NavMeshAgent>(Owner().GetComponent<engine::NavMeshAgent>());
    if (!agent) {
        engine::LogError("{}: NavMeshAgentBorderRepel needs a NavMeshAgent on its object; it is switched off",
                         Owner().Path());
        SetEnabled(false);
    }
}

void NavMeshAgentBorderRepel::Update() {
    if (!agent) {
        engine::LogError("{}: NavMeshAgentBorderRepel lost its NavMeshAgent; it is switched off", Owner().Path());
        SetEnabled(false);
        return;
    }
    const glm::vec3 pos = agent->GetTransform().Position();
    engine::NavMeshHit hit;
    if (!nav_->FindClosestEdge(pos, hit, engine::AllAreas)) return;
    // Written as a negated comparison, so a distance that is not a number also means no push.
    if (!(hit.distance < safeDistance)) return;
    glm::vec3 dir = pos - hit.position;
    const float len = glm::length(dir);
    // Exactly on the edge there is no direction to push in, and the zero vector avoids a division
    // by zero.
    dir = len > 0.00001f ? dir / len : glm::vec3(0.f);
    // The push has a constant speed however near the edge is: repelForce 2 over a frame of 0.02 s
    // moves the agent 0.04 m.
    agent->Move(dir * repelForce * GetWorld().DeltaTime());
}

void NavMeshAgentBorderRepel::Reflect(engine::Reflector<NavMeshAgentBorderRepel>& r) {
    r.Field("safeDistance", &NavMeshAgentBorderRepel::safeDistance)
        .Field("repelForce", &NavMeshAgentBorderRepel::repelForce);
}

// ---------------------------------------------------------------- FollowPlayer

void FollowPlayer::Start() {
    nav_ = &GetWorld().Module<engine::Navigation>();
    ResolveSlots();
}

// The id and the parameter count recorded here are the cache's key, and SetParam resolves again
// when either differs. Without an animator the key is zero and both lists stay empty. Each integer
// parameter with a matching name gets a slot, not just the first.
void FollowPlayer::ResolveSlots() {
    walkSlots_.clear();
    idleSlots_.clear();
    const engine::Animator* a = animator.get();
    resolvedFor_ = a ? a->Id() : 0;
    resolvedCount_ = a ? a->parameters.size() : 0;
    if (!a) return;
    const auto& params = a->parameters;
    for (size_t i = 0; i < params.size(); ++i) {
        if (params[i].type != engine::AnimatorParameterType::Int) continue;
        if (params[i].name == walkParam) walkSlots_.push_back(static_cast<int>(i));
        if (params[i].name == idleParam) idleSlots_.push_back(static_cast<int>(i));
    }
}

// slots must be walkSlots_ or idleSlots_ itself, not a copy: ResolveSlots refills those members,
// and the loop then reads the fresh indices through the reference.
void FollowPlayer::SetParam(const std::string& name, std::vector<int>& slots, int value) {
    engine::Animator* a = animator.get();
    if (!a || name.empty()) return;
    if (a->Id() != resolvedFor_ || a->parameters.size() != resolvedCount_) ResolveSlots();
    for (int i : slots) a->parameters[static_cast<size_t>(i)].intValue = value;
}

void FollowPlayer::BackAway() {
    isBackingAway = true;
    const glm::vec3 pos = GetTransform().Position();
    glm::vec3 away = pos - player->Position();
    const float len = glm::length(away);
    away = len > 0.00001f ? away / len : glm::vec3(0.f);
    engine::NavMeshHit hit;
    // Example: with the player at x = 0, the follower at x = 0.5 and backAwayDistance 2, the
    // search is centred on x = 2.5 and accepts mesh within 2 m of it.
    if (nav_ && nav_->SamplePosition(pos + away * backAwayDistance, hit, backAwayDistance, engine::AllAreas)) {
        agent->SetDestination(hit.position);
        SetParam(walkParam, walkSlots_, 1);
        SetParam(idleParam, idleSlots_, 0);
    } else {
        isBackingAway = false;  // the timer keeps running: the next frame tries again
    }
}

void FollowPlayer::Update() {
    if (!player || !agent) return;
    const float dt = GetWorld().DeltaTime();
    Transform& self = GetTransform();
    const glm::vec3 pos = self.Position();
    const glm::vec3 target = player->Position();
    const float d = glm::length(pos - target);

    if (d < tooCloseDistance) {
        tooCloseTimer += dt;
        // The flag lets one retreat path be set per approach instead of a new one on each frame.
        if (tooCloseTimer >= backAwayTime && !isBackingAway) BackAway();
    } else {
        tooCloseTimer = 0;
        // Getting out of tooCloseDistance ends the retreat even if its destination is not reached
        // yet; the code below then decides in the same frame.
        isBackingAway = false;
    }
    // Without this return the standing branch would reset the retreat path at once.
    if (isBackingAway) return;

    if (d > followDistance) {
        agent->SetDestination(target);
        SetParam(walkParam, walkSlots_, 1);
        SetParam(idleParam, idleSlots_, 0);
        return;
    }
    agent->ResetPath();
    SetParam(walkParam, walkSlots_, 0);
    SetParam(idleParam, idleSlots_, 1);
    const float dx = target.x - pos.x, dz = target.z - pos.z;
    // 0.001 is a squared distance, about 3 cm: a player right above or below gives no usable
    // heading.
    if (dx * dx + dz * dz < 0.001f) return;
    self.SetRotation(engine::Slerp(self.Rotation(), engine::LookRotation({dx, 0.f, dz}), dt * lookAtSpeed));
}

void FollowPlayer::Reflect(engine::Reflector<FollowPlayer>& r) {
    r.Field("player", &FollowPlayer::player)
        .Field("agent", &FollowPlayer::agent)
        .Field("animator", &FollowPlayer::animator)
        .Field("followDistance", &FollowPlayer::followDistance)
        .Field("tooCloseDistance", &FollowPlayer::tooCloseDistance)
        .Field("backAwayTime", &FollowPlayer::backAwayTime)
        .Field("backAwayDistance", &FollowPlayer::backAwayDistance)
        .Field("lookAtSpeed", &FollowPlayer::lookAtSpeed)
        .Field("walkParam", &FollowPlayer::walkParam)
        .Field("idleParam", &FollowPlayer::idleParam);
}

void RegisterCreatureTypes() {
    engine::Register<RunAwayAI>("RunAwayAI");
    engine::Register<NavMeshAgentBorderRepel>("NavMeshAgentBorderRepel");
    engine::Register<FollowPlayer>("FollowPlayer");
}

}  // namespace puzzles
