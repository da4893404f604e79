#pragma once
// Each test gets its own folder and environment (HOME, LOCALAPPDATA, APPDATA, XDG_*), removed afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/locations.h"

namespace quarn::test {

// Sets an environment variable for the lifetime of the object, then restores it.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv();

private:
    std::string name_;
    std::optional<std::string> previous_;
};

// A fresh temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Writes a file (creating its folders) with the given bytes.
void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);
// The names in a folder, in the order the file system lists them (the order scans see).
std::vector<std::string> listing(const std::filesystem::path& folder);
// The same for a backup root, without the store of facts beside the snapshots (nor its write under
// way) and the folder of their hashes.
std::vector<std::string> backup_listing(const std::filesystem::path& backup_root);
// The text split at line feeds, without them.
std::vector<std::string> lines_of(const std::string& text);

// What a folder holds: each relative path in UTF-8 with "/" between names (a folder's ending in
// "/") to the file's bytes (empty for a folder).
using Tree = std::map<std::string, std::string>;
Tree tree_of(const std::filesystem::path& folder);
// Makes the folder and everything `tree` lists in it.
void make_tree(const std::filesystem::path& folder, const Tree& tree);

// A test with a sandbox home: HOME and USERPROFILE are sandbox/home, XDG folders inside it,
// LOCALAPPDATA and APPDATA unset (set them with env() when a test needs them).
class SandboxTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    const std::filesystem::path& root() const { return temp_->path(); }
    std::filesystem::path home() const { return root() / "home"; }
    // Changes an environment variable until the end of the test.
    void env(const std::string& name, std::optional<std::string> value);
    // Locations as the program computes them from the sandbox's environment.
    Locations locations() const { return Locations::from_environment(); }

private:
    std::optional<TempDir> temp_;
    std::map<std::string, std::unique_ptr<ScopedEnv>> env_;
};

}  // namespace quarn::test
