#pragma once
// The engine log: three levels, plain text, written through spdlog. Sinks let the
// world's trace and the tests see every line with its level.
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include <spdlog/fmt/fmt.h>

namespace engine {

enum class LogLevel { Info, Warning, Error };

const char* LogLevelName(LogLevel level);  // "info", "warning", "error"

class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void OnLog(LogLevel level, std::string_view text) = 0;
};

// Sinks are registered by their owner and removed before it goes away.
void AddLogSink(LogSink* sink);
void RemoveLogSink(LogSink* sink);
// Echo to the console through spdlog (on by default; the runner turns it off to print its own trace).
void SetConsoleLog(bool on);

void Log(LogLevel level, std::string_view text);

template <class... A>
void LogInfo(fmt::format_string<A...> f, A&&... a) {
    Log(LogLevel::Info, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void LogWarning(fmt::format_string<A...> f, A&&... a) {
    Log(LogLevel::Warning, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void LogError(fmt::format_string<A...> f, A&&... a) {
    Log(LogLevel::Error, fmt::format(f, std::forward<A>(a)...));
}

// Guards that log and leave the function where a step is refused; the condition is the refusal:
//     HL_WARN_RETURN_IF(!o, "Input script: no object \"{}\" to place", path);
//     HL_ERROR_RETURN_VALUE_IF(panels.empty(), false, "{}: no panels", Owner().Path());
// The line's arguments are built only when it is written.
#define HL_WARN_RETURN_IF(cond, ...) HL_LOG_RETURN_IF_(cond, ::engine::LogWarning, , __VA_ARGS__)
#define HL_WARN_RETURN_VALUE_IF(cond, value, ...) HL_LOG_RETURN_IF_(cond, ::engine::LogWarning, value, __VA_ARGS__)
#define HL_ERROR_RETURN_IF(cond, ...) HL_LOG_RETURN_IF_(cond, ::engine::LogError, , __VA_ARGS__)
#define HL_ERROR_RETURN_VALUE_IF(cond, value, ...) HL_LOG_RETURN_IF_(cond, ::engine::LogError, value, __VA_ARGS__)
#define HL_LOG_RETURN_IF_(cond, log, value, ...) \
    do {                                         \
        if (cond) {                              \
            log(__VA_ARGS__);                    \
            return value;                        \
        }                                        \
    } while (false)

// A line written once until what it reports clears, so that a step failing the same way every
// frame says so once: `if (noBody_.Due()) LogWarning(...);`, and `noBody_.Reset()` once the step
// works again. Asked before the line, so its arguments are built only when it is written.
class LogOnce {
public:
    // True the first time since construction or the last Reset().
    bool Due() { return !std::exchange(logged_, true); }
    void Reset() { logged_ = false; }

private:
    bool logged_ = false;
};

}  // namespace engine
