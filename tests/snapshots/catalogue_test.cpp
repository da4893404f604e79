/*
 * Exercises the listing, sizing, dating and renaming of snapshot folders against real folders in a
 * test home, mostly through the api and in places through the functions beneath it. A fixture
 * fixes the time zone to UTC, makes the api and offers helpers that build folders under the backup
 * root and read the listing back as JSON. Tests first lay out folders, files, links or times on
 * disk, then ask for the listing or a rename, and compare the answer and often the disk itself.
 * The rename tests reuse that fixture, since a rename is judged by the same rules on what counts
 * as a snapshot.
 */
#include "snapshots/catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <tuple>

#include "app/bridge.h"
#include "platform/file_ops.h"
#include "platform/folder_listing.h"
#include "platform/utf8_path.h"
#include "snapshots/snapshot_names.h"
#include "snapshots/snapshot_store.h"
#include "support/environment.h"
#include "support/api_fixture.h"
#include "support/time_zone.h"
#include "support/world_bytes.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::listing;
using test::write_file;
using Names = std::vector<std::string>;

// Shared ground for the listing and rename tests. The backup root does not exist until a test puts
// something in it, so each test decides whether it starts from a missing, an empty or a filled
// root.
class Catalogue : public test::ApiTest {
protected:
    // The zone is set before the api is made, so nothing the api does can see the machine's own
    // zone. TearDown undoes this in reverse: the api ends while UTC still holds, then the zone
    // goes, and the base class cleans up last.
    void SetUp() override {
        ApiTest::SetUp();
        utc_.emplace("UTC");
        api();
    }
    void TearDown() override {
        end_api();
        utc_.reset();
        ApiTest::TearDown();
    }

    // Makes the folder and any missing parents, so the first call also creates the backup root.
    // With bytes at 0 the folder stays empty and has no db folder; otherwise a single file of
    // exactly that many bytes gives the snapshot its size. Calling it for a folder that exists
    // leaves the contents there.
    fs::path snapshot(const std::string& name, std::size_t bytes = 0) {
        const fs::path folder = backup_root() / path_from_utf8(name);
        fs::create_directories(folder);
        if (bytes > 0) write_file(folder / "db" / "000001.ldb", std::string(bytes, 'x'));
        return folder;
    }

    // Call this after the folder's contents are written, because adding an entry to a folder moves
    // its modification time. Milliseconds are kept apart so that a test can ask for a fraction of
    // a second, such as 1600000000 and 250 for 1600000000.25.
    static void set_modified(const fs::path& path, std::int64_t seconds, std::int64_t milliseconds = 0) {
        std::chrono::sys_time<std::chrono::nanoseconds> moment{std::chrono::seconds{seconds} +
                                                               std::chrono::milliseconds{milliseconds}};
        test::set_modification_time(path, moment);
    }

    Json catalogue() { return api().get_archives_data(); }
    // Keeps the order of the records, so comparing the result with an expected list checks the
    // sorting as well as the membership.
    static Names names(const Json& records) {
        Names result;
        for (const auto& record : records) result.push_back(record["name"].get<std::string>());
        return result;
    }

    // Optional so that a test can drop UTC early and put another zone in its place; resetting it
    // again in TearDown then does nothing.
    std::optional<test::ScopedTimeZone> utc_;
};

