/*
 * Checks three creature components that steer a navigation agent: one that flees from the player
 * and later returns, one that pushes away from mesh edges, and one that follows the player and
 * backs off when crowded. Each scene is loaded as JSON with a small floor mesh. The tests then
 * place objects, call the component, step the world by a chosen time and read the agent's path,
 * the animator's parameters, events and logs. Borderline distances need both objects at the same
 * height and a stopped agent. The first step after loading runs the components' start, and
 * pointers must be fetched again after ResetWorld.
 */
#include "puzzles/creatures.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/support/world_fixture.h"

namespace {

using engine::LogLevel;
using engine::NavMeshAgent;
using engine::Ref;
using engine::SceneObject;
using engine::Transform;
using puzzles::FollowPlayer;
using puzzles::NavMeshAgentBorderRepel;
using puzzles::RunAwayAI;

// The usual frame time here, 20 frames to the second. Tests that need time to add up exactly use
// 0.25 or 0.125 instead, which binary floats hold without rounding.
constexpr float Dt = 0.05f;

// A floor from (0, 0) to (20, 10) and an island from (30, 0) to (34, 10), both at height 0.
constexpr const char* Navigation = R"("navigation": { "agentRadius": 0.4, "cellSize": 0.1, "cellHeight": 0.1,
  "mesh": { "vertices": [[0,0,0],[20,0,0],[20,0,10],[0,0,10],[30,0,0],[34,0,0],[34,0,10],[30,0,10]],
            "triangles": [[0,2,1],[0,3,2],[4,6,5],[4,7,6]] } })";

class Creatures : public test::WorldTest {
protected:
    // Takes the objects as a comma-separated list without its brackets. The ASSERT leaves just
    // this helper if the scene fails to load, so the calling test still runs on.
    void Load(const std::string& objects) {
        ASSERT_EQ(LoadScene(std::string("{") + Navigation + ", \"objects\": [" + objects + "] }"), "");
    }
    // Finds inactive objects too, and dereferences the result unchecked: the path must exist.
    SceneObject& Obj(const char* path) { return *World().FindAny(path); }
    Transform& Tf(const char* path) { return Obj(path).GetTransform(); }
    // The mesh height at a floor point, so that distances can be set exactly.
    float FloorY(glm::vec3 p) {
        engine::NavMeshHit hit;
        EXPECT_TRUE(World().Module<engine::Navigation>().SamplePosition(p, hit, 1.f));
        return hit.position.y;
    }
};

// ---------------------------------------------------------------- the run-away creature

constexpr const char* RunAwayScene = R"(
  { "name": "Player", "position": [1, 0, 5] },
  { "name": "A", "position": [12, 0, 2] }, { "name": "B", "position": [12, 0, 8] },
  { "name": "Far", "position": [32, 0, 5] }, { "name": "Near", "position": [4, 0, 5] },
  { "name": "Start", "position": [3, 0, 5] }, { "name": "Look", "position": [3, 0, 9] },
  { "name": "End", "position": [18, 0, 5] },
  { "name": "Story", "components": [ { "type": "StateMachine", "fields": { "name": "Main", "start": "Wait",
      "states": [ { "name": "Wait", "actions": [], "transitions": { "FINISHED": "Home" } }, { "name": "Home", "actions": [] } ] } } ] },
  { "name": "Creature", "position": [3, 0, 5], "components": [
      { "type": "NavMeshAgent" },
      { "type": "Animator", "fields": { "parameters": [ { "name": "Run", "type": "int" }, { "name": "Idle", "type": "int" } ] } },
      { "type": "RunAwayAI", "fields": {
          "player": { "object": "Player", "component": "Transform" },
          "escapePoints": [ { "object": "A", "component": "Transform" }, null, { "object": "B", "component": "Transform" } ],
          "startPoint": { "object": "Start", "component": "Transform" },
          "lookDirectionObject": { "object": "Look", "component": "Transform" },
          "endSpeedyPoint": { "object": "End", "component": "Transform" },
          "activeTime": 3,
          "animator": { "object": "Creature", "component": "Animator" },
          "targetFSM": { "object": "Story", "machine": "Main" } } } ] }
)";

class RunAway : public Creatures {
protected:
    // Loads the scene and takes one step, so the creature has set up its agent before a test
    // begins. The null among the scene's escape points is deliberate: the choice of a point has to
    // cope with a gap.
    void SetUp() override {
        Load(RunAwayScene);
        creature = Obj("Creature").GetComponent<RunAwayAI>();
        agent = Obj("Creature").GetComponent<NavMeshAgent>();
        animator = Obj("Creature").GetComponent<engine::Animator>();
        Step(Dt);
    }
    RunAwayAI* creature = nullptr;
    NavMeshAgent* agent = nullptr;
    engine::Animator* animator = nullptr;
};

