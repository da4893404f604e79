#include "snapshots/restore_job.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>

#include "platform/file_ops.h"
#include "platform/utf8_path.h"
#include "support/child_process.h"
#include "support/environment.h"
#include "support/held_file.h"
#include "support/api_fixture.h"
#include "support/wait.h"
#include "support/world_files.h"
#include "snapshots/catalogue.h"
#include "snapshots/snapshot_names.h"
#include "trees/staging.h"
#include "watch/game_probe.h"
#include "worlds/world_scanner.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::GAME_STILL_RUNNING;
using test::NO_MATCHING_WORLD;
using test::PageEvent;
using test::RESET_ACTIONS;
using test::RESTORE_STARTED;
using test::RESTORED;
using test::status_event;
using test::system_error;
using test::WAITING_FOR_JOB;

// The start line, a system error line beginning with `text`, and resetActions.
void expect_system_error(const std::vector<PageEvent>& events, const std::string& text) {
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], RESTORE_STARTED);
    EXPECT_TRUE(events[1].text.starts_with("System Error: " + text)) << events[1].text;
    EXPECT_EQ(events[1].color, "var(--danger)");
    EXPECT_EQ(events[2], RESET_ACTIONS);
}

using test::make_tree;
using test::Tree;
using test::tree_of;
using Times = std::map<std::string, std::chrono::sys_time<std::chrono::nanoseconds>>;

// Maps each relative path to its modification time, with "." for the folder itself. Two equal maps
// therefore also mean the same set of entries, and a restore that resets the time of the top
// folder is noticed.
Times times_of(const fs::path& folder) {
    Times times{{".", modification_time(folder)}};
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        times[fs::relative(entry.path(), folder).generic_string()] = modification_time(entry.path());
    }
    return times;
}

// Gives every entry of the tree its own old time, with nanoseconds, deepest first.
void age_tree(const fs::path& folder) {
    // Starts 400 days back, so a time that was set anew during a copy cannot pass for a kept one.
    // The odd nanoseconds reveal a copy that rounds to whole seconds.
    auto moment = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400) + std::chrono::nanoseconds(123456789);
    std::vector<fs::path> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) entries.push_back(entry.path());
    entries.push_back(folder);
    // A folder's path is the beginning of its children's paths, so descending order puts children
    // before their parent. For SNAPSHOT that gives eight entries, from levelname.txt at 61 seconds
    // after the start to the folder itself at 488 seconds, and no two share a time.
    std::sort(entries.begin(), entries.end(),
              [](const fs::path& a, const fs::path& b) { return a.string() > b.string(); });
    for (const auto& entry : entries) {
        moment += std::chrono::seconds(61);
        test::set_modification_time(
            entry, std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::file_clock::to_sys(moment)));
    }
}

// Whole worlds, as every restore checks the snapshot first; each with files of its own.
Tree with(Tree tree, const Tree& more) {
    for (const auto& [path, bytes] : more) tree[path] = bytes;
    return tree;
}
const Tree LIVE_WORLD =
    with(test::world_tree("My World!"), {{"db/000006.log", "new"}, {"played-since.txt", "only in the live world"}});
const Tree SNAPSHOT =
    with(test::world_tree("My World!"), {{"db/lost/", ""}, {"db/lost/deep.bin", std::string("\0\1\2", 3)}});
const std::string SNAPSHOT_NAME = "My World_2024_01_05_134502";

class RestoreTest : public test::ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        backup_root_ = api().get_active_backup_dir();
    }

    fs::path world(const std::string& folder) const { return root() / "games" / "minecraftWorlds" / folder; }
    // Publishes a world table of (display name, folder) in this order.
    void worlds(const std::vector<std::pair<std::string, fs::path>>& entries) {
        WorldTable table;
        for (const auto& [name, folder] : entries) table.store(name, folder.string());
        api().publish_worlds(table);
    }
    fs::path snapshot(const std::string& name, const Tree& tree = SNAPSHOT) {
        make_tree(backup_root_ / name, tree);
        age_tree(backup_root_ / name);
        return backup_root_ / name;
    }
    // The job's events; kept_ names the snapshot the world it replaced is kept as (empty when none).
    std::vector<PageEvent> restore(const std::string& folder_name) {
        api().trigger_restore(folder_name);
        EXPECT_TRUE(test::wait_until([&] { return api().workers().running() == 0; }));
        return without_kept(window_->events());
    }
    // The events of a restore as a new world, in a window of its own.
    std::vector<PageEvent> restore_as_new(const std::string& folder_name) {
        new_window();
        api().restore_as_new_world(folder_name);
        EXPECT_TRUE(test::wait_until([&] { return api().workers().running() == 0; }));
        return window_->events();
    }
    static std::vector<PageEvent> restored_as_new(const std::string& folder) {
        return {RESTORE_STARTED,
                status_event("Restored as a new world in folder \"" + folder + "\". Launch Minecraft.", "--success"),
                RESET_ACTIONS};
    }
    // The success line is the system's own; what the job's detail says of the world it replaced:
    // that world's display name goes to replaced_, the snapshot it is kept as to kept_.
    std::vector<PageEvent> without_kept(std::vector<PageEvent> events) {
        const std::string words = "The world it replaced, \"";
        const std::string kept_as = "\", is kept as snapshot \"";
        kept_.clear();
        std::vector<std::string> details = window_->details();
        const std::string detail = details.empty() ? std::string() : details.back();
        if (detail.starts_with(words) && detail.find(kept_as) != std::string::npos) {
            std::size_t at = detail.find(kept_as) + kept_as.size();
            kept_ = detail.substr(at, detail.find("\".", at) - at);
            replaced_ = detail.substr(words.size(), detail.find(kept_as) - words.size());
        }
        return events;
    }
    // The names of the catalogue noted "before restore".
    std::vector<std::string> before_restore() const {
        std::vector<std::string> names;
        for (const auto& entry : list_archives(backup_root_)) {
            if (entry.before_restore) names.push_back(entry.name);
        }
        return names;
    }

    fs::path backup_root_;
    std::string kept_;      // the snapshot the last restore kept of the world it replaced
    std::string replaced_;  // that world's display name
};

