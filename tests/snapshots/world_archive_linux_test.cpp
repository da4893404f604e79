#include "snapshots/world_archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <random>

#include "snapshots/raw_deflate.h"
#include "support/run_program.h"
#include "support/sandbox.h"
#include "support/time_zone.h"
#include "support/zip_readers.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

// 2024-01-05 13:45:03 UTC: 14:45:03 in Berlin (winter time), 14:45:02 in DOS time's two-second steps.
constexpr std::int64_t winter_moment = 1'704'462'303;
constexpr std::array<int, 6> winter_dos = {2024, 1, 5, 14, 45, 2};
// 2024-07-01 13:30:01 UTC: 15:30:01 in Berlin (summer time), 15:30:00 in DOS time.
constexpr std::int64_t summer_moment = 1'719'840'601;
constexpr std::array<int, 6> summer_dos = {2024, 7, 1, 15, 30, 0};

void set_modified(const fs::path& path, std::int64_t seconds) {
    auto moment = std::chrono::sys_seconds(std::chrono::seconds(seconds));
    fs::last_write_time(path, std::chrono::file_clock::from_sys(moment));
}

// Text-like bytes with long repeats, so Deflate has something to find across piece borders, mixed with noise.
std::string mixed_bytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    const std::string phrase = "minecraft:stone minecraft:dirt minecraft:grass_block BlockEntity Chunk ";
    std::string bytes;
    bytes.reserve(size);
    while (bytes.size() < size) {
        if (random() % 4 == 0) {
            for (int i = 0; i < 64; ++i) bytes.push_back(static_cast<char>(random()));
        } else {
            bytes += phrase.substr(random() % phrase.size());
        }
    }
    bytes.resize(size);
    return bytes;
}