TEST_F(RunAway, StartSetsTheAgentUpAndIdles) {
    // The scene gives the agent no fields, so these values are the ones the creature writes when
    // it starts.
    EXPECT_FLOAT_EQ(agent->speed, 7.f);
    EXPECT_FLOAT_EQ(agent->acceleration, 50.f);
    EXPECT_FLOAT_EQ(agent->angularSpeed, 999.f);
    EXPECT_TRUE(agent->autoBraking);
    EXPECT_EQ(agent->stoppingDistance, 0.f);
    EXPECT_EQ(animator->GetInteger("Run"), 0);
    EXPECT_EQ(animator->GetInteger("Idle"), 1);
}

TEST_F(RunAway, EscapePointChoice) {
    struct Row {
        const char* name;
        std::vector<const char*> points;
        const char* chosen;  // null: the destination does not change
    };
    // A and B lie 3 m to either side of z 5, the line on which player and creature stand. From the
    // player both are the root of 11² + 3², about 11.4 m away, so the order in the list decides.
    // "Far" is on the island, to which no complete path exists.
    const std::vector<Row> rows = {
        {"a tie keeps the earlier point", {"A", "B"}, "A"},
        {"a tie keeps the earlier point, either order", {"B", "A"}, "B"},
        {"a partial path is never chosen, even the farthest", {"Near", "Far"}, "Near"},
        {"nothing reachable keeps the destination", {"Far"}, nullptr},
        {"the farthest reachable wins", {"Near", "A"}, "A"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        creature->escapePoints.clear();
        for (const char* p : r.points) creature->escapePoints.emplace_back(Tf(p));
        // A known destination that is none of the points, so the row without a reachable point can
        // show that it was left alone.
        ASSERT_TRUE(agent->SetDestination({6, 0, 6}));
        const glm::vec3 before = agent->destination();
        creature->EnableRunAway();
        const glm::vec3 expected = r.chosen ? Tf(r.chosen).Position() : before;
        EXPECT_NEAR(agent->destination().x, expected.x, 0.05f);
        EXPECT_NEAR(agent->destination().z, expected.z, 0.05f);
        // Switches the creature off so that the next row's EnableRunAway starts a new flight.
        creature->DisableRunAway();
    }
}

TEST_F(RunAway, FleesAtOnceWhateverTheDistanceThenWatches) {
    Tf("Player").SetPosition({15, 0, 50});  // 50 m away, beyond the run-again distance
    // Long enough that the timer cannot end the flight during this test.
    creature->activeTime = 100;
    creature->EnableRunAway();
    EXPECT_TRUE(creature->IsRunning());
    Step(Dt);
    EXPECT_EQ(animator->GetInteger("Run"), 1);
    ASSERT_TRUE(StepUntil([&] { return !creature->IsRunning(); }, 5.f, Dt));
    // A and B share x 12, so this holds for either; 12 is reached well within 5 s at speed 7.
    EXPECT_NEAR(Tf("Creature").Position().x, 12.f, 0.25f);
    EXPECT_FALSE(agent->hasPath());
    EXPECT_EQ(animator->GetInteger("Idle"), 1);
    // Reaching the point ends the running, not the system: the creature stays on and watches.
    EXPECT_TRUE(creature->SystemEnabled());
}

TEST_F(RunAway, WatchingCreatureFleesWithThePlayerExactlyAtTheRunAgainDistance) {
    // A single escape point takes the choice out of the test.
    creature->escapePoints = {Ref<Transform>(Tf("B"))};
    creature->activeTime = 100;
    agent->SetIsStopped(true);  // it stays where it is put, so the distances are exact
    const float y = FloorY({10, 0, 5});
    Tf("Player").SetPosition({16, y, 5});
    creature->EnableRunAway();
    Tf("Creature").SetPosition({10, y, 5});  // warps there; 6 m from the player
    Step(Dt);
    // Dropping the path makes the stopped creature count as arrived without having moved, which is
    // what leads to the distance check in the next step.
    agent->ResetPath();
    Step(Dt);  // arrived at once: the player is 6 m away, so it flees again
    EXPECT_TRUE(creature->IsRunning());
    EXPECT_TRUE(agent->pathPending() || agent->hasPath());

    // One step farther and it stays watching.
    creature->DisableRunAway();
    creature->EnableRunAway();
    Tf("Creature").SetPosition({10, y, 5});
    // 6.01 m instead of 6 m, with all else as before: the limit itself still triggers a flight,
    // and anything beyond it does not.
    Tf("Player").SetPosition({16.01f, y, 5});
    Step(Dt);
    agent->ResetPath();
    Step(Dt);
    EXPECT_FALSE(creature->IsRunning());
}

TEST_F(RunAway, ThePendingPathHoldsTheFlight) {
    // Path results are held back for four updates, so the path stays pending through each of the
    // four steps below. An unfinished request must not be taken for an arrival.
    World().Module<engine::Navigation>().SetPathDelayUpdates(4);
    Tf("Player").SetPosition({3, 0, 6});  // within the run-again distance on arrival
    creature->escapePoints = {Ref<Transform>(Tf("Near"))};
    creature->EnableRunAway();
    for (int i = 0; i < 4; ++i) {
        Step(Dt);
        EXPECT_TRUE(agent->pathPending()) << i;
        EXPECT_TRUE(creature->IsRunning());
    }
}

TEST_F(RunAway, TheTimerRunsOnlyWhileOnAndTheReturnStartsWhenItReachesZero) {
    creature->escapePoints = {Ref<Transform>(Tf("B"))};
    creature->activeTime = 2;
    Step(0.25f);  // off: no time counts
    creature->EnableRunAway();
    // Seven steps of 0.25 s make 1.75 s and the eighth makes exactly 2. Had the step before
    // EnableRunAway been counted, the return would already begin at the seventh.
    for (int i = 1; i < 8; ++i) {
        Step(0.25f);
        EXPECT_FALSE(creature->ReturningToStart()) << i;
    }
    Step(0.25f);  // the eighth frame: 2 s summed
    EXPECT_TRUE(creature->ReturningToStart());
    // The end of the time switches the system off and sends the agent to the start point at x 3,
    // both in the same frame.
    EXPECT_FALSE(creature->SystemEnabled());
    EXPECT_NEAR(agent->destination().x, 3.f, 0.05f);
}

TEST_F(RunAway, TheReturnFinishesExactlyAtItsDistanceFacesAndReports) {
    // Near the origin 0.4 − 0.25 is exactly the float 0.15; the floor reaches there in this scene.
    ResetWorld();
    // The creature's scene is used again on a floor around the origin. The reset has made the
    // fixture's pointers stale, so they are fetched again once it is loaded.
    std::string scene = RunAwayScene;
    ASSERT_EQ(LoadScene(R"({ "navigation": { "agentRadius": 0.4, "cellSize": 0.1, "cellHeight": 0.1,
      "mesh": { "vertices": [[-5,0,-5],[5,0,-5],[5,0,5],[-5,0,5]], "triangles": [[0,2,1],[0,3,2]] } },
      "objects": [)" + scene +
                        "] }"),
              "");
    creature = Obj("Creature").GetComponent<RunAwayAI>();
    agent = Obj("Creature").GetComponent<NavMeshAgent>();
    animator = Obj("Creature").GetComponent<engine::Animator>();
    Step(Dt);
    const float y = FloorY({0, 0, 0.25f});
    Tf("Start").SetPosition({0.f, y, 0.4f});
    Tf("Look").SetPosition({4.f, y, 0.4f});
    // No escape point and no active time: the first step after EnableRunAway goes straight to the
    // return.
    creature->escapePoints.clear();
    creature->activeTime = 0;
    Tf("Player").SetPosition({4, y, 4});
    agent->SetIsStopped(true);  // it must not walk the last 0.15
    Tf("Creature").SetPosition({0.f, y, 0.25f});
    Step(Dt);  // warped there
    // An ASSERT with exact equality, because the test says something about the limit only if the
    // distance is precisely that float.
    ASSERT_EQ(glm::length(Tf("Creature").Position() - Tf("Start").Position()), 0.15f);
    creature->EnableRunAway();
    Step(Dt);  // the timer runs out and the return check passes in the same frame
    EXPECT_FALSE(creature->ReturningToStart());
    // The position is equal to the start point, not just near it: the last 0.15 m are closed by
    // placing the creature there.
    EXPECT_EQ(Tf("Creature").Position(), Tf("Start").Position());
    // Start and look object differ in x alone, 0 and 4, so facing it means a forward direction of
    // almost exactly +x.
    EXPECT_GT(Tf("Creature").Forward().x, 0.999f);  // faces the look object at once
    EXPECT_EQ(CountEvents("FINISHED"), 1);
    // The event reached the machine named in targetFSM, since FINISHED is its one way out of
    // "Wait".
    EXPECT_EQ(World().FindAny("Story")->GetComponent<engine::StateMachine>()->ActiveStateName(), "Home");
    EXPECT_EQ(animator->GetInteger("Idle"), 1);
}

