/*
 * Runs backup jobs on worlds in a sandbox and compares what they leave: the page's events, the
 * waits asked of the clock, the stored settings and the folders in the backup root. A test makes
 * its world and settings first, then runs the job to its end with backup(), or with a trigger call
 * and wait_for_jobs(), and only then reads the recording window and the disk. The base fixture
 * pins the time zone, as snapshot names carry local time; one derived fixture puts a real HTTPS
 * client in place and another writes facts into the snapshot store. A few tests without a fixture
 * give plain values to the functions for sizes, limits and counts.
 */
#include "snapshots/backup_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <limits>
#include <map>
#include <set>

#include "core/settings_table.h"
#include "core/text.h"
#include "platform/file_ops.h"
#include "platform/utf8_path.h"
#include "snapshots/catalogue.h"
#include "snapshots/snapshot_names.h"
#include "snapshots/snapshot_store.h"
#include "support/child_process.h"
#include "support/environment.h"
#include "support/file_identity.h"
#include "support/file_size_limit.h"
#include "support/held_file.h"
#include "support/https_gateway.h"
#include "support/loopback.h"
#include "support/read_only_folder.h"
#include "support/api_fixture.h"
#include "support/time_zone.h"
#include "support/wait.h"
#include "support/world_files.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::PageEvent;
using test::read_file;
using test::status_event;
using test::write_file;

// The fake clock's start, 2024-01-05 13:45:02 UTC, is 14:45:02 in Berlin.
constexpr const char* FIRST_STAMP = "2024_01_05_144502";

// The bare tick count of the file clock, so two times are equal only if they agree to the last
// unit that clock keeps. A copy that rounded its times would differ here.
std::int64_t ns_time(const fs::path& path) { return modification_time(path).time_since_epoch().count(); }

// Takes seconds since the Unix epoch and a part below the second, which are added into one moment.
// Creating or removing an entry renews the time of the folder around it, so a caller sets a
// folder's time after it has filled the folder.
void set_time(const fs::path& path, std::int64_t seconds, std::int64_t nanoseconds = 0) {
    std::chrono::sys_time<std::chrono::nanoseconds> moment{std::chrono::seconds(seconds) +
                                                           std::chrono::nanoseconds(nanoseconds)};
    test::set_modification_time(path, moment);
}

