#include "engine/ui/text.h"

#include <random>
#include <regex>

#include "tests/support/world_fixture.h"

namespace {

using engine::RectTransform;
using engine::Text;
using engine::WorldText;

TEST(StripTags, RemovesEachRunFromOpeningToClosingBracketOnOneLine) {
    struct Row {
        std::string text, parsed;
    };
    const std::vector<Row> rows = {
        {"", ""},
        {"plain", "plain"},
        {"Hello <b>world</b>", "Hello world"},
        {"<color=#ff0000>red</color>!", "red!"},
        {"a<b<c>d", "ad"},      // the shortest run to the next '>' takes the inner '<' with it
        {"<b\n>x", "<b\n>x"},   // a tag broken over two lines is text
        {"<b\n<i>x", "<b\nx"},  // the next line starts afresh
        {"x<", "x<"},
        {"x>y", "x>y"},
        {"<>", ""},
        {"<a\r>z", "z"},  // only a line feed breaks a tag
        {"\xD0\x9F<b>\xD1\x80</b>", "\xD0\x9F\xD1\x80"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(engine::StripTags(row.text), row.parsed);
    }
}

TEST(StripTags, AgreesWithTheShortestMatchPatternOnGeneratedTexts) {
    // The pattern's '.' stops at '\n' (the generated texts hold no '\r', where engines differ).
    const std::regex tag("<.*?>");
    std::mt19937 gen(7);
    const char alphabet[] = {'<', '>', 'a', '\n', ' '};
    for (int i = 0; i < 3000; ++i) {
        std::string s(gen() % 14, ' ');
        for (char& c : s) c = alphabet[gen() % 5];
        SCOPED_TRACE(testing::PrintToString(s));
        ASSERT_EQ(engine::StripTags(s), std::regex_replace(s, tag, ""));
    }
}

TEST(TextUnits, Utf16LengthCountsSurrogatePairsAndCodePointsCountCharacters) {
    struct Row {
        std::string text;
        int utf16, codePoints;
    };
    const std::vector<Row> rows = {
        {"", 0, 0},
        {"abc", 3, 3},
        {"a\nb", 3, 3},
        {"\xD0\x9F\xD1\x80", 2, 2},          // Cyrillic: two bytes each, one unit each
        {"\xE4\xBD\xA0\xE5\xA5\xBD", 2, 2},  // Chinese: three bytes each, one unit each
        {"ab\xF0\x9F\x98\x80", 4, 3},        // outside the basic plane: a surrogate pair
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(engine::Utf16Length(row.text), row.utf16);
        EXPECT_EQ(engine::CodePointCount(row.text), row.codePoints);
    }
}

class TextTest : public test::WorldTest {};

TEST_F(TextTest, LaysOutTheParsedTextWithAFixedAdvance) {
    auto& o = Spawn("Label");
    auto& t = o.AddComponent<Text>();
    ASSERT_NE(o.GetComponent<RectTransform>(), nullptr);  // UI text lives on a UI rectangle
    t.characterAdvance = 10.f;
    t.lineHeight = 20.f;
    t.text = "Hello <b>world</b>\nhi";
    EXPECT_EQ(t.GetParsedText(), "Hello world\nhi");
    EXPECT_EQ(t.CharacterCount(), 14);
    EXPECT_FLOAT_EQ(t.PreferredWidth(), 110.f);  // the widest line, 11 characters
    EXPECT_FLOAT_EQ(t.PreferredHeight(), 40.f);
    EXPECT_EQ(t.Bounds().size, glm::vec3(110.f, 40.f, 0.f));
    EXPECT_EQ(t.Bounds().Min(), glm::vec3(-55.f, -20.f, 0.f));

    t.richText = false;  // tags are shown as they are
    EXPECT_EQ(t.GetParsedText(), t.text);
    t.SetText("");
    EXPECT_FLOAT_EQ(t.PreferredWidth(), 0.f);
    EXPECT_FLOAT_EQ(t.PreferredHeight(), 0.f);
}

TEST_F(TextTest, WorldTextMeasuresInWorldUnits) {
    auto& w = Spawn("Sign").AddComponent<WorldText>();
    w.text = "EXIT";
    EXPECT_FLOAT_EQ(w.PreferredWidth(), 2.f);  // 0.5 per character by default
    EXPECT_EQ(w.CharacterCount(), 4);
}

TEST_F(TextTest, ForcedMeshUpdateSkipsAnInactiveTextUnlessAsked) {
    auto& o = Spawn("Label");
    auto& t = o.AddComponent<Text>();
    t.ForceMeshUpdate();
    EXPECT_EQ(t.MeshBuilds(), 1u);
    o.SetActive(false);
    t.ForceMeshUpdate();
    EXPECT_EQ(t.MeshBuilds(), 1u);
    t.ForceMeshUpdate(true);
    EXPECT_EQ(t.MeshBuilds(), 2u);
}

TEST_F(TextTest, HorizontalSizeKeepsTheAnchors) {
    auto& parent = Spawn("Panel").AddComponent<RectTransform>();
    parent.sizeDelta = {400.f, 300.f};
    auto& child = Spawn("Button", &parent.GetTransform()).AddComponent<RectTransform>();
    struct Row {
        glm::vec2 anchorMin, anchorMax;
        float size, sizeDeltaX;
    };
    const std::vector<Row> rows = {
        {{0.5f, 0.5f}, {0.5f, 0.5f}, 150.f, 150.f},  // anchors together: the size delta is the size
        {{0.f, 0.f}, {1.f, 1.f}, 150.f, -250.f},     // stretched over the parent's 400
        {{0.25f, 0.f}, {0.75f, 1.f}, 150.f, -50.f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.sizeDeltaX);
        child.anchorMin = row.anchorMin;
        child.anchorMax = row.anchorMax;
        child.sizeDelta = {10.f, 20.f};
        child.SetSizeWithCurrentAnchors(RectTransform::Axis::Horizontal, row.size);
        EXPECT_EQ(child.anchorMin, row.anchorMin);
        EXPECT_EQ(child.anchorMax, row.anchorMax);
        EXPECT_FLOAT_EQ(child.sizeDelta.x, row.sizeDeltaX);
        EXPECT_FLOAT_EQ(child.sizeDelta.y, 20.f);
        EXPECT_FLOAT_EQ(child.Size().x, row.size);
    }
}

TEST_F(TextTest, SceneFilesSetTextFields) {
    ASSERT_EQ(LoadScene(R"({ "objects": [ { "name": "Label", "components": [
        { "type": "RectTransform", "fields": { "sizeDelta": [50, 10], "anchorMin": [0, 0], "anchorMax": [1, 1] } },
        { "type": "Text", "fields": { "text": "<i>Run</i>", "characterAdvance": 12 } } ] } ] })"),
              "");
    auto* t = World().Find("Label")->GetComponent<Text>();
    ASSERT_NE(t, nullptr);
    EXPECT_FLOAT_EQ(t->PreferredWidth(), 36.f);
    EXPECT_EQ(World().Find("Label")->GetComponent<RectTransform>()->sizeDelta, glm::vec2(50.f, 10.f));
}

}  // namespace
