// The full check of snapshots made by the backup job: every byte of every file, each shared file
// read once however many snapshots hold it.
#include "snapshots/full_check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/file_ops.h"
#include "platform/utf8_path.h"
#include "snapshots/file_hashes.h"
#include "snapshots/snapshot_names.h"
#include "snapshots/snapshot_store.h"
#include "support/api_fixture.h"
#include "support/environment.h"
#include "support/file_identity.h"
#include "support/world_files.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

const std::string PACK_FILE = "resource_packs/stone/textures/blocks/stone.png";

class FullCheckTest : public test::ApiTest {
protected:
    // A world as the game leaves it: the database (tables compressed with zlib, with and without
    // its header, and a live log), level.dat, a resource pack and the icon.
    fs::path make_world(const std::string& name) {
        fs::path world = root() / "worlds" / name;
        test::write_world_files(world, name);
        write_file(world / "resource_packs" / "stone" / "manifest.json", R"({"format_version": 2})");
        std::string png(70000, '\0');
        std::uint32_t noise = 7;
        for (char& c : png) c = static_cast<char>((noise = noise * 1103515245u + 12345u) >> 24);
        write_file(world / path_from_utf8(PACK_FILE), png);
        write_file(world / "world_icon.jpeg", std::string(3000, '\x7f'));
        publish_world(name, world);
        return world;
    }

    // One backup a minute after the last; the name of the snapshot it made.
    std::string backup(const std::string& world_name) {
        clock_->advance(60);
        ApiTest::backup(world_name);
        return snapshot_folder_name(world_name, clock_->now());
    }

    fs::path snapshot(const std::string& name) const { return backup_root() / path_from_utf8(name); }

    // Changes one byte of a snapshot's file in place, as a program that opened the snapshot as a
    // world would: its time is put back, so only its bytes tell.
    void flip(const fs::path& file, std::size_t at) {
        const auto time = modification_time(file);
        std::string bytes = read_file(file);
        ASSERT_LT(at, bytes.size()) << file;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x04);
        fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
        {
            std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        test::set_modification_time(file, time);
    }

    std::vector<SnapshotVerdict> check(const std::vector<std::string>& names) {
        return check_snapshots_fully(FullCheckRun{backup_root(), names, 0, {}},
                                     read_store(StorePlace{backup_root(), {}}));
    }
    WorldCheck check(const std::string& name) { return check(std::vector<std::string>{name}).at(0).check; }
};

