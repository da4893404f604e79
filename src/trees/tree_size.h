#pragma once
// A folder's tree as disk use, for the catalogue, which counts a file that snapshots share once.
#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

#include "platform/folder_listing.h"

namespace quarn {

// Every regular file counted by its size (`total`; links are not followed below the top folder and
// add nothing), of which `alone` is what files with no other link hold; a file with more links (a
// hard link that another tree may share) is listed in `linked` by its identity instead. A folder
// that cannot be listed adds nothing; a file whose size cannot be read throws
// std::filesystem::filesystem_error.
struct TreeUse {
    std::uintmax_t total = 0;
    std::uintmax_t alone = 0;
    std::vector<std::pair<FileIdentity, std::uintmax_t>> linked;
};

TreeUse tree_use(const std::filesystem::path& folder);

// A digest of every folder of the tree (`folder` and those below it, links not followed): names,
// identities and times. It changes when an entry is added to, removed from or renamed in any of
// them, and it is taken without a look at each file: what tells whether sizes counted before still
// hold. Throws std::filesystem::filesystem_error when a folder cannot be opened or listed.
std::uint64_t tree_mark(const std::filesystem::path& folder);

}  // namespace quarn
