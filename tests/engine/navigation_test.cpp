/*
 * Loads small JSON scenes and checks what navigation answers on them: nearest points and edges,
 * paths, walking agents, logged errors and rejected input. Floors and AgentObject write the JSON,
 * Load brings the scene up and stores the module in nav, and Agent looks a component up by object
 * name, so a test calls Load before it uses either. Queries on the module answer at once, while a
 * requested path and the walk along it need Step. The second fixture gives no mesh in its scenes,
 * so the geometry there comes from the colliders.
 */
#include "engine/navigation/navigation.h"

#include <cmath>

#include "tests/support/world_fixture.h"

namespace {

using engine::LogLevel;
using engine::Navigation;
using engine::NavMeshAgent;
using engine::NavMeshHit;
using engine::NavMeshPath;
using engine::NavMeshPathStatus;

// Corners on the ground plane in metres. Floors takes x0 < x1 and z0 < z1 for granted: swapping
// one pair would turn the triangles upside down.
struct Rect {
    float x0, z0, x1, z1;
};

// A navigation section made of flat floors at height 0.
std::string Floors(std::initializer_list<Rect> rects, const std::string& extra = "") {
    std::string v, t;
    // Index of the current rectangle's first vertex. The second rectangle starts at 4 and gives
    // the triangles [4,6,5] and [4,7,6].
    int n = 0;
    for (const Rect& r : rects) {
        char buf[256];
        // An empty list so far means this is the first entry, which takes no comma before it.
        std::snprintf(buf, sizeof buf, "%s[%g,0,%g],[%g,0,%g],[%g,0,%g],[%g,0,%g]", v.empty() ? "" : ",", r.x0, r.z0,
                      r.x1, r.z0, r.x1, r.z1, r.x0, r.z1);
        v += buf;
        // The order n, n+2, n+1 makes the cross product of the edges point up (+y), so the floor
        // faces the agents that stand on it.
        std::snprintf(buf, sizeof buf, "%s[%d,%d,%d],[%d,%d,%d]", t.empty() ? "" : ",", n, n + 2, n + 1, n, n + 3,
                      n + 2);
        t += buf;
        n += 4;
    }
    return R"("navigation": {"agentRadius": 0.5, "cellSize": 0.1, "cellHeight": 0.1)" + extra +
           R"(, "mesh": {"vertices": [)" + v + R"(], "triangles": [)" + t + "]}}";
}

// Scenes here carry their own mesh. `nav` is null until Load has run, and Load fetches it again
// for each scene it loads.
class NavigationTest : public test::WorldTest {
protected:
    // The ASSERT macros return from Load only, not from the test that called it. After a failed
    // load the test goes on, and its own checks then fail as well. `objects` is the inside of a
    // JSON array, so several objects need commas between them.
    void Load(const std::string& navigation, const std::string& objects = "") {
        std::string scene = "{ \"scene\": \"Nav\", " + navigation + ", \"objects\": [" + objects + "] }";
        ASSERT_EQ(LoadScene(scene), "");
        nav = &World().Module<Navigation>();
        ASSERT_TRUE(nav->HasMesh()) << LogText();
    }
    // The object must exist and carry a NavMeshAgent, since the result is dereferenced to give a
    // reference.
    NavMeshAgent& Agent(const std::string& path) {
        auto* o = World().FindAny(path);
        EXPECT_NE(o, nullptr);
        return *o->GetComponent<NavMeshAgent>();
    }
    // `fields` is pasted in as it stands and must be a complete JSON object; the default "{}"
    // keeps the agent's default values. The text has to fit into 512 bytes, because snprintf cuts
    // off the rest and would leave broken JSON.
    static std::string AgentObject(const std::string& name, glm::vec3 p, const std::string& fields = "{}") {
        char buf[512];
        std::snprintf(
            buf, sizeof buf,
            R"({"name": "%s", "position": [%g, %g, %g], "components": [{"type": "NavMeshAgent", "fields": %s}]})",
            name.c_str(), p.x, p.y, p.z, fields.c_str());
        return buf;
    }
    Navigation* nav = nullptr;
};

// The walkable part of a 10 m floor runs from 0.5 to 9.5, as the agent's centre has to keep its
// radius from the border. The tolerance of 0.11 is just over one cell of 0.1.
TEST_F(NavigationTest, FlatFloorIsErodedByTheAgentRadius) {
    Load(Floors({{0, 0, 10, 10}}));
    NavMeshHit hit;
    ASSERT_TRUE(nav->SamplePosition({5, 0, 5}, hit, 0.1f));
    EXPECT_NEAR(hit.position.y, 0.f, 0.15f);
    EXPECT_NEAR(hit.distance, 0.f, 0.15f);
    // Outside the eroded border the nearest point is about half a metre in.
    ASSERT_TRUE(nav->SamplePosition({0.1f, 0, 5}, hit, 1.f));
    EXPECT_NEAR(hit.position.x, 0.5f, 0.11f);
}

// The reach is a true distance, not a box: the corner is 0.9 away on both x and z, and sqrt(0.81 +
// 0.81) is 1.27, so a reach of 1 fails and 1.6 succeeds. Height counts too, as the point 3 m above
// the floor shows.
TEST_F(NavigationTest, SamplePositionRejectsHitsBeyondTheRadius) {
    Load(Floors({{0, 0, 10, 10}}));
    struct Row {
        glm::vec3 source;
        float maxDistance;
        bool found;
    };
    // (−0.4, 0, −0.4) is within a box of half size 1 of the corner (0.5, 0, 0.5), but about 1.3 away.
    const std::vector<Row> rows = {
        {{5, 0.5f, 5}, 1.f, true},       {{5, 3.f, 5}, 1.f, false}, {{-0.4f, 0, -0.4f}, 1.f, false},
        {{-0.4f, 0, -0.4f}, 1.6f, true}, {{50, 0, 50}, 5.f, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.source.x << "," << r.source.y << "," << r.source.z << " within "
                                        << r.maxDistance);
        NavMeshHit hit;
        EXPECT_EQ(nav->SamplePosition(r.source, hit, r.maxDistance), r.found);
        // The flag in the result has to agree with the return value on a failure as well, so it
        // cannot be left as it was.
        EXPECT_EQ(hit.hit, r.found);
        if (r.found) {
            EXPECT_LE(glm::length(hit.position - r.source), r.maxDistance);
        }
    }
}

// Guards against an answer being reused where it no longer holds, either for another reach or for
// another mesh.
TEST_F(NavigationTest, SamplePositionAskedAgainSeesItsOwnReachAndTheMeshOfANewScene) {
    Load(Floors({{0, 0, 10, 10}}));
    const glm::vec3 corner{-0.4f, 0, -0.4f};  // outside the eroded floor, about 1.3 from it
    NavMeshHit hit;
    // The second round asks both questions again straight after the opposite answer, so a result
    // remembered by position alone would be caught.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(nav->SamplePosition(corner, hit, 1.6f));
        EXPECT_NEAR(hit.position.x, 0.5f, 0.11f);
        EXPECT_FALSE(nav->SamplePosition(corner, hit, 1.f)) << "the same point with a shorter reach";
    }
    // The new floor is walkable from -9.5 on, so the same point now lies on it and even the
    // shorter reach finds it.
    Load(Floors({{-10, -10, 20, 20}}));
    ASSERT_TRUE(nav->SamplePosition(corner, hit, 1.f));
    EXPECT_NEAR(hit.distance, 0.f, 0.11f) << "on the new floor";
}

