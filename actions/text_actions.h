#pragma once
// Text timing and localisation actions: how long a text stays on screen, pointing a binder at a
// string-table entry, choosing the language, preloading a table, sizing a UI rectangle to its
// text, and emptying a UI text.
#include <string>
#include <string_view>

#include "engine/state_machines/state_machine.h"
#include "engine/ui/localization.h"
#include "engine/ui/text.h"
#include "engine/ui/ui.h"

namespace actions {

// The two ways the reading time is limited (comparisons strict, so a limit itself passes).
enum class ClampOrder {
    MinFirst,  // below min gives min, else above max gives max
    MaxLast,   // raise to min, then cut to max: with min > max every text gets max
};

// Seconds that `text` stays on screen: rate times its length in UTF-16 code units (spaces
// U+0020 removed first when `ignoreSpaces`), limited to [minTime, maxTime] in the given order.
float ReadingTime(std::string_view text, bool ignoreSpaces, float secondsPerChar, float minTime, float maxTime,
                  ClampOrder order);

// Category "UI". Measures a UI text that is already shown.
class TextGetWaitTimeByVisibleChars final : public engine::Action {
public:
    engine::OwnerDefault textObject;
    engine::Param<float> storeWaitTime = engine::Param<float>::None();
    engine::Param<bool> ignoreSpaces = false;
    engine::Param<float> secondsPerChar = 0.03f;  // "Seconds per character (example: 0.03)."
    engine::Param<float> minTime = 0.1f;          // "Minimum wait time."
    engine::Param<float> maxTime = 3.f;           // "Maximum wait time."

    void Reset() override;
    void OnEnter() override;
    static void Reflect(engine::Reflector<TextGetWaitTimeByVisibleChars>& r);
};

// Category "Localization". Measures a string-table entry, rich-text tags removed.
class Localization_GetWaitTimeByVisibleChars final : public engine::Action {
public:
    engine::Param<std::string> table = std::string();
    engine::Param<std::string> entry = std::string();
    engine::Param<bool> ignoreSpaces = false;
    engine::Param<float> secondsPerChar = 0.03f;  // "Seconds per character, e.g. 0.03 = 30ms per char."
    engine::Param<float> minTime = 0.1f;          // "Minimum wait time (seconds)."
    engine::Param<float> maxTime = 3.f;           // "Maximum wait time (seconds)."
    engine::Param<float> storeWaitTime = 0.f;

    void Reset() override;
    void OnEnter() override;
    static void Reflect(engine::Reflector<Localization_GetWaitTimeByVisibleChars>& r);
};

// Category "Localization". Points an object's binder at an entry and measures that entry with the
// rates of the globals "Text_SecondsPerChar", "Text_MinTime", "Text_MaxTime" and, for Chinese,
// Japanese and Korean, "Text_HieroglyphsPerChar".
class Localization_SetLocalizedText final : public engine::Action {
public:
    engine::Param<engine::Ref<engine::SceneObject>> targetObject;
    engine::Param<std::string> tableName = std::string();
    engine::Param<std::string> entryKey = std::string();
    engine::Param<bool> ignoreSpaces = false;
    engine::Param<float> storeWaitTime = engine::Param<float>::None();  // None: no reading time

    void Reset() override;
    void OnEnter() override;
    static void Reflect(engine::Reflector<Localization_SetLocalizedText>& r);
};

// Category "Localization". Selects the locale whose code matches, ignoring case.
class Localization_SetLanguageByCode final : public engine::Action {
public:
    engine::Param<std::string> localeCode =
        std::string("en");  // "Locale code like: en, fr, de, it, pl, tr, ja, ko, zh-Hans"

    void Reset() override;
    void OnEnter() override;
    static void Reflect(engine::Reflector<Localization_SetLanguageByCode>& r);
};

// Category "Localization". Loads a string table ahead of use and reports by event; the table stays
// loaded after the state is left.
class Localization_PreloadStringTable final : public engine::Action {
public:
    engine::Param<std::string> tableName = std::string();
    engine::EventParam loadedEvent;
    engine::EventParam failedEvent;
    engine::Param<float> progress = engine::Param<float>::None();

    void Reset() override;
    void OnEnter() override;
    void OnUpdate() override;
    static void Reflect(engine::Reflector<Localization_PreloadStringTable>& r);

private:
    void Fail();
    engine::TableOperation handle;
    bool started = false;
};

// Category "UI". Sets a UI rectangle's width to its text's preferred width plus `padding`.
class TextSetWidthByCharacterCount final : public engine::Action {
public:
    engine::OwnerDefault textObject;
    engine::OwnerDefault targetRect;
    engine::Param<float> padding = 20.f;
    engine::Param<bool> everyFrame = false;

    void Reset() override;
    void OnEnter() override;
    void OnUpdate() override;
    static void Reflect(engine::Reflector<TextSetWidthByCharacterCount>& r);

private:
    void Resize();
    engine::Ref<engine::Text> text_;
    engine::Ref<engine::RectTransform> rect_;
};

// Category "UI". Fills a UI text from a string-table entry, then sizes a UI rectangle to it.
class TextSetWidthFromStringTableEntry final : public engine::Action {
public:
    engine::OwnerDefault textObject;
    engine::OwnerDefault targetRect;
    engine::Param<std::string> tableName = std::string();
    engine::Param<std::string> entryKey = std::string();
    engine::Param<float> padding = 20.f;
    engine::Param<bool> everyFrame = false;  // watch table and entry, and load again on a change

    void Reset() override;
    void OnEnter() override;
    void OnUpdate() override;
    void OnExit() override;
    static void Reflect(engine::Reflector<TextSetWidthFromStringTableEntry>& r);

private:
    void Request();
    void OnCompleted(const engine::StringOperation& op);
    void Release();
    engine::Ref<engine::Text> text_;
    engine::Ref<engine::RectTransform> rect_;
    std::string lastTable;
    std::string lastEntry;
    engine::StringOperation handle;
    bool hasHandle = false;
};

// The group of basic UI-text actions. Empties a UI text.
class ClearUIText final : public engine::Action {
public:
    engine::OwnerDefault target;
    engine::Param<bool> everyFrame = false;

    void Reset() override;
    void OnEnter() override;
    void OnUpdate() override;
    static void Reflect(engine::Reflector<ClearUIText>& r);

private:
    void Empty();
    engine::Ref<engine::Text> text_;
};

}  // namespace actions
