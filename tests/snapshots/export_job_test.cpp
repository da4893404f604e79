// The export's work file on every system: a leftover is replaced, a name taken otherwise is left alone, and a failed
// export leaves none behind.
#include <gtest/gtest.h>

#include "snapshots/export_job_fixture.h"
#include "support/held_file.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

using test::EXPORT_RESET;
using test::EXPORT_STARTED;
using test::EXPORTED;
using test::ExportJobTest;

// An archive as the game imports it: a ZIP file, which begins with a local header.
bool is_zip_file(const fs::path& path) { return test::read_file(path).starts_with("PK\x03\x04"); }

// The start line, a failure line (whatever words the system has for its reason) and the reset.
bool failed(const std::vector<test::PageEvent>& events) {
    const std::string prefix = "Export Error: ";
    return events.size() == 3 && events[0] == EXPORT_STARTED && events[1].text.starts_with(prefix) &&
           events[1] == test::export_error(events[1].text.substr(prefix.size())) && events[2] == EXPORT_RESET;
}

TEST_F(ExportJobTest, AWorkFileThatAKilledExportLeftIsReplaced) {
    const std::string name = "Left_2024_01_05_134502";
    test::write_file(backup_root() / name / "level.dat", "x");
    test::write_file(backup_root() / (name + ".zip"), "half an archive from an export that was killed");

    EXPECT_EQ(export_and_wait(name), (std::vector<test::PageEvent>{EXPORT_STARTED, EXPORTED, EXPORT_RESET}));
    EXPECT_TRUE(is_zip_file(backup_root() / (name + ".mcworld")));
    EXPECT_FALSE(fs::exists(backup_root() / (name + ".zip")));
}

TEST_F(ExportJobTest, AFolderInTheWorkFilesPlaceIsLeftAloneAndFailsTheExport) {
    const std::string name = "Taken_2024_01_05_134502";
    test::write_file(backup_root() / name / "level.dat", "x");
    test::write_file(backup_root() / (name + ".mcworld"), "the older export");
    test::write_file(backup_root() / (name + ".zip") / "inside.txt", "the user's own");
    const auto before = tree_of(backup_root());

    std::vector<test::PageEvent> events = export_and_wait(name);
    EXPECT_TRUE(failed(events)) << testing::PrintToString(events);
    EXPECT_EQ(tree_of(backup_root()), before);
}

TEST_F(ExportJobTest, AFailedExportRemovesItsWorkFile) {
    const std::string name = "Held_2024_01_05_134502";
    test::write_file(backup_root() / name / "db" / "000001.ldb", "fine");
    test::write_file(backup_root() / name / "db" / "000002.ldb", "held by the game");
    test::write_file(backup_root() / (name + ".mcworld"), "the older export");
    test::HeldFile held(backup_root() / name / "db" / "000002.ldb");
    if (!held.holding()) GTEST_SKIP() << "no way to refuse opening a file here";

    std::vector<test::PageEvent> events = export_and_wait(name);
    EXPECT_TRUE(failed(events)) << testing::PrintToString(events);
    EXPECT_EQ(test::read_file(backup_root() / (name + ".mcworld")), "the older export");
    EXPECT_FALSE(fs::exists(backup_root() / (name + ".zip")));
}

}  // namespace
}  // namespace quarn