TEST_F(NavigationTest, ClosestEdgeGivesItsPointAndDistance) {
    Load(Floors({{0, 0, 10, 10}}));
    NavMeshHit hit;
    // The border nearest to z = 1.2 is the one at z = 0.5, which gives the distance 0.7.
    ASSERT_TRUE(nav->FindClosestEdge({5, 0, 1.2f}, hit));
    EXPECT_NEAR(hit.position.z, 0.5f, 0.11f);
    EXPECT_NEAR(hit.position.x, 5.f, 0.11f);
    EXPECT_NEAR(hit.distance, 0.7f, 0.11f);
    EXPECT_GT(hit.normal.z, 0.9f);  // away from the edge, into the mesh
    // The middle of a large floor is far from every edge; the widening search still finds one.
    ASSERT_TRUE(nav->FindClosestEdge({5, 0, 5}, hit));
    EXPECT_NEAR(hit.distance, 4.5f, 0.11f);
}

// The same point is asked twice on one mesh and once on the next. The walkable border moves from
// 0.5 to -9.5, so the distance grows from 4.5 to 14.5, and a remembered answer would still say
// 4.5.
TEST_F(NavigationTest, ClosestEdgeAskedAgainFromTheSamePointSeesTheMeshOfANewScene) {
    Load(Floors({{0, 0, 10, 10}}));
    NavMeshHit hit;
    ASSERT_TRUE(nav->FindClosestEdge({5, 0, 5}, hit));
    EXPECT_NEAR(hit.distance, 4.5f, 0.11f);
    ASSERT_TRUE(nav->FindClosestEdge({5, 0, 5}, hit));
    EXPECT_NEAR(hit.distance, 4.5f, 0.11f);
    Load(Floors({{-10, -10, 20, 20}}));
    ASSERT_TRUE(nav->FindClosestEdge({5, 0, 5}, hit));
    EXPECT_NEAR(hit.distance, 14.5f, 0.11f);
}

