// `quarn delete` over a sandbox home, run as its own process so that GIO reads this home for its trash.
#include <gtest/gtest.h>

#include <set>

#include "core/json.h"

#include "support/run_program.h"
#include "support/sandbox.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

class DeleteCommand : public test::SandboxTest {
protected:
    fs::path backup_root() const { return home() / "Documents" / "World_Backup"; }
    // The home's trash as the freedesktop.org rules lay it out: the content under "files" and a
    // record for each item under "info".
    fs::path trash() const { return home() / ".local" / "share" / "Trash"; }
    test::ProgramRun quarn(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), QUARN_CLI_PATH);
        return test::run_program(arguments);
    }
};

TEST_F(DeleteCommand, MovesTheSnapshotToTheTrashOfTheHomeAndForgetsItsPin) {
    const std::string name = "My World_2024_01_05_134502";
    // A name that ends in a slash is a folder, the others are files with the given content.
    test::make_tree(backup_root() / name, {{"level.dat", "old"}, {"db/", ""}, {"db/CURRENT", "MANIFEST-1"}});
    // The operation takes JSON, hence the added quotes. The pin has to succeed, or the last check
    // of this test would hold without proving anything.
    ASSERT_EQ(quarn({"call", "pin_snapshot", "\"" + name + "\""}).exit_code, 0);

    test::ProgramRun run = quarn({"delete", name});

    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.output, "moved to the trash: " + name + "\n");
    EXPECT_FALSE(fs::exists(backup_root() / name));
    EXPECT_EQ(test::tree_of(trash() / "files" / name),
              (test::Tree{{"level.dat", "old"}, {"db/", ""}, {"db/CURRENT", "MANIFEST-1"}}));
    // This record is what lets a desktop put the folder back where it was.
    EXPECT_TRUE(fs::exists(trash() / "info" / (name + ".trashinfo")));
    EXPECT_EQ(quarn({"snapshots"}).output.find(name), std::string::npos);
    // The notes file is read directly, because a pin left behind for a missing folder need not
    // show in the list.
    EXPECT_EQ(test::read_file(backup_root() / ".quarn-notes.json").find(name), std::string::npos);
}

TEST_F(DeleteCommand, NamesThatCouldLeaveTheBackupRootAreRefusedWithNothingTouched) {
    // Three folders that must survive: a real snapshot, a folder beside the backup root whose name
    // has the form of a snapshot's, and a recovery folder inside the root.
    test::make_tree(backup_root() / "My World_2024_01_05_134502", {{"level.dat", "old"}});
    test::make_tree(home() / "Documents" / "outside_2024_01_05_134502", {{"precious.txt", "mine"}});
    test::make_tree(backup_root() / "My World_CRASH_RECOVERY", {{"level.dat", "parked"}});
    // Among these are paths that lead to existing folders, so a check for existence alone would
    // let them through. "Missing" gets the same answer as the rest.
    for (const std::string name : {"../outside_2024_01_05_134502", "My World_2024_01_05_134502/..", "..", ".",
                                   "My World_2024_01_05_134502/level.dat", "My World_CRASH_RECOVERY", "Missing"}) {
        // Deleting for good skips the trash, so a name wrongly accepted would destroy the files
        // checked below.
        test::ProgramRun run = quarn({"delete", name, "--for-good"});
        EXPECT_EQ(run.exit_code, 1) << name;
        EXPECT_NE(run.output.find("no snapshot named"), std::string::npos) << run.output;
    }
    EXPECT_EQ(test::read_file(home() / "Documents" / "outside_2024_01_05_134502" / "precious.txt"), "mine");
    EXPECT_EQ(test::read_file(backup_root() / "My World_2024_01_05_134502" / "level.dat"), "old");
    EXPECT_EQ(test::read_file(backup_root() / "My World_CRASH_RECOVERY" / "level.dat"), "parked");
    EXPECT_FALSE(fs::exists(trash()));
}

// A folder made by hand on another system: its name is Latin-1, not UTF-8, and holds a "%".
TEST_F(DeleteCommand, AFolderWhoseNameIsNotUtf8IsListedByAnEscapedNameThatAddressesIt) {
    // The byte E9 followed by a space is not valid UTF-8, so this name cannot be printed in JSON
    // as it stands.
    const std::string raw = "Caf\xE9 100%_2024_01_05_134502";
    // The stray byte becomes %E9, and the percent sign becomes %25 so that the escaped name can be
    // turned back without doubt.
    const std::string listed = "Caf%E9 100%25_2024_01_05_134502";
    test::make_tree(backup_root() / raw, {{"level.dat", "old"}});
    test::make_tree(backup_root() / "Plain 100%_2024_01_05_134502", {{"level.dat", "plain"}});

    test::ProgramRun list = quarn({"--json", "snapshots"});
    ASSERT_EQ(list.exit_code, 0) << list.output;
    std::set<std::string> names;
    // Kept in a variable because at() returns a reference into it, which the loop walks.
    const Json printed = Json::parse(list.output);
    for (const auto& record : printed.at("result")) names.insert(record.at("name").get<std::string>());
    // The plain name keeps its bare "%": only a name that is not UTF-8 is escaped.
    EXPECT_EQ(names, (std::set<std::string>{listed, "Plain 100%_2024_01_05_134502"})) << list.output;

    EXPECT_EQ(quarn({"export", listed}).exit_code, 0);
    // The exported file takes the escaped name, not the raw bytes.
    EXPECT_TRUE(fs::is_regular_file(backup_root() / (listed + ".mcworld")));
    test::ProgramRun renamed = quarn({"rename", listed, "Cafe"});
    EXPECT_EQ(renamed.exit_code, 0) << renamed.output;
    EXPECT_EQ(test::read_file(backup_root() / "Cafe_2024_01_05_134502" / "level.dat"), "old");
    EXPECT_FALSE(fs::exists(backup_root() / raw));
    // The escaped form of a plain name is no name of it.
    EXPECT_EQ(quarn({"rename", "Plain 100%25_2024_01_05_134502", "Other"}).exit_code, 1);
    EXPECT_EQ(test::read_file(backup_root() / "Plain 100%_2024_01_05_134502" / "level.dat"), "plain");
}

}  // namespace
}  // namespace quarn
