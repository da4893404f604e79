// The export job through the bridge object: status lines, files left behind, refusals and the per-world hold.
#include <gtest/gtest.h>

#include <set>

#include "core/text.h"
#include "snapshots/export_job_fixture.h"
#include "support/file_size_limit.h"
#include "support/run_program.h"
#include "support/wait.h"
#include "support/zip_readers.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

using test::export_error;
using test::ExportJobTest;
const auto STARTED = test::EXPORT_STARTED;
const auto EXPORTED = test::EXPORTED;
const auto RESET = test::EXPORT_RESET;

TEST_F(ExportJobTest, ReplacesAnOlderExportAndLeavesNoWorkFile) {
    const std::string name = "My World_2024_01_05_134502";
    test::write_file(backup_root() / name / "levelname.txt", "My World");
    test::write_file(backup_root() / name / "db" / "000005.ldb", "first");
    test::write_file(backup_root() / (name + ".mcworld"), "an older export");

    EXPECT_EQ(export_and_wait(name), (std::vector<test::PageEvent>{STARTED, EXPORTED, RESET}));
    std::vector<test::ReadEntry> first = test::read_with_python(backup_root() / (name + ".mcworld"));
    EXPECT_EQ(test::names_of(first), (std::vector<std::string>{"db/", "db/000005.ldb", "levelname.txt"}));
    EXPECT_EQ(first[1].data, "first");

    // The same snapshot again, changed meanwhile: one export file, from the second run.
    test::write_file(backup_root() / name / "db" / "000005.ldb", "second");
    EXPECT_EQ(export_and_wait(name), (std::vector<test::PageEvent>{STARTED, EXPORTED, RESET}));
    EXPECT_EQ(test::read_with_python(backup_root() / (name + ".mcworld"))[1].data, "second");
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(backup_root())) left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{name, name + ".mcworld"}));
}

TEST_F(ExportJobTest, AnEmptySnapshotGivesAnArchiveWithoutEntries) {
    fs::create_directories(backup_root() / "Empty_2024_01_05_134502");
    EXPECT_EQ(export_and_wait("Empty_2024_01_05_134502"), (std::vector<test::PageEvent>{STARTED, EXPORTED, RESET}));
    EXPECT_TRUE(test::read_with_python(backup_root() / "Empty_2024_01_05_134502.mcworld").empty());
}

TEST_F(ExportJobTest, AMissingSourceOrAFileInItsPlaceWritesNothing) {
    std::string accented;  // "é" thirty times: the line keeps 40 code points, not 40 bytes
    for (int i = 0; i < 30; ++i) accented += "é";
    fs::create_directories(backup_root());
    test::write_file(backup_root() / "Plain file", "not a folder");
    struct Case {
        std::string folder_name;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"Gone_2024_01_05_134502", "Snapshot folder not found: Gone_2024_01_"},
        {"Plain file", "Not a folder: Plain file"},
        {accented, "Snapshot folder not found: " + accented.substr(0, 13 * 2)},
    };
    const auto before = tree_of(backup_root());
    for (const Case& c : cases) {
        EXPECT_EQ(export_and_wait(c.folder_name),
                  (std::vector<test::PageEvent>{STARTED, export_error(c.error), RESET}))
            << c.folder_name;
    }
    EXPECT_EQ(tree_of(backup_root()), before);
}

TEST_F(ExportJobTest, NamesThatCouldLeaveTheBackupRootAreRefusedBeforeAnythingIsWritten) {
    // The backup root sits inside a folder of its own, so that anything written beside it would show.
    test::write_file(backup_root() / "World_2024_01_05_134502" / "level.dat", "x");
    test::write_file(home() / "Documents" / "level.dat", "outside");
    const std::vector<std::string> names = {"",           ".",      "..",         "../World_Backup", "World_2024_01_05_134502/",
                                            "a/b",        "a\\b",   "..\\x",      "/etc",
                                            std::string("World_2024_01_05_134502\0x", 25)};
    const auto before = tree_of(home());
    for (const std::string& name : names) {
        EXPECT_EQ(export_and_wait(name),
                  (std::vector<test::PageEvent>{STARTED, export_error(first_code_points("Invalid snapshot name: " + name, 40)), RESET}))
            << name;
    }
    EXPECT_EQ(tree_of(home()), before);
}