TEST_F(RunAway, WalksBackToItsStartAfterItsTime) {
    creature->escapePoints = {Ref<Transform>(Tf("A"))};
    creature->EnableRunAway();
    // The scene's activeTime is 3 s. The creature reaches A earlier, stands about 11 m from the
    // player, too far to flee again, and waits there until the time is up.
    ASSERT_TRUE(StepUntil([&] { return creature->ReturningToStart(); }, 5.f, Dt));
    EXPECT_EQ(animator->GetInteger("Run"), 1);
    ASSERT_TRUE(StepUntil([&] { return !creature->ReturningToStart(); }, 10.f, Dt));
    EXPECT_NEAR(Tf("Creature").Position().x, 3.f, 0.01f);
    // Sent once for the whole return, although the creature goes on being updated afterwards.
    EXPECT_EQ(CountEvents("FINISHED"), 1);
}

TEST_F(RunAway, EndRunStopsForGoodAtTheEndPoint) {
    creature->EnableRunAway();
    // A value the creature does not write itself. If it is still 7 at the end, nothing has touched
    // the animator since.
    animator->SetInteger("Run", 7);
    creature->EndSpeedy();
    EXPECT_TRUE(creature->EndSpeedyMode());
    EXPECT_FALSE(creature->SystemEnabled());
    // The end run closes by switching the component off, and that is the sign to wait for. The
    // agent is off as well, so nothing moves the creature from the end point, and no FINISHED is
    // sent on this way.
    ASSERT_TRUE(StepUntil([&] { return !creature->Enabled(); }, 10.f, Dt));
    EXPECT_EQ(Tf("Creature").Position(), Tf("End").Position());
    EXPECT_FALSE(agent->Enabled());
    EXPECT_EQ(animator->GetInteger("Run"), 7);  // animation control stopped
    EXPECT_EQ(CountEvents("FINISHED"), 0);
}

