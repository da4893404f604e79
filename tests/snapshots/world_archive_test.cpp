// The world archive as a reader apart from the writer finds it, on every OS.
#include "snapshots/world_archive.h"

#include <gtest/gtest.h>

#include "snapshots/world_archive_fixture.h"
#include "support/time_zone.h"

namespace quarn::test {
namespace {

TEST_F(WorldArchiveTest, TheWorldIsAtTheRootWithFoldersTimesAndUtf8Names) {
    ScopedTimeZone berlin(berlin_zone);
    const std::vector<ExpectedEntry> expected = write_sample_world();

    write_world_archive(world(), archive());

    expect_sample_entries(read_zip(archive()), expected);
}

TEST_F(WorldArchiveTest, LargeFilesCompressedInPiecesReadBackWhole) {
    const std::vector<std::string> contents = write_large_files();

    write_world_archive(world(), archive(), ArchiveOptions{.threads = 3});

    expect_large_files(read_zip(archive()), contents);
}

TEST_F(WorldArchiveTest, AnEmptyFolderGivesAnArchiveWithoutEntries) {
    std::filesystem::create_directories(world());
    write_world_archive(world(), archive());
    EXPECT_TRUE(read_zip(archive()).empty());
}

TEST_F(WorldArchiveTest, Zip64ForAFileOfFourGiBOrMore) {
    const std::uint64_t huge = write_huge_world();

    write_world_archive(world(), archive());

    // Reading 4 GiB back would take long; the headers and the entry behind it tell enough.
    std::vector<ReadEntry> entries = read_zip(archive(), ZipData::skipped);
    ASSERT_EQ(names_of(entries), (std::vector<std::string>{"huge.bin", "z.txt"}));
    EXPECT_EQ(entries[0].size, huge);
    EXPECT_EQ(entries[0].method, 8);
    EXPECT_EQ(read_zip_entry(archive(), "z.txt"), "after");
}

TEST_F(WorldArchiveTest, Zip64EndRecordsForMoreThan65535Entries) {
    const std::size_t count = write_many_files();

    write_world_archive(world(), archive());

    std::vector<ReadEntry> entries = read_zip(archive(), ZipData::skipped);
    ASSERT_EQ(entries.size(), count);
    EXPECT_EQ(entries.back().name, "~last.txt");
    EXPECT_EQ(read_zip_entry(archive(), "~last.txt"), "the end");
}

}  // namespace
}  // namespace quarn::test