TEST(SizeText, OneDecimalOfMebibytes) {
    const std::vector<std::pair<std::uintmax_t, std::string>> cases = {
        {0, "0.0 MB"},
        {52'428, "0.0 MB"},
        {104'858, "0.1 MB"},
        {12 * 1'048'576, "12.0 MB"},
        {1'611'137'024, "1536.5 MB"},
        {1'048'575, "1.0 MB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(size_text(bytes), text) << bytes;
}

// The missing root has to be checked first, because write_file creates the folders it needs and so
// brings the root into being. The second half shows that plain files in the root are not
// snapshots, whatever their extension.
TEST_F(Catalogue, MissingRootOrOnlyFilesGiveAnEmptyList) {
    EXPECT_EQ(catalogue(), Json::array());
    EXPECT_FALSE(fs::exists(backup_root()));  // nothing created
    write_file(backup_root() / "Survival.mcworld", "zip");
    write_file(backup_root() / "notes.txt", "x");
    EXPECT_EQ(catalogue(), Json::array());
}

// A missing root is an ordinary empty list, but a root that is there and is no folder must not
// look like one, or the user would be told there are no snapshots. The direct call throws, and the
// bridge turns that exception into a result that is not ok.
TEST_F(Catalogue, RootThatCannotBeListedIsAFailedCall) {
    write_file(backup_root(), "a file where the folder should be");
    EXPECT_THROW(catalogue(), fs::filesystem_error);
    BridgeResult result = call_bridge_operation(api(), "get_archives_data", Json::array());
    EXPECT_FALSE(result.ok);
}

TEST_F(Catalogue, RecordOfANamedSnapshot) {
    fs::path folder = snapshot("My World_2024_01_05_134502", 1'572'864);
    set_modified(folder, 1'600'000'000);  // the name wins over the folder's own time
    // Comparing the dumped text fixes the order of the keys and the form of the numbers too, such
    // as 1704462302.0 with its decimal. That number is 13:45:02 UTC on the day in the name, and
    // 1,572,864 bytes are 1.5 times 1,048,576. A new or moved field has to be added here as well.
    EXPECT_EQ(
        catalogue().dump(),
        R"([{"name":"My World_2024_01_05_134502","size":"1.5 MB","date":"Jan 05, 2024 @ 01:45 PM",)"
        R"("timestamp_raw":1704462302.0,"pinned":false,"before_restore":false,"own_size":"1.5 MB","check":"",)"
        R"("kept_because":["world's newest","newest good"],"pruned_next":false,)"
        R"("checked_at":null,"size_bytes":1572864,"own_bytes":1572864,"level_name":"","name_from_level_name":false,)"
        R"("game_version":null,"newer_than_game":false,"fully_checked_at":null}])");
}

// Versions are shown with three parts: 1,21,50,7,0 becomes 1.21.50, while 1,26,10,0,0 loses its
// leading 1 and becomes 26.10.0. The comparison must follow the same scheme, so that 26.10.0 ranks
// above 1.21.50.07. A snapshot without a level.dat has a null version and is not called newer.
TEST_F(Catalogue, EachSnapshotSaysWhichGameSavedItAndWhetherTheInstalledOneIsOlder) {
    auto level_dat = [](std::vector<std::int32_t> version) {
        test::NbtWriter nbt;
        nbt.begin_compound("").string("LevelName", "W").int_list("lastOpenedWithVersion", version).end_compound();
        return test::level_dat_bytes_around(nbt.bytes());
    };
    write_file(snapshot("Old_2024_01_05_134502") / "level.dat", level_dat({1, 21, 50, 7, 0}));
    write_file(snapshot("New_2024_01_06_134502") / "level.dat", level_dat({1, 26, 10, 0, 0}));
    snapshot("None_2024_01_07_134502");
    for (const auto& [installed, old_newer, new_newer] : std::vector<std::tuple<std::vector<std::string>, bool, bool>>{
             {{}, false, false},                     // unknown: nothing said
             {{"1.21.50.07"}, false, true},          // the year-based one is newer
             {{"1.20.0", "26.10.1"}, false, false},  // the newest installed counts
             {{"not a version", "1.21.40"}, true, true}}) {
        // Ending the api before the list of installed versions is replaced makes the next
        // catalogue() call work with a fresh one, so no answer carries over from the previous
        // round.
        end_api();
        services_.game_versions = [installed] { return installed; };
        std::map<std::string, Json> listed;
        for (const Json& entry : catalogue()) listed[entry.at("name")] = entry;
        EXPECT_EQ(listed.at("Old_2024_01_05_134502").at("game_version"), "1.21.50");
        EXPECT_EQ(listed.at("New_2024_01_06_134502").at("game_version"), "26.10.0");
        EXPECT_EQ(listed.at("None_2024_01_07_134502").at("game_version"), nullptr);
        EXPECT_EQ(listed.at("Old_2024_01_05_134502").at("newer_than_game"), old_newer) << installed.size();
        EXPECT_EQ(listed.at("New_2024_01_06_134502").at("newer_than_game"), new_newer) << installed.size();
        EXPECT_EQ(listed.at("None_2024_01_07_134502").at("newer_than_game"), false);
    }
}

// The file's text is trimmed of spaces and line ends before use. The flag says whether the
// folder's name part is what the level name would give: "Sky Farm 1.5" loses its dot and matches
// "Sky Farm 15", whereas "Before Nether portalv2" has nothing in common with its level name. Index
// 0 is the later date.
TEST_F(Catalogue, GivesTheWorldsOwnNameFromTheSnapshotsLevelNameFile) {
    write_file(snapshot("Sky Farm 15_2024_01_05_134502") / "levelname.txt", " Sky Farm 1.5 \r\n");
    write_file(snapshot("Before Nether portalv2_2024_01_04_134502") / "levelname.txt",
               "Caf\xc3\xa9 \xf0\x9f\x8c\x8b\xff");
    Json listed = catalogue();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]["level_name"], "Sky Farm 1.5");
    EXPECT_EQ(listed[0]["name_from_level_name"], true);  // named as its backup named it
    EXPECT_EQ(listed[1]["level_name"],
              "Caf\xc3\xa9 \xf0\x9f\x8c\x8b");            // the stray byte dropped, as the scanner does
    EXPECT_EQ(listed[1]["name_from_level_name"], false);  // renamed
}

// With 3 MB shared by all three, B adds 1 and C adds 2, so the full sizes are 3, 4 and 5 MB, the
// own sizes 0, 1 and 2, and the disk use 3 + 1 + 2 = 6. A file's link count alone cannot decide
// ownership: C's second file has two links, yet the other one lies outside the backup root.
TEST_F(Catalogue, CountsEachSharedFileOnceAndOnlyAsOwnWhereNoOtherSnapshotHoldsIt) {
    const std::size_t mb = 1'048'576;
    fs::path a = snapshot("A_2024_01_01_000000", 3 * mb);  // db/000001.ldb, shared by A, B and C
    fs::path b = snapshot("B_2024_01_02_000000");
    fs::path c = snapshot("C_2024_01_03_000000");
    fs::create_directories(b / "db");
    fs::create_directories(c / "db");
    fs::create_hard_link(a / "db" / "000001.ldb", b / "db" / "000001.ldb");
    fs::create_hard_link(a / "db" / "000001.ldb", c / "db" / "000001.ldb");
    write_file(b / "level.dat", std::string(mb, 'b'));  // B's own
    // Linked with a file outside every snapshot: still C's own, since no other snapshot holds it.
    write_file(c / "db" / "000002.ldb", std::string(2 * mb, 'c'));
    fs::create_hard_link(c / "db" / "000002.ldb", root() / "outside.ldb");

    auto read = read_catalogue(backup_root());
    std::map<std::string, std::pair<std::uintmax_t, std::uintmax_t>> sizes;  // size, own
    for (const auto& entry : read.entries) sizes[entry.name] = {entry.size_bytes, entry.own_bytes};
    EXPECT_EQ(sizes["A_2024_01_01_000000"], std::make_pair(3 * mb, std::uintmax_t{0}));
    EXPECT_EQ(sizes["B_2024_01_02_000000"], std::make_pair(4 * mb, mb));
    EXPECT_EQ(sizes["C_2024_01_03_000000"], std::make_pair(5 * mb, 2 * mb));
    EXPECT_EQ(read.disk_bytes, 6 * mb);
    EXPECT_EQ(api().get_disk_use(), (Json{{"size", "6.0 MB"}, {"snapshots", 3}}));
    EXPECT_EQ(catalogue()[0]["own_size"], "2.0 MB");
}

// Covers both sources of a date. 2024_02_30 looks like a timestamp but is no real day, so that
// folder falls back to its modification time, as "Old stuff" does. Midnight and noon check the
// 12-hour clock, where hour 0 is written as 12 AM.
TEST_F(Catalogue, DatesByNameOrElseByModificationTime) {
    struct Case {
        std::string name;
        std::string date;
        double timestamp_raw;
    };
    // The fractions .25 and .5 are exact in binary, which is why the timestamps can be compared
    // for equality further down.
    const std::vector<Case> cases = {
        {"Early_2024_01_05_000502", "Jan 05, 2024 @ 12:05 AM", 1'704'413'102.0},
        {"Noon_2024_07_04_120000", "Jul 04, 2024 @ 12:00 PM", 1'720'094'400.0},
        {"Old stuff", "Sep 13, 2020 @ 12:26 PM", 1'600'000'000.25},
        {"Bad_2024_02_30_101010", "Nov 14, 2023 @ 10:13 PM", 1'700'000'000.5},
    };
    for (const auto& c : cases) {
        if (c.name.starts_with("Bad")) {
            set_modified(snapshot(c.name), 1'700'000'000, 500);
        } else {
            // The named snapshots get this 2020 time as well, so a listing that wrongly used the
            // folder's time would show the wrong date for them.
            set_modified(snapshot(c.name), 1'600'000'000, 250);
        }
    }
    Json records = catalogue();
    ASSERT_EQ(records.size(), cases.size());
    for (const auto& c : cases) {
        auto found = std::find_if(records.begin(), records.end(), [&](const Json& r) { return r["name"] == c.name; });
        ASSERT_NE(found, records.end()) << c.name;
        EXPECT_EQ((*found)["date"], c.date) << c.name;
        EXPECT_EQ((*found)["timestamp_raw"].get<double>(), c.timestamp_raw) << c.name;
        EXPECT_EQ((*found)["size"], "0.0 MB") << c.name;
    }
    // Newest first, with times from names and times from folders sorted together: the 2023 folder
    // time lands between the 2024 names and the 2020 folder.
    EXPECT_EQ(names(records),
              (Names{"Noon_2024_07_04_120000", "Early_2024_01_05_000502", "Bad_2024_02_30_101010", "Old stuff"}));
}

// The digits in a name are wall clock time in the zone in force when the listing is made. Berlin
// is two hours ahead of UTC in July, so 12:00 is 1720094400 - 7200 = 1720087200, and one hour
// ahead in January. The offset must therefore come from the snapshot's own date, not from today's;
// the shown date keeps the digits of the name.
TEST_F(Catalogue, NamedTimeIsLocalTime) {
    utc_.reset();
    test::ScopedTimeZone berlin(test::BERLIN_ZONE);
    snapshot("Winter_2024_01_05_134502");
    snapshot("Summer_2024_07_04_120000");
    Json records = catalogue();
    EXPECT_EQ(names(records), (Names{"Summer_2024_07_04_120000", "Winter_2024_01_05_134502"}));
    EXPECT_EQ(records[0]["timestamp_raw"].get<double>(), 1'720'087'200.0);
    EXPECT_EQ(records[1]["timestamp_raw"].get<double>(), 1'704'462'302.0 - 3600);
    EXPECT_EQ(records[1]["date"], "Jan 05, 2024 @ 01:45 PM");
}

// Each entry left out fails for a different reason: a folder with the crash recovery ending, a
// plain file whose name has a valid timestamp, and a link to a folder that is itself listed.
// Following the link would list and count the same snapshot twice.
TEST_F(Catalogue, LeavesOutCrashRecoveryFilesAndLinks) {
    if (!test::links_can_be_made()) GTEST_SKIP() << "this system makes no symbolic links for us";
    snapshot("Kept_2024_01_05_134502");
    snapshot("Survival_CRASH_RECOVERY");
    write_file(backup_root() / "file_2024_01_05_134502", "x");
    fs::create_directory_symlink(backup_root() / "Kept_2024_01_05_134502", backup_root() / "Link_2024_01_05_134502");
    EXPECT_EQ(names(catalogue()), Names{"Kept_2024_01_05_134502"});
}

// Sorting by time has to be stable. The expected order is taken from the folder listing itself,
// since a file system need not return names alphabetically.
TEST_F(Catalogue, EqualTimesKeepListingOrder) {
    for (const char* name :
         {"A_2024_01_05_134502", "B_2024_01_05_134502", "C_2024_01_05_134502", "D_2024_01_05_134502"}) {
        snapshot(name);
    }
    snapshot("Newer_2025_01_01_000000");
    Names expected = {"Newer_2025_01_01_000000"};
    for (const auto& name : listing(backup_root())) {
        if (!name.starts_with("Newer")) expected.push_back(name);
    }
    EXPECT_EQ(names(catalogue()), expected);
}

// Forty folders of differing sizes show that each size ends up with its own record. Days run from
// i % 28 + 1, so they stay valid in January, and i = 28 to 39 repeat days 1 to 12; the order check
// therefore allows equal neighbours.
TEST_F(Catalogue, SizesManyFoldersAtOnce) {
    Names expected;
    for (int i = 0; i < 40; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "World %02d_2024_01_%02d_120000", i, i % 28 + 1);
        fs::path folder = snapshot(name, static_cast<std::size_t>(i) * 104'858);
        write_file(folder / "more" / "level.dat", std::string(static_cast<std::size_t>(i), 'y'));
    }
    Json records = catalogue();
    ASSERT_EQ(records.size(), 40u);
    for (std::size_t k = 1; k < records.size(); ++k) {
        EXPECT_GE(records[k - 1]["timestamp_raw"].get<double>(), records[k]["timestamp_raw"].get<double>());
    }
    for (const auto& record : records) {
        // Reads i back from the two digits after "World ", because the records come sorted by date
        // and not in the order of creation. The expected size is the sum of both files, for i = 10
        // that is 1,048,580 + 10 bytes.
        int i = std::stoi(record["name"].get<std::string>().substr(6, 2));
        EXPECT_EQ(record["size"], size_text(static_cast<std::uintmax_t>(i) * 104'858 + static_cast<std::uintmax_t>(i)));
    }
}

// One walk of each snapshot gives its size, what it holds alone and the disk use of all; a listing
// of the same snapshots with the same folders takes them from the store beside the snapshots.
TEST_F(Catalogue, WalksEachSnapshotOnceAndAgainOnlyWhenSomethingChanged) {
    const std::size_t mb = 1'048'576;
    fs::path a = snapshot("A_2024_01_01_000000", 3 * mb);
    fs::path b = snapshot("B_2024_01_02_000000");
    fs::path c = snapshot("C_2024_01_03_000000");
    for (const fs::path& later : {b, c}) {
        fs::create_directories(later / "db");
        fs::create_hard_link(a / "db" / "000001.ldb", later / "db" / "000001.ldb");
    }
    write_file(b / "db" / "deep" / "000002.ldb", std::string(mb, 'b'));
    // Folders: A 2, B 3, C 2.
    auto walked = [&](auto list) {
        // The count of listed folders is a running total, so the work done by one call is the
        // difference around it. Calls to walked() must not be nested if each is to measure only
        // its own work.
        std::uint64_t before = folders_listed();
        list();
        return folders_listed() - before;
    };
    // Makes a new listing on each call. Wrapped in walked(), it therefore also shows whether a
    // repeated listing had to go back to the folders.
    auto own = [&](const std::string& name) {
        for (const auto& record : catalogue()) {
            if (record["name"] == name) return record["own_size"].get<std::string>();
        }
        return std::string("not listed");
    };

    Json first;
    EXPECT_EQ(walked([&] { first = catalogue(); }), 7u);
    EXPECT_EQ(walked([&] { EXPECT_EQ(catalogue(), first); }), 0u);
    EXPECT_EQ(walked([&] { EXPECT_EQ(api().get_disk_use(), (Json{{"size", "4.0 MB"}, {"snapshots", 3}})); }), 0u);
    // Reads the store from the backup root directly, to show that the sizes were really saved
    // there and not just remembered by the running api.
    EXPECT_TRUE(read_store(StorePlace{backup_root(), {}}).facts_of("B_2024_01_02_000000").more.contains("sizes"));

    // One step of change with what must hold after it: B's full size and A's own size. The steps
    // build on each other, so their order matters: the second removes the file the first added,
    // taking B from 3 + 1 + 1 = 5 MB back to 4.
    struct Change {
        const char* what;
        std::function<void()> make;
        std::string b_size;
        std::string a_own;
    };
    const std::vector<Change> changes = {
        {"a file added deep inside", [&] { write_file(b / "db" / "deep" / "000003.ldb", std::string(mb, 'n')); },
         "5.0 MB", "0.0 MB"},
        {"a file removed", [&] { fs::remove(b / "db" / "deep" / "000003.ldb"); }, "4.0 MB", "0.0 MB"},
        {"a file renamed", [&] { fs::rename(b / "db" / "deep" / "000002.ldb", b / "db" / "deep" / "000009.ldb"); },
         "4.0 MB", "0.0 MB"},
        // What A shares with the others is its own once they are gone.
        {"snapshots removed", [&] { fs::remove_all(c), fs::remove_all(b); }, "not listed", "3.0 MB"},
    };
    for (const Change& change : changes) {
        change.make();
        Json records;
        // Asks for some walking rather than an exact count, so the test does not depend on how
        // many snapshots are read again after a change.
        EXPECT_GT(walked([&] { records = catalogue(); }), 0u) << change.what;
        std::string b_size = "not listed";
        for (const auto& record : records) {
            if (record["name"] == "B_2024_01_02_000000") b_size = record["size"].get<std::string>();
        }
        EXPECT_EQ(b_size, change.b_size) << change.what;
        // The listing just before has saved the new facts, so this one must find them all in the
        // store and list no folder.
        EXPECT_EQ(walked([&] { EXPECT_EQ(own("A_2024_01_01_000000"), change.a_own) << change.what; }), 0u);
    }
}

// One unreadable snapshot must not make the whole listing fail, nor appear with a size that is too
// small. Read permission without search permission lets the names in db be listed but not their
// sizes be asked for. The skip covers processes such as root, which such permissions do not stop.
TEST_F(Catalogue, FolderThatCannotBeSizedIsLeftOut) {
    if (!test::permissions_bind_us()) GTEST_SKIP() << "permissions do not stop this process reading sizes";
    snapshot("Good_2024_01_05_134502", 10);
    fs::path bad = snapshot("Bad_2024_01_05_134502", 10);
    fs::permissions(bad / "db", fs::perms::owner_read);  // names listable, sizes not
    EXPECT_EQ(names(catalogue()), Names{"Good_2024_01_05_134502"});
}

// Adds nothing to the fixture; it groups the rename tests under a suite name of their own.
class Rename : public Catalogue {};

// Where the old name ends in a timestamp with a name before it, only that part is replaced. A name
// that is nothing but a suffix, or whose year is 1999, is treated as having none and is replaced
// whole. New names lose dots and path separators: "a/b\c" becomes "abc".
TEST_F(Rename, KeepsTheTimestampSuffixAndTheContents) {
    struct Case {
        std::string old_name, new_name;
        bool result;
        std::string becomes;  // the folder's name afterwards
    };
    const std::vector<Case> cases = {
        {"My World_2024_01_05_134502", "Sky Farm 1.5", true, "Sky Farm 15_2024_01_05_134502"},
        {"Old stuff", "New", true, "New"},
        {"X_1999_12_31_235959", "Y", true, "Y"},
        {"_2024_01_05_134502", "Y", true, "Y"},
        // Refused: a name part of nothing would name the folder after its time alone.
        {"My World_2024_01_05_134502", "?!.", false, "My World_2024_01_05_134502"},
        {"My World_2024_01_05_134502", "- _", false, "My World_2024_01_05_134502"},
        {"Old stuff", "?!.", false, "Old stuff"},
        {"Old stuff", "", false, "Old stuff"},
        {"\xc3\xa4_2024_01_05_134502", "B", true, "B_2024_01_05_134502"},  // lengths in characters
        {"Same", "Same", false, "Same"},
        {"Slash", "a/b\\c", true, "abc"},
    };
    for (const auto& c : cases) {
        // Starting from an empty root lets the listing below be compared with exactly one name,
        // which shows that neither a leftover nor a copy remains.
        remove_tree(backup_root());
        write_file(snapshot(c.old_name) / "level.dat", "keep me");
        // The name shown before the rename is the name it gives; none where it is refused for its letters.
        Json preview = api().preview_rename(c.old_name, c.new_name);
        // Neither branch applies to "Same": the rename is refused although the name has letters,
        // so what the preview says there is left unchecked.
        if (c.result) {
            EXPECT_EQ(preview["name"], c.becomes) << c.new_name;
        }
        if (!has_letter_or_digit(safe_name(c.new_name))) {
            EXPECT_TRUE(preview["name"].is_null()) << c.new_name;
            EXPECT_NE(preview["reason"].get<std::string>().find("no letter or digit"), std::string::npos);
        }
        EXPECT_EQ(api().rename_archive(c.old_name, c.new_name), c.result) << c.old_name << " -> " << c.new_name;
        EXPECT_EQ(listing(backup_root()), Names{c.becomes}) << c.old_name << " -> " << c.new_name;
        EXPECT_EQ(test::read_file(backup_root() / path_from_utf8(c.becomes) / "level.dat"), "keep me");
    }
}

// The target may be taken by a folder or by a plain file, and both must refuse the rename. Reading
// all three contents afterwards shows that nothing was replaced or merged, not merely that false
// came back.
TEST_F(Rename, NeverReplacesAnExistingEntry) {
    write_file(snapshot("Old stuff") / "level.dat", "old");
    write_file(snapshot("Taken") / "level.dat", "taken");
    write_file(backup_root() / "File", "a file");
    EXPECT_FALSE(api().rename_archive("Old stuff", "Taken"));
    EXPECT_FALSE(api().rename_archive("Old stuff", "File"));
    EXPECT_EQ(test::read_file(backup_root() / "Old stuff" / "level.dat"), "old");
    EXPECT_EQ(test::read_file(backup_root() / "Taken" / "level.dat"), "taken");
    EXPECT_EQ(test::read_file(backup_root() / "File"), "a file");
}

// A rename goes by the same rules as the listing, so a crash recovery folder, an export, a plain
// file or a link cannot be renamed even though each exists under the exact name given. The link is
// left out of the list, without skipping the test, where links cannot be made.
TEST_F(Rename, OnlyWhatTheCatalogueListsIsRenamed) {
    snapshot("Kept_2024_01_05_134502");
    write_file(backup_root() / "Kept_2024_01_05_134502.mcworld", "an export");
    write_file(backup_root() / "notes_2024_01_05_134502", "a plain file");
    write_file(snapshot("Survival_CRASH_RECOVERY") / "level.dat", "the played state");
    Names refused = {"Kept_2024_01_05_134502.mcworld", "notes_2024_01_05_134502", "Survival_CRASH_RECOVERY"};
    if (test::links_can_be_made()) {
        fs::create_directory_symlink(backup_root() / "Kept_2024_01_05_134502",
                                     backup_root() / "Link_2024_01_05_134502");
        refused.push_back("Link_2024_01_05_134502");
    }
    Names before = listing(backup_root());
    // Both listings are sorted because the order of entries in a folder is not fixed and could
    // differ between the two reads.
    std::sort(before.begin(), before.end());
    for (const auto& old_name : refused) EXPECT_FALSE(api().rename_archive(old_name, "Renamed")) << old_name;
    Names after = listing(backup_root());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before);
    EXPECT_EQ(test::read_file(backup_root() / "Survival_CRASH_RECOVERY" / "level.dat"), "the played state");
}

TEST_F(Rename, MissingEntryOrRootGivesFalse) {
    EXPECT_FALSE(api().rename_archive("Ghost_2024_01_05_134502", "New"));  // no backup root at all
    snapshot("Real");
    EXPECT_FALSE(api().rename_archive("Ghost_2024_01_05_134502", "New"));
    EXPECT_EQ(listing(backup_root()), Names{"Real"});
}

TEST_F(Rename, RefusesNamesThatLeaveTheBackupRoot) {
    fs::create_directories(backup_root() / "inner");
    // The victim folder really exists, as does "inner", so a refusal of a path leading to either
    // comes from the form of the name and not from a missing folder.
    fs::create_directories(home() / "Documents" / "victim");
    // The last name is built with its length, 5 + 1 + 1 = 7, to keep the null character inside it.
    // Read as a C string it would end there and match the existing "inner".
    const Names refused = {"",       ".",    "..",   "../victim",  "inner/..",
                           "inner/", "/etc", "a\\b", "..\\victim", std::string("inner\0x", 7)};
    for (const auto& old_name : refused) {
        EXPECT_FALSE(api().rename_archive(old_name, "Renamed")) << old_name;
        // Calls the function beneath the api as well, so the refusal has to hold there too and
        // cannot rest on a check made in the api alone.
        EXPECT_FALSE(rename_snapshot(backup_root(), old_name, "Renamed")) << old_name;
    }
    EXPECT_TRUE(fs::is_directory(home() / "Documents" / "victim"));
    EXPECT_EQ(listing(backup_root()), Names{"inner"});
    EXPECT_EQ(listing(home() / "Documents").size(), 2u);
}

// Arguments travel as a JSON array in the order of the method's parameters. The ok flag tells that
// the call went through, and the value holds the method's own answer, so a refused rename would be
// a false value and not a failed call.
TEST_F(Rename, ThroughTheBridge) {
    snapshot("My World_2024_01_05_134502");
    BridgeResult result =
        call_bridge_operation(api(), "rename_archive", Json::array({"My World_2024_01_05_134502", "Sky Farm 1.5"}));
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.value, true);
    EXPECT_EQ(names(catalogue()), Names{"Sky Farm 15_2024_01_05_134502"});
}

TEST_F(Rename, RefusedWhileAJobWorksOnThatWorld) {
    snapshot("My World_2024_01_05_134502");
    {
        // The lock is held under the world's name without the timestamp, so the rename has to work
        // out that name from the folder to find the job. The hold ends with the inner block, and
        // the same rename then succeeds, which shows that the lock was the sole reason for the
        // refusal.
        JobLocks::Hold restoring = api().job_locks().hold("My World");
        EXPECT_FALSE(api().rename_archive("My World_2024_01_05_134502", "Other"));
        EXPECT_EQ(names(catalogue()), Names{"My World_2024_01_05_134502"});
    }
    EXPECT_TRUE(api().rename_archive("My World_2024_01_05_134502", "Other"));
}

}  // namespace
}  // namespace quarn
