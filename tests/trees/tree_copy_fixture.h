#pragma once
// A sandbox with a small world to copy, for the tree copy's tests on every OS and on one.
#include <filesystem>
#include <string>

#include "support/sandbox.h"

namespace quarn::test {

class TreeCopyFixture : public SandboxTest {
protected:
    std::filesystem::path world() const { return root() / "world"; }
    std::filesystem::path snapshot() const { return root() / "backups" / "snap"; }

    void SetUp() override {
        SandboxTest::SetUp();
        std::filesystem::create_directories(root() / "backups");
    }

    // The world's files and folders; their times are the test's to set.
    void write_world_files() {
        write_file(world() / "levelname.txt", "My World");
        write_file(world() / "level.dat", std::string(5000, '\x07'));
        write_file(world() / "db" / "000005.ldb", std::string(300'000, 'x'));
        write_file(world() / "db" / "LOCK", "");
        std::filesystem::create_directories(world() / "empty");
    }
};

}  // namespace quarn::test
