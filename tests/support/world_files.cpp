/*
 * Produces LevelDB logs, manifests and tables as strings and assembles them into a small world.
 * Logs and manifests share one record format, so leveldb_log_bytes serves both. For tables,
 * BlockBuilder encodes the entries, write_block compresses and appends each block, and the handle
 * it returns goes into the index or footer. world_tree builds the tables first, because the
 * manifest must state their sizes, and write_world_files puts the result on disk. The generated
 * data comes from fixed seeds, so each run gives the same input.
 */
#include "support/world_files.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include <snappy.h>
#include <zlib.h>

#include "formats/leveldb_manifest.h"
#include "support/sandbox.h"

namespace quarn::test {

std::string leveldb_log_bytes(const std::vector<std::string>& records) {
    constexpr std::size_t block = 32768, header = 7;
    std::string out;
    for (const std::string& record : records) {
        std::string_view rest = record;
        bool begin = true;
        // Runs at least once, so an empty record still gets a header.
        do {
            std::size_t left = block - out.size() % block;
            // A header never straddles two blocks: fewer than 7 bytes left are filled with zeros.
            // With exactly 7 left, a non-empty record puts an empty first fragment there.
            if (left < header) {
                out.append(left, '\0');
                left = block;
            }
            // In world_tree's log, "put chunk 1" takes 18 bytes, leaving 32750. The 40000-byte
            // chunk then splits into 32743 bytes of type 2 and 7257 bytes of type 4 in the next
            // block.
            std::size_t fragment = std::min(rest.size(), left - header);
            bool end = fragment == rest.size();
            // 1 is a whole record, 2 its first fragment, 3 a middle one and 4 the last.
            char type = begin && end ? 1 : begin ? 2 : end ? 4 : 3;
            std::string typed = std::string(1, type) + std::string(rest.substr(0, fragment));
            // The checksum covers the type byte and the data but not the length. Keeping the two
            // together in `typed` also puts the type right after the length, where the header
            // needs it.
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
        // Seven bits a byte, lowest first, with the high bit set while more follow: 300 becomes AC
        // 02, and 0 becomes a single 00.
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

namespace {

std::string le32(std::uint32_t value) {
    std::string out;
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    return out;
}

// One block's contents: entries with shared key prefixes, restarting every 16 entries.
class BlockBuilder {
public:
    // Keys must arrive in sorted order, which this does not check. After "key000000", the key
    // "key000001" shares 8 bytes, so only its last byte is stored.
    void add(const std::string& key, const std::string& value) {
        std::size_t shared = 0;
        if (count_ % 16 == 0) {
            // An entry at a restart point keeps its whole key, so a reader can start decoding
            // there. The offset is taken before the entry is appended.
            restarts_.push_back(static_cast<std::uint32_t>(bytes_.size()));
        } else {
            while (shared < last_key_.size() && shared < key.size() && last_key_[shared] == key[shared]) ++shared;
        }
        bytes_ += varint(shared) + varint(key.size() - shared) + varint(value.size());
        bytes_ += key.substr(shared) + value;
        last_key_ = key;
        ++count_;
    }
    std::size_t size() const { return bytes_.size(); }
    bool empty() const { return count_ == 0; }
    const std::string& last_key() const { return last_key_; }
    // Ends the block with its restart offsets and their count, then resets the builder for the
    // next block.
    std::string finish() {
        // An empty block still lists one restart point, at 0; the empty metaindex relies on this.
        if (restarts_.empty()) restarts_.push_back(0);
        std::string out = bytes_;
        for (std::uint32_t restart : restarts_) out += le32(restart);
        out += le32(static_cast<std::uint32_t>(restarts_.size()));
        *this = BlockBuilder();
        return out;
    }

private:
    std::string bytes_;
    std::vector<std::uint32_t> restarts_;
    std::string last_key_;
    std::size_t count_ = 0;
};

std::string compressed(const std::string& contents, TableCompression compression) {
    switch (compression) {
        case TableCompression::none: return contents;
        case TableCompression::snappy: {
            std::string out;
            snappy::Compress(contents.data(), contents.size(), &out);
            return out;
        }
        case TableCompression::zlib:
        case TableCompression::zlib_raw: {
            z_stream stream{};
            // Negative window bits make zlib write raw Deflate, without its header and checksum.
            int bits = compression == TableCompression::zlib ? 15 : -15;
            if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, bits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
                throw std::runtime_error("deflateInit2 failed");
            // deflateBound gives the worst-case size, so one call with Z_FINISH is enough and any
            // result but Z_STREAM_END is an error.
            std::string out(deflateBound(&stream, static_cast<uLong>(contents.size())), '\0');
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(contents.data()));
            stream.avail_in = static_cast<uInt>(contents.size());
            stream.next_out = reinterpret_cast<Bytef*>(out.data());
            stream.avail_out = static_cast<uInt>(out.size());
            int result = deflate(&stream, Z_FINISH);
            out.resize(stream.total_out);
            deflateEnd(&stream);
            if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
            return out;
        }
    }
    return contents;
}

// Appends a block and its trailer to `file` and gives the handle that places it.
std::string write_block(std::string& file, const std::string& contents, TableCompression compression) {
    // The handle is the block's offset and size, so the offset must be taken before the block is
    // appended.
    std::string handle = varint(file.size());
    std::string stored = compressed(contents, compression) + static_cast<char>(compression);
    // The size leaves out the type byte, while the checksum below covers it.
    handle += varint(stored.size() - 1);
    file += stored + le32(masked_crc32c(stored));
    return handle;
}

}  // namespace

std::string leveldb_table_bytes(const std::vector<std::pair<std::string, std::string>>& entries,
                                TableCompression compression, std::size_t block_size) {
    std::string file;
    BlockBuilder data, index;
    auto flush = [&] {
        // Copied before finish() resets the builder and its last key.
        std::string last = data.last_key();
        std::string handle = write_block(file, data.finish(), compression);
        index.add(last, handle);
    };
    for (const auto& [key, value] : entries) {
        data.add(key, value);
        // Checked after adding, so a block may exceed block_size. With table_entries' 100-byte
        // values and the default of 4096, the first block closes after 40 entries at 4187 bytes.
        if (data.size() >= block_size) flush();
    }
    if (!data.empty()) flush();
    BlockBuilder metaindex;
    std::string footer = write_block(file, metaindex.finish(), compression);
    footer += write_block(file, index.finish(), compression);
    // Padding the two handles to 40 bytes makes the footer 48 bytes with the magic number, so a
    // reader finds it by counting back from the file's end.
    footer.resize(40, '\0');
    const std::uint64_t magic = 0xdb4775248b80fb57ull;
    footer += le32(static_cast<std::uint32_t>(magic)) + le32(static_cast<std::uint32_t>(magic >> 32));
    return file + footer;
}

std::vector<std::pair<std::string, std::string>> table_entries(std::size_t count, std::size_t value_bytes) {
    std::vector<std::pair<std::string, std::string>> entries;
    std::uint32_t noise = 2024;
    for (std::size_t i = 0; i < count; ++i) {
        char key[32];
        // Zero padding makes text order match numeric order, as the table needs, up to key999999.
        std::snprintf(key, sizeof key, "key%06zu", i);
        std::string value(value_bytes, '\0');
        // The top four bits choose one of 16 letters, "a" to "p", which leaves the values slightly
        // compressible.
        for (char& c : value) c = static_cast<char>('a' + ((noise = noise * 1103515245u + 12345u) >> 28));
        entries.emplace_back(key, value);
    }
    return entries;
}

std::map<std::string, std::string> world_tree(std::string_view level_name,
                                              const std::optional<std::string>& table_bytes) {
    const std::string fifth =
        table_bytes ? *table_bytes : leveldb_table_bytes(table_entries(300), TableCompression::zlib_raw);
    const std::string third = leveldb_table_bytes(table_entries(120), TableCompression::zlib);
    // A chunk's worth of bytes that do not compress, as the game's own mostly do not.
    std::string chunk(40000, '\0');
    std::uint32_t noise = 6;
    for (char& c : chunk) c = static_cast<char>((noise = noise * 1103515245u + 12345u) >> 24);
    // As LevelDB begins a manifest: the comparator, the log, the next file and the last sequence.
    std::string manifest = leveldb_log_bytes({varint(1) + prefixed("leveldb.BytewiseComparator") + varint(2) +
                                                  varint(6) + varint(3) + varint(7) + varint(4) + varint(0),
                                              new_file_edit(0, 5, fifth.size()) + new_file_edit(1, 3, third.size())});
    // The names must agree with the manifest: tables 5 and 3, live log 6, and a next file number
    // of 7, above every number in use.
    return {{"level.dat", level_dat_bytes(level_name)},
            {"levelname.txt", std::string(level_name)},
            {"db/", ""},
            {"db/CURRENT", "MANIFEST-000004\n"},
            {"db/MANIFEST-000004", manifest},
            {"db/000005.ldb", fifth},
            {"db/000003.ldb", third},
            {"db/000006.log", leveldb_log_bytes({"put chunk 1", chunk, "put chunk 2"})}};
}

void write_world_files(const std::filesystem::path& folder, std::string_view level_name,
                       const std::optional<std::string>& table_bytes) {
    make_tree(folder, world_tree(level_name, table_bytes));
}

}  // namespace quarn::test
