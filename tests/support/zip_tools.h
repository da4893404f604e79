#pragma once
// Other programs' ZIP readers run as real processes, to show that they read our archives too:
// Python's zipfile, Info-ZIP's unzip and 7-Zip.
#include <filesystem>
#include <string>
#include <vector>

#include "support/zip_reader.h"

namespace quarn::test {

// Every entry as Python's zipfile reads it (each CRC checked) or, with ZipData::skipped, only the
// central directory; throws std::runtime_error with the reader's output when it fails.
std::vector<ReadEntry> read_with_python(const std::filesystem::path& archive, ZipData data = ZipData::read);

// The exit code and output of `unzip -tqq` and `7z t`.
struct ReaderVerdict {
    int exit_code;
    std::string output;
};
ReaderVerdict unzip_test(const std::filesystem::path& archive);
ReaderVerdict seven_zip_test(const std::filesystem::path& archive);
// The entry names as unzip lists them (`unzip -Z1`).
std::vector<std::string> unzip_names(const std::filesystem::path& archive);

}  // namespace quarn::test
