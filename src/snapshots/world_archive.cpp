#include "snapshots/world_archive.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "platform/cpu_count.h"
#include "core/ordered_parallel.h"
#include "platform/file_io.h"
#include "formats/raw_deflate.h"
#include "formats/zip_writer.h"
#include "platform/folder_listing.h"
#include "platform/utf8_path.h"
#include "trees/tree_plan.h"

namespace quarn {

namespace {

namespace fs = std::filesystem;

// Files up to this size are compressed whole (libdeflate); larger ones in pieces of PIECE_BYTES (zlib), so that
// one large file also spreads over the threads and memory stays at one piece per thread.
constexpr std::uint64_t WHOLE_FILE_LIMIT = 2 * 1024 * 1024;
constexpr std::uint64_t PIECE_BYTES = 1024 * 1024;
// Small files and folders go to the threads in batches of about this much input, so that handing out work costs
// little beside compressing it.
constexpr std::uint64_t BATCH_BYTES = 1024 * 1024;
constexpr std::size_t BATCH_PIECES = 256;
// Finished batches that may wait for the writer beside those being made: enough that a slow one does not hold up
// the others, few enough that memory stays bounded.
constexpr std::size_t WAITING_BATCHES = 2;
// What the archive adds beside the data, at most: each entry's local and central headers with their time and
// ZIP64 fields and a data descriptor (the name is counted twice on its own), and the end records.
constexpr std::uintmax_t ENTRY_HEADER_BYTES = 30 + 46 + 2 * 9 + 20 + 28 + 24;
constexpr std::uintmax_t ARCHIVE_END_BYTES = 22 + 56 + 20;
// Deflate's stored blocks: at most this much data each, behind a header of at most this many bytes; pieces
// of large files are flushed, which may start a block of their own, so a few spare ones are counted.
constexpr std::uintmax_t STORED_BLOCK_BYTES = 16 * 1024;
constexpr std::uintmax_t STORED_BLOCK_HEADER_BYTES = 5;

[[noreturn]] void fail(const std::error_code& error, const std::string& name) {
    throw std::runtime_error(error.message() + ": " + name);
}

std::string utf8_name(const fs::path& relative) {
    std::u8string text = relative.generic_u8string();
    return std::string(text.begin(), text.end());
}

std::string utf8_name(const NativePath& name) { return utf8_name(fs::path(name)); }

// Adds the entries of the planned folder (whose own entry name is `prefix`, empty for the top) and everything
// below them.
void add_folder(const TreePlan& plan, std::size_t index, const std::string& prefix, std::vector<ArchiveItem>& items) {
    const PlannedFolder& folder = plan.folders[index];
    if (folder.unlisted) fail(folder.unlisted->code(), prefix.empty() ? utf8_name(plan.source.filename()) : prefix);
    std::vector<std::pair<std::string, const PlannedEntry*>> named;
    named.reserve(folder.entries.size());
    for (const auto& entry : folder.entries) named.emplace_back(utf8_name(entry.name), &entry);
    std::sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [name, entry] : named) {
        if (entry->unreadable) fail(entry->unreadable, prefix + name);
        NativePath path = joined(folder.source, entry->name);
        EntryFacts facts = entry->facts;
        if (facts.kind == EntryKind::link) {
            // A link to a file counts as the file it leads to; one that leads nowhere, or to a folder, is left out.
            try {
                std::optional<EntryFacts> target = entry_facts(path, true);
                if (!target || target->kind != EntryKind::file) continue;
                facts = *target;
            } catch (const fs::filesystem_error& failure) {
                fail(failure.code(), prefix + name);
            }
        }
        if (facts.kind != EntryKind::file && facts.kind != EntryKind::folder) continue;  // a pipe, a device, a socket
        ArchiveItem item;
        item.name = prefix + name;
        item.folder = facts.kind == EntryKind::folder;
        item.size = item.folder ? 0 : facts.size;
        item.modified = epoch_seconds(facts.stamp.modified);
        if (!item.folder) {
            items.push_back(std::move(item));
            continue;
        }
        item.name += '/';
        items.push_back(item);
        add_folder(plan, entry->folder, item.name, items);
    }
}

// A stretch of one item that one thread compresses: all of a folder or small file, or a piece of a large file.
// Small, since an archive of many small files has one per file.
struct Piece {
    std::uint64_t offset;
    std::uint32_t item;
    std::uint32_t length;
    bool first;
    bool last;
    bool whole;  // the entry's complete Deflate stream in one go
};

std::vector<Piece> plan_pieces(const std::vector<ArchiveItem>& items) {
    std::vector<Piece> pieces;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const ArchiveItem& item = items[i];
        auto index = static_cast<std::uint32_t>(i);
        if (item.folder || item.size <= WHOLE_FILE_LIMIT) {
            pieces.push_back({0, index, static_cast<std::uint32_t>(item.size), true, true, true});
            continue;
        }
        for (std::uint64_t offset = 0; offset < item.size; offset += PIECE_BYTES) {
            auto length = static_cast<std::uint32_t>(std::min(PIECE_BYTES, item.size - offset));
            pieces.push_back({offset, index, length, offset == 0, offset + length == item.size, false});
        }
    }
    return pieces;
}

// Consecutive pieces handed to one thread at once.
struct Batch {
    std::size_t first;
    std::size_t count;
};