// At distance zero the vector from edge to point has no direction, and normalizing it would give
// NaN. The normal has to come from the edge itself.
TEST_F(NavigationTest, ClosestEdgeOfAPointOnTheEdgeHasAFiniteNormal) {
    Load(Floors({{0, 0, 10, 10}}));
    struct Row {
        const char* name;
        glm::vec3 source;
    };
    // The eroded border lies at 0.5 from each side; a point beyond it maps onto the border too.
    const std::vector<Row> rows = {
        {"on the near edge", {5, 0, 0.5f}},
        {"off the mesh, mapped onto the edge", {5, 0, 0.1f}},
        {"on a corner", {0.5f, 0, 0.5f}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        NavMeshHit near;
        ASSERT_TRUE(nav->FindClosestEdge(r.source, near));
        // Asks again from the border point just found, which puts the source on the edge whatever
        // the row started from.
        ASSERT_TRUE(nav->FindClosestEdge(near.position, near));
        EXPECT_NEAR(near.distance, 0.f, 0.02f);
        EXPECT_TRUE(std::isfinite(near.normal.x) && std::isfinite(near.normal.y) && std::isfinite(near.normal.z));
        // The vector to the middle of the floor points inwards from each border and corner, so a
        // positive dot product is enough to tell the side.
        EXPECT_GT(glm::dot(near.normal, glm::vec3(5, 0, 5) - near.position), 0.f);  // into the mesh
    }
}

// Erosion leaves the islands walkable up to x = 3.5 and from x = 8.5, with nothing to join them.
// An island out of reach still gives a path and returns true, so callers have to read the status.
// A target far from both islands returns false.
TEST_F(NavigationTest, PathsAreCompleteOnOneIslandAndPartialToAnother) {
    Load(Floors({{0, 0, 4, 4}, {8, 0, 12, 4}}));
    NavMeshPath path;
    ASSERT_TRUE(nav->CalculatePath({1, 0, 1}, {3, 0, 3}, engine::AllAreas, path));
    EXPECT_EQ(path.status, NavMeshPathStatus::PathComplete);
    ASSERT_GE(path.corners.size(), 2u);
    EXPECT_NEAR(path.corners.back().x, 3.f, 0.05f);

    // The same path object is used again, so each call has to replace the status and corners of
    // the one before.
    ASSERT_TRUE(nav->CalculatePath({1, 0, 1}, {10, 0, 2}, engine::AllAreas, path));
    EXPECT_EQ(path.status, NavMeshPathStatus::PathPartial);
    EXPECT_LT(path.corners.back().x, 4.f);  // ends on the first island

    EXPECT_FALSE(nav->CalculatePath({1, 0, 1}, {30, 0, 30}, engine::AllAreas, path));
    EXPECT_EQ(path.status, NavMeshPathStatus::PathInvalid);
    EXPECT_FALSE(nav->CalculatePath({1, 0, 1}, {3, 0, 3}, 0, path));  // no area in the mask
}

// Follows one request through its states: pending with an infinite distance, then a path after one
// step, then arrival, then no path and a distance of zero after ResetPath.
TEST_F(NavigationTest, AgentWalksToItsDestinationAndArrives) {
    Load(Floors({{0, 0, 10, 10}}), AgentObject("A", {1, 0, 1}, R"({"speed": 3, "acceleration": 20})"));
    NavMeshAgent& a = Agent("A");
    ASSERT_TRUE(a.SetDestination({8, 0, 1}));
    EXPECT_TRUE(a.pathPending());
    // Infinity rather than 0 keeps a check such as "remaining <= 0.05" from taking a pending
    // request for an arrival.
    EXPECT_TRUE(std::isinf(a.remainingDistance()));
    Step();
    EXPECT_FALSE(a.pathPending());
    EXPECT_TRUE(a.hasPath());
    EXPECT_EQ(a.pathStatus(), NavMeshPathStatus::PathComplete);
    EXPECT_NEAR(a.remainingDistance(), 7.f, 0.2f);
    // 7 m at 3 m/s take about 2.3 s, so the limit of 6 leaves room for speeding up and braking.
    EXPECT_TRUE(StepUntil([&] { return a.remainingDistance() <= 0.05f; }, 6.f)) << a.remainingDistance();
    EXPECT_NEAR(a.GetTransform().Position().x, 8.f, 0.06f);
    // It faced the way it walked.
    EXPECT_GT(a.GetTransform().Forward().x, 0.95f);
    a.ResetPath();
    EXPECT_FALSE(a.hasPath());
    EXPECT_EQ(a.remainingDistance(), 0.f);
}

// A has 14 m to go and halts 3 m short, so it walks 11 m in about 5.5 s and then has to hold its
// place for the rest of the 10 s.
TEST_F(NavigationTest, StoppingDistanceStopsShortAndTheStoppedFlagHolds) {
    Load(Floors({{0, 0, 20, 10}}),
         AgentObject("A", {1, 0, 1}, R"({"speed": 2, "acceleration": 100, "stoppingDistance": 3})") + "," +
             AgentObject("B", {1, 0, 8}, R"({"speed": 2, "acceleration": 100})"));
    NavMeshAgent& a = Agent("A");
    NavMeshAgent& b = Agent("B");
    a.SetDestination({15, 0, 1});
    b.SetDestination({15, 0, 8});
    b.SetIsStopped(true);
    StepFor(10.f);
    EXPECT_NEAR(a.remainingDistance(), 3.f, 0.1f);
    EXPECT_NEAR(b.GetTransform().Position().x, 1.f, 0.01f);
    // B gets no new destination: the one given before the stop has to survive it. One second at 2
    // m/s brings it from x = 1 to about 3.
    b.SetIsStopped(false);
    StepFor(1.f);
    EXPECT_GT(b.GetTransform().Position().x, 2.5f);
}

// Both agents walk 5 m side by side and differ only in autoBraking, so the time of arrival shows
// the effect of the flag.
TEST_F(NavigationTest, WithoutAutomaticBrakingTheAgentArrivesAtFullSpeed) {
    Load(Floors({{0, 0, 20, 10}}),
         AgentObject("Braking", {1, 0, 2}, R"({"speed": 2, "acceleration": 100})") + "," +
             AgentObject("Coasting", {1, 0, 8}, R"({"speed": 2, "acceleration": 100, "autoBraking": false})"));
    NavMeshAgent& braking = Agent("Braking");
    NavMeshAgent& coasting = Agent("Coasting");
    braking.SetDestination({6, 0, 2});
    coasting.SetDestination({6, 0, 8});
    StepFor(2.6f);  // 5 m at 2 m/s, and a little
    EXPECT_LT(coasting.remainingDistance(), 0.02f);
    EXPECT_GT(braking.remainingDistance(), 0.1f);  // still slowing down over its last metre
    EXPECT_TRUE(StepUntil([&] { return braking.remainingDistance() <= 0.05f; }, 5.f));
}

// A position written to the transform from outside has to win over the agent's own simulated one.
// Otherwise the next step would pull the object back to (1, 0, 1).
TEST_F(NavigationTest, MovingTheTransformWarpsTheAgent) {
    Load(Floors({{0, 0, 10, 10}}), AgentObject("A", {1, 0, 1}));
    NavMeshAgent& a = Agent("A");
    // Lets the agent settle at its first place, so that the change below is a move and not the
    // initial placing.
    Step();
    a.GetTransform().SetPosition({6, 0, 6});
    Step();
    EXPECT_NEAR(a.GetTransform().Position().x, 6.f, 0.01f);
    EXPECT_NEAR(a.nextPosition().z, 6.f, 0.01f);
    ASSERT_TRUE(a.SetDestination({6, 0, 8}));
    Step();
    // 2 m from z = 6 to z = 8 shows that the path starts at the new place.
    EXPECT_NEAR(a.remainingDistance(), 2.f, 0.1f);
}

// Move acts at once, as no Step comes between the call and the check.
TEST_F(NavigationTest, MoveByAnOffsetStaysOnTheMesh) {
    Load(Floors({{0, 0, 10, 10}}), AgentObject("A", {5, 0, 5}));
    NavMeshAgent& a = Agent("A");
    a.Move({1, 0, 0});
    EXPECT_NEAR(a.GetTransform().Position().x, 6.f, 0.01f);
    a.Move({10, 0, 0});  // would leave the mesh: it stops at the border
    EXPECT_NEAR(a.GetTransform().Position().x, 9.5f, 0.11f);
}

TEST_F(NavigationTest, CallsOnADisabledAgentLogAnErrorOnceAndDoNothing) {
    Load(Floors({{0, 0, 10, 10}}), AgentObject("A", {5, 0, 5}));
    NavMeshAgent& a = Agent("A");
    a.SetEnabled(false);
    // Four calls in each of 60 frames make 240 refused calls, which have to leave a single log
    // line.
    for (int frame = 0; frame < 60; ++frame) {
        EXPECT_FALSE(a.SetDestination({8, 0, 8}));
        a.Move({1, 0, 0});
        a.ResetPath();
        a.SetIsStopped(true);
        Step();
    }
    // One line until the agent is usable again, not one per call and frame.
    EXPECT_EQ(CountLogs(LogLevel::Error, "can only be called on an active agent"), 1) << LogText();
    EXPECT_NEAR(a.GetTransform().Position().x, 5.f, 0.01f);
    // Being usable again ends the silence, so the next refused call logs a second line. The two
    // ResetPath calls below share it.
    a.SetEnabled(true);
    EXPECT_TRUE(a.SetDestination({8, 0, 8}));
    a.SetEnabled(false);
    a.ResetPath();
    a.ResetPath();
    EXPECT_EQ(CountLogs(LogLevel::Error, "can only be called on an active agent"), 2) << LogText();
}

// The same rule as for a disabled agent, here for an enabled one that has no place on the mesh.
// Reading remainingDistance must not add lines either.
TEST_F(NavigationTest, AnAgentOffTheMeshLogsOnceWhileItStaysOff) {
    Load(Floors({{0, 0, 10, 10}}), AgentObject("A", {5, 0, 5}));
    NavMeshAgent& a = Agent("A");
    a.GetTransform().SetPosition({50, 0, 50});  // far from the mesh: it cannot be placed
    for (int frame = 0; frame < 60; ++frame) {
        a.SetDestination({8, 0, 8});
        (void)a.remainingDistance();
        Step();
    }
    EXPECT_EQ(CountLogs(LogLevel::Error, "can only be called on an active agent"), 1) << LogText();
    a.GetTransform().SetPosition({5, 0, 5});
    // The move back counts only once a step has put the agent on the mesh again; SetDestination
    // succeeds after that.
    Step();
    EXPECT_TRUE(a.SetDestination({8, 0, 8}));
    a.GetTransform().SetPosition({50, 0, 50});
    Step();
    a.SetDestination({8, 0, 8});
    EXPECT_EQ(CountLogs(LogLevel::Error, "can only be called on an active agent"), 2) << LogText();
}

// With a delay of 2 the request is still pending after two steps and is answered in the third.
// Without a delay the first step is enough.
TEST_F(NavigationTest, PathDelayKeepsRequestsPendingForGivenUpdates) {
    Load(Floors({{0, 0, 10, 10}}), AgentObject("A", {1, 0, 1}));
    // Set before the request, so that the delay applies to it.
    nav->SetPathDelayUpdates(2);
    NavMeshAgent& a = Agent("A");
    a.SetDestination({8, 0, 1});
    Step();
    EXPECT_TRUE(a.pathPending());
    Step();
    EXPECT_TRUE(a.pathPending());
    Step();
    EXPECT_FALSE(a.pathPending());
    EXPECT_TRUE(a.hasPath());
}

// Agents placed early must keep their place and their path when the crowd gets larger, which is
// why the one followed here is A0, the first in the scene.
TEST_F(NavigationTest, TheCrowdGrowsForEveryAgentAndKeepsThoseItHad) {
    std::string agents;
    constexpr int Count = 700;  // more than the crowd first has room for
    // Appended, not a literal plus a temporary: GCC 12 at -O3 warns falsely (-Wrestrict) on the latter.
    auto name = [](int i) {
        std::string n = "A";
        n += std::to_string(i);
        return n;
    };
    for (int i = 0; i < Count; ++i) {
        if (i) agents += ',';
        // Rows of 35 agents, 1 m apart in x and 1.5 m in z: agent 36 stands at (2, 0, 5.5). The
        // last row is at z = 32.5, so all 700 are inside the 40 m floor.
        agents += AgentObject(name(i), {1.f + static_cast<float>(i % 35), 0, 4.f + static_cast<float>(i / 35) * 1.5f});
    }
    Load(Floors({{0, 0, 40, 40}}), agents);
    NavMeshAgent& first = Agent("A0");
    ASSERT_TRUE(first.SetDestination({10, 0, 1}));  // along the free strip before the rows
    Step();
    for (int i = 0; i < Count; ++i) EXPECT_TRUE(Agent(name(i)).isOnNavMesh()) << i;
    EXPECT_EQ(CountLogs(LogLevel::Error, ""), 0) << LogText();
    EXPECT_TRUE(first.hasPath());
    EXPECT_TRUE(StepUntil([&] { return first.remainingDistance() <= 0.1f; }, 10.f)) << first.remainingDistance();
}

// The agent is about 57 m from the nearest walkable corner. Stepping for half a second must not
// repeat the warning on each update.
TEST_F(NavigationTest, AgentFarFromTheMeshWarnsOnceAndIsNotPlaced) {
    Load(Floors({{0, 0, 10, 10}}), AgentObject("A", {50, 0, 50}));
    StepFor(0.5f);
    EXPECT_EQ(CountLogs(LogLevel::Warning, "not close enough to the navigation mesh"), 1);
    EXPECT_FALSE(Agent("A").isOnNavMesh());
}

// An error has to name the file, the section and the cause, so each row is searched for all three.
// The misspelt key is intended: an unknown key is an error and is not skipped.
TEST_F(NavigationTest, BadNavigationSectionsNameThePlace) {
    struct Row {
        std::string section;
        std::string error;
    };
    const std::vector<Row> rows = {
        {R"("navigation": {"cellSize": 0})", "cellSize: must be positive"},
        {R"("navigation": {"agentRadus": 1})", "unknown key \"agentRadus\""},
        {R"("navigation": {"mesh": {"vertices": [[0,0,0]], "triangles": [[0,1,2]]}})", "names a vertex"},
        {R"("navigation": {"maxSlope": 90})", "below 90"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.section);
        std::string err = LoadScene("{" + r.section + ", \"objects\": []}", "bad.scene.json");
        EXPECT_NE(err.find("bad.scene.json"), std::string::npos) << err;
        EXPECT_NE(err.find("navigation"), std::string::npos) << err;
        EXPECT_NE(err.find(r.error), std::string::npos) << err;
    }
}

// Uses the `nav` fetched for the first scene, so it also relies on the module outliving the load
// of the next one.
TEST_F(NavigationTest, ASceneWithoutNavigationClearsTheMesh) {
    Load(Floors({{0, 0, 10, 10}}));
    ASSERT_EQ(LoadScene(R"({"objects": []})"), "");
    EXPECT_FALSE(nav->HasMesh());
}

}  // namespace

