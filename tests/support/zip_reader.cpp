/*
 * Opens an archive with minizip over callbacks that read through InputFile, then turns the entries
 * into ReadEntry values. OpenArchive owns both the file and the minizip handle, and minizip gets
 * its bytes by calling back into the shared ArchiveInput, which holds the read position and the
 * error flag. For an entry, current_header runs first and read_current_data second, because the
 * second uses the size found by the first to decide whether to keep the data. Both work on
 * whichever entry the handle is currently at, so the callers position it beforehand. Failures
 * reported by minizip become std::runtime_error through check.
 */
#include "support/zip_reader.h"

#include <minizip/unzip.h>

#include <array>
#include <memory>
#include <stdexcept>

#include "platform/file_io.h"
#include "platform/utf8_path.h"

namespace quarn::test {

namespace {

// Entries up to and including this many bytes keep their data; larger ones get only a CRC, and
// read_zip_entry refuses them.
constexpr std::size_t KEPT_DATA = 65536;

// The archive as minizip reads it, through the program's own file primitive (UTF-8 and long
// paths on every OS).
struct ArchiveInput {
    explicit ArchiveInput(const std::filesystem::path& path) : file(path), size(std::filesystem::file_size(path)) {}
    InputFile file;
    // Taken once at opening; seeks from the end and the test for an empty archive both count from
    // it.
    std::uint64_t size;
    // The file cursor minizip expects. InputFile reads at explicit offsets, so the cursor is kept
    // here and moved by reads and seeks.
    std::uint64_t position = 0;
    // Stays set after the first failed read. A failed read returns 0 bytes, just as the end of the
    // file would, and this flag lets input_error tell the two apart.
    bool failed = false;
};

// The opaque pointer is the ArchiveInput that OpenArchive has already opened, so it serves as the
// stream itself and the path argument is ignored.
voidpf open_input(voidpf opaque, const void*, int) { return opaque; }
uLong read_input(voidpf, voidpf stream, void* buffer, uLong size) {
    auto* input = static_cast<ArchiveInput*>(stream);
    // minizip is C code, so a read error is turned into a flag and a count of 0 instead of an
    // exception passing through its frames.
    try {
        std::size_t got = input->file.read_at(input->position, {static_cast<unsigned char*>(buffer), size});
        input->position += got;
        return static_cast<uLong>(got);
    } catch (const std::system_error&) {
        input->failed = true;
        return 0;
    }
}
uLong write_input(voidpf, voidpf, const void*, uLong) { return 0; }
ZPOS64_T tell_input(voidpf, voidpf stream) { return static_cast<ArchiveInput*>(stream)->position; }
// Offsets are unsigned, and a negative one still lands right because the sum wraps: with size 100,
// an offset of -22 from the end arrives as 2^64 - 22 and gives position 78.
long seek_input(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* input = static_cast<ArchiveInput*>(stream);
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET: input->position = offset; return 0;
        case ZLIB_FILEFUNC_SEEK_CUR: input->position += offset; return 0;
        case ZLIB_FILEFUNC_SEEK_END: input->position = input->size + offset; return 0;
        default: return -1;
    }
}
// Nothing to close here: the ArchiveInput belongs to OpenArchive and closes its file when that is
// destroyed.
int close_input(voidpf, voidpf) { return 0; }
int input_error(voidpf, voidpf stream) { return static_cast<ArchiveInput*>(stream)->failed ? 1 : 0; }

// Little-endian numbers of a ZIP record.
std::uint64_t number_at(const unsigned char* bytes, int size) {
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

// True when the whole file is one end record that counts no entries (and its comment).
bool only_an_empty_end_record(ArchiveInput& input) {
    std::array<unsigned char, 22> record{};
    if (input.size < record.size() || input.file.read_at(0, record) != record.size()) return false;
    return number_at(record.data(), 4) == 0x06054b50 && number_at(record.data() + 10, 2) == 0 &&
           number_at(record.data() + 20, 2) == input.size - record.size();
}

// Ties minizip's handle to the input it reads from. It cannot be copied, because the handle keeps
// a pointer to input_ and must be closed exactly once.
class OpenArchive {
public:
    explicit OpenArchive(const std::filesystem::path& path) : input_(path) {
        zlib_filefunc64_def functions{open_input, read_input,  write_input, tell_input,
                                      seek_input, close_input, input_error, &input_};
        // minizip copies the function table, so the local one may go away, but &input_ must stay
        // valid until unzClose. When this fails and the constructor throws, zip_ is null and there
        // is no handle to release.
        zip_ = unzOpen2_64(path.c_str(), &functions);
        // minizip 1.1 looks for the end record everywhere but at the file's first byte, so it
        // cannot open an archive without entries, which is that record alone.
        if (!zip_ && !only_an_empty_end_record(input_)) throw std::runtime_error("not a ZIP archive: " + utf8_of(path));
    }
    OpenArchive(const OpenArchive&) = delete;
    OpenArchive& operator=(const OpenArchive&) = delete;
    ~OpenArchive() {
        if (zip_) unzClose(zip_);
    }
    // True only for an archive that is a lone end record. Check it before using get(), which is
    // null in that case.
    bool empty() const { return !zip_; }
    unzFile get() const { return zip_; }

private:
    ArchiveInput input_;
    unzFile zip_ = nullptr;
};

void check(int result, const std::string& what) {
    if (result != UNZ_OK) throw std::runtime_error("minizip cannot " + what + " (" + std::to_string(result) + ")");
}

// The data of the extra field with this tag, when the entry has one.
std::optional<std::vector<unsigned char>> extra_field(const std::vector<unsigned char>& extra, std::uint64_t tag) {
    for (std::size_t at = 0; at + 4 <= extra.size();) {
        const auto size = static_cast<std::size_t>(number_at(extra.data() + at + 2, 2));
        // A field that claims more bytes than remain ends the search, since no later field could
        // be located reliably.
        if (at + 4 + size > extra.size()) break;
        if (number_at(extra.data() + at, 2) == tag) {
            return std::vector<unsigned char>(extra.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                              extra.begin() + static_cast<std::ptrdiff_t>(at + 4 + size));
        }
        at += 4 + size;
    }
    return std::nullopt;
}

// Info-ZIP's extended timestamp (0x5455), when its modification time is there.
std::optional<std::int64_t> extended_mtime(const std::vector<unsigned char>& extra) {
    auto field = extra_field(extra, 0x5455);
    // The field starts with a flag byte whose bit 0 announces the modification time, followed by
    // its 4 bytes; hence the minimum of 5.
    if (!field || field->size() < 5 || !((*field)[0] & 1)) return std::nullopt;
    // Narrowed to a signed 32-bit value first so that times before 1970 stay negative: 0xFFFFFFFF
    // becomes -1, not 4294967295.
    return static_cast<std::int32_t>(number_at(field->data() + 1, 4));
}

// The size in the ZIP64 field (0x0001) where the 32-bit one says "see there". minizip 1.1 compares
// that field with (unsigned long)-1, 64 bits wide on Linux, so it never takes the ZIP64 size there.
std::uint64_t uncompressed_size(const unz_file_info64& info, const std::vector<unsigned char>& extra) {
    if (info.uncompressed_size != 0xFFFFFFFFu) return info.uncompressed_size;
    auto zip64 = extra_field(extra, 0x0001);
    if (!zip64 || zip64->size() < 8) throw std::runtime_error("a size of 0xFFFFFFFF without its ZIP64 field");
    // The uncompressed size comes first in the ZIP64 field whenever the 32-bit size is 0xFFFFFFFF.
    return number_at(zip64->data(), 8);
}

ReadEntry current_header(unzFile zip) {
    unz_file_info64 info{};
    // The first call has no buffers and only learns the lengths of the name and extra field; the
    // second fills buffers of exactly those sizes.
    check(unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0), "read an entry's header");
    std::string name(info.size_filename, '\0');
    std::vector<unsigned char> extra(info.size_file_extra);
    check(unzGetCurrentFileInfo64(zip, &info, name.data(), static_cast<uLong>(name.size()), extra.data(),
                                  static_cast<uLong>(extra.size()), nullptr, 0),
          "read an entry's header");
    ReadEntry entry;
    entry.name = name;
    entry.is_dir = name.ends_with("/");
    entry.method = static_cast<int>(info.compression_method);
    entry.flags = static_cast<int>(info.flag);
    // Date in the high 16 bits, time in the low 16. 0x5865528F unpacks to 2024-03-05 10:20:30;
    // seconds are stored halved, so odd ones cannot occur.
    const auto dos = static_cast<std::uint32_t>(info.dosDate);
    entry.date_time = {static_cast<int>((dos >> 25) + 1980), static_cast<int>((dos >> 21) & 15u),
                       static_cast<int>((dos >> 16) & 31u),  static_cast<int>((dos >> 11) & 31u),
                       static_cast<int>((dos >> 5) & 63u),   static_cast<int>((dos & 31u) * 2)};
    entry.size = uncompressed_size(info, extra);
    // For example, 0x81A40020 splits into mode 0100644 and attributes 0x20.
    entry.mode = static_cast<unsigned>(info.external_fa >> 16);
    entry.dos_attributes = static_cast<unsigned>(info.external_fa & 0xFFu);
    entry.extended_mtime = extended_mtime(extra);
    return entry;
}

// Reads the current entry's data whole; minizip checks its CRC when the entry is closed. The CRC
// kept is zlib's, not the writer's own code's.
void read_current_data(unzFile zip, ReadEntry& entry) {
    check(unzOpenCurrentFile(zip), "open " + entry.name);
    std::vector<unsigned char> buffer(1 << 20);
    uLong crc = ::crc32(0, nullptr, 0);
    std::string kept;
    for (;;) {
        int got = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (got < 0) {
            // Closes the entry before check throws; the close result is dropped so that the read
            // error is the one reported.
            unzCloseCurrentFile(zip);
            check(got, "read " + entry.name);
        }
        if (got == 0) break;
        std::span<const unsigned char> piece(buffer.data(), static_cast<std::size_t>(got));
        crc = ::crc32(crc, piece.data(), static_cast<uInt>(piece.size()));
        // The limit is tested before appending, so kept can overshoot by one buffer but stops
        // growing after that, however large the entry is.
        if (kept.size() <= KEPT_DATA) kept.append(piece.begin(), piece.end());
    }
    // minizip compares the CRC only once the data has been read to its end, which is why the loop
    // runs until it gets 0.
    check(unzCloseCurrentFile(zip), "check the CRC of " + entry.name);
    entry.crc = static_cast<std::uint32_t>(crc);
    if (entry.size <= KEPT_DATA) entry.data = kept;
}

}  // namespace

