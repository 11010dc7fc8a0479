#pragma once
// Navigation: Recast builds the mesh from the scene's geometry, Detour answers the queries and
// its crowd steers the agents. What the crowd has no notion of is ours: the stopping distance and
// arrival, automatic braking off, the remaining distance along the whole path, the stopped flag,
// rotation toward the velocity, and the warp when an agent's transform is moved from outside.
//
// Scene file: "navigation": { "agentRadius": 0.5, "agentHeight": 2, "maxSlope": 45, "stepHeight": 0.4,
//   "cellSize": 0.1, "cellHeight": 0.1, "mesh": { "vertices": [[x, y, z]...], "triangles": [[a, b, c]...] } }.
// Without "mesh" the static colliders of the scene are the geometry.
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "engine/core/scene.h"

class dtCrowd;
class dtNavMesh;
class dtNavMeshQuery;
class dtQueryFilter;

namespace engine {

class NavMeshAgent;

// Area masks: one bit per area; the built mesh has only the walkable area 0.
inline constexpr int AllAreas = -1;

struct NavMeshBuildSettings {
    float agentRadius = 0.5f;  // m; the mesh keeps this far from walls and drops
    float agentHeight = 2.f;   // m of head room
    float maxSlope = 45.f;     // degrees
    float stepHeight = 0.4f;   // m
    float cellSize = 0.1f;     // m, horizontal voxel size
    float cellHeight = 0.1f;   // m, vertical voxel size
    bool wholeScene = false;   // built from colliders: every static one, not only what agents reach
};

struct NavMeshHit {
    glm::vec3 position{0.f};
    glm::vec3 normal{0.f};
    float distance = std::numeric_limits<float>::infinity();
    bool hit = false;
};

enum class NavMeshPathStatus { PathComplete, PathPartial, PathInvalid };

// Corners of a path. Its buffer is reserved once, so a path held by a component and filled
// again each frame allocates nothing.
class NavMeshPath {
public:
    static constexpr size_t MaxCorners = 256;
    NavMeshPath() { corners.reserve(MaxCorners); }
    NavMeshPathStatus status = NavMeshPathStatus::PathInvalid;
    std::vector<glm::vec3> corners;
    void Clear() {
        status = NavMeshPathStatus::PathInvalid;
        corners.clear();
    }
};

// ---------------------------------------------------------------- the mesh and its queries

class Navigation final : public WorldModule {
public:
    explicit Navigation(World& world);
    ~Navigation() override;

    // Builds the mesh from world-space triangles; false (logged) when Recast cannot. Agents are
    // placed on the new mesh again.
    bool Build(std::span<const glm::vec3> vertices, std::span<const int> triangles, const NavMeshBuildSettings& s);
    void Clear();
    bool HasMesh() const { return mesh_ != nullptr; }
    const NavMeshBuildSettings& Settings() const { return settings_; }
    int PolygonCount() const;

    // The nearest mesh point within maxDistance: a box search of that half size, then a hit
    // farther than maxDistance is rejected.
    bool SamplePosition(glm::vec3 source, NavMeshHit& hit, float maxDistance, int areaMask = AllAreas) const;
    // The closest boundary edge of the mesh to the source's polygon: its point, distance (on the
    // horizontal plane, as Detour measures) and the normal pointing away from the edge. For a
    // point on the edge itself the normal is the one just inside it, or zero when none is found;
    // it is never NaN.
    bool FindClosestEdge(glm::vec3 source, NavMeshHit& hit, int areaMask = AllAreas) const;
    // A path between two points; true when a path, complete or partial, was found. A partial path
    // ends at the reachable point nearest to the target and counts as not complete.
    bool CalculatePath(glm::vec3 source, glm::vec3 target, int areaMask, NavMeshPath& path) const;

    // Tests: a path request stays pending for this many agent updates before Detour sees it.
    void SetPathDelayUpdates(int updates) { pathDelay_ = updates < 0 ? 0 : updates; }
    int PathDelayUpdates() const { return pathDelay_; }

    // Agents move after the per-frame steps and routines, before animation.
    int Priority() const override { return -10; }
    void Animate() override;
    void SceneLoaded() override;

    // Detour's crowd, for the benchmark that compares its update with ours.
    dtCrowd* Crowd() const { return crowd_; }
    dtNavMeshQuery* Query() const { return query_; }
    const dtQueryFilter& Filter(int areaMask) const;

    // A scene load that builds a mesh marks it, so that the mesh of the scene before is kept
    // only until then; a scene without navigation clears it.
    void MarkBuildPending() { buildPending_ = true; }

private:
    friend class NavMeshAgent;
    void AddAgent(NavMeshAgent& a);
    void RemoveAgent(NavMeshAgent& a);
    bool FindNearest(glm::vec3 p, const float* halfExtents, const dtQueryFilter& f, unsigned& ref,
                     glm::vec3& nearest) const;
    float PathLength(const NavMeshAgent& a);
    bool SearchClosestEdge(glm::vec3 source, NavMeshHit& hit, int areaMask) const;
    glm::vec3 EdgeNormalFromInside(unsigned ref, glm::vec3 onEdge, float radius, const dtQueryFilter& f) const;
    bool GrowCrowd();  // false at the largest size