std::vector<Batch> plan_batches(const std::vector<Piece>& pieces) {
    std::vector<Batch> batches;
    std::uint64_t input = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        bool full =
            !batches.empty() && (input + pieces[i].length > BATCH_BYTES || batches.back().count >= BATCH_PIECES);
        if (batches.empty() || full) {
            batches.push_back({i, 0});
            input = 0;
        }
        ++batches.back().count;
        input += pieces[i].length;
    }
    return batches;
}

struct DeflatedPiece {
    std::vector<unsigned char> bytes;
    std::uint32_t crc = 0;
};

[[noreturn]] void changed_while_read(const std::string& name) {
    throw std::runtime_error("File changed while being read: " + name);
}

// `whole` is the calling batch's compressor for whole files, made on first use.
DeflatedPiece deflate_file_piece(const fs::path& source, const ArchiveItem& item, const Piece& piece,
                                 std::optional<WholeDeflater>& whole, int level) {
    try {
        InputFile file(source / path_from_utf8(item.name));
        // Read what comes before the piece (to prime Deflate) and, for the end of the file, one byte beyond it
        // to be sure the file did not grow since it was listed.
        std::uint64_t history = std::min<std::uint64_t>(piece.offset, DEFLATE_WINDOW_BYTES);
        std::vector<unsigned char> buffer(history + piece.length + (piece.last ? 1 : 0));
        std::size_t got = file.read_at(piece.offset - history, buffer);
        if (got != history + piece.length) changed_while_read(item.name);
        std::span<const unsigned char> all(buffer.data(), got);
        std::span<const unsigned char> input = all.subspan(history);
        DeflatedPiece result;
        result.crc = crc32_of(input);
        if (piece.whole && !whole) whole.emplace(level);
        result.bytes =
            piece.whole ? whole->deflate(input) : deflate_piece(all.first(history), input, piece.last, level);
        return result;
    } catch (const std::system_error& failure) {
        fail(failure.code(), item.name);
    }
}

}  // namespace

std::vector<ArchiveItem> archive_items(const TreePlan& plan) {
    if (plan.unreadable_top) fail(plan.unreadable_top->code(), utf8_name(plan.source.filename()));
    std::vector<ArchiveItem> items;
    add_folder(plan, 0, "", items);
    return items;
}

std::vector<ArchiveItem> list_archive_items(const fs::path& source) { return archive_items(plan_tree(source)); }

std::uintmax_t archive_size_bound(const std::vector<ArchiveItem>& items) {
    std::uintmax_t bound = ARCHIVE_END_BYTES;
    for (const ArchiveItem& item : items) {
        bound += ENTRY_HEADER_BYTES + 2 * item.name.size();
        // Data that does not compress is stored in Deflate's blocks, each with a few bytes of its own.
        if (!item.folder) bound += item.size + (item.size / STORED_BLOCK_BYTES + 1) * STORED_BLOCK_HEADER_BYTES;
    }
    return bound;
}

void write_world_archive(const fs::path& source, const fs::path& archive, const ArchiveOptions& options) {
    write_world_archive(source, list_archive_items(source), archive, options);
}

void write_world_archive(const fs::path& source, const std::vector<ArchiveItem>& items, const fs::path& archive,
                         const ArchiveOptions& options) {
    if (items.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::runtime_error("Too many entries for one archive: " + utf8_name(source.filename()));
    }
    const std::vector<Piece> pieces = plan_pieces(items);
    const std::vector<Batch> batches = plan_batches(pieces);
    const std::size_t threads =
        options.threads > 0 ? options.threads : std::min(usable_cpu_count(), MAX_COMPRESSING_THREADS);

    ZipWriter zip(archive);
    std::uint32_t entry_crc = 0;
    auto write_piece = [&](const Piece& piece, const DeflatedPiece& deflated) {
        const ArchiveItem& item = items[piece.item];
        if (item.folder) return zip.add_folder(item.name, item.modified);
        if (piece.first) zip.begin_deflated(item.name, item.modified, item.size);
        zip.write_deflated(deflated.bytes);
        entry_crc = piece.first ? deflated.crc : crc32_joined(entry_crc, deflated.crc, piece.length);
        if (piece.last) zip.end_deflated(item.size, entry_crc);
    };
    ordered_parallel<std::vector<DeflatedPiece>>(
        batches.size(), threads, threads + WAITING_BATCHES,
        [&](std::size_t index) {
            // Each batch owns its compressor, so it ends with the batch, on this thread. Not one per thread
            // (thread_local): MinGW frees a thread_local's storage at thread exit before running its destructor
            // (GCC bug 80816), which corrupted the heap under Wine.
            std::optional<WholeDeflater> whole;
            std::vector<DeflatedPiece> deflated;
            deflated.reserve(batches[index].count);
            for (std::size_t i = 0; i < batches[index].count; ++i) {
                const Piece& piece = pieces[batches[index].first + i];
                const ArchiveItem& item = items[piece.item];
                deflated.push_back(item.folder ? DeflatedPiece{}
                                               : deflate_file_piece(source, item, piece, whole, options.level));
            }
            return deflated;
        },
        [&](std::size_t index, const std::vector<DeflatedPiece>& deflated) {
            for (std::size_t i = 0; i < deflated.size(); ++i)
                write_piece(pieces[batches[index].first + i], deflated[i]);
        });
    zip.finish();
}

}  // namespace quarn
