/*
 * Builds a walkable mesh from triangles with Recast, answers nearest-point, edge and path queries
 * on it with Detour, and moves the registered agents as one crowd. The triangles come from the
 * scene file's own mesh or from the world's static colliders, and Build turns them into mesh_,
 * query_ and crowd_. Animate then places or warps agents, pushes their parameters, updates the
 * crowd and pulls the results back. Without a mesh the queries return false and agents stay
 * unplaced. Even const queries write shared caches and scratch buffers, so results are copied out
 * before the next query.
 */
#include "engine/navigation/navigation.h"

#include "engine/core/field_codecs.h"
#include "engine/navigation/detour_glue.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include <DetourCommon.h>
#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <Recast.h>

#include "engine/core/registry.h"
#include "engine/files/scene_file.h"
#include "engine/physics/physics.h"
#include "engine/physics/rigidbody.h"

namespace engine {

using detour::F;
using detour::Pending;
using detour::PointHalfExtents;
using detour::V;

// The buffers are passed to Detour as arrays of dtPolyRef. A Detour built with 64-bit ids would
// write past them, so such a build must stop here.
static_assert(sizeof(dtPolyRef) == sizeof(unsigned), "the navigation buffers hold 32-bit polygon ids");

namespace {

// The crowd starts with room for this many agents and doubles, up to MaxAgents, when it is full.
constexpr int InitialAgents = 16;
// Nine doublings lead from 16 to exactly this.
constexpr int MaxAgents = 8192;
constexpr int MaxPathPolys = 1024;
// Bounds how much of the mesh one path search may explore; a search that runs out of nodes yields
// a partial path toward the target.
constexpr int MaxQueryNodes = 4096;
// Any nonzero value would do: a Detour filter accepts a polygon only if its flags share a bit with
// the include flags.
constexpr unsigned short WalkFlag = 1;

// Recast's working data, freed however the build ends.
struct RecastWork {
    rcHeightfield* hf = nullptr;
    rcCompactHeightfield* chf = nullptr;
    rcContourSet* cset = nullptr;
    rcPolyMesh* pmesh = nullptr;
    rcPolyMeshDetail* dmesh = nullptr;
    ~RecastWork() {
        rcFreeHeightField(hf);
        rcFreeCompactHeightfield(chf);
        rcFreeContourSet(cset);
        rcFreePolyMesh(pmesh);
        rcFreePolyMeshDetail(dmesh);
    }
};

}  // namespace

// ---------------------------------------------------------------- Navigation

Navigation::Navigation(World& world)
    : world_(world), allAreas_(std::make_unique<dtQueryFilter>()), noAreas_(std::make_unique<dtQueryFilter>()) {
    // The two filters are the whole area system: one accepts each flagged polygon, the other none.
    // Their addresses also serve as part of the key in FindNearest's cache, so they must live as
    // long as this object.
    allAreas_->setIncludeFlags(0xffff);
    noAreas_->setIncludeFlags(0);
    pathBuffer_.resize(MaxPathPolys);
    cornerBuffer_.resize(NavMeshPath::MaxCorners * 3);
    cornerFlags_.resize(NavMeshPath::MaxCorners);
    cornerRefs_.resize(NavMeshPath::MaxCorners);
}

Navigation::~Navigation() {
    // Agents can outlive this object. With nav_ null, their own OnDisable no longer reaches back
    // here.
    for (auto* a : agents_) {
        a->crowdIndex_ = -1;
        a->nav_ = nullptr;
    }
    agents_.clear();
    Clear();
}

// Only the lowest bit counts: a mask of 1 or 3 searches the mesh, a mask of 2 finds nothing.
const dtQueryFilter& Navigation::Filter(int areaMask) const { return (areaMask & 1) ? *allAreas_ : *noAreas_; }

int Navigation::PolygonCount() const {
    if (!mesh_) return 0;
    int n = 0;
    const dtNavMesh* m = mesh_;
    for (int i = 0; i < m->getMaxTiles(); ++i) {
        // A tile slot without a header is empty.
        const dtMeshTile* t = m->getTile(i);
        if (t && t->header) n += t->header->polyCount;
    }
    return n;
}

void Navigation::Clear() {
    // The indices point into the crowd that is about to go. At -1 the agents count as unplaced,
    // and Animate places them again once there is a new crowd.
    for (auto* a : agents_) a->crowdIndex_ = -1;
    // The crowd and the query both hold pointers to the mesh, so the mesh goes last. The free
    // functions accept null, which lets a half-finished Build call this too.
    dtFreeCrowd(crowd_);
    dtFreeNavMeshQuery(query_);
    dtFreeNavMesh(mesh_);
    crowd_ = nullptr;
    query_ = nullptr;
    mesh_ = nullptr;
    // The cached answers carry polygon ids and positions of the freed mesh.
    lastEdge_.valid = false;
    lastNearest_.valid = false;
}

// Runs Recast's stages in their fixed order, each feeding the next, then hands the polygons to
// Detour. The old mesh goes first, so a failed build leaves no mesh rather than the previous one.
// The triangle indices must already be valid for the vertices; they are not checked here.
bool Navigation::Build(std::span<const glm::vec3> vertices, std::span<const int> triangles,
                       const NavMeshBuildSettings& s) {
    Clear();
    // GrowCrowd reads the agent radius from here later on.
    settings_ = s;
    HL_ERROR_RETURN_VALUE_IF(vertices.empty() || triangles.size() < 3, false,
                             "Navigation: there is no geometry to build the navigation mesh from");
    // Written as negated comparisons so that a NaN, which fails each comparison, is rejected as
    // well.
    if (!(s.cellSize > 0) || !(s.cellHeight > 0) || !(s.agentHeight > 0) || !(s.agentRadius >= 0) ||
        !(s.stepHeight >= 0) || !(s.maxSlope >= 0 && s.maxSlope < 90)) {
        LogError("Navigation: the build settings are out of range (sizes must be positive, the slope below 90)");
        return false;
    }
    const int nverts = static_cast<int>(vertices.size());
    const int ntris = static_cast<int>(triangles.size() / 3);
    const float* verts = F(vertices[0]);

    rcConfig cfg{};
    cfg.cs = s.cellSize;
    cfg.ch = s.cellHeight;
    cfg.walkableSlopeAngle = s.maxSlope;
    // Recast counts in whole cells, so each limit is rounded to the strict side. With cells 0.25
    // high, an agent 1.8 tall needs 7.2, hence 8 cells of headroom, and a step of 0.4 is 1.6,
    // hence 1 cell.
    cfg.walkableHeight = static_cast<int>(std::ceil(s.agentHeight / cfg.ch));
    cfg.walkableClimb = static_cast<int>(std::floor(s.stepHeight / cfg.ch));
    // The small subtraction keeps rounding noise from costing a cell: 3.00001 stays 3, while 2.5
    // still becomes 3.
    cfg.walkableRadius = static_cast<int>(std::ceil(s.agentRadius / cfg.cs - 1e-4f));
    // 12 world units, expressed in cells.
    cfg.maxEdgeLen = static_cast<int>(12.f / cfg.cs);
    cfg.maxSimplificationError = 1.3f;
    // Counted in cells: isolated regions under 64 are dropped, and those under 400 are merged into
    // a neighbour where possible. A larger cell size therefore drops larger islands.
    cfg.minRegionArea = 8 * 8;
    cfg.mergeRegionArea = 20 * 20;
    cfg.maxVertsPerPoly = 6;
    cfg.detailSampleDist = cfg.cs * 6.f;
    cfg.detailSampleMaxError = cfg.ch;
    rcCalcBounds(verts, nverts, cfg.bmin, cfg.bmax);
    rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);
    // The product is taken in 64 bits because two large ints could overflow. The limit is
    // 67,108,864 cells, so a grid of 8192 by 8192 just passes.
    HL_ERROR_RETURN_VALUE_IF(
        cfg.width <= 0 || cfg.height <= 0 || static_cast<long long>(cfg.width) * cfg.height > 64LL * 1024 * 1024, false,
        "Navigation: the geometry spans {} by {} cells; choose a larger cell size", cfg.width, cfg.height);

