#pragma once
// The answer to "save query": the files of the world the server is ready to have copied, each with
// the length to copy, as "PATH:LENGTH, PATH:LENGTH, ..." on the line after the ready line, which a
// console or a log collector may have wrapped anywhere, in the middle of a name or a number too.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

// The line that says the list follows.
inline constexpr std::string_view READY_LINE = "Data saved. Files are now ready to be copied.";

struct HeldFile {
    std::string path;  // inside the world folder, '/' between its parts ("db/000005.ldb")
    std::uint64_t length = 0;

    bool operator==(const HeldFile&) const = default;
};

// The list, when `text` is a whole one: every entry begins with the world's folder name and "/",
// names a file below it (no "." or ".." part, no empty part) and ends in ":" and a length.
// Nothing for any other text, a list cut short included.
std::optional<std::vector<HeldFile>> parse_held_files(std::string_view text, std::string_view folder_name);

// Joins the lines that follow the ready line into the list they print.
class HeldFilesReader {
public:
    explicit HeldFilesReader(std::string folder_name);

    // Takes the next console text; false when it is no part of the list (the list was whole
    // before it and it does not carry it on), which then stays as it was.
    bool take(std::string_view text);
    // The list as joined so far, when it is a whole one.
    std::optional<std::vector<HeldFile>> files() const;
    bool empty() const { return joined_.empty(); }

private:
    // True when `text` carries on a list that is whole so far: it begins with the ", " between
    // entries, or with the rest of a length and then an entry's end.
    static bool carries_on(std::string_view text);

    std::string folder_name_;
    std::string joined_;
};

}  // namespace quarn
