/*
 * Starts python3, unzip and 7z through run_program and turns their output into values the tests
 * can compare. For Python, a script from the source tree prints a JSON array, and each item
 * becomes one ReadEntry. A nonzero exit code throws there, while unzip_test and seven_zip_test
 * hand it back with the output for the caller to judge.
 */
#include "support/zip_tools.h"

#include <stdexcept>

#include "core/json.h"
#include "support/run_program.h"
#include "support/sandbox.h"

namespace quarn::test {

namespace {

// Two digits make one byte: "4a0d" gives 0x4a and 0x0d. An odd last digit is dropped, and a pair
// that does not start with a hex digit makes std::stoi throw.
std::string from_hex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

}  // namespace

std::vector<ReadEntry> read_with_python(const std::filesystem::path& archive, ZipData data) {
    std::vector<std::string> command = {
        "/usr/bin/python3", std::string(QUARN_SOURCE_DIR) + "/tests/support/inspect_zip.py", archive.string()};
    if (data == ZipData::skipped) command.push_back("--headers-only");
    ProgramRun run = run_program(command);
    // Checked before parsing, so that the reader's error text is reported instead of a JSON syntax
    // error.
    if (run.exit_code != 0) throw std::runtime_error("zipfile could not read the archive:\n" + run.output);
    std::vector<ReadEntry> entries;
    for (const Json& item : Json::parse(run.output)) {
        ReadEntry entry;
        entry.name = item.at("name").get<std::string>();
        entry.is_dir = item.at("is_dir").get<bool>();
        entry.method = item.at("method").get<int>();
        entry.flags = item.at("flags").get<int>();
        entry.date_time = item.at("date_time").get<std::array<int, 6>>();
        entry.size = item.at("size").get<std::uint64_t>();
        entry.mode = item.at("mode").get<unsigned>();
        entry.dos_attributes = item.at("dos_attributes").get<unsigned>();
        // This key must be present, with null for no timestamp; crc and data may be left out, and
        // then stay std::nullopt.
        if (!item.at("extended_mtime").is_null()) entry.extended_mtime = item.at("extended_mtime").get<std::int64_t>();
        if (item.contains("crc")) entry.crc = item.at("crc").get<std::uint32_t>();
        if (item.contains("data")) entry.data = from_hex(item.at("data").get<std::string>());
        entries.push_back(std::move(entry));
    }
    return entries;
}

ReaderVerdict unzip_test(const std::filesystem::path& archive) {
    ProgramRun run = run_program({"unzip", "-tqq", archive.string()});
    return {run.exit_code, run.output};
}

ReaderVerdict seven_zip_test(const std::filesystem::path& archive) {
    ProgramRun run = run_program({"7z", "t", archive.string()});
    return {run.exit_code, run.output};
}

std::vector<std::string> unzip_names(const std::filesystem::path& archive) {
    return lines_of(run_program({"unzip", "-Z1", archive.string()}).output);
}

}  // namespace quarn::test