    // false turns off Recast's own logging and timers; failures are reported through fail instead.
    rcContext ctx(false);
    RecastWork w;
    auto fail = [](const char* step) {
        LogError("Navigation: building the navigation mesh failed at {}", step);
        return false;
    };
    w.hf = rcAllocHeightfield();
    if (!w.hf || !rcCreateHeightfield(&ctx, *w.hf, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch))
        return fail("the height field");
    // Zero is Recast's unwalkable area. Triangles steeper than the slope limit keep it but are
    // still rasterised, so they stand as obstacles.
    std::vector<unsigned char> areas(static_cast<size_t>(ntris), 0);
    rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, verts, nverts, triangles.data(), ntris, areas.data());
    if (!rcRasterizeTriangles(&ctx, verts, nverts, triangles.data(), areas.data(), ntris, *w.hf, cfg.walkableClimb))
        return fail("rasterising the triangles");
    // The filters work on the full height field and must come before the compact one, which keeps
    // walkable spans only. The first lets agents step over low obstacles, the second drops ledges,
    // the third drops places without headroom.
    rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *w.hf);
    rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *w.hf);
    rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *w.hf);
    w.chf = rcAllocCompactHeightfield();
    if (!w.chf || !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *w.hf, *w.chf))
        return fail("the compact height field");
    // Shrinks the walkable area by the agent's radius, so that later queries can treat an agent as
    // a point. The distance field and regions are derived from what is left, so this has to
    // precede them.
    if (!rcErodeWalkableArea(&ctx, cfg.walkableRadius, *w.chf)) return fail("eroding by the agent radius");
    if (!rcBuildDistanceField(&ctx, *w.chf)) return fail("the distance field");
    if (!rcBuildRegions(&ctx, *w.chf, 0, cfg.minRegionArea, cfg.mergeRegionArea)) return fail("the regions");
    w.cset = rcAllocContourSet();
    if (!w.cset || !rcBuildContours(&ctx, *w.chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *w.cset))
        return fail("the contours");
    w.pmesh = rcAllocPolyMesh();
    if (!w.pmesh || !rcBuildPolyMesh(&ctx, *w.cset, cfg.maxVertsPerPoly, *w.pmesh)) return fail("the polygons");
    w.dmesh = rcAllocPolyMeshDetail();
    if (!w.dmesh ||
        !rcBuildPolyMeshDetail(&ctx, *w.pmesh, *w.chf, cfg.detailSampleDist, cfg.detailSampleMaxError, *w.dmesh))
        return fail("the detail mesh");
    HL_ERROR_RETURN_VALUE_IF(w.pmesh->npolys == 0, false,
                             "Navigation: the geometry has no walkable surface for an agent of radius {} and height {}",
                             s.agentRadius, s.agentHeight);
    // Recast's walkable area id becomes Detour area 0. The flag is needed because a polygon
    // without flags is refused by both filters, and no query would ever find it.
    for (int i = 0; i < w.pmesh->npolys; ++i) {
        if (w.pmesh->areas[i] == RC_WALKABLE_AREA) w.pmesh->areas[i] = 0;
        w.pmesh->flags[i] = WalkFlag;
    }

    dtNavMeshCreateParams p{};
    p.verts = w.pmesh->verts;
    p.vertCount = w.pmesh->nverts;
    p.polys = w.pmesh->polys;
    p.polyAreas = w.pmesh->areas;
    p.polyFlags = w.pmesh->flags;
    p.polyCount = w.pmesh->npolys;
    p.nvp = w.pmesh->nvp;
    p.detailMeshes = w.dmesh->meshes;
    p.detailVerts = w.dmesh->verts;
    p.detailVertsCount = w.dmesh->nverts;
    p.detailTris = w.dmesh->tris;
    p.detailTriCount = w.dmesh->ntris;
    p.walkableHeight = s.agentHeight;
    p.walkableRadius = s.agentRadius;
    p.walkableClimb = s.stepHeight;
    rcVcopy(p.bmin, w.pmesh->bmin);
    rcVcopy(p.bmax, w.pmesh->bmax);
    p.cs = cfg.cs;
    p.ch = cfg.ch;
    p.buildBvTree = true;
    unsigned char* data = nullptr;
    int dataSize = 0;
    if (!dtCreateNavMeshData(&p, &data, &dataSize)) return fail("the Detour mesh data");
    mesh_ = dtAllocNavMesh();
    // With DT_TILE_FREE_DATA a successful init makes the mesh the owner of data, so it is not
    // freed here afterwards.
    if (!mesh_ || dtStatusFailed(mesh_->init(data, dataSize, DT_TILE_FREE_DATA))) {
        dtFree(data);
        Clear();
        return fail("the Detour mesh");
    }
    query_ = dtAllocNavMeshQuery();
    if (!query_ || dtStatusFailed(query_->init(mesh_, MaxQueryNodes))) {
        Clear();
        return fail("the Detour query");
    }
    crowd_ = dtAllocCrowd();
    crowdCapacity_ = InitialAgents;
    // GrowCrowd repeats this radius formula. If the two drifted apart, a grown crowd would treat
    // agents differently from the first one.
    if (!crowd_ || !crowd_->init(crowdCapacity_, std::max(2.f, s.agentRadius * 4.f), mesh_)) {
        Clear();
        return fail("the Detour crowd");
    }
    // SearchClosestEdge uses this as the radius beyond which no wall can remain.
    boundsDiagonal_ =
        rcSqrt(rcSqr(cfg.bmax[0] - cfg.bmin[0]) + rcSqr(cfg.bmax[1] - cfg.bmin[1]) + rcSqr(cfg.bmax[2] - cfg.bmin[2]));
    return true;
}

