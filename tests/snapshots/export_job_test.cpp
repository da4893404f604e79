// The export job through the bridge object on every system: status lines, files left behind,
// refusals, the per-world hold and the work file.
#include <gtest/gtest.h>

#include <set>

#include "core/text.h"
#include "platform/utf8_path.h"
#include "snapshots/export_job_fixture.h"
#include "support/file_size_limit.h"
#include "support/held_file.h"
#include "support/run_program.h"
#include "support/wait.h"
#include "support/zip_reader.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

using test::export_error;
using test::EXPORT_STARTED;
using test::EXPORTED;
using test::ExportJobTest;
// Runs exports of small snapshot folders and compares the page's events with what is expected: a
// start line, an outcome line and the reset of the actions. Most tests write a snapshot below the
// backup root, call export_and_wait, and then look at the disk, where the finished .mcworld should
// be and the .zip work file should not. Tests of failures compare the folder, or an older export's
// bytes, with what was there before. The lock test also starts a job without waiting for it, and
// the command line test runs the program as a child process.
const auto STARTED = test::EXPORT_STARTED;
const auto RESET = test::RESET_ACTIONS;

// An archive as the game imports it: a ZIP file, which begins with a local header.
bool is_zip_file(const fs::path& path) { return test::read_file(path).starts_with("PK\x03\x04"); }

// The start line, a failure line (whatever words the system has for its reason) and the reset.
bool failed(const std::vector<test::PageEvent>& events) {
    // Cuts the prefix off the line and builds the expected event again from the rest, so the
    // event's other fields are compared too, whatever the reason says. The count is tested first
    // because the indexing relies on it, and the prefix before substr, which throws if the text is
    // shorter than the prefix.
    const std::string prefix = "Export Error: ";
    return events.size() == 3 && events[0] == EXPORT_STARTED && events[1].text.starts_with(prefix) &&
           events[1] == test::export_error(events[1].text.substr(prefix.size())) && events[2] == RESET;
}

TEST_F(ExportJobTest, ReplacesAnOlderExportAndLeavesNoWorkFile) {
    const std::string name = "My World_2024_01_05_134502";
    test::write_file(backup_root() / name / "levelname.txt", "My World");
    test::write_file(backup_root() / name / "db" / "000005.ldb", "first");
    test::write_file(backup_root() / (name + ".mcworld"), "an older export");

    EXPECT_EQ(export_and_wait(name), (std::vector<test::PageEvent>{STARTED, EXPORTED, RESET}));
    // The line is the system's own; the file it wrote is said below it.
    EXPECT_EQ(window_->details(), std::vector<std::string>{"Saved as \"" + name + ".mcworld\"."});
    // Entries come in name order with the folder before its contents, so index 1 is the database
    // file, here and after the second run.
    std::vector<test::ReadEntry> first = test::read_zip(backup_root() / (name + ".mcworld"));
    EXPECT_EQ(test::names_of(first), (std::vector<std::string>{"db/", "db/000005.ldb", "levelname.txt"}));
    EXPECT_EQ(first[1].data, "first");

    // The same snapshot again, changed meanwhile: one export file, from the second run.
    test::write_file(backup_root() / name / "db" / "000005.ldb", "second");
    EXPECT_EQ(export_and_wait(name), (std::vector<test::PageEvent>{STARTED, EXPORTED, RESET}));
    EXPECT_EQ(test::read_zip(backup_root() / (name + ".mcworld"))[1].data, "second");
    // A set, because a directory is listed in no particular order. Comparing all of it shows that
    // the .zip is gone and that nothing else was added.
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(backup_root())) left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{name, name + ".mcworld"}));
}

// A snapshot with nothing in it is not an error: the export succeeds and the archive can still be
// read, with no entries.
TEST_F(ExportJobTest, AnEmptySnapshotGivesAnArchiveWithoutEntries) {
    fs::create_directories(backup_root() / "Empty_2024_01_05_134502");
    EXPECT_EQ(export_and_wait("Empty_2024_01_05_134502"), (std::vector<test::PageEvent>{STARTED, EXPORTED, RESET}));
    EXPECT_TRUE(test::read_zip(backup_root() / "Empty_2024_01_05_134502.mcworld").empty());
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
    // "Snapshot folder not found: " takes 27 of the 40 code points and leaves 13 for the name:
    // "Gone_2024_01_", or thirteen "é" of two bytes each, hence 13 * 2. "Not a folder: Plain file"
    // has 24 and stays whole.
    const std::vector<Case> cases = {
        {"Gone_2024_01_05_134502", "Snapshot folder not found: Gone_2024_01_"},
        {"Plain file", "Not a folder: Plain file"},
        {accented, "Snapshot folder not found: " + accented.substr(0, 13 * 2)},
    };
    const auto before = tree_of(backup_root());
    for (const Case& c : cases) {
        EXPECT_EQ(export_and_wait(c.folder_name), (std::vector<test::PageEvent>{STARTED, export_error(c.error), RESET}))
            << c.folder_name;
    }
    EXPECT_EQ(tree_of(backup_root()), before);
}

