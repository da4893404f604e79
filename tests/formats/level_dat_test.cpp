// The versions a level.dat records, read from files made by the tests' NBT writer.
#include "formats/level_dat.h"

#include <gtest/gtest.h>

#include "formats/leveldb_manifest.h"
#include "support/world_bytes.h"

namespace quarn {
namespace {

using test::NbtWriter;

TEST(LevelDatVersions, ReadsBothTagsAtTheRootAndNothingElse) {
    NbtWriter nbt;
    nbt.begin_compound("")
        .string("LevelName", "Sky Farm")
        .int_list("MinimumCompatibleClientVersion", {1, 21, 0, 0, 0})
        .begin_compound("abilities")
        .int_list("lastOpenedWithVersion", {9, 9, 9})  // not the root's: ignored
        .end_compound()
        .int_list("lastOpenedWithVersion", {1, 26, 10, 2, 0})
        .end_compound();
    LevelVersions versions = read_level_versions(test::level_dat_bytes_around(nbt.bytes()));
    EXPECT_EQ(versions.last_opened, (std::vector<long long>{1, 26, 10, 2, 0}));
    EXPECT_EQ(versions.minimum_client, (std::vector<long long>{1, 21, 0, 0, 0}));

    // The documented level.dat of the tests' worlds.
    versions = read_level_versions(test::level_dat_bytes("World"));
    EXPECT_EQ(versions.last_opened, (std::vector<long long>{1, 21, 50, 7, 0}));
    EXPECT_FALSE(versions.minimum_client.has_value());

    // Missing, or of another kind: nothing.
    NbtWriter other;
    other.begin_compound("").string("lastOpenedWithVersion", "1.21.50").end_compound();
    EXPECT_FALSE(read_level_versions(test::level_dat_bytes_around(other.bytes())).last_opened.has_value());
    EXPECT_THROW(read_level_versions("short"), FormatError);
    std::string cut = test::level_dat_bytes("World");
    EXPECT_THROW(read_level_versions(cut.substr(0, cut.size() - 3)), FormatError);
}

}  // namespace
}  // namespace quarn
