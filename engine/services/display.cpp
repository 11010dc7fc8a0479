/*
 * Keeps a model of the screen that is changed from two sides. Game requests go through the
 * setters, which update the current size or mode and then trace the call; script data goes through
 * a deferred action that sets the native size and mode list without a trace. The script is checked
 * in full before that action is built, so an error leaves the display as it was.
 */
#include "engine/services/display.h"

#include <limits>

#include "engine/core/field_codecs.h"
#include "engine/files/input_script.h"

namespace engine {

Display::Display(World& world) : world_(world) {
    resolutions = {{1280, 720, 60}, {1600, 900, 60}, {1920, 1080, 60}};
    width_ = systemWidth;
    height_ = systemHeight;
}

void Display::SetSystemSize(int width, int height) {
    systemWidth = width_ = width;
    systemHeight = height_ = height;
}

void Display::Trace(const char* call, Json args) {
    args["service"] = "display";
    args["call"] = call;
    world_.TraceService(args);
}

void Display::SetFullScreenMode(FullScreenMode mode) {
    mode_ = mode;
    // The name is looked up by the enum's numeric value, so the names array must keep the order of
    // the enumerators.
    Trace("setFullScreenMode", Json{{"mode", EnumNames<FullScreenMode>::names[static_cast<int>(mode)]}});
}

void Display::SetResolution(int width, int height, bool fullScreen) {
    SetResolution(width, height, fullScreen ? FullScreenMode::FullScreenWindow : FullScreenMode::Windowed);
}

// Changes the current size and mode together and leaves the native size alone. A refused request
// changes neither, not even the mode, and leaves a warning instead of a trace entry.
void Display::SetResolution(int width, int height, FullScreenMode mode) {
    // A size the screen cannot take is refused, as a display driver would.
    if (width <= 0 || height <= 0) {
        LogWarning("Display: resolution {}x{} refused", width, height);
        return;
    }
    width_ = width;
    height_ = height;
    mode_ = mode;
    Trace(
        "setResolution",
        Json{{"width", width}, {"height", height}, {"mode", EnumNames<FullScreenMode>::names[static_cast<int>(mode)]}});
}

void Display::OpenURL(std::string_view url) {
    opened_.emplace_back(url);
    Trace("openURL", Json{{"url", std::string(url)}});
}

namespace {

// Reads between min and max positive integers into `out`, which must have room for max of them.
// Returns an empty string on success. Slots past the end of a shorter list are not written, so the
// caller's defaults survive there.
std::string ReadInts(const Json& j, int* out, size_t min, size_t max) {
    if (!j.is_array() || j.size() < min || j.size() > max) return ExpectedType("a list of integers", j);
    for (size_t i = 0; i < j.size(); ++i) {
        int v = 0;
        if (!j[i].is_number_integer() || !ReadInteger(j[i], 1, std::numeric_limits<int>::max(), v))
            return "element " + std::to_string(i) + ": " + ExpectedType("a positive integer", j[i]);
        out[i] = v;
    }
    return {};
}

std::string ReadDisplay(const Json& j, ScriptContext&, ScriptAction& out) {
    if (!j.is_object()) return ExpectedType("an object", j);
    bool hasNative = false, hasList = false;
    int native[2] = {0, 0};
    std::vector<Resolution> list;
    for (auto& [k, v] : j.items()) {
        if (k == "native") {
            if (auto e = ReadInts(v, native, 2, 2); !e.empty()) return "\"native\": " + e;
            hasNative = true;
        } else if (k == "resolutions") {
            if (!v.is_array()) return "\"resolutions\": " + ExpectedType("a list of [w, h, hz]", v);
            for (size_t i = 0; i < v.size(); ++i) {
                // The third slot is preset because the refresh rate may be left out: [1280, 720]
                // gives 1280x720 at 60, and [1280, 720, 120] gives 120.
                int r[3] = {0, 0, 60};
                if (auto e = ReadInts(v[i], r, 2, 3); !e.empty())
                    return "\"resolutions\" element " + std::to_string(i) + ": " + e;
                list.push_back({r[0], r[1], r[2]});
            }
            hasList = true;
        } else {
            return "unknown key \"" + k + "\"";
        }
    }
    out = [=](World& w) {
        Display& d = Display::Of(w);
        if (hasNative) {
            d.SetSystemSize(native[0], native[1]);
        }
        // The list replaces the modes set by the constructor rather than adding to them.
        if (hasList) d.resolutions = list;
    };
    return {};
}

}  // namespace

void RegisterDisplayTypes() {
    // A local static is initialised once, so calling this again does not register the kind a
    // second time.
    static bool once = [] {
        RegisterScriptEvent("display", ReadDisplay);
        MarkBeforeStartKind("display");
        return true;
    }();
    (void)once;
}

}  // namespace engine