TEST_F(RunAway, DisableClearsThePathAndIdles) {
    creature->EnableRunAway();
    // One step first, so that there is a flight under way to be cancelled.
    Step(Dt);
    creature->DisableRunAway();
    EXPECT_FALSE(agent->hasPath());
    EXPECT_FALSE(creature->IsRunning());
    EXPECT_EQ(animator->GetInteger("Idle"), 1);
}

TEST_F(RunAway, AMissingPointWarnsOnceAndLeavesTheCreatureAsItIs) {
    creature->startPoint = nullptr;
    creature->escapePoints.clear();
    // With no time to run, the creature turns to its return at once and finds no point to go to.
    // It stays in the returning state for all 20 frames, and the warning must not repeat with
    // them.
    creature->activeTime = 0;
    creature->EnableRunAway();
    StepFor(1.f, Dt);
    EXPECT_TRUE(creature->ReturningToStart());
    EXPECT_EQ(CountLogs(LogLevel::Warning, "RunAwayAI has no start point"), 1) << LogText();

    creature->player = nullptr;
    // Off and on again, so that the missing player is met in a new run.
    creature->DisableRunAway();
    creature->EnableRunAway();
    StepFor(0.5f, Dt);
    EXPECT_EQ(CountLogs(LogLevel::Warning, "RunAwayAI has no player"), 1) << LogText();
}

TEST_F(RunAway, AnAnimatorWithoutItsParametersIsWrittenWithoutHarm) {
    animator->parameters.clear();
    // Makes the animator take over the emptied list. Writing a parameter that does not exist must
    // do nothing, and reading one gives 0.
    animator->Rebuild();
    creature->EnableRunAway();
    StepFor(1.f, Dt);
    creature->DisableRunAway();
    EXPECT_TRUE(creature->Enabled());
    EXPECT_EQ(animator->GetInteger("Run"), 0);
}

TEST_F(RunAway, EnableDuringTheReturnKeepsTheReturnFirst) {
    creature->escapePoints = {Ref<Transform>(Tf("B"))};
    creature->activeTime = 1;
    creature->EnableRunAway();
    ASSERT_TRUE(StepUntil([&] { return creature->ReturningToStart(); }, 3.f, Dt));
    // Enabling sets a new destination, B at z 8 instead of the start at z 5, but does not clear
    // the returning state. That state is looked at first in the next step, so the creature is
    // still on its return.
    creature->EnableRunAway();  // a flight destination, but the return stays set
    EXPECT_TRUE(creature->ReturningToStart());
    EXPECT_NEAR(agent->destination().z, 8.f, 0.05f);
    Step(Dt);
    EXPECT_TRUE(creature->ReturningToStart());
    EXPECT_EQ(animator->GetInteger("Run"), 1);
}

TEST_F(Creatures, CreaturesWithoutTheirAgentLogAnErrorAndSwitchOff) {
    Load(R"({ "name": "Lost", "components": [ { "type": "RunAwayAI" }, { "type": "NavMeshAgentBorderRepel" } ] })");
    // Ten frames, yet one error from each component: both switch themselves off after it, which
    // keeps the message from repeating.
    StepFor(0.5f, Dt);
    EXPECT_EQ(CountLogs(LogLevel::Error, "RunAwayAI needs a NavMeshAgent"), 1) << LogText();
    EXPECT_EQ(CountLogs(LogLevel::Error, "NavMeshAgentBorderRepel needs a NavMeshAgent"), 1) << LogText();
    EXPECT_FALSE(Obj("Lost").GetComponent<RunAwayAI>()->Enabled());
    EXPECT_FALSE(Obj("Lost").GetComponent<NavMeshAgentBorderRepel>()->Enabled());
}

// ---------------------------------------------------------------- the edge repel

