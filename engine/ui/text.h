#pragma once
// Text: UI text (`Text`, on a UI rectangle) and world-space text (`WorldText`, drawn by a mesh on
// its scene object). Both hold their text and lay it out with a fixed advance per character, so
// widths are exact and the same on every machine.
//
// Units: the parsed text is UTF-8; `CharacterCount` counts characters as laid out (code points,
// line breaks included); `Utf16Length` gives the length in UTF-16 code units, in which a character
// outside the basic multilingual plane counts 2.
#include <cstdint>
#include <string>
#include <string_view>

#include <glm/glm.hpp>

#include "engine/core/scene.h"
#include "engine/ui/ui.h"

namespace engine {

// Removes rich-text tags: every run from "<" to the next ">" on the same line. A "<" with no ">"
// before the next line break (or the end) is text, so a tag broken over two lines stays as text.
// One linear pass; `out` is cleared first and keeps its capacity.
void StripTags(std::string_view text, std::string& out);
std::string StripTags(std::string_view text);

// Length in UTF-16 code units of UTF-8 text (an invalid byte counts as one unit).
int Utf16Length(std::string_view utf8);
// Code points of UTF-8 text (an invalid byte counts as one).
int CodePointCount(std::string_view utf8);

// Axis-aligned box in the text's own space.
struct TextBounds {
    glm::vec3 center{0.f};
    glm::vec3 size{0.f};
    glm::vec3 Min() const { return center - size * 0.5f; }
    glm::vec3 Max() const { return center + size * 0.5f; }
};

// What UI text and world text share. Writes to `text` are seen at the next query: the layout is
// rebuilt when the text, `richText` or the metrics changed since the last build.
class TextBase : public Component {
public:
    std::string text;
    bool richText = true;    // parse rich-text tags out of what is shown
    Color color = white;     // the vertex colour; alpha 0 hides the text
    float characterAdvance;  // units per character; set by each kind
    float lineHeight;        // units per line; set by each kind

    void SetText(std::string_view t) { text.assign(t); }
    // The characters as laid out: `text` without its rich-text tags (when `richText` is on).
    const std::string& GetParsedText() const;
    int CharacterCount() const;
    // The widest line times the advance; no wrapping.
    float PreferredWidth() const;
    float PreferredHeight() const;  // lines times the line height; 0 for an empty text
    // Centred on the object's origin, preferred width by preferred height.
    TextBounds Bounds() const;

    // Rebuilds the mesh now. An inactive text is skipped unless `ignoreActiveState`; the parse is
    // reused while the text is unchanged unless `forceTextReparsing`.
    void ForceMeshUpdate(bool ignoreActiveState = false, bool forceTextReparsing = false);
    uint64_t MeshBuilds() const { return meshBuilds_; }

protected:
    TextBase(float advance, float line) : characterAdvance(advance), lineHeight(line) {}

private:
    void Layout() const;
    mutable std::string source_;  // the text that `parsed_` was built from
    mutable std::string parsed_;
    mutable bool parsedRich_ = true;
    mutable bool laidOut_ = false;
    mutable int characters_ = 0;
    mutable int widestLine_ = 0;
    mutable int lines_ = 0;
    uint64_t meshBuilds_ = 0;
};

// UI text: screen-space text on a canvas, in UI units.
class Text final : public TextBase {
public:
    using Requires = std::tuple<RectTransform>;
    Text() : TextBase(18.f, 43.f) {}
    static void Reflect(Reflector<Text>& r);
};

// World-space text, in world units.
class WorldText final : public TextBase {
public:
    WorldText() : TextBase(0.5f, 1.2f) {}
    static void Reflect(Reflector<WorldText>& r);
};

// Registers `Text` and `WorldText`.
void RegisterTextTypes();

}  // namespace engine