TEST_F(ExportJobTest, NamesThatCouldLeaveTheBackupRootAreRefusedBeforeAnythingIsWritten) {
    // The backup root sits inside a folder of its own, so that anything written beside it would show.
    test::write_file(backup_root() / "World_2024_01_05_134502" / "level.dat", "x");
    test::write_file(home() / "Documents" / "level.dat", "outside");
    // Backslashes are refused on every system, also where they are ordinary characters in a file
    // name. The last name is 23 characters, a NUL and an "x", 25 in all; without the length the
    // string would end at the NUL and be the valid name of the snapshot above.
    const std::vector<std::string> names = {"",
                                            ".",
                                            "..",
                                            "../World_Backup",
                                            "World_2024_01_05_134502/",
                                            "a/b",
                                            "a\\b",
                                            "..\\x",
                                            "/etc",
                                            std::string("World_2024_01_05_134502\0x", 25)};
    const auto before = tree_of(home());
    for (const std::string& name : names) {
        // "Invalid snapshot name: " is 23 code points, so 17 of the name are shown. The name with
        // the NUL is cut to "World_2024_01_05_", well before the NUL.
        EXPECT_EQ(export_and_wait(name),
                  (std::vector<test::PageEvent>{
                      STARTED, export_error(first_code_points("Invalid snapshot name: " + name, 40)), RESET}))
            << name;
    }
    EXPECT_EQ(tree_of(home()), before);
}

TEST_F(ExportJobTest, AWriteThatFailsKeepsTheOlderExportAndSaysWhy) {
    const std::string name = "Big_2024_01_05_134502";
    std::string noise(4 * 1024 * 1024, '\0');  // does not compress, so the archive outgrows the limit
    // A xorshift generator with a fixed start, so each run writes the same bytes. The start must
    // not be zero, because shifts and XOR would then give zero for ever and the file would
    // compress to almost nothing.
    std::uint64_t state = 88172645463325252u;
    for (char& byte : noise) {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        byte = static_cast<char>(state);
    }
    test::write_file(backup_root() / name / "db" / "000001.ldb", noise);
    test::write_file(backup_root() / (name + ".mcworld"), "the older export");

    std::vector<test::PageEvent> events;
    {
        // In force only inside this block: the 4 MiB source had to be written before it, and the
        // limit must be gone before the checks and later tests. The events are declared outside so
        // that they outlast it.
        test::FileSizeLimit limit(1024 * 1024);
        if (!limit.limiting()) GTEST_SKIP() << "no limit on file sizes here";
        events = export_and_wait(name);
    }
    // "File too large: " is 16 code points and the work file's name 25, 41 together, so the line
    // loses the last letter of ".zip".
    EXPECT_EQ(events, (std::vector<test::PageEvent>{
                          STARTED, export_error(first_code_points("File too large: " + name + ".zip", 40)), RESET}));
    EXPECT_EQ(test::read_file(backup_root() / (name + ".mcworld")), "the older export");
    EXPECT_FALSE(fs::exists(backup_root() / (name + ".zip")));  // not left to fill the disk
}

TEST_F(ExportJobTest, WaitsWhileAnotherJobHoldsTheSameWorld) {
    const std::string name = "Farm_2024_01_05_134502";
    test::write_file(backup_root() / name / "level.dat", "x");
    {
        // The lock goes by the world's name, the folder name without its time, so holding another
        // world must not delay this export.
        JobLocks::Hold other_world = api_->job_locks().hold("Castle");
        EXPECT_EQ(export_and_wait(name), (std::vector<test::PageEvent>{STARTED, EXPORTED, RESET}));
    }
    // Removed so that the file found at the end can only come from the second export.
    fs::remove(backup_root() / (name + ".mcworld"));
    {
        JobLocks::Hold same_world = api_->job_locks().hold("Farm");
        // Started without waiting: wait_for_jobs would not return while this same thread holds the
        // world the job needs.
        api_->export_mcworld(name);
        // The window keeps the events of the whole test: three from the first export, then the
        // start and wait lines of this one, which makes five.
        ASSERT_TRUE(test::wait_until([&] { return window_->events().size() == 5; }));  // its start and wait lines
        // Held: the job must not get on for as long as a small export takes many times over.
        EXPECT_FALSE(test::wait_until([&] { return window_->events().size() > 5; }, std::chrono::milliseconds(300)));
        // The job has to get the lock before it creates its work file, so nothing is on disk yet.
        EXPECT_FALSE(fs::exists(backup_root() / (name + ".zip")));
    }
    // Must come after the block above, whose end releases the world.
    api_->wait_for_jobs();
    std::vector<test::PageEvent> events = window_->events();
    // Skips the first export's three events and leaves the four of the export that waited.
    EXPECT_EQ(std::vector<test::PageEvent>(events.begin() + 3, events.end()),
              (std::vector<test::PageEvent>{STARTED, test::WAITING_FOR_JOB, EXPORTED, RESET}));
    EXPECT_TRUE(fs::exists(backup_root() / (name + ".mcworld")));
}