TEST_F(RestoreTest, PutsTheSnapshotInPlaceAndKeepsTheWorldItReplacedAsTheNewestSnapshot) {
    make_tree(world("w1"), LIVE_WORLD);
    age_tree(world("w1"));
    const Times live_times = times_of(world("w1"));
    worlds({{"My World!", world("w1")}});
    fs::path source = snapshot(SNAPSHOT_NAME);
    Times source_times = times_of(source);

    EXPECT_EQ(restore(SNAPSHOT_NAME), (std::vector<PageEvent>{RESTORE_STARTED, RESTORED, RESET_ACTIONS}));
    EXPECT_EQ(tree_of(world("w1")), SNAPSHOT);
    EXPECT_EQ(times_of(world("w1")), source_times);
    EXPECT_FALSE(fs::exists(crash_recovery_path(world("w1"))));
    // The parked world is gone too, not only its name: nothing but the world in the world root.
    EXPECT_EQ(test::listing(world("w1").parent_path()), std::vector<std::string>{"w1"});
    // The snapshot itself is only read.
    EXPECT_EQ(tree_of(source), SNAPSHOT);
    EXPECT_EQ(times_of(source), source_times);

    // The world it replaced is a snapshot of that world like any other, the newest, noted "before restore".
    ASSERT_TRUE(kept_.starts_with("My World_20")) << kept_;
    EXPECT_EQ(replaced_, "My World!");
    EXPECT_EQ(tree_of(backup_root_ / kept_), LIVE_WORLD);
    EXPECT_EQ(list_archives(backup_root_).front().name, kept_);
    EXPECT_EQ(before_restore(), std::vector<std::string>{kept_});
    // Restoring it undoes the restore, byte for byte and with the world's own times.
    const std::string undo = kept_;
    new_window();
    EXPECT_EQ(restore(undo), (std::vector<PageEvent>{RESTORE_STARTED, RESTORED, RESET_ACTIONS}));
    EXPECT_EQ(tree_of(world("w1")), LIVE_WORLD);
    EXPECT_EQ(times_of(world("w1")), live_times);
    // ...and what that replaced is kept in turn.
    EXPECT_EQ(tree_of(backup_root_ / kept_), SNAPSHOT);
    EXPECT_EQ(test::listing(root() / "games" / "minecraftWorlds"), std::vector<std::string>{"w1"});
}

TEST_F(RestoreTest, AParkedWorldThatAnEndedProgramLeftSetAsideIsRemovedByTheNextRestore) {
    make_tree(world("w1"), LIVE_WORLD);
    worlds({{"My World!", world("w1")}});
    snapshot(SNAPSHOT_NAME);
    // What a restore leaves when the program ends while it removes the parked world.
    fs::path parked = crash_recovery_path(world("w1"));
    make_tree(staging_folder(parked) / parked.filename(), LIVE_WORLD);

    EXPECT_EQ(restore(SNAPSHOT_NAME), (std::vector<PageEvent>{RESTORE_STARTED, RESTORED, RESET_ACTIONS}));
    EXPECT_EQ(test::listing(world("w1").parent_path()), std::vector<std::string>{"w1"});
    EXPECT_EQ(tree_of(world("w1")), SNAPSHOT);
}

