// A resolution in a scene file is two integers, each checked against the int range before use.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "settings/display_dropdowns.h"

namespace {

TEST(ResolutionCodec, ReadsTwoIntegersInTheIntRangeAndLeavesTheValueOnAnError) {
    struct Row {
        const char* text;
        bool ok;
    };
    for (const Row& row :
         {Row{"[1920, 1080]", true}, Row{"[4294967297, 1080]", false}, Row{"[1920, -2147483649]", false},
          Row{"[18446744073709551615, 1]", false}, Row{"[1920]", false}}) {
        SCOPED_TRACE(row.text);
        std::pair<int, int> v{7, 7};
        engine::LoadContext ctx;
        const std::string error = engine::FieldCodec<std::pair<int, int>>::Read(engine::Json::parse(row.text), v, ctx);
        EXPECT_EQ(error.empty(), row.ok) << error;
        EXPECT_EQ(v, row.ok ? std::pair(1920, 1080) : std::pair(7, 7));
    }
}

}  // namespace
