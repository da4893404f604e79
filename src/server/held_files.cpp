/*
 * Turns the server's printed list of files into paths and lengths. parse_held_files is strict: one
 * entry that does not fit makes the whole text no list, and HeldFilesReader relies on this to tell
 * whether the lines joined so far are complete. Since a list wrapped inside its last number also
 * looks complete, the reader still looks at the next line before it treats the list as ended.
 */
#include "server/held_files.h"

#include <algorithm>
#include <cctype>

namespace quarn {

namespace {

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// A path inside the world: parts that are neither empty, "." nor "..", nor names of a drive.
bool stays_inside(std::string_view path) {
    if (path.empty()) return false;
    std::size_t at = 0;
    // The `<=` gives "db/" a last, empty part at index 3, which is refused; with `<` the trailing
    // slash would pass.
    while (at <= path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(at, end - at);
        if (part.empty() || part == "." || part == ".." || part.find(':') != std::string_view::npos) return false;
        at = end + 1;
    }
    return true;
}

std::optional<HeldFile> parse_entry(std::string_view entry, std::string_view prefix) {
    // The last colon is the one before the length; a colon left in the path is refused by
    // stays_inside.
    std::size_t colon = entry.rfind(':');
    if (colon == std::string_view::npos || !entry.starts_with(prefix)) return std::nullopt;
    std::string_view digits = entry.substr(colon + 1);
    // Nineteen digits always fit in 64 bits, whose largest value has twenty, so stoull below
    // cannot overflow.
    if (!all_digits(digits) || digits.size() > 19) return std::nullopt;
    std::string path(entry.substr(prefix.size(), colon - prefix.size()));
    if (!stays_inside(path)) return std::nullopt;
    return HeldFile{std::move(path), std::stoull(std::string(digits))};
}

}  // namespace

std::optional<std::vector<HeldFile>> parse_held_files(std::string_view listed, std::string_view folder_name) {
    // A server on Windows may list its paths with either separator.
    std::string slashed(listed);
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    const std::string_view text = slashed;
    const std::string prefix = std::string(folder_name) + "/";
    const std::string between = ", " + prefix;
    std::vector<HeldFile> files;
    std::size_t at = 0;
    // Entries are split where the next one begins, so a world folder's name may hold ", " itself.
    while (at < text.size()) {
        std::size_t next = text.find(between, at + 1);
        std::size_t end = next == std::string_view::npos ? text.size() : next;
        auto file = parse_entry(text.substr(at, end - at), prefix);
        if (!file) return std::nullopt;
        files.push_back(std::move(*file));
        // Skips only the ", " so that the next entry starts with its prefix. For the folder "W"
        // and "W/a:1, W/b:2", the separator is found at 5 and the next entry starts at 7.
        at = next == std::string_view::npos ? text.size() : next + 2;
    }
    if (files.empty()) return std::nullopt;
    return files;
}

HeldFilesReader::HeldFilesReader(std::string folder_name) : folder_name_(std::move(folder_name)) {}

bool HeldFilesReader::take(std::string_view text) {
    // While the list is incomplete every text is joined on, whatever it holds. Once it is whole,
    // only a text that can continue it is taken.
    if (!joined_.empty() && files() && !carries_on(text)) return false;
    joined_ += text;
    return true;
}

std::optional<std::vector<HeldFile>> HeldFilesReader::files() const { return parse_held_files(joined_, folder_name_); }

bool HeldFilesReader::carries_on(std::string_view text) {
    if (text.starts_with(',')) return true;
    // After "W/a:1" the text "23, W/b:5" carries on, making the length 123, while "2 players" does
    // not, as neither an end nor a comma follows its digits.
    std::size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
    if (digits == 0) return false;
    std::string_view rest = text.substr(digits);
    return rest.empty() || rest.starts_with(',');
}

}  // namespace quarn