TEST_F(RestoreTest, FindsTheWorldByTheNamePartInTableOrder) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> table;  // display name, folder
        std::string snapshot;
        std::optional<std::string> receiver;  // the folder that gets the snapshot; nothing: no match
    };
    const std::vector<Case> cases = {
        {"the same safe name twice: the snapshot's own level name decides",
         {{"Sky", "s"}, {"My World?", "a"}, {"My World!", "b"}},
         SNAPSHOT_NAME,
         "b"},
        {"a snapshot renamed in the catalogue",
         {{"My World!", "a"}, {"Sky Farm 1.5", "b"}},
         "Sky Farm 15_2024_01_05_134502",
         "b"},
        {"renamed to a name no world has: its own level name finds the world",
         {{"Sky", "s"}, {"My World!", "a"}},
         "Before the fight_2024_01_05_134502",
         "a"},
        {"letter case counts", {{"my world", "a"}}, SNAPSHOT_NAME, std::nullopt},
        {"no such world any more", {{"Other", "a"}}, SNAPSHOT_NAME, std::nullopt},
        {"no scan yet", {}, SNAPSHOT_NAME, std::nullopt},
        {"a short name matches an empty safe name", {{"My World", "a"}, {"!!!", "b"}}, "_2024_01_05_134502", "b"},
        {"a short name without an empty safe name", {{"My World", "a"}}, "Old stuff", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        remove_tree(root() / "games");
        remove_tree(backup_root_);
        new_window();
        std::vector<std::pair<std::string, fs::path>> table;
        for (const auto& [name, folder] : c.table) {
            make_tree(world(folder), LIVE_WORLD);
            table.emplace_back(name, world(folder));
        }
        worlds(table);
        snapshot(c.snapshot);

        EXPECT_EQ(restore(c.snapshot),
                  (std::vector<PageEvent>{RESTORE_STARTED, c.receiver ? RESTORED : NO_MATCHING_WORLD, RESET_ACTIONS}));
        for (const auto& [name, folder] : c.table) {
            EXPECT_EQ(tree_of(world(folder)), c.receiver == folder ? SNAPSHOT : LIVE_WORLD) << folder;
        }
        EXPECT_FALSE(fs::exists(root() / "games" / "minecraftWorlds" / "a_CRASH_RECOVERY"));
        EXPECT_FALSE(fs::exists(root() / "games" / "minecraftWorlds" / "b_CRASH_RECOVERY"));
    }
}

TEST_F(RestoreTest, ARestoreStoppedAfterParkingLosesNothingAtTheNextRestore) {
    struct Case {
        const char* name;
        bool by_the_old_program;  // which left the world folder half-copied
    };
    const std::vector<Case> cases = {{"stopped right after parking", false},
                                     {"left by a program that copied into the world folder", true}};
    const fs::path world_root = root() / "games" / "minecraftWorlds";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        remove_tree(root() / "games");
        remove_tree(backup_root_);
        new_window();
        make_tree(world("w1"), LIVE_WORLD);
        age_tree(world("w1"));
        const Times played_times = times_of(world("w1"));
        worlds({{"My World!", world("w1")}});
        fs::path source = snapshot(SNAPSHOT_NAME);
        if (c.by_the_old_program) {
            fs::rename(world("w1"), crash_recovery_path(world("w1")));
            make_tree(world("w1"), {{"levelname.txt", "My World!"}, {"db/", ""}});
        } else {
            // Nothing of the job runs after this point, as when the process is killed there.
            struct Stopped {};
            EXPECT_THROW(replace_world(source, world("w1"), [] { throw Stopped{}; }), Stopped);
            EXPECT_FALSE(fs::exists(world("w1")));
        }
        // The played world waits whole in the crash-recovery folder, which the scanner lists.
        EXPECT_EQ(tree_of(crash_recovery_path(world("w1"))), LIVE_WORLD);
        bool listed = false;
        const WorldTable scanned = scan_world_roots({world_root});
        for (const auto& [name, folder] : scanned.entries()) {
            listed = listed || fs::path(folder) == crash_recovery_path(world("w1"));
        }
        EXPECT_TRUE(listed);
        // The next restore works from what a scan now finds.
        api().publish_worlds(scanned);

        EXPECT_EQ(restore(SNAPSHOT_NAME), (std::vector<PageEvent>{RESTORE_STARTED, RESTORED, RESET_ACTIONS}));
        EXPECT_EQ(tree_of(world("w1")), SNAPSHOT);
        // No crash-recovery folder and no staging folder is left beside the world.
        EXPECT_EQ(test::listing(world_root), std::vector<std::string>{"w1"});
        // The played world is kept as a snapshot of its world, listed, with its own times (and so
        // is the half-copied folder that the old program left in the world's place)...
        std::vector<std::string> kept_names = before_restore();
        ASSERT_EQ(kept_names.size(), c.by_the_old_program ? 2u : 1u);
        const std::string kept = kept_names.back();  // the older of them
        EXPECT_EQ(tree_of(backup_root_ / kept), LIVE_WORLD);
        EXPECT_EQ(times_of(backup_root_ / kept), played_times);
        std::vector<std::string> listed_names;
        for (const auto& entry : list_archives(backup_root_)) listed_names.push_back(entry.name);
        kept_names.push_back(SNAPSHOT_NAME);
        EXPECT_EQ(listed_names, kept_names);
        // ...which puts it back.
        new_window();
        EXPECT_EQ(restore(kept), (std::vector<PageEvent>{RESTORE_STARTED, RESTORED, RESET_ACTIONS}));
        EXPECT_EQ(tree_of(world("w1")), LIVE_WORLD);
    }
}

