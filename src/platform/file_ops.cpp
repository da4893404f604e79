/*
 * Replaces a file in one step and clears up what an interrupted replacement leaves. The new
 * content goes into a randomly named file in the target's own folder, is flushed and closed, and
 * then takes the target's name. The same prefix and name length serve to create temporaries and to
 * recognise them later, so the two sides must change together.
 */
#include "platform/file_ops.h"

#include <cstdint>
#include <optional>
#include <random>
#include <string>

#include "platform/new_file.h"

namespace quarn {

namespace {

using Name = std::filesystem::path::string_type;

// A temporary beside `target` is named ".name." and six letters or digits: hidden, and never
// taken for the target.
constexpr std::string_view RANDOM_LETTERS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t RANDOM_LENGTH = 6;

// A bare name such as "a.txt" has an empty parent path, which cannot be listed or synced, so the
// current folder stands in.
std::filesystem::path folder_of(const std::filesystem::path& target) {
    return target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
}

Name temporary_prefix(const std::filesystem::path& target) {
    Name prefix;
    prefix += '.';
    prefix += target.filename().native();
    prefix += '.';
    return prefix;
}

std::filesystem::path temporary_beside(const std::filesystem::path& target, std::mt19937_64& random) {
    Name name = temporary_prefix(target);
    for (std::size_t i = 0; i < RANDOM_LENGTH; ++i) name += RANDOM_LETTERS[random() % RANDOM_LETTERS.size()];
    return folder_of(target) / name;
}

// For target "a.txt" the prefix is ".a.txt.", so ".a.txt.x7Kq2Z" matches, while ".a.txt.old" fails
// on length and ".a.txt.x7-q2Z" on the dash.
bool is_temporary_name(const Name& name, const Name& prefix) {
    if (name.size() != prefix.size() + RANDOM_LENGTH || !name.starts_with(prefix)) return false;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        auto c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

}  // namespace

void atomic_replace_file(const std::filesystem::path& target, std::string_view bytes) {
    std::random_device seed;
    // Two draws fill the upper and lower half of the 64-bit seed.
    std::mt19937_64 random((std::uint64_t{seed()} << 32) | seed());
    for (int attempt = 0;; ++attempt) {
        std::filesystem::path temporary = temporary_beside(target, random);
        std::error_code error;
        std::optional<NewFile> file = NewFile::create(temporary, error);
        if (!file) {
            // A name already taken is answered with a fresh one, for up to 101 tries in all; any
            // other error is thrown at once.
            if (error == std::errc::file_exists && attempt < 100) continue;
            throw std::filesystem::filesystem_error("cannot create a temporary file", temporary, error);
        }
        try {
            // The order matters: the bytes must be on disk before the name moves, or a crash could
            // leave the target naming incomplete content.
            file->write(bytes);
            file->flush();
            file->close();
            replace_file(temporary, target);
        } catch (...) {
            // The file object goes before its name is removed, and a failed removal is ignored so
            // that the caller gets the original exception.
            file.reset();
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            throw;
        }
        // Outside the try, because the temporary has already become the target and there is
        // nothing left to remove.
        sync_folder(folder_of(target));
        return;
    }
}

void remove_replace_leftovers(const std::filesystem::path& target) {
    Name prefix = temporary_prefix(target);
    for (const auto& entry : std::filesystem::directory_iterator(folder_of(target))) {
        if (!is_temporary_name(entry.path().filename().native(), prefix)) continue;
        try {
            // Not followed: a link of that name stays, and so does what it points at.
            remove_plain_file(entry.path());
        } catch (const std::filesystem::filesystem_error&) {
            // Swept again the next time the lock is taken.
        }
    }
}

void remove_tree(const std::filesystem::path& path) {
    std::error_code error;
    if (!remove_tree(path, error)) throw std::filesystem::filesystem_error("cannot remove", path, error);
}

}  // namespace quarn
