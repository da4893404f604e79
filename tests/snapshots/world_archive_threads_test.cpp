#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "platform/utf8_path.h"
#include "formats/raw_deflate.h"
#include "snapshots/world_archive.h"
#include "support/sandbox.h"
#include "support/zip_reader.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

// Bytes that compress somewhat, different for each seed.
std::string some_bytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    const std::string words = "minecraft:stone minecraft:dirt Größe 世界 ";
    std::string bytes;
    while (bytes.size() < size) {
        bytes +=
            random() % 3 == 0 ? std::string(1, static_cast<char>(random())) : words.substr(random() % words.size());
    }
    bytes.resize(size);
    return bytes;
}

class WorldArchiveThreadsTest : public test::SandboxTest {};

// Worker threads compress and end inside every export; a count given here (as on a machine with one or two
// processors) must neither change the archive nor leave anything behind that breaks the process later.
TEST_F(WorldArchiveThreadsTest, EveryThreadCountWritesTheSameArchiveAndItReadsBackAsTheWorld) {
    const fs::path world = root() / path_from_utf8("wörld-世界");
    std::map<std::string, std::string> expected;
    auto add = [&](const std::string& name, std::string bytes) {
        test::write_file(world / path_from_utf8(name), bytes);
        expected[name] = std::move(bytes);
    };
    // Enough small files for several batches, and one file large enough to go in pieces.
    for (unsigned i = 0; i < 600; ++i) add("db/ファイル ü " + std::to_string(i) + ".ldb", some_bytes(3000, i));
    add("db/large ñ.ldb", some_bytes(5 * 1024 * 1024 + 123, 1000));
    add("levelname.txt", "Ünïcödé-世界");
    expected["db/"] = "";

    std::string first;
    for (std::size_t threads : {1, 2, 3, 0}) {
        const fs::path archive = root() / ("world " + std::to_string(threads) + ".zip");
        write_world_archive(world, archive, ArchiveOptions{.threads = threads});
        std::string bytes = test::read_file(archive);
        if (first.empty()) {
            first = bytes;
            // Read back with minizip, each CRC checked.
            std::vector<test::ReadEntry> entries = test::read_zip(archive);
            EXPECT_EQ(entries.size(), expected.size());
            for (const test::ReadEntry& entry : entries) {
                auto want = expected.find(entry.name);
                ASSERT_NE(want, expected.end()) << entry.name;
                const std::string& data = want->second;
                EXPECT_EQ(entry.size, data.size()) << entry.name;
                EXPECT_EQ(entry.crc, crc32_of({reinterpret_cast<const unsigned char*>(data.data()), data.size()}))
                    << entry.name;
                if (entry.data) {
                    EXPECT_TRUE(*entry.data == data) << entry.name;
                }
            }
        } else {
            EXPECT_TRUE(bytes == first) << threads << " threads wrote another archive";
        }
    }
}

}  // namespace
}  // namespace quarn