TEST_F(RestoreTest, WorldsThatShareASafeNameAreToldApartByTheSnapshotsOwnLevelName) {
    const std::string accented = "Cafe\xCC\x81";  // "Café" written with a combining accent: safe name "Cafe"
    struct Case {
        const char* name;
        std::optional<std::string> level_name;  // the snapshot's; nothing: it has no levelname.txt
        std::optional<std::string> receiver;    // nothing: refused
    };
    const std::vector<Case> cases = {
        {"the accented world's snapshot", accented, "a"},
        {"the plain world's snapshot", "  Cafe\r\n", "b"},
        {"no levelname.txt", std::nullopt, std::nullopt},
        {"a name that neither world has", "Bistro", std::nullopt},
    };
    const std::string name = "Cafe_2024_01_05_134502";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        remove_tree(root() / "games");
        remove_tree(backup_root_);
        new_window();
        make_tree(world("a"), LIVE_WORLD);
        make_tree(world("b"), LIVE_WORLD);
        worlds({{accented, world("a")}, {"Cafe", world("b")}});
        Tree taken = SNAPSHOT;
        taken.erase("levelname.txt");
        if (c.level_name) taken["levelname.txt"] = *c.level_name;
        snapshot(name, taken);

        auto events = restore(name);
        if (c.receiver) {
            EXPECT_EQ(events, (std::vector<PageEvent>{RESTORE_STARTED, RESTORED, RESET_ACTIONS}));
        } else {
            EXPECT_EQ(events, (std::vector<PageEvent>{RESTORE_STARTED,
                                                      status_event("Error: Snapshot fits more than one world: \"" +
                                                                       accented + "\" and \"Cafe\".",
                                                                   "--danger"),
                                                      RESET_ACTIONS}));
            ASSERT_FALSE(window_->endings().empty());
            EXPECT_EQ(window_->endings().back().outcome, JobOutcome::refused);
        }
        for (const char* folder : {"a", "b"}) {
            EXPECT_EQ(tree_of(world(folder)), c.receiver == folder ? taken : LIVE_WORLD) << folder;
        }
    }
}

TEST_F(RestoreTest, TheConfirmationLearnsWhichWorldARestoreWouldReplace) {
    make_tree(world("a"), LIVE_WORLD);
    make_tree(world("b"), LIVE_WORLD);
    make_tree(world("c"), LIVE_WORLD);
    worlds({{"My World!", world("a")}, {"Cafe\xCC\x81", world("b")}, {"Cafe", world("c")}});
    snapshot(SNAPSHOT_NAME);
    snapshot("Renamed_2024_01_05_134502");
    Tree lost = SNAPSHOT;
    lost["levelname.txt"] = "Lost Island";
    snapshot("Lost Island_2024_01_05_134502", lost);
    Tree unnamed = SNAPSHOT;
    unnamed.erase("levelname.txt");
    snapshot("Cafe_2024_01_05_134502", unnamed);
    const Json none = nullptr;
    EXPECT_EQ(api().find_restore_world(SNAPSHOT_NAME),
              (Json{{"world", "My World!"}, {"worlds", Json::array()}, {"gone", none}}));
    EXPECT_EQ(api().find_restore_world("Renamed_2024_01_05_134502"),
              (Json{{"world", "My World!"}, {"worlds", Json::array()}, {"gone", none}}));
    EXPECT_EQ(api().find_restore_world("Lost Island_2024_01_05_134502"),
              (Json{{"world", none}, {"worlds", Json::array()}, {"gone", none}}));
    EXPECT_EQ(api().find_restore_world("Cafe_2024_01_05_134502"),
              (Json{{"world", none}, {"worlds", {"Cafe\xCC\x81", "Cafe"}}, {"gone", none}}));
    EXPECT_THROW(api().find_restore_world("../outside_2024_01_05_134502"), std::runtime_error);
}

