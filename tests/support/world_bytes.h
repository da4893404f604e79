#pragma once
// A Bedrock world's level.dat, byte for byte, with nothing else of the test support: the demo
// home's world maker uses it too.
#include <cstdint>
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

}  // namespace quarn::test
