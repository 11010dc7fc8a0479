/*
 * Sends each line to the console, when echo is on, and then to the sinks in the order they were
 * added. One lock guards the shared state and is held through the whole delivery, so lines from
 * different threads do not interleave.
 */
#include "engine/core/log.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace engine {
namespace {

struct LogState {
    // Recursive because sinks run under the lock and may log themselves; a plain mutex would
    // deadlock. Such a sink is called again for its own line and must end that recursion.
    std::recursive_mutex mutex;
    std::vector<LogSink*> sinks;
    bool console = true;
    std::shared_ptr<spdlog::logger> logger;
};

LogState& State() {
    static LogState state;
    return state;
}

spdlog::logger& Console(LogState& s) {
    if (!s.logger) {
        // spdlog registers the name globally and throws if it is taken, so the logger is made once
        // and kept.
        s.logger = spdlog::stderr_color_mt("hollowlight");
        s.logger->set_pattern("%v");
    }
    return *s.logger;
}

}  // namespace

const char* LogLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Info:
            return "info";
        case LogLevel::Warning:
            return "warning";
        case LogLevel::Error:
            return "error";
    }
    return "info";
}

void AddLogSink(LogSink* sink) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.sinks.push_back(sink);
}

void RemoveLogSink(LogSink* sink) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.sinks.erase(std::remove(s.sinks.begin(), s.sinks.end(), sink), s.sinks.end());
}

void SetConsoleLog(bool on) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.console = on;
}

void Log(LogLevel level, std::string_view text) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    if (s.console) {
        auto& console = Console(s);
        switch (level) {
            case LogLevel::Info:
                // Passed as an argument, so braces in the text are not read as a format.
                console.info("{}", text);
                break;
            case LogLevel::Warning:
                console.warn("{}", text);
                break;
            case LogLevel::Error:
                console.error("{}", text);
                break;
        }
    }
    // A sink must not add or remove sinks from OnLog: the recursive lock would let it in, and the
    // change would break this loop.
    for (auto* sink : s.sinks) sink->OnLog(level, text);
}

}  // namespace engine
