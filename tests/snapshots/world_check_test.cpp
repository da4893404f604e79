/*
 * Tests the world check from the bottom up, with files made by the support helpers instead of
 * LevelDB. The first tests feed bytes straight to the checksum, the log reader, the manifest
 * reader and the level.dat parser, which report damage by throwing FormatError. The fixture tests
 * then damage a whole world on disk, where the same kinds of fault come back as a reason in a
 * WorldCheck. The reasons are compared word for word in most cases, so rewording a message means
 * changing it here too.
 */
#include "snapshots/world_check.h"

#include <gtest/gtest.h>

#include "formats/level_dat.h"
#include "formats/leveldb_manifest.h"
#include "support/environment.h"
#include "support/sandbox.h"
#include "support/world_files.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::write_file;

using test::new_file_edit;
using test::prefixed;
using test::varint;

TEST(Crc32c, MatchesTheKnownValues) {
    EXPECT_EQ(crc32c("123456789"), 0xe3069283u);
    EXPECT_EQ(crc32c(std::string(32, '\0')), 0x8a9136aau);
    EXPECT_EQ(crc32c(std::string(32, '\xff')), 0x62a8ab43u);
    // As LevelDB stores it: rotated by 15 bits and offset.
    EXPECT_EQ(masked_crc32c("123456789"), 0xc78ab0e5u);
}

TEST(LevelDbLog, ReadsRecordsOfEverySizeAcrossBlocks) {
    // Tiny, one that fills a block to under a header's size, and one that spans three blocks.
    std::vector<std::string> records = {"a", std::string(32768 - 7 - 8 - 7 - 3, 'b'), std::string(70000, 'c'), ""};
    EXPECT_EQ(read_log_records(test::leveldb_log_bytes(records)), records);
    // A log without bytes has no records, unlike the empty record above, which must come back as
    // an empty string.
    EXPECT_TRUE(read_log_records("").empty());
}

TEST(LevelDbLog, FindsDamage) {
    // The first record takes 7 + 12 = 19 bytes. The second does not fit in the rest of the
    // 32768-byte block, so it is split into two fragments.
    std::string log = test::leveldb_log_bytes({"first record", std::string(40000, 'x')});
    struct Case {
        std::string name;
        std::string bytes;
    };
    std::string flipped = log;
    // Byte 10 is the fourth payload byte, behind the 7-byte header.
    flipped[10] ^= 0x01;
    std::string bad_type = log;
    // Byte 6 is the last of the header and holds the record's type.
    bad_type[6] = 9;
    // The cut at 7 + 12 + 3 leaves 3 bytes of the second header. The cut at 32768 ends exactly
    // after the first fragment, so every fragment present is intact and only the missing rest
    // gives it away.
    const std::vector<Case> cases = {
        {"a payload byte changed", flipped},
        {"cut inside a record's data", log.substr(0, log.size() - 5)},
        {"cut inside a header", log.substr(0, 7 + 12 + 3)},
        {"cut between the fragments of a record", log.substr(0, 32768)},
        {"an unknown type", bad_type},
    };
    for (const Case& c : cases) EXPECT_THROW(read_log_records(c.bytes), FormatError) << c.name;
}

TEST(LevelDbManifest, AppliesEveryEditInOrder) {
    // Each edit is a run of tagged fields: 1 comparator, 2 log number, 3 next file number, 4 last
    // sequence number, 5 compaction pointer, 6 deleted file, 7 new file. The compaction pointer
    // must be read past, though it changes no file.
    std::vector<std::string> edits = {
        varint(1) + prefixed("leveldb.BytewiseComparator") + varint(2) + varint(3) + varint(3) + varint(9) + varint(4) +
            varint(120),
        new_file_edit(0, 5, 1000) + new_file_edit(0, 6, 2000),
        // Compacted: 5 and 6 go, 7 comes at level 1; a deletion at the wrong level deletes nothing.
        varint(6) + varint(0) + varint(5) + varint(6) + varint(0) + varint(6) + varint(6) + varint(2) + varint(7) +
            new_file_edit(1, 7, 2900) + varint(5) + varint(1) + prefixed("k"),
    };
    // The result maps file number to size. After the second edit it would be 5 and 6; the third
    // removes both at level 0 and adds 7 with 2900 bytes.
    EXPECT_EQ(live_table_files(edits), (std::map<std::uint64_t, std::uint64_t>{{7, 2900}}));
    // Tag 8 is not a known field. The next line's new file ends after its number, before its size.
    EXPECT_THROW(live_table_files({varint(8) + varint(1)}), FormatError);
    EXPECT_THROW(live_table_files({varint(7) + varint(0) + varint(5)}), FormatError);
    EXPECT_EQ(table_file_name(7), "000007.ldb");
    // Numbers are padded to six digits, and longer ones are kept whole.
    EXPECT_EQ(table_file_name(1234567, ".sst"), "1234567.sst");
}