TEST_F(Creatures, EdgeRepelPushesOnlyStrictlyInsideTheSafeDistance) {
    Load(R"({ "name": "Creature", "position": [5, 0, 1], "components": [
        { "type": "NavMeshAgent" }, { "type": "NavMeshAgentBorderRepel", "fields": { "repelForce": 2 } } ] })");
    auto* repel = Obj("Creature").GetComponent<NavMeshAgentBorderRepel>();
    // Kept off while the agent settles and the edge is measured, or the first step could already
    // push the creature.
    repel->SetEnabled(false);
    Step(Dt);
    engine::NavMeshHit edge;
    ASSERT_TRUE(World().Module<engine::Navigation>().FindClosestEdge(Tf("Creature").Position(), edge));
    struct Row {
        float safeDistance;
        float moved;
    };
    // Safe distances equal to the edge distance, a centimetre more, and far less. The first and
    // last leave the creature where it is; the middle one moves it by force 2 times 0.05 s, which
    // is 0.1 m. The comparison is strict: at exactly the safe distance there is no push.
    const std::vector<Row> rows = {{edge.distance, 0.f}, {edge.distance + 0.01f, 2.f * Dt}, {0.1f, 0.f}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.safeDistance);
        repel->safeDistance = r.safeDistance;
        // Switched on for a single step, so that the movement of exactly one frame is measured.
        repel->SetEnabled(true);
        const glm::vec3 before = Tf("Creature").Position();
        Step(Dt);
        repel->SetEnabled(false);
        const glm::vec3 after = Tf("Creature").Position();
        EXPECT_NEAR(glm::length(after - before), r.moved, 1e-3f);
        if (r.moved > 0) {
            EXPECT_GT(after.z, before.z);  // away from the edge at z 0.4
        }
        // Puts the creature back, because the edge distance used in the rows was measured from
        // there.
        Tf("Creature").SetPosition(before);
        Step(Dt);
    }
}

// ---------------------------------------------------------------- the follower

constexpr const char* FollowScene = R"(
  { "name": "Player", "position": [10, 0, 5] },
  { "name": "Creature", "position": [4, 0, 5], "components": [
      { "type": "NavMeshAgent", "fields": { "speed": 4, "acceleration": 40 } },
      { "type": "Animator", "fields": { "parameters": [ { "name": "Walk", "type": "int" }, { "name": "Idle", "type": "int" },
          { "name": "Walk", "type": "float" } ] } },
      { "type": "FollowPlayer", "fields": {
          "player": { "object": "Player", "component": "Transform" },
          "agent": { "object": "Creature", "component": "NavMeshAgent" },
          "animator": { "object": "Creature", "component": "Animator" } } } ] }
)";

class Follower : public Creatures {
protected:
    // Also called by DistanceBoundaries for every row, so it has to fill in all the pointers and
    // the mesh height again. The step lets the follower see the player, 6 m away, and start
    // walking.
    void SetUp() override {
        Load(FollowScene);
        follower = Obj("Creature").GetComponent<FollowPlayer>();
        agent = Obj("Creature").GetComponent<NavMeshAgent>();
        animator = Obj("Creature").GetComponent<engine::Animator>();
        Step(Dt);
        y = Tf("Creature").Position().y;
    }
    FollowPlayer* follower = nullptr;
    NavMeshAgent* agent = nullptr;
    engine::Animator* animator = nullptr;
    float y = 0;
};

TEST_F(Follower, WalksToThePlayerAndStandsAtTheFollowDistance) {
    EXPECT_TRUE(agent->hasPath() || agent->pathPending());
    EXPECT_EQ(animator->GetInteger("Walk"), 1);
    // The scene declares "Walk" twice, as an int and as a float. Setting it must pick its slot by
    // type as well as by name.
    EXPECT_EQ(animator->GetFloat("Walk"), 0.f);  // only int parameters of that name
    StepFor(3.f, Dt);
    const float d = glm::length(Tf("Creature").Position() - Tf("Player").Position());
    // The follower stops at about 2 m; the upper limit leaves room for the last frames of
    // movement, the lower one is the distance that counts as too close.
    EXPECT_LE(d, 2.2f);
    EXPECT_GE(d, 1.f);
    EXPECT_EQ(animator->GetInteger("Idle"), 1);
    EXPECT_EQ(animator->GetInteger("Walk"), 0);
}

