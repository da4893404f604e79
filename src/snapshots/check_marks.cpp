#include "snapshots/check_marks.h"

#include <cstdint>
#include <optional>

#include "platform/file_ops.h"
#include "platform/read_file.h"
#include "platform/utf8_path.h"

namespace quarn {

namespace fs = std::filesystem;

namespace {

// A reason is one short line; a bigger file is no mark of ours.
constexpr std::size_t MAX_MARK_BYTES = 64 * 1024;

std::string key_of(const fs::path& snapshot) { return utf8_of(snapshot.lexically_normal()); }

// FNV-1a: stable across builds and platforms, unlike std::hash. The file also holds the whole
// path, so two paths of the same hash are still told apart.
std::string file_name_of(const std::string& key) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : key) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    constexpr std::string_view digits = "0123456789abcdef";
    std::string name;
    for (int shift = 60; shift >= 0; shift -= 4) name += digits[(hash >> shift) & 0xF];
    return name + ".txt";
}

}  // namespace

CheckMarks check_marks(const Locations& locations) { return CheckMarks(locations.config_dir / "snapshot_checks"); }

fs::path CheckMarks::file_of(const fs::path& snapshot) const {
    return folder_ / path_from_utf8(file_name_of(key_of(snapshot)));
}

void CheckMarks::mark(const fs::path& snapshot, const std::string& reason) const {
    fs::create_directories(folder_);
    atomic_replace_file(file_of(snapshot), key_of(snapshot) + "\n" + reason);
}

void CheckMarks::clear(const fs::path& snapshot) const noexcept {
    std::error_code ignored;
    fs::remove(file_of(snapshot), ignored);
}

std::string CheckMarks::reason(const fs::path& snapshot) const {
    std::optional<std::string> bytes = read_small_file(file_of(snapshot), MAX_MARK_BYTES);
    std::string key = key_of(snapshot) + "\n";
    if (!bytes || !bytes->starts_with(key)) return {};
    return bytes->substr(key.size());
}

void CheckMarks::move(const fs::path& from, const fs::path& to) const noexcept {
    try {
        std::string why = reason(from);
        if (why.empty()) return;
        mark(to, why);
        clear(from);
    } catch (...) {
        // The renamed snapshot loses its mark; the snapshot itself is unchanged.
    }
}

}  // namespace quarn
