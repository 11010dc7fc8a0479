/*
 * Turns UTF-8 text into a tag-free copy and the counts from which its size is computed. The size
 * and character queries call Layout first, which rebuilds the cached copy only when the text or
 * the rich-text flag differs from what it was built from. Width and height are then products of
 * cached counts and the current metrics.
 */
#include "engine/ui/text.h"

#include <algorithm>

#include "engine/core/registry.h"

namespace engine {

void StripTags(std::string_view text, std::string& out) {
    // Cleared before text is read, so text must not be a view into out.
    out.clear();
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const size_t open = text.find('<', i);
        if (open == std::string_view::npos) {
            out.append(text.substr(i));
            return;
        }
        out.append(text.substr(i, open - i));
        // The shortest run to the next '>' that crosses no line break.
        const size_t stop = text.find_first_of(">\n", open + 1);
        if (stop != std::string_view::npos && text[stop] == '>') {
            i = stop + 1;
            continue;
        }
        // No tag can start anywhere before that line break (or the end): all of it is text.
        const size_t keepTo = stop == std::string_view::npos ? n : stop;
        // In "a<b", a line break, then "c>", the "<" at 1 meets the break at 3, so "<b" is kept
        // and the scan resumes at the break.
        out.append(text.substr(open, keepTo - open));
        i = keepTo;
    }
}

std::string StripTags(std::string_view text) {
    std::string out;
    StripTags(text, out);
    return out;
}

int Utf16Length(std::string_view utf8) {
    int n = 0;
    for (unsigned char b : utf8) {
        if ((b & 0xC0) != 0x80) ++n;  // a lead byte or a plain one starts a character
        if (b >= 0xF0) ++n;           // four-byte characters need a surrogate pair
    }
    return n;
}

int CodePointCount(std::string_view utf8) {
    int n = 0;
    for (unsigned char b : utf8)
        if ((b & 0xC0) != 0x80) ++n;
    return n;
}

const std::string& TextBase::GetParsedText() const {
    Layout();
    return parsed_;
}

void TextBase::Layout() const {
    // The metrics are not part of this test because only counts are cached: a new characterAdvance
    // or lineHeight takes effect at the next multiplication.
    if (laidOut_ && parsedRich_ == richText && source_ == text) return;
    source_.assign(text);
    parsedRich_ = richText;
    if (richText)
        StripTags(text, parsed_);
    else
        parsed_.assign(text);
    characters_ = 0;
    widestLine_ = 0;
    lines_ = parsed_.empty() ? 0 : 1;
    int line = 0;
    for (unsigned char b : parsed_) {
        if ((b & 0xC0) == 0x80) continue;
        ++characters_;
        // A trailing break still opens a line: "ab" plus a break gives 3 characters, 2 lines and a
        // widest line of 2, so 36 by 86 with the default metrics of Text.
        if (b == '\n') {
            ++lines_;
            line = 0;
        } else {
            widestLine_ = std::max(widestLine_, ++line);
        }
    }
    laidOut_ = true;
}

int TextBase::CharacterCount() const {
    Layout();
    return characters_;
}

float TextBase::PreferredWidth() const {
    Layout();
    return characterAdvance * static_cast<float>(widestLine_);
}

float TextBase::PreferredHeight() const {
    Layout();
    return lineHeight * static_cast<float>(lines_);
}

TextBounds TextBase::Bounds() const {
    TextBounds b;
    b.size = glm::vec3(PreferredWidth(), PreferredHeight(), 0.f);
    return b;
}

void TextBase::ForceMeshUpdate(bool ignoreActiveState, bool forceTextReparsing) {
    if (!ignoreActiveState && !Owner().ActiveInHierarchy()) return;
    if (forceTextReparsing) laidOut_ = false;
    Layout();
    // Counts builds, not parses: it goes up even when Layout returned early.
    ++meshBuilds_;
}

template <class T>
static void ReflectText(Reflector<T>& r) {
    r.Field("text", &T::text)
        .Field("richText", &T::richText)
        .Field("characterAdvance", &T::characterAdvance)
        .Field("lineHeight", &T::lineHeight)
        .Field("color", &T::color);
}

void Text::Reflect(Reflector<Text>& r) { ReflectText(r); }
void WorldText::Reflect(Reflector<WorldText>& r) { ReflectText(r); }

void RegisterTextTypes() {
    Register<Text>("Text");
    Register<WorldText>("WorldText");
}

}  // namespace engine