    World& world_;
    NavMeshBuildSettings settings_;
    dtNavMesh* mesh_ = nullptr;
    dtNavMeshQuery* query_ = nullptr;
    dtCrowd* crowd_ = nullptr;
    int crowdCapacity_ = 0;
    std::unique_ptr<dtQueryFilter> allAreas_;
    std::unique_ptr<dtQueryFilter> noAreas_;
    std::vector<NavMeshAgent*> agents_;
    // Polygons and corners of a query, sized once (Detour's polygon ids are 32-bit here).
    mutable std::vector<unsigned> pathBuffer_;
    mutable std::vector<float> cornerBuffer_;
    mutable std::vector<unsigned char> cornerFlags_;
    mutable std::vector<unsigned> cornerRefs_;
    float boundsDiagonal_ = 0;
    // The last edge search: an agent asks every frame, often from where it stood the frame before.
    struct EdgeQuery {
        glm::vec3 source{0.f};
        int areaMask = 0;
        bool valid = false;
        bool found = false;
        NavMeshHit hit;
    };
    mutable EdgeQuery lastEdge_;
    // The last nearest-polygon search: followers of one player all ask for the same point.
    struct NearestQuery {
        glm::vec3 p{0.f};
        glm::vec3 halfExtents{0.f};
        const dtQueryFilter* filter = nullptr;
        bool valid = false;
        bool found = false;
        unsigned ref = 0;
        glm::vec3 nearest{0.f};
    };
    mutable NearestQuery lastNearest_;
    int pathDelay_ = 0;
    bool buildPending_ = false;
};

// ---------------------------------------------------------------- agents

class NavMeshAgent final : public Component {
public:
    float speed = 3.5f;          // m/s
    float acceleration = 8.f;    // m/s²
    float angularSpeed = 120.f;  // degrees per second, for rotation updating
    float stoppingDistance = 0;  // m; the agent stops this far from its destination
    bool autoBraking = true;     // slow down before the destination; off: full speed to the end
    float radius = 0.5f;
    float height = 2.f;
    bool updateRotation = true;  // turn the transform toward the velocity

    // Calls on a disabled agent, or one not placed on a mesh, log an error and do nothing; the
    // error is logged once until the agent is usable again.
    bool SetDestination(glm::vec3 target);
    glm::vec3 destination() const { return destination_; }
    bool pathPending() const;
    bool hasPath() const;
    NavMeshPathStatus pathStatus() const;
    // Along the path from the agent to its end; infinity while the path is pending, 0 without a path.
    float remainingDistance() const;
    bool isStopped() const;
    void SetIsStopped(bool stopped);
    glm::vec3 velocity() const;
    void SetVelocity(glm::vec3 v);
    // Moves by an offset along the mesh surface; the path, if any, follows.
    void Move(glm::vec3 offset);
    // Places the agent at a point of the mesh; the destination is kept and planned again.
    bool Warp(glm::vec3 position);
    void ResetPath();
    bool CalculatePath(glm::vec3 target, NavMeshPath& path) const;
    bool isOnNavMesh() const { return crowdIndex_ >= 0; }
    glm::vec3 nextPosition() const;

    static void Reflect(Reflector<NavMeshAgent>& r);

private:
    friend class Navigation;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

    bool Usable(const char* call);
    bool Place(glm::vec3 position);
    void Unplace();
    void PushParameters(float dt);
    void PullState(float dt);
    void RequestTarget();

    Navigation* nav_ = nullptr;
    int crowdIndex_ = -1;
    glm::vec3 destination_{0.f};
    glm::vec3 lastWritten_{0.f};
    unsigned targetRef_ = 0;
    glm::vec3 targetPos_{0.f};
    float remaining_ = 0;
    int delayLeft_ = 0;         // path-delay updates still to wait
    bool hasTarget_ = false;    // a destination is set and not cleared
    bool requestHeld_ = false;  // a request waits for the path delay
    bool stopped_ = false;
    bool registered_ = false;
    LogOnce offMeshLog_;   // cleared once placed
    LogOnce unusableLog_;  // a call was refused; cleared once usable again
};

// The static geometry of the scene as world-space triangles, for a mesh built without a given one:
// the colliders that are no trigger, character, agent or part of a rigid body, and of those, when the
// scene has agents, the ones the agents can reach (see KeepReachable in navigation.cpp).
void GatherStaticGeometry(World& world, std::vector<glm::vec3>& vertices, std::vector<int>& triangles,
                          const NavMeshBuildSettings& settings = {});

void RegisterNavigationTypes();

}  // namespace engine
