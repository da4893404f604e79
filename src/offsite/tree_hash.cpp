/*
 * Walks each tree into a map from relative path to type, size and CRC-32, then looks for the first
 * mismatch between the two maps. Both trees are read to the end before anything is compared, so an
 * early difference saves no reading. A file that cannot be read throws instead of counting as a
 * difference.
 */
#include "offsite/tree_hash.h"

#include <libdeflate.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <vector>

#include "platform/utf8_path.h"

namespace quarn {

namespace fs = std::filesystem;

namespace {

struct FileSum {
    fs::file_type type = fs::file_type::none;
    std::uintmax_t size = 0;
    std::uint32_t crc = 0;
    bool operator==(const FileSum&) const = default;
};

std::uint32_t crc_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw fs::filesystem_error("cannot be read", file, std::make_error_code(std::errc::io_error));
    std::vector<char> buffer(1 << 20);
    std::uint32_t crc = 0;
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The sum carries over from chunk to chunk: a 2.5 MiB file takes reads of 1, 1 and 0.5
        // MiB, and gcount gives the short last one its true length.
        crc = libdeflate_crc32(crc, buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) throw fs::filesystem_error("cannot be read", file, std::make_error_code(std::errc::io_error));
    return crc;
}

std::map<std::string, FileSum> sums_of(const fs::path& root) {
    std::map<std::string, FileSum> sums;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        FileSum sum;
        // Looks at the entry itself, not where a link leads. Folders keep size and crc 0, so only
        // their type counts.
        sum.type = it->symlink_status().type();
        if (sum.type == fs::file_type::regular) {
            sum.size = it->file_size();
            sum.crc = crc_of(it->path());
        } else if (sum.type == fs::file_type::symlink) {
            sum.size = utf8_of(fs::read_symlink(it->path())).size();
        }
        std::string key = utf8_of(it->path().lexically_relative(root));
        std::replace(key.begin(), key.end(), '\\', '/');
        sums[key] = sum;
    }
    return sums;
}

}  // namespace

std::optional<std::string> first_difference(const fs::path& one, const fs::path& other) {
    auto a = sums_of(one);
    auto b = sums_of(other);
    // Names missing from `other` or differing come before extra ones: with only "b" in `one` and
    // only "a" in `other`, the answer is "b is missing".
    for (const auto& [name, sum] : a) {
        auto found = b.find(name);
        if (found == b.end()) return name + " is missing";
        if (!(found->second == sum)) return name + " differs";
    }
    for (const auto& [name, sum] : b) {
        if (!a.contains(name)) return name + " is not in the snapshot";
    }
    return std::nullopt;
}

}  // namespace quarn