// Maps p to the closest polygon within a box of the given half extents. When it returns false, ref
// is 0 and nearest is untouched.
bool Navigation::FindNearest(glm::vec3 p, const float* halfExtents, const dtQueryFilter& f, unsigned& ref,
                             glm::vec3& nearest) const {
    ref = 0;
    if (!query_) return false;
    // The same mesh asked the very same (bit for bit) answers the same.
    NearestQuery& last = lastNearest_;
    const glm::vec3 extents(halfExtents[0], halfExtents[1], halfExtents[2]);
    if (!last.valid || last.filter != &f || std::memcmp(&last.p, &p, sizeof p) != 0 ||
        std::memcmp(&last.halfExtents, &extents, sizeof extents) != 0) {
        dtPolyRef r = 0;
        float out[3] = {p.x, p.y, p.z};
        // Stored as valid but not found before the search, so a miss is remembered too and
        // repeating it costs nothing.
        last = {p, extents, &f, true, false, 0, glm::vec3(0.f)};
        // Detour reports success even when the box holds no polygon; the id then stays 0.
        if (dtStatusFailed(query_->findNearestPoly(F(p), halfExtents, &f, &r, out)) || !r) return false;
        last.found = true;
        last.ref = r;
        last.nearest = V(out);
    }
    if (!last.found) return false;
    ref = last.ref;
    nearest = last.nearest;
    return true;
}

bool Navigation::SamplePosition(glm::vec3 source, NavMeshHit& hit, float maxDistance, int areaMask) const {
    hit = NavMeshHit{};
    // The negated test also turns away a NaN distance, and the sum is finite only if no coordinate
    // is NaN or infinite.
    if (!query_ || !(maxDistance >= 0) || !std::isfinite(source.x + source.y + source.z)) return false;
    // An infinite maxDistance is allowed, but the search box needs finite sides.
    const float e = std::min(maxDistance, 1e6f);
    const float ext[3] = {e, e, e};
    unsigned ref = 0;
    glm::vec3 nearest;
    if (!FindNearest(source, ext, Filter(areaMask), ref, nearest)) return false;
    // With maxDistance 1, a point 0.8 away on both x and z lies inside the box, yet its distance
    // is about 1.13, so it is refused.
    const float d = glm::length(nearest - source);
    if (d > maxDistance) return false;  // the box reaches farther than the sphere
    hit.position = nearest;
    hit.normal = {0.f, 1.f, 0.f};
    hit.distance = d;
    hit.hit = true;
    return true;
}