namespace {

class NavigationFromCollidersTest : public test::WorldTest {};

// The ground's top lies at height 0: its centre is at -0.5 and it is 1 m thick.
TEST_F(NavigationFromCollidersTest, StaticCollidersAreTheGeometryAndObstaclesAreWalkedAround) {
    ASSERT_EQ(LoadScene(R"({
      "navigation": { "agentRadius": 0.4, "cellSize": 0.1, "cellHeight": 0.1 },
      "objects": [
        { "name": "Ground", "position": [0, -0.5, 0], "colliders": [ { "shape": "box", "size": [20, 1, 20] } ] },
        { "name": "Wall", "position": [0, 1, 0], "colliders": [ { "shape": "box", "size": [1, 2, 8] } ] },
        { "name": "Pillar", "position": [5, 1, 5], "colliders": [ { "shape": "capsule", "radius": 0.5, "height": 2 } ] },
        { "name": "Zone", "position": [-5, 1, -5], "colliders": [ { "shape": "box", "size": [3, 2, 3], "trigger": true } ] }
      ] })"),
              "");
    Navigation& nav = World().Module<Navigation>();
    ASSERT_TRUE(nav.HasMesh()) << LogText();
    NavMeshHit hit;
    EXPECT_TRUE(nav.SamplePosition({-5, 0, -5}, hit, 0.2f));  // a trigger is no obstacle
    EXPECT_FALSE(nav.SamplePosition({5, 0, 5}, hit, 0.5f));   // inside the pillar's footprint
    NavMeshPath path;
    ASSERT_TRUE(nav.CalculatePath({-3, 0, 0}, {3, 0, 0}, engine::AllAreas, path));
    EXPECT_EQ(path.status, NavMeshPathStatus::PathComplete);
    float length = 0;
    for (size_t i = 1; i < path.corners.size(); ++i) length += glm::length(path.corners[i] - path.corners[i - 1]);
    // The straight line is 6 m. Even hugging the bare wall takes sqrt(2.5² + 4²) = 4.7 m to a
    // corner, 1 m across the end and 4.7 m back, about 10.4 m in all.
    EXPECT_GT(length, 9.f);  // around the 8 m wall, not through it
}