TEST(LevelDbManifest, RequiresWhatLevelDbNeedsToOpenTheDatabase) {
    const std::string comparator = varint(1) + prefixed("leveldb.BytewiseComparator");
    const std::string next_file = varint(3) + varint(9);
    const std::string log = varint(2) + varint(3);
    const std::string sequence = varint(4) + varint(120);
    struct Case {
        std::vector<std::string> edits;
        std::string missing;  // empty: a usable manifest
    };
    // When several fields are missing, the first one checked is named: no edits at all reports the
    // comparator, and a comparator alone reports the next file number.
    const std::vector<Case> cases = {
        {{}, "manifest names no comparator"},
        {{log + next_file + sequence}, "manifest names no comparator"},
        {{comparator}, "manifest has no next file number"},
        {{comparator + next_file + sequence}, "manifest has no log number"},
        {{comparator + log + next_file}, "manifest has no last sequence number"},
        // Spread over several edits, in any order, as LevelDB appends them.
        {{sequence, new_file_edit(0, 5, 10), comparator, log + next_file}, ""},
    };
    for (const Case& c : cases) {
        try {
            live_table_files(c.edits);
            // Reached only when nothing was thrown, so it fails for each case that expects a
            // reason.
            EXPECT_EQ(c.missing, "") << "accepted";
        } catch (const FormatError& failure) {
            EXPECT_EQ(std::string(failure.what()), c.missing);
        }
    }
}

TEST(LevelDat, AcceptsAWholeFileAndNamesEachKindOfDamage) {
    EXPECT_NO_THROW(check_level_dat(test::level_dat_bytes("Survival")));
    std::string whole = test::level_dat_bytes();
    std::string deep;
    // One compound tag, a name length of 1 as two little-endian bytes, and the name. The explicit
    // length 3 keeps the zero byte, at which a plain literal would end.
    for (int i = 0; i < 300; ++i) deep += std::string("\x0a\x01\x00", 3) + "n";
    // 301 end tags close the 300 compounds and the root, so the depth is the only thing wrong.
    deep = std::string("\x0a\x00\x00", 3) + deep + std::string(301, '\0');
    // A list named "l" of type 3 elements whose count, four 0xff bytes, reads as -1.
    std::string negative_list = std::string("\x0a\x00\x00", 3) + std::string("\x09\x01\x00", 3) + "l" + "\x03" +
                                std::string("\xff\xff\xff\xff", 4) + std::string(1, '\0');
    struct Case {
        std::string name;
        std::string bytes;
        std::string reason;
    };
    // level_dat_bytes_around puts a matching header before the given bytes, which lets damage
    // behind the header reach the parser. In the mended case, 8 header bytes and the last 3 bytes
    // are dropped, hence size - 11.
    const std::vector<Case> cases = {
        {"no header", "abc", "level.dat header is cut short"},
        {"cut short", whole.substr(0, whole.size() - 3), "level.dat length does not match its header"},
        {"cut short, header mended", test::level_dat_bytes_around(whole.substr(8, whole.size() - 11)),
         "level.dat is cut short"},
        {"root not a compound", test::level_dat_bytes_around(std::string("\x08\x00\x00\x01\x00x", 6)),
         "level.dat root is not a compound"},
        {"bytes after the root", test::level_dat_bytes_around(whole.substr(8) + "zz"),
         "level.dat has bytes after its root"},
        {"an unknown tag", test::level_dat_bytes_around(std::string("\x0a\x00\x00\x63\x00\x00", 6)),
         "level.dat has an unknown tag type"},
        {"a negative length", test::level_dat_bytes_around(negative_list), "level.dat has a negative length"},
        {"nested 300 deep", test::level_dat_bytes_around(deep), "level.dat nests too deeply"},
    };
    for (const Case& c : cases) {
        try {
            check_level_dat(c.bytes);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const FormatError& failure) {
            EXPECT_EQ(std::string(failure.what()), c.reason) << c.name;
        }
    }
}

class WorldCheckTest : public test::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        test::write_world_files(world(), "World");
    }
    fs::path world() const { return root() / "world"; }
    fs::path db() const { return world() / "db"; }
    std::string reason() { return check_world_folder(world()).reason; }
};

