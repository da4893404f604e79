#pragma once
// Just enough of LevelDB's on-disk format to tell which table files a database needs, read without
// opening the database (opening may write to it). The formats: doc/log_format.md and
// db/version_edit.cc of LevelDB.
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "formats/crc32c.h"
#include "formats/format_error.h"

namespace quarn {

// The records of a log file (32 KiB blocks; full, first, middle and last fragments), each one's
// checksum checked. Throws FormatError on a bad checksum, a fragment out of order or a record
// cut short; a file that ends inside a block's zero trailer is whole.
std::vector<std::string> read_log_records(std::string_view file_bytes);

// The table files of the database's current version: file number to size in bytes, from every
// edit in the manifest applied in order. Throws FormatError when a record is not an edit, or when
// the edits lack what LevelDB needs to open the database (the comparator's name, the log number,
// the next file number and the last sequence number): an empty or zeroed manifest is no database.
std::map<std::uint64_t, std::uint64_t> live_table_files(const std::vector<std::string>& manifest_records);

// What the manifest's edits, applied in order, leave: the table files of the current version (file
// number to size in bytes) and the logs that hold what the tables do not yet (the log number, and
// the one before it that older versions of LevelDB name; 0 when not named). Throws as above.
struct ManifestState {
    std::map<std::uint64_t, std::uint64_t> tables;
    std::uint64_t log_number = 0;
    std::uint64_t prev_log_number = 0;
};
ManifestState read_manifest(const std::vector<std::string>& manifest_records);

// "000123.ldb"; LevelDB before 1.14 named them "000123.sst".
std::string table_file_name(std::uint64_t number, std::string_view extension = ".ldb");

}  // namespace quarn
