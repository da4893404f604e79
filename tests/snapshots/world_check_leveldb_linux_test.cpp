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

// Builds a real database once per test and leaves it closed, so that each test can damage one file
// and compare the reason the check gives. The helpers look at the disk on every call, because
// LevelDB picks the file numbers.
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
        // Owns the database until SetUp returns. Closing it there releases LevelDB's lock, and the
        // tests work on files nobody is writing.
        std::unique_ptr<leveldb::DB> db(opened);
        // Values that do not compress, so the data fills several tables.
        std::uint32_t noise = 12345;
        // 3000 values of 700 bytes make 2,100,000 bytes, about eight times the 256 KiB limit for
        // one table.
        for (int i = 0; i < 3000; ++i) {
            std::string value(700, '\0');
            // The generator wraps at 32 bits. The top byte is taken because the low bits of such a
            // generator repeat after short cycles.
            for (char& c : value) c = static_cast<char>((noise = noise * 1103515245u + 12345u) >> 24);
            ASSERT_TRUE(db->Put(leveldb::WriteOptions(), "chunk_" + std::to_string(i), value).ok());
        }
        // Two null bounds mean the whole key range, so everything written so far moves into
        // tables.
        db->CompactRange(nullptr, nullptr);
        // These few small entries stay far below the 64 KiB write buffer, so they remain in the
        // log and give the full check a log to read.
        for (int i = 0; i < 200; ++i) db->Put(leveldb::WriteOptions(), "late_" + std::to_string(i), "v");
    }

    fs::path world() const { return root() / "world"; }
    fs::path db() const { return world() / "db"; }
    std::vector<fs::path> tables() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(db())) {
            if (entry.path().extension() == ".ldb") found.push_back(entry.path());
        }
        // Directory order is unspecified. Sorting makes front, back and middle the same tables on
        // each call within a test.
        std::sort(found.begin(), found.end());
        return found;
    }
    // CURRENT holds the manifest's name and a newline, which getline drops.
    std::string manifest() const {
        std::ifstream current(db() / "CURRENT");
        std::string name;
        std::getline(current, name);
        return name;
    }
    WorldCheck check() const { return check_world_folder(world()); }
};

TEST_F(RealLevelDbWorld, AWholeDatabasePasses) {
    // With a single table, the tests that damage one would not show that it is found among others.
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
    // rfind with position 0 matches only at the start. The sizes that follow in the reason vary,
    // so they are not compared.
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
    // A log record starts with a 7-byte header, so byte 12 lies in the first record's payload. The
    // length and type stay valid and only the checksum can fail.
    bytes[12] ^= 0x20;
    write_file(path, bytes);
    EXPECT_EQ(check().reason, "db/" + manifest() + ": log record checksum mismatch");
}