// The fixture of the job tests. Its helpers work through the API of the current test, so they can
// be called again after end_api() or start_afresh() within one test.
class BackupJobTest : public test::ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        // Held for the whole test: the expected names contain 14:45:02, which the clock's UTC time
        // gives only with Berlin's winter offset of one hour.
        zone_.emplace(test::BERLIN_ZONE);
    }

    void TearDown() override {
        // First of all steps, as a job still running would read the time zone and write into the
        // sandbox, and both are taken away below.
        end_api();  // waits for every job
        zone_.reset();
        ApiTest::TearDown();
    }

    // A world folder with a few files, known to the world table under `display_name`.
    fs::path add_world(const std::string& display_name, const std::string& folder) {
        fs::path world = root() / "worlds" / folder;
        test::write_world_files(world, display_name, std::string(100'000, 'd'));
        // The times go on after all files are written, and from the inside out: file, db, world.
        // The odd parts below the second are there to show a copy that keeps whole seconds only.
        set_time(world / "db" / "000005.ldb", 1'700'000'000, 123'456'789);
        set_time(world / "db", 1'700'000'100, 987'654'321);
        set_time(world, 1'700'000'200, 555'555'555);
        publish_world(display_name, world);
        api();
        return world;
    }

    // Changes one key inside the settings' own update, so the other keys of the record stay as
    // they are.
    void set_setting(const std::string& key, const Json& value) {
        api().settings().update([&](Json& record) { record[key] = value; });
    }
    // Leaves the key absent, which is not the same as storing null: the code under test has a
    // default for a missing key and a complaint for a value of the wrong type.
    void drop_setting(const std::string& key) {
        api().settings().update([&](Json& record) { record.erase(key); });
    }
    // A key that the loaded settings lack comes back as null, which equals no number or text, so a
    // comparison with an expected value fails instead of throwing.
    Json setting(const std::string& key) { return api().load_config().value(key, Json()); }

    // Names of everything in the backup root, sorted.
    std::set<std::string> backup_root_entries() const {
        std::set<std::string> names;
        for (const auto& name : test::backup_listing(backup_root())) names.insert(name);
        return names;
    }

    // The folder's time is set last, since writing level.dat into it renews that time. The default
    // lies in September 2020, years before the clock's start, so by folder time such a snapshot is
    // old whatever its name says.
    void make_snapshot_folder(const std::string& name, std::int64_t mtime_seconds = 1'600'000'000) {
        write_file(backup_root() / name / "level.dat", "old");
        set_time(backup_root() / name, mtime_seconds);
    }

    // A backup's events, whatever its retention removed: that is its detail.
    static std::vector<PageEvent> success_events() {
        // The order counts: the tests compare whole vectors, so a missing, extra or swapped event
        // fails them. The success line comes before the two refreshes, and the buttons are
        // released last.
        return {test::BACKUP_STARTED, test::BACKUP_SAVED, test::REFRESH_ARCHIVES, test::LOAD_ANALYTICS,
                test::RESET_ACTIONS};
    }
    // The same where the gateway was told.
    static std::vector<PageEvent> synced_events() {
        return {test::BACKUP_STARTED, test::BACKUP_SYNCED, test::REFRESH_ARCHIVES, test::LOAD_ANALYTICS,
                test::RESET_ACTIONS};
    }
    // A failed backup has three events and no refresh, as it leaves no new snapshot or count to
    // show. The line is expected whole, with its "Error: " where it has one.
    static std::vector<PageEvent> failure_events(const std::string& line) {
        return {test::BACKUP_STARTED, status_event(line, "--danger"), test::RESET_ACTIONS};
    }

    // Optional so that TearDown can end it at a chosen point, after the jobs and before the base
    // fixture's own teardown.
    std::optional<test::ScopedTimeZone> zone_;
};

TEST_F(BackupJobTest, RefusesAnUnknownOrEmptyNameBeforeAnyScanWithoutStartingAJob) {
    for (const std::string name : {"My World!", ""}) {
        end_api();
        new_window();
        api().trigger_backup(name, "B");
        // Read straight after the call, before any wait: the refusal comes from trigger_backup
        // itself and not from a worker. The wait that follows lets a wrongly started job finish,
        // so that its events would be seen in the comparison.
        EXPECT_EQ(api().workers().running(), 0u);
        api().wait_for_jobs();
        EXPECT_EQ(window_->events(), (std::vector<PageEvent>{test::WORLD_NOT_FOUND, test::RESET_ACTIONS})) << name;
    }
    // Nothing was made or counted.
    EXPECT_FALSE(fs::exists(backup_root()));
    // Counting a save would write the settings file, so its absence shows that no count was made,
    // just as the missing backup root shows that no folder was.
    EXPECT_FALSE(fs::exists(api().settings().locations().config_file));
    EXPECT_TRUE(clock_->sleeps().empty());
}

TEST_F(BackupJobTest, SnapshotOfMyWorldIsNamedAfterTheLocalTimeAndKeepsEveryTime) {
    fs::path world = add_world("My World!", "AbCdEf=");
    backup("My World!");

    EXPECT_EQ(window_->events(), success_events());
    // The name part drops the exclamation mark, which is not kept in folder names, while
    // levelname.txt inside still has the name in full.
    fs::path snapshot = backup_root() / (std::string("My World_") + FIRST_STAMP);
    EXPECT_EQ(backup_root_entries(), std::set<std::string>{snapshot.filename().string()});
    EXPECT_EQ(read_file(snapshot / "levelname.txt"), "My World!");
    EXPECT_EQ(read_file(snapshot / "db" / "000005.ldb"), std::string(100'000, 'd'));
    // The empty entry stands for the snapshot folder itself. Its time and that of db can match
    // only if the copy sets them after the contents are in place, since filling a folder renews
    // its time.
    for (const char* entry : {"", "db", "db/000005.ldb", "level.dat"}) {
        EXPECT_EQ(ns_time(snapshot / entry), ns_time(world / entry)) << entry;
    }
    EXPECT_EQ(setting("analytics_saves"), 1);
    EXPECT_TRUE(clock_->sleeps().empty());
}

TEST_F(BackupJobTest, CountsOnTopOfTheStoredCountAndKeepsOtherKeys) {
    add_world("W", "w");
    set_setting("analytics_saves", 41);
    set_setting("my_own_key", "kept");
    backup("W");
    EXPECT_EQ(setting("analytics_saves"), 42);
    EXPECT_EQ(setting("my_own_key"), "kept");

    // With the key gone the count begins at nothing and the second backup stores 1, not 43.
    drop_setting("analytics_saves");
    // The minute gives the second snapshot another timestamp; in the same second the job would
    // have to wait for a free name.
    clock_->advance(60);
    backup("W");
    EXPECT_EQ(setting("analytics_saves"), 1);
}

TEST_F(BackupJobTest, AFileHeldThroughEveryAttemptFailsAfterFiveAttemptsAndChangesNothing) {
    fs::path world = add_world("My World!", "w");
    make_snapshot_folder("Other_2020_01_01_000000");
    set_setting("smart_storage", 1);
    set_setting("analytics_saves", 7);
    test::HeldFile held(world / "db" / "000005.ldb");
    // Where the system cannot refuse the file, the copy would succeed and every expectation below
    // would be wrong, so the test is skipped and not failed.
    if (!held.holding()) GTEST_SKIP() << "no way to refuse opening a file here";

    backup("My World!");

    EXPECT_EQ(window_->events(), failure_events(test::FILES_HELD.text));
    // With five attempts, five waits mean that the last failure is followed by one as well. They
    // add up to 15 seconds of the fake clock and cost the test no real time.
    EXPECT_EQ(clock_->sleeps(), (std::vector<double>{3, 3, 3, 3, 3}));
    EXPECT_EQ(setting("analytics_saves"), 7);
    // Nothing pruned, and no half-copied snapshot left to pass for a whole one.
    EXPECT_EQ(backup_root_entries(), std::set<std::string>{"Other_2020_01_01_000000"});
}

// Runs one round for each cause in a fresh sandbox state. The rule checked is that only a held
// file is worth a retry; every other error ends the job in its first attempt, with the count and
// the backup root as they were.
TEST_F(BackupJobTest, FailuresThatWaitingCannotCureEndAtOnceWithTheSystemsReason) {
    enum class Cause { full_disk, read_only_backup_folder, world_gone, file_not_readable };
    for (Cause cause :
         {Cause::full_disk, Cause::read_only_backup_folder, Cause::world_gone, Cause::file_not_readable}) {
        SCOPED_TRACE(static_cast<int>(cause));
        // The rounds share one sandbox, so the worlds and snapshots of the last one go first.
        // Otherwise the exact listing at the end of a round would include them.
        remove_tree(backup_root());
        remove_tree(root() / "worlds");
        start_afresh();
        fs::path world = add_world("My World!", "w");
        // Two megabytes against the limit of one set below: the small files and the 100,000-byte
        // one still fit, and the copy breaks off inside this file, with part of the snapshot
        // already written.
        write_file(world / "db" / "000006.ldb", std::string(2 * 1024 * 1024, 'x'));
        make_snapshot_folder("Other_2020_01_01_000000");
        set_setting("smart_storage", 1);
        set_setting("analytics_saves", 7);
        {
            // The guards live only in this block. They are released before the checks and before
            // the next round clears the folders, which a read-only backup root would prevent.
            std::optional<test::FileSizeLimit> limit;
            std::optional<test::ReadOnlyFolder> read_only;
            // Permission refused is not a file the game holds: waiting does not change it.
            std::optional<test::HeldFile> denied;
            // Stays true for the vanished world, which needs no help from the system. The other
            // three report whether the failure could really be brought about, and a round without
            // it is left out.
            bool made = true;
            if (cause == Cause::full_disk) made = limit.emplace(1024 * 1024).limiting();
            if (cause == Cause::read_only_backup_folder) made = read_only.emplace(backup_root()).holding();
            if (cause == Cause::world_gone) remove_tree(world);
            if (cause == Cause::file_not_readable)
                made = denied.emplace(world / "db" / "000005.ldb", test::Refusal::denied).holding();
            if (!made) continue;  // this system cannot make that failure
            backup("My World!");
        }
        // One attempt, no wait, and the system's message with the path it concerns.
        EXPECT_TRUE(clock_->sleeps().empty());
        auto events = window_->events();
        ASSERT_EQ(events.size(), 3u);
        const std::string& line = events[1].text;
        EXPECT_EQ(events[1].color, "var(--danger)");
        // The search begins at index 7, behind "Error: ", whose own colon and space would
        // otherwise be found first. What follows the next ": " is the path.
        std::size_t reason_end = line.find(": ", 7);
        ASSERT_NE(reason_end, std::string::npos) << line;
        std::string shown_path = line.substr(reason_end + 2);
        // The message is cut at 40 characters, so the path may end before the sandbox's root does.
        // Only the shared length is compared: after "Not a directory: ", which takes 17, just 23
        // characters of the path are left.
        std::size_t common = std::min(shown_path.size(), root().string().size());
        EXPECT_EQ(shown_path.substr(0, common), root().string().substr(0, common)) << line;
        // A full disk is the backup folder's: the line names where the copy was written.
        if (cause == Cause::full_disk) {
            std::string folder = utf8_of(backup_root());
            std::size_t shown = std::min(shown_path.size(), folder.size());
            EXPECT_EQ(shown_path.substr(0, shown), folder.substr(0, shown)) << line;
        }
        // The line for held files tells the user to expect something that waiting could cure, so
        // none of these causes may end in it.
        EXPECT_NE(line, test::FILES_HELD.text);
        EXPECT_EQ(setting("analytics_saves"), 7);
        EXPECT_EQ(backup_root_entries(), std::set<std::string>{"Other_2020_01_01_000000"});
    }
}

TEST_F(BackupJobTest, ANameTooLongForAFolderIsCutAtWholeCharactersAndStillParsesBack) {
    // 641 bytes of safe name; a folder name may have 255.
    std::string display_name = "x";
    // Each round adds 16 bytes: 8 for the first word with its two-byte letter, 6 for the two
    // characters of three bytes each, and 2 spaces. With the leading x that is 1 + 40 * 16 = 641.
    for (int i = 0; i < 40; ++i) display_name += "Ch\u00e2teau \u65e5\u672c ";
    fs::path world = add_world(display_name, "long");
    backup(display_name);
    EXPECT_EQ(window_->events(), success_events());

    // 1 + 14 * 16 + "Ch" is 227 bytes: the next character, two bytes long, would pass the 228
    // that leave room for the timestamp suffix (and for the staging and export names beside it).
    std::string part = "x";
    for (int i = 0; i < 14; ++i) part += "Ch\u00e2teau \u65e5\u672c ";
    part += "Ch";
    // 227 bytes and the 18 of the suffix make 245. At the full 228 the name has 246, and the
    // staging folder's leading dot and ".partial" add 9, which comes to exactly 255.
    const std::string made = part + "_" + FIRST_STAMP;
    EXPECT_EQ(backup_root_entries(), std::set<std::string>{made});
    EXPECT_EQ(name_part(made), part);
    // Both directions must cut alike: one reads the part from a folder's name, the other derives
    // it from the world's display name. If they differed, a snapshot of a long-named world would
    // no longer find its world.
    EXPECT_EQ(world_name_part(display_name), part);
    EXPECT_EQ(read_file(backup_root() / path_from_utf8(made) / "level.dat"), test::level_dat_bytes(display_name));

    // The restore finds its world by it; a rename to a long name is cut the same way.
    write_file(world / "level.dat", "played since");
    // The world's level.dat was changed just before, so the old bytes can be back only if the
    // restore found this world.
    api().trigger_restore(made);
    api().wait_for_jobs();
    EXPECT_EQ(read_file(world / "level.dat"), test::level_dat_bytes(display_name));
    // The added y shifts the cut: 2 + 14 * 16 is 226, and "Ch" brings it to the full 228. The test
    // asks only that the whole name stays within the limit.
    EXPECT_TRUE(api().rename_archive(made, "y" + display_name));
    std::string renamed;
    // The new name is looked up by its first letter. If the rename had done nothing, renamed would
    // stay empty and pass the length check, but not the check of its beginning.
    for (const auto& name : backup_root_entries()) {
        if (name.starts_with("y")) renamed = name;
    }
    EXPECT_LE(renamed.size(), MAX_SNAPSHOT_NAME_BYTES);
    EXPECT_TRUE(renamed.starts_with("yxCh\u00e2teau") && renamed.ends_with(std::string("_") + FIRST_STAMP)) << renamed;
}

// A job fills its snapshot inside a staging folder named with a leading dot, the snapshot's name
// and ".partial". Only a folder of that exact shape is left out of the list and cleaned up;
// .notes.partial holds no timestamp and is treated as the user's own.
TEST_F(BackupJobTest, WhatAKilledJobLeftIsNeverASnapshotAndTheNextBackupRemovesIt) {
    // A backup of A killed mid-copy; one of C that a live job is filling now; a look-alike of other origin.
    write_file(backup_root() / ".A_2024_01_01_000000.partial" / "A_2024_01_01_000000" / "levelname.txt", "A");
    write_file(backup_root() / ".C_2024_01_01_000000.partial" / "C_2024_01_01_000000" / "level.dat", "filling");
    write_file(backup_root() / ".notes.partial" / "keep.txt", "mine");
    make_snapshot_folder("A_2023_01_01_000000");
    std::vector<std::string> listed;
    for (const auto& entry : list_archives(backup_root())) listed.push_back(entry.name);
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()),
              (std::set<std::string>{"A_2023_01_01_000000", ".notes.partial"}));
    // Nor renamed, restored or exported as one.
    const std::string killed = ".A_2024_01_01_000000.partial";
    EXPECT_FALSE(api().rename_archive(killed, "A"));
    // World A is there so that a restore that accepted the staging folder would have something to
    // overwrite; its unchanged level.dat shows that none did.
    add_world("A", "a");
    api().trigger_restore(killed);
    api().export_mcworld(killed);
    api().wait_for_jobs();
    EXPECT_EQ(read_file(root() / "worlds" / "a" / "level.dat"), test::level_dat_bytes("A"));
    EXPECT_FALSE(fs::exists(backup_root() / (killed + ".mcworld")));
    new_window();

    set_setting("smart_storage", 1);
    add_world("B", "b");
    {
        // The lock tells a live job from a killed one. Nobody holds A, so its staging folder is a
        // leftover and goes; C is held while B's backup runs, so its half-filled folder stays.
        JobLocks::Hold filling = api().job_locks().hold("C");
        backup("B");
    }
    EXPECT_EQ(window_->events(), success_events());
    // Retention counted only the two snapshots (A's, the newest of its world, stays); the killed
    // job's folder is gone, the live one's spared.
    EXPECT_EQ(backup_root_entries(), (std::set<std::string>{std::string("B_") + FIRST_STAMP, "A_2023_01_01_000000",
                                                            ".C_2024_01_01_000000.partial", ".notes.partial"}));
    EXPECT_EQ(read_file(backup_root() / ".C_2024_01_01_000000.partial" / "C_2024_01_01_000000" / "level.dat"),
              "filling");
}

TEST_F(BackupJobTest, AFileReleasedBeforeTheThirdAttemptGivesOneWholeSnapshot) {
    fs::path world = add_world("My World!", "w");
    auto held = std::make_unique<test::HeldFile>(world / "db" / "000005.ldb");
    if (!held->holding()) GTEST_SKIP() << "no way to refuse opening a file here";
    int waits = 0;
    // Called within each wait. The first two attempts fail, the file is released during the second
    // wait, and the third attempt finds it free: two waits in all.
    clock_->on_sleep([&](double) {
        if (++waits == 2) held->release();
    });

    backup("My World!");

    // Only the two waits before the successful attempt, none after it.
    EXPECT_EQ(clock_->sleeps(), (std::vector<double>{3, 3}));
    EXPECT_EQ(window_->events(), success_events());
    EXPECT_EQ(setting("analytics_saves"), 1);
    // The name keeps the one reading of the time at the start, not the time of the third attempt.
    fs::path snapshot = backup_root() / (std::string("My World_") + FIRST_STAMP);
    EXPECT_EQ(backup_root_entries(), std::set<std::string>{snapshot.filename().string()});
    EXPECT_EQ(read_file(snapshot / "db" / "000005.ldb"), std::string(100'000, 'd'));
}

TEST_F(BackupJobTest, TheEndOfTheApiEndsACopyRetryAtOnceAndLeavesNoHalfSnapshot) {
    // The real clock, telling when a wait begins: its 3-second wait must not be waited out.
    class WatchedClock final : public Clock {
    public:
        std::chrono::system_clock::time_point now() override { return real_.now(); }
        // Counts before it sleeps, so a waiting test learns that the wait begins and not that it
        // is over. The stop token is handed on, as it is what can cut the real sleep short.
        bool sleep_for(double seconds, std::stop_token stop) override {
            ++waits;
            return real_.sleep_for(seconds, std::move(stop));
        }
        // Atomic, since the job's worker adds to it while the test's thread polls it.
        std::atomic<int> waits{0};

    private:
        SystemClock real_;
    };
    auto clock = std::make_shared<WatchedClock>();
    services_.clock = clock;
    fs::path world = add_world("My World!", "w");
    set_setting("analytics_saves", 7);
    test::HeldFile held(world / "db" / "000005.ldb");
    if (!held.holding()) GTEST_SKIP() << "no way to refuse opening a file here";
    api().trigger_backup("My World!", "");
    // Ending the API before the first wait would test another path: the job has to be in its copy
    // retry when it is stopped.
    ASSERT_TRUE(test::wait_until([&] { return clock->waits.load() == 1; }));
    auto asked = std::chrono::steady_clock::now();
    end_api();
    // Below one second while the retry waits three, so the wait must have been cut off and not
    // slept to its end.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));

    EXPECT_EQ(window_->events(), failure_events(test::BACKUP_STOPPED.text));
    // A stopped job still reports an ending, and it is a failure: whoever listens for endings is
    // not left with a backup that never finished.
    EXPECT_EQ(window_->endings(), (std::vector<test::JobEnding>{{"backup", "My World!", JobOutcome::failed}}));
    EXPECT_EQ(backup_root_entries(), std::set<std::string>{});
    EXPECT_EQ(api().load_config().at("analytics_saves"), 7);
}

TEST(BackupSuccessLine, IsTheSystemsOwnAndItsDetailSaysHowManyOlderSnapshotsWereRemoved) {
    EXPECT_EQ(BACKUP_SUCCESS_LINE, "Snapshot Saved & Synced!");
    // Nothing removed gives an empty detail and no sentence about zero. One and three show the
    // singular and the plural.
    EXPECT_EQ(removed_detail(0), "");
    EXPECT_EQ(removed_detail(1), "Removed 1 older snapshot.");
    EXPECT_EQ(removed_detail(3), "Removed 3 older snapshots.");
}

// Each case fills the backup root, runs one backup of B and compares both the remaining folders
// and the number told in the detail. It pins down that the order is taken from the timestamps in
// the names and not from the folders' times.
TEST_F(BackupJobTest, RetentionKeepsTheNewestByTheirTimestampAndNeverTheJustMadeOne) {
    struct Case {
        std::string what;
        // Empty means that the key is removed from the settings, which tests the default and not a
        // stored value.
        std::optional<Json> smart_storage;
        std::vector<std::string> before;  // their folder times run against their names' order
        // The part of `before` that the backup must remove; its size is also the number expected
        // in the detail.
        std::set<std::string> removed;
    };
    const std::string made = std::string("B_") + FIRST_STAMP;
    // The new snapshot of B counts towards the limit. Nine is held to 5, so six of A and the new
    // one make 7 and the two oldest go. With 2.9 cut to 2, two of A and the new one make 3 and one
    // goes; rounded up to 3, none would. With three of A and a limit of 3 the total is 4, and the
    // oldest by timestamp goes though it stands second in the list.
    const std::vector<Case> cases = {
        // Each world keeps its newest snapshot, whatever the limit.
        {"0 keeps 1",
         Json(0),
         {"A_2023_01_01_000000", "A_2023_06_01_000000", "C_2023_03_01_000000"},
         {"A_2023_01_01_000000"}},
        {"9 keeps 5",
         Json(9),
         {"A_2023_01_01_000000", "A_2023_02_01_000000", "A_2023_03_01_000000", "A_2023_04_01_000000",
          "A_2023_05_01_000000", "A_2023_06_01_000000"},
         {"A_2023_01_01_000000", "A_2023_02_01_000000"}},
        {"absent keeps 5",
         std::nullopt,
         {"A_2023_01_01_000000", "A_2023_02_01_000000", "A_2023_03_01_000000", "A_2023_04_01_000000",
          "A_2023_05_01_000000", "A_2023_06_01_000000"},
         {"A_2023_01_01_000000", "A_2023_02_01_000000"}},
        {"3 with three of another world",
         Json(3),
         {"A_2023_03_01_000000", "A_2023_01_01_000000", "A_2023_02_01_000000"},
         {"A_2023_01_01_000000"}},
        {"fractions are cut", Json(2.9), {"A_2023_01_01_000000", "A_2023_02_01_000000"}, {"A_2023_01_01_000000"}},
        {"a snapshot dated after the new one", Json(1), {"A_2030_01_01_000000"}, {}},
        {"another world's only snapshot", Json(1), {"A_2023_01_01_000000"}, {}},
        {"within the limit", Json(5), {"A_2023_01_01_000000"}, {}},
    };
    for (const auto& c : cases) {
        // The clock is not moved between the cases, so each backup gets the same name. The last
        // case's snapshot must be gone for that, or the job would move on to another second.
        remove_tree(backup_root());
        // Folder times say the opposite of the names: the oldest name has the newest folder.
        for (std::size_t i = 0; i < c.before.size(); ++i) {
            // Counts the names that are later than this one. Of three names the oldest gets 2 and
            // a folder time 2000 seconds after the base, the newest gets 0 and the base itself.
            // Sorting by folder time would thus remove the wrong ones.
            auto rank = std::count_if(c.before.begin(), c.before.end(), [&](const auto& n) { return n > c.before[i]; });
            make_snapshot_folder(c.before[i], 1'600'000'000 + rank * 1000);
        }
        if (c.smart_storage) {
            set_setting("smart_storage", *c.smart_storage);
        } else {
            drop_setting("smart_storage");
        }
        fs::path world = add_world("B", "b");
        set_time(world, 1'000'000'000);  // older than every other folder: its copy still survives

        end_api();
        new_window();
        backup("B");

        EXPECT_EQ(window_->events(), success_events()) << c.what;
        EXPECT_EQ(window_->details(),
                  std::vector<std::string>{test::saved_here_detail(removed_detail(c.removed.size()))})
            << c.what;
        // Built as everything there before, less what the case removes, plus the new snapshot. The
        // exact comparison catches a folder removed in excess as well as one left over.
        std::set<std::string> expected(c.before.begin(), c.before.end());
        for (const auto& gone : c.removed) expected.erase(gone);
        expected.insert(made);
        EXPECT_EQ(backup_root_entries(), expected) << c.what;
    }
}

TEST_F(BackupJobTest, AHistoryKeepsEachDaysNewestBesidesTheLimitAndTheListSaysWhy) {
    // Made before the store recorded world folders: a world of their own, by name part.
    for (const char* name :
         {"B_2024_01_01_100000", "B_2024_01_03_100000", "B_2024_01_03_200000", "B_2024_01_04_100000"}) {
        make_snapshot_folder(name);
    }
    set_setting("smart_storage", 1);
    set_setting("keep_daily", 3);  // the 3rd, 4th and 5th of January, the backup's day
    add_world("B", "b");
    backup("B");

    const std::string made = std::string("B_") + FIRST_STAMP;
    // The 1st of January lies outside the three days, and of the two snapshots of the 3rd only the
    // later one is that day's newest. Those two go, though the limit of 1 alone would have removed
    // the later one of the 3rd too.
    EXPECT_EQ(backup_root_entries(), (std::set<std::string>{"B_2024_01_03_200000", "B_2024_01_04_100000", made}));
    EXPECT_EQ(window_->details(), std::vector<std::string>{test::saved_here_detail(removed_detail(2))});
    std::map<std::string, Json> listed;
    for (const Json& entry : api().get_archives_data()) listed[entry.at("name")] = entry;
    EXPECT_EQ(listed.at("B_2024_01_03_200000").at("kept_because"), Json::array({"daily"}));
    // The four older folders have no world folder recorded, so they form a world apart from the B
    // that was just backed up. That is why two entries are each their world's newest; the one of
    // the 3rd is held by its day alone.
    EXPECT_EQ(listed.at("B_2024_01_04_100000").at("kept_because"),
              Json::array({"world's newest", "newest good", "daily"}));
    EXPECT_EQ(listed.at(made).at("kept_because"), Json::array({"world's newest", "newest good", "daily"}));
    // Retention has just run with the same settings, so nothing that is still there may be
    // announced as the next to go.
    for (const auto& [name, entry] : listed) EXPECT_EQ(entry.at("pruned_next"), false) << name;
    EXPECT_NE(api().get_retention().at("summary").get<std::string>().find("one a day for 3 days"), std::string::npos);
}

TEST_F(BackupJobTest, SettingsWrittenOneByOneAreHeldToTheTableAndChangeNothingElse) {
    set_setting("theme", "light");
    api().set_settings(Json{{"keep_weekly", 4}, {"desktop_notifications", false}});
    EXPECT_EQ(setting("keep_weekly"), 4);
    EXPECT_EQ(setting("desktop_notifications"), false);
    EXPECT_EQ(setting("theme"), "light");
    const Json before = api().load_config();
    // The second value is the telling one: keep_daily 1 is acceptable, but keep_monthly is not a
    // number, and the call must store neither. The others are a number out of range, an unknown
    // key and something that is no object.
    for (const Json& refused : {Json{{"keep_daily", 367}}, Json{{"keep_daily", 1}, {"keep_monthly", "x"}},
                                Json{{"no_such", 1}}, Json::array()}) {
        EXPECT_THROW(api().set_settings(refused), std::runtime_error) << refused.dump();
        EXPECT_EQ(api().load_config(), before) << refused.dump();
    }
    // The table knows keep_daily, as the call above shows by checking it, yet the defaults leave
    // it out. Its absence has to be handled wherever it is read.
    EXPECT_FALSE(default_settings().contains("keep_daily")) << "a new settings file holds the nine only";
}

// Six worlds with a limit of one: the limit gives way to the rule that a world keeps its newest
// snapshot. Otherwise each backup would wipe out the previous world's only one.
TEST_F(BackupJobTest, WithALimitOfOneEveryWorldKeepsItsNewestSnapshot) {
    set_setting("smart_storage", 1);
    const std::vector<std::string> worlds = {"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot"};
    for (const auto& name : worlds) add_world(name, name + "=");
    // Two rounds: in the second each backup removes that world's older snapshot and nothing else.
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < worlds.size(); ++i) {
            clock_->advance(60);
            new_window();
            backup(worlds[i]);
            EXPECT_EQ(window_->events(), success_events()) << worlds[i];
            EXPECT_EQ(window_->details(),
                      std::vector<std::string>{test::saved_here_detail(round == 0 ? "" : "Removed 1 older snapshot.")})
                << worlds[i];
            std::map<std::string, std::string> newest;  // name part to the newest of that world
            std::size_t count = 0;
            for (const auto& entry : list_archives(backup_root())) {
                ++count;
                // The list comes newest first and emplace keeps the first entry for a key, so the
                // map holds each world's newest. If the number of entries equals the map's size as
                // well, no world has a second one.
                newest.emplace(name_part(entry.name), entry.name);
            }
            // In the first round only the worlds up to this one have a snapshot; from the second
            // round on it is all six.
            const std::size_t backed_up = round == 0 ? i + 1 : worlds.size();
            EXPECT_EQ(newest.size(), backed_up) << "every world backed up so far still has a snapshot";
            EXPECT_EQ(count, backed_up) << "and only its newest";
            // The clock stands still during the backup, so its present time is still the one in
            // the name.
            EXPECT_EQ(newest.at(worlds[i]), worlds[i] + "_" + format_timestamp(clock_->now()));
        }
    }
}

// A pin takes a snapshot out of the count altogether: it is not removed, and it does not use up
// the place of its world's newest either. The test watches this over forty backups with a limit of
// one, with a rename between them.
TEST_F(BackupJobTest, APinnedSnapshotIsNeverCountedNorRemovedAndItsPinSurvivesARename) {
    set_setting("smart_storage", 1);
    add_world("Alpha", "a");
    add_world("Bravo", "b");
    backup("Alpha");
    // The name is put together from the clock straight after the backup, before the clock is moved
    // on.
    const std::string pinned = "Alpha_" + format_timestamp(clock_->now());
    api().pin_snapshot(pinned);
    // Taken before the many backups and the rename, to show at the end that the pin is recorded
    // outside the snapshot's folder and that its contents were left alone.
    const test::Tree inside = test::tree_of(backup_root() / pinned);
    for (int i = 0; i < 20; ++i) {
        clock_->advance(10);
        backup(i % 2 ? "Alpha" : "Bravo");
    }
    auto entries = list_archives(backup_root());
    ASSERT_EQ(entries.size(), 3u) << "the pinned one and each world's newest";
    // The list is newest first, so the pinned snapshot, made before all others, stands last.
    EXPECT_EQ(entries.back().name, pinned);
    EXPECT_TRUE(entries.back().pinned);

    // Renamed, it stays pinned; nothing inside the folder ever changed.
    ASSERT_TRUE(api().rename_archive(pinned, "Before the dragon"));
    // The last 18 characters are the underscore and the 17 of the timestamp. A rename changes the
    // part before them only, so the snapshot keeps its place in the order of time.
    const std::string renamed = "Before the dragon" + pinned.substr(pinned.size() - 18);
    for (int i = 0; i < 20; ++i) {
        clock_->advance(10);
        backup("Alpha");
    }
    entries = list_archives(backup_root());
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries.back().name, renamed);
    EXPECT_TRUE(entries.back().pinned);
    EXPECT_EQ(test::tree_of(backup_root() / renamed), inside);

    // Unpinned, it counts again like any snapshot: the newest of its own name, so kept.
    api().unpin_snapshot(renamed);
    EXPECT_FALSE(list_archives(backup_root()).back().pinned);
    // Names that are no snapshot folder of the root are refused.
    for (const std::string& name : {std::string("../x"), std::string(".."), std::string("Missing_2024_01_01_000000")}) {
        EXPECT_THROW(api().pin_snapshot(name), std::runtime_error) << name;
    }
}

TEST_F(BackupJobTest, RetentionNeverCountsNorTouchesWhatIsNoSnapshotFolder) {
    if (!test::links_can_be_made()) GTEST_SKIP() << "this system makes no symbolic links for us";
    make_snapshot_folder("A_2023_01_01_000000");
    // None of these parses as a snapshot's name or is a real folder: February has no 30th,
    // 2023_01_01_000000 has no name before its timestamp, F_2020_01_01_000000 is a file and
    // L_2020_01_01_000000 a link. The last two have perfect names, so the kind of entry must be
    // checked as well.
    const std::set<std::string> foreign = {
        "Old stuff",         "notes",          "My World_CRASH_RECOVERY", "Z_2024_02_30_101010",
        "2023_01_01_000000", "export.mcworld", "F_2020_01_01_000000",     "L_2020_01_01_000000"};
    for (const char* folder :
         {"Old stuff", "notes", "My World_CRASH_RECOVERY", "Z_2024_02_30_101010", "2023_01_01_000000"}) {
        write_file(backup_root() / folder / "keep.txt", "mine");
    }
    write_file(backup_root() / "export.mcworld", "zip");
    write_file(backup_root() / "F_2020_01_01_000000", "a file with a snapshot's name");
    write_file(root() / "elsewhere" / "precious.txt", "behind a link");
    // The link points out of the backup root. A removal that followed it would take precious.txt,
    // which is read again at the end.
    fs::create_directory_symlink(root() / "elsewhere", backup_root() / "L_2020_01_01_000000");
    set_setting("smart_storage", 1);
    add_world("B", "b");

    backup("B");

    EXPECT_EQ(window_->events(), success_events());
    std::set<std::string> expected = foreign;
    expected.insert(std::string("B_") + FIRST_STAMP);
    expected.insert("A_2023_01_01_000000");  // the newest of its world
    EXPECT_EQ(backup_root_entries(), expected);
    EXPECT_EQ(read_file(root() / "elsewhere" / "precious.txt"), "behind a link");
}

TEST_F(BackupJobTest, RetentionSparesTheFoldersOfAWorldThatAnotherJobIsUsing) {
    make_snapshot_folder("A_2023_01_01_000000");
    make_snapshot_folder("A_2023_02_01_000000");
    make_snapshot_folder("C_2023_03_01_000000");
    set_setting("smart_storage", 1);
    add_world("B", "b");
    {
        // As a restore or export of world A, or A's own backup half-way through its copy, would.
        JobLocks::Hold busy = api().job_locks().hold("A");
        backup("B");
    }
    // A's folders were not counted; C's only snapshot is the newest of its world.
    EXPECT_EQ(backup_root_entries(), (std::set<std::string>{"A_2023_01_01_000000", "A_2023_02_01_000000",
                                                            "C_2023_03_01_000000", std::string("B_") + FIRST_STAMP}));
    clock_->advance(10);
    backup("B");
    // With the lock released A counts again: its January snapshot goes and the February one stays
    // as its newest. B's first snapshot, ten seconds older than the new one, goes too, while C
    // keeps its only one.
    EXPECT_EQ(backup_root_entries(),
              (std::set<std::string>{"A_2023_02_01_000000", "C_2023_03_01_000000", "B_2024_01_05_144512"}));
}

// The program ends while its backup waits for a world that another program (a quarn) works on.
TEST_F(BackupJobTest, AWaitForAWorldThatAnotherProgramWorksOnEndsWithTheProgram) {
    add_world("My World", "w");
    // The helper program makes this file when it has the lock. The test waits for it before it
    // starts the backup, as the job could otherwise take the lock first and never have to wait.
    fs::path ready = root() / "ready";
    // Must be the very folder in which the API keeps its locks; with another one the two processes
    // would not meet.
    std::string locks = (locations().config_dir / "locks").string();
    std::optional<test::ChildProcess> other;
    other.emplace(QUARN_LOCK_HOLDER_PATH,
                  std::vector<std::string>{QUARN_LOCK_HOLDER_PATH, locks, "My World", ready.string()});
    ASSERT_TRUE(test::wait_until([&] { return fs::exists(ready); }));
    api().trigger_backup("My World", "");
    ASSERT_TRUE(test::wait_until([&] { return !window_->events().empty(); })) << "the job waits for the world";

    // Ended on a second thread so that a hang can be measured: called directly, a wait that
    // ignores the stop would block the test itself without end.
    std::future<void> ended = std::async(std::launch::async, [&] { end_api(); });
    bool in_time = ended.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    other.reset();  // a wait that did not end ends now, so the test does
    // The thread uses this test's objects by reference, so it has to be finished before the checks
    // and before they go out of scope.
    ended.wait();
    EXPECT_TRUE(in_time);
    EXPECT_TRUE(!fs::exists(backup_root()) || fs::is_empty(backup_root())) << "no snapshot begun";
    // The second of the success events is the saved line. A job that got the lock when the helper
    // was ended must not go on to make a snapshot.
    for (const PageEvent& event : window_->events()) EXPECT_NE(event, success_events()[1]);
}

// A gateway client that only notes that it was asked.
struct SpyClient : HttpClient {
    // Points to a flag owned by the test, which must outlive every job that could still post.
    bool* sent;
    explicit SpyClient(bool* flag) : sent(flag) {}
    std::optional<long> post_json(const HttpPost&) override {
        *sent = true;
        return 200;
    }
};

TEST_F(BackupJobTest, AStorageLimitThatIsNoNumberReadsAsFiveAndTheBackupSucceedsSayingSo) {
    make_snapshot_folder("A_2023_01_01_000000");
    set_setting("smart_storage", "3");
    set_setting("channel_id", "A");
    add_world("B", "b");

    backup("B");

    // The complaint comes between the start and the success line: a bad limit is told, but it is
    // no reason to fail. It quotes the value as JSON, so the text "3" shows its quotes and can be
    // told from the number.
    EXPECT_EQ(
        window_->statuses(),
        (std::vector<std::string>{"Direct Snapshot Engine Active...",
                                  "smart_storage holds \"3\", not a whole number from 1 to 5: 5 snapshots are kept.",
                                  "Snapshot Saved!"}));
    EXPECT_EQ(setting("analytics_saves"), 1);
    EXPECT_EQ(setting("smart_storage"), "3");  // as it was stored
    // Two snapshots are within the five that are assumed, so nothing is removed.
    EXPECT_EQ(backup_root_entries(), (std::set<std::string>{"A_2023_01_01_000000", std::string("B_") + FIRST_STAMP}));
}

TEST_F(BackupJobTest, ABuildWithoutAGatewaySendsNothingAndWaitsForNothing) {
    bool sent = false;
    services_.http = std::make_shared<SpyClient>(&sent);
    // The empty address is the only thing missing: the channel is both stored and passed, and a
    // client is in place. So it is the address that decides whether anything is sent.
    services_.gateway_url.clear();
    // Ends the API after its services were changed, so that the backup runs in one made with the
    // new client and address.
    end_api();
    add_world("W", "w");
    set_setting("channel_id", "my-channel");

    backup("W", "my-channel");

    EXPECT_EQ(window_->statuses(), (std::vector<std::string>{test::BACKUP_STARTED.text, test::BACKUP_SAVED.text}));
    EXPECT_FALSE(sent);
    EXPECT_TRUE(clock_->sleeps().empty());
}

TEST_F(BackupJobTest, APageThatRunsNoCallLeavesTheBackupSucceeded) {
    // Whether the page runs its calls is the window's business: the snapshot is in place either way.
    const std::vector<std::vector<std::string>> failing = {{"refreshArchivesUI"},
                                                           {"loadAnalyticsUI", "resetActions"},
                                                           {"refreshArchivesUI", "loadAnalyticsUI", "resetActions"}};
    add_world("W", "w");
    int saves = 0;
    for (const auto& calls : failing) {
        new_window();
        for (const auto& call : calls) window_->fail_page_call(call);
        // One second is enough for each backup to get a name of its own, so the third-last check
        // can count one snapshot per round. Three are below the default limit, so none is removed.
        clock_->advance(1);
        backup("W");
        EXPECT_EQ(window_->events(), success_events());
        EXPECT_EQ(window_->endings(), (std::vector<test::JobEnding>{{"backup", "W", JobOutcome::succeeded}}));
        // Counts up by one for each round, 1, 2 and 3: a page that fails takes no save back and
        // causes none to be counted twice.
        EXPECT_EQ(setting("analytics_saves"), ++saves);
    }
    EXPECT_EQ(backup_root_entries().size(), failing.size());
}

TEST_F(BackupJobTest, FailuresBeforeTheCopyEndInTheirOwnLines) {
    // The world left the table after the request was accepted (a rescan in between).
    JobOutcome outcome = run_backup_job(api().job_context(), "Gone World", "");
    EXPECT_EQ(outcome, JobOutcome::failed);
    api().status().job_ended("backup", "Gone World", outcome);  // as the job's worker tells it
    EXPECT_EQ(window_->events(), failure_events("Error: 'Gone World' is no longer listed"));

    // The backup root cannot be created: its parent is a file. The system's message, cut at 40.
    remove_tree(home() / "Documents");
    write_file(home() / "Documents", "not a folder");
    add_world("W", "w");
    new_window();
    backup("W");
    auto events = window_->events();
    ASSERT_EQ(events.size(), 3u);
    // The cut applies to the system's message alone: the brackets close before substr, and "Error:
    // " is put in front of the 40 characters.
    EXPECT_EQ(events[1].text, "Error: " + ("Not a directory: " + backup_root().string()).substr(0, 40));
    EXPECT_EQ(events[1].color, "var(--danger)");
    EXPECT_EQ(setting("analytics_saves"), 0);
}

TEST_F(BackupJobTest, TwoJobsOnOneWorldInTheSameSecondKeepBothSnapshots) {
    add_world("My World!", "w");
    // A second display name with the same safe name names the same folders, so it waits as well.
    add_world("My World?", "w2");
    api().trigger_backup("My World!", "");
    api().trigger_backup("My World?", "");
    api().wait_for_jobs();

    // The jobs take turns on one lock, as both names give the same folder name. The second finds
    // 144502 taken and moves on to 144503 instead of writing into the first one's snapshot.
    EXPECT_EQ(backup_root_entries(),
              (std::set<std::string>{"My World_2024_01_05_144502", "My World_2024_01_05_144503"}));
    EXPECT_EQ(setting("analytics_saves"), 2);
    // One wait of a second in all, made by the job that came second.
    EXPECT_EQ(clock_->sleeps(), std::vector<double>{1.0});
    auto statuses = window_->statuses();
    // Counted and not compared in order, as the events of the two jobs may mix.
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), test::BACKUP_SAVED.text), 2);
}

TEST_F(BackupJobTest, JobsOnManyWorldsAtOnceLoseNoCountAndNoSnapshotMidWay) {
    constexpr int worlds = 6;
    for (int i = 0; i < worlds; ++i) add_world("World " + std::to_string(i), "w" + std::to_string(i));
    set_setting("smart_storage", 1);
    for (int i = 0; i < worlds; ++i) api().trigger_backup("World " + std::to_string(i), "");
    api().wait_for_jobs();

    // Each job reads the count, adds one and writes it back. If two did so side by side, one save
    // would be lost and the sum would be below six.
    EXPECT_EQ(setting("analytics_saves"), worlds);
    auto statuses = window_->statuses();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), test::BACKUP_SAVED.text), worlds);
    // Every snapshot still there is whole.
    for (const auto& name : backup_root_entries()) {
        // The big file is compared in full: a snapshot that was listed while still being filled,
        // or partly removed by another job's retention, would show here.
        EXPECT_EQ(read_file(backup_root() / name / "db" / "000005.ldb"), std::string(100'000, 'd')) << name;
    }
}

TEST(SnapshotSize, RoundsToTwoDecimalsAndPrintsInShortestForm) {
    struct Case {
        std::uintmax_t bytes;
        std::string printed;
    };
    // A megabyte is 1048576 bytes here. 1048575 bytes are 0.999999 and round to 1.0, while 12 *
    // 1048576 + 367002 bytes come to 12.3500004, which prints as 12.35.
    const std::vector<Case> cases = {
        {0, "0.0"},
        {1, "0.0"},
        {12 * 1048576ull, "12.0"},
        {131072, "0.13"},  // exactly 0.125: halves go up
        {314573, "0.3"},   // 0.29999...: no 0.30000000000000004
        {5347738, "5.1"},
        {12 * 1048576ull + 367002, "12.35"},
        {1536 * 1048576ull + 524288, "1536.5"},
        {1048575, "1.0"},
    };
    // Printed through Json because that is the form the number is sent in. As a floating-point
    // value a whole size keeps its ".0"; an integer would print as 12.
    for (const auto& c : cases) EXPECT_EQ(Json(size_mb_two_decimals(c.bytes)).dump(), c.printed) << c.bytes;
}

TEST(RetentionLimit, ClampsNumbersAndReadsTheRestAsTheDefaultSayingSo) {
    std::vector<std::string> said;
    auto complain = [&said](const std::string& line) { said.push_back(line); };
    // An absent key is the normal case and gives 5 without a complaint.
    EXPECT_EQ(retention_limit(Json::object(), complain), 5);
    EXPECT_EQ(retention_limit(Json{{"smart_storage", 0}}, complain), 1);
    EXPECT_EQ(retention_limit(Json{{"smart_storage", -3}}, complain), 1);
    EXPECT_EQ(retention_limit(Json{{"smart_storage", 3}}, complain), 3);
    EXPECT_EQ(retention_limit(Json{{"smart_storage", 9}}, complain), 5);
    // The largest unsigned 64-bit number. Read as signed it would be -1 and be held to 1, the
    // wrong end of the range.
    EXPECT_EQ(retention_limit(Json{{"smart_storage", 18446744073709551615ull}}, complain), 5);
    EXPECT_EQ(retention_limit(Json{{"smart_storage", 4.7}}, complain), 4);
    // Numbers out of range are moved to the nearer end in silence; only values that are no number
    // at all are reported.
    EXPECT_TRUE(said.empty());
    for (const Json& bad : {Json("3"), Json(true), Json(nullptr), Json::array({3})}) {
        said.clear();
        EXPECT_EQ(retention_limit(Json{{"smart_storage", bad}}, complain), 5) << bad.dump();
        EXPECT_EQ(said, std::vector<std::string>{"smart_storage holds " + bad.dump() +
                                                 ", not a whole number from 1 to 5: 5 snapshots are kept."});
    }
    said.clear();
    retention_limit(Json{{"smart_storage", std::string(100, 'x')}}, complain);
    ASSERT_EQ(said.size(), 1u);
    // The quoted value has 102 characters with its quotes and is cut to 40: the opening quote and
    // 39 of the letters, followed by dots. A huge value in the settings file thus cannot flood the
    // status line.
    EXPECT_NE(said[0].find("holds \"" + std::string(39, 'x') + "..., not"), std::string::npos) << said[0];
}

TEST(CountSave, AddsOneAndStopsAtTheLargestWholeNumber) {
    constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    constexpr std::int64_t largest_signed = std::numeric_limits<std::int64_t>::max();
    struct Case {
        Json stored;  // null: absent
        Json counted;
    };
    // The unsigned maximum stays as it is instead of wrapping to 0, and the one below it takes the
    // last step. A signed maximum stays signed and stops at its own end, and a fraction simply
    // gains one: 2.5 gives 3.5.
    const std::vector<Case> cases = {
        {nullptr, 1}, {41, 42}, {largest - 1, largest}, {largest, largest}, {-5, -4}, {largest_signed, largest_signed},
        {2.5, 3.5},
    };
    std::vector<std::string> said;
    auto complain = [&said](const std::string& line) { said.push_back(line); };
    for (const Case& c : cases) {
        // Null in the table stands for a record without the key, not for a stored null.
        Json record = c.stored.is_null() ? Json::object() : Json{{"analytics_saves", c.stored}};
        count_save(record, complain);
        EXPECT_EQ(record["analytics_saves"], c.counted) << c.stored.dump();
        // Json compares numbers by value across its kinds, so 1 equals 1.0. The kind is checked
        // apart, to see that a whole count is not turned into a fraction.
        EXPECT_EQ(record["analytics_saves"].type(), c.counted.type()) << c.stored.dump();
    }
    EXPECT_TRUE(said.empty());
    // Anything else counts again from nothing, and says so.
    for (const Json& bad : {Json("3"), Json(true), Json::array({3})}) {
        said.clear();
        Json record{{"analytics_saves", bad}};
        count_save(record, complain);
        EXPECT_EQ(record["analytics_saves"], 1) << bad.dump();
        EXPECT_EQ(said, std::vector<std::string>{"analytics_saves held " + bad.dump() +
                                                 ", not a number: the count starts again at 1."});
    }
}

TEST_F(BackupJobTest, ACountAtTheLargestWholeNumberStaysThere) {
    add_world("W", "w");
    // Written as text and not through the settings, so the number also has to survive the reading
    // of the file. It is too large for a signed 64-bit integer.
    write_file(api().settings().locations().config_file, "{\"analytics_saves\": 18446744073709551615}");
    backup("W");
    EXPECT_EQ(window_->events(), success_events());
    EXPECT_EQ(setting("analytics_saves"), std::numeric_limits<std::uint64_t>::max());
}

// The job's notice through the real client to a real HTTPS gateway on 127.0.0.1.
class BackupNotificationTest : public BackupJobTest {
protected:
    void SetUp() override {
        BackupJobTest::SetUp();
        // Made after the base fixture's set-up, since its files go into the sandbox.
        certificate_ = test::make_certificate(root() / "tls", "gateway", test::LOOPBACK_ALT_NAMES);
        services_.http = make_system_http_client();
        // The client accepts the test gateway only because it is told of this certificate. A test
        // that clears the setting gets a gateway that is not trusted.
        services_.gateway_ca_file = certificate_.cert.string();
    }
    test::TestCertificate certificate_;
};

TEST_F(BackupNotificationTest, PostsTheExactBodyForATwelveMegabyteWorldWithANonAsciiName) {
    test::HttpsGateway gateway(root() / "gateway", certificate_, {});
    services_.gateway_url = gateway.url();
    const std::string name = "Caf\u00e9 \u00dcberwelt \U0001F30D";
    fs::path world = root() / "worlds" / "cafe";
    // Together with the 100 bytes of levelname.txt this makes exactly 12 * 1048576, so the size in
    // the notice is 12.0. The files are written by hand because add_world would add others and
    // change the sum.
    write_file(world / "db" / "000005.ldb", std::string(12 * 1048576 - 100, 'x'));
    write_file(world / "levelname.txt", std::string(100, 'n'));
    publish_world(name, world);
    set_setting("channel_id", "chan-A");

    // The call passes chan-B while chan-A is stored, and the body below has chan-A: the stored
    // channel wins.
    backup(name, "chan-B");

    auto requests = gateway.requests();
    ASSERT_EQ(requests.size(), 1u);
    // Compared byte for byte. The name goes out in plain ASCII, with the last character, beyond
    // the 16-bit range, as a pair of escapes; the raw string keeps the backslashes as they are.
    EXPECT_EQ(requests[0].body,
              R"({"world_name": "Caf\u00e9 \u00dcberwelt \ud83c\udf0d", "size_mb": 12.0, "channel_id": "chan-A"})");
    EXPECT_EQ(requests[0].headers.value("content-type", ""), "application/json");
    EXPECT_EQ(window_->events(), synced_events());
    EXPECT_TRUE(clock_->sleeps().empty());
}

TEST_F(BackupNotificationTest, AnUnreachableOrUntrustedGatewayStillEndsInTheSuccessLine) {
    add_world("W", "w");
    {
        // A port that was just found free, so nothing answers there and each attempt fails to
        // connect.
        services_.gateway_url = "https://127.0.0.1:" + std::to_string(test::free_loopback_port()) + "/api/notify";
        end_api();
        backup("W", "B");
        EXPECT_EQ(window_->events(), synced_events());
        // Four waits of 15 seconds, all on the fake clock. The snapshot is already in place, so a
        // notice that cannot be delivered changes neither the outcome nor the line.
        EXPECT_EQ(clock_->sleeps(), (std::vector<double>{15, 15, 15, 15}));
    }
    {
        test::HttpsGateway gateway(root() / "gateway", certificate_, {});
        services_.gateway_url = gateway.url();
        // Without the test's certificate the client has no reason to trust this gateway, so it
        // breaks off before it sends anything.
        services_.gateway_ca_file.clear();
        start_afresh();
        clock_->advance(60);  // not the first snapshot's second
        backup("W", "B");
        EXPECT_TRUE(gateway.wait_for_events(4));
        // The gateway saw four connections and not one request: the notice, with the world's name
        // and the channel in it, never left over an untrusted connection.
        EXPECT_EQ(gateway.connections_without_request(), 4);
        EXPECT_TRUE(gateway.requests().empty());
        EXPECT_EQ(window_->events(), synced_events());
        EXPECT_EQ(clock_->sleeps(), (std::vector<double>{15, 15, 15, 15}));
    }
}

TEST_F(BackupNotificationTest, NothingIsSentWithoutAChannel) {
    // The gateway is up and trusted, so the missing channel alone keeps the job from sending. The
    // page then gets the plain saved line and not the synced one.
    test::HttpsGateway gateway(root() / "gateway", certificate_, {});
    services_.gateway_url = gateway.url();
    add_world("W", "w");
    backup("W", "");
    EXPECT_TRUE(gateway.requests().empty());
    EXPECT_EQ(window_->events(), success_events());
    EXPECT_TRUE(clock_->sleeps().empty());
}

TEST_F(BackupJobTest, AnUnwritableLockFolderFailsBackupsRestoresAndSettingsChangesClearly) {
    fs::path world = add_world("W", "w");
    make_snapshot_folder("W_2020_01_01_000000");
    set_setting("analytics_saves", 7);
    const fs::path settings_folder = api().settings().locations().config_dir;
    // As a run by another user (with sudo) leaves the folder: no lock file yet, and none can be made.
    fs::remove(settings_folder / "config.json.lock");
    fs::remove_all(settings_folder / "locks");
    test::ReadOnlyFolder read_only(settings_folder);
    if (!read_only.holding()) GTEST_SKIP() << "this system cannot refuse writes there";
    // Cut at 40 characters and not bytes, like the job's own line, so a path with letters outside
    // ASCII is not split within one.
    const std::string lock_line = first_code_points("No lock can be made in " + utf8_of(settings_folder / "locks"), 40);

    backup("W");
    EXPECT_EQ(window_->events(), failure_events("Error: " + lock_line));
    EXPECT_TRUE(clock_->sleeps().empty());
    EXPECT_EQ(backup_root_entries(), std::set<std::string>{"W_2020_01_01_000000"});

    // A new window on the same API gives the restore an empty list of events without making the
    // API again inside a folder that cannot be written.
    window_ = std::make_shared<test::RecordingWindow>();
    api().attach_window(window_);
    api().trigger_restore("W_2020_01_01_000000");
    api().wait_for_jobs();
    auto events = window_->events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1], status_event("System Error: " + lock_line, "--danger"));
    // The restore needs the same lock before it touches the world, so the world's files are as
    // they were.
    EXPECT_EQ(read_file(world / "level.dat"), test::level_dat_bytes("W"));

    // The counters and every other change of the settings fail the same way, before any write.
    try {
        api().settings().update([](Json& record) { record["analytics_saves"] = 8; });
        // Reached only if the update went through without a lock, which must throw instead.
        ADD_FAILURE() << "changed without the settings lock";
    } catch (const LockUnavailable& failure) {
        EXPECT_TRUE(std::string(failure.what()).starts_with("No lock can be made in " + utf8_of(settings_folder)))
            << failure.what();
    }
    // Still 7: the update gave up before it wrote. Reading the settings works even here, where no
    // lock file can be made.
    EXPECT_EQ(setting("analytics_saves"), 7);
}