TEST_F(Follower, DistanceBoundaries) {
    struct Row {
        const char* name;
        float distance;
        float tooCloseBefore;
        bool walks;
        float tooCloseAfter;
    };
    // Both limits belong to standing still: at exactly 2 m it does not walk, at exactly 1 m the
    // player is not too close. In the last row ten frames at half a metre make 0.5 s and one more
    // gives 0.55; in the third the same 0.5 s falls back to 0 as the player moves to 1 m.
    const std::vector<Row> rows = {
        {"exactly the follow distance stands", 2.f, 0.f, false, 0.f},
        {"just beyond walks", 2.01f, 0.f, true, 0.f},
        {"exactly too close is not too close and resets the timer", 1.f, 0.5f, false, 0.f},
        {"nearer counts", 0.5f, 0.5f, false, 0.5f + Dt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The row before ended in ResetWorld, so the scene and the fixture's pointers have to be
        // made anew.
        SetUp();
        // The agent would otherwise walk during the steps and change the distance under test.
        agent->SetIsStopped(true);
        Tf("Creature").SetPosition({4, y, 5});
        Tf("Player").SetPosition({4 + r.distance, y, 5});
        if (r.tooCloseBefore > 0) {
            // Build up the too-close time with the player near, then move it to the row's distance.
            Tf("Player").SetPosition({4.5f, y, 5});
            // Half a second stays well below the 2 s after which the follower would begin to back
            // away.
            StepFor(r.tooCloseBefore, Dt);
            Tf("Player").SetPosition({4 + r.distance, y, 5});
        }
        Step(Dt);
        EXPECT_EQ(animator->GetInteger("Walk"), r.walks ? 1 : 0);
        // In the standing rows the path requested during SetUp has to be gone, not merely left
        // unused.
        EXPECT_EQ(agent->hasPath() || agent->pathPending(), r.walks);
        EXPECT_NEAR(follower->TooCloseTime(), r.tooCloseAfter, 1e-4f);
        ResetWorld();
    }
}

TEST_F(Follower, BacksAwayAfterThePlayerStaysTooCloseLongEnough) {
    Tf("Creature").SetPosition({8, y, 5});
    Tf("Player").SetPosition({8.5f, y, 5});
    constexpr float dt = 0.125f;  // sums to 2 exactly
    // Fifteen steps reach 1.875 s and nothing happens yet; the sixteenth makes it 2 s and starts
    // the retreat in that same frame.
    StepFor(2.f - dt, dt);
    EXPECT_FALSE(follower->IsBackingAway());
    Step(dt);
    EXPECT_TRUE(follower->IsBackingAway());
    EXPECT_EQ(animator->GetInteger("Walk"), 1);
    // Away from the player, about backAwayDistance along the away direction.
    EXPECT_NEAR(agent->destination().x, 6.f, 0.1f);
    // It backs away until the player is a metre off, then stands there facing them.
    StepFor(1.f, Dt);
    EXPECT_LE(Tf("Creature").Position().x, 7.5f);
    EXPECT_FALSE(follower->IsBackingAway());
    EXPECT_FALSE(agent->hasPath());
    EXPECT_EQ(animator->GetInteger("Idle"), 1);
}

TEST_F(Follower, AnAnimatorPutInPlaceOfAnotherGetsItsOwnParameterSlots) {
    ASSERT_EQ(animator->GetInteger("Walk"), 1);
    // The fixture's animator pointer is dead after this and must not be read again. The step has
    // the follower run once with no animator at all.
    World().Destroy(*animator);
    Step(Dt);
    // As many parameters as before, in another order; the old one's memory may be handed out again.
    auto& replacement = Obj("Creature").AddComponent<engine::Animator>();
    replacement.parameters.resize(3);
    // "Idle" and "Walk" have changed places. A follower that kept the slot numbers of the old
    // animator would write its walking 1 into slot 0, now "Idle", and leave "Walk" at 0; the
    // checks below would catch both.
    replacement.parameters[0].name = "Idle";
    replacement.parameters[1].name = "Walk";
    replacement.parameters[2].name = "Walk";
    replacement.parameters[0].type = replacement.parameters[1].type = engine::AnimatorParameterType::Int;
    replacement.parameters[2].type = engine::AnimatorParameterType::Float;
    // Has to follow the filling in of names and types, as it builds the animator from the list as
    // it then stands.
    replacement.Rebuild();
    follower->animator = engine::Ref<engine::Animator>(&replacement);
    Step(Dt);
    EXPECT_EQ(replacement.GetInteger("Walk"), 1);
    EXPECT_EQ(replacement.GetInteger("Idle"), 0);
    EXPECT_EQ(replacement.GetFloat("Walk"), 0.f);
}

TEST_F(Creatures, BackAwayWithNoMeshPointTriesAgainNextFrame) {
    // The follower stands off the mesh (its agent is elsewhere): no mesh point near the search point.
    Load(R"({ "name": "Player", "position": [50.5, 0, 50] },
            { "name": "Walker", "position": [5, 0, 5], "components": [ { "type": "NavMeshAgent" } ] },
            { "name": "Ghost", "position": [50, 0, 50], "components": [ { "type": "FollowPlayer", "fields": {
                "player": { "object": "Player", "component": "Transform" },
                "agent": { "object": "Walker", "component": "NavMeshAgent" } } } ] })");
    auto* follower = Obj("Ghost").GetComponent<FollowPlayer>();
    // 2.5 s is past the 2 s limit. Finding no mesh point leaves the time as it is, so it goes on
    // counting to 2.5 and the retreat is tried in each further frame, instead of starting again
    // from 0.
    StepFor(2.5f, 0.125f);
    EXPECT_FALSE(follower->IsBackingAway());
    EXPECT_FLOAT_EQ(follower->TooCloseTime(), 2.5f);
    EXPECT_FALSE(Obj("Walker").GetComponent<NavMeshAgent>()->hasPath());
}

TEST_F(Follower, DoesNothingUntilPlayerAndAgentAreSet) {
    // The path left over from SetUp is dropped as well, so a path at the end could only be a new
    // one.
    follower->player = nullptr;
    agent->ResetPath();
    StepFor(0.5f, Dt);
    EXPECT_FALSE(agent->hasPath());
    EXPECT_EQ(CountLogs(LogLevel::Error), 0);
}

}  // namespace

