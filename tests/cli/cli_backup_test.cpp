#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>

#include "support/sandbox.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status;
    std::string out;
};

class CliBackupTest : public test::SandboxTest {
protected:
    // The real `quarn` program in the sandbox's environment.
    Outcome quarn(const std::string& arguments) {
        std::string command = "'" + std::string(QUARN_CLI_PATH) + "' " + arguments + " 2>&1";
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) return {-1, ""};
        std::string output;
        std::array<char, 4096> buffer{};
        while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), n);
        int status = ::pclose(pipe);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
    }

    fs::path world_folder() const {
        return home() / ".local" / "share" / "mcpelauncher" / "games" / "com.mojang" / "minecraftWorlds" / "Xy12=";
    }
    fs::path backup_root() const { return home() / "Documents" / "World_Backup"; }
};

TEST_F(CliBackupTest, BacksUpAFoundWorldAndExitsWithZero) {
    test::write_file(world_folder() / "levelname.txt", "Sky Farm 1.5");
    test::write_file(world_folder() / "db" / "CURRENT", "MANIFEST-000002\n");

    Outcome run = quarn("backup 'Sky Farm 1.5'");

    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "Direct Snapshot Engine Active...\nSnapshot Saved & Synced!\n");
    ASSERT_TRUE(fs::is_directory(backup_root()));
    auto entry = fs::directory_iterator(backup_root());
    ASSERT_NE(entry, fs::directory_iterator());
    std::string name = entry->path().filename().string();
    EXPECT_TRUE(name.starts_with("Sky Farm 15_20")) << name;
    EXPECT_EQ(test::read_file(entry->path() / "db" / "CURRENT"), "MANIFEST-000002\n");
}

TEST_F(CliBackupTest, AnUnknownWorldExitsWithOne) {
    Outcome run = quarn("backup 'No Such World'");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Error: World not found. Reselect it.\n");
    EXPECT_FALSE(fs::exists(backup_root()));
}

}  // namespace
}  // namespace quarn
