#include "cli/snapshot_table.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/text.h"

namespace quarn {

namespace {

using Row = std::array<std::string, 3>;

std::string padded(const std::string& text, std::size_t width, bool right_aligned) {
    std::string fill(width - std::min(width, terminal_width(text)), ' ');
    return right_aligned ? fill + text : text + fill;
}

}  // namespace

std::string snapshot_table(const Json& records) {
    if (records.empty()) return "No snapshots yet.\n";
    std::vector<Row> rows = {{"NAME", "SIZE", "DATE"}};
    for (const auto& record : records) {
        rows.push_back({record.value("name", ""), record.value("size", ""), record.value("date", "")});
    }
    std::array<std::size_t, 3> widths{};
    for (const auto& row : rows) {
        for (std::size_t column = 0; column < row.size(); ++column) {
            widths[column] = std::max(widths[column], terminal_width(row[column]));
        }
    }
    std::string out;
    for (const auto& row : rows) {
        out += padded(row[0], widths[0], false) + "  " + padded(row[1], widths[1], true) + "  " + row[2] + "\n";
    }
    return out;
}

}  // namespace quarn
