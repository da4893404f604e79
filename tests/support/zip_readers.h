#pragma once
// Independent ZIP readers run as real processes: Python's zipfile, Info-ZIP's unzip and 7-Zip.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quarn::test {

// One entry as Python's zipfile reads it.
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
};

// Reads every entry (each CRC checked) or, with `headers_only`, only the central directory; throws
// std::runtime_error with the reader's output when it fails.
std::vector<ReadEntry> read_with_python(const std::filesystem::path& archive, bool headers_only = false);

// The exit code and output of `unzip -tqq` and `7z t`.
struct ReaderVerdict {
    int exit_code;
    std::string output;
};
ReaderVerdict unzip_test(const std::filesystem::path& archive);
ReaderVerdict seven_zip_test(const std::filesystem::path& archive);
// The entry names as unzip lists them (`unzip -Z1`).
std::vector<std::string> unzip_names(const std::filesystem::path& archive);

std::vector<std::string> names_of(const std::vector<ReadEntry>& entries);

}  // namespace quarn::test