// Agents at the origin; a far track, and a car on a rigid body standing on the ground.
std::string GroundTrackAndCar(const std::string& navigationExtra) {
    return R"({
      "navigation": { "agentRadius": 0.4, "cellSize": 0.2, "cellHeight": 0.1)" +
           navigationExtra + R"( },
      "objects": [
        { "name": "Ground", "position": [0, -0.5, 0], "colliders": [ { "shape": "box", "size": [20, 1, 20] } ] },
        { "name": "Track", "position": [100, -0.5, 0], "colliders": [ { "shape": "box", "size": [20, 1, 100] } ] },
        { "name": "Car", "position": [0, 0.5, 5], "colliders": [ { "shape": "box", "size": [2, 1, 4] } ],
          "components": [ { "type": "Rigidbody", "fields": { "useGravity": false } } ] },
        { "name": "Walker", "position": [-5, 0, -5], "components": [ { "type": "NavMeshAgent" } ] }
      ] })";
}

// By default the mesh covers the ground the Walker stands on and leaves out the track. The car's
// box is skipped because its body can move, so the floor beneath it stays walkable.
TEST_F(NavigationFromCollidersTest, OnlyWhatTheAgentsReachIsBuiltAndBodiesAreNoGeometry) {
    ASSERT_EQ(LoadScene(GroundTrackAndCar("")), "");
    Navigation& nav = World().Module<Navigation>();
    ASSERT_TRUE(nav.HasMesh()) << LogText();
    NavMeshHit hit;
    EXPECT_TRUE(nav.SamplePosition({-5, 0, -5}, hit, 0.3f));
    EXPECT_TRUE(nav.SamplePosition({0, 0, 5}, hit, 0.3f)) << "a rigid body is not an obstacle";
    EXPECT_FALSE(nav.SamplePosition({100, 0, 0}, hit, 1.f)) << "the far track is left out";
}

