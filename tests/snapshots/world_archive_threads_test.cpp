#include <gtest/gtest.h>
#include <minizip/unzip.h>

#include <map>
#include <memory>
#include <random>
#include <string>

#include "platform/utf8_path.h"
#include "snapshots/world_archive.h"
#include "support/sandbox.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

// Every entry read back with minizip, CRCs checked: name -> bytes (folders end in "/" and have none).
std::map<std::string, std::string> read_back(const fs::path& archive) {
    std::map<std::string, std::string> entries;
    std::unique_ptr<void, int (*)(unzFile)> zip(unzOpen64(archive.string().c_str()), unzClose);
    if (!zip) {
        ADD_FAILURE() << "cannot open " << archive;
        return entries;
    }
    for (int at = unzGoToFirstFile(zip.get()); at == UNZ_OK; at = unzGoToNextFile(zip.get())) {
        unz_file_info64 info{};
        char name[512];
        EXPECT_EQ(unzGetCurrentFileInfo64(zip.get(), &info, name, sizeof name, nullptr, 0, nullptr, 0), UNZ_OK);
        std::string bytes(info.uncompressed_size, '\0');
        EXPECT_EQ(unzOpenCurrentFile(zip.get()), UNZ_OK) << name;
        if (!bytes.empty()) {
            EXPECT_EQ(unzReadCurrentFile(zip.get(), bytes.data(), static_cast<unsigned>(bytes.size())),
                      static_cast<int>(bytes.size()))
                << name;
        }
        EXPECT_EQ(unzCloseCurrentFile(zip.get()), UNZ_OK) << "bad CRC: " << name;
        entries[name] = bytes;
    }
    return entries;
}

// Bytes that compress somewhat, different for each seed.
std::string some_bytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    const std::string words = "minecraft:stone minecraft:dirt Größe 世界 ";
    std::string bytes;
    while (bytes.size() < size) {
        bytes += random() % 3 == 0 ? std::string(1, static_cast<char>(random())) : words.substr(random() % words.size());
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
            std::map<std::string, std::string> entries = read_back(archive);
            EXPECT_EQ(entries.size(), expected.size());
            for (const auto& [name, data] : expected) EXPECT_TRUE(entries[name] == data) << name;
        } else {
            EXPECT_TRUE(bytes == first) << threads << " threads wrote another archive";
        }
    }
}

}  // namespace
}  // namespace quarn