TEST_F(BackupJobTest, AWorldWhoseDatabaseIsALinkIsRefusedAtOnce) {
    if (!test::links_can_be_made()) GTEST_SKIP() << "this system makes no symbolic links for us";
    fs::path world = add_world("W", "w");
    fs::path elsewhere = root() / "elsewhere";
    // The link leads to a complete database, so the refusal can only be about the link and not
    // about missing files.
    test::write_world_files(elsewhere, "W");
    fs::remove_all(world / "db");
    fs::create_directory_symlink(elsewhere / "db", world / "db");

    backup("W");

    EXPECT_EQ(
        window_->events(),
        failure_events("Error: " + first_code_points("db is a link, not a folder: " + utf8_of(world / "db"), 40)));
    // A link does not go away by waiting, so the job ends without a retry.
    EXPECT_TRUE(clock_->sleeps().empty());
    EXPECT_TRUE(backup_root_entries().empty());
    EXPECT_EQ(setting("analytics_saves"), 0);
}

// Another process holds the world's lock and does nothing with it, as a job stopped with SIGSTOP.
TEST_F(BackupJobTest, ABackupThatWaitsForAnotherJobSaysSo) {
    add_world("W", "w");
    fs::path ready = root() / "ready";
    std::optional<test::ChildProcess> holder;
    holder.emplace(
        QUARN_LOCK_HOLDER_PATH,
        std::vector<std::string>{QUARN_LOCK_HOLDER_PATH, (api().settings().locations().config_dir / "locks").string(),
                                 "W", ready.string()});
    ASSERT_TRUE(test::wait_until([&] { return fs::exists(ready); }));

    api().trigger_backup("W", "");
    const PageEvent waiting = test::WAITING_FOR_JOB;
    // The first event is the start and the second the notice of waiting. The job cannot get
    // further while the helper holds the lock, so the number stays at two.
    ASSERT_TRUE(test::wait_until([&] { return window_->events().size() == 2; }));
    EXPECT_EQ(window_->events()[1], waiting);
    EXPECT_TRUE(backup_root_entries().empty());

    holder.reset();  // killed: its lock goes with it
    api().wait_for_jobs();
    std::vector<PageEvent> expected = success_events();
    // The wait adds one event behind the start and changes nothing else: once the lock is free the
    // backup goes through its usual steps.
    expected.insert(expected.begin() + 1, waiting);
    EXPECT_EQ(window_->events(), expected);
}

}  // namespace
}  // namespace quarn

