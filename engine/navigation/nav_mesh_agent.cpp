// The navigation agent: a member of the mesh's crowd, with its own stopping distance, braking and
// turning.
#include <algorithm>
#include <cmath>

#include <DetourCommon.h>
#include <DetourCrowd.h>
#include <DetourNavMeshQuery.h>

#include "engine/navigation/detour_glue.h"
#include "engine/navigation/navigation.h"

namespace engine {

using detour::F;
using detour::Pending;
using detour::PointHalfExtents;
using detour::V;

void NavMeshAgent::OnEnable() {
    nav_ = &GetWorld().Module<Navigation>();
    nav_->AddAgent(*this);
    registered_ = true;
}

// OnDestroy runs this again, so the steps tolerate an agent that is already unplaced and
// unregistered. nav_ is null if the Navigation was destroyed first.
void NavMeshAgent::OnDisable() {
    Unplace();
    hasTarget_ = false;
    requestHeld_ = false;
    remaining_ = 0;
    if (nav_ && registered_) nav_->RemoveAgent(*this);
    registered_ = false;
}

void NavMeshAgent::OnDestroy() { OnDisable(); }

// Leaves any old crowd slot, takes a new one and snaps the transform to the mesh. The target
// survives in hasTarget_ and is requested again, so a warp does not lose the destination. On
// failure the agent is left unplaced, and Animate tries again.
bool NavMeshAgent::Place(glm::vec3 position) {
    Unplace();
    if (!nav_ || !nav_->crowd_) return false;
    dtCrowdAgentParams p{};
    p.radius = radius;
    p.height = height;
    p.maxAcceleration = acceleration;
    p.maxSpeed = speed;
    // PushParameters repeats this formula and the next one on each update, so change them
    // together. The floor of 0.01 keeps the ranges above zero for an agent without a radius.
    p.collisionQueryRange = std::max(radius, 0.01f) * 12.f;
    p.pathOptimizationRange = std::max(radius, 0.01f) * 30.f;
    p.separationWeight = 2.f;
    p.updateFlags =
        DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO | DT_CROWD_OBSTACLE_AVOIDANCE;
    p.obstacleAvoidanceType = 0;
    p.queryFilterType = 0;
    int idx = nav_->crowd_->addAgent(F(position), &p);
    // GrowCrowd replaces crowd_ and may renumber the other agents, so the pointer is read afresh
    // for the second try.
    if (idx < 0 && nav_->GrowCrowd()) idx = nav_->crowd_->addAgent(F(position), &p);
    if (idx < 0) {
        if (offMeshLog_.Due()) LogError("{}: the navigation crowd has no room for another agent", Owner().Path());
        return false;
    }
    // Detour hands out a slot even when it finds no polygon near the position. That slot must be
    // given back, or failed tries would fill the crowd.
    if (nav_->crowd_->getAgent(idx)->state == DT_CROWDAGENT_STATE_INVALID) {
        nav_->crowd_->removeAgent(idx);
        if (offMeshLog_.Due()) LogWarning("{}: the agent is not close enough to the navigation mesh", Owner().Path());
        return false;
    }
    crowdIndex_ = idx;
    offMeshLog_.Reset();
    unusableLog_.Reset();
    GetTransform().SetPosition(V(nav_->crowd_->getAgent(idx)->npos));
    // Read back from the transform rather than taken from npos, because Animate compares this with
    // Position() and would take a rounding difference for a move from outside.
    lastWritten_ = GetTransform().Position();
    if (hasTarget_) RequestTarget();
    return true;
}

void NavMeshAgent::Unplace() {
    if (crowdIndex_ >= 0 && nav_ && nav_->crowd_) nav_->crowd_->removeAgent(crowdIndex_);
    crowdIndex_ = -1;
}

bool NavMeshAgent::Usable(const char* call) {
    // A transform moved from outside is warped in the next agent update, not here: code that
    // sets the position and then clears the path keeps the position it set.
    if (IsActiveAndEnabled() && nav_) {
        // Gives an agent that is not yet placed one try, so a call made before the next Animate
        // can still work. This is also why the const getters cast their constness away.
        if (crowdIndex_ < 0) Place(GetTransform().Position());
        if (crowdIndex_ >= 0) {
            unusableLog_.Reset();
            return true;
        }
    }
    // Components call every frame; one line says it until the agent can be used again.
    if (unusableLog_.Due())
        LogError("\"{}\" can only be called on an active agent that has been placed on a navigation mesh ({})", call,
                 Owner().Path());
    return false;
}

// Needs a placed agent. With a path delay set, the request is only noted here and PushParameters
// sends it later; a new destination restarts the countdown.
void NavMeshAgent::RequestTarget() {
    if (nav_->pathDelay_ > 0) {
        requestHeld_ = true;
        delayLeft_ = nav_->pathDelay_;
        return;
    }
    requestHeld_ = false;
    nav_->crowd_->requestMoveTarget(crowdIndex_, targetRef_, F(targetPos_));
}

bool NavMeshAgent::SetDestination(glm::vec3 target) {
    if (!Usable("SetDestination")) return false;
    unsigned ref = 0;
    glm::vec3 nearest;
    // When the target is too far from the mesh, the earlier destination stays in force.
    if (!nav_->FindNearest(target, PointHalfExtents, nav_->Filter(AllAreas), ref, nearest)) return false;
    destination_ = nearest;
    targetRef_ = ref;
    targetPos_ = nearest;
    hasTarget_ = true;
    RequestTarget();
    return true;
}

bool NavMeshAgent::pathPending() const {
    if (crowdIndex_ < 0 || !nav_ || !nav_->crowd_) return false;
    // A held request counts as pending although the crowd has not heard of it yet.
    return requestHeld_ || Pending(nav_->crowd_->getAgent(crowdIndex_)->targetState);
}

bool NavMeshAgent::hasPath() const {
    if (crowdIndex_ < 0 || !nav_ || !nav_->crowd_ || !hasTarget_) return false;
    return nav_->crowd_->getAgent(crowdIndex_)->targetState == DT_CROWDAGENT_TARGET_VALID;
}

NavMeshPathStatus NavMeshAgent::pathStatus() const {
    if (!hasPath()) return NavMeshPathStatus::PathInvalid;
    return nav_->crowd_->getAgent(crowdIndex_)->partial ? NavMeshPathStatus::PathPartial
                                                        : NavMeshPathStatus::PathComplete;
}

float NavMeshAgent::remainingDistance() const {
    if (!const_cast<NavMeshAgent*>(this)->Usable("remainingDistance")) return std::numeric_limits<float>::infinity();
    // A pending path reports infinity rather than 0, so that a test such as remainingDistance() <=
    // stoppingDistance does not take a fresh request for an arrival.
    if (pathPending()) return std::numeric_limits<float>::infinity();
    if (!hasPath()) return 0;
    return remaining_;
}

bool NavMeshAgent::isStopped() const {
    if (!const_cast<NavMeshAgent*>(this)->Usable("isStopped")) return false;
    return stopped_;
}

void NavMeshAgent::SetIsStopped(bool stopped) {
    if (!Usable("isStopped")) return;
    stopped_ = stopped;
}

glm::vec3 NavMeshAgent::velocity() const {
    if (crowdIndex_ < 0 || !nav_ || !nav_->crowd_) return glm::vec3(0.f);
    return V(nav_->crowd_->getAgent(crowdIndex_)->vel);
}

void NavMeshAgent::SetVelocity(glm::vec3 v) {
    if (!Usable("velocity")) return;
    dtCrowdAgent* ag = nav_->crowd_->getEditableAgent(crowdIndex_);
    // All three are set so that the actual, the avoidance-adjusted and the desired velocity agree
    // until the crowd next plans.
    dtVcopy(ag->vel, F(v));
    dtVcopy(ag->nvel, F(v));
    dtVcopy(ag->dvel, F(v));
}

glm::vec3 NavMeshAgent::nextPosition() const {
    if (crowdIndex_ < 0 || !nav_ || !nav_->crowd_) return GetTransform().Position();
    return V(nav_->crowd_->getAgent(crowdIndex_)->npos);
}

void NavMeshAgent::Move(glm::vec3 offset) {
    if (!Usable("Move")) return;
    dtCrowdAgent* ag = nav_->crowd_->getEditableAgent(crowdIndex_);
    const glm::vec3 want = V(ag->npos) + offset;
    // The corridor slides along the mesh toward the wanted point and stops at its edges, so the
    // position read back can fall short of the offset.
    ag->corridor.movePosition(F(want), nav_->query_, &nav_->Filter(AllAreas));
    dtVcopy(ag->npos, ag->corridor.getPos());
    // The cached wall segments belong to the old position; the reset makes the crowd collect them
    // again.
    ag->boundary.reset();
    GetTransform().SetPosition(V(ag->npos));
    // Without this, Animate would see the move as a warp and place the agent anew.
    lastWritten_ = GetTransform().Position();
}

bool NavMeshAgent::Warp(glm::vec3 position) {
    HL_ERROR_RETURN_VALUE_IF(!IsActiveAndEnabled() || !nav_ || !nav_->crowd_, false,
                             "\"Warp\" can only be called on an active agent on a navigation mesh ({})",
                             Owner().Path());
    return Place(position);
}

void NavMeshAgent::ResetPath() {
    if (!Usable("ResetPath")) return;
    nav_->crowd_->resetMoveTarget(crowdIndex_);
    hasTarget_ = false;
    requestHeld_ = false;
    remaining_ = 0;
}

bool NavMeshAgent::CalculatePath(glm::vec3 target, NavMeshPath& path) const {
    path.Clear();
    if (!const_cast<NavMeshAgent*>(this)->Usable("CalculatePath")) return false;
    return nav_->CalculatePath(GetTransform().Position(), target, AllAreas, path);
}

// Runs before the crowd's update on placed agents only. The speed limit is the lever for stopping
// and braking, while the path itself stays in the crowd.
void NavMeshAgent::PushParameters(float dt) {
    dtCrowdAgent* ag = nav_->crowd_->getEditableAgent(crowdIndex_);
    if (requestHeld_) {
        // A delay of 2 counts 2, 1, 0 over two updates, and the third sends the request.
        if (delayLeft_ > 0)
            --delayLeft_;
        else {
            requestHeld_ = false;
            nav_->crowd_->requestMoveTarget(crowdIndex_, targetRef_, F(targetPos_));
        }
    }
    float maxSpeed = std::max(speed, 0.f);
    const bool following = hasTarget_ && ag->targetState == DT_CROWDAGENT_TARGET_VALID && !requestHeld_;
    if (stopped_) {
        maxSpeed = 0;
    } else if (following && remaining_ <= stoppingDistance) {
        maxSpeed = 0;  // arrived: brake with the agent's acceleration
    } else if (following && !autoBraking && ag->ncorners > 0 &&
               (ag->cornerFlags[ag->ncorners - 1] & DT_STRAIGHTPATH_END)) {
        // The crowd always slows down within two radii of the end; undo its scale so that the
        // agent keeps full speed and lands on the end within the frame.
        const float slowDown = ag->params.radius * 2.f;
        const float d = dtVdist2D(ag->npos, &ag->cornerVerts[(ag->ncorners - 1) * 3]);
        // With radius 0.5, slowDown is 1. At d = 0.25, speed 4 and dt 0.02 the limit becomes 4 * 1
        // / 0.25 = 16, which the crowd scales by 0.25 back to 4. At d = 0.05 the cap d / dt gives
        // 2.5, just enough to cover the rest in one step. The lower bound on d keeps the division
        // finite.
        if (d < slowDown && d > 1e-4f && dt > 0) maxSpeed = std::min(maxSpeed, d / dt) * slowDown / d;
    }
    ag->params.radius = radius;
    ag->params.height = height;
    ag->params.maxAcceleration = std::max(acceleration, 0.f);
    ag->params.maxSpeed = maxSpeed;
    ag->params.collisionQueryRange = std::max(radius, 0.01f) * 12.f;
    ag->params.pathOptimizationRange = std::max(radius, 0.01f) * 30.f;
}

void NavMeshAgent::PullState(float dt) {
    const dtCrowdAgent* ag = nav_->crowd_->getAgent(crowdIndex_);
    Transform& t = GetTransform();
    const glm::vec3 p = V(ag->npos);
    // Turned first: the position read back then leaves the pose up to date for the next reader.
    if (updateRotation) {
        const glm::vec3 flat{ag->vel[0], 0.f, ag->vel[2]};
        // Below this speed the heading is mostly noise, so the agent keeps the way it faces.
        if (SqrMagnitude(flat) > 1e-6f)
            t.SetRotation(RotateTowards(t.Rotation(), LookRotation(flat), angularSpeed * dt));
    }
    // An agent that stands still does not write its transform.
    if (SqrMagnitude(p - lastWritten_) > 0) {
        t.SetPosition(p);
        lastWritten_ = t.Position();
    }
    // Measured here because the corridor is fresh right after the update; PushParameters and
    // remainingDistance() both rely on it until the next one.
    remaining_ = (hasTarget_ && ag->targetState == DT_CROWDAGENT_TARGET_VALID) ? nav_->PathLength(*this) : 0.f;
}

void NavMeshAgent::Reflect(Reflector<NavMeshAgent>& r) {
    r.Field("speed", &NavMeshAgent::speed)
        .Field("acceleration", &NavMeshAgent::acceleration)
        .Field("angularSpeed", &NavMeshAgent::angularSpeed)
        .Field("stoppingDistance", &NavMeshAgent::stoppingDistance)
        .Field("autoBraking", &NavMeshAgent::autoBraking)
        .Field("radius", &NavMeshAgent::radius)
        .Field("height", &NavMeshAgent::height);
}

}  // namespace engine