// ---------------------------------------------------------------- arrival on any mesh height

namespace {

// The run-away scene on a floor whose mesh is voxelised at the given cell height: the mesh then
// lies up to that height above the points, which stand on the floor itself.
std::string FleeScene(float cellHeight) {
    // snprintf cuts off what does not fit, so a mesh text that outgrew 512 characters would become
    // broken JSON and fail to load. %g writes 0.1f as 0.1, without the digits that float rounding
    // adds.
    char nav[512];
    std::snprintf(nav, sizeof nav, R"("navigation": { "agentRadius": 0.4, "cellSize": 0.1, "cellHeight": %g,
  "mesh": { "vertices": [[0,0,0],[20,0,0],[20,0,10],[0,0,10]], "triangles": [[0,2,1],[0,3,2]] } })",
                  cellHeight);
    // Leaves out the look object and uses a single escape point and 2 s of active time, so the
    // creature has to finish its return with no direction to face.
    return std::string("{ \"scene\": \"Flee\", ") + nav + R"(, "objects": [
  { "name": "Player", "position": [1, 0, 5] },
  { "name": "A", "position": [12, 0, 2] },
  { "name": "Start", "position": [3, 0, 5] }, { "name": "End", "position": [18, 0, 5] },
  { "name": "Story", "components": [ { "type": "StateMachine", "fields": { "name": "Main", "start": "Wait",
      "states": [ { "name": "Wait", "actions": [], "transitions": { "FINISHED": "Home" } }, { "name": "Home", "actions": [] } ] } } ] },
  { "name": "Creature", "position": [3, 0, 5], "components": [
      { "type": "NavMeshAgent" },
      { "type": "Animator", "fields": { "parameters": [ { "name": "Run", "type": "int" }, { "name": "Idle", "type": "int" } ] } },
      { "type": "RunAwayAI", "fields": {
          "player": { "object": "Player", "component": "Transform" },
          "escapePoints": [ { "object": "A", "component": "Transform" } ],
          "startPoint": { "object": "Start", "component": "Transform" },
          "endSpeedyPoint": { "object": "End", "component": "Transform" },
          "activeTime": 2,
          "animator": { "object": "Creature", "component": "Animator" },
          "targetFSM": { "object": "Story", "machine": "Main" } } } ] } ] })";
}

// One combination of mesh height step and frame time.
struct Arrival {
    float cellHeight;
    float dt;
};

// Every cell height with every frame time, nine rows in all.
std::vector<Arrival> ArrivalRows() {
    std::vector<Arrival> rows;
    for (float ch : {0.1f, 0.2f, 0.3f})
        for (float dt : {1.f / 30.f, 1.f / 60.f, 1.f / 144.f}) rows.push_back({ch, dt});
    return rows;
}

}  // namespace

// The points stand at height 0 and the agent moves on the mesh. With cells of 0.3 the mesh can lie
// farther above a point than the 0.15 m at which the return ends, so an arrival check that counted
// height might wait for ever. The frame rates vary how far the creature moves between two checks.
TEST_F(Creatures, TheReturnAndTheEndRunArriveWhateverTheCellHeight) {
    for (const Arrival& r : ArrivalRows()) {
        SCOPED_TRACE(testing::Message() << "cell height " << r.cellHeight << ", " << 1.f / r.dt << " fps");
        ResetWorld();
        ASSERT_EQ(LoadScene(FleeScene(r.cellHeight)), "");
        auto* creature = Obj("Creature").GetComponent<RunAwayAI>();
        auto* agent = Obj("Creature").GetComponent<NavMeshAgent>();
        auto* animator = Obj("Creature").GetComponent<engine::Animator>();
        Step(r.dt);
        creature->EnableRunAway();
        ASSERT_TRUE(StepUntil([&] { return creature->ReturningToStart(); }, 5.f, r.dt));
        ASSERT_TRUE(StepUntil([&] { return CountEvents("FINISHED") > 0; }, 10.f, r.dt)) << LogText();
        // Counted in the frame in which the event first appears, so it also rules out two events
        // at once.
        EXPECT_EQ(CountEvents("FINISHED"), 1);
        EXPECT_FALSE(creature->ReturningToStart());
        EXPECT_EQ(animator->GetInteger("Run"), 0);
        EXPECT_EQ(animator->GetInteger("Idle"), 1);

        // The end run starts from the finished return: 15 m from x 3 to x 18, a little over 2 s at
        // speed 7.
        creature->EndSpeedy();
        ASSERT_TRUE(StepUntil([&] { return !creature->Enabled(); }, 10.f, r.dt)) << LogText();
        // Equal in all three coordinates, so the creature ends at the height of the end point and
        // not at that of the mesh.
        EXPECT_EQ(Tf("Creature").Position(), Tf("End").Position());
        EXPECT_FALSE(agent->Enabled());
        // Half a second more, to see that nothing lifts it back onto the mesh: the agent is off.
        StepFor(0.5f, r.dt);
        EXPECT_EQ(Tf("Creature").Position(), Tf("End").Position());
        EXPECT_EQ(CountLogs(LogLevel::Error), 0) << LogText();
    }
}

