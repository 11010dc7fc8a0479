// The compact tree of a long list read in pieces on threads: the same tree as the whole text read
// at once, and the same refusal where the text is not JSON.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/files/json_view.h"

namespace {

using engine::Json;
using engine::JsonDoc;
using engine::JsonSplit;

// A scene-like text whose "objects" list is long enough to be cut; `split` marks its elements.
std::string LongList(JsonSplit& split, int count) {
    std::string text = R"({"scene":"S","objects":[)";
    split.key = "objects";
    split.begin = text.size();
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            split.commas.push_back(text.size());
            text += ',';
        }
        const std::string n = std::to_string(i);
        // Strings that hold what a cut must not fall on, a repeated key, every kind of number.
        text += R"({"name":"O)" + n + R"(","note":"a, [b] {c} \"d\"","x":)" + n + R"(,"x":-)" + n +
                R"(,"f":1.5e3,"u":18446744073709551615,"ok":true,"no":null,"e":"\u00e9",)" +
                R"("children":[{"name":"C","list":[1,[2,[3]],{}]}],"empty":[]})";
    }
    split.end = text.size();
    return text + R"(],"globals":{}})";
}

TEST(JsonDocThreads, ALongListReadInPiecesIsTheTreeOfTheWholeText) {
    JsonSplit split;
    const std::string text = LongList(split, 6000);
    JsonDoc pieces, whole;
    ASSERT_TRUE(pieces.Parse(text, &split));
    ASSERT_TRUE(whole.Parse(text));
    const Json expected = Json::parse(text);
    EXPECT_EQ(pieces.Root().ToJson(), expected);
    EXPECT_EQ(whole.Root().ToJson(), expected);
    // Read through the views as the scene reader reads.
    const auto objects = pieces.Root()["objects"];
    ASSERT_EQ(objects.size(), 6000u);
    EXPECT_EQ(objects[4321]["name"].str(), "O4321");
    EXPECT_EQ(objects[4321]["x"].get<double>(), -4321.0);
    size_t seen = 0;
    for (const auto& o : objects) seen += o["children"][0]["list"][1][1].is_array() ? 1 : 0;
    EXPECT_EQ(seen, 6000u);
}

TEST(JsonDocThreads, AFaultAtACutIsRefusedAsTheWholeTextRefusesIt) {
    JsonSplit whole;
    const std::string list = LongList(whole, 3000);
    const std::string head = list.substr(0, whole.begin);
    const std::string elements = list.substr(whole.begin, whole.end - whole.begin);
    const std::string tail = list.substr(whole.end);
    struct Case {
        const char* name;
        std::string body;  // the list's elements, with the fault
        size_t cut;        // where in the body the list is cut: at the fault
    };
    const std::vector<Case> cases = {
        {"two commas", elements + ",," + elements, elements.size()},
        {"a trailing comma", elements + "," + elements + ",", 2 * elements.size() + 1},
        {"a leading comma", "," + elements + "," + elements, elements.size() + 1},
    };
    for (const auto& c : cases) {
        const std::string text = head + c.body + tail;
        JsonSplit split;
        split.key = "objects";
        split.begin = head.size();
        split.end = head.size() + c.body.size();
        split.commas = {head.size() + c.cut};
        JsonDoc doc;
        EXPECT_FALSE(Json::accept(text)) << c.name;
        EXPECT_FALSE(doc.Parse(text, &split)) << c.name;
    }
}

}  // namespace