TEST_F(ExportJobTest, AFileThatCannotBeReadKeepsTheOlderExport) {
    // Reading /proc/self/mem from its start fails with EIO for every user, root included.
    const std::string name = "Broken_2024_01_05_134502";
    test::write_file(backup_root() / name / "db" / "000001.ldb", "fine");
    fs::create_symlink("/proc/self/mem", backup_root() / name / "db" / "000002.ldb");
    test::write_file(backup_root() / (name + ".mcworld"), "the older export");

    EXPECT_EQ(export_and_wait(name), (std::vector<test::PageEvent>{
                                         STARTED, export_error("Input/output error: db/000002.ldb"), RESET}));
    EXPECT_EQ(test::read_file(backup_root() / (name + ".mcworld")), "the older export");
    EXPECT_FALSE(fs::exists(backup_root() / (name + ".zip")));  // nothing half-written stays
}

TEST_F(ExportJobTest, AWriteThatFailsKeepsTheOlderExportAndSaysWhy) {
    const std::string name = "Big_2024_01_05_134502";
    std::string noise(4 * 1024 * 1024, '\0');  // does not compress, so the archive outgrows the limit
    std::uint64_t state = 88172645463325252u;
    for (char& byte : noise) {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        byte = static_cast<char>(state);
    }
    test::write_file(backup_root() / name / "db" / "000001.ldb", noise);
    test::write_file(backup_root() / (name + ".mcworld"), "the older export");

    std::vector<test::PageEvent> events;
    {
        test::FileSizeLimit limit(1024 * 1024);
        if (!limit.limiting()) GTEST_SKIP() << "no limit on file sizes here";
        events = export_and_wait(name);
    }
    EXPECT_EQ(events, (std::vector<test::PageEvent>{
                          STARTED, export_error(first_code_points("File too large: " + name + ".zip", 40)), RESET}));
    EXPECT_EQ(test::read_file(backup_root() / (name + ".mcworld")), "the older export");
    EXPECT_FALSE(fs::exists(backup_root() / (name + ".zip")));  // not left to fill the disk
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

TEST_F(ExportJobTest, WaitsWhileAnotherJobHoldsTheSameWorld) {
    const std::string name = "Farm_2024_01_05_134502";
    test::write_file(backup_root() / name / "level.dat", "x");
    {
        JobLocks::Hold other_world = api_->job_locks().hold("Castle");
        EXPECT_EQ(export_and_wait(name), (std::vector<test::PageEvent>{STARTED, EXPORTED, RESET}));
    }
    fs::remove(backup_root() / (name + ".mcworld"));
    {
        JobLocks::Hold same_world = api_->job_locks().hold("Farm");
        api_->export_mcworld(name);
        ASSERT_TRUE(test::wait_until([&] { return window_->events().size() == 4; }));  // its start line
        // Held: the job must not get on for as long as a small export takes many times over.
        EXPECT_FALSE(test::wait_until([&] { return window_->events().size() > 4; }, std::chrono::milliseconds(300)));
        EXPECT_FALSE(fs::exists(backup_root() / (name + ".zip")));
    }
    api_->wait_for_jobs();
    std::vector<test::PageEvent> events = window_->events();
    EXPECT_EQ(std::vector<test::PageEvent>(events.begin() + 3, events.end()),
              (std::vector<test::PageEvent>{STARTED, EXPORTED, RESET}));
    EXPECT_TRUE(fs::exists(backup_root() / (name + ".mcworld")));
}

TEST_F(ExportJobTest, TheCommandLineExportsAndReportsAFailureByItsExitCode) {
    test::write_file(backup_root() / "Cli_2024_01_05_134502" / "level.dat", "x");
    test::ProgramRun done = test::run_program({QUARN_CLI_PATH, "export", "Cli_2024_01_05_134502"});
    EXPECT_EQ(done.exit_code, 0) << done.output;
    EXPECT_EQ(test::lines_of(done.output),
              (std::vector<std::string>{"Compiling .mcworld file... Please wait.",
                                        ".mcworld successfully exported to backup folder!"}));
    EXPECT_EQ(test::names_of(test::read_with_python(backup_root() / "Cli_2024_01_05_134502.mcworld")),
              std::vector<std::string>{"level.dat"});

    test::ProgramRun failed = test::run_program({QUARN_CLI_PATH, "export", "Missing"});
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_NE(failed.output.find("Export Error: Snapshot folder not found: Missing"), std::string::npos)
        << failed.output;
}

}  // namespace
}  // namespace quarn
