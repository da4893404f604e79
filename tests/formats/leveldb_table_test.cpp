// Tables and logs read byte by byte, as the full check reads them.
#include "formats/leveldb_table.h"

#include <gtest/gtest.h>

#include "formats/crc32c.h"
#include "formats/leveldb_log.h"
#include "support/world_files.h"

namespace quarn {
namespace {

using test::TableCompression;

std::string le32(std::uint32_t value) {
    std::string out;
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    return out;
}

// The message check_table throws for `bytes`, or "" when they read whole.
std::string damage(const std::string& bytes) {
    try {
        check_table(bytes);
        return "";
    } catch (const FormatError& failure) {
        return failure.what();
    }
}

TEST(LevelDbTable, ReadsEveryBlockOfEachCompressionBedrockWrites) {
    const auto entries = test::table_entries(2000);
    for (auto compression :
         {TableCompression::none, TableCompression::snappy, TableCompression::zlib, TableCompression::zlib_raw}) {
        SCOPED_TRACE(static_cast<int>(compression));
        std::string table = test::leveldb_table_bytes(entries, compression);
        EXPECT_GT(check_table(table), 40u);  // every data block
    }
    // A table with no entries at all still has its index and footer.
    EXPECT_EQ(check_table(test::leveldb_table_bytes({}, TableCompression::zlib)), 0u);
}

// A table of one data block, `body` stored as compression `type` with a checksum that matches it.
std::string one_block_table(const std::string& body, unsigned char type) {
    auto block = [](const std::string& bytes, unsigned char block_type) {
        std::string typed = bytes + static_cast<char>(block_type);
        return typed + le32(masked_crc32c(typed));
    };
    auto handle = [](std::size_t offset, std::size_t size) { return test::varint(offset) + test::varint(size); };
    std::string file = block(body, type);
    const std::string no_entries = le32(0) + le32(1);
    const std::size_t meta_at = file.size();
    file += block(no_entries, 0);
    const std::string data_handle = handle(0, body.size());
    const std::string index =
        test::varint(0) + test::varint(1) + test::varint(data_handle.size()) + "k" + data_handle + le32(0) + le32(1);
    const std::size_t index_at = file.size();
    file += block(index, 0);
    std::string footer = handle(meta_at, no_entries.size()) + handle(index_at, index.size());
    footer.resize(40, '\0');
    return file + footer + le32(0x8b80fb57u) + le32(0xdb477524u);
}

TEST(LevelDbTable, NamesTheBlockThatCannotBeRead) {
    const std::string table = test::leveldb_table_bytes(test::table_entries(2000), TableCompression::zlib_raw);
    auto flipped = [&](std::size_t at) {
        std::string bytes = table;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x40);
        return bytes;
    };
    const std::string entries = std::string("\x00\x01\x01ka", 5) + le32(0) + le32(1);  // one entry: "k" -> "a"
    struct Case {
        std::string what;
        std::string bytes;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a byte flipped in the first data block", flipped(10), "data block at byte 0: checksum mismatch"},
        {"a byte flipped in the footer's magic", flipped(table.size() - 1), "table footer has no LevelDB magic"},
        {"cut short", table.substr(0, table.size() / 2), "table footer has no LevelDB magic"},
        {"shorter than a footer", table.substr(0, 20), "table is shorter than its footer"},
        {"a block stored plainly", one_block_table(entries, 0), ""},
        {"a compression nobody writes", one_block_table(entries, 3),
         "data block at byte 0: unknown compression type 3"},
        {"zlib that is none", one_block_table("not deflate", 2), "data block at byte 0: zlib data that cannot be read"},
        {"raw Deflate that is none", one_block_table("\xff\xff\xff", 4),
         "data block at byte 0: zlib data that cannot be read"},
        {"Snappy that is none", one_block_table("\xff\xff\xff\xff\xff", 1),
         "data block at byte 0: Snappy data that cannot be read"},
        {"entries that run past their block", one_block_table(std::string("\x00\x09\x01ka", 5) + le32(0) + le32(1), 0),
         "data block at byte 0: entries that overrun the block"},
    };
    for (const auto& c : cases) EXPECT_EQ(damage(c.bytes), c.expected) << c.what;
    // A byte flipped in the index, the last block before the footer, names it.
    EXPECT_TRUE(damage(flipped(table.size() - 60)).starts_with("index block at byte "))
        << damage(flipped(table.size() - 60));
}

TEST(LevelDbLog, ATornLastRecordIsTheLogsEndAndAFlippedByteIsDamage) {
    const std::vector<std::string> records = {"first", std::string(40000, 'x'), "last record"};
    const std::string log = test::leveldb_log_bytes(records);
    std::vector<std::string> read;
    LogEnd end = walk_log(log, [&](std::string_view record) { read.emplace_back(record); });
    EXPECT_FALSE(end.torn);
    EXPECT_EQ(read, records);

    // Cut anywhere in the last record, or in the header of a record after the long one's first
    // fragment: a writer stopped there, and the log ends before it.
    for (std::size_t cut : {log.size() - 1, log.size() - 11, log.size() - 15, std::size_t(32768 + 3)}) {
        LogEnd torn = walk_log(log.substr(0, cut));
        EXPECT_TRUE(torn.torn) << cut;
        EXPECT_FALSE(torn.how.empty());
    }
    // A byte changed inside a record: damage, named by where its record begins.
    std::string flipped = log;
    flipped[7 + 5 + 7 + 100] ^= 0x01;  // inside the long record's first fragment
    try {
        walk_log(flipped);
        ADD_FAILURE() << "a flipped byte passed";
    } catch (const LogDamage& damage) {
        EXPECT_STREQ(damage.what(), "log record checksum mismatch");
        EXPECT_EQ(damage.offset(), 12u);
    }
}

}  // namespace
}  // namespace quarn
