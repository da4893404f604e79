#include "cli/snapshot_table.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "core/text.h"

namespace quarn {

namespace {

using Row = std::array<std::string, 4>;  // name, size, own size, date

// Narrower than this, a name says too little: the date column goes first (the name holds it too).
constexpr std::size_t SHORTEST_NAME_COLUMN = 24;
constexpr std::string_view ELLIPSIS = "…";
// A snapshot's name ends in "_" and its timestamp, which is all that tells one world's snapshots
// apart: a name is cut before it, not at the end.
constexpr std::size_t TIMESTAMP_SUFFIX_LENGTH = 18;

// The name in `columns`, cut with "…" before its last 18 characters when there is room for them.
std::string fit_name(const std::string& name, std::size_t columns) {
    if (terminal_width(name) <= columns) return name;
    std::string suffix = last_code_points(name, TIMESTAMP_SUFFIX_LENGTH);
    std::size_t suffix_width = terminal_width(suffix);
    if (count_code_points(name) <= TIMESTAMP_SUFFIX_LENGTH || columns < suffix_width + 2) {
        return fit_to_columns(name, columns);
    }
    std::string part = first_code_points(name, count_code_points(name) - TIMESTAMP_SUFFIX_LENGTH);
    return fit_to_columns(part, columns - suffix_width) + suffix;
}

// The number of a size text ("12.5 MB"); 0 when it holds none.
double megabytes(const std::string& size) {
    try {
        return std::stod(size);
    } catch (const std::exception&) {
        return 0;
    }
}

std::string padded(const std::string& text, std::size_t width, bool right_aligned) {
    std::string fill(width - std::min(width, terminal_width(text)), ' ');
    return right_aligned ? fill + text : text + fill;
}

}  // namespace

std::string fit_to_columns(const std::string& text, std::size_t columns) {
    if (terminal_width(text) <= columns) return text;
    if (columns == 0) return std::string();
    std::string kept;
    std::size_t used = 0;
    for (char32_t code_point : decode_utf8(text)) {
        std::string one = encode_utf8({code_point});
        std::size_t width = terminal_width(one);
        if (used + width > columns - 1) break;  // one column stays for the ELLIPSIS
        kept += one;
        used += width;
    }
    return kept + std::string(ELLIPSIS);
}

std::string snapshot_table(const Json& records, std::size_t columns, bool bold_heading, const Json& disk_use) {
    if (records.empty()) return "No snapshots yet.\n";
    // What a snapshot holds alone, where the records say.
    bool with_own = std::any_of(records.begin(), records.end(), [](const Json& r) { return r.contains("own_size"); });
    std::vector<Row> rows = {{"NAME", "SIZE", "OWN", "DATE"}};
    std::vector<std::string> checks = {""};  // its marks and a failed check's reason, after the row's last column
    for (const auto& record : records) {
        rows.push_back({record.value("name", ""), record.value("size", ""), record.value("own_size", ""),
                        record.value("date", "")});
        std::string check = record.value("check", "");
        std::string marks;
        if (record.value("pinned", false)) marks += "  PINNED";
        if (record.value("before_restore", false)) marks += "  BEFORE RESTORE";
        checks.push_back(marks + (check.empty() ? "" : "  FAILED CHECK: " + check));
    }
    std::array<std::size_t, 4> widths{};
    for (const auto& row : rows) {
        for (std::size_t column = 0; column < row.size(); ++column) {
            widths[column] = std::max(widths[column], terminal_width(row[column]));
        }
    }
    bool with_date = true;
    if (columns > 0) {
        auto room_beside = [&](std::size_t others) { return columns > others ? columns - others : std::size_t{1}; };
        std::size_t sizes = 2 + widths[1] + (with_own ? 2 + widths[2] : 0);
        std::size_t room = room_beside(sizes + 2 + widths[3]);
        if (room < std::min(widths[0], SHORTEST_NAME_COLUMN)) {
            with_date = false;
            room = room_beside(sizes);
        }
        widths[0] = std::min(widths[0], room);
        for (auto& row : rows) row[0] = fit_name(row[0], widths[0]);
    }
    std::string out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        std::string line = padded(row[0], widths[0], false) + "  " + padded(row[1], widths[1], true);
        if (with_own) line += "  " + padded(row[2], widths[2], true);
        if (with_date) line += "  " + row[3];
        line += checks[i];
        out += i == 0 && bold_heading ? "\x1b[1m" + line + "\x1b[0m\n" : line + "\n";
    }
    // Said only where sharing makes it differ from the sizes added up.
    double listed = 0;
    for (const auto& record : records) listed += megabytes(record.value("size", ""));
    std::string disk = disk_use.is_object() ? disk_use.value("size", "") : "";
    if (!disk.empty() && megabytes(disk) < listed) {
        std::string line = "On disk: " + disk + " (shared files counted once)";
        out += (columns > 0 ? fit_to_columns(line, columns) : line) + "\n";
    }
    return out;
}

std::string snapshot_lines(const Json& records) {
    std::string out;
    for (const auto& record : records) {
        std::vector<std::string> marks;
        if (record.value("pinned", false)) marks.push_back("pinned");
        if (record.value("before_restore", false)) marks.push_back("before-restore");
        std::string marked = marks.empty() ? "-" : marks.size() == 1 ? marks[0] : marks[0] + "," + marks[1];
        std::string check = record.value("check", "");
        bool checked = record.contains("checked_at") && record.at("checked_at").is_number();
        std::string result = !check.empty() ? "failed: " + check : checked ? "passed" : "unchecked";
        out += record.value("name", "") + "\t" + std::to_string(record.value("size_bytes", std::uintmax_t{0})) + "\t" +
               std::to_string(record.value("own_bytes", std::uintmax_t{0})) + "\t" + record.value("date", "") + "\t" +
               marked + "\t" + result + "\n";
    }
    return out;
}

std::string snapshot_names(const Json& records) {
    std::string out;
    for (const auto& record : records) out += record.value("name", "") + "\n";
    return out;
}

}  // namespace quarn