std::uint32_t crc_of(const std::string& bytes) {
    return crc32_of({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
}

class WorldArchiveTest : public test::SandboxTest {
protected:
    fs::path world() const { return root() / "world"; }
    fs::path archive() const { return root() / "world.zip"; }
};

TEST_F(WorldArchiveTest, EveryReaderSeesTheWorldAtTheRootWithFoldersTimesAndUtf8Names) {
    test::ScopedTimeZone berlin(test::berlin_zone);
    const std::string level_dat = std::string("\x0a\x00\x00\xff binary", 11) + std::string(3000, '\x01');
    const std::string table = mixed_bytes(200'000, 1);
    test::write_file(world() / "level.dat", level_dat);
    test::write_file(world() / "levelname.txt", "Größe Welt");
    test::write_file(world() / "db" / "000005.ldb", table);
    test::write_file(world() / "db" / "LOCK", "");
    test::write_file(world() / "Ünïcødé" / "日本.txt", "こんにちは");
    fs::create_directories(world() / "db" / "lost");
    fs::create_directories(world() / "resource_packs");
    ASSERT_EQ(::mkfifo((world() / "db" / "pipe").c_str(), 0644), 0);  // not a regular file: left out, never opened
    fs::create_symlink("level.dat", world() / "link.txt");              // a link to a file: the file's content
    fs::create_directory_symlink("db", world() / "linked_db");          // a link to a folder: left out
    for (const char* file : {"level.dat", "levelname.txt", "db/000005.ldb", "db/LOCK", "Ünïcødé/日本.txt"}) {
        set_modified(world() / file, winter_moment);
    }
    for (const char* folder : {"db/lost", "db", "resource_packs", "Ünïcødé"}) set_modified(world() / folder, summer_moment);

    write_world_archive(world(), archive());

    struct Expected {
        std::string name;
        std::optional<std::string> data;  // nullopt: a folder
    };
    const std::vector<Expected> expected = {
        {"db/", std::nullopt},
        {"db/000005.ldb", table},
        {"db/LOCK", ""},
        {"db/lost/", std::nullopt},
        {"level.dat", level_dat},
        {"levelname.txt", "Größe Welt"},
        {"link.txt", level_dat},
        {"resource_packs/", std::nullopt},
        {"Ünïcødé/", std::nullopt},
        {"Ünïcødé/日本.txt", "こんにちは"},
    };
    std::vector<test::ReadEntry> entries = test::read_with_python(archive());
    ASSERT_EQ(entries.size(), expected.size()) << ::testing::PrintToString(test::names_of(entries));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const test::ReadEntry& entry = entries[i];
        const Expected& want = expected[i];
        const bool folder = !want.data;
        SCOPED_TRACE(want.name);
        EXPECT_EQ(entry.name, want.name);
        EXPECT_EQ(entry.is_dir, folder);
        EXPECT_EQ(entry.method, folder ? 0 : 8);
        EXPECT_EQ((entry.flags & 0x800) != 0, want.name.starts_with("Ü"));
        EXPECT_EQ(entry.date_time, folder ? summer_dos : winter_dos);
        EXPECT_EQ(entry.extended_mtime, folder ? summer_moment : winter_moment);
        EXPECT_EQ(entry.size, folder ? 0u : want.data->size());
        EXPECT_EQ(entry.crc, crc_of(folder ? "" : *want.data));
        if (!folder && want.data->size() <= 65536) {
            EXPECT_TRUE(entry.data == want.data);
        }
        EXPECT_EQ(entry.mode, folder ? 040755u : 0100644u);
        EXPECT_EQ(entry.dos_attributes & 0x10u, folder ? 0x10u : 0u);
    }

    test::ReaderVerdict unzip = test::unzip_test(archive());
    EXPECT_EQ(unzip.exit_code, 0) << unzip.output;
    test::ReaderVerdict seven_zip = test::seven_zip_test(archive());
    EXPECT_EQ(seven_zip.exit_code, 0) << seven_zip.output;
    std::vector<std::string> names;
    for (const auto& want : expected) names.push_back(want.name);
    EXPECT_EQ(test::unzip_names(archive()), names);
}

TEST_F(WorldArchiveTest, LargeFilesCompressedInPiecesReadBackWhole) {
    // Around the size up to which a file is compressed whole, and around the piece size beyond it.
    const std::vector<std::size_t> sizes = {1, 4u << 20, (4u << 20) + 1, 6u << 20, (6u << 20) + 32767, 9'000'001};
    std::vector<std::string> contents;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        contents.push_back(mixed_bytes(sizes[i], static_cast<unsigned>(i)));
        test::write_file(world() / ("f" + std::to_string(i)), contents.back());
    }

    write_world_archive(world(), archive(), ArchiveOptions{.threads = 3});

    std::vector<test::ReadEntry> entries = test::read_with_python(archive());
    ASSERT_EQ(entries.size(), sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        EXPECT_EQ(entries[i].size, sizes[i]) << i;
        EXPECT_EQ(entries[i].crc, crc_of(contents[i])) << i;
    }
    EXPECT_EQ(test::unzip_test(archive()).exit_code, 0);
}

TEST_F(WorldArchiveTest, AnEmptyFolderGivesAnArchiveWithoutEntries) {
    fs::create_directories(world());
    write_world_archive(world(), archive());
    EXPECT_TRUE(test::read_with_python(archive()).empty());
    EXPECT_EQ(test::seven_zip_test(archive()).exit_code, 0);
}

TEST_F(WorldArchiveTest, AFileThatCannotBeReadFailsWithTheReasonAndItsName) {
    // Reading /proc/self/mem from its start fails with EIO for every user, root included.
    test::write_file(world() / "db" / "000001.ldb", "fine");
    fs::create_symlink("/proc/self/mem", world() / "db" / "broken.ldb");
    try {
        write_world_archive(world(), archive());
        FAIL() << "the archive was written";
    } catch (const std::runtime_error& failure) {
        EXPECT_STREQ(failure.what(), "Input/output error: db/broken.ldb");
    }
}

TEST_F(WorldArchiveTest, Zip64ForAFileOfFourGiBOrMore) {
    // A sparse file takes no disk space, and its zeros compress fast. Reading all of it back would take the
    // readers tens of seconds, so they check the headers: sizes beyond 32 bits need the ZIP64 fields.
    const std::uint64_t huge = (4ull << 30) + 12345;
    test::write_file(world() / "huge.bin", "");
    fs::resize_file(world() / "huge.bin", huge);
    test::write_file(world() / "z.txt", "after");

    write_world_archive(world(), archive());

    std::vector<test::ReadEntry> entries = test::read_with_python(archive(), /*headers_only=*/true);
    ASSERT_EQ(test::names_of(entries), (std::vector<std::string>{"huge.bin", "z.txt"}));
    EXPECT_EQ(entries[0].size, huge);
    EXPECT_EQ(entries[0].method, 8);
    test::ProgramRun listing = test::run_program({"unzip", "-Z", "-l", archive().string()});
    EXPECT_EQ(listing.exit_code, 0) << listing.output;
    EXPECT_NE(listing.output.find(std::to_string(huge)), std::string::npos) << listing.output;
    test::ProgramRun last = test::run_program({"unzip", "-p", archive().string(), "z.txt"});
    EXPECT_EQ(last.output, "after");
}

TEST_F(WorldArchiveTest, Zip64EndRecordsForMoreThan65535Entries) {
    // The classic end record counts to 65534: 65535 there means "see the ZIP64 record".
    const int count = 65'535;
    fs::create_directories(world());
    for (int i = 0; i < count; ++i) std::ofstream(world() / std::to_string(i));
    test::write_file(world() / "~last.txt", "the end");

    write_world_archive(world(), archive());

    std::vector<test::ReadEntry> entries = test::read_with_python(archive(), /*headers_only=*/true);
    ASSERT_EQ(entries.size(), count + 1u);
    EXPECT_EQ(entries.back().name, "~last.txt");
    for (auto verdict : {test::unzip_test(archive()), test::seven_zip_test(archive())}) {
        EXPECT_EQ(verdict.exit_code, 0) << verdict.output;
    }
}

}  // namespace
}  // namespace quarn
