#include "support/world_files.h"

#include <algorithm>
#include <cstdint>

#include "formats/leveldb_manifest.h"
#include "support/sandbox.h"

namespace quarn::test {

void NbtWriter::le(std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) bytes_.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

void NbtWriter::tag(unsigned char type, std::string_view name) {
    bytes_.push_back(static_cast<char>(type));
    le(name.size(), 2);
    bytes_.append(name);
}

NbtWriter& NbtWriter::begin_compound(std::string_view name) {
    tag(10, name);
    return *this;
}

NbtWriter& NbtWriter::end_compound() {
    bytes_.push_back(0);
    return *this;
}

NbtWriter& NbtWriter::string(std::string_view name, std::string_view value) {
    tag(8, name);
    le(value.size(), 2);
    bytes_.append(value);
    return *this;
}

NbtWriter& NbtWriter::int32(std::string_view name, std::int32_t value) {
    tag(3, name);
    le(static_cast<std::uint32_t>(value), 4);
    return *this;
}

NbtWriter& NbtWriter::int64(std::string_view name, std::int64_t value) {
    tag(4, name);
    le(static_cast<std::uint64_t>(value), 8);
    return *this;
}

NbtWriter& NbtWriter::int_list(std::string_view name, const std::vector<std::int32_t>& values) {
    tag(9, name);
    bytes_.push_back(3);
    le(values.size(), 4);
    for (std::int32_t value : values) le(static_cast<std::uint32_t>(value), 4);
    return *this;
}

std::string level_dat_bytes_around(const std::string& nbt_payload) {
    std::string bytes;
    std::uint32_t version = 10;
    auto length = static_cast<std::uint32_t>(nbt_payload.size());
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((version >> (8 * i)) & 0xff));
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((length >> (8 * i)) & 0xff));
    return bytes + nbt_payload;
}

std::string level_dat_bytes(std::string_view level_name) {
    NbtWriter nbt;
    nbt.begin_compound("")
        .string("LevelName", level_name)
        .int32("StorageVersion", 10)
        .int64("RandomSeed", -4172144997902289642)
        .int_list("lastOpenedWithVersion", {1, 21, 50, 7, 0})
        .begin_compound("abilities")
        .int32("walkSpeed", 1)
        .end_compound()
        .end_compound();
    return level_dat_bytes_around(nbt.bytes());
}

std::string leveldb_log_bytes(const std::vector<std::string>& records) {
    constexpr std::size_t block = 32768, header = 7;
    std::string out;
    for (const std::string& record : records) {
        std::string_view rest = record;
        bool begin = true;
        do {
            std::size_t left = block - out.size() % block;
            if (left < header) {
                out.append(left, '\0');
                left = block;
            }
            std::size_t fragment = std::min(rest.size(), left - header);
            bool end = fragment == rest.size();
            char type = begin && end ? 1 : begin ? 2 : end ? 4 : 3;
            std::string typed = std::string(1, type) + std::string(rest.substr(0, fragment));
            std::uint32_t crc = masked_crc32c(typed);
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((crc >> (8 * i)) & 0xff));
            out.push_back(static_cast<char>(fragment & 0xff));
            out.push_back(static_cast<char>(fragment >> 8));
            out += typed;
            rest.remove_prefix(fragment);
            begin = false;
        } while (!rest.empty());
    }
    return out;
}

std::string varint(std::uint64_t value) {
    std::string out;
    do {
        unsigned char byte = value & 0x7f;
        value >>= 7;
        out.push_back(static_cast<char>(byte | (value ? 0x80 : 0)));
    } while (value);
    return out;
}

std::string prefixed(const std::string& text) { return varint(text.size()) + text; }

// A version edit that adds table `number` of `size` bytes at `level`.
std::string new_file_edit(std::uint64_t level, std::uint64_t number, std::uint64_t size) {
    return varint(7) + varint(level) + varint(number) + varint(size) + prefixed("a\x01\x01\x00\x00\x00\x00\x00\x00") +
           prefixed("z\x01\x02\x00\x00\x00\x00\x00\x00");
}

void write_world_files(const std::filesystem::path& folder, std::string_view level_name) {
    const std::filesystem::path db = folder / "db";
    write_file(folder / "level.dat", level_dat_bytes(level_name));
    write_file(folder / "levelname.txt", std::string(level_name));
    write_file(db / "CURRENT", "MANIFEST-000004\n");
    // As LevelDB begins a manifest: the comparator, the log, the next file and the last sequence.
    write_file(db / "MANIFEST-000004",
               leveldb_log_bytes({varint(1) + prefixed("leveldb.BytewiseComparator") + varint(2) + varint(6) +
                                      varint(3) + varint(7) + varint(4) + varint(0),
                                  new_file_edit(0, 5, 100) + new_file_edit(1, 3, 40)}));
    write_file(db / "000005.ldb", std::string(100, 't'));
    write_file(db / "000003.ldb", std::string(40, 't'));
    write_file(db / "000006.log", "");
}

}  // namespace quarn::test
