#include "server/held_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarn {
namespace {

const std::vector<HeldFile> FILES{{"db/000005.ldb", 1234},  {"db/CURRENT", 16},       {"db/MANIFEST-000004", 92},
                                  {"db/000006.log", 50001}, {"level.dat", 2110},      {"levelname.txt", 13},
                                  {"db/000007.ldb", 0},     {"world_icon.jpeg", 4096}};

std::string listed(const std::string& folder, const std::vector<HeldFile>& files) {
    std::string text;
    for (const HeldFile& file : files) {
        if (!text.empty()) text += ", ";
        text += folder + "/" + file.path + ":" + std::to_string(file.length);
    }
    return text;
}

TEST(HeldFiles, ParsesAWholeListAndRefusesEverythingElse) {
    EXPECT_EQ(parse_held_files(listed("Bedrock level", FILES), "Bedrock level"), FILES);
    // A folder's name may hold ", " and ":" itself: entries begin where the folder's name does.
    const std::string odd = "My, world: 2";
    EXPECT_EQ(parse_held_files(listed(odd, FILES), odd), FILES);
    auto backslashes = parse_held_files("Bedrock level\\db\\CURRENT:16", "Bedrock level");
    ASSERT_TRUE(backslashes);
    EXPECT_EQ(backslashes->front().path, "db/CURRENT");

    const char* refused[] = {
        "",
        "Bedrock level/db/CURRENT",              // no length
        "Bedrock level/db/CURRENT:",             // cut before its length
        "Bedrock level/db/CURRENT:16,",          // cut after an entry
        "Bedrock level/db/CURRENT:16, Bedrock",  // cut inside the next
        "Bedrock level/db/CURRENT:1x",
        "Other world/db/CURRENT:16",
        "Bedrock level/../secret:16",
        "Bedrock level/db/./CURRENT:16",
        "Bedrock level//CURRENT:16",
        "Bedrock level/C:/Windows/x:16",
        "Bedrock level/:16",
        "Bedrock level/db/CURRENT:99999999999999999999",
    };
    for (const char* text : refused) EXPECT_EQ(parse_held_files(text, "Bedrock level"), std::nullopt) << text;
}

// However the console wrapped the list, at every width, the lines join into the list it printed,
// and the first line after it is no part of it.
TEST(HeldFiles, JoinsTheListWrappedAtAnyWidth) {
    const std::string text = listed("Bedrock level", FILES);
    for (std::size_t width = 1; width <= text.size(); ++width) {
        HeldFilesReader reader("Bedrock level");
        for (std::size_t at = 0; at < text.size(); at += width)
            ASSERT_TRUE(reader.take(text.substr(at, width))) << "width " << width << " at " << at;
        EXPECT_EQ(reader.files(), FILES) << "width " << width;
        EXPECT_FALSE(reader.take("Player connected: Steve, xuid: 1")) << "width " << width;
        EXPECT_FALSE(reader.take("Changes to the level are resumed.")) << "width " << width;
        EXPECT_EQ(reader.files(), FILES) << "width " << width;
    }
}

TEST(HeldFiles, AListNotYetWholeTakesAnyLine) {
    HeldFilesReader reader("Bedrock level");
    EXPECT_TRUE(reader.empty());
    EXPECT_TRUE(reader.take("Bedrock level/db/CURRENT:16, Bedrock level/lev"));
    EXPECT_EQ(reader.files(), std::nullopt);
    EXPECT_TRUE(reader.take("el.dat:2110"));
    EXPECT_EQ(reader.files(), (std::vector<HeldFile>{{"db/CURRENT", 16}, {"level.dat", 2110}}));
    // A length cut short goes on with its digits.
    EXPECT_TRUE(reader.take("5"));
    EXPECT_EQ(reader.files(), (std::vector<HeldFile>{{"db/CURRENT", 16}, {"level.dat", 21105}}));
}

}  // namespace
}  // namespace quarn
