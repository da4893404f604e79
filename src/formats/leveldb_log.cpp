/*
 * Reads a log block by block, checks each fragment and joins fragments into whole records for the
 * callback. A file that stops too early is reported in the returned LogEnd, which still counts the
 * whole records before the cut, while bytes that contradict the format throw. The offset moves on
 * only by whole fragments or to the next block's start, which keeps it in step with the block
 * grid.
 */
#include "formats/leveldb_log.h"

#include <cstdint>

#include "formats/crc32c.h"

namespace quarn {

namespace {

constexpr std::size_t BLOCK_SIZE = 32768;
constexpr std::size_t HEADER_SIZE = 7;  // checksum (4), length (2), type (1)

enum RecordType : unsigned char { zero = 0, full = 1, first = 2, middle = 3, last = 4 };

std::uint32_t read_le32(const unsigned char* bytes) {
    // Widened before the shift, as a top byte of 0x80 or more shifted by 24 would not fit a signed
    // int.
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

}  // namespace

LogEnd walk_log(std::string_view file_bytes, const std::function<void(std::string_view)>& record) {
    LogEnd end;
    std::string pending;
    bool in_record = false;
    std::size_t offset = 0;
    auto torn = [&](const char* how) {
        end.torn = true;
        end.how = how;
        return end;
    };
    while (offset < file_bytes.size()) {
        // At offset 32762 only 6 bytes are left, too few for a header, so the walk goes on at
        // 32768. With exactly 7 left, a fragment without data still fits.
        std::size_t left_in_block = BLOCK_SIZE - offset % BLOCK_SIZE;
        if (left_in_block < HEADER_SIZE) {
            offset += left_in_block;  // the block's zero trailer
            continue;
        }
        if (file_bytes.size() - offset < HEADER_SIZE) return torn("log record header cut short");
        const auto* header = reinterpret_cast<const unsigned char*>(file_bytes.data() + offset);
        std::uint32_t stored_crc = read_le32(header);
        std::size_t length = std::size_t(header[4]) | std::size_t(header[5]) << 8;
        unsigned char type = header[6];
        // Has to come before the type check, which refuses zero. An open record stays open across
        // the gap.
        if (type == RecordType::zero && length == 0 && stored_crc == 0) {
            // Space that a writer set aside and never filled: the rest of the block is empty.
            offset += left_in_block;
            continue;
        }
        // Only the file's last block may end before its records do.
        if (offset + HEADER_SIZE + length > file_bytes.size() && HEADER_SIZE + length <= left_in_block)
            return torn("log record cut short");
        if (HEADER_SIZE + length > left_in_block) throw LogDamage("log record crosses its block", offset);
        // The checksum covers the type byte and the data, so the view starts at the header's last
        // byte. The two checks above make sure that it lies within the file.
        std::string_view typed = file_bytes.substr(offset + HEADER_SIZE - 1, length + 1);
        if (masked_crc32c(typed) != stored_crc) throw LogDamage("log record checksum mismatch", offset);
        std::string_view data = typed.substr(1);
        bool starts = type == RecordType::full || type == RecordType::first;
        if (type < RecordType::full || type > RecordType::last) throw LogDamage("unknown log record type", offset);
        // A full or first fragment needs no record to be open, a middle or last one needs an open
        // one; equal flags mean that the rule is broken.
        if (starts == in_record) throw LogDamage("log record fragment out of order", offset);
        if (type == RecordType::full) {
            ++end.records;
            if (record) record(data);
        } else if (type == RecordType::first) {
            if (record) pending.assign(data);
            in_record = true;
        } else {
            if (record) pending.append(data);
            if (type == RecordType::last) {
                ++end.records;
                // This view points into a buffer that is cleared next, so a callback must copy
                // what it wants to keep.
                if (record) record(pending);
                pending.clear();
                in_record = false;
            }
        }
        offset += HEADER_SIZE + length;
    }
    if (in_record) return torn("log ends inside a record");
    return end;
}

}  // namespace quarn
