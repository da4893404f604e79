#pragma once
// A ZIP file written entry by entry (minizip underneath), with entries whose Deflate data is made elsewhere.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace quarn {

class ZipOutput;  // the buffered file below minizip

class ZipWriter {
public:
    // Creates the file new (OutputFile): anything of that name already there fails it. Throws std::runtime_error
    // on failure.
    explicit ZipWriter(const std::filesystem::path& path);
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;
    // Closes the file as it is when finish() was not reached.
    ~ZipWriter();

    // Entry names use "/" between parts; a folder's name ends in "/". Times are seconds since the epoch.
    void add_folder(const std::string& name, std::int64_t modified);
    // Starts a Deflate entry for `size` bytes of input; its compressed bytes follow through write_deflated.
    void begin_deflated(const std::string& name, std::int64_t modified, std::uint64_t size);
    void write_deflated(std::span<const unsigned char> bytes);
    void end_deflated(std::uint64_t size, std::uint32_t crc);
    // Writes the central directory and closes the file.
    void finish();

private:
    void open_entry(const std::string& name, std::int64_t modified, bool folder, std::uint64_t size);
    void check(int result, const char* what) const;
    void add_zip64_end_records(std::uint64_t directory_start);

    std::filesystem::path path_;
    std::unique_ptr<ZipOutput> output_;
    void* zip_;  // minizip's zipFile, writing through output_
    std::uint64_t entries_ = 0;
};

// The MS-DOS date and time fields (local time, two-second steps) that ZIP headers carry, clamped to 1980-2107.
std::uint32_t dos_date_time(std::int64_t seconds_since_epoch);

}  // namespace quarn
