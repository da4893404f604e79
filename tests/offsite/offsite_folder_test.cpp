// Off-site copies to a folder target, through the bridge object: queued with each backup, sent,
// checked, kept per world, cut short and finished, and pulled back on a second home.
#include <gtest/gtest.h>

#include "offsite/offsite_jobs.h"
#include "offsite/offsite_target.h"
#include "offsite/tree_hash.h"
#include "platform/program_run.h"
#include "platform/utf8_path.h"
#include "snapshots/snapshot_store.h"
#include "trees/tree_plan.h"
#include "offsite/offsite_folder_fixture.h"
#include "support/api_fixture.h"
#include "support/file_identity.h"
#include "support/world_files.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

// Accepted addresses must parse as remotes and give the expected rclone path; refused ones must
// throw BadTarget, and the loop goes on before reading a target that was never made. A plain
// folder is parsed separately below, since it has no rclone path to compare.
TEST(OffsiteTargetTest, ReadsRemotesAndFoldersAndRefusesWhatCouldBecomeAnOption) {
    struct Case {
        std::string address;
        bool takes;
        std::string rclone_path;  // for a remote: what rclone is told
    };
    // The rclone path is the address without its leading "rclone:", so "rclone::local:/srv/copies"
    // keeps the second colon and gives ":local:/srv/copies". Spaces and dots are fine inside a
    // remote's name, but a leading space or dash is refused, and so is an address with no colon
    // after the name.
    const std::vector<Case> cases = {
        {"rclone:mydrive:Minecraft/backups", true, "mydrive:Minecraft/backups"},
        {"rclone:my drive.2:", true, "my drive.2:"},
        {"rclone::local:/srv/copies", true, ":local:/srv/copies"},
        {"rclone:-config:x", false, ""},
        {"rclone:--config=/tmp/evil:x", false, ""},
        {"rclone: lead:x", false, ""},
        {"rclone:na;me:x", false, ""},
        {"rclone:nocolon", false, ""},
        {"rclone::", false, ""},
        {"relative/folder", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        if (!c.takes) {
            EXPECT_THROW(parse_target(c.address), BadTarget) << c.address;
            continue;
        }
        OffsiteTarget target = parse_target(c.address);
        EXPECT_TRUE(target.remote) << c.address;
        EXPECT_EQ(target.rclone_path(), c.rclone_path) << c.address;
    }
    // The ".." is resolved before the folder is stored, so one folder spelled two ways gives the
    // same path. The keep of 0 passed here is raised to 1.
    OffsiteTarget folder = parse_target(utf8_of(fs::temp_directory_path() / "x" / ".." / "copies"), 0);
    EXPECT_FALSE(folder.remote);
    EXPECT_EQ(folder.folder, fs::temp_directory_path() / "copies");
    EXPECT_EQ(folder.keep, 1);  // at least the newest of each world
}

// The list starts with two entries that name no target: an address parse_target refuses and a bare
// number. Reading the list must skip both without throwing, and edits to the targets must leave
// other settings such as the theme alone.
TEST(OffsiteTargetTest, TheSettingsListKeepsItsOrderReplacesBySpecAndPassesOverWhatNamesNothing) {
    Json record{{"theme", "dark"}, {"offsite_targets", Json::array({Json{{"target", "rclone:-x:y"}}, 3})}};
    add_target(record, parse_target("rclone:a:", 2));
    add_target(record, parse_target("rclone:b:", 4));
    // Adding an address already listed replaces its entry in place: "rclone:a:" stays first and
    // its keep goes from 2 to 7, so two targets remain rather than three.
    add_target(record, parse_target("rclone:a:", 7));
    std::vector<OffsiteTarget> targets = offsite_targets(record);
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0].address, "rclone:a:");
    EXPECT_EQ(targets[0].keep, 7);
    EXPECT_EQ(targets[1].address, "rclone:b:");
    EXPECT_TRUE(remove_target(record, "rclone:a:"));
    // Removing reports whether anything was there, so a second removal gives false, while looking
    // up an unlisted target throws.
    EXPECT_FALSE(remove_target(record, "rclone:a:"));
    EXPECT_EQ(record["theme"], "dark");
    EXPECT_THROW(listed_target(record, "rclone:a:"), BadTarget);
}