TEST_F(WorldCheckTest, AWholeWorldPasses) {
    WorldCheck check = check_world_folder(world());
    EXPECT_TRUE(check.whole) << check.reason;
    // A table under LevelDB's older name counts too.
    fs::rename(db() / "000003.ldb", db() / "000003.sst");
    EXPECT_TRUE(check_world_folder(world()).whole);
}

TEST_F(WorldCheckTest, TheFullCheckReadsEveryZlibBlockAndNamesAFlippedOne) {
    WorldCheck whole = check_world_fully(world());
    EXPECT_TRUE(whole.whole) << whole.reason;
    for (const char* table : {"000005.ldb", "000003.ldb"}) {  // raw Deflate, and zlib with its header
        SCOPED_TRACE(table);
        const std::string bytes = test::read_file(db() / table);
        std::string flipped = bytes;
        flipped[bytes.size() / 4] = static_cast<char>(flipped[bytes.size() / 4] ^ 0x01);
        write_file(db() / table, flipped);
        // The flip keeps the size, which is all the light check compares for a table.
        EXPECT_TRUE(check_world_folder(world()).whole);
        WorldCheck found = check_world_fully(world());
        EXPECT_TRUE(found.reason.starts_with(std::string("db/") + table + ": data block at byte ")) << found.reason;
        // Restored so that the next round has one damaged table, and the log checks below have
        // none.
        write_file(db() / table, bytes);
    }
    // A log older than the manifest's is left over: LevelDB never reads it, nor does the check.
    write_file(db() / "000002.log", "junk that is no log");
    EXPECT_TRUE(check_world_fully(world()).whole);
    // Read as a header, the letters give a length of 0x6a6a, or 27242. With 40000 bytes that
    // record lies whole in the first block, so it fails on its checksum and not as a tail cut
    // short.
    write_file(db() / "000007.log", std::string(40000, 'j'));
    EXPECT_EQ(check_world_fully(world()).reason, "db/000007.log: log record checksum mismatch at byte 0");
}

TEST_F(WorldCheckTest, ADatabaseThatIsALinkIsNeverFollowed) {
    if (!test::links_can_be_made()) GTEST_SKIP() << "this system makes no symbolic links for us";
    // A whole database elsewhere: the check must not vouch for it through the link.
    fs::path elsewhere = root() / "elsewhere";
    test::write_world_files(elsewhere, "Elsewhere");
    fs::remove_all(db());
    fs::create_directory_symlink(elsewhere / "db", db());
    EXPECT_EQ(reason(), "db is a link, not a folder");
    // Removes the link itself and leaves the database it points to.
    fs::remove(db());
    EXPECT_EQ(reason(), "db is missing");
    write_file(db(), "a file");
    EXPECT_EQ(reason(), "db is not a folder");
}

TEST_F(WorldCheckTest, EachMissingPieceIsNamed) {
    // Kept to restore the table later. Each fault is mended or overwritten before the next one, so
    // the reason can only come from the latest.
    const std::string table = test::read_file(db() / "000005.ldb");
    fs::remove(db() / "000005.ldb");
    EXPECT_EQ(reason(), "db/000005.ldb is missing");
    write_file(db() / "000005.ldb", std::string(60, 't'));
    EXPECT_EQ(reason(), "db/000005.ldb is 60 bytes, the manifest says " + std::to_string(table.size()));
    write_file(db() / "000005.ldb", table);
    write_file(db() / "CURRENT", "MANIFEST-000009\n");
    EXPECT_EQ(reason(), "db/CURRENT names MANIFEST-000009, which is missing or unreadable");
    // The content of CURRENT must look like a manifest's name before it is used as a path, so this
    // gives another reason than a manifest that is missing.
    write_file(db() / "CURRENT", "../../etc/passwd\n");
    EXPECT_EQ(reason(), "db/CURRENT does not name a manifest");
    fs::remove(db() / "CURRENT");
    EXPECT_EQ(reason(), "db/CURRENT is missing");
    // Names the fixture's own manifest again, so the database is whole and the remaining reasons
    // concern level.dat.
    write_file(db() / "CURRENT", "MANIFEST-000004\n");
    write_file(world() / "level.dat", test::level_dat_bytes().substr(0, 20));
    EXPECT_EQ(reason(), "level.dat length does not match its header");
    fs::remove(world() / "level.dat");
    EXPECT_EQ(reason(), "level.dat is missing");
}

}  // namespace
}  // namespace quarn
