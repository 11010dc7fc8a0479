/*
 * Builds a fresh engine world for each test and listens to it while it runs. The fixture registers
 * itself as log sink and trace sink, so stepping the world or loading a scene calls back into the
 * On... methods, which append to the shared record vectors that the counting helpers read. Each
 * record carries the frame number at which it arrived, except service calls, which are kept as
 * given. Scenes can also go through the runner, which takes options and hands back text without
 * touching this world.
 */
#include "tests/support/world_fixture.h"

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>

namespace test {

WorldTest::WorldTest() {
    // The sink is added before the world is built, so lines logged during its construction are
    // recorded too.
    runner::RegisterAllTypes();
    engine::SetConsoleLog(false);
    engine::AddLogSink(this);
    ResetWorld();
}

WorldTest::~WorldTest() {
    // The world goes first, while the sink and the record vectors can still take what it logs as
    // it is torn down.
    world_.reset();
    engine::RemoveLogSink(this);
    if (!tempDir_.empty()) {
        // With an error code, a failed removal does not throw out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(tempDir_, ec);
    }
}

void WorldTest::ResetWorld(engine::WorldSettings settings) {
    // Destroyed before the records are cleared, so its teardown lines are dropped as well.
    world_.reset();
    // What the old world left behind belongs to the case before, so a table row starts empty.
    logs.clear();
    events.clear();
    transitions.clear();
    services.clear();
    world_ = std::make_unique<engine::World>(settings);
    world_->AddTraceSink(this);
}

void WorldTest::Step(float dt) { world_->Step(dt); }

void WorldTest::StepFor(float seconds, float dt) {
    // Whole frames, so that a duration never depends on rounding of the running sum.
    int frames = static_cast<int>(std::lround(static_cast<double>(seconds) / dt));
    for (int i = 0; i < frames; ++i) world_->Step(dt);
}

bool WorldTest::StepUntil(const std::function<bool()>& condition, float maxSeconds, float dt) {
    // Rounds up: 1 second at 0.3 per frame gives 4 frames. The condition is tested before each
    // step, so one that already holds costs no frame.
    int frames = static_cast<int>(std::ceil(static_cast<double>(maxSeconds) / dt));
    for (int i = 0; i < frames; ++i) {
        if (condition()) return true;
        world_->Step(dt);
    }
    // Catches a condition that the last step made true.
    return condition();
}

std::string WorldTest::LoadScene(const std::string& json, const std::string& fileName) {
    engine::Json scene;
    try {
        scene = engine::Json::parse(json);
    } catch (const std::exception& e) {
        return std::string("malformed test scene: ") + e.what();
    }
    return engine::LoadSceneJson(*world_, scene, fileName, SourceDir());
}

std::string WorldTest::LoadSceneFile(const std::filesystem::path& file) { return engine::LoadScene(*world_, file); }

std::filesystem::path WorldTest::TempDir() {
    if (tempDir_.empty()) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("hollowlight-") + (info ? info->test_suite_name() : "t") + "-" +
                           (info ? info->name() : "x") + "-" + std::to_string(::getpid());
        // Names of parameterized tests contain slashes, which would otherwise nest folders.
        for (char& c : name)
            if (c == '/') c = '_';
        tempDir_ = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(tempDir_);
        std::filesystem::create_directories(tempDir_);
    }
    return tempDir_;
}

runner::Options WorldTest::SampleOptions() {
    runner::Options o;
    o.scene = (SourceDir() / "scenes" / "sample.scene.json").string();
    o.input = (SourceDir() / "scenes" / "sample.input.json").string();
    o.config = (SourceDir() / "config").string();
    o.prefs = (TempDir() / "sample-prefs.json").string();
    o.seconds = 12;
    return o;
}

std::string WorldTest::RunScene(const runner::Options& options) {
    std::ostringstream out, err;
    EXPECT_EQ(runner::Run(options, out, err), 0) << err.str();
    return out.str();
}

int WorldTest::Occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    // Advancing by one counts overlapping matches: "aa" stands twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::filesystem::path WorldTest::SourceDir() {
    if (const char* dir = std::getenv("HL_SOURCE_DIR")) return dir;
    // Three steps up from tests/support/world_fixture.cpp: support, tests, then the root.
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
}

int WorldTest::CountLogs(engine::LogLevel level, const std::string& containing) const {
    int n = 0;
    // An empty text is found in every line, so the default counts by level alone.
    for (auto& l : logs)
        if (l.level == level && l.text.find(containing) != std::string::npos) ++n;
    return n;
}

int WorldTest::CountEvents(const std::string& name) const {
    int n = 0;
    for (auto& e : events) n += e.name == name ? 1 : 0;
    return n;
}

std::string WorldTest::LogText() const {
    std::string s;
    for (auto& l : logs) s += std::string(engine::LogLevelName(l.level)) + ": " + l.text + "\n";
    return s;
}

void WorldTest::OnLog(engine::LogLevel level, std::string_view text) {
    // The pointer is null while a world is being built or destroyed; such lines get frame 0.
    logs.push_back({level, std::string(text), world_ ? world_->FrameCount() : 0});
}

void WorldTest::OnEvent(const engine::StateMachine& m, std::string_view event) {
    events.push_back({m.Owner().Path(), m.Name(), std::string(event), world_->FrameCount()});
}

void WorldTest::OnTransition(const engine::StateMachine& m, std::string_view from, std::string_view to) {
    transitions.push_back({m.Owner().Path(), m.Name(), std::string(from), std::string(to), world_->FrameCount()});
}

void WorldTest::OnService(const engine::Json& call) { services.push_back(call); }

}  // namespace test
