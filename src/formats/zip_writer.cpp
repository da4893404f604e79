#include "formats/zip_writer.h"

#include <minizip/zip.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "platform/local_time.h"
#include "platform/utf8_path.h"
#include "platform/file_io.h"

namespace quarn {

namespace {

// Made by "Unix, format 3.0" as Info-ZIP writes it, so readers on Unix apply the modes below.
constexpr uLong MADE_BY_UNIX = (3u << 8) | 30u;
constexpr uLong UTF8_NAME_FLAG = 1u << 11;
constexpr uLong FILE_ATTRIBUTES = 0100644u << 16;
constexpr uLong FOLDER_ATTRIBUTES = (040755u << 16) | 0x10u;  // Unix mode and the MS-DOS folder bit
// Deflate can grow incompressible input slightly; entries this close to 4 GiB get ZIP64 headers up front.
constexpr std::uint64_t ZIP64_FROM = 0xFFFFFFFFull - (0xFFFFFFFFull >> 10);

bool has_non_ascii(const std::string& name) {
    return std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// Info-ZIP's extended timestamp (0x5455): the modification time in whole UTC seconds, beyond DOS time's
// two-second local steps. Left out for times it cannot hold.
std::vector<unsigned char> extended_timestamp(std::int64_t modified) {
    if (modified < 0 || modified > std::numeric_limits<std::int32_t>::max()) return {};
    auto seconds = static_cast<std::uint32_t>(modified);
    return {0x55,
            0x54,
            5,
            0,
            1,  // tag, data size, flags: modification time present
            static_cast<unsigned char>(seconds),
            static_cast<unsigned char>(seconds >> 8),
            static_cast<unsigned char>(seconds >> 16),
            static_cast<unsigned char>(seconds >> 24)};
}

}  // namespace

std::uint32_t dos_date_time(std::int64_t seconds_since_epoch) {
    constexpr std::uint32_t earliest = (0u << 25) | (1u << 21) | (1u << 16);  // 1980-01-01 00:00:00
    constexpr std::uint32_t latest = (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
    if (seconds_since_epoch < 0) return earliest;
    auto local = to_local_time(static_cast<std::time_t>(seconds_since_epoch));
    if (!local) return earliest;
    int year = local->tm_year + 1900;
    if (year < 1980) return earliest;
    if (year > 2107) return latest;
    auto field = [](int value) { return static_cast<std::uint32_t>(value); };
    return (field(year - 1980) << 25) | (field(local->tm_mon + 1) << 21) | (field(local->tm_mday) << 16) |
           (field(local->tm_hour) << 11) | (field(local->tm_min) << 5) | field(std::min(local->tm_sec, 59) / 2);
}

// What minizip writes, gathered in memory and written in large blocks. minizip goes back to each entry's local
// header to fill in its sizes; while the header is still in the buffer that costs no system call.
class ZipOutput {
public:
    explicit ZipOutput(const std::filesystem::path& path) : file_(path) { buffer_.reserve(CAPACITY + 64 * 1024); }

    std::size_t write(const void* bytes, std::size_t size) {
        if (failure_) return 0;
        if (position_ < buffer_start_ || position_ > buffer_start_ + buffer_.size()) {
            if (!flush()) return 0;
            buffer_start_ = position_;
        }
        std::size_t at = static_cast<std::size_t>(position_ - buffer_start_);
        const auto* first = static_cast<const unsigned char*>(bytes);
        std::size_t overwrite = std::min(size, buffer_.size() - at);  // going back to fill in a header
        std::memcpy(buffer_.data() + at, first, overwrite);
        buffer_.insert(buffer_.end(), first + overwrite, first + size);
        position_ += size;
        end_ = std::max(end_, position_);
        if (buffer_.size() >= CAPACITY && !flush()) return 0;
        return size;
    }
    void seek(std::uint64_t position) { position_ = position; }
    std::uint64_t tell() const { return position_; }
    std::uint64_t end() const { return end_; }
    // Fills `bytes` from what has been written at `offset`.
    bool read(std::uint64_t offset, std::span<unsigned char> bytes) {
        if (!flush()) return false;
        try {
            return file_.read_at(offset, bytes) == bytes.size();
        } catch (const std::system_error& error) {
            failure_ = error.code();
            return false;
        }
    }
    bool close() {
        if (!flush()) return false;
        try {
            file_.close();
        } catch (const std::system_error& error) {
            failure_ = error.code();
        }
        return !failure_;
    }
    const std::optional<std::error_code>& failure() const { return failure_; }

    bool flush() {
        if (failure_) return false;
        try {
            file_.write_at(buffer_start_, buffer_);
        } catch (const std::system_error& error) {
            failure_ = error.code();
            return false;
        }
        buffer_start_ += buffer_.size();
        buffer_.clear();
        return true;
    }

private:
    static constexpr std::size_t CAPACITY = 1024 * 1024;

    OutputFile file_;
    std::vector<unsigned char> buffer_;  // the file's bytes from buffer_start_ on, not written yet
    std::uint64_t buffer_start_ = 0;
    std::uint64_t position_ = 0;
    std::uint64_t end_ = 0;
    std::optional<std::error_code> failure_;
};

namespace {

voidpf open_output(voidpf opaque, const void*, int) { return opaque; }
uLong read_output(voidpf, voidpf, void*, uLong) { return 0; }  // never read: archives are only created
uLong write_output(voidpf, voidpf stream, const void* bytes, uLong size) {
    return static_cast<uLong>(static_cast<ZipOutput*>(stream)->write(bytes, size));
}
ZPOS64_T tell_output(voidpf, voidpf stream) { return static_cast<ZipOutput*>(stream)->tell(); }
long seek_output(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* output = static_cast<ZipOutput*>(stream);
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET: output->seek(offset); return 0;
        case ZLIB_FILEFUNC_SEEK_CUR: output->seek(output->tell() + offset); return 0;
        case ZLIB_FILEFUNC_SEEK_END: output->seek(output->end() + offset); return 0;
        default: return -1;
    }
}
// The file itself stays open: finish() may still add to its end.
int close_output(voidpf, voidpf stream) { return static_cast<ZipOutput*>(stream)->flush() ? 0 : -1; }
int output_error(voidpf, voidpf stream) { return static_cast<ZipOutput*>(stream)->failure() ? 1 : 0; }

}  // namespace

ZipWriter::ZipWriter(const std::filesystem::path& path) : path_(path) {
    try {
        output_ = std::make_unique<ZipOutput>(path);
    } catch (const std::system_error& error) {
        throw std::runtime_error(error.code().message() + ": " + utf8_of(path_.filename()));
    }
    zlib_filefunc64_def functions{open_output, read_output,  write_output, tell_output,
                                  seek_output, close_output, output_error, output_.get()};
    zip_ = zipOpen2_64(path_.c_str(), APPEND_STATUS_CREATE, nullptr, &functions);
    if (!zip_) throw std::runtime_error("cannot start the archive: " + utf8_of(path_.filename()));
}

ZipWriter::~ZipWriter() {
    if (zip_) zipClose(zip_, nullptr);
}

void ZipWriter::check(int result, const char* what) const {
    if (result == ZIP_OK) return;
    if (output_->failure()) {
        throw std::runtime_error(output_->failure()->message() + ": " + utf8_of(path_.filename()));
    }
    throw std::runtime_error(std::string("ZIP writer failed to ") + what + " (" + std::to_string(result) + ")");
}

void ZipWriter::open_entry(const std::string& name, std::int64_t modified, bool folder, std::uint64_t size) {
    zip_fileinfo info{};
    info.dosDate = dos_date_time(modified);
    info.external_fa = folder ? FOLDER_ATTRIBUTES : FILE_ATTRIBUTES;
    std::vector<unsigned char> extra = extended_timestamp(modified);
    auto extra_size = static_cast<uInt>(extra.size());
    check(zipOpenNewFileInZip4_64(zip_, name.c_str(), &info, extra.data(), extra_size, extra.data(), extra_size,
                                  nullptr, folder ? 0 : Z_DEFLATED, folder ? 0 : 6, /*raw=*/1, -MAX_WBITS,
                                  DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, MADE_BY_UNIX,
                                  has_non_ascii(name) ? UTF8_NAME_FLAG : 0, size >= ZIP64_FROM ? 1 : 0),
          "start an entry");
}

void ZipWriter::add_folder(const std::string& name, std::int64_t modified) {
    open_entry(name, modified, true, 0);
    check(zipCloseFileInZipRaw64(zip_, 0, 0), "end an entry");
    ++entries_;
}

void ZipWriter::begin_deflated(const std::string& name, std::int64_t modified, std::uint64_t size) {
    open_entry(name, modified, false, size);
}

void ZipWriter::write_deflated(std::span<const unsigned char> bytes) {
    constexpr std::size_t most = std::numeric_limits<unsigned>::max() / 2;
    while (!bytes.empty()) {
        std::size_t step = std::min(bytes.size(), most);
        check(zipWriteInFileInZip(zip_, bytes.data(), static_cast<unsigned>(step)), "write an entry");
        bytes = bytes.subspan(step);
    }
}

void ZipWriter::end_deflated(std::uint64_t size, std::uint32_t crc) {
    check(zipCloseFileInZipRaw64(zip_, size, crc), "end an entry");
    ++entries_;
}

void ZipWriter::finish() {
    const std::uint64_t directory_start = output_->tell();
    void* zip = zip_;
    zip_ = nullptr;
    check(zipClose(zip, nullptr), "close the archive");
    if (entries_ >= 0xFFFF) add_zip64_end_records(directory_start);
    check(output_->close() ? ZIP_OK : ZIP_ERRNO, "close the archive");
}

// minizip 1.1 writes the ZIP64 end records only for archives beyond 4 GiB, not for 65535 entries or more, whose
// count the classic end record cannot hold; readers then stop at entry 65535. Add them where they are missing.
void ZipWriter::add_zip64_end_records(std::uint64_t directory_start) {
    constexpr std::size_t end_record = 22, locator = 20, zip64_end_record = 56;
    const std::uint64_t end = output_->end();
    std::array<unsigned char, locator + end_record> tail{};
    if (end < tail.size() || !output_->read(end - tail.size(), tail)) check(ZIP_ERRNO, "read the archive back");
    auto le = [](const unsigned char* at, int bytes) {
        std::uint64_t value = 0;
        for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | at[i];
        return value;
    };
    if (le(tail.data(), 4) == 0x07064b50) return;  // a ZIP64 locator is there already
    const unsigned char* classic = tail.data() + locator;
    if (le(classic, 4) != 0x06054b50 || le(classic + 16, 4) != directory_start) {
        check(ZIP_INTERNALERROR, "find the end record");
    }
    std::vector<unsigned char> records;
    auto put = [&](std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) records.push_back(static_cast<unsigned char>(value >> (8 * i)));
    };
    const std::uint64_t records_at = end - end_record;
    put(0x06064b50, 4);                                            // ZIP64 end of central directory record
    put(zip64_end_record - 12, 8);                                 // its size after this field
    put(45, 2);                                                    // made by: format 4.5
    put(45, 2);                                                    // needed to extract: 4.5
    put(0, 4);                                                     // this disk
    put(0, 4);                                                     // disk where the central directory starts
    put(entries_, 8);                                              // entries on this disk
    put(entries_, 8);                                              // entries in all
    put(le(classic + 12, 4), 8);                                   // size of the central directory
    put(directory_start, 8);                                       // where it starts
    put(0x07064b50, 4);                                            // ZIP64 end of central directory locator
    put(0, 4);                                                     // disk of the ZIP64 end record
    put(records_at, 8);                                            // where it is
    put(1, 4);                                                     // disks in all
    records.insert(records.end(), classic, classic + end_record);  // the classic end record, moved to the end
    output_->seek(records_at);
    if (output_->write(records.data(), records.size()) != records.size()) check(ZIP_ERRNO, "finish the archive");
}

}  // namespace quarn
