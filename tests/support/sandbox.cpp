/*
 * Gives a test a temporary home and a controlled environment, and offers helpers to build and
 * inspect folders of files. SandboxTest owns one TempDir and a map of ScopedEnv objects, so
 * undoing a test comes down to destroying them. A Tree is the common form for folder contents:
 * make_tree writes one out through write_file, and tree_of reads a folder back through read_file,
 * so two folders can be compared as maps.
 */
#include "support/sandbox.h"

#include <fstream>
#include <sstream>

#include "platform/utf8_path.h"
#include "snapshots/file_hashes.h"
#include "snapshots/snapshot_store.h"
#include "support/environment.h"

namespace quarn::test {

// The old value is read while the members are initialised, before the body overwrites it; an unset
// variable is remembered as std::nullopt.
ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value)
    : name_(std::move(name)), previous_(get_environment(name_)) {
    set_environment(name_, value);
}

ScopedEnv::~ScopedEnv() { set_environment(name_, previous_); }

TempDir::TempDir() : path_(make_temporary_folder("quarn-test-")) {}

TempDir::~TempDir() {
    // The error_code overloads keep this destructor from throwing.
    std::error_code error;
    // Tests may leave read-only folders behind; give write access back before removing.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        // This runs before it.increment descends into the entry, so a locked folder is opened up
        // before it is listed. With nofollow a link never passes the change on to its target.
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add | std::filesystem::perm_options::nofollow,
                                     error);
    }
    std::filesystem::remove_all(path_, error);
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // A failed open also leaves the stream in a failed state, so it is reported here too.
    if (!out) throw std::runtime_error("cannot write " + utf8_of(path));
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    // A file that cannot be opened inserts nothing, so it reads as an empty string, just like an
    // empty file.
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

std::vector<std::string> listing(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(utf8_of(entry.path().filename()));
    }
    return names;
}

std::vector<std::string> backup_listing(const std::filesystem::path& backup_root) {
    std::vector<std::string> names;
    for (auto& name : listing(backup_root)) {
        const std::string store(STORE_FILE_NAME);
        if (name == store || name.starts_with("." + store) || name == HASHES_FOLDER_NAME) continue;
        names.push_back(std::move(name));
    }
    return names;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final line feed adds no empty line: "a\n\nb\n" gives "a", "" and "b". A carriage return
    // stays in its line.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

Tree tree_of(const std::filesystem::path& folder) {
    Tree tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::u8string generic = entry.path().lexically_relative(folder).generic_u8string();
        const std::string relative(generic.begin(), generic.end());
        if (entry.is_directory()) {
            tree[relative + "/"] = "";
        } else {
            tree[relative] = read_file(entry.path());
        }
    }
    return tree;
}

void make_tree(const std::filesystem::path& folder, const Tree& tree) {
    std::filesystem::create_directories(folder);
    for (const auto& [relative, bytes] : tree) {
        if (relative.ends_with("/")) {
            std::filesystem::create_directories(folder / path_from_utf8(relative));
        } else {
            write_file(folder / path_from_utf8(relative), bytes);
        }
    }
}

void SandboxTest::SetUp() {
    // This must come first, since home() goes through temp_.
    temp_.emplace();
    std::filesystem::create_directories(home());
    env("HOME", utf8_of(home()));
    env("USERPROFILE", utf8_of(home()));
    env("XDG_CONFIG_HOME", std::nullopt);
    env("XDG_DATA_HOME", std::nullopt);
    env("XDG_CACHE_HOME", std::nullopt);
    env("LOCALAPPDATA", std::nullopt);
    env("APPDATA", std::nullopt);
}

void SandboxTest::TearDown() {
    // Restores the outer variables while the folder they may point into still exists.
    env_.clear();
    temp_.reset();
}

void SandboxTest::env(const std::string& name, std::optional<std::string> value) {
    env_.erase(name);  // restores the outer value first, so the newest ScopedEnv remembers it
    // Assigning over a live entry would build the new ScopedEnv first and then destroy the old
    // one, whose destructor would undo the new value.
    env_[name] = std::make_unique<ScopedEnv>(name, std::move(value));
}

}  // namespace quarn::test