TEST_F(NavigationFromCollidersTest, TheWholeSceneWhenTheSceneAsksForIt) {
    ASSERT_EQ(LoadScene(GroundTrackAndCar(R"(, "wholeScene": true)")), "");
    Navigation& nav = World().Module<Navigation>();
    ASSERT_TRUE(nav.HasMesh()) << LogText();
    NavMeshHit hit;
    EXPECT_TRUE(nav.SamplePosition({100, 0, 0}, hit, 0.3f));
    EXPECT_TRUE(nav.SamplePosition({0, 0, 5}, hit, 0.3f));
    // The key takes a boolean; a number is refused and not read as true.
    EXPECT_NE(LoadScene(R"({ "navigation": { "wholeScene": 1 }, "objects": [] })"), "");
}

// The load itself succeeds with an empty error string. The missing mesh shows up only in the log
// and in HasMesh.
TEST_F(NavigationFromCollidersTest, NoStaticGeometryIsAnError) {
    ASSERT_EQ(LoadScene(R"({ "navigation": {}, "objects": [] })"), "");
    EXPECT_TRUE(Logged(LogLevel::Error, "no geometry to build the navigation mesh from"));
    EXPECT_TRUE(Logged(LogLevel::Error, "test.scene.json: navigation: the scene has no navigation mesh"));
    EXPECT_FALSE(World().Module<Navigation>().HasMesh());
}

}  // namespace