bool Navigation::FindClosestEdge(glm::vec3 source, NavMeshHit& hit, int areaMask) const {
    // The same mesh asked from the very same point (bit for bit) answers the same.
    if (lastEdge_.valid && lastEdge_.areaMask == areaMask &&
        std::memcmp(&lastEdge_.source, &source, sizeof source) == 0) {
        hit = lastEdge_.hit;
        return lastEdge_.found;
    }
    lastEdge_.valid = false;
    const bool found = SearchClosestEdge(source, hit, areaMask);
    // Misses are cached like hits. Without a mesh the entry stays invalid, so nothing is
    // remembered from that time.
    lastEdge_ = {source, areaMask, query_ != nullptr, found, hit};
    return found;
}

bool Navigation::SearchClosestEdge(glm::vec3 source, NavMeshHit& hit, int areaMask) const {
    hit = NavMeshHit{};
    unsigned ref = 0;
    glm::vec3 start;
    const dtQueryFilter& f = Filter(areaMask);
    if (!FindNearest(source, PointHalfExtents, f, ref, start)) return false;
    // Widen the search until a wall turns up; Detour reports the radius itself when none is within it.
    for (float r = 4.f;; r *= 4.f) {
        // With a diagonal of 50 the radii are 4, 16 and then 51 instead of 64. The last one spans
        // the whole mesh, which ends the loop when no wall is found.
        const float radius = std::min(r, boundsDiagonal_ + 1.f);
        float d = radius;
        float pos[3] = {start.x, start.y, start.z};
        float normal[3] = {0, 0, 0};
        if (dtStatusFailed(query_->findDistanceToWall(ref, F(start), radius, &f, &d, pos, normal))) return false;
        if (d < radius) {
            hit.position = V(pos);
            hit.normal = V(normal);
            // Measured from the point mapped onto the mesh, not from source itself.
            hit.distance = d;
            hit.hit = true;
            // On the edge itself Detour normalises a zero vector: take the normal from just inside.
            if (!(normal[0] * normal[0] + normal[2] * normal[2] > 1e-12f))
                hit.normal = EdgeNormalFromInside(ref, start, radius, f);
            return true;
        }
        if (radius >= boundsDiagonal_ + 1.f) return false;
    }
}

// Asks for the wall again from a point nudged into the polygon, where the direction to the edge is
// not zero. Returns a zero vector if no usable normal comes out, so callers can still meet one.
glm::vec3 Navigation::EdgeNormalFromInside(unsigned ref, glm::vec3 onEdge, float radius, const dtQueryFilter& f) const {
    const dtMeshTile* tile = nullptr;
    const dtPoly* poly = nullptr;
    if (dtStatusFailed(mesh_->getTileAndPolyByRef(ref, &tile, &poly)) || poly->vertCount == 0) return glm::vec3(0.f);
    glm::vec3 centre(0.f);
    for (int i = 0; i < poly->vertCount; ++i) centre += V(&tile->verts[poly->verts[i] * 3]);
    centre /= static_cast<float>(poly->vertCount);
    // A small step toward the centre of a convex polygon stays inside it.
    const glm::vec3 inside = onEdge + (centre - onEdge) * 0.01f;
    float d = radius;
    float pos[3];
    float normal[3] = {0, 0, 0};
    if (dtStatusFailed(query_->findDistanceToWall(ref, F(inside), radius, &f, &d, pos, normal))) return glm::vec3(0.f);
    const glm::vec3 n = V(normal);
    if (!std::isfinite(n.x + n.y + n.z) || !(n.x * n.x + n.z * n.z > 1e-12f)) return glm::vec3(0.f);
    return n;
}

// Works in two stages: a corridor of polygons from source to target, then the corners of the
// shortest line through it. Both ends are first mapped to the mesh within PointHalfExtents. The
// path is cleared up front, so a failure does not leave old corners behind.
bool Navigation::CalculatePath(glm::vec3 source, glm::vec3 target, int areaMask, NavMeshPath& path) const {
    path.Clear();
    const dtQueryFilter& f = Filter(areaMask);
    unsigned sref = 0, eref = 0;
    glm::vec3 s, e;
    if (!FindNearest(source, PointHalfExtents, f, sref, s)) return false;
    if (!FindNearest(target, PointHalfExtents, f, eref, e)) return false;
    int n = 0;
    const dtStatus st = query_->findPath(sref, eref, F(s), F(e), &f, pathBuffer_.data(), &n, MaxPathPolys);
    if (dtStatusFailed(st) || n == 0) return false;
    // When the target cannot be reached, Detour still succeeds with a corridor to the polygon
    // nearest to it, so the last polygon tells whether the path arrives.
    const bool partial = pathBuffer_[static_cast<size_t>(n - 1)] != eref || dtStatusDetail(st, DT_PARTIAL_RESULT);
    glm::vec3 end = e;
    if (partial) {
        float c[3];
        // The line must end inside the corridor, so the target is pulled to the closest point of
        // the last polygon.
        if (dtStatusSucceed(query_->closestPointOnPoly(pathBuffer_[static_cast<size_t>(n - 1)], F(e), c, nullptr)))
            end = V(c);
    }
    int nc = 0;
    if (dtStatusFailed(query_->findStraightPath(F(s), F(end), pathBuffer_.data(), n, cornerBuffer_.data(),
                                                cornerFlags_.data(), cornerRefs_.data(), &nc,
                                                static_cast<int>(NavMeshPath::MaxCorners))))
        return false;
    for (int i = 0; i < nc; ++i) path.corners.push_back(V(&cornerBuffer_[static_cast<size_t>(i) * 3]));
    path.status = partial ? NavMeshPathStatus::PathPartial : NavMeshPathStatus::PathComplete;
    return true;
}