TEST_F(RealLevelDbWorld, AnEmptyOrZeroedManifestFailsAsLevelDbRefusesIt) {
    const fs::path path = db() / manifest();
    // Taken before the loop, whose first round empties the file.
    const std::uintmax_t size = fs::file_size(path);
    // Neither form yields an edit, so both end at the same missing comparator instead of passing
    // as a database without tables.
    for (const std::string& bytes : {std::string(), std::string(size, '\0')}) {
        SCOPED_TRACE(bytes.size());
        write_file(path, bytes);
        EXPECT_EQ(check().reason, "db/" + manifest() + ": manifest names no comparator");
        // LevelDB itself: "no meta-nextfile entry in descriptor".
        leveldb::DB* opened = nullptr;
        leveldb::Status status = leveldb::DB::Open(leveldb::Options(), db().string(), &opened);
        // A refused open leaves the pointer null. Should LevelDB accept the manifest after all,
        // this still closes the database.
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
    // The header still states the full length, now 4 bytes more than what follows it.
    write_file(world() / "level.dat", whole.substr(0, whole.size() - 4));
    EXPECT_EQ(check().reason, "level.dat length does not match its header");
}

// Every byte of a database that LevelDB wrote (Snappy tables, a live log), as the full check reads it.
class FullCheckOfRealLevelDb : public RealLevelDbWorld {
protected:
    std::string log() const {
        for (const auto& entry : fs::directory_iterator(db())) {
            if (entry.path().extension() == ".log") return entry.path().filename().string();
        }
        return "";
    }
    // Changes one bit and keeps the file's size, so a check that compares sizes cannot notice. The
    // assertion ends only this helper, not the test that called it.
    void flip(const fs::path& path, std::size_t at) {
        std::string bytes = test::read_file(path);
        ASSERT_LT(at, bytes.size());
        bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
        write_file(path, bytes);
    }
    WorldCheck full() const { return check_world_fully(world()); }
};

TEST_F(FullCheckOfRealLevelDb, AWholeDatabasePassesAndAFlippedByteInATableBlockIsNamed) {
    WorldCheck whole = full();
    EXPECT_TRUE(whole.whole) << whole.reason;
    EXPECT_TRUE(whole.notes.empty());
    // A third of the way into a table lies among its data blocks, since the index and footer stand
    // at the end.
    const fs::path table = tables()[tables().size() / 2];
    flip(table, fs::file_size(table) / 3);
    EXPECT_TRUE(check().whole) << "the light check reads only the sizes";
    WorldCheck found = full();
    EXPECT_FALSE(found.whole);
    EXPECT_TRUE(found.reason.starts_with("db/" + table.filename().string() + ": data block at byte ")) << found.reason;
    EXPECT_TRUE(found.reason.ends_with(": checksum mismatch")) << found.reason;
}

TEST_F(FullCheckOfRealLevelDb, AFlippedByteInALogRecordIsDamageAndATornLastRecordIsNormal) {
    ASSERT_FALSE(log().empty());
    const fs::path path = db() / log();
    const std::string bytes = test::read_file(path);
    // Makes sure that both the cut of 3 bytes and the flip at byte 100 fall inside real records.
    ASSERT_GT(bytes.size(), 1000u);

    // The writer stopped inside its last record: LevelDB reads the log up to it.
    write_file(path, bytes.substr(0, bytes.size() - 3));
    WorldCheck torn = full();
    EXPECT_TRUE(torn.whole) << torn.reason;
    ASSERT_EQ(torn.notes.size(), 1u);
    EXPECT_TRUE(torn.notes[0].starts_with("db/" + log() + " ends in a record cut short")) << torn.notes[0];
    // And LevelDB agrees: a copy of it opens, with every check LevelDB has.
    {
        // Opening a database replays its log and writes new files. Working on a copy keeps the
        // original log for the second half of the test.
        const fs::path copy = root() / "copy";
        fs::copy(db(), copy, fs::copy_options::recursive);
        leveldb::Options options;
        options.paranoid_checks = true;
        leveldb::DB* opened = nullptr;
        leveldb::Status status = leveldb::DB::Open(options, copy.string(), &opened);
        std::unique_ptr<leveldb::DB> reopened(opened);
        EXPECT_TRUE(status.ok()) << status.ToString();
    }

    // Puts back the 3 bytes cut off above, so the flipped byte is the only damage left.
    write_file(path, bytes);
    flip(path, 100);
    WorldCheck damaged = full();
    EXPECT_FALSE(damaged.whole);
    // Named by where its record begins, at or before the flipped byte.
    const std::string named = "db/" + log() + ": log record checksum mismatch at byte ";
    ASSERT_TRUE(damaged.reason.starts_with(named)) << damaged.reason;
    // The first records take 29 bytes each: 7 of header, 12 of batch header and 10 for the entry
    // "late_0" = "v". Byte 100 therefore falls in the fourth, which begins at 87.
    EXPECT_LE(std::stoul(damaged.reason.substr(named.size())), 100u);
}

}  // namespace
}  // namespace quarn