TEST_F(RestoreTest, ASnapshotGoesOnlyIntoTheWorldFolderItWasMadeFromNeverIntoAnotherOfItsName) {
    // Two worlds of one name; a snapshot of the first; then the first deleted, as the game deletes one.
    test::write_world_files(world("AAAAAAAAAAA="), "Survival");
    test::write_world_files(world("BBBBBBBBBBB="), "Survival");
    worlds({{"Survival", world("AAAAAAAAAAA=")}, {"Survival (BBBB)", world("BBBBBBBBBBB=")}});
    api().trigger_backup("Survival", "");
    ASSERT_TRUE(test::wait_until([&] { return api().workers().running() == 0; }));
    std::vector<ArchiveEntry> made = list_archives(backup_root_);
    ASSERT_EQ(made.size(), 1u);
    const std::string name = made.front().name;
    remove_tree(world("AAAAAAAAAAA="));
    // The next scan gives the name to the other world.
    worlds({{"Survival", world("BBBBBBBBBBB=")}});
    const Tree other = tree_of(world("BBBBBBBBBBB="));
    const Times other_times = times_of(world("BBBBBBBBBBB="));

    EXPECT_EQ(api().find_restore_world(name),
              (Json{{"world", nullptr}, {"worlds", Json::array()}, {"gone", utf8_of(world("AAAAAAAAAAA="))}}));
    new_window();
    EXPECT_EQ(restore(name), (std::vector<PageEvent>{RESTORE_STARTED, NO_MATCHING_WORLD, RESET_ACTIONS}));
    EXPECT_EQ(window_->details(),
              (std::vector<std::string>{"The world it was made from, folder \"AAAAAAAAAAA=\", is gone; it can be "
                                        "restored as a new world."}));
    EXPECT_EQ(tree_of(world("BBBBBBBBBBB=")), other);
    EXPECT_EQ(times_of(world("BBBBBBBBBBB=")), other_times);

    // As a new world it goes beside the others, in the root it came from; the other world is untouched.
    EXPECT_EQ(restore_as_new(name), restored_as_new("Survival"));
    EXPECT_EQ(test::read_file(world("Survival") / "levelname.txt"), "Survival");
    EXPECT_EQ(tree_of(world("BBBBBBBBBBB=")), other);
    EXPECT_EQ(times_of(world("BBBBBBBBBBB=")), other_times);
}

TEST_F(RestoreTest, ASnapshotThatFailsItsCheckIsRestoredOnlyWhenConfirmedAndEveryCheckIsNoted) {
    make_tree(world("w1"), LIVE_WORLD);
    worlds({{"My World!", world("w1")}});
    snapshot(SNAPSHOT_NAME);
    // A table lost after the backup: the check made then passed.
    const std::string table = test::read_file(backup_root_ / SNAPSHOT_NAME / "db" / "000003.ldb");
    fs::remove(backup_root_ / SNAPSHOT_NAME / "db" / "000003.ldb");
    const PageEvent refused = status_event("Error: Snapshot failed its check. Nothing was restored.", "--danger");

    EXPECT_EQ(restore(SNAPSHOT_NAME), (std::vector<PageEvent>{RESTORE_STARTED, refused, RESET_ACTIONS}));
    EXPECT_EQ(window_->details(),
              (std::vector<std::string>{"This snapshot failed its check: db/000003.ldb is missing. Nothing was "
                                        "changed; it is restored only once that is confirmed."}));
    EXPECT_EQ(tree_of(world("w1")), LIVE_WORLD);
    EXPECT_EQ(test::listing(world("w1").parent_path()), std::vector<std::string>{"w1"});
    // The list shows what the check found, and when.
    ArchiveEntry noted = list_archives(backup_root_).front();
    EXPECT_EQ(noted.check, "db/000003.ldb is missing");
    EXPECT_DOUBLE_EQ(noted.checked_at, clock_->now_seconds());

    new_window();
    api().restore_anyway(SNAPSHOT_NAME, false);
    ASSERT_TRUE(test::wait_until([&] { return api().workers().running() == 0; }));
    EXPECT_EQ(without_kept(window_->events()), (std::vector<PageEvent>{RESTORE_STARTED, RESTORED, RESET_ACTIONS}));
    EXPECT_TRUE(
        window_->details().back().ends_with("\". Restored although it failed its check: db/000003.ldb is missing."))
        << window_->details().back();
    Tree damaged = SNAPSHOT;
    damaged.erase("db/000003.ldb");
    EXPECT_EQ(tree_of(world("w1")), damaged);
    EXPECT_EQ(tree_of(backup_root_ / kept_), LIVE_WORLD) << "the world it replaced is kept";

    // A check that passes later is noted too, replacing the failure.
    test::write_file(backup_root_ / SNAPSHOT_NAME / "db" / "000003.ldb", table);
    clock_->advance(60);
    EXPECT_EQ(api().verify_snapshot(SNAPSHOT_NAME), (Json{{"whole", true}, {"reason", ""}}));
    for (const ArchiveEntry& entry : list_archives(backup_root_)) {
        if (entry.name != SNAPSHOT_NAME) continue;
        EXPECT_EQ(entry.check, "");
        EXPECT_DOUBLE_EQ(entry.checked_at, clock_->now_seconds());
    }
}