// Measures the way left along the path, not as the crow flies. The agent must be placed, and the
// mesh must be there.
float Navigation::PathLength(const NavMeshAgent& a) {
    const dtCrowdAgent* ag = crowd_->getAgent(a.crowdIndex_);
    const glm::vec3 from = V(ag->npos);
    // Without corners to follow, the straight distance to the corridor's end stands in.
    if (ag->ncorners == 0) return glm::length(V(ag->corridor.getTarget()) - from);
    float sum = 0;
    // The last corner is the path's end, so the crowd's own corners suffice. From (0,0,0) by way
    // of (3,0,0) to (3,0,4) the sum is 3 + 4 = 7.
    if (ag->cornerFlags[ag->ncorners - 1] & DT_STRAIGHTPATH_END) {
        glm::vec3 p = from;
        for (int i = 0; i < ag->ncorners; ++i) {
            const glm::vec3 c = V(&ag->cornerVerts[i * 3]);
            sum += glm::length(c - p);
            p = c;
        }
        return sum;
    }
    // The crowd looks only a few corners ahead; the rest of the way comes from the whole corridor.
    int nc = 0;
    if (dtStatusFailed(query_->findStraightPath(ag->npos, ag->corridor.getTarget(), ag->corridor.getPath(),
                                                ag->corridor.getPathCount(), cornerBuffer_.data(), cornerFlags_.data(),
                                                cornerRefs_.data(), &nc, static_cast<int>(NavMeshPath::MaxCorners))))
        return glm::length(V(ag->corridor.getTarget()) - from);
    glm::vec3 p = from;
    // The first corner here is the start itself and adds practically nothing.
    for (int i = 0; i < nc; ++i) {
        const glm::vec3 c = V(&cornerBuffer_[static_cast<size_t>(i) * 3]);
        sum += glm::length(c - p);
        p = c;
    }
    return sum;
}

void Navigation::AddAgent(NavMeshAgent& a) {
    // Registering twice must not list an agent twice, or Animate would handle it twice per update.
    // The list holds plain pointers, so an agent has to remove itself before it dies.
    if (std::find(agents_.begin(), agents_.end(), &a) == agents_.end()) agents_.push_back(&a);
}

void Navigation::RemoveAgent(NavMeshAgent& a) { std::erase(agents_, &a); }

// Detour fixes a crowd's size at init, so growing means filling a new crowd and swapping it in. If
// the new one cannot be made, the old stays in use and nothing has changed. Pointers to the old
// crowd's agents are void afterwards, and indices may differ.
bool Navigation::GrowCrowd() {
    if (!crowd_ || crowdCapacity_ >= MaxAgents) return false;
    const int capacity = std::min(crowdCapacity_ * 2, MaxAgents);
    dtCrowd* bigger = dtAllocCrowd();
    if (!bigger || !bigger->init(capacity, std::max(2.f, settings_.agentRadius * 4.f), mesh_)) {
        dtFreeCrowd(bigger);
        return false;
    }
    // The placed agents move over where they are, at the speed they had, towards their targets.
    for (auto* a : agents_) {
        // This also skips the agent whose Place asked for the room, since it has no slot yet.
        if (a->crowdIndex_ < 0) continue;
        const dtCrowdAgent* old = crowd_->getAgent(a->crowdIndex_);
        const int idx = bigger->addAgent(old->npos, &old->params);
        if (idx >= 0) {
            dtCrowdAgent* moved = bigger->getEditableAgent(idx);
            dtVcopy(moved->vel, old->vel);
            dtVcopy(moved->dvel, old->dvel);
            dtVcopy(moved->nvel, old->nvel);
        }
        // An agent that could not be moved gets -1 here, and a later Animate places it again.
        a->crowdIndex_ = idx;
    }
    dtFreeCrowd(crowd_);
    crowd_ = bigger;
    crowdCapacity_ = capacity;
    // A new slot starts without a target, so the requests are repeated; the mesh is the same, so
    // the stored polygon ids still hold. Held requests are left out because PushParameters sends
    // them when their delay is over.
    for (auto* a : agents_)
        if (a->crowdIndex_ >= 0 && a->hasTarget_ && !a->requestHeld_)
            crowd_->requestMoveTarget(a->crowdIndex_, a->targetRef_, F(a->targetPos_));
    return true;
}

void Navigation::Animate() {
    if (!crowd_) return;
    const float dt = world_.DeltaTime();
    // The parameters of all placed agents go in before the single update, because agents avoid one
    // another within it.
    for (auto* a : agents_) {
        if (a->crowdIndex_ < 0) {
            a->Place(a->GetTransform().Position());
            continue;
        }
        const glm::vec3 p = a->GetTransform().Position();
        // The limit is on the squared distance, so a shift of more than 0.0001 units counts as a
        // warp. Place can fail and leave the agent unplaced, hence the check that follows.
        if (SqrMagnitude(p - a->lastWritten_) > 1e-8f) a->Place(p);  // moved from outside: a warp
        if (a->crowdIndex_ >= 0) a->PushParameters(dt);
    }
    crowd_->update(dt, nullptr);
    for (auto* a : agents_)
        if (a->crowdIndex_ >= 0) a->PullState(dt);
}

void Navigation::SceneLoaded() {
    // Without a pending build, the mesh still here belongs to an earlier scene. The flag holds for
    // one load only.
    if (!buildPending_) Clear();
    buildPending_ = false;
}

