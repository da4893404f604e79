#pragma once
// LevelDB's log format (doc/log_format.md): 32 KiB blocks of records, each with its masked CRC-32C,
// length and type (full, or the first, middle and last fragments of a longer record). The live log
// and the manifest are both such files.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "formats/format_error.h"

namespace quarn {

// A record whose bytes are not what its header says, at `offset` from the file's start.
class LogDamage : public FormatError {
public:
    LogDamage(const std::string& what, std::size_t offset) : FormatError(what), offset_(offset) {}
    std::size_t offset() const { return offset_; }

private:
    std::size_t offset_;
};

// How a log ends: whole, or with its last record cut short, as a writer that stopped mid-record
// (a crash, a power cut) leaves it and as LevelDB's own reader takes it: the end of the log.
struct LogEnd {
    bool torn = false;
    std::string how;  // what is cut short, when torn
    std::size_t records = 0;
};

// Walks every record of a log and checks each one's checksum, handing each whole record to
// `record` when given. Throws LogDamage on a checksum that does not match, a length that crosses
// its block inside the file, an unknown type or fragments out of order.
LogEnd walk_log(std::string_view file_bytes, const std::function<void(std::string_view)>& record = {});

}  // namespace quarn
