#pragma once
// Worlds of every shape the archive writer must handle, and what a reader must find in their
// archives, for the tests on every OS and the Linux tests that ask other programs' readers.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/utf8_path.h"
#include "formats/raw_deflate.h"
#include "snapshots/world_archive.h"
#include "support/environment.h"
#include "support/sandbox.h"
#include "support/zip_reader.h"

namespace quarn::test {

// 2024-01-05 13:45:03 UTC: 14:45:03 in Berlin (winter time), 14:45:02 in DOS time's two-second steps.
inline constexpr std::int64_t WINTER_MOMENT = 1'704'462'303;
inline constexpr std::array<int, 6> WINTER_DOS = {2024, 1, 5, 14, 45, 2};
// 2024-07-01 13:30:01 UTC: 15:30:01 in Berlin (summer time), 15:30:00 in DOS time.
inline constexpr std::int64_t SUMMER_MOMENT = 1'719'840'601;
inline constexpr std::array<int, 6> SUMMER_DOS = {2024, 7, 1, 15, 30, 0};

// Text-like bytes with long repeats, so Deflate has something to find across piece borders, mixed with noise.
inline std::string mixed_bytes(std::size_t size, unsigned seed) {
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

// One entry a reader must find, in archive order.
struct ExpectedEntry {
    std::string name;
    std::optional<std::string> data;  // std::nullopt: a folder
};

class WorldArchiveTest : public SandboxTest {
protected:
    std::filesystem::path world() const { return root() / "world"; }
    std::filesystem::path archive() const { return root() / "world.zip"; }

    static void set_modified(const std::filesystem::path& path, std::int64_t seconds) {
        set_modification_time(path, std::chrono::sys_seconds(std::chrono::seconds(seconds)));
    }

    // A world of binary and text files, an empty file, empty folders and names outside ASCII, its
    // files at WINTER_MOMENT and its folders at SUMMER_MOMENT. `more` adds entries before the times
    // are set (a new entry changes its folder's time). Returns what the archive must hold.
    std::vector<ExpectedEntry> write_sample_world(const std::function<void()>& more = {}) {
        const std::string level_dat = std::string("\x0a\x00\x00\xff binary", 11) + std::string(3000, '\x01');
        const std::string table = mixed_bytes(200'000, 1);
        write_file(world() / "level.dat", level_dat);
        write_file(world() / "levelname.txt", "Größe Welt");
        write_file(world() / "db" / "000005.ldb", table);
        write_file(world() / "db" / "LOCK", "");
        write_file(world() / path_from_utf8("Ünïcødé") / path_from_utf8("日本.txt"), "こんにちは");
        std::filesystem::create_directories(world() / "db" / "lost");
        std::filesystem::create_directories(world() / "resource_packs");
        if (more) more();
        for (const char* file : {"level.dat", "levelname.txt", "db/000005.ldb", "db/LOCK", "Ünïcødé/日本.txt"}) {
            set_modified(world() / path_from_utf8(file), WINTER_MOMENT);
        }
        for (const char* folder : {"db/lost", "db", "resource_packs", "Ünïcødé"}) {
            set_modified(world() / path_from_utf8(folder), SUMMER_MOMENT);
        }
        return {
            {"db/", std::nullopt},
            {"db/000005.ldb", table},
            {"db/LOCK", ""},
            {"db/lost/", std::nullopt},
            {"level.dat", level_dat},
            {"levelname.txt", "Größe Welt"},
            {"resource_packs/", std::nullopt},
            {"Ünïcødé/", std::nullopt},
            {"Ünïcødé/日本.txt", "こんにちは"},
        };
    }

    // Each entry as the sample world's archive must describe it (in Berlin's time zone).
    static void expect_sample_entries(const std::vector<ReadEntry>& entries,
                                      const std::vector<ExpectedEntry>& expected) {
        ASSERT_EQ(entries.size(), expected.size()) << ::testing::PrintToString(names_of(entries));
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const ReadEntry& entry = entries[i];
            const ExpectedEntry& want = expected[i];
            const bool folder = !want.data;
            SCOPED_TRACE(want.name);
            EXPECT_EQ(entry.name, want.name);
            EXPECT_EQ(entry.is_dir, folder);
            EXPECT_EQ(entry.method, folder ? 0 : 8);
            EXPECT_EQ((entry.flags & 0x800) != 0, want.name.starts_with("Ü"));
            EXPECT_EQ(entry.date_time, folder ? SUMMER_DOS : WINTER_DOS);
            EXPECT_EQ(entry.extended_mtime, folder ? SUMMER_MOMENT : WINTER_MOMENT);
            EXPECT_EQ(entry.size, folder ? 0u : want.data->size());
            EXPECT_EQ(entry.crc, crc_of(folder ? "" : *want.data));
            if (!folder && want.data->size() <= 65536) {
                EXPECT_TRUE(entry.data == want.data);
            }
            EXPECT_EQ(entry.mode, folder ? 040755u : 0100644u);
            EXPECT_EQ(entry.dos_attributes & 0x10u, folder ? 0x10u : 0u);
        }
    }

    // Files around the size up to which a file is compressed whole, and around the piece size beyond
    // it. Returns their contents, named "f0", "f1", ... in the world.
    std::vector<std::string> write_large_files() {
        const std::vector<std::size_t> sizes = {1, 4u << 20, (4u << 20) + 1, 6u << 20, (6u << 20) + 32767, 9'000'001};
        std::vector<std::string> contents;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            contents.push_back(mixed_bytes(sizes[i], static_cast<unsigned>(i)));
            write_file(world() / ("f" + std::to_string(i)), contents.back());
        }
        return contents;
    }

    static void expect_large_files(const std::vector<ReadEntry>& entries, const std::vector<std::string>& contents) {
        ASSERT_EQ(entries.size(), contents.size());
        for (std::size_t i = 0; i < contents.size(); ++i) {
            EXPECT_EQ(entries[i].size, contents[i].size()) << i;
            EXPECT_EQ(entries[i].crc, crc_of(contents[i])) << i;
        }
    }

    // A sparse file of 4 GiB and more, then "z.txt" holding "after". A sparse file takes no disk
    // space and its zeros compress fast; sizes beyond 32 bits need the ZIP64 fields. Returns its size.
    std::uint64_t write_huge_world() {
        const std::uint64_t huge = (4ull << 30) + 12345;
        write_file(world() / "huge.bin", "");
        std::filesystem::resize_file(world() / "huge.bin", huge);
        write_file(world() / "z.txt", "after");
        return huge;
    }

    // More entries than the classic end record counts (65534: 65535 there means "see the ZIP64
    // record"), the last one "~last.txt". Returns how many.
    std::size_t write_many_files() {
        const int count = 65'535;
        std::filesystem::create_directories(world());
        for (int i = 0; i < count; ++i) std::ofstream(world() / std::to_string(i));
        write_file(world() / "~last.txt", "the end");
        return count + 1;
    }

    static std::uint32_t crc_of(const std::string& bytes) {
        return crc32_of({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
    }
};

}  // namespace quarn::test
