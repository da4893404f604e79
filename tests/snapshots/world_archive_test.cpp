// The world archive as a reader apart from the writer finds it, on every OS.
#include "snapshots/world_archive.h"

#include <gtest/gtest.h>

#include "snapshots/world_archive_fixture.h"
#include "support/time_zone.h"

namespace quarn::test {
namespace {

TEST_F(WorldArchiveTest, TheWorldIsAtTheRootWithFoldersTimesAndUtf8Names) {
    // ZIP entries hold DOS times in local time, so the zone must be fixed before the archive is
    // written for the expected Berlin times to match.
    ScopedTimeZone berlin(BERLIN_ZONE);
    const std::vector<ExpectedEntry> expected = write_sample_world();

    write_world_archive(world(), archive());

    expect_sample_entries(read_zip(archive()), expected);
}

TEST_F(WorldArchiveTest, LargeFilesCompressedInPiecesReadBackWhole) {
    const std::vector<std::string> contents = write_large_files();

    // A fixed thread count keeps the run independent of the machine's processors.
    write_world_archive(world(), archive(), ArchiveOptions{.threads = 3});

    // Compares each entry's size and CRC with the contents written, not the bytes themselves.
    expect_large_files(read_zip(archive()), contents);
}

TEST_F(WorldArchiveTest, AnEmptyFolderGivesAnArchiveWithoutEntries) {
    std::filesystem::create_directories(world());
    write_world_archive(world(), archive());
    EXPECT_TRUE(read_zip(archive()).empty());
}

}  // namespace
}  // namespace quarn::test
