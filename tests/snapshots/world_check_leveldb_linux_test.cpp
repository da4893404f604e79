// The world check against databases written by LevelDB itself.
#include <gtest/gtest.h>
#include <leveldb/db.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include "snapshots/world_check.h"
#include "support/sandbox.h"
#include "support/world_files.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::write_file;

class RealLevelDbWorld : public test::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        write_file(world() / "level.dat", test::level_dat_bytes());
        leveldb::Options options;
        options.create_if_missing = true;
        options.write_buffer_size = 64 * 1024;  // many small tables
        options.max_file_size = 256 * 1024;
        leveldb::DB* opened = nullptr;
        ASSERT_TRUE(leveldb::DB::Open(options, (world() / "db").string(), &opened).ok());
        std::unique_ptr<leveldb::DB> db(opened);
        // Values that do not compress, so the data fills several tables.
        std::uint32_t noise = 12345;
        for (int i = 0; i < 3000; ++i) {
            std::string value(700, '\0');
            for (char& c : value) c = static_cast<char>((noise = noise * 1103515245u + 12345u) >> 24);
            ASSERT_TRUE(db->Put(leveldb::WriteOptions(), "chunk_" + std::to_string(i), value).ok());
        }
        db->CompactRange(nullptr, nullptr);
        for (int i = 0; i < 200; ++i) db->Put(leveldb::WriteOptions(), "late_" + std::to_string(i), "v");
    }

    fs::path world() const { return root() / "world"; }
    fs::path db() const { return world() / "db"; }
    std::vector<fs::path> tables() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(db())) {
            if (entry.path().extension() == ".ldb") found.push_back(entry.path());
        }
        std::sort(found.begin(), found.end());
        return found;
    }
    std::string manifest() const {
        std::ifstream current(db() / "CURRENT");
        std::string name;
        std::getline(current, name);
        return name;
    }
    WorldCheck check() const { return check_world_folder(world()); }
};

TEST_F(RealLevelDbWorld, AWholeDatabasePasses) {
    ASSERT_GE(tables().size(), 2u);
    WorldCheck result = check();
    EXPECT_TRUE(result.whole) << result.reason;
}

TEST_F(RealLevelDbWorld, AMissingTableIsFound) {
    fs::path table = tables().front();
    fs::remove(table);
    EXPECT_EQ(check().reason, "db/" + table.filename().string() + " is missing");
}

TEST_F(RealLevelDbWorld, ATruncatedTableIsFound) {
    fs::path table = tables().back();
    fs::resize_file(table, fs::file_size(table) / 2);
    WorldCheck result = check();
    EXPECT_FALSE(result.whole);
    EXPECT_EQ(result.reason.rfind("db/" + table.filename().string() + " is ", 0), 0u) << result.reason;
}

TEST_F(RealLevelDbWorld, ABrokenManifestChecksumIsFound) {
    fs::path path = db() / manifest();
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(bytes.size(), 20u);
    bytes[12] ^= 0x20;
    write_file(path, bytes);
    EXPECT_EQ(check().reason, "db/" + manifest() + ": log record checksum mismatch");
}

TEST_F(RealLevelDbWorld, AnEmptyOrZeroedManifestFailsAsLevelDbRefusesIt) {
    const fs::path path = db() / manifest();
    const std::uintmax_t size = fs::file_size(path);
    for (const std::string& bytes : {std::string(), std::string(size, '\0')}) {
        SCOPED_TRACE(bytes.size());
        write_file(path, bytes);
        EXPECT_EQ(check().reason, "db/" + manifest() + ": manifest names no comparator");
        // LevelDB itself: "no meta-nextfile entry in descriptor".
        leveldb::DB* opened = nullptr;
        leveldb::Status status = leveldb::DB::Open(leveldb::Options(), db().string(), &opened);
        std::unique_ptr<leveldb::DB> refused(opened);
        EXPECT_FALSE(status.ok());
        EXPECT_TRUE(status.IsCorruption()) << status.ToString();
    }
}

TEST_F(RealLevelDbWorld, CurrentNamingAMissingManifestIsFound) {
    write_file(db() / "CURRENT", "MANIFEST-999999\n");
    EXPECT_EQ(check().reason, "db/CURRENT names MANIFEST-999999, which is missing or unreadable");
}

TEST_F(RealLevelDbWorld, ALevelDatCutShortIsFound) {
    std::string whole = test::level_dat_bytes();
    write_file(world() / "level.dat", whole.substr(0, whole.size() - 4));
    EXPECT_EQ(check().reason, "level.dat length does not match its header");
}

}  // namespace
}  // namespace quarn