// ---------------------------------------------------------------- the scene's static geometry

namespace {

// Appends one triangle, wound so that its normal points away from `inside` (convex shapes) or
// upward (meshes, whose faces count from both sides).
void AddTriangle(std::vector<glm::vec3>& v, std::vector<int>& t, glm::vec3 a, glm::vec3 b, glm::vec3 c,
                 const glm::vec3* inside) {
    // Recast's walkable test takes the normal as (b − a) × (c − a).
    const glm::vec3 n = glm::cross(b - a, c - a);
    // For a mesh face (0,0,0), (1,0,0), (0,0,1) the normal is (0,-1,0), so b and c trade places
    // and it points up. Without this Recast would see the underside of a floor and mark it
    // unwalkable.
    const bool flip = inside ? glm::dot(n, (a + b + c) / 3.f - *inside) < 0 : n.y < 0;
    // Each triangle gets three vertices of its own, so indices simply run on from the current end.
    const int base = static_cast<int>(v.size());
    v.push_back(a);
    v.push_back(flip ? c : b);
    v.push_back(flip ? b : c);
    t.insert(t.end(), {base, base + 1, base + 2});
}

// A sphere (half = 0) or capsule around the local y axis, as rings of points; `axis` permutes y
// onto the collider's direction.
void AddRoundShape(std::vector<glm::vec3>& v, std::vector<int>& t, const Transform& tr, glm::vec3 center, float radius,
                   float half, int axis) {
    // A sphere gives 168 triangles and a capsule 24 more. Rewinding in AddTriangle is what allows
    // the axis swaps below, since swapping two coordinates mirrors the shape and reverses its
    // winding.
    constexpr int Stacks = 8, Slices = 12;
    auto point = [&](int stack, int slice) {
        const float phi = glm::pi<float>() * static_cast<float>(stack) / Stacks;  // 0 at the top
        const float theta = glm::two_pi<float>() * static_cast<float>(slice) / Slices;
        glm::vec3 p{std::sin(phi) * std::cos(theta) * radius, std::cos(phi) * radius,
                    std::sin(phi) * std::sin(theta) * radius};
        // Rings 0 to 3 move up and 5 to 8 down, while the middle ring 4 stays at the centre.
        p.y += stack < Stacks / 2 ? half : (stack > Stacks / 2 ? -half : 0.f);
        if (axis == 0)
            p = {p.y, p.x, p.z};
        else if (axis == 2)
            p = {p.x, p.z, p.y};
        return tr.TransformPoint(center + p);
    };
    const glm::vec3 inside = tr.TransformPoint(center);
    for (int i = 0; i < Stacks; ++i) {
        for (int j = 0; j < Slices; ++j) {
            const glm::vec3 a = point(i, j), b = point(i + 1, j), c = point(i + 1, j + 1), d = point(i, j + 1);
            // At the poles all points of a ring coincide, so the triangle that would have two
            // corners there is left out: a and d meet at the top, b and c at the bottom.
            if (i > 0) AddTriangle(v, t, a, b, d, &inside);
            if (i < Stacks - 1) AddTriangle(v, t, b, c, d, &inside);
        }
    }
    // The straight part of a capsule: a band between the rims of its two caps.
    if (half > 0) {
        for (int j = 0; j < Slices; ++j) {
            auto rim = [&](int slice, float y) {
                const float theta = glm::two_pi<float>() * static_cast<float>(slice) / Slices;
                glm::vec3 p{std::cos(theta) * radius, y, std::sin(theta) * radius};
                if (axis == 0)
                    p = {p.y, p.x, p.z};
                else if (axis == 2)
                    p = {p.x, p.z, p.y};
                return tr.TransformPoint(center + p);
            };
            const glm::vec3 a = rim(j, half), b = rim(j, -half), c = rim(j + 1, -half), d = rim(j + 1, half);
            AddTriangle(v, t, a, b, d, &inside);
            AddTriangle(v, t, b, c, d, &inside);
        }
    }
}

// Union-find over collider indices.
int RootOf(std::vector<int>& parent, int i) {
    // Each step also points i at its grandparent, which shortens the chains for later lookups. A
    // root is its own parent.
    while (parent[static_cast<size_t>(i)] != i) {
        parent[static_cast<size_t>(i)] = parent[static_cast<size_t>(parent[static_cast<size_t>(i)])];
        i = parent[static_cast<size_t>(i)];
    }
    return i;
}

// The static colliders that the agents can reach: those near an agent and those whose boxes
// meet theirs (grown by the agent's radius, and by its height and step above), over and over.
// Geometry apart from every agent (a far track) would only make the mesh larger.
void KeepReachable(World& world, std::vector<Collider*>& colliders, const NavMeshBuildSettings& s) {
    std::vector<NavMeshAgent*> agents;
    world.FindObjectsOfType<NavMeshAgent>(agents);
    if (agents.empty() || colliders.empty()) return;  // no one to ask: all of it
    const size_t n = colliders.size();
    // The boxes are compared after growing. With radius 0.5, height 2 and step 0.4, two colliders
    // up to 1 apart sideways, or with 2.4 between the top of one and the bottom of the other,
    // still join up.
    std::vector<glm::vec3> lo(n), hi(n);
    const glm::vec3 below(std::max(s.agentRadius, 0.f), 0.f, std::max(s.agentRadius, 0.f));
    const glm::vec3 above = below + glm::vec3(0.f, s.agentHeight + s.stepHeight, 0.f);
    for (size_t i = 0; i < n; ++i) {
        // A collider that reports no bounds counts as a point at its position.
        if (!colliders[i]->Bounds(lo[i], hi[i])) lo[i] = hi[i] = colliders[i]->GetTransform().Position();
        lo[i] -= below;
        hi[i] += above;
    }
    std::vector<int> parent(n), byX(n);
    for (size_t i = 0; i < n; ++i) parent[i] = byX[i] = static_cast<int>(i);
    // Sorted by their low x, the boxes can be swept from left to right, so each is compared only
    // with those still open instead of with all others.
    std::sort(byX.begin(), byX.end(),
              [&](int a, int b) { return lo[static_cast<size_t>(a)].x < lo[static_cast<size_t>(b)].x; });
    std::vector<int> open;
    for (int i : byX) {
        const size_t a = static_cast<size_t>(i);
        // A box that ends before this one begins cannot meet any later one either. Those that stay
        // overlap in x, which leaves only y and z to test.
        std::erase_if(open, [&](int j) { return hi[static_cast<size_t>(j)].x < lo[a].x; });
        for (int j : open) {
            const size_t b = static_cast<size_t>(j);
            if (lo[a].y <= hi[b].y && lo[b].y <= hi[a].y && lo[a].z <= hi[b].z && lo[b].z <= hi[a].z)
                parent[static_cast<size_t>(RootOf(parent, i))] = RootOf(parent, j);
        }
        open.push_back(i);
    }
    // An agent is near a collider when it could be mapped onto a mesh there.
    const glm::vec3 reach(PointHalfExtents[0], PointHalfExtents[1], PointHalfExtents[2]);
    // Indexed by group root. One agent near any member wants the whole group, so if it stands by
    // A, and A touches B, both are kept.
    std::vector<char> wanted(n, 0);
    for (NavMeshAgent* agent : agents) {
        const glm::vec3 p = agent->GetTransform().Position();
        for (size_t i = 0; i < n; ++i)
            if (glm::all(glm::greaterThanEqual(p, lo[i] - reach)) && glm::all(glm::lessThanEqual(p, hi[i] + reach)))
                wanted[static_cast<size_t>(RootOf(parent, static_cast<int>(i)))] = 1;
    }
    // Compacts in place: kept never runs ahead of i, so no unread entry is overwritten, and the
    // order stays.
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i)
        if (wanted[static_cast<size_t>(RootOf(parent, static_cast<int>(i)))]) colliders[kept++] = colliders[i];
    if (kept == 0) return;  // no agent near any of it: all of it
    colliders.resize(kept);
}

}  // namespace

