#include "support/world_files.h"

#include <algorithm>
#include <cstdint>

#include "formats/leveldb_manifest.h"
#include "support/sandbox.h"

namespace quarn::test {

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

void write_world_files(const std::filesystem::path& folder, std::string_view level_name,
                       const std::string& table_bytes) {
    const std::filesystem::path db = folder / "db";
    write_file(folder / "level.dat", level_dat_bytes(level_name));
    write_file(folder / "levelname.txt", std::string(level_name));
    write_file(db / "CURRENT", "MANIFEST-000004\n");
    // As LevelDB begins a manifest: the comparator, the log, the next file and the last sequence.
    write_file(db / "MANIFEST-000004",
               leveldb_log_bytes({varint(1) + prefixed("leveldb.BytewiseComparator") + varint(2) + varint(6) +
                                      varint(3) + varint(7) + varint(4) + varint(0),
                                  new_file_edit(0, 5, table_bytes.size()) + new_file_edit(1, 3, 40)}));
    write_file(db / "000005.ldb", table_bytes);
    write_file(db / "000003.ldb", std::string(40, 't'));
    write_file(db / "000006.log", "");
}

}  // namespace quarn::test
