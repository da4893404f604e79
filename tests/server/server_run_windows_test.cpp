#include <gtest/gtest.h>

#include "platform/utf8_path.h"
#include "server/server_run_test.h"
#include "snapshots/catalogue.h"
#include "snapshots/world_check.h"
#include "support/quarn_program.h"
#include "support/world_files.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::ServerRunTest;

// quarn.exe with the stand-in as its child through pipes: the backup holds exactly what the
// server listed at the hold, cut to the listed lengths, though the log grew meanwhile.
TEST_F(ServerRunTest, ABackupThroughTheChildsPipesIsTheWorldAtTheHold) {
    const fs::path backups = root() / "backups";
    fs::create_directories(backups);
    ASSERT_EQ(test::run_quarn({"settings", "set", "custom_path", utf8_of(backups)}).exit_code, 0);
    test::write_world_files(world_folder(), "Test level");
    start({"--timestamps", "--slow-queries", "1"});
    test::ProgramRun asked = test::run_quarn({"server", "backup"});
    ASSERT_EQ(asked.exit_code, 0) << asked.output;
    std::vector<std::string> names = snapshot_folder_names(backups);
    ASSERT_EQ(names.size(), 1u);
    const fs::path snapshot = backups / path_from_utf8(names.front());
    EXPECT_EQ(test::tree_of(snapshot), test::tree_of(records() / "0"));
    EXPECT_TRUE(check_world_folder(snapshot).whole) << check_world_folder(snapshot).reason;
    type("stop");
    EXPECT_EQ(end_code(), 0);
    EXPECT_TRUE(printed("Quit correctly"));
}

}  // namespace
}  // namespace quarn
