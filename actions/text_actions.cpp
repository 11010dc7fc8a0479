/*
 * Measures, fills, sizes and clears UI text for state machines, and drives localization by
 * choosing a language and loading string tables. Text comes from a component or a table entry and
 * is either turned into a reading time by ReadingTime or laid out so that a rectangle can take its
 * width plus padding. Components are found on entry through FindOn and tested again before use.
 * Asynchronous work takes two forms: the table preload polls its handle from OnUpdate, while the
 * width-from-entry action receives its string in a callback and has to release its handle before a
 * new request and on exit.
 */
#include "actions/text_actions.h"

#include <algorithm>

#include "engine/core/log.h"

namespace actions {

using engine::Ref;
using engine::SceneObject;

namespace {

// Works on ASCII letters alone, so the process locale plays no part as it would with tolower. The
// bytes of multi-byte UTF-8 characters pass through unchanged.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Culture-independent: only A to Z change, so "I" never turns into a dotless i.
std::string LowerInvariant(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = AsciiLower(c);
    return out;
}

// substr clips to the length of the string, so a text shorter than the prefix compares unequal
// instead of being read past its end.
bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// White space as users know it from a string trim: the ASCII controls, the no-break and the
// typographic spaces, the line and paragraph separators and the ideographic space.
bool IsWhiteSpace(char32_t c) {
    // The typographic range ends at U+200A, so the zero-width space U+200B is not trimmed.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point of a well-formed UTF-8 sequence of `n` bytes; anything else gives U+FFFD, which
// is never white space.
char32_t DecodeUtf8(std::string_view s) {
    // char may be signed. Without the cast a byte of 0x80 or more could be negative and pass the
    // ASCII test below.
    const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const size_t n = s.size();
    if (n == 1) return b(0) < 0x80 ? b(0) : 0xFFFD;
    for (size_t i = 1; i < n; ++i)
        if ((b(i) & 0xC0) != 0x80) return 0xFFFD;
    if (n == 2 && (b(0) & 0xE0) == 0xC0) {
        // Five bits from the lead and six from the next byte: C2 A0 gives (2 << 6) | 0x20 = 0xA0,
        // the no-break space. A result under 0x80 is an overlong form, such as C0 A0 for a plain
        // space, and is refused.
        const char32_t c = (char32_t(b(0) & 0x1F) << 6) | (b(1) & 0x3F);
        return c >= 0x80 ? c : 0xFFFD;
    }
    if (n == 3 && (b(0) & 0xF0) == 0xE0) {
        // Four, six and six bits: E3 80 80 gives 3 << 12 = 0x3000, the ideographic space. Values
        // under 0x800 would have fitted in two bytes and are refused as overlong.
        const char32_t c = (char32_t(b(0) & 0x0F) << 12) | (char32_t(b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        return c >= 0x800 ? c : 0xFFFD;
    }
    return 0xFFFD;  // four-byte sequences hold no white space
}

// Reads the length from the high bits of the lead byte. A stray continuation byte or an invalid
// lead counts as 1, so the result is never 0.
size_t Utf8SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

// Returns a view into the caller's text, not a copy, so it is good only as long as that text
// lives. The front is trimmed first; a text of nothing but white space is used up there and the
// second loop does not run.
std::string_view Trim(std::string_view s) {
    while (!s.empty()) {
        // Capped at what is left, for a sequence cut off at the end: a lead that announces three
        // bytes with only two remaining decodes to U+FFFD, which ends the loop.
        const size_t n = std::min(Utf8SequenceLength(static_cast<unsigned char>(s.front())), s.size());
        if (!IsWhiteSpace(DecodeUtf8(s.substr(0, n)))) break;
        s.remove_prefix(n);
    }
    while (!s.empty()) {
        // Back over at most three continuation bytes to the lead byte.
        size_t start = s.size() - 1;
        while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        // The tail must decode as one whole character. For "a" followed by E3 80 80, start walks
        // back two bytes to E3, the three bytes are removed and "a" remains. Malformed bytes give
        // U+FFFD and stop the trimming.
        if (!IsWhiteSpace(DecodeUtf8(s.substr(start)))) break;
        s.remove_suffix(s.size() - start);
    }
    return s;
}

// Asks for a Float variable and gives the fallback when the lookup finds none, so a project need
// not define these globals.
float GlobalFloat(engine::World& world, std::string_view name, float fallback) {
    const engine::Variable* v = world.Globals().Find(name, engine::VarType::Float);
    return v ? v->As<float>() : fallback;
}

// A missing string counts as the empty text.
std::string LookupWithoutTags(engine::World& world, const std::string& table, const std::string& entry) {
    std::optional<std::string> s = world.Module<engine::Localization>().GetLocalizedString(table, entry);
    return s ? engine::StripTags(*s) : std::string();
}

// A missing object and a missing component both end as an empty reference, so callers have a
// single test to make.
template <class C>
Ref<C> FindOn(const engine::Action& a, const engine::OwnerDefault& target) {
    SceneObject* o = a.Resolve(target);
    return Ref<C>(o ? o->GetComponent<C>() : nullptr);
}

void SizeToText(engine::Text& text, engine::RectTransform& rect, float padding) {
    // The layout is brought up to date before the width is read, so that it is measured on the
    // current text and not on an earlier one.
    text.ForceMeshUpdate(false, false);
    rect.SetSizeWithCurrentAnchors(engine::RectTransform::Axis::Horizontal, text.PreferredWidth() + padding);
}

}  // namespace

// Time grows with the number of UTF-16 units, so a character outside the basic plane, such as most
// emoji, counts twice. At 0.03 seconds each with limits 0.1 and 3, 50 units give 1.5, 2 units give
// 0.06 and are raised to 0.1, and 200 units give 6 and are cut to 3.
float ReadingTime(std::string_view text, bool ignoreSpaces, float secondsPerChar, float minTime, float maxTime,
                  ClampOrder order) {
    int n = engine::Utf16Length(text);
    // A plain space is one byte in UTF-8 and one unit in UTF-16, so it can be taken off the count
    // byte by byte. Tabs, line breaks and no-break spaces still count.
    if (ignoreSpaces)
        for (char c : text) n -= c == ' ' ? 1 : 0;
    float t = secondsPerChar * static_cast<float>(n);
    // The orders differ only when minTime is above maxTime. With a minimum of 5, a maximum of 3
    // and t = 1, this branch returns 5, while the code below raises t to 5 and then cuts it to 3.
    if (order == ClampOrder::MinFirst) {
        if (t < minTime) return minTime;
        if (t > maxTime) return maxTime;
        return t;
    }
    if (t < minTime) t = minTime;
    if (t > maxTime) t = maxTime;
    return t;
}

// ---------------------------------------------------------------- TextGetWaitTimeByVisibleChars

void TextGetWaitTimeByVisibleChars::Reset() {
    textObject = {};
    storeWaitTime = engine::Param<float>::None();
    ignoreSpaces = false;
    secondsPerChar = 0.03f;
    minTime = 0.1f;
    maxTime = 3.f;
}

void TextGetWaitTimeByVisibleChars::OnEnter() {
    // Called first so that the early return below also ends the action. The rest of the method
    // still runs; without a text the stored time keeps its former value.
    Finish();
    Ref<engine::Text> text = FindOn<engine::Text>(*this, textObject);
    if (!text) return;
    storeWaitTime.Set(ReadingTime(text->GetParsedText(), ignoreSpaces.Get(), secondsPerChar.Get(), minTime.Get(),
                                  maxTime.Get(), ClampOrder::MinFirst));
}

void TextGetWaitTimeByVisibleChars::Reflect(engine::Reflector<TextGetWaitTimeByVisibleChars>& r) {
    using A = TextGetWaitTimeByVisibleChars;
    r.Field("textObject", &A::textObject)
        .Field("storeWaitTime", &A::storeWaitTime)
        .Field("ignoreSpaces", &A::ignoreSpaces)
        .Field("secondsPerChar", &A::secondsPerChar)
        .Field("minTime", &A::minTime)
        .Field("maxTime", &A::maxTime);
}

// ---------------------------------------------------------------- Localization_GetWaitTimeByVisibleChars

void Localization_GetWaitTimeByVisibleChars::Reset() {
    table = std::string();
    entry = std::string();
    ignoreSpaces = false;
    secondsPerChar = 0.03f;
    minTime = 0.1f;
    maxTime = 3.f;
    storeWaitTime = 0.f;
}

void Localization_GetWaitTimeByVisibleChars::OnEnter() {
    // A missing entry reads as empty text, so its count is 0 and the default limits turn that into
    // 0.1 seconds.
    const std::string text = LookupWithoutTags(GetWorld(), table.Get(), entry.Get());
    storeWaitTime.Set(
        ReadingTime(text, ignoreSpaces.Get(), secondsPerChar.Get(), minTime.Get(), maxTime.Get(), ClampOrder::MaxLast));
    Finish();
}

void Localization_GetWaitTimeByVisibleChars::Reflect(engine::Reflector<Localization_GetWaitTimeByVisibleChars>& r) {
    using A = Localization_GetWaitTimeByVisibleChars;
    r.Field("table", &A::table)
        .Field("entry", &A::entry)
        .Field("ignoreSpaces", &A::ignoreSpaces)
        .Field("secondsPerChar", &A::secondsPerChar)
        .Field("minTime", &A::minTime)
        .Field("maxTime", &A::maxTime)
        .Field("storeWaitTime", &A::storeWaitTime);
}

// ---------------------------------------------------------------- Localization_SetLocalizedText

void Localization_SetLocalizedText::Reset() {
    targetObject = Ref<SceneObject>();
    tableName = std::string();
    entryKey = std::string();
    ignoreSpaces = false;
    storeWaitTime = engine::Param<float>::None();
}

void Localization_SetLocalizedText::OnEnter() {
    // 1. The binder (the reading time below does not depend on it).
    if (SceneObject* o = targetObject.Get().get()) {
        if (auto* binder = o->GetComponent<engine::StringEntryBinder>()) {
            // Table and key are both in place before the refresh, so it does not work from a new
            // table with an old key.
            binder->SetTableReference(tableName.Get());
            binder->SetEntryReference(entryKey.Get());
            binder->RefreshString();
        } else {
            engine::LogWarning("No EntryBinder found on object.");
        }
    }
    // 2. The reading time, with the rates of the globals.
    if (!storeWaitTime.IsNone()) {
        // The lookup and the globals are needed only for the reading time, so they are skipped
        // when no output is bound.
        engine::World& world = GetWorld();
        const std::string text = LookupWithoutTags(world, tableName.Get(), entryKey.Get());
        float rate = GlobalFloat(world, "Text_SecondsPerChar", 0.03f);
        const float min = GlobalFloat(world, "Text_MinTime", 0.1f);
        const float max = GlobalFloat(world, "Text_MaxTime", 3.f);
        const engine::Locale* locale = world.Module<engine::Localization>().SelectedLocale();
        if (locale && !locale->code.empty()) {
            // Lowered and compared by prefix, so that regional codes match too: "zh-Hans" and
            // "JA-jp" both take the branch below. There the rate comes from its own global and,
            // failing that, stays at the general one.
            const std::string code = LowerInvariant(locale->code);
            if (StartsWith(code, "zh") || StartsWith(code, "ja") || StartsWith(code, "ko"))
                rate = GlobalFloat(world, "Text_HieroglyphsPerChar", rate);
        }
        storeWaitTime.Set(ReadingTime(text, ignoreSpaces.Get(), rate, min, max, ClampOrder::MinFirst));
    }
    Finish();
}

void Localization_SetLocalizedText::Reflect(engine::Reflector<Localization_SetLocalizedText>& r) {
    using A = Localization_SetLocalizedText;
    r.Field("targetObject", &A::targetObject)
        .Field("tableName", &A::tableName)
        .Field("entryKey", &A::entryKey)
        .Field("ignoreSpaces", &A::ignoreSpaces)
        .Field("storeWaitTime", &A::storeWaitTime);
}

// ---------------------------------------------------------------- Localization_SetLanguageByCode

void Localization_SetLanguageByCode::Reset() { localeCode = std::string("en"); }

void Localization_SetLanguageByCode::OnEnter() {
    // Finishing first covers the returns below, so a failed switch of language does not hold the
    // state.
    Finish();
    engine::Localization& loc = GetWorld().Module<engine::Localization>();
    HL_WARN_RETURN_IF(!loc.HasLocaleProvider(), "Localization not initialized.");
    const auto& locales = loc.AvailableLocales();
    HL_WARN_RETURN_IF(locales.empty(), "No Locales found.");
    // An unset or empty code names no locale.
    const std::string& code = localeCode.Get();
    if (!code.empty()) {
        // Both sides are lowered, so "EN-us" finds "en-US". The whole code must match: "en" does
        // not select "en-US". The first match wins.
        const std::string c = LowerInvariant(code);
        for (const engine::Locale& l : locales) {
            if (LowerInvariant(l.code) == c) {
                // The loop variable is a reference, so the pointer leads to the element of the
                // list and not to a copy that ends with the loop.
                loc.SetSelectedLocale(&l);
                return;
            }
        }
    }
    // Reached with an empty code or with no match; the selected locale has not been changed.
    engine::LogWarning("Locale not found: {}", code);
}

void Localization_SetLanguageByCode::Reflect(engine::Reflector<Localization_SetLanguageByCode>& r) {
    r.Field("localeCode", &Localization_SetLanguageByCode::localeCode);
}

// ---------------------------------------------------------------- Localization_PreloadStringTable

void Localization_PreloadStringTable::Reset() {
    tableName = std::string();
    loadedEvent = {};
    failedEvent = {};
    progress = engine::Param<float>::None();
    handle = {};
    started = false;
}

// Only prepares the run. The load itself starts in OnUpdate, because the localization system may
// not be ready on entry.
void Localization_PreloadStringTable::OnEnter() {
    // An earlier load is dropped without release: what it loaded stays loaded.
    started = false;
    if (!progress.IsNone()) progress.Set(0.f);
}

// The common end for a handle that has turned invalid and for a load that finished without a
// usable table. As on success, the event goes out before Finish.
void Localization_PreloadStringTable::Fail() {
    engine::LogWarning("[Fenwright Localization] Failed to load table: {}", tableName.Get());
    SendEvent(failedEvent);
    Finish();
}

void Localization_PreloadStringTable::OnUpdate() {
    engine::Localization& loc = GetWorld().Module<engine::Localization>();
    // 1. Wait for the system.
    if (!loc.IsInitialized()) {
        // There is no time limit: progress is held at 0 and the action waits for as long as the
        // system is not initialized.
        if (!progress.IsNone()) progress.Set(0.f);
        return;
    }
    // 2. Start once.
    if (!started) {
        // A name of nothing but white space counts as empty and fails before any load is
        // requested; otherwise the trimmed name is the one requested.
        const std::string_view name = Trim(tableName.Get());
        if (name.empty()) {
            engine::LogWarning("[Fenwright Localization] Table name is empty.");
            SendEvent(failedEvent);
            Finish();
            return;
        }
        handle = loc.GetTableAsync(name);
        // Later updates poll this handle instead of starting another load. Control runs on into
        // the checks below, so an operation that is already done ends the action in this same
        // update.
        started = true;
    }
    // 3. Progress.
    if (!progress.IsNone() && handle.IsValid()) progress.Set(handle.PercentComplete());
    // 4. An operation that has turned invalid will never be done: that is a failure, not a wait.
    if (!handle.IsValid()) {
        Fail();
        return;
    }
    if (!handle.IsDone()) return;
    // 5. The result.
    if (handle.Succeeded() && handle.Result()) {
        // Success takes both a good status and a table; an operation that succeeds with no result
        // goes to Fail.
        SendEvent(loadedEvent);
        Finish();
        return;
    }
    Fail();
}

void Localization_PreloadStringTable::Reflect(engine::Reflector<Localization_PreloadStringTable>& r) {
    using A = Localization_PreloadStringTable;
    r.Field("tableName", &A::tableName)
        .Field("loadedEvent", &A::loadedEvent)
        .Field("failedEvent", &A::failedEvent)
        .Field("progress", &A::progress);
}

// ---------------------------------------------------------------- TextSetWidthByCharacterCount

void TextSetWidthByCharacterCount::Reset() {
    textObject = {};
    targetRect = {};
    padding = 20.f;
    everyFrame = false;
}

void TextSetWidthByCharacterCount::OnEnter() {
    // Found again at every entry: a missing target must not reach the text of an earlier entry.
    text_ = FindOn<engine::Text>(*this, textObject);
    rect_ = FindOn<engine::RectTransform>(*this, targetRect);
    Resize();
    if (!everyFrame.Get()) Finish();
}

// The flag is read on entry only: once the action has stayed unfinished, each update resizes
// without asking again.
void TextSetWidthByCharacterCount::OnUpdate() { Resize(); }

void TextSetWidthByCharacterCount::Resize() {
    // Tested on each pass, since a component found on entry may be gone by a later frame. With
    // either one missing, the width is left alone.
    if (!text_ || !rect_) return;
    SizeToText(*text_, *rect_, padding.Get());
}

void TextSetWidthByCharacterCount::Reflect(engine::Reflector<TextSetWidthByCharacterCount>& r) {
    using A = TextSetWidthByCharacterCount;
    r.Field("textObject", &A::textObject)
        .Field("targetRect", &A::targetRect)
        .Field("padding", &A::padding)
        .Field("everyFrame", &A::everyFrame);
}

// ---------------------------------------------------------------- TextSetWidthFromStringTableEntry

void TextSetWidthFromStringTableEntry::Reset() {
    textObject = {};
    targetRect = {};
    tableName = std::string();
    entryKey = std::string();
    padding = 20.f;
    everyFrame = false;
    lastTable.clear();
    lastEntry.clear();
    handle = {};
    hasHandle = false;
}

// A one-shot action can finish while its string is still loading. The callback sets the text and
// width when the string arrives, unless the state is left first, which releases the handle.
void TextSetWidthFromStringTableEntry::OnEnter() {
    text_ = FindOn<engine::Text>(*this, textObject);
    rect_ = FindOn<engine::RectTransform>(*this, targetRect);
    Request();
    if (!everyFrame.Get()) Finish();
}

void TextSetWidthFromStringTableEntry::Request() {
    if (!text_ || !rect_) return;
    // Remembered even when one of them is empty, so OnUpdate does not ask again until either value
    // changes.
    lastTable = tableName.Get();
    lastEntry = entryKey.Get();
    if (lastTable.empty() || lastEntry.empty()) return;
    // The earlier request is let go before its handle is overwritten; afterwards nothing here
    // could release it.
    Release();
    handle = GetWorld().Module<engine::Localization>().GetLocalizedStringAsync(lastTable, lastEntry);
    hasHandle = true;
    // The machine is the owner: a completion after it is gone does nothing, and exit releases first.
    handle.Completed(Fsm(), [this](const engine::StringOperation& op) { OnCompleted(op); });
}

void TextSetWidthFromStringTableEntry::OnCompleted(const engine::StringOperation& op) {
    // Time has passed since the request, so the components are tested again along with the
    // operation.
    if (!text_ || !rect_ || !op.IsValid()) return;
    const std::optional<std::string>& s = op.Result();
    // A missing result empties the text instead of leaving the former string. The text is set
    // before the sizing, which measures what the component holds.
    text_->SetText(s ? std::string_view(*s) : std::string_view());
    SizeToText(*text_, *rect_, padding.Get());
}

void TextSetWidthFromStringTableEntry::OnUpdate() {
    if (!everyFrame.Get()) return;
    // Compared with the pair of the last request, so unchanged names cost two comparisons and no
    // new load.
    if (tableName.Get() != lastTable || entryKey.Get() != lastEntry) Request();
}

void TextSetWidthFromStringTableEntry::OnExit() { Release(); }

void TextSetWidthFromStringTableEntry::Release() {
    // The flag makes a second call do nothing, so both Request and OnExit can call this without
    // knowing whether a request is open.
    if (!hasHandle) return;
    if (handle.IsValid()) handle.Release();  // nothing to report when it fails
    hasHandle = false;
}

void TextSetWidthFromStringTableEntry::Reflect(engine::Reflector<TextSetWidthFromStringTableEntry>& r) {
    using A = TextSetWidthFromStringTableEntry;
    // The handle and the remembered names are working state and stay out of the list.
    r.Field("textObject", &A::textObject)
        .Field("targetRect", &A::targetRect)
        .Field("tableName", &A::tableName)
        .Field("entryKey", &A::entryKey)
        .Field("padding", &A::padding)
        .Field("everyFrame", &A::everyFrame);
}

// ---------------------------------------------------------------- ClearUIText

void ClearUIText::Reset() {
    target = {};
    everyFrame = false;
}

void ClearUIText::OnEnter() {
    // Found again at every entry: a missing target must not empty the text of an earlier entry.
    text_ = FindOn<engine::Text>(*this, target);
    Empty();
    if (!everyFrame.Get()) Finish();
}

// The flag is read again here, so switching its variable off stops the clearing. Finish is called
// only on entry.
void ClearUIText::OnUpdate() {
    if (everyFrame.Get()) Empty();
}

void ClearUIText::Empty() {
    // With everyFrame set, this wipes whatever another writer has put into the text since the last
    // pass.
    if (text_) text_->text.clear();
}

void ClearUIText::Reflect(engine::Reflector<ClearUIText>& r) {
    r.Field("target", &ClearUIText::target).Field("everyFrame", &ClearUIText::everyFrame);
}

}  // namespace actions
