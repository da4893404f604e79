// The world archive on Linux: links, pipes and unreadable files in the world, and other programs'
// readers (Python's zipfile, Info-ZIP's unzip, 7-Zip) reading the same archives.
#include "snapshots/world_archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "snapshots/world_archive_fixture.h"
#include "support/run_program.h"
#include "support/time_zone.h"
#include "support/zip_tools.h"

namespace quarn::test {
namespace {

namespace fs = std::filesystem;

TEST_F(WorldArchiveTest, EveryReaderSeesTheWorldAtTheRootWithFoldersTimesAndUtf8Names) {
    ScopedTimeZone berlin(BERLIN_ZONE);
    std::vector<ExpectedEntry> expected = write_sample_world([&] {
        ASSERT_EQ(::mkfifo((world() / "db" / "pipe").c_str(), 0644), 0);  // not a regular file: left out, never opened
        fs::create_symlink("level.dat", world() / "link.txt");            // a link to a file: the file's content
        fs::create_directory_symlink("db", world() / "linked_db");        // a link to a folder: left out
    });
    const auto level_dat =
        std::find_if(expected.begin(), expected.end(), [](const auto& e) { return e.name == "level.dat"; });
    expected.push_back({"link.txt", level_dat->data});
    std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.name < b.name; });

    write_world_archive(world(), archive());

    expect_sample_entries(read_zip(archive()), expected);
    expect_sample_entries(read_with_python(archive()), expected);
    ReaderVerdict unzip = unzip_test(archive());
    EXPECT_EQ(unzip.exit_code, 0) << unzip.output;
    ReaderVerdict seven_zip = seven_zip_test(archive());
    EXPECT_EQ(seven_zip.exit_code, 0) << seven_zip.output;
    std::vector<std::string> names;
    for (const auto& want : expected) names.push_back(want.name);
    EXPECT_EQ(unzip_names(archive()), names);
}

TEST_F(WorldArchiveTest, OtherReadersReadLargeFilesCompressedInPiecesWhole) {
    const std::vector<std::string> contents = write_large_files();

    write_world_archive(world(), archive(), ArchiveOptions{.threads = 3});

    expect_large_files(read_with_python(archive()), contents);
    EXPECT_EQ(unzip_test(archive()).exit_code, 0);
}

TEST_F(WorldArchiveTest, OtherReadersReadAnArchiveWithoutEntries) {
    fs::create_directories(world());
    write_world_archive(world(), archive());
    EXPECT_TRUE(read_with_python(archive()).empty());
    EXPECT_EQ(seven_zip_test(archive()).exit_code, 0);
}

TEST_F(WorldArchiveTest, AFileThatCannotBeReadFailsWithTheReasonAndItsName) {
    // Reading /proc/self/mem from its start fails with EIO for every user, root included.
    write_file(world() / "db" / "000001.ldb", "fine");
    fs::create_symlink("/proc/self/mem", world() / "db" / "broken.ldb");
    try {
        write_world_archive(world(), archive());
        FAIL() << "the archive was written";
    } catch (const std::runtime_error& failure) {
        EXPECT_STREQ(failure.what(), "Input/output error: db/broken.ldb");
    }
}

TEST_F(WorldArchiveTest, OtherReadersReadTheZip64FieldsOfAFileOfFourGiBOrMore) {
    const std::uint64_t huge = write_huge_world();

    write_world_archive(world(), archive());

    // Reading all of it back would take the readers tens of seconds, so they check the headers.
    std::vector<ReadEntry> entries = read_with_python(archive(), ZipData::skipped);
    ASSERT_EQ(names_of(entries), (std::vector<std::string>{"huge.bin", "z.txt"}));
    EXPECT_EQ(entries[0].size, huge);
    EXPECT_EQ(entries[0].method, 8);
    ProgramRun listing = run_program({"unzip", "-Z", "-l", archive().string()});
    EXPECT_EQ(listing.exit_code, 0) << listing.output;
    EXPECT_NE(listing.output.find(std::to_string(huge)), std::string::npos) << listing.output;
    ProgramRun last = run_program({"unzip", "-p", archive().string(), "z.txt"});
    EXPECT_EQ(last.output, "after");
}

TEST_F(WorldArchiveTest, OtherReadersReadTheZip64EndRecordsOfMoreThan65535Entries) {
    const std::size_t count = write_many_files();

    write_world_archive(world(), archive());

    std::vector<ReadEntry> entries = read_with_python(archive(), ZipData::skipped);
    ASSERT_EQ(entries.size(), count);
    EXPECT_EQ(entries.back().name, "~last.txt");
    for (auto verdict : {unzip_test(archive()), seven_zip_test(archive())}) {
        EXPECT_EQ(verdict.exit_code, 0) << verdict.output;
    }
}

// The largest archives: a few seconds here, far longer under Wine.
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