TEST_F(RestoreTest, AnOrphanSnapshotRestoresAsANewWorldThatTheScannerLists) {
    const std::vector<fs::path> roots = world_roots();
    if (roots.empty()) GTEST_SKIP() << "no world root in this environment";
    const fs::path world_root = roots.back();
    // A world of another name whose folder already has the name the new one would take.
    make_tree(world_root / "Lost Island", {{"levelname.txt", "Other place"}, {"level.dat", "other"}});
    api().scan_worlds();
    Tree lost = SNAPSHOT;
    lost["levelname.txt"] = "Lost Island";
    const std::string name = "Lost Island_2024_01_05_134502";
    snapshot(name, lost);

    // A plain restore has no world to put it in and touches nothing.
    EXPECT_EQ(restore(name), (std::vector<PageEvent>{RESTORE_STARTED, NO_MATCHING_WORLD, RESET_ACTIONS}));
    EXPECT_EQ(test::listing(world_root), std::vector<std::string>{"Lost Island"});

    EXPECT_EQ(restore_as_new(name), restored_as_new("Lost Island 2"));
    EXPECT_EQ(tree_of(world_root / "Lost Island 2"), lost);
    EXPECT_EQ(test::read_file(world_root / "Lost Island" / "level.dat"), "other");
    api().scan_worlds();
    EXPECT_EQ(api().worlds_data()->find("Lost Island"), (world_root / "Lost Island 2").string());
    EXPECT_TRUE(before_restore().empty()) << "no world was replaced";
}

TEST_F(RestoreTest, RestoresAsANewWorldClearWhatKilledOnesLeftAndEachWorldIsListed) {
    const std::vector<fs::path> roots = world_roots();
    if (roots.empty()) GTEST_SKIP() << "no world root in this environment";
    const fs::path world_root = roots.back();
    Tree lost = SNAPSHOT;
    lost["levelname.txt"] = "Lost Island";
    const std::string name = "Lost Island_2024_01_05_134502";
    snapshot(name, lost);
    // What killed restores as a new world left, beside a restore into a listed world that is under
    // way, and another world's.
    for (const std::string killed : {".Lost Island.partial", ".Lost Island 2.partial", ".Lost Island 7.partial"})
        make_tree(world_root / killed / killed.substr(1, killed.size() - 9), lost);
    make_tree(world_root / ".Lost Island 3.partial" / "Lost Island 3", {{"level.dat", "being restored"}});
    make_tree(world_root / ".Lost Islander.partial" / "Lost Islander", {{"level.dat", "another world's"}});
    worlds({{"Island three", world_root / "Lost Island 3"}});

    for (int run = 1; run <= 3; ++run) {
        api().restore_as_new_world(name);
        ASSERT_TRUE(test::wait_until([&] { return api().workers().running() == 0; }));
    }
    std::vector<std::string> left = test::listing(world_root);
    EXPECT_EQ(std::set<std::string>(left.begin(), left.end()),
              (std::set<std::string>{".Lost Island 3.partial", ".Lost Islander.partial", "Lost Island", "Lost Island 2",
                                     "Lost Island 4"}));
    for (const std::string made : {"Lost Island", "Lost Island 2", "Lost Island 4"}) {
        EXPECT_EQ(tree_of(world_root / made), lost) << made;
    }
    // Three worlds of one name, each listed under a name of its own.
    api().scan_worlds();
    std::set<std::string> folders;
    for (const auto& [display_name, folder] : api().worlds_data()->entries()) {
        if (display_name.starts_with("Lost Island")) folders.insert(folder);
    }
    EXPECT_EQ(folders.size(), 3u);
}

// A name is also taken when only its crash-recovery or staging folder exists, since a later
// restore would mistake that for its own leftover. Here "Sky Farm 15" exists, number 2 has a
// crash-recovery folder and number 3 a staging folder, so 4 is the first free one. A name with an
// empty safe name, such as "!!!", becomes "Restored world".
TEST(FreeWorldFolder, TakesTheFirstNameThatNothingInTheRootHas) {
    test::TempDir temp;
    const fs::path root = temp.path();
    EXPECT_EQ(free_world_folder(root, "Sky Farm 1.5"), root / "Sky Farm 15");
    EXPECT_EQ(free_world_folder(root, "!!!"), root / "Restored world");
    fs::create_directories(root / "Sky Farm 15");
    fs::create_directories(root / "Sky Farm 15 2_CRASH_RECOVERY");
    fs::create_directories(root / ".Sky Farm 15 3.partial");
    EXPECT_EQ(free_world_folder(root, "Sky Farm 1.5"), root / "Sky Farm 15 4");
}