// Replaces the contents of v and t with world-space triangles, three indices into v for each.
// Without a Physics module both stay empty, which Build then reports as no geometry.
void GatherStaticGeometry(World& world, std::vector<glm::vec3>& v, std::vector<int>& t, const NavMeshBuildSettings& s) {
    v.clear();
    t.clear();
    Physics* physics = world.FindModule<Physics>();
    if (!physics) return;
    std::vector<Collider*> statics;
    for (Collider* c : physics->Colliders()) {
        // Static geometry only: no triggers, no characters, nothing that walks the mesh itself,
        // nothing that a rigid body carries.
        if (c->isTrigger || dynamic_cast<CharacterController*>(c)) continue;
        // An agent's own collider would otherwise carve a hole in the mesh just where the agent
        // stands.
        if (c->Owner().GetComponent<NavMeshAgent>()) continue;
        if (c->Owner().GetComponentInParent<Rigidbody>(true)) continue;
        statics.push_back(c);
    }
    if (!s.wholeScene) KeepReachable(world, statics, s);
    for (Collider* c : statics) {
        const Transform& tr = c->GetTransform();
        if (auto* box = dynamic_cast<BoxCollider*>(c)) {
            const glm::vec3 h = box->size * 0.5f;
            glm::vec3 p[8];
            // The bits of i choose the signs: 5 is binary 101, so corner 5 is +x, -y, +z. The face
            // table relies on this numbering and lists each face's corners in order around its
            // rim, so that two triangles cover it.
            for (int i = 0; i < 8; ++i)
                p[i] = tr.TransformPoint(box->center +
                                         glm::vec3(i & 1 ? h.x : -h.x, i & 2 ? h.y : -h.y, i & 4 ? h.z : -h.z));
            // Transformed like the corners, so the test for outward faces holds for a rotated or
            // mirrored box as well.
            const glm::vec3 inside = tr.TransformPoint(box->center);
            static constexpr int Faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1},
                                                {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
            for (const auto& f : Faces) {
                AddTriangle(v, t, p[f[0]], p[f[1]], p[f[2]], &inside);
                AddTriangle(v, t, p[f[0]], p[f[2]], p[f[3]], &inside);
            }
        } else if (auto* sphere = dynamic_cast<SphereCollider*>(c)) {
            AddRoundShape(v, t, tr, sphere->center, sphere->radius, 0.f, 1);
        } else if (auto* capsule = dynamic_cast<CapsuleCollider*>(c)) {
            // A capsule of height 2 and radius 0.5 has a straight part of 1, so half is 0.5. One
            // of height 0.8 would give -0.1, which is raised to 0 and makes a sphere.
            const float half = std::max(capsule->height * 0.5f - capsule->radius, 0.f);
            AddRoundShape(v, t, tr, capsule->center, capsule->radius, half, capsule->direction);
        } else if (auto* mesh = dynamic_cast<MeshCollider*>(c)) {
            const auto& mv = mesh->Vertices();
            const auto& mt = mesh->Triangles();
            // Leftover indices that do not fill a triangle are ignored.
            for (size_t i = 0; i + 2 < mt.size(); i += 3)
                AddTriangle(v, t, tr.TransformPoint(mv[static_cast<size_t>(mt[i])]),
                            tr.TransformPoint(mv[static_cast<size_t>(mt[i + 1])]),
                            tr.TransformPoint(mv[static_cast<size_t>(mt[i + 2])]), nullptr);
        }
    }
}

