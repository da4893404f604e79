#pragma once
// Raw Deflate (no zlib or gzip wrapper) as ZIP entries carry it, made in pieces that threads can share out.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

struct libdeflate_compressor;

namespace quarn {

// How far back Deflate may refer: a piece that continues a stream needs this much of what came before.
inline constexpr std::size_t DEFLATE_WINDOW_BYTES = 32 * 1024;

// Complete raw Deflate streams of whole buffers (libdeflate: fastest for files that fit in memory). Making one
// costs a large allocation, so one serves many buffers, on one thread at a time.
class WholeDeflater {
public:
    // Throws std::invalid_argument for a level outside 0-12, std::bad_alloc when there is no memory.
    explicit WholeDeflater(int level);
    // One complete raw Deflate stream of `input`.
    std::vector<unsigned char> deflate(std::span<const unsigned char> input);

private:
    struct Free {
        void operator()(libdeflate_compressor* compressor) const;
    };
    std::unique_ptr<libdeflate_compressor, Free> compressor_;
};

// One piece of a longer raw Deflate stream (zlib). `history` is the input just before this piece (up to
// DEFLATE_WINDOW_BYTES, empty for the first piece). A piece that is not the last ends on a byte boundary without
// ending the stream, so the pieces laid end to end form one valid stream.
std::vector<unsigned char> deflate_piece(std::span<const unsigned char> history, std::span<const unsigned char> input,
                                         bool last, int level);

// CRC-32 as ZIP uses it, continued from `previous`.
std::uint32_t crc32_of(std::span<const unsigned char> data, std::uint32_t previous = 0);
// The CRC-32 of two pieces laid end to end, from the CRC of each and the length of the second.
std::uint32_t crc32_joined(std::uint32_t first, std::uint32_t second, std::uint64_t second_length);

}  // namespace quarn
