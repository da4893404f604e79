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

namespace quarn {

// A database file that does not read back as its format says.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// CRC-32C (Castagnoli), as LevelDB's log records carry it.
std::uint32_t crc32c(std::string_view bytes, std::uint32_t crc = 0);
// The form stored in a record: rotated and offset, so a CRC of data holding CRCs stays telling.
std::uint32_t masked_crc32c(std::string_view bytes);

// The records of a log file (32 KiB blocks; full, first, middle and last fragments), each one's
// checksum checked. Throws FormatError on a bad checksum, a fragment out of order or a record
// cut short; a file that ends inside a block's zero trailer is whole.
std::vector<std::string> read_log_records(std::string_view file_bytes);

// The table files of the database's current version: file number to size in bytes, from every
// edit in the manifest applied in order. Throws FormatError when a record is not an edit, or when
// the edits lack what LevelDB needs to open the database (the comparator's name, the log number,
// the next file number and the last sequence number): an empty or zeroed manifest is no database.
std::map<std::uint64_t, std::uint64_t> live_table_files(const std::vector<std::string>& manifest_records);

// "000123.ldb"; LevelDB before 1.14 named them "000123.sst".
std::string table_file_name(std::uint64_t number, std::string_view extension = ".ldb");

}  // namespace quarn
