#include "formats/raw_deflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <memory>
#include <new>
#include <stdexcept>
#include <string>

namespace quarn {

namespace {

// Ends the zlib stream it owns.
class DeflateStream {
public:
    explicit DeflateStream(int level) {
        if (deflateInit2(&stream_, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            throw std::runtime_error("cannot start Deflate");
        }
    }
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;
    ~DeflateStream() { deflateEnd(&stream_); }
    z_stream& get() { return stream_; }

private:
    z_stream stream_{};
};

}  // namespace

void WholeDeflater::Free::operator()(libdeflate_compressor* compressor) const {
    libdeflate_free_compressor(compressor);
}

WholeDeflater::WholeDeflater(int level) {
    if (level < 0 || level > 12) throw std::invalid_argument("bad Deflate level");
    compressor_.reset(libdeflate_alloc_compressor(level));
    if (!compressor_) throw std::bad_alloc();
}

std::vector<unsigned char> WholeDeflater::deflate(std::span<const unsigned char> input) {
    std::vector<unsigned char> output(libdeflate_deflate_compress_bound(compressor_.get(), input.size()));
    std::size_t size =
        libdeflate_deflate_compress(compressor_.get(), input.data(), input.size(), output.data(), output.size());
    if (size == 0) throw std::runtime_error("Deflate output did not fit its bound");
    output.resize(size);
    return output;
}

std::vector<unsigned char> deflate_piece(std::span<const unsigned char> history, std::span<const unsigned char> input,
                                         bool last, int level) {
    DeflateStream deflater(level);
    z_stream& stream = deflater.get();
    if (history.size() > DEFLATE_WINDOW_BYTES) history = history.last(DEFLATE_WINDOW_BYTES);
    if (!history.empty() && deflateSetDictionary(&stream, history.data(), static_cast<uInt>(history.size())) != Z_OK) {
        throw std::runtime_error("cannot prime Deflate");
    }
    // A sync flush adds at most a few bytes per call; the bound is for the finished stream.
    std::vector<unsigned char> output(deflateBound(&stream, static_cast<uLong>(input.size())) + 16);
    stream.next_in = const_cast<unsigned char*>(input.data());  // zlib's API is not const-correct
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(output.size());
    int result = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
    bool complete = last ? result == Z_STREAM_END : (result == Z_OK && stream.avail_in == 0 && stream.avail_out > 0);
    if (!complete) throw std::runtime_error("Deflate failed (" + std::to_string(result) + ")");
    output.resize(stream.total_out);
    return output;
}

std::uint32_t crc32_of(std::span<const unsigned char> data, std::uint32_t previous) {
    return libdeflate_crc32(previous, data.data(), data.size());
}

std::uint32_t crc32_joined(std::uint32_t first, std::uint32_t second, std::uint64_t second_length) {
    // zlib's length is 32 bits wide on Windows, even in crc32_combine64. Joining with an empty CRC
    // only moves `first` over that many bytes, and such moves add up: so move it in pieces.
    constexpr std::uint64_t piece = std::uint64_t{1} << 30;
    uLong moved = first;
    for (; second_length > piece; second_length -= piece) moved = crc32_combine(moved, 0, static_cast<z_off_t>(piece));
    return static_cast<std::uint32_t>(crc32_combine(moved, second, static_cast<z_off_t>(second_length)));
}

}  // namespace quarn