// The pause starts at 60 seconds and doubles with each failed try: try 4 waits 60 * 8 = 480.
// Without the cap, try 30 would come to 60 * 2^29, more than a 32-bit int holds, so high counts
// must end at 3600 without overflowing on the way.
TEST(OffsiteTargetTest, RetriesWaitLongerEachTimeUpToAnHour) {
    EXPECT_EQ(retry_pause_seconds(1), 60);
    EXPECT_EQ(retry_pause_seconds(2), 120);
    EXPECT_EQ(retry_pause_seconds(4), 480);
    EXPECT_EQ(retry_pause_seconds(30), 3600);
}

TEST_F(OffsiteFolderTest, EachBackupIsSentCheckedSharedWithThePreviousCopyAndPulledBackOnASecondHome) {
    const std::string address = add();
    const std::string first = snapshot();
    // Something left the machine: the line says so, and nothing below it says otherwise.
    EXPECT_EQ(window_->events().at(1), test::BACKUP_SYNCED);
    EXPECT_EQ(window_->statuses().back(), "Off-site Copy Done!");
    EXPECT_FALSE(first_difference(backup_root() / first, target_ / first));
    EXPECT_TRUE(queued(first).copied);
    EXPECT_EQ(queued(first).checked, "hash");

    // Only a new table is added, so 000010.ldb stays as it was and can be shared between the two
    // copies.
    test::write_file(world_ / "db" / "000011.ldb", "new table");
    const std::string second = snapshot();
    EXPECT_FALSE(first_difference(backup_root() / second, target_ / second));
    // Unchanged files are shared with the previous copy there; the changed ones are not.
    EXPECT_EQ(test::file_identity(target_ / second / "db" / "000010.ldb"),
              test::file_identity(target_ / first / "db" / "000010.ldb"));
    // Remote copies are listed newest first.
    EXPECT_EQ(remote_names(), (std::vector<std::string>{second, first}));
    Json state = api().get_offsite_state();
    EXPECT_EQ(state["targets"][0]["state"], "up to date");
    EXPECT_EQ(state["targets"][0]["last_copy"], second);
    EXPECT_EQ(state["copies"][first], Json::array({address}));

    // A second home: an empty backup folder, the same target.
    const fs::path other_root = root() / "second home";
    fs::create_directories(other_root);
    // The same api object plays the second home: pointing custom_path at an empty folder changes
    // where snapshots are kept, while the target stays listed in the settings.
    api().settings().update([&](Json& record) { record["custom_path"] = utf8_of(other_root); });
    new_window();
    api().pull_snapshot(address, first);
    api().wait_for_jobs();
    EXPECT_EQ(window_->statuses().back(), "Snapshot Pulled!");
    EXPECT_FALSE(first_difference(target_ / first, other_root / first));
    // The target holds two copies, but just the one asked for arrives here.
    ASSERT_EQ(api().get_archives_data().size(), 1u);
    EXPECT_EQ(api().get_archives_data()[0]["name"], first);
    // Pulling it again is refused: it is there.
    new_window();
    api().pull_snapshot(address, first);
    api().wait_for_jobs();
    EXPECT_EQ(window_->endings().back().outcome, JobOutcome::failed);
}

