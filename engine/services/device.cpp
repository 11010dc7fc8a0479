/*
 * Turns a script's JSON object into an action that overwrites parts of the world's device record,
 * and answers which language that record names. Parsing finishes before any action exists, so a
 * bad key or type returns an error text and changes nothing.
 */
#include "engine/services/device.h"

#include "engine/core/field_codecs.h"
#include "engine/files/input_script.h"

namespace engine {

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ReadDeviceInfo(const Json& j, ScriptContext&, ScriptAction& out) {
    if (!j.is_object()) return ExpectedType("an object", j);
    DeviceInfo given;
    // These flags tell a key that was given from a default in `given`; without them, a script
    // naming only "region" would also reset the model, language and touch.
    bool hasModel = false, hasOs = false, hasRegion = false, hasLanguage = false, hasTouch = false;
    for (auto& [k, v] : j.items()) {
        std::string* text = nullptr;
        if (k == "model")
            text = &given.model, hasModel = true;
        else if (k == "os")
            text = &given.operatingSystem, hasOs = true;
        else if (k == "region")
            text = &given.region, hasRegion = true;
        else if (k == "language")
            text = &given.language, hasLanguage = true;
        else if (k == "touch") {
            if (!v.is_boolean()) return "\"touch\": " + ExpectedType("a bool", v);
            given.touch = v.get<bool>();
            hasTouch = true;
            // Touch is stored already, and `text` is still null here, so the string code below
            // must be skipped.
            continue;
        } else {
            return "unknown key \"" + k + "\"";
        }
        if (!v.is_string()) return "\"" + k + "\": " + ExpectedType("a string", v);
        *text = v.get<std::string>();
    }
    out = [=](World& w) {
        DeviceInfo& d = Device(w);
        if (hasModel) d.model = given.model;
        if (hasOs) d.operatingSystem = given.operatingSystem;
        if (hasRegion) d.region = given.region;
        if (hasLanguage) d.language = given.language;
        if (hasTouch) d.touch = given.touch;
    };
    return {};
}

}  // namespace

bool DeviceInfo::SystemLanguageIs(std::string_view code) const {
    // Length of the part before the first '-' or '_': for "ru-RU" n is 2, so "ru" matches, while
    // "rus" and "ru-RU" as codes fail on length.
    size_t n = 0;
    while (n < language.size() && language[n] != '-' && language[n] != '_') ++n;
    if (n != code.size()) return false;
    for (size_t i = 0; i < n; ++i)
        if (Lower(language[i]) != Lower(code[i])) return false;
    return true;
}

void RegisterDeviceTypes() {
    RegisterScriptEvent("device-info", ReadDeviceInfo);
    MarkBeforeStartKind("device-info");
}

}  // namespace engine
