/*
 * Replays a manifest's edits to find the table files and logs that a database needs now. The log
 * walker first yields whole records; each record is then read as a run of tagged fields, whose
 * additions and deletions are applied to one map over all records. Only after the last record is
 * it checked that the required fields were met, and the levels are dropped from the result.
 */
#include "formats/leveldb_manifest.h"

#include "formats/leveldb_log.h"

#include <cstdio>
#include <set>
#include <utility>

namespace quarn {

namespace {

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

// Reads the fields of one edit, in order, from its bytes.
class EditReader {
public:
    explicit EditReader(std::string_view bytes) : rest_(bytes) {}

    bool done() const { return rest_.empty(); }

    // Seven bits a byte, lowest group first, with the high bit set on all but the last: ac 02
    // gives 44 + (2 << 7) = 300. The limit bounds the bytes read, 5 for 32 bits and 10 for 64.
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
        // Compared with what is left before anything is cut off, as remove_prefix must not pass
        // the end of the view.
        if (length > rest_.size()) throw FormatError("manifest edit cut short");
        std::string_view text = rest_.substr(0, length);
        rest_.remove_prefix(length);
        return text;
    }

private:
    std::string_view rest_;
};

}  // namespace

std::vector<std::string> read_log_records(std::string_view file_bytes) {
    std::vector<std::string> records;
    // Each record is copied into a string, because the view handed over may point into the
    // walker's own buffer, which is used again.
    LogEnd end = walk_log(file_bytes, [&records](std::string_view record) { records.emplace_back(record); });
    // A manifest cut short is not read as LevelDB would write it: it is taken for no manifest.
    if (end.torn) throw FormatError(end.how);
    return records;
}

std::map<std::uint64_t, std::uint64_t> live_table_files(const std::vector<std::string>& manifest_records) {
    return read_manifest(manifest_records).tables;
}

ManifestState read_manifest(const std::vector<std::string>& manifest_records) {
    ManifestState state;
    // The level is part of the key so that a file can change levels: deleting (1, 5) leaves (2, 5)
    // in place, whichever of the two fields comes first.
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint64_t> by_level;  // (level, number) -> size
    // Kept apart from the values, since a log number of 0 would look like one never given and some
    // fields are read without being stored.
    std::set<std::uint32_t> seen;                                               // the tags met
    for (const std::string& record : manifest_records) {
        EditReader edit(record);
        while (!edit.done()) {
            std::uint32_t tag = static_cast<std::uint32_t>(edit.varint(32));
            seen.insert(tag);
            switch (tag) {
                case Tag::comparator: edit.length_prefixed(); break;
                // A later edit replaces the value of an earlier one, so the last one named counts.
                case Tag::log_number: state.log_number = edit.varint(); break;
                case Tag::prev_log_number: state.prev_log_number = edit.varint(); break;
                case Tag::next_file_number:
                // Fields that are not needed must still be read in full, as nothing but their own
                // encoding tells where the next tag begins.
                case Tag::last_sequence: edit.varint(); break;
                case Tag::compact_pointer:
                    edit.varint(32);
                    edit.length_prefixed();
                    break;
                case Tag::deleted_file: {
                    std::uint64_t level = edit.varint(32);
                    std::uint64_t number = edit.varint();
                    // Erasing a file that is not in the map does nothing and is no error.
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
                // Without knowing its layout, a field cannot be stepped over, so the rest of the
                // edit would be unreadable.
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
    // The fields may be spread over several edits. The first one missing in the order above names
    // the error, so a manifest without records fails on the comparator.
    for (const auto& [tag, missing] : needed) {
        if (!seen.contains(tag)) throw FormatError(missing);
    }
    // Runs in order of level, so a number found on two levels keeps the size from the higher one.
    for (const auto& [key, size] : by_level) state.tables[key.second] = size;
    return state;
}

std::string table_file_name(std::uint64_t number, std::string_view extension) {
    char digits[32];
    // Six digits are the least, not the most: 123 gives 000123, and 1234567 stays whole. The
    // longest 64-bit number has 20 digits and fits the buffer.
    std::snprintf(digits, sizeof digits, "%06llu", static_cast<unsigned long long>(number));
    return std::string(digits) + std::string(extension);
}

}  // namespace quarn
