#pragma once
// CRC-32C (Castagnoli), as LevelDB's log records and table blocks carry it, from Boost.CRC.
#include <cstdint>
#include <string_view>

namespace quarn {

std::uint32_t crc32c(std::string_view bytes);
// The form stored in LevelDB's files: rotated and offset, so a CRC of data holding CRCs stays telling.
std::uint32_t mask_crc32c(std::uint32_t crc);
std::uint32_t masked_crc32c(std::string_view bytes);

}  // namespace quarn