std::vector<ReadEntry> read_zip(const std::filesystem::path& archive, ZipData data) {
    OpenArchive zip(archive);
    std::vector<ReadEntry> entries;
    if (zip.empty()) return entries;
    int step = unzGoToFirstFile(zip.get());
    for (; step == UNZ_OK; step = unzGoToNextFile(zip.get())) {
        ReadEntry entry = current_header(zip.get());
        if (data == ZipData::read) read_current_data(zip.get(), entry);
        entries.push_back(std::move(entry));
    }
    // Running out of entries is the normal end; another code means the directory could not be
    // followed, and a partial list is not returned.
    if (step != UNZ_END_OF_LIST_OF_FILE) check(step, "go to the next entry");
    return entries;
}

std::optional<std::string> read_zip_entry(const std::filesystem::path& archive, const std::string& name) {
    OpenArchive zip(archive);
    // The 1 asks for a case-sensitive match.
    if (zip.empty() || unzLocateFile(zip.get(), name.c_str(), 1) != UNZ_OK) return std::nullopt;
    ReadEntry entry = current_header(zip.get());
    // Refused before any data is read. Otherwise data would stay empty and the caller would take
    // the entry for a missing one.
    if (entry.size > KEPT_DATA) throw std::runtime_error(name + " is larger than the reader keeps");
    read_current_data(zip.get(), entry);
    return entry.data;
}

std::vector<std::string> names_of(const std::vector<ReadEntry>& entries) {
    std::vector<std::string> names;
    for (const auto& entry : entries) names.push_back(entry.name);
    return names;
}

}  // namespace quarn::test
