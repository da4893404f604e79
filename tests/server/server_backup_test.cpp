/*
 * Runs whole server backup jobs on a world on disk, with a scripted console in the server's place.
 * The console changes the world right after it lists the files, as a running server would, and the
 * tests compare the snapshot with the tree recorded at the moment of listing. They also check
 * which files two snapshots share, what a failed job leaves behind, and how a server that never
 * confirms the resume is reported.
 */
#include "server/server_backup.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/utf8_path.h"
#include "server/scripted_console.h"
#include "snapshots/catalogue.h"
#include "snapshots/file_hashes.h"
#include "snapshots/snapshot_store.h"
#include "snapshots/world_check.h"
#include "support/file_identity.h"
#include "support/job_fixture.h"
#include "support/world_files.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::status_event;
using test::Tree;

class ServerBackupTest : public test::JobTest {
protected:
    void SetUp() override {
        JobTest::SetUp();
        // The folder and the display name are the same, and the scripted servers get that name as
        // folder_name too: the paths they list begin with it.
        world_ = ServerWorld{root() / "server" / "worlds" / "Server World", "Server World"};
        test::write_world_files(world_.folder, "Server World");
    }

    // The world's files as the server lists them at the hold: every file at its size now.
    std::vector<HeldFile> listed_now() const {
        std::vector<HeldFile> files;
        for (const auto& entry : fs::recursive_directory_iterator(world_.folder)) {
            // Folders are left out, as each entry of the list is a file with its length. The paths
            // are relative to the world and use forward slashes on every platform.
            if (!entry.is_regular_file()) continue;
            files.push_back(
                {utf8_of(entry.path().lexically_relative(world_.folder).generic_u8string()), entry.file_size()});
        }
        return files;
    }

    // A server that lists its world at the hold and then, while the copy may run, appends to
    // its log and writes a new table: what the snapshot must not show.
    test::ScriptedConsole writing_server(Tree& at_hold, std::vector<HeldFile> listed = {}) {
        test::ServerManner manner;
        manner.folder_name = "Server World";
        // Runs when "save query" is answered, not when the console is made. at_hold is held by
        // reference, so the caller's Tree must outlive the console, while listed is copied. An
        // empty listed means the true sizes.
        manner.list_now = [this, &at_hold, listed] {
            at_hold = test::tree_of(world_.folder);
            return listed.empty() ? listed_now() : listed;
        };
        // Runs before send() returns, so both changes are on disk before the job can read the
        // list. The log is then five bytes longer than listed and must be cut to its listed
        // length; the new table is in no list and must be left out.
        manner.after_list = [this] {
            std::ofstream(world_.folder / "db" / "000006.log", std::ios::app | std::ios::binary) << "later";
            test::write_file(world_.folder / "db" / "000009.ldb", "a table made after the hold");
        };
        return test::ScriptedConsole(test::server_script(manner));
    }

    std::vector<std::string> snapshots() const { return snapshot_folder_names(backup_root()); }

    ServerWorld world_;
};

