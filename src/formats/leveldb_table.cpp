#include "formats/leveldb_table.h"

#include <libdeflate.h>
#include <snappy.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>

#include "formats/crc32c.h"

namespace quarn {

namespace {

constexpr std::size_t FOOTER_SIZE = 48;  // two block handles padded to 40 bytes, then the magic
constexpr std::size_t TRAILER_SIZE = 5;  // compression type (1), masked CRC-32C (4)
constexpr std::uint64_t TABLE_MAGIC = 0xdb4775248b80fb57ull;
// Far more than any block that LevelDB writes (4 KiB by default, Bedrock's are a few times that).
constexpr std::size_t MAX_BLOCK_BYTES = 256u << 20;

enum Compression : unsigned char { none = 0, snappy_type = 1, zlib_type = 2, zlib_raw_type = 4 };

std::uint32_t read_le32(std::string_view bytes, std::size_t at) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

std::uint64_t read_le64(std::string_view bytes, std::size_t at) {
    return std::uint64_t(read_le32(bytes, at)) | std::uint64_t(read_le32(bytes, at + 4)) << 32;
}

// Reads LevelDB's varints from the front of a view.
bool take_varint(std::string_view& rest, std::uint64_t& value, int max_bits = 64) {
    value = 0;
    for (int shift = 0; shift < max_bits && !rest.empty(); shift += 7) {
        auto byte = static_cast<unsigned char>(rest.front());
        rest.remove_prefix(1);
        value |= std::uint64_t(byte & 0x7f) << shift;
        if (!(byte & 0x80)) return true;
    }
    return false;
}

struct BlockHandle {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

bool take_handle(std::string_view& rest, BlockHandle& handle) {
    return take_varint(rest, handle.offset) && take_varint(rest, handle.size);
}

std::string at_byte(const char* what, std::uint64_t offset) {
    return std::string(what) + " at byte " + std::to_string(offset);
}

// Frees libdeflate's decompressor.
struct FreeDecompressor {
    void operator()(libdeflate_decompressor* decompressor) const { libdeflate_free_decompressor(decompressor); }
};
using Decompressor = std::unique_ptr<libdeflate_decompressor, FreeDecompressor>;

// Inflates a zlib stream (`with_header`) or raw Deflate of unknown length into `out`; false when
// the bytes are no such stream or more than the stream follow it.
bool inflate_block(libdeflate_decompressor* decompressor, std::string_view in, bool with_header, std::string& out) {
    std::size_t room = std::max<std::size_t>(in.size() * 4, 4096);
    for (;;) {
        out.resize(room);
        std::size_t taken = 0, produced = 0;
        libdeflate_result result = with_header
                                       ? libdeflate_zlib_decompress_ex(decompressor, in.data(), in.size(), out.data(),
                                                                       out.size(), &taken, &produced)
                                       : libdeflate_deflate_decompress_ex(decompressor, in.data(), in.size(),
                                                                          out.data(), out.size(), &taken, &produced);
        if (result == LIBDEFLATE_INSUFFICIENT_SPACE && room < MAX_BLOCK_BYTES) {
            room *= 2;
            continue;
        }
        if (result != LIBDEFLATE_SUCCESS || taken != in.size()) return false;
        out.resize(produced);
        return true;
    }
}

// Reads one table at a time; its buffers serve every block.
class TableReader {
public:
    explicit TableReader(std::string_view file) : file_(file), decompressor_(libdeflate_alloc_decompressor()) {
        if (!decompressor_) throw std::bad_alloc();
    }

