#include "formats/leveldb_manifest.h"

#include <array>
#include <cstdio>
#include <set>
#include <utility>

namespace quarn {

namespace {

constexpr std::size_t BLOCK_SIZE = 32768;
constexpr std::size_t HEADER_SIZE = 7;  // checksum (4), length (2), type (1)
constexpr std::uint32_t MASK_DELTA = 0xa282ead8u;

enum RecordType : unsigned char { zero = 0, full = 1, first = 2, middle = 3, last = 4 };

// The edit's tags; 8 (large value references) left LevelDB long ago.
enum Tag : std::uint32_t {
    comparator = 1,
    log_number = 2,
    next_file_number = 3,
    last_sequence = 4,
    compact_pointer = 5,
    deleted_file = 6,
    new_file = 7,
    prev_log_number = 9,
};

const std::array<std::uint32_t, 256>& crc_table() {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> entries{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t crc = i;
            for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0x82f63b78u & (0u - (crc & 1u)));
            entries[i] = crc;
        }
        return entries;
    }();
    return table;
}

std::uint32_t read_le32(const unsigned char* bytes) {
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

// Reads the fields of one edit, in order, from its bytes.
class EditReader {
public:
    explicit EditReader(std::string_view bytes) : rest_(bytes) {}

    bool done() const { return rest_.empty(); }

    std::uint64_t varint(int max_bits = 64) {
        std::uint64_t value = 0;
        for (int shift = 0; shift < max_bits; shift += 7) {
            if (rest_.empty()) throw FormatError("manifest edit cut short");
            auto byte = static_cast<unsigned char>(rest_.front());
            rest_.remove_prefix(1);
            value |= std::uint64_t(byte & 0x7f) << shift;
            if (!(byte & 0x80)) return value;
        }
        throw FormatError("manifest number too long");
    }

    std::string_view length_prefixed() {
        std::uint64_t length = varint(32);
        if (length > rest_.size()) throw FormatError("manifest edit cut short");
        std::string_view text = rest_.substr(0, length);
        rest_.remove_prefix(length);
        return text;
    }

private:
    std::string_view rest_;
};

}  // namespace

std::uint32_t crc32c(std::string_view bytes, std::uint32_t crc) {
    const auto& table = crc_table();
    crc = ~crc;
    for (char c : bytes) crc = table[(crc ^ static_cast<unsigned char>(c)) & 0xffu] ^ (crc >> 8);
    return ~crc;
}

std::uint32_t masked_crc32c(std::string_view bytes) {
    std::uint32_t crc = crc32c(bytes);
    return ((crc >> 15) | (crc << 17)) + MASK_DELTA;
}

std::vector<std::string> read_log_records(std::string_view file_bytes) {
    std::vector<std::string> records;
    std::string pending;
    bool in_record = false;
    std::size_t offset = 0;
    while (offset < file_bytes.size()) {
        std::size_t left_in_block = BLOCK_SIZE - offset % BLOCK_SIZE;
        if (left_in_block < HEADER_SIZE) {
            offset += left_in_block;  // the block's zero trailer
            continue;
        }
        if (file_bytes.size() - offset < HEADER_SIZE) throw FormatError("log record header cut short");
        const auto* header = reinterpret_cast<const unsigned char*>(file_bytes.data() + offset);
        std::uint32_t stored_crc = read_le32(header);
        std::size_t length = std::size_t(header[4]) | std::size_t(header[5]) << 8;
        unsigned char type = header[6];
        if (type == RecordType::zero && length == 0 && stored_crc == 0) {
            // Space that a writer set aside and never filled: the rest of the block is empty.
            offset += left_in_block;
            continue;
        }
        if (HEADER_SIZE + length > left_in_block) throw FormatError("log record crosses its block");
        if (offset + HEADER_SIZE + length > file_bytes.size()) throw FormatError("log record cut short");
        std::string_view typed = file_bytes.substr(offset + HEADER_SIZE - 1, length + 1);
        if (masked_crc32c(typed) != stored_crc) throw FormatError("log record checksum mismatch");
        std::string_view data = typed.substr(1);
        offset += HEADER_SIZE + length;

        switch (type) {
            case RecordType::full:
                if (in_record) throw FormatError("log record fragment out of order");
                records.emplace_back(data);
                break;
            case RecordType::first:
                if (in_record) throw FormatError("log record fragment out of order");
                pending.assign(data);
                in_record = true;
                break;
            case RecordType::middle:
                if (!in_record) throw FormatError("log record fragment out of order");
                pending.append(data);
                break;
            case RecordType::last:
                if (!in_record) throw FormatError("log record fragment out of order");
                pending.append(data);
                records.push_back(std::move(pending));
                pending.clear();
                in_record = false;
                break;
            default: throw FormatError("unknown log record type");
        }
    }
    if (in_record) throw FormatError("log ends inside a record");
    return records;
}

std::map<std::uint64_t, std::uint64_t> live_table_files(const std::vector<std::string>& manifest_records) {
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint64_t> by_level;  // (level, number) -> size
    std::set<std::uint32_t> seen;                                               // the tags met
    for (const std::string& record : manifest_records) {
        EditReader edit(record);
        while (!edit.done()) {
            std::uint32_t tag = static_cast<std::uint32_t>(edit.varint(32));
            seen.insert(tag);
            switch (tag) {
                case Tag::comparator: edit.length_prefixed(); break;
                case Tag::log_number:
                case Tag::next_file_number:
                case Tag::last_sequence:
                case Tag::prev_log_number: edit.varint(); break;
                case Tag::compact_pointer:
                    edit.varint(32);
                    edit.length_prefixed();
                    break;
                case Tag::deleted_file: {
                    std::uint64_t level = edit.varint(32);
                    std::uint64_t number = edit.varint();
                    by_level.erase({level, number});
                    break;
                }
                case Tag::new_file: {
                    std::uint64_t level = edit.varint(32);
                    std::uint64_t number = edit.varint();
                    std::uint64_t size = edit.varint();
                    edit.length_prefixed();  // smallest key
                    edit.length_prefixed();  // largest key
                    by_level[{level, number}] = size;
                    break;
                }
                default: throw FormatError("unknown manifest edit field");
            }
        }
    }
    // What LevelDB's recovery asks of a manifest, in the order it names them; the comparator too, as
    // every manifest that LevelDB writes begins with it.
    const std::pair<Tag, const char*> needed[] = {
        {Tag::comparator, "manifest names no comparator"},
        {Tag::next_file_number, "manifest has no next file number"},
        {Tag::log_number, "manifest has no log number"},
        {Tag::last_sequence, "manifest has no last sequence number"},
    };
    for (const auto& [tag, missing] : needed) {
        if (!seen.contains(tag)) throw FormatError(missing);
    }
    std::map<std::uint64_t, std::uint64_t> files;
    for (const auto& [key, size] : by_level) files[key.second] = size;
    return files;
}

std::string table_file_name(std::uint64_t number, std::string_view extension) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%06llu", static_cast<unsigned long long>(number));
    return std::string(digits) + std::string(extension);
}

}  // namespace quarn