TEST_F(ExportJobTest, TheCommandLineExportsAndReportsAFailureByItsExitCode) {
    test::write_file(backup_root() / "Cli_2024_01_05_134502" / "level.dat", "x");
    test::ProgramRun done =
        test::run_program({QUARN_CLI_PATH, "export", "Cli_2024_01_05_134502"}, test::Streams::apart);
    EXPECT_EQ(done.exit_code, 0) << done.output << done.errors;
    // The output holds the archive's path and nothing else, so a script can use it as it is; the
    // status lines go to the error stream.
    EXPECT_EQ(done.output, utf8_of(backup_root() / "Cli_2024_01_05_134502.mcworld") + "\n");
    EXPECT_EQ(test::lines_of(done.errors), (std::vector<std::string>{EXPORT_STARTED.text, EXPORTED.text,
                                                                     "Saved as \"Cli_2024_01_05_134502.mcworld\"."}));
    EXPECT_EQ(test::names_of(test::read_zip(backup_root() / "Cli_2024_01_05_134502.mcworld")),
              std::vector<std::string>{"level.dat"});

    // A folder where the work file must go: the job itself fails.
    fs::create_directories(backup_root() / "Cli_2024_01_05_134502.zip");
    // This variable hides the function failed for the rest of the test.
    test::ProgramRun failed =
        test::run_program({QUARN_CLI_PATH, "export", "Cli_2024_01_05_134502"}, test::Streams::apart);
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_EQ(failed.output, "");
    EXPECT_NE(failed.errors.find("Export Error: "), std::string::npos) << failed.errors;
}

// A leftover file in the work file's place must not block later exports, unlike a folder there,
// which the next test covers.
TEST_F(ExportJobTest, AWorkFileThatAKilledExportLeftIsReplaced) {
    const std::string name = "Left_2024_01_05_134502";
    test::write_file(backup_root() / name / "level.dat", "x");
    test::write_file(backup_root() / (name + ".zip"), "half an archive from an export that was killed");

    EXPECT_EQ(export_and_wait(name), (std::vector<test::PageEvent>{EXPORT_STARTED, EXPORTED, RESET}));
    // The leftover begins with other bytes, so this shows that a new archive was written and not
    // the old file renamed.
    EXPECT_TRUE(is_zip_file(backup_root() / (name + ".mcworld")));
    EXPECT_FALSE(fs::exists(backup_root() / (name + ".zip")));
}

TEST_F(ExportJobTest, AFolderInTheWorkFilesPlaceIsLeftAloneAndFailsTheExport) {
    const std::string name = "Taken_2024_01_05_134502";
    test::write_file(backup_root() / name / "level.dat", "x");
    test::write_file(backup_root() / (name + ".mcworld"), "the older export");
    test::write_file(backup_root() / (name + ".zip") / "inside.txt", "the user's own");
    // Taken with the older export and the folder's own file in place, so one comparison covers
    // both, and the snapshot too.
    const auto before = tree_of(backup_root());

    std::vector<test::PageEvent> events = export_and_wait(name);
    EXPECT_TRUE(failed(events)) << testing::PrintToString(events);
    EXPECT_EQ(tree_of(backup_root()), before);
}

TEST_F(ExportJobTest, AFailedExportRemovesItsWorkFile) {
    const std::string name = "Held_2024_01_05_134502";
    test::write_file(backup_root() / name / "db" / "000001.ldb", "fine");
    // The second file in name order, so the first can already be in the archive when the export
    // fails, and there is a work file to remove.
    test::write_file(backup_root() / name / "db" / "000002.ldb", "held by the game");
    test::write_file(backup_root() / (name + ".mcworld"), "the older export");
    // Holds the file until the test ends, so it is still refused while the export runs.
    test::HeldFile held(backup_root() / name / "db" / "000002.ldb");
    if (!held.holding()) GTEST_SKIP() << "no way to refuse opening a file here";

    std::vector<test::PageEvent> events = export_and_wait(name);
    EXPECT_TRUE(failed(events)) << testing::PrintToString(events);
    EXPECT_EQ(test::read_file(backup_root() / (name + ".mcworld")), "the older export");
    EXPECT_FALSE(fs::exists(backup_root() / (name + ".zip")));
}

}  // namespace
}  // namespace quarn