    // The contents of the block that `handle` places, checked and decompressed.
    std::string_view block(const BlockHandle& handle, const char* what) {
        const std::size_t end_of_blocks = file_.size() - FOOTER_SIZE;
        if (handle.offset > end_of_blocks || handle.size > end_of_blocks - handle.offset ||
            end_of_blocks - handle.offset - handle.size < TRAILER_SIZE)
            throw FormatError(at_byte(what, handle.offset) + " lies outside the table");
        // The checksum covers the block and its type byte, which follows it.
        std::string_view stored = file_.substr(handle.offset, handle.size);
        std::string_view typed = file_.substr(handle.offset, handle.size + 1);
        const std::uint32_t expected = read_le32(file_, handle.offset + handle.size + 1);
        if (masked_crc32c(typed) != expected) throw FormatError(at_byte(what, handle.offset) + ": checksum mismatch");
        const auto type = static_cast<unsigned char>(typed.back());
        switch (type) {
            case Compression::none: return stored;
            case Compression::snappy_type: {
                std::size_t length = 0;
                if (!snappy::GetUncompressedLength(stored.data(), stored.size(), &length) || length > MAX_BLOCK_BYTES)
                    throw FormatError(at_byte(what, handle.offset) + ": Snappy data that cannot be read");
                scratch_.resize(length);
                if (!snappy::RawUncompress(stored.data(), stored.size(), scratch_.data()))
                    throw FormatError(at_byte(what, handle.offset) + ": Snappy data that cannot be read");
                return scratch_;
            }
            case Compression::zlib_type:
            case Compression::zlib_raw_type:
                if (!inflate_block(decompressor_.get(), stored, type == Compression::zlib_type, scratch_))
                    throw FormatError(at_byte(what, handle.offset) + ": zlib data that cannot be read");
                return scratch_;
            default:
                throw FormatError(at_byte(what, handle.offset) + ": unknown compression type " + std::to_string(type));
        }
    }

    // Walks the entries of a block's contents, handing each value to `value` when given (the
    // keys only as far as their lengths show them whole). Throws FormatError when they overrun.
    template <typename Value>
    void entries(std::string_view contents, const BlockHandle& handle, const char* what, Value&& value) {
        auto broken = [&] { return FormatError(at_byte(what, handle.offset) + ": entries that overrun the block"); };
        if (contents.size() < 4) throw broken();
        const std::uint64_t restarts = read_le32(contents, contents.size() - 4);
        if (restarts == 0 || restarts > (contents.size() - 4) / 4) throw broken();
        std::string_view rest = contents.substr(0, contents.size() - 4 - restarts * 4);
        std::uint64_t key_length = 0;
        while (!rest.empty()) {
            std::uint64_t shared = 0, unshared = 0, value_length = 0;
            if (!take_varint(rest, shared, 32) || !take_varint(rest, unshared, 32) ||
                !take_varint(rest, value_length, 32) || shared > key_length || unshared > rest.size() ||
                value_length > rest.size() - unshared)
                throw broken();
            key_length = shared + unshared;
            value(rest.substr(unshared, value_length));
            rest.remove_prefix(unshared + value_length);
        }
    }

    std::size_t check() {
        if (file_.size() < FOOTER_SIZE) throw FormatError("table is shorter than its footer");
        const std::size_t footer_at = file_.size() - FOOTER_SIZE;
        if (read_le64(file_, footer_at + 40) != TABLE_MAGIC) throw FormatError("table footer has no LevelDB magic");
        std::string_view footer = file_.substr(footer_at, 40);
        BlockHandle metaindex, index;
        if (!take_handle(footer, metaindex) || !take_handle(footer, index))
            throw FormatError("table footer cannot be read");

        // The index and metaindex name the other blocks; their contents are kept before the
        // buffers serve the next block.
        std::string index_bytes(block(index, "index block"));
        std::string meta_bytes(block(metaindex, "metaindex block"));
        std::size_t data_blocks = 0;
        entries(index_bytes, index, "index block", [&](std::string_view value) {
            BlockHandle data;
            if (!take_handle(value, data)) throw FormatError(at_byte("index block", index.offset) + ": a bad handle");
            entries(block(data, "data block"), data, "data block", [](std::string_view) {});
            ++data_blocks;
        });
        entries(meta_bytes, metaindex, "metaindex block", [&](std::string_view value) {
            BlockHandle meta;
            if (!take_handle(value, meta))
                throw FormatError(at_byte("metaindex block", metaindex.offset) + ": a bad handle");
            block(meta, "filter block");  // a filter block is no list of entries
        });
        return data_blocks;
    }

private:
    std::string_view file_;
    Decompressor decompressor_;
    std::string scratch_;
};

}  // namespace

std::size_t check_table(std::string_view file_bytes) { return TableReader(file_bytes).check(); }

}  // namespace quarn