// ---------------------------------------------------------------- the scene file's "navigation" key

namespace {

// Checks the whole section first and only queues the building, so an error returned here has not
// touched the world. Settings that are not named keep their defaults.
LoadError ReadNavigation(const Json& j, SceneLoad& load) {
    if (!j.is_object()) return ExpectedType("an object", j);
    NavMeshBuildSettings s;
    struct Key {
        const char* name;
        float* value;
    };
    const Key keys[] = {{"agentRadius", &s.agentRadius}, {"agentHeight", &s.agentHeight},
                        {"maxSlope", &s.maxSlope},       {"stepHeight", &s.stepHeight},
                        {"cellSize", &s.cellSize},       {"cellHeight", &s.cellHeight}};
    // Shared so that the queued step can outlive this function and be copied without copying the
    // mesh.
    auto vertices = std::make_shared<std::vector<glm::vec3>>();
    auto triangles = std::make_shared<std::vector<int>>();
    bool hasMesh = false;
    for (auto& [k, v] : j.items()) {
        if (k == "mesh") {
            hasMesh = true;
            if (!v.is_object()) return "mesh: " + ExpectedType("an object with vertices and triangles", v);
            if (auto e = CheckKeys(v, {"vertices", "triangles"}); e.Failed()) return "mesh: " + e;
            if (!v.contains("vertices") || !v["vertices"].is_array()) return "mesh: needs a list of \"vertices\"";
            if (!v.contains("triangles") || !v["triangles"].is_array()) return "mesh: needs a list of \"triangles\"";
            // All vertices are read before any triangle, whichever order the file has them in,
            // because the index check needs the final count.
            for (size_t i = 0; i < v["vertices"].size(); ++i) {
                glm::vec3 p;
                if (auto e = ReadFloats(v["vertices"][i], &p.x, 3); e.Failed())
                    return "mesh: vertex " + std::to_string(i) + ": " + e;
                vertices->push_back(p);
            }
            for (size_t i = 0; i < v["triangles"].size(); ++i) {
                const Json& t = v["triangles"][i];
                if (!t.is_array() || t.size() != 3)
                    return "mesh: triangle " + std::to_string(i) + ": expected three indices";
                for (auto& idx : t) {
                    // Compared as long long before narrowing, so a huge index is refused rather
                    // than wrapped into range. Build counts on this check.
                    if (!idx.is_number_integer() || idx.get<long long>() < 0 ||
                        idx.get<long long>() >= static_cast<long long>(vertices->size()))
                        return "mesh: triangle " + std::to_string(i) + " names a vertex that is not in the list";
                    triangles->push_back(idx.get<int>());
                }
            }
            continue;
        }
        if (k == "wholeScene") {
            if (!v.is_boolean()) return k + ": " + ExpectedType("true or false", v);
            s.wholeScene = v.get<bool>();
            continue;
        }
        const Key* key = nullptr;
        for (auto& kk : keys)
            if (k == kk.name) key = &kk;
        if (!key) return "unknown key \"" + k + "\"";
        if (auto e = ReadFloat(v, *key->value); e.Failed()) return k + ": " + e;
        // A radius, step or slope of 0 is allowed, but both cell sizes and the agent height must
        // be above 0, because Build divides by the cells and refuses a height of 0.
        if (!(*key->value >= 0) || ((k == "cellSize" || k == "cellHeight" || k == "agentHeight") && !(*key->value > 0)))
            return k + ": must be " +
                   (k == "agentRadius" || k == "stepHeight" || k == "maxSlope" ? "0 or more" : "positive");
    }
    if (!(s.maxSlope < 90)) return "maxSlope: must be below 90";
    World* world = &load.world;
    const std::string file = load.ctx.file;
    // The step runs after load is out of reach, so it captures the world's pointer and copies of
    // the rest. A mesh from the file needs no colliders and is built here.
    load.beforeAwake.push_back([world, s, vertices, triangles, hasMesh, file] {
        Navigation& nav = world->Module<Navigation>();
        // Called even when the mesh will only be built later from the colliders.
        nav.MarkBuildPending();
        if (hasMesh && !nav.Build(*vertices, *triangles, s))
            LogError("{}: navigation: the scene has no navigation mesh", file);
    });
    if (!hasMesh) {
        // The colliders join the physics world with their creation steps: build after them.
        load.afterAwake.push_back([world, s, file] {
            std::vector<glm::vec3> v;
            std::vector<int> t;
            GatherStaticGeometry(*world, v, t, s);
            // Build clears the old mesh first, so after a failure the scene runs without one and
            // its agents stay unplaced.
            if (!world->Module<Navigation>().Build(v, t, s))
                LogError("{}: navigation: the scene has no navigation mesh", file);
        });
    }
    return {};
}

}  // namespace

void RegisterNavigationTypes() {
    Register<NavMeshAgent>("NavMeshAgent");
    RegisterSceneSection("navigation", ReadNavigation);
}

}  // namespace engine