TEST_F(OffsiteFolderTest, APushAndAPullEachReportOneProgressOverAllTheirCopies) {
    const std::string address = add();
    // With the target away, both snapshots stay queued, so the single push below has two copies to
    // send and must report them as one job.
    fs::rename(target_, root() / "usb" / "away");
    const std::string first = snapshot();
    test::write_file(world_ / "db" / "000011.ldb", std::string(70'000, 'n'));
    const std::string second = snapshot();
    fs::rename(root() / "usb" / "away", target_);
    // Collects the progress figures of one kind of job, leaving out news that carries none, such
    // as plain status changes.
    auto figures_of = [&](std::string_view kind) {
        std::vector<JobProgress> figures;
        for (const test::JobNews& news : window_->news())
            if (news.kind == kind && news.figures) figures.push_back(*news.figures);
        return figures;
    };
    const TreePlan one = plan_tree(backup_root() / first);
    const TreePlan two = plan_tree(backup_root() / second);
    new_window();
    api().push_offsite(std::nullopt);
    api().wait_for_jobs();
    ASSERT_EQ(window_->endings().back().outcome, JobOutcome::succeeded);
    // The clock stands still: each copy's end is reported, its files in between are too soon after.
    EXPECT_EQ(figures_of("push"),
              (std::vector<JobProgress>{
                  {one.bytes, one.bytes + two.bytes, one.files, one.files + two.files},
                  {one.bytes + two.bytes, one.bytes + two.bytes, one.files + two.files, one.files + two.files}}));

    // Gone from this computer, then fetched back.
    api().delete_snapshot(second, true);
    new_window();
    api().pull_snapshot(address, second);
    api().wait_for_jobs();
    ASSERT_EQ(window_->endings().back().outcome, JobOutcome::succeeded) << testing::PrintToString(window_->statuses());
    // One copy is pulled, so its end is the only report and the done figures equal the totals.
    EXPECT_EQ(figures_of("pull"), (std::vector<JobProgress>{{two.bytes, two.bytes, two.files, two.files}}));
}

TEST_F(OffsiteFolderTest, AnUnpluggedDriveKeepsTheCopyQueuedAndItIsSentOnceTheDriveIsBack) {
    const std::string address = add();
    fs::rename(target_, root() / "usb" / "away");
    const std::string name = snapshot();
    // Queued counts as leaving the machine: the copy will be made.
    EXPECT_EQ(window_->events().at(1), test::BACKUP_SYNCED);
    OffsiteCopy waiting = queued(name);
    EXPECT_FALSE(waiting.copied);
    EXPECT_EQ(waiting.tries, 1);
    // One failed try gives the first pause, 60 seconds, counted from a clock that has not moved
    // since the push.
    EXPECT_EQ(waiting.next_try, clock_->now_seconds() + 60);
    EXPECT_NE(waiting.why_waiting.find("is not there"), std::string::npos) << waiting.why_waiting;
    Json listed = api().get_offsite_state()["targets"][0];
    EXPECT_EQ(listed["state"], "retrying");
    EXPECT_EQ(listed["waiting"][0]["snapshot"], name);

    // The queue survives the program's end; the next program retries when the pause has passed.
    end_api();
    services_.retry_offsite = true;
    // The drive comes back during the retry's pause, so the first attempt after it can succeed.
    // The error code keeps a further sleep from throwing once the folder has already been moved
    // back.
    clock_->on_sleep([&](double) {
        std::error_code ignored;
        fs::rename(root() / "usb" / "away", target_, ignored);
    });
    api().send_waiting_copies();
    api().wait_for_jobs();
    EXPECT_TRUE(queued(name).copied);
    // A single sleep shows that one pause was enough and that no further retry followed the
    // success.
    EXPECT_EQ(clock_->sleeps().size(), 1u);
    EXPECT_FALSE(first_difference(backup_root() / name, target_ / name));
}

TEST_F(OffsiteFolderTest, ACopyCutShortIsNeverListedAndTheNextPushFinishesOrClearsIt) {
    add();
    const std::string kept = snapshot();
    // What a push killed half-way leaves: its marker, a partly filled staging folder, and for a
    // snapshot gone since, a copy put in place without its record.
    const fs::path records = target_ / ".quarn-copies";
    test::write_file(records / "Gone_2024_01_01_000000.sending", "");
    // This folder already has its final name, so only the marker beside it tells that the copy is
    // unfinished; a listing that went by folder names alone would show it.
    test::write_file(target_ / "Gone_2024_01_01_000000" / "level.dat", "half");
    test::write_file(records / "Sky Farm_2024_01_02_000000.sending", "");
    test::write_file(target_ / ".Sky Farm_2024_01_02_000000.partial" / "Sky Farm_2024_01_02_000000" / "x", "half");
    EXPECT_EQ(remote_names(), std::vector<std::string>{kept});

    // The push queued by this snapshot also clears what the earlier ones left, though neither
    // leftover belongs to the snapshot being sent.
    const std::string next = snapshot();
    EXPECT_EQ(remote_names(), (std::vector<std::string>{next, kept}));
    EXPECT_FALSE(fs::exists(target_ / "Gone_2024_01_01_000000"));
    EXPECT_FALSE(fs::exists(target_ / ".Sky Farm_2024_01_02_000000.partial"));
    EXPECT_FALSE(fs::exists(records / "Gone_2024_01_01_000000.sending"));
}

TEST_F(OffsiteFolderTest, ATargetKeepsTheNewestOfEachWorldAndPinnedCopies) {
    add(2);
    const std::string oldest = snapshot();
    // The pin is set after the copy has already been sent, so it has to be honoured when later
    // pushes drop old copies.
    api().pin_snapshot(oldest);
    const std::string second = snapshot();
    const std::string third = snapshot();
    const std::string fourth = snapshot();
    // The keep of 2 is filled by the fourth and third. The pinned oldest stays on top of that
    // number, and the second, neither pinned nor among the newest two, is dropped.
    EXPECT_EQ(remote_names(), (std::vector<std::string>{fourth, third, oldest}));
    EXPECT_FALSE(fs::exists(target_ / second));
}

TEST_F(OffsiteFolderTest, AFolderThatIsNotThereCannotBeAddedAndARemovedTargetStopsWaiting) {
    EXPECT_THROW(api().add_offsite_target(utf8_of(root() / "nowhere"), 5), BadTarget);
    const std::string address = add();
    fs::rename(target_, root() / "usb" / "away");
    const std::string name = snapshot();
    EXPECT_FALSE(queued(name).copied);
    // The target is still away here, so removing it must work without reaching the folder, and
    // must also take its waiting copy out of the store.
    api().remove_offsite_target(address);
    EXPECT_EQ(read_store(StorePlace{backup_root(), {}}).facts_of(name).offsite.size(), 0u);
    EXPECT_THROW(api().remove_offsite_target(address), BadTarget);
    // With no target left nothing leaves the machine, and the line says so.
    snapshot();
    EXPECT_EQ(window_->events().at(1), test::BACKUP_SAVED);
    EXPECT_EQ(window_->details().back(), test::saved_here_detail());
}

TEST_F(OffsiteFolderTest, WithNoRcloneARemoteTargetSaysHowToGetItKeepsItsCopyQueuedAndTheFolderTargetStillGetsIt) {
    // No rclone anywhere on the PATH (on Windows the installer never brings one).
    fs::create_directories(root() / "empty");
    env("PATH", utf8_of(root() / "empty"));
    add();
    // Adding a remote succeeds without rclone; its absence shows once a push tries to use it.
    api().add_offsite_target("rclone:mydrive:Minecraft", 5);
    const std::string name = snapshot();
    EXPECT_EQ(window_->events().at(1), test::BACKUP_SYNCED);
    const std::vector<std::string> lines = window_->statuses();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Off-site Error: rclone was not found: " + rclone_install_hint()),
              lines.end())
        << testing::PrintToString(lines);
    // One target's failure makes the whole job end as failed, even though the folder target
    // received its copy.
    EXPECT_EQ(window_->endings().back().outcome, JobOutcome::failed);
    SnapshotFacts facts = read_store(StorePlace{backup_root(), {}}).facts_of(name);
    EXPECT_FALSE(facts.offsite["rclone:mydrive:Minecraft"].copied);
    // The missing program counts as a try, so the copy is queued for a retry like any other
    // failure.
    EXPECT_EQ(facts.offsite["rclone:mydrive:Minecraft"].tries, 1);
    EXPECT_TRUE(facts.offsite[utf8_of(target_)].copied);
    EXPECT_FALSE(first_difference(backup_root() / name, target_ / name));
}

}  // namespace
}  // namespace quarn