namespace quarn {
namespace {

// Adds direct access to the store, where a snapshot's pin, world folder and check result are kept
// apart from its files.
class SnapshotStoreJobTest : public BackupJobTest {
protected:
    // The backup root together with the folder of the older marks. The store needs both, as it
    // reads the older records until its own file is written.
    StorePlace place() const { return StorePlace{backup_root(), locations().config_dir / OLD_MARKS_FOLDER_NAME}; }
    // A snapshot folder of `world` as the store records it.
    void make_recorded(const std::string& name, const fs::path& world, const std::string& check = "") {
        make_snapshot_folder(name);
        // Not used by name, but held until the function returns, so that no retention runs while
        // the store is changed.
        auto pruning = api().job_locks().hold_pruning();
        change_store(place(), [&](SnapshotStore& store) {
            store.snapshots[name].world_folder = world.string();
            // An empty text means that the snapshot passed its check; any other text is the reason
            // why it failed.
            store.snapshots[name].check = check;
        });
    }
};

TEST_F(SnapshotStoreJobTest, TheOlderNotesAndMarksAreReadOnceAndDropped) {
    make_snapshot_folder("A_2023_01_01_000000");
    make_snapshot_folder("B_2023_01_01_000000");
    write_file(backup_root() / std::string(OLD_NOTES_FILE_NAME),
               R"({"pinned": ["A_2023_01_01_000000"], "before_restore": ["B_2023_01_01_000000"]})");
    const fs::path marks = locations().config_dir / OLD_MARKS_FOLDER_NAME;
    // A mark holds the snapshot's full path on its first line and the reason after it. The path is
    // what ties it to a backup root, so the second mark, with a path elsewhere, belongs to another
    // one.
    write_file(marks / "1.txt", (backup_root() / "B_2023_01_01_000000").string() + "\nlevel.dat is missing");
    write_file(marks / "2.txt", (root() / "elsewhere" / "C_2023_01_01_000000").string() + "\nanother root's");

    // Read as they were, before anything is written.
    const SnapshotStore before = read_store(place());
    EXPECT_TRUE(before.facts_of("A_2023_01_01_000000").pinned);
    EXPECT_TRUE(before.facts_of("B_2023_01_01_000000").before_restore);
    EXPECT_EQ(before.facts_of("B_2023_01_01_000000").check, "level.dat is missing");
    EXPECT_EQ(list_archives(backup_root(), marks).back().check, "level.dat is missing");

    // The first change writes the store whole and drops what it came from; another root's mark stays.
    api().unpin_snapshot("A_2023_01_01_000000");
    EXPECT_FALSE(fs::exists(backup_root() / std::string(OLD_NOTES_FILE_NAME)));
    // The mark of this root is gone because its content is in the store now; removing 2.txt too
    // would lose a fact that another root has not taken over yet.
    EXPECT_EQ(test::listing(marks), std::vector<std::string>{"2.txt"});
    const SnapshotStore after = read_store(place());
    // The change itself is applied to what was taken over: the pin from the older notes is gone,
    // while B's two facts came through.
    EXPECT_FALSE(after.facts_of("A_2023_01_01_000000").pinned);
    EXPECT_TRUE(after.facts_of("B_2023_01_01_000000").before_restore);
    EXPECT_EQ(after.facts_of("B_2023_01_01_000000").check, "level.dat is missing");
    EXPECT_EQ(Json::parse(read_file(place().file())).at("version"), STORE_VERSION);
}

TEST_F(SnapshotStoreJobTest, AMarkNeverSurvivesItsSnapshotNorShowsOnAWholeOneRenamedToItsName) {
    const fs::path world = root() / "worlds" / "a";
    make_recorded("A_2023_01_01_000000", world, "level.dat is missing");
    make_recorded("B_2023_01_01_000000", world);
    api().pin_snapshot("A_2023_01_01_000000");
    // Deleted, its facts go with it.
    api().delete_snapshot("A_2023_01_01_000000", true);
    // Facts are kept by folder name, so an entry left behind would be picked up by the next
    // snapshot that gets this name.
    EXPECT_FALSE(read_store(place()).snapshots.contains("A_2023_01_01_000000"));
    // A whole snapshot renamed to the deleted one's name shows nothing of it.
    ASSERT_EQ(api().rename_snapshot_folder("B_2023_01_01_000000", "A"), "A_2023_01_01_000000");
    // Both snapshots had the same timestamp, so renaming B to A gives exactly the deleted one's
    // name. Neither its failed check nor its pin may appear on it.
    ASSERT_EQ(list_archives(backup_root()).size(), 1u);
    EXPECT_EQ(list_archives(backup_root()).front().check, "");
    EXPECT_FALSE(list_archives(backup_root()).front().pinned);
    // The renamed snapshot's own facts move along to the new name.
    EXPECT_EQ(read_store(place()).facts_of("A_2023_01_01_000000").world_folder, world.string());
}

TEST_F(SnapshotStoreJobTest, AStoreThatCannotBeReadRemovesNothingAndIsNeverReplaced) {
    set_setting("smart_storage", 1);
    add_world("B", "b");
    // An empty text marks the third case, in which the older notes file is the broken one and
    // there is no store file at all.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a trailing comma", R"({"version": 1, "snapshots": {"A_2023_01_01_000000": {"pinned": true},}})"},
        {"past its size", std::string(65 * 1024 * 1024, ' ')},
        {"the older notes with a trailing comma", ""},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        // As the program removes them: the snapshots' files are read-only.
        remove_tree(backup_root());
        make_snapshot_folder("A_2023_01_01_000000");
        make_snapshot_folder("A_2023_02_01_000000");
        // Chooses which file is broken in this round, the older notes or the store.
        fs::path file = bytes.empty() ? backup_root() / std::string(OLD_NOTES_FILE_NAME) : place().file();
        const std::string written = bytes.empty() ? R"({"pinned": ["A_2023_01_01_000000"],})" : bytes;
        write_file(file, written);
        clock_->advance(10);
        window_ = std::make_shared<test::RecordingWindow>();
        api().attach_window(window_);

        backup("B");

        ASSERT_EQ(window_->events().size(), 5u);
        EXPECT_EQ(window_->events()[1].text, "Snapshot Saved!");
        ASSERT_EQ(window_->details().size(), 1u);
        // The backup itself succeeds and the detail says why nothing was pruned, so the user
        // learns of the unreadable file.
        EXPECT_TRUE(window_->details()[0].starts_with("No older snapshot was removed: ")) << window_->details()[0];
        // The broken texts of the first and third case pin this snapshot. If they were taken as
        // empty, the limit of one would remove it as A's older snapshot.
        EXPECT_TRUE(fs::exists(backup_root() / "A_2023_01_01_000000"));
        EXPECT_TRUE(fs::exists(backup_root() / "A_2023_02_01_000000"));
        // The same bytes as before: writing a new store over the file would lose for good the
        // facts that can still be read out of it by hand.
        EXPECT_EQ(read_file(file), written);
    }
}

TEST_F(SnapshotStoreJobTest, SnapshotsThatFailTheirCheckNeverPushOutTheNewestGoodOne) {
    set_setting("smart_storage", 3);
    fs::path world = add_world("Farm", "farm");
    for (const char* good : {"Farm_2023_01_01_000000", "Farm_2023_02_01_000000", "Farm_2023_03_01_000000"})
        make_recorded(good, world);
    // Cut short, as a crash leaves it: every backup from here on is of a broken world, and says so
    // below its success line.
    fs::resize_file(world / "level.dat", 20);
    // Run by the test itself to learn the reason, so the expected detail needs no fixed wording of
    // its own.
    const WorldCheck broken = check_world_folder(world);
    ASSERT_FALSE(broken.whole);
    for (int i = 0; i < 4; ++i) {
        clock_->advance(10);
        new_window();
        backup("Farm");
        EXPECT_EQ(window_->events(), success_events());
        ASSERT_EQ(window_->details().size(), 1u);
        EXPECT_TRUE(window_->details()[0].starts_with("The world itself fails its check (" + broken.reason +
                                                      "): this snapshot is kept and marked."))
            << window_->details()[0];
    }
    std::vector<std::string> good, failed;
    // Sorts the names by whether their check text is empty and keeps the list's order, newest
    // first, within each group.
    for (const auto& entry : list_archives(backup_root())) (entry.check.empty() ? good : failed).push_back(entry.name);
    // The first broken copy makes four snapshots against a limit of three, and the oldest good one
    // goes. After that each new broken copy replaces the one before it, so two good ones and one
    // failed remain.
    EXPECT_EQ(good, (std::vector<std::string>{"Farm_2023_03_01_000000", "Farm_2023_02_01_000000"}));
    EXPECT_EQ(failed.size(), 1u) << "only the newest copy of the broken world";
}

TEST_F(SnapshotStoreJobTest, WorldsWhoseNamesDifferOnlyByPunctuationShareNothingAndKeepTheirOwn) {
    set_setting("smart_storage", 1);
    // Both names give the name part Survival, so the folder names cannot tell the worlds apart.
    // The world folder recorded in the store has to.
    fs::path first = add_world("Survival", "AAAA=");
    fs::path second = add_world("Survival!", "BBBB=");
    // A file of the same size and time in each, but other bytes.
    write_file(first / "mark", "first world");
    write_file(second / "mark", "other world");
    // Both files have 11 bytes and now the same time too. A backup that judged a file unchanged by
    // these, and looked in the other world's snapshot, would take the wrong contents.
    set_time(first / "mark", 1'700'000'000);
    set_time(second / "mark", 1'700'000'000);
    backup("Survival");
    const std::string first_snapshot = list_archives(backup_root()).front().name;
    clock_->advance(10);
    backup("Survival!");
    const std::string second_snapshot = list_archives(backup_root()).front().name;
    EXPECT_EQ(read_file(backup_root() / second_snapshot / "mark"), "other world");
    // Compares the files on disk themselves: the two snapshots must not share one file under two
    // names.
    EXPECT_NE(test::file_identity(backup_root() / second_snapshot / "mark"),
              test::file_identity(backup_root() / first_snapshot / "mark"));

    // Each world keeps its newest, though both snapshots' names have the same name part.
    clock_->advance(10);
    backup("Survival");
    std::set<std::string> worlds;
    // This third backup pushed out the first world's older snapshot and not the other world's only
    // one. Collected as a set, the recorded folders show that both worlds are still present.
    for (const auto& entry : list_archives(backup_root()))
        worlds.insert(read_store(place()).facts_of(entry.name).world_folder);
    EXPECT_EQ(worlds, (std::set<std::string>{first.string(), second.string()}));
}

}  // namespace
}  // namespace quarn