TEST_F(FullCheckTest, AWholeWorldPassesAndAFlippedByteInAnyFileIsFoundAndNamed) {
    struct Case {
        std::string what;
        std::string file;
        std::size_t at;
        std::string reason;  // the check's reason begins with it
    };
    const std::vector<Case> cases = {
        {"a table block (raw Deflate)", "db/000005.ldb", 10, "db/000005.ldb: data block at byte 0: checksum mismatch"},
        {"a table block (zlib)", "db/000003.ldb", 10, "db/000003.ldb: data block at byte 0: checksum mismatch"},
        {"a log record", "db/000006.log", 10, "db/000006.log: log record checksum mismatch at byte 0"},
        {"level.dat", "level.dat", 40, "level.dat"},
        {"a pack file", PACK_FILE, 5000, PACK_FILE + " is not as it was made: its bytes changed since"},
        {"the icon", "world_icon.jpeg", 1, "world_icon.jpeg is not as it was made: its bytes changed since"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        // A world of its own for each case, so that no snapshot shares another case's damage.
        const std::string world = "World" + std::to_string(i);
        make_world(world);
        const std::string name = backup(world);
        WorldCheck whole = check(name);
        EXPECT_TRUE(whole.whole) << whole.reason;
        EXPECT_TRUE(whole.notes.empty());
        flip(snapshot(name) / path_from_utf8(c.file), c.at);
        WorldCheck found = check(name);
        EXPECT_FALSE(found.whole);
        EXPECT_TRUE(found.reason.starts_with(c.reason)) << found.reason;
    }
}

TEST_F(FullCheckTest, ATornLastLogRecordIsTheLogsEndAndOnlyNoted) {
    const fs::path world = make_world("Crashed");
    // The game stopped mid-record: the last record's bytes are cut short.
    const std::string log = read_file(world / "db" / "000006.log");
    write_file(world / "db" / "000006.log", log.substr(0, log.size() - 5));
    const std::string name = backup("Crashed");
    WorldCheck result = check(name);
    EXPECT_TRUE(result.whole) << result.reason;
    EXPECT_EQ(result.notes, std::vector<std::string>{torn_log_note("db/000006.log")});
}

TEST_F(FullCheckTest, AFileChangedThroughOneSnapshotsLinkIsNamedInEverySnapshotSharingItAndReadOnce) {
    make_world("Farm");
    const std::string first = backup("Farm");
    const std::string second = backup("Farm");
    const fs::path pack_in_first = snapshot(first) / path_from_utf8(PACK_FILE);
    if (test::file_identity(pack_in_first) != test::file_identity(snapshot(second) / path_from_utf8(PACK_FILE)))
        GTEST_SKIP() << "no hard links here";
    flip(pack_in_first, 100);
    flip(snapshot(second) / "db" / "000005.ldb", 10);
    for (const SnapshotVerdict& verdict : check({first, second})) {
        SCOPED_TRACE(verdict.name);
        EXPECT_FALSE(verdict.gone);
        EXPECT_EQ(verdict.check.reason, "db/000005.ldb: data block at byte 0: checksum mismatch; " + PACK_FILE +
                                            " is not as it was made: its bytes changed since");
    }

    // Through the page's action: one job over both, its figures counting each shared file once,
    // and each result noted where the list and a restore find it.
    new_window();
    api().verify_fully(std::nullopt);
    api().wait_for_jobs();
    ASSERT_EQ(window_->endings().size(), 1u);
    EXPECT_EQ(window_->endings()[0].kind, job_kind::VERIFY);
    EXPECT_EQ(window_->endings()[0].outcome, JobOutcome::failed);
    std::vector<test::JobNews> news = window_->news();
    ASSERT_FALSE(news.empty());
    ASSERT_TRUE(news.back().figures);
    EXPECT_EQ(news.back().figures->files_total, 10u);  // the world's ten files, not twenty
    EXPECT_EQ(news.back().figures->files_done, 10u);
    EXPECT_EQ(window_->statuses().back(), "Full check: 2 of 2 snapshots failed.");
    for (const Json& entry : api().get_archives_data()) {
        EXPECT_TRUE(entry.at("check").get<std::string>().starts_with("db/000005.ldb: ")) << entry.dump();
        // The light check reads no table: it cannot clear what the full check found.
        Json light = api().verify_snapshot(entry.at("name"));
        EXPECT_EQ(light.at("whole"), false);
        EXPECT_EQ(light.at("reason"), entry.at("check"));
    }
}

TEST_F(FullCheckTest, ASnapshotWithNoRecordedHashesIsReadThroughByItsDatabaseAlone) {
    make_world("Old");
    const std::string name = backup("Old");
    // As an older version left it: no hashes named in the store.
    change_store(StorePlace{backup_root(), {}},
                 [&](SnapshotStore& store) { store.snapshots[name].more = Json::object(); });
    WorldCheck result = check(name);
    EXPECT_TRUE(result.whole) << result.reason;
    ASSERT_EQ(result.notes.size(), 1u);
    EXPECT_TRUE(result.notes[0].starts_with("no content hashes were recorded")) << result.notes[0];
    flip(snapshot(name) / "db" / "000003.ldb", 10);
    EXPECT_EQ(check(name).reason, "db/000003.ldb: data block at byte 0: checksum mismatch");
}

TEST_F(FullCheckTest, AStopEndsTheCheckBeforeItReadsOn) {
    make_world("Farm");
    const std::string name = backup("Farm");
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(check_snapshots_fully(FullCheckRun{backup_root(), {name}, 2, stop.get_token()},
                                       read_store(StorePlace{backup_root(), {}})),
                 CheckStopped);
}

}  // namespace
}  // namespace quarn
