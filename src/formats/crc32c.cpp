#include "formats/crc32c.h"

#include <boost/crc.hpp>

namespace quarn {

namespace {

constexpr std::uint32_t MASK_DELTA = 0xa282ead8u;

// Castagnoli's polynomial, reflected in and out, started and ended with all ones.
using Crc32c = boost::crc_optimal<32, 0x1EDC6F41u, 0xFFFFFFFFu, 0xFFFFFFFFu, true, true>;

}  // namespace

std::uint32_t crc32c(std::string_view bytes) {
    Crc32c sum;
    sum.process_bytes(bytes.data(), bytes.size());
    return sum.checksum();
}

std::uint32_t mask_crc32c(std::uint32_t crc) { return ((crc >> 15) | (crc << 17)) + MASK_DELTA; }

std::uint32_t masked_crc32c(std::string_view bytes) { return mask_crc32c(crc32c(bytes)); }

}  // namespace quarn