TEST_F(Creatures, TheRunnerPlaysTheReturnAndTheEndRunOnAHighMesh) {
    const auto dir = TempDir();
    {
        std::ofstream(dir / "flee.scene.json") << FleeScene(0.2f);
        // The flight begins at 0.2 s and turns into the return about 2 s later. The end run is
        // called at 8 s, when the return is long over, and the run of 12 s leaves 4 s for its 15
        // m.
        std::ofstream(dir / "flee.input.json") << R"({ "events": [
  { "time": 0.2, "call": { "object": "Creature", "component": "RunAwayAI", "entry": "EnableRunAway" } },
  { "time": 8, "call": { "object": "Creature", "component": "RunAwayAI", "entry": "EndSpeedy" } } ] })";
    }
    for (double dt : {1.0 / 30.0, 1.0 / 60.0, 1.0 / 144.0}) {
        SCOPED_TRACE(1.0 / dt);
        runner::Options o;
        o.scene = (dir / "flee.scene.json").string();
        o.input = (dir / "flee.input.json").string();
        o.prefs = (dir / "prefs.json").string();
        o.config = (SourceDir() / "config").string();
        o.dt = dt;
        o.seconds = 12;
        o.watches = {"Creature.Transform.position"};
        o.trace = (dir / "trace.jsonl").string();
        const std::string out = RunScene(o);
        EXPECT_EQ(Occurrences(out, "transition Story [Main] Wait -> Home"), 1) << out;
        EXPECT_EQ(Occurrences(out, "error:"), 0) << out;
        std::ifstream in(o.trace);
        std::string line;
        engine::Json last;
        // Each line of the trace is a JSON object of its own. There is a single watch, so the last
        // line of that kind holds the creature's final position.
        while (std::getline(in, line)) {
            auto j = engine::Json::parse(line);
            if (j["kind"] == "watch") last = j["value"];
        }
        // If no watch line was found, last is still null, and indexing it below would go wrong.
        ASSERT_TRUE(last.is_array()) << out;
        EXPECT_FLOAT_EQ(last[0].get<float>(), 18.f);
        // The height of the end point itself, although the mesh is built with cells of 0.2.
        EXPECT_FLOAT_EQ(last[1].get<float>(), 0.f);
        EXPECT_FLOAT_EQ(last[2].get<float>(), 5.f);
    }
}

TEST_F(Creatures, TheRunnerLogsACreatureOffTheMeshOnce) {
    const auto dir = TempDir();
    std::string scene = FleeScene(0.1f);
    // Must match the text in FleeScene character for character: if find fails, replace throws
    // std::out_of_range.
    const std::string at = R"("name": "Creature", "position": [3, 0, 5])";
    // The floor ends at x 20 and z 10, so at (60, 60) there is no mesh for the agent to stand on.
    scene.replace(scene.find(at), at.size(), R"("name": "Creature", "position": [60, 0, 60])");
    std::ofstream(dir / "lost.scene.json") << scene;
    std::ofstream(dir / "lost.input.json") << R"({ "events": [
  { "time": 0.2, "call": { "object": "Creature", "component": "RunAwayAI", "entry": "EnableRunAway" } } ] })";
    for (double dt : {1.0 / 30.0, 1.0 / 60.0, 1.0 / 144.0}) {
        SCOPED_TRACE(1.0 / dt);
        runner::Options o;
        o.scene = (dir / "lost.scene.json").string();
        o.input = (dir / "lost.input.json").string();
        o.prefs = (dir / "prefs.json").string();
        o.config = (SourceDir() / "config").string();
        o.dt = dt;
        o.seconds = 3;
        const std::string out = RunScene(o);
        // One message for the whole run at each frame rate. Three seconds at 144 frames are 432
        // updates, so a creature that kept asking its agent every frame would show up clearly.
        EXPECT_EQ(Occurrences(out, "can only be called on an active agent"), 1) << out;
    }
}
