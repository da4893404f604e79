/*
 * Checks the snapshot and world commands at two levels: the table text built from JSON records,
 * and whole commands run inside the test process. The command tests lay out folders in a sandbox,
 * call run_cli with a Terminal value that stands for the screen or a pipe, and compare the exit
 * code, both streams and the folders on disk. Each run empties the captured streams first, so its
 * text must be checked before the next one. Steps within a test build on each other: a rename, a
 * pin or a recorded check result is what the later commands see.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "cli/cli.h"
#include "cli/snapshot_table.h"
#include "core/text.h"
#include "platform/utf8_path.h"
#include "support/fakes.h"
#include "support/api_fixture.h"
#include "support/time_zone.h"
#include "support/world_files.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

// The two Japanese characters take three bytes each but two screen columns, so the first name is
// 30 bytes long and 28 columns wide. Padding by bytes would shift its row by two columns, which is
// what this test would catch.
TEST(SnapshotTable, AlignsColumnsByDisplayWidth) {
    Json records = Json::parse(R"([
        {"name": "\u65e5\u672c World_2024_03_01_090000", "size": "1536.5 MB", "date": "Mar 01, 2024 @ 09:00 AM"},
        {"name": "Old stuff", "size": "0.0 MB", "date": "Dec 20, 2023 @ 08:16 PM"}
    ])");
    auto lines = test::lines_of(snapshot_table(records));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].starts_with("NAME "));
    // Every row puts its date (and the heading DATE) at the same screen column, sizes end together.
    for (const auto& line : lines) {
        // Finds where the date starts in each line, then measures the screen width of what comes
        // before it. Byte positions would differ between the rows even when they line up on
        // screen.
        std::size_t date_at = line.find(line == lines[0] ? "DATE" : (line == lines[1] ? "Mar" : "Dec"));
        EXPECT_EQ(terminal_width(line.substr(0, date_at)), terminal_width(lines[2].substr(0, lines[2].find("Dec"))));
    }
    // Sizes are aligned to the right: "0.0 MB" is three columns shorter than "1536.5 MB", so three
    // spaces of padding come on top of the gap between columns.
    EXPECT_NE(lines[2].find("   0.0 MB  Dec"), std::string::npos);
    EXPECT_EQ(snapshot_table(Json::array()), "No snapshots yet.\n");
}

// An empty check adds nothing to its row, while a reason is printed after the date. The last line
// shows the 12.5 MB handed in with the fourth argument, not the sum of the SIZE column, which
// would be 23.0 MB.
TEST(SnapshotTable, ShowsWhatEachHoldsAloneAFailedCheckAndTheDiskUseOfAll) {
    Json records = Json::parse(R"([
        {"name": "A_2024_03_01_090000", "size": "12.0 MB", "date": "Mar 01, 2024 @ 09:00 AM", "own_size": "1.5 MB",
         "check": ""},
        {"name": "B_2024_02_01_090000", "size": "11.0 MB", "date": "Feb 01, 2024 @ 09:00 AM", "own_size": "11.0 MB",
         "check": "level.dat is cut short"}
    ])");
    // Compares the whole text, so that a stray space at the end of a row or a changed gap between
    // columns fails too.
    EXPECT_EQ(snapshot_table(records, 0, false, Json{{"size", "12.5 MB"}, {"snapshots", 2}}),
              "NAME                    SIZE      OWN  DATE\n"
              "A_2024_03_01_090000  12.0 MB   1.5 MB  Mar 01, 2024 @ 09:00 AM\n"
              "B_2024_02_01_090000  11.0 MB  11.0 MB  Feb 01, 2024 @ 09:00 AM  FAILED CHECK: level.dat is cut short\n"
              "On disk: 12.5 MB (shared files counted once)\n");
}

// The width is spent in a fixed order of sacrifice: first the world's part of the name is
// shortened, then the date column goes, and only at the narrowest is the timestamp in the name
// cut.
TEST(SnapshotTable, FitsATerminalByCuttingNamesBeforeTheirTimestamps) {
    Json records = Json::parse(R"([
        {"name": "\u65e5\u672c Long World Name_2024_03_01_090000", "size": "1536.5 MB", "date": "Mar 01, 2024 @ 09:00 AM"},
        {"name": "Short_2024_03_01_080000", "size": "0.0 MB", "date": "Mar 01, 2024 @ 08:00 AM"}
    ])");
    struct Case {
        std::size_t columns;
        std::string first_name;  // as the first row shows it
        bool dates;
    };
    // The cut rows fill their width exactly. At 65 the name takes 29 columns, the size 9, the date
    // 23, and two gaps take 2 each. At 45, with the date gone, 34 are left for the name beside 9
    // for the size and one gap. At 20 only 9 are left, too few for the 18 of the timestamp.
    const std::vector<Case> cases = {
        {0, "\u65e5\u672c Long World Name_2024_03_01_090000", true},    // no terminal: whole
        {200, "\u65e5\u672c Long World Name_2024_03_01_090000", true},  // room enough
        {65, "\u65e5\u672c Long \u2026_2024_03_01_090000", true},
        // Too narrow for a name that says enough beside the date: the date goes (the name has it).
        {45, "\u65e5\u672c Long World\u2026_2024_03_01_090000", false},
        {20, "\u65e5\u672c Lon\u2026", false},
    };
    for (const Case& c : cases) {
        auto lines = test::lines_of(snapshot_table(records, c.columns));
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_TRUE(lines[1].starts_with(c.first_name + " ")) << c.columns << ": " << lines[1];
        for (const auto& line : lines) {
            if (c.columns > 0) {
                EXPECT_LE(terminal_width(line), c.columns) << c.columns << ": " << line;
            }
            // One answer must hold for all three lines: the heading and the rows lose the date
            // together. The timestamp inside a name cannot be mistaken for the date, as it writes
            // the month in digits.
            EXPECT_EQ(line.find("Mar 01") != std::string::npos || line.find("DATE") != std::string::npos, c.dates)
                << c.columns << ": " << line;
        }
        // The sizes still end in one column.
        EXPECT_EQ(terminal_width(lines[1].substr(0, lines[1].find(" MB"))),
                  terminal_width(lines[2].substr(0, lines[2].find(" MB"))));
    }
    // Three wide characters need 6 columns. In 4, the first takes 2 and the ellipsis 1; the second
    // would bring the total to 5, so one column stays unused. Text that fits exactly, as "abc" in
    // 3, gets no ellipsis.
    EXPECT_EQ(fit_to_columns("\u65e5\u672c\u65e5", 4), "\u65e5\u2026");  // a wide character is not split
    EXPECT_EQ(fit_to_columns("abc", 3), "abc");
}

// Calls the command line's entry function directly, without starting a process, so a test can
// choose the terminal's width and colours and read both streams from memory.
class SnapshotsCommand : public test::SandboxTest {
protected:
    // Empties both streams before the call, so a check sees the text of the last run alone. The
    // default Terminal stands for piped output, and each run gets a fake clock of its own.
    int run(const std::vector<std::string>& args, Terminal terminal = {}) {
        out_.str("");
        err_.str("");
        return run_cli(args, out_, err_, test::test_services(std::make_shared<test::FakeClock>()), terminal);
    }
    fs::path backup_root() const { return home() / "Documents" / "World_Backup"; }
    std::ostringstream out_, err_;
};

// The time zone is fixed so that the hour shown does not depend on the machine. The date comes
// from the folder's name, not from when the test made it: 134502 is shown as 01:45 PM.
TEST_F(SnapshotsCommand, ListsAndRenames) {
    test::ScopedTimeZone utc("UTC");
    fs::create_directories(backup_root() / "My World_2024_01_05_134502");
    fs::create_directories(backup_root() / "Taken");

    EXPECT_EQ(run({"snapshots"}, Terminal{100}), 0);
    EXPECT_NE(out_.str().find("My World_2024_01_05_134502  0.0 MB  0.0 MB  Jan 05, 2024 @ 01:45 PM"), std::string::npos)
        << out_.str();
    EXPECT_EQ(out_.str().find("On disk"), std::string::npos) << "nothing shared: nothing to say";
    EXPECT_EQ(run({"--json", "snapshots"}), 0);
    Json printed = Json::parse(test::lines_of(out_.str()).at(0));
    // "Taken" is counted too: a folder without a timestamp in its name is listed as a snapshot.
    EXPECT_EQ(printed["result"].size(), 2u);

    // A rename prints the new folder name; a refused one says why and exits 1.
    EXPECT_EQ(run({"rename", "My World_2024_01_05_134502", "Sky Farm 1.5"}), 0);
    // The dot is dropped from the new name, so "1.5" becomes "15", and the timestamp of the old
    // name is put back at the end.
    EXPECT_EQ(out_.str(), "Sky Farm 15_2024_01_05_134502\n");
    EXPECT_TRUE(fs::is_directory(backup_root() / "Sky Farm 15_2024_01_05_134502"));
    EXPECT_EQ(run({"--json", "rename", "Sky Farm 15_2024_01_05_134502", "Taken!"}), 0);  // suffix kept: no clash
    EXPECT_EQ(
        Json::parse(out_.str()),
        (Json{{"result",
               {{"name", "Taken_2024_01_05_134502"}, {"path", utf8_of(backup_root() / "Taken_2024_01_05_134502")}}}}));
    struct Refusal {
        std::vector<std::string> args;
        std::string reason;
    };
    // Has the same timestamp as the snapshot renamed below, so that the new name "Other" with the
    // kept suffix lands exactly on this folder.
    fs::create_directories(backup_root() / "Other_2024_01_05_134502");
    const std::vector<Refusal> refusals = {
        {{"Taken_2024_01_05_134502", "Other"}, "not renamed: 'Other_2024_01_05_134502' exists already"},
        // A folder without a timestamp keeps nothing but what NEW gives.
        {{"Taken", "!!!"}, "not renamed: '!!!' has no letter or digit to name a folder with"},
        // Nor does one with a timestamp: the time alone, or a dash, names nothing.
        {{"Taken_2024_01_05_134502", "!!!"}, "not renamed: '!!!' has no letter or digit to name a folder with"},
        {{"Taken_2024_01_05_134502", " - _ "}, "not renamed: ' - _ ' has no letter or digit to name a folder with"},
        {{"Taken_2024_01_05_134502", ""}, "not renamed: '' has no letter or digit to name a folder with"},
        {{"../Documents", "x"},
         "no snapshot named '../Documents' in " + utf8_of(backup_root()) + "; 'quarn snapshots' lists them"},
    };
    for (const Refusal& refusal : refusals) {
        EXPECT_EQ(run({"rename", refusal.args[0], refusal.args[1]}), 1) << refusal.reason;
        EXPECT_EQ(out_.str(), "") << refusal.reason;
        // The whole of standard error is compared: one line, the program's name and the reason,
        // with the rejected text quoted just as it was given.
        EXPECT_EQ(err_.str(), "quarn: " + refusal.reason + "\n");
    }
    EXPECT_TRUE(fs::is_directory(home() / "Documents"));
    EXPECT_TRUE(fs::is_directory(backup_root() / "Taken_2024_01_05_134502"));
}

// Pins one snapshot and checks both before listing them, because the listing shows the results
// recorded by those earlier commands. The older snapshot holds a level.dat of three bytes, which
// gives it a size of 3 and a failed check.
TEST_F(SnapshotsCommand, PipedItPrintsDocumentedLinesOrNamesAndShowsPinsBeforeRestoreAndChecks) {
    test::ScopedTimeZone utc("UTC");
    test::write_world_files(backup_root() / "Whole_2024_01_06_134502", "Whole");
    test::write_file(backup_root() / "My World_2024_01_05_134502" / "level.dat", "cut");
    EXPECT_EQ(run({"pin", "My World_2024_01_05_134502"}), 0);
    EXPECT_EQ(out_.str(), "pinned: My World_2024_01_05_134502\n");
    EXPECT_EQ(run({"verify", "My World_2024_01_05_134502"}), 1);
    EXPECT_EQ(run({"verify", "Whole_2024_01_06_134502"}), 0);
    // Counts the expected size from the files on disk, so the test does not depend on how much the
    // helper writes.
    std::uintmax_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(backup_root() / "Whole_2024_01_06_134502"))
        if (entry.is_regular_file()) bytes += entry.file_size();

    struct Case {
        std::vector<std::string> args;
        Terminal terminal;
        std::vector<std::string> lines;
    };
    // A piped row has six fields with tabs between them: name, bytes, bytes of its own, date, pin
    // and check. An unpinned snapshot has "-" in its place, so the check stays the sixth field.
    // Nothing is shared between these two snapshots, so both byte counts agree. With --names the
    // output is the same on a terminal.
    const std::vector<Case> cases = {
        {{"snapshots"},
         {},
         {"Whole_2024_01_06_134502\t" + std::to_string(bytes) + "\t" + std::to_string(bytes) +
              "\tJan 06, 2024 @ 01:45 PM\t-\tpassed",
          "My World_2024_01_05_134502\t3\t3\tJan 05, 2024 @ 01:45 PM\tpinned\tfailed: level.dat header is cut short"}},
        {{"snapshots", "--names"}, {}, {"Whole_2024_01_06_134502", "My World_2024_01_05_134502"}},
        {{"snapshots", "--names"}, Terminal{100}, {"Whole_2024_01_06_134502", "My World_2024_01_05_134502"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.args, c.terminal), 0);
        EXPECT_EQ(test::lines_of(out_.str()), c.lines);
        EXPECT_EQ(err_.str(), "");
    }
    // On a terminal: the heading, and each row's marks.
    EXPECT_EQ(run({"snapshots"}, Terminal{120}), 0);
    std::vector<std::string> shown = test::lines_of(out_.str());
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_TRUE(shown[0].starts_with("NAME ")) << shown[0];
    // The newest snapshot comes first, so the pinned older one is on the last line, after the
    // heading and the whole one.
    EXPECT_TRUE(shown[2].ends_with("  PINNED  FAILED CHECK: level.dat header is cut short")) << shown[2];
    // --json: the byte numbers beside the texts, and when the check was made.
    EXPECT_EQ(run({"--json", "snapshots"}), 0);
    Json listed = Json::parse(out_.str()).at("result");
    // Three bytes round to "0.0 MB" in the text, which is why the exact number is given beside it.
    EXPECT_EQ(listed[1].at("size_bytes"), 3);
    EXPECT_EQ(listed[1].at("size"), "0.0 MB");
    EXPECT_TRUE(listed[1].at("checked_at").is_number());
    EXPECT_EQ(listed[1].at("pinned"), true);

    EXPECT_EQ(run({"unpin", "My World_2024_01_05_134502"}), 0);
    EXPECT_EQ(out_.str(), "unpinned: My World_2024_01_05_134502\n");
    EXPECT_EQ(run({"snapshots", "--names"}), 0);
    EXPECT_EQ(run({"--json", "snapshots"}), 0);
    EXPECT_EQ(Json::parse(out_.str()).at("result")[1].at("pinned"), false);
    EXPECT_EQ(run({"pin", "Missing"}), 1);
}

// In these Terminal values the second field goes with colour on standard output and the third with
// colour on standard error. The searches from position 0 check that the colour code comes at the
// very start of the text.
TEST_F(SnapshotsCommand, ColoursOnlyWhatGoesToATerminal) {
    test::ScopedTimeZone utc("UTC");
    fs::create_directories(backup_root() / "My World_2024_01_05_134502");
    const std::string bold = "\x1b[1m", red = "\x1b[31m";
    EXPECT_EQ(run({"snapshots"}, Terminal{80, true, true}), 0);
    EXPECT_EQ(out_.str().rfind(bold + "NAME", 0), 0u) << out_.str();
    EXPECT_EQ(run({"verify", "Missing"}, Terminal{80, true, true}), 1);
    EXPECT_EQ(err_.str().rfind(red + "quarn: no snapshot", 0), 0u) << err_.str();
    // Arguments of call are JSON, so each text carries its own quotes. The status goes to standard
    // error in green, with the colour reset before the line break.
    EXPECT_EQ(run({"call", "push_status", "\"done\"", "\"--success\""}, Terminal{80, true, true}), 0);
    EXPECT_EQ(err_.str(), "\x1b[32mdone\x1b[0m\n");
    // Standard output piped, standard error on the terminal.
    EXPECT_EQ(run({"snapshots"}, Terminal{0, false, true}), 0);
    EXPECT_EQ(out_.str().find('\x1b'), std::string::npos) << out_.str();
    // JSON is never coloured.
    EXPECT_EQ(run({"--json", "call", "push_status", "\"done\"", "\"--success\""}, Terminal{80, true, true}), 0);
    EXPECT_EQ(out_.str().find('\x1b'), std::string::npos) << out_.str();
}

// LOCALAPPDATA points into the sandbox, so the command finds only the world made here. The spaces
// before the name and the line ending after it are trimmed from what is printed.
TEST_F(SnapshotsCommand, WorldsPrintsOneNameALine) {
    env("LOCALAPPDATA", (root() / "Local").string());
    test::write_file(root() / "Local" / "Packages" / "Microsoft.MinecraftUWP_8wekyb3d8bbwe" / "LocalState" / "games" /
                         "com.mojang" / "minecraftWorlds" / "w1" / "levelname.txt",
                     "  First world\r\n");
    EXPECT_EQ(run({"worlds"}), 0);
    EXPECT_EQ(out_.str(), "First world\n");
    EXPECT_EQ(run({"--json", "worlds"}), 0);
    EXPECT_EQ(out_.str(), "{\"result\":[\"First world\"]}\n");
}

// Finding no world is not a failure, so the exit code is 0. The explanation goes to standard
// error, which leaves a script reading the names with empty input and not with a sentence it would
// take for a world.
TEST_F(SnapshotsCommand, WorldsWithNoneFoundSaysWhereItLookedOnStandardError) {
    env("LOCALAPPDATA", (root() / "Local").string());
    EXPECT_EQ(run({"worlds"}), 0);
    EXPECT_EQ(out_.str(), "");
    const std::string store = utf8_of(root() / "Local" / "Packages" / "Microsoft.MinecraftUWP_8wekyb3d8bbwe" /
                                      "LocalState" / "games" / "com.mojang" / "minecraftWorlds");
    EXPECT_EQ(err_.str().rfind("No worlds found. Looked in:\n", 0), 0u) << err_.str();
    EXPECT_NE(err_.str().find("\n  " + store + "\n"), std::string::npos) << err_.str();
}

// Two kinds of folder can be added: one that holds worlds in folders of their own, and one that is
// itself a world, with levelname.txt directly inside. Both the folders and the worlds found are
// listed in the order the folders were added.
TEST_F(SnapshotsCommand, WorldsAddAndRemoveTheFoldersSearchedBesidesTheGamesOwn) {
    const fs::path games = root() / "My Games" / "minecraftWorlds";
    test::write_file(games / "w1" / "levelname.txt", "Mine");
    const fs::path one = root() / "Lone World";
    test::write_file(one / "levelname.txt", "Lone");
    EXPECT_EQ(run({"worlds", "add", utf8_of(games)}), 0);
    EXPECT_EQ(out_.str(), utf8_of(games) + "\n");
    EXPECT_EQ(run({"worlds", "add", utf8_of(one)}), 0);
    // Adding a folder again succeeds, but the list below still shows it once.
    EXPECT_EQ(run({"worlds", "add", utf8_of(games)}), 0);  // once only
    EXPECT_EQ(run({"worlds", "folders"}), 0);
    EXPECT_EQ(out_.str(), utf8_of(games) + "\n" + utf8_of(one) + "\n");
    EXPECT_EQ(run({"worlds"}), 0);
    EXPECT_EQ(out_.str(), "Mine\nLone\n");

    // No folder, nothing stored; a folder not added, a failure that says so.
    EXPECT_EQ(run({"worlds", "add", utf8_of(root() / "nothing here")}), 2);
    EXPECT_NE(err_.str().find("not a folder"), std::string::npos) << err_.str();
    EXPECT_EQ(run({"worlds", "remove", utf8_of(root() / "nothing here")}), 1);
    EXPECT_NE(err_.str().find("was added"), std::string::npos) << err_.str();
    EXPECT_EQ(run({"worlds", "remove", utf8_of(games)}), 0);
    EXPECT_EQ(run({"worlds"}), 0);
    EXPECT_EQ(out_.str(), "Lone\n");
    EXPECT_EQ(run({"worlds", "frobnicate"}), 2);
}

// A failed check exits with 1, yet its reason is the command's result and goes to standard output.
// A name that is no snapshot is an error and goes to standard error.
TEST_F(SnapshotsCommand, VerifySaysWhetherASnapshotIsAWholeWorld) {
    const std::string name = "My World_2024_01_05_134502";
    test::write_world_files(backup_root() / name, "My World");
    EXPECT_EQ(run({"verify", name}), 0);
    EXPECT_EQ(out_.str(), name + ": whole\n");

    fs::remove(backup_root() / name / "db" / "000003.ldb");
    EXPECT_EQ(run({"verify", name}), 1);
    EXPECT_EQ(out_.str(), name + ": db/000003.ldb is missing\n");
    EXPECT_EQ(run({"--json", "verify", name}), 1);
    EXPECT_EQ(Json::parse(out_.str())["result"], (Json{{"whole", false}, {"reason", "db/000003.ldb is missing"}}));

    // Only snapshot folders of the backup root, by a plain name.
    fs::create_directories(backup_root() / "W_CRASH_RECOVERY");
    // The recovery folder does exist in the backup root, so it is refused for its name and not
    // because it is missing.
    for (const char* refused : {"../My World_2024_01_05_134502", "Nothing_2024_01_05_134502", "W_CRASH_RECOVERY"}) {
        EXPECT_EQ(run({"verify", refused}), 1) << refused;
        EXPECT_EQ(err_.str().rfind(std::string("quarn: no snapshot named '") + refused + "'", 0), 0u)
            << refused << ": " << err_.str();
    }
}

// Compares the light and the full check on two snapshots, one of which is damaged without changing
// the size of any file. The note follows each result, whole or not, because these folders were
// written by the test and carry no recorded hashes.
TEST_F(SnapshotsCommand, VerifyFullReadsEveryByteOfOneSnapshotOrOfAll) {
    const std::string older = "Farm_2024_01_05_134502", newer = "Farm_2024_01_06_134502";
    test::write_world_files(backup_root() / older, "Farm");
    test::write_world_files(backup_root() / newer, "Farm");
    const std::string note =
        "  note: no content hashes were recorded when it was made, so only its database was "
        "read through\n";
    EXPECT_EQ(run({"verify", "--full", newer}), 0) << err_.str();
    EXPECT_EQ(out_.str(), newer + ": whole\n" + note);

    // A byte flipped inside a table block: the light check reads only sizes, the full check names it.
    std::string table = test::read_file(backup_root() / older / "db" / "000005.ldb");
    // Flips the lowest bit of one byte and keeps the length, so a check of sizes cannot see it.
    // The byte lies in the first data block, which is the block the message names.
    table[10] = static_cast<char>(table[10] ^ 1);
    test::write_file(backup_root() / older / "db" / "000005.ldb", table);
    EXPECT_EQ(run({"verify", "--all"}), 0);
    // One damaged snapshot among those checked is enough for exit code 1, and the whole one is
    // still reported.
    EXPECT_EQ(run({"verify", "--full", "--all"}), 1);
    // Newest first, as they are listed.
    EXPECT_EQ(out_.str(),
              newer + ": whole\n" + note + older + ": db/000005.ldb: data block at byte 0: checksum mismatch\n" + note);
    EXPECT_EQ(run({"--json", "verify", "--full", older}), 1);
    Json result;
    // With --json the command may print other lines beside the result, so each line is parsed by
    // itself and the one holding "result" is kept.
    for (const std::string& line : test::lines_of(out_.str())) {
        Json printed = Json::parse(line);
        if (printed.contains("result")) result = printed["result"];
    }
    ASSERT_TRUE(result.is_object()) << out_.str();
    EXPECT_EQ(result.at("name"), older);
    EXPECT_EQ(result.at("whole"), false);
    // What the full check found stays on the snapshot: the light check says it too.
    EXPECT_EQ(run({"verify", older}), 1);
    EXPECT_EQ(out_.str(), older + ": db/000005.ldb: data block at byte 0: checksum mismatch\n");

    // The command needs one target: --full with neither a name nor --all is refused, and so is
    // --all together with a name. Both messages mention --all.
    for (const std::vector<std::string>& refused :
         std::vector<std::vector<std::string>>{{"verify", "--full"}, {"verify", "--all", older}}) {
        EXPECT_EQ(run(refused), 1);
        EXPECT_TRUE(err_.str().find("--all") != std::string::npos) << err_.str();
    }
}

}  // namespace
}  // namespace quarn
