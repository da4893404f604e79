// The real `quarn` program with faults injected into its removals by strace: a backup whose
// retention is killed, or fails, in the middle of removing an older snapshot.
#include <gtest/gtest.h>

#include "core/json.h"
#include "platform/utf8_path.h"
#include "snapshots/snapshot_store.h"
#include "support/quarn_program.h"
#include "support/run_program.h"
#include "support/sandbox.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::Tree;
using test::tree_of;

const std::string WORLD_NAME = "Big World";
const std::string OLDER = "Big World_2024_01_01_000000";

class RemovalFaultsTest : public test::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        if (test::run_program({"strace", "-V"}).exit_code != 0) GTEST_SKIP() << "no strace here";
        env("LOCALAPPDATA", utf8_of(root() / "Local"));
    }

    fs::path world() const {
        return root() / "Local" / "Packages" / "Microsoft.MinecraftUWP_8wekyb3d8bbwe" / "LocalState" / "games" /
               "com.mojang" / "minecraftWorlds" / "Xy12=";
    }
    fs::path backup_root() const { return home() / "Documents" / "World_Backup"; }
};

TEST_F(RemovalFaultsTest, ARetentionKilledOrFailingMidRemovalListsNoHalfRemovedSnapshot) {
    struct Case {
        std::string what;
        std::string inject;  // strace's fault for the 1,000th unlinkat and, for an error, every later one
    };
    const std::vector<Case> cases = {{"killed", "unlinkat:signal=SIGKILL:when=1000"},
                                     {"failing", "unlinkat:error=EIO:when=1000+"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root() / "Local");
        fs::remove_all(backup_root());
        for (int i = 0; i < 1500; ++i) {
            test::write_file(world() / "db" / ("chunk" + std::to_string(i / 100)) / (std::to_string(i) + ".ldb"),
                             "file " + std::to_string(i));
        }
        test::write_file(world() / "levelname.txt", WORLD_NAME);
        test::write_file(world().parent_path() / "Other=" / "levelname.txt", "Other");
        const Tree original = tree_of(world());
        // An older snapshot of the world, which the backup's retention removes (as broken as the
        // world: no snapshot that passed its check is ever pushed out by one that did not).
        fs::create_directories(backup_root());
        fs::copy(world(), backup_root() / OLDER, fs::copy_options::recursive);
        test::write_file(
            backup_root() / std::string(STORE_FILE_NAME),
            Json{{"version", 1},
                 {"snapshots", {{OLDER, {{"world_folder", world().string()}, {"check", "level.dat is missing"}}}}}}
                .dump());
        ASSERT_EQ(test::run_quarn({"settings", "set", "smart_storage", "1"}).exit_code, 0);

        test::ProgramRun run = test::run_program({"strace", "-f", "-o", "/dev/null", "-e", "trace=unlinkat", "-e",
                                                  "inject=" + c.inject, QUARN_CLI_PATH, "backup", WORLD_NAME});

        std::vector<std::string> names = test::listed_snapshots();
        ASSERT_FALSE(names.empty()) << run.output;
        for (const auto& name : names) EXPECT_EQ(tree_of(backup_root() / path_from_utf8(name)), original) << name;
        EXPECT_FALSE(fs::exists(backup_root() / OLDER)) << "the removal began under another name";

        // The next backup, of any world, clears what was left out of sight.
        ASSERT_EQ(test::run_quarn({"backup", "Other"}).exit_code, 0);
        for (const auto& entry : fs::directory_iterator(backup_root())) {
            EXPECT_FALSE(entry.path().filename().string().starts_with(".Big World"))
                << entry.path().filename().string();
        }
    }
}

}  // namespace
}  // namespace quarn
