/*
 * Builds the bytes of a level.dat in memory. NbtWriter's public methods append to one string and
 * return the writer, so calls chain in the order the tags appear. Nesting is not tracked: the
 * caller must match each begin_compound with an end_compound. level_dat_bytes composes a sample
 * payload this way and level_dat_bytes_around puts the header before it.
 */
#include "support/world_bytes.h"

namespace quarn::test {

// Lowest byte first: le(10, 4) appends 0A 00 00 00. Bits above the requested width are dropped.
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
    // The length counts bytes, not characters, and has room for at most 65535.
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
    // The element type (3, a 32-bit integer) is given once for the list, so the elements carry
    // neither type nor name.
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
    // The length leaves out the eight header bytes themselves.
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

}  // namespace quarn::test
