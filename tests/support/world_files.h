#pragma once
// Bytes of a Bedrock world's own files, written the way the game and LevelDB write them.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::test {

// A little-endian NBT writer, one tag at a time.
class NbtWriter {
public:
    NbtWriter& begin_compound(std::string_view name);
    NbtWriter& end_compound();
    NbtWriter& string(std::string_view name, std::string_view value);
    NbtWriter& int32(std::string_view name, std::int32_t value);
    NbtWriter& int64(std::string_view name, std::int64_t value);
    NbtWriter& int_list(std::string_view name, const std::vector<std::int32_t>& values);
    const std::string& bytes() const { return bytes_; }

private:
    void tag(unsigned char type, std::string_view name);
    void le(std::uint64_t value, int bytes);

    std::string bytes_;
};

// A level.dat: the 8-byte header (storage version 10, the payload's length) and a root compound.
std::string level_dat_bytes(std::string_view level_name = "World");
std::string level_dat_bytes_around(const std::string& nbt_payload);

// A LevelDB log file holding `records`, fragmented across 32 KiB blocks as LevelDB writes them.
std::string leveldb_log_bytes(const std::vector<std::string>& records);

// LevelDB's varint and length-prefixed text, and a manifest edit that adds table `number` of
// `size` bytes at `level`.
std::string varint(std::uint64_t value);
std::string prefixed(const std::string& text);
std::string new_file_edit(std::uint64_t level, std::uint64_t number, std::uint64_t size);

// A small whole world: level.dat, levelname.txt, and a database whose manifest lists the tables
// 000005.ldb (100 bytes) and 000003.ldb (40 bytes).
void write_world_files(const std::filesystem::path& folder, std::string_view level_name);

}  // namespace quarn::test
