#pragma once
// Reads ZIP archives back in the test process, on every OS, with minizip's unzip: a reader apart
// from the writer's own code, which only shares the library's format constants with it.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quarn::test {

// One entry as the central directory describes it, with its data as read back.
struct ReadEntry {
    std::string name;
    bool is_dir = false;
    int method = -1;
    int flags = 0;
    std::array<int, 6> date_time{};  // the DOS fields: year, month, day, hour, minute, second
    std::uint64_t size = 0;
    unsigned mode = 0;            // Unix mode in the external attributes
    unsigned dos_attributes = 0;  // MS-DOS attributes in the external attributes
    std::optional<std::int64_t> extended_mtime;
    std::optional<std::uint32_t> crc;  // of the data read back
    std::optional<std::string> data;   // the data read back, for entries up to 64 KiB

    bool operator==(const ReadEntry&) const = default;
};

enum class ZipData { read, skipped };

// Every entry in archive order. With ZipData::read each entry's data is read and checked against
// its CRC and its local header; with ZipData::skipped only the central directory is read. Throws
// std::runtime_error when the archive or an entry cannot be read.
std::vector<ReadEntry> read_zip(const std::filesystem::path& archive, ZipData data = ZipData::read);

// The data of the one entry of that name (std::nullopt when there is none), read and checked
// without reading the entries before it.
std::optional<std::string> read_zip_entry(const std::filesystem::path& archive, const std::string& name);

std::vector<std::string> names_of(const std::vector<ReadEntry>& entries);

}  // namespace quarn::test
