#pragma once
// The copy made while the server holds its saving: the listed files only, each cut to the length
// the server gave, so that a file it appends to meanwhile (the database's log) is copied as it
// stood at the hold.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "server/held_files.h"

namespace quarn {

// Copies each listed file of `world` into the new folder `target` (made with the folders between),
// its first `length` bytes only, with the source's modification time. A file with fewer bytes than
// listed, or one that cannot be read, fails the copy. Throws filesystem_error or system_error.
// Gives the bytes copied.
std::uintmax_t copy_held_files(const std::filesystem::path& world, const std::vector<HeldFile>& files,
                               const std::filesystem::path& target);

}  // namespace quarn