TEST_F(RestoreTest, AWorldFolderGoneFromDiskIsMadeAgain) {
    worlds({{"My World!", world("w1")}});
    snapshot(SNAPSHOT_NAME);
    EXPECT_EQ(restore(SNAPSHOT_NAME), (std::vector<PageEvent>{RESTORE_STARTED, RESTORED, RESET_ACTIONS}));
    EXPECT_EQ(tree_of(world("w1")), SNAPSHOT);
    EXPECT_FALSE(fs::exists(crash_recovery_path(world("w1"))));
}

TEST_F(RestoreTest, AMissingSnapshotLeavesTheWorldUntouched) {
    make_tree(world("w1"), LIVE_WORLD);
    age_tree(world("w1"));
    Times live_times = times_of(world("w1"));
    worlds({{"My World!", world("w1")}});
    // The catalogue listed it, then it went (removed by hand, or by retention).
    EXPECT_EQ(restore(SNAPSHOT_NAME),
              (std::vector<PageEvent>{RESTORE_STARTED, system_error("Snapshot not found: My World_2024_01_05_"),
                                      RESET_ACTIONS}));
    EXPECT_EQ(tree_of(world("w1")), LIVE_WORLD);
    EXPECT_EQ(times_of(world("w1")), live_times);
    EXPECT_FALSE(fs::exists(crash_recovery_path(world("w1"))));

    // Nor are entries the catalogue does not list: a link to a folder elsewhere, a crash-recovery folder.
    std::vector<std::string> unlisted;
    if (test::links_can_be_made()) {
        make_tree(root() / "elsewhere", SNAPSHOT);
        fs::create_directories(backup_root_);
        fs::create_directory_symlink(root() / "elsewhere", backup_root_ / SNAPSHOT_NAME);
        unlisted.push_back(SNAPSHOT_NAME);
    }
    const std::string crash_recovery = "My World_24_CRASH_RECOVERY";  // its name part is "My World"
    snapshot(crash_recovery);
    unlisted.push_back(crash_recovery);
    for (const std::string& name : unlisted) {
        new_window();
        expect_system_error(restore(name), "Snapshot not found");
        EXPECT_EQ(tree_of(world("w1")), LIVE_WORLD);
    }
}

TEST_F(RestoreTest, NamesThatCouldLeaveTheBackupRootAreRefusedBeforeAnythingIsTouched) {
    make_tree(world("w1"), LIVE_WORLD);
    // The world with an empty name matters for the short names below: ".." or "" has an empty name
    // part, which would fit it. That w2 does not appear shows that the name was refused before a
    // world was filled.
    worlds({{"My World!", world("w1")}, {"", world("w2")}});
    // Folders these names would reach if they were joined to the backup root unchecked.
    fs::create_directories(backup_root_ / "My World_");
    make_tree(home() / "Documents" / "outside_xx", SNAPSHOT);
    // The climbing suffix "_/../../outside_xx" is 18 characters long, so the name part is exactly
    // "My World" and a world would be found. The last name has the same length with a zero byte at
    // its end, and the explicit 26 keeps that byte in the string.
    const std::vector<std::string> names = {
        "My World_/../../outside_xx",     // name part "My World", suffix climbs out
        "My World_\\..\\..\\outside_xx",  // the same with the other separator
        "..",
        ".",
        "",
        std::string("My World_2024_01_05_13450\0", 26),
    };
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        new_window();
        expect_system_error(restore(name), "Not a snapshot folder");
        EXPECT_EQ(tree_of(world("w1")), LIVE_WORLD);
        EXPECT_FALSE(fs::exists(world("w2")));
        EXPECT_FALSE(fs::exists(crash_recovery_path(world("w1"))));
    }
}

TEST_F(RestoreTest, WaitsForAnotherJobOnTheSameWorld) {
    make_tree(world("w1"), LIVE_WORLD);
    worlds({{"My World!", world("w1")}});
    snapshot(SNAPSHOT_NAME);
    std::optional<JobLocks::Hold> backup_running;
    backup_running.emplace(api().job_locks(), "My World");
    api().trigger_restore(SNAPSHOT_NAME);
    ASSERT_TRUE(test::wait_until([&] { return window_->events().size() == 2; }));
    // While the other job holds the world nothing moves.
    EXPECT_FALSE(test::wait_until([&] { return window_->events().size() > 2; }, std::chrono::milliseconds(200)));
    EXPECT_EQ(tree_of(world("w1")), LIVE_WORLD);
    backup_running.reset();
    ASSERT_TRUE(test::wait_until([&] { return api().workers().running() == 0; }));
    EXPECT_EQ(without_kept(window_->events()),
              (std::vector<PageEvent>{RESTORE_STARTED, WAITING_FOR_JOB, RESTORED, RESET_ACTIONS}));
    EXPECT_EQ(tree_of(world("w1")), SNAPSHOT);
}

