#include "formats/raw_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

namespace quarn {
namespace {

using Bytes = std::vector<unsigned char>;

// Inflates one raw Deflate stream; fails the test when the stream is broken or does not end.
Bytes inflate_raw(const Bytes& stream, std::size_t expected_size) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
    Bytes out(expected_size + 1);
    z.next_in = const_cast<unsigned char*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(z.avail_in, 0u) << "bytes after the end of the stream";
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

Bytes repetitive(std::size_t size) {
    std::mt19937 random(7);
    Bytes bytes;
    const std::string words = "stone dirt grass_block water lava bedrock ";
    while (bytes.size() < size) {
        bytes.push_back(random() % 5 == 0 ? static_cast<unsigned char>(random())
                                          : static_cast<unsigned char>(words[bytes.size() % words.size()]));
    }
    return bytes;
}

TEST(RawDeflate, WholeBuffersAndChainedPiecesInflateToTheInput) {
    const Bytes input = repetitive(1'000'003);
    // One compressor serves buffer after buffer.
    WholeDeflater whole(6);
    EXPECT_EQ(inflate_raw(whole.deflate(input), input.size()), input);
    EXPECT_EQ(inflate_raw(whole.deflate({}), 0), Bytes{});
    EXPECT_EQ(inflate_raw(whole.deflate(input), input.size()), input);

    // Pieces laid end to end form one stream; each starts with the window of input before it.
    for (std::size_t piece : {std::size_t{1} << 16, std::size_t{333'333}, input.size()}) {
        Bytes stream;
        std::uint32_t crc = 0;
        for (std::size_t at = 0; at < input.size(); at += piece) {
            std::size_t length = std::min(piece, input.size() - at);
            std::size_t history = std::min(at, DEFLATE_WINDOW_BYTES);
            std::span<const unsigned char> all(input.data() + at - history, history + length);
            Bytes part = deflate_piece(all.first(history), all.subspan(history), at + length == input.size(), 6);
            stream.insert(stream.end(), part.begin(), part.end());
            std::uint32_t part_crc = crc32_of(all.subspan(history));
            crc = at == 0 ? part_crc : crc32_joined(crc, part_crc, length);
        }
        EXPECT_EQ(inflate_raw(stream, input.size()), input) << piece;
        EXPECT_EQ(crc, crc32_of(input)) << piece;
        // Back-references across piece borders keep the pieces as small as one stream.
        EXPECT_LT(static_cast<double>(stream.size()),
                  1.01 * static_cast<double>(deflate_piece({}, input, true, 6).size()));
    }
}

}  // namespace
}  // namespace quarn