TEST_F(ServerBackupTest, ASnapshotHoldsTheWorldAsItStoodAtTheHoldAndIsAnyOtherSnapshot) {
    Tree at_hold;
    test::ScriptedConsole console = writing_server(at_hold);
    EXPECT_EQ(run_server_backup_job(job_context(), world_, console), JobOutcome::succeeded);
    EXPECT_EQ(console.commands(), (std::vector<std::string>{"save hold", "save query", "save resume"}));

    ASSERT_EQ(snapshots().size(), 1u);
    const std::string name = snapshots().front();
    EXPECT_TRUE(name.starts_with("Server World_20")) << name;
    const fs::path snapshot = backup_root() / path_from_utf8(name);
    EXPECT_EQ(test::tree_of(snapshot), at_hold);
    // Shows that the server did write after the hold; without that, the comparison above would
    // prove little.
    EXPECT_NE(test::tree_of(world_.folder), at_hold);
    EXPECT_TRUE(check_world_folder(snapshot).whole);
    SnapshotFacts facts = read_store(StorePlace{backup_root(), {}}).facts_of(name);
    EXPECT_EQ(facts.world_folder, utf8_of(world_.folder));
    EXPECT_FALSE(hashes_file_of(facts).empty());
    EXPECT_FALSE(fs::exists(held_copy_folder(locations().config_dir, world_.display_name)));
    EXPECT_EQ(window_->statuses().front(), HOLDING_LINE);
    EXPECT_EQ(window_->statuses().back(), "Snapshot Saved!");

    // The next backup shares the tables that did not change with this snapshot.
    clock_.advance(60);
    Tree again;
    test::ScriptedConsole next = writing_server(again);
    EXPECT_EQ(run_server_backup_job(job_context(), world_, next), JobOutcome::succeeded);
    ASSERT_EQ(snapshots().size(), 2u);
    std::vector<std::string> names = snapshots();
    // back() is taken as the newer snapshot, which relies on the names sorting by time.
    std::sort(names.begin(), names.end());
    const fs::path second = backup_root() / path_from_utf8(names.back());
    EXPECT_EQ(test::tree_of(second), again);
    // An equal identity means one file under two names, not two equal copies. 000005.ldb stayed
    // the same between the holds, while 000006.log had grown by "later" and needs a file of its
    // own.
    EXPECT_EQ(test::file_identity(second / "db" / "000005.ldb"), test::file_identity(snapshot / "db" / "000005.ldb"));
    EXPECT_NE(test::file_identity(second / "db" / "000006.log"), test::file_identity(snapshot / "db" / "000006.log"));
}

TEST_F(ServerBackupTest, AFailedCopyOrHoldLeavesNoSnapshotAndResumes) {
    // Made up front because both jobs below fail, and the checks at the end still read this
    // folder.
    fs::create_directories(backup_root());
    // The server lists a file longer than it is.
    std::vector<HeldFile> listed = listed_now();
    // The copy cannot reach a length a million bytes past the file's end, and must fail instead of
    // keeping a short file.
    listed.front().length += 1'000'000;
    Tree at_hold;
    test::ScriptedConsole console = writing_server(at_hold, listed);
    EXPECT_EQ(run_server_backup_job(job_context(), world_, console), JobOutcome::failed);
    EXPECT_EQ(console.commands().back(), "save resume");
    EXPECT_TRUE(window_->statuses().back().starts_with("Error: ")) << window_->statuses().back();

    // The server never lists its files.
    test::ScriptedConsole silent([](const std::string&) { return std::vector<std::string>{}; });
    // This server does not even answer the hold, yet it must still be sent the resume.
    EXPECT_EQ(run_server_backup_job(job_context(), world_, silent), JobOutcome::failed);
    EXPECT_EQ(silent.commands().back(), "save resume");

    EXPECT_TRUE(snapshots().empty());
    EXPECT_EQ(read_root_folders(backup_root()).staging.size(), 0u);
    EXPECT_FALSE(fs::exists(held_copy_folder(locations().config_dir, world_.display_name)));
}

TEST_F(ServerBackupTest, AServerThatDoesNotSayItResumedIsNamedBelowTheSnapshot) {
    test::ServerManner manner = test::manner([](test::ServerManner& m) {
        m.folder_name = "Server World";
        m.ignores_resume = true;
    });
    // A fixed list is enough here, as nothing writes to the world during this hold.
    manner.files = listed_now();
    test::ScriptedConsole console(test::server_script(manner));
    EXPECT_EQ(run_server_backup_job(job_context(), world_, console), JobOutcome::succeeded);
    EXPECT_EQ(snapshots().size(), 1u);
    // Stops the test when there are no details, since back() on an empty vector is undefined.
    ASSERT_FALSE(details_.empty());
    EXPECT_NE(details_.back().find(NOT_RESUMED_DETAIL), std::string::npos) << details_.back();
}

}  // namespace
}  // namespace quarn