TEST_F(RestoreTest, ARenamedSnapshotWaitsForTheJobsOfTheWorldItWritesAndOfItsOwnName) {
    // Renamed away from its world's name: its own "levelname.txt" finds the world.
    const std::string renamed = "Other Name_2024_01_05_134502";
    for (const std::string held : {"My World", "Other Name"}) {
        SCOPED_TRACE(held);
        remove_tree(world("w1"));
        remove_tree(backup_root_);
        make_tree(world("w1"), LIVE_WORLD);
        worlds({{"My World!", world("w1")}});
        snapshot(renamed);
        new_window();
        std::optional<JobLocks::Hold> other_job;
        other_job.emplace(api().job_locks(), held);
        api().trigger_restore(renamed);
        ASSERT_TRUE(test::wait_until([&] { return window_->events().size() == 2; }));
        EXPECT_FALSE(test::wait_until([&] { return window_->events().size() > 2; }, std::chrono::milliseconds(200)));
        EXPECT_EQ(tree_of(world("w1")), LIVE_WORLD);
        other_job.reset();
        ASSERT_TRUE(test::wait_until([&] { return api().workers().running() == 0; }));
        EXPECT_EQ(without_kept(window_->events()),
                  (std::vector<PageEvent>{RESTORE_STARTED, WAITING_FOR_JOB, RESTORED, RESET_ACTIONS}));
        EXPECT_EQ(tree_of(world("w1")), SNAPSHOT);
    }
}

TEST_F(RestoreTest, ACopyThatFailsMidwayPutsTheLiveWorldBack) {
    make_tree(world("w1"), LIVE_WORLD);
    age_tree(world("w1"));
    Times live_times = times_of(world("w1"));
    worlds({{"My World!", world("w1")}});
    fs::path source = snapshot(SNAPSHOT_NAME);
    // The held file makes the copy fail partway through the snapshot. The hold is released before
    // the checks, and the empty text passed to expect_system_error accepts whatever words the
    // system has for it.
    test::HeldFile held(source / "db" / "000003.ldb");
    if (!held.holding()) GTEST_SKIP() << "no way to hold a file open on this machine";

    auto events = restore(SNAPSHOT_NAME);
    held.release();
    expect_system_error(events, "");
    // Neither an empty nor a half-copied world: the live one, as it was, and nothing beside it.
    EXPECT_EQ(tree_of(world("w1")), LIVE_WORLD);
    EXPECT_EQ(times_of(world("w1")), live_times);
    EXPECT_FALSE(fs::exists(crash_recovery_path(world("w1"))));
}

// The same job with the machine's own process list as its game probe.
class RestoreWithRealProbeTest : public RestoreTest {
protected:
    void SetUp() override {
        RestoreTest::SetUp();
        end_api();
        services_.game_probe = [] { return is_game_running(); };
    }
};

TEST_F(RestoreWithRealProbeTest, RefusesWhileTheGameRuns) {
    make_tree(world("w1"), LIVE_WORLD);
    worlds({{"My World!", world("w1")}});
    snapshot(SNAPSHOT_NAME);
    auto game = test::start_process_named(root() / "bin", "Minecraft.Windows.exe");
    EXPECT_EQ(restore(SNAPSHOT_NAME), (std::vector<PageEvent>{RESTORE_STARTED, GAME_STILL_RUNNING, RESET_ACTIONS}));
    EXPECT_EQ(tree_of(world("w1")), LIVE_WORLD);
    EXPECT_FALSE(fs::exists(crash_recovery_path(world("w1"))));
}

TEST_F(RestoreTest, AProbeThatCannotListProcessesIsASystemError) {
    end_api();
    services_.game_probe = []() -> bool {
        throw std::system_error(std::make_error_code(std::errc::permission_denied), "cannot list the processes");
    };
    make_tree(world("w1"), LIVE_WORLD);
    worlds({{"My World!", world("w1")}});
    snapshot(SNAPSHOT_NAME);
    EXPECT_EQ(restore(SNAPSHOT_NAME),
              (std::vector<PageEvent>{RESTORE_STARTED, system_error("cannot list the processes: Permission de"),
                                      RESET_ACTIONS}));
    EXPECT_EQ(tree_of(world("w1")), LIVE_WORLD);
}

TEST(CrashRecoveryPath, IsTheWorldFoldersSibling) {
    EXPECT_EQ(crash_recovery_path("/games/minecraftWorlds/abc="),
              fs::path("/games/minecraftWorlds/abc=_CRASH_RECOVERY"));
    // With a slash at the end the path has an empty file name, so simply appending the suffix
    // would name a folder inside the world, which would then be moved along with it.
    EXPECT_EQ(crash_recovery_path("/games/minecraftWorlds/abc=/"),
              fs::path("/games/minecraftWorlds/abc=_CRASH_RECOVERY"));
}

}  // namespace
}  // namespace quarn
