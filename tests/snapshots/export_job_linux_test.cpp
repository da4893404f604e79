// The export job on Linux: a file that fails in the middle of being read, and links in the backup
// folder.
#include <gtest/gtest.h>

#include "core/text.h"
#include "snapshots/export_job_fixture.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

using test::export_error;
using test::ExportJobTest;
const auto STARTED = test::EXPORT_STARTED;
const auto RESET = test::RESET_ACTIONS;

TEST_F(ExportJobTest, AFileThatCannotBeReadKeepsTheOlderExport) {
    // Reading /proc/self/mem from its start fails with EIO for every user, root included.
    const std::string name = "Broken_2024_01_05_134502";
    test::write_file(backup_root() / name / "db" / "000001.ldb", "fine");
    fs::create_symlink("/proc/self/mem", backup_root() / name / "db" / "000002.ldb");
    test::write_file(backup_root() / (name + ".mcworld"), "the older export");

    EXPECT_EQ(export_and_wait(name),
              (std::vector<test::PageEvent>{STARTED, export_error("Input/output error: db/000002.ldb"), RESET}));
    EXPECT_EQ(test::read_file(backup_root() / (name + ".mcworld")), "the older export");
    EXPECT_FALSE(fs::exists(backup_root() / (name + ".zip")));  // nothing half-written stays
}

TEST_F(ExportJobTest, ALinkInTheWorkFilesPlaceIsNeverWrittenThrough) {
    const std::string name = "Linked_2024_01_05_134502";
    test::write_file(backup_root() / name / "level.dat", "x");
    test::write_file(backup_root() / (name + ".mcworld"), "the older export");
    const fs::path outside = home() / "Documents" / "outside";
    struct Case {
        const char* what;
        fs::path target;  // where the link leads
    };
    const std::vector<Case> cases = {
        {"a link to a file outside the backup folder", outside / "precious.txt"},
        {"a link that leads nowhere yet", outside / "not yet there.txt"},
    };
    for (const Case& c : cases) {
        fs::remove_all(outside);
        test::write_file(outside / "precious.txt", "keep me");
        fs::remove(backup_root() / (name + ".zip"));
        fs::create_symlink(c.target, backup_root() / (name + ".zip"));
        // The settings folder gains the world's lock file; everything of the user's stays as it was.
        const auto before = tree_of(home() / "Documents");

        EXPECT_EQ(export_and_wait(name),
                  (std::vector<test::PageEvent>{
                      STARTED, export_error(first_code_points("File exists: " + name + ".zip", 40)), RESET}))
            << c.what;
        EXPECT_EQ(tree_of(home() / "Documents"), before) << c.what;  // the link, its target and the older export
    }
}

TEST_F(ExportJobTest, ASnapshotNameThatIsALinkIsRefused) {
    test::write_file(home() / "elsewhere" / "level.dat", "not in the backup folder");
    fs::create_directories(backup_root());
    fs::create_directory_symlink(home() / "elsewhere", backup_root() / "Link_2024_01_05_134502");
    const auto before = std::make_pair(tree_of(home() / "Documents"), tree_of(home() / "elsewhere"));
    EXPECT_EQ(export_and_wait("Link_2024_01_05_134502"),
              (std::vector<test::PageEvent>{STARTED, export_error("Not a folder: Link_2024_01_05_134502"), RESET}));
    EXPECT_EQ(std::make_pair(tree_of(home() / "Documents"), tree_of(home() / "elsewhere")), before);
}

}  // namespace
}  // namespace quarn
