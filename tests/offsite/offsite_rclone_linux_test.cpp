// Off-site copies on rclone remotes, with the real rclone against real servers on 127.0.0.1
// (`rclone serve webdav`, `rclone serve sftp`) and a `:local:` remote: sent, checked, listed,
// pulled into a second home; rclone missing, a remote not configured, a refused login; and the
// server killed during uploads, after which nothing is listed that is not whole.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <cstdlib>
#include <random>
#include <thread>

#include "offsite/offsite_target.h"
#include "offsite/tree_hash.h"
#include "platform/program_run.h"
#include "platform/utf8_path.h"
#include "snapshots/snapshot_store.h"
#include "trees/tree_plan.h"
#include "support/api_fixture.h"
#include "support/child_process.h"
#include "support/loopback.h"
#include "support/replay_seed.h"
#include "support/run_program.h"
#include "support/wait.h"
#include "support/world_files.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// `rclone serve KIND` of a folder on a free port of 127.0.0.1, up until the object goes.
class RcloneServer {
public:
    RcloneServer(const fs::path& rclone, std::string kind, fs::path served, std::uint16_t port = 0)
        : rclone_(rclone),
          kind_(std::move(kind)),
          served_(std::move(served)),
          port_(port ? port : test::free_loopback_port()) {
        start();
    }
    void start() {
        fs::create_directories(served_);
        process_ = std::make_unique<test::ChildProcess>(
            rclone_,
            std::vector<std::string>{rclone_.string(), "serve", kind_, served_.string(), "--addr",
                                     "127.0.0.1:" + std::to_string(port_), "--user", "player", "--pass", "secret"});
        if (!test::wait_until([&] { return test::port_accepts(port_); }, 20s))
            throw std::runtime_error("rclone serve " + kind_ + " never listened");
    }
    void kill() { process_.reset(); }
    std::uint16_t port() const { return port_; }
    const fs::path& served() const { return served_; }

private:
    fs::path rclone_;
    std::string kind_;
    fs::path served_;
    std::uint16_t port_;
    std::unique_ptr<test::ChildProcess> process_;
};

class OffsiteRcloneTest : public test::ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        auto found = find_on_path("rclone");
        if (!found) GTEST_SKIP() << "rclone is not installed (scripts/setup.sh installs it)";
        rclone_ = *found;
        config_ = root() / "rclone.conf";
        env("RCLONE_CONFIG", utf8_of(config_));
        world_ = root() / "worlds" / "sky";
        test::write_world_files(world_, "Sky Farm");
        test::write_file(world_ / "db" / "000010.ldb", std::string(200'000, 't'));
        publish_world("Sky Farm", world_);
    }

    std::string obscured(const std::string& password) {
        test::ProgramRun run = test::run_program({rclone_.string(), "obscure", password}, test::Streams::apart);
        return run.output.substr(0, run.output.find('\n'));
    }
    // A remote of the user's rclone configuration.
    void configure(const std::string& name, const std::string& lines) {
        std::ofstream(config_, std::ios::app) << "[" << name << "]\n" << lines << "\n";
    }
    void configure_webdav(const std::string& name, const RcloneServer& server, const std::string& password = "secret") {
        configure(name, "type = webdav\nurl = http://127.0.0.1:" + std::to_string(server.port()) +
                            "\nvendor = other\nuser = player\npass = " + obscured(password) + "\n");
    }
    void configure_sftp(const std::string& name, const RcloneServer& server) {
        configure(name, "type = sftp\nhost = 127.0.0.1\nport = " + std::to_string(server.port()) +
                            "\nuser = player\npass = " + obscured("secret") + "\n");
    }
    // Adds the target without asking it anything, as a user of another machine would.
    void add(const std::string& address, int keep = 5) { api().add_offsite_target(address, keep); }
    std::string snapshot() {
        clock_->advance(60);
        new_window();
        backup("Sky Farm");
        fs::path newest;
        for (const auto& entry : fs::directory_iterator(backup_root())) {
            std::string name = utf8_of(entry.path().filename());
            if (entry.is_directory() && !name.starts_with(".") && (newest.empty() || entry.path().filename() > newest))
                newest = entry.path().filename();
        }
        return utf8_of(newest);
    }
    Json remote(const std::string& address) { return api().get_remote_snapshots(address); }
    // The last figures a job of this kind reported; none reported gives all zero.
    JobProgress last_figures(std::string_view kind) {
        JobProgress last;
        for (const test::JobNews& news : window_->news())
            if (news.kind == kind && news.figures) last = *news.figures;
        return last;
    }
    OffsiteCopy queued(const std::string& name, const std::string& address) {
        return read_store(StorePlace{backup_root(), {}}).facts_of(name).offsite[address];
    }
    // Sends, lists, pulls into an empty backup folder and compares byte for byte.
    void round_trip(const std::string& address, const fs::path& served, const std::string& checked) {
        add(address);
        const std::string first = snapshot();
        EXPECT_EQ(window_->events().at(1), test::BACKUP_SYNCED);
        EXPECT_EQ(window_->statuses().back(), "Off-site Copy Done!") << testing::PrintToString(window_->statuses());
        EXPECT_EQ(queued(first, address).checked, checked);
        test::write_file(world_ / "db" / "000011.ldb", "a new table");
        // Changed in place at the same size: a remote that keeps neither hashes nor times cannot tell.
        test::write_file(world_ / "db" / "000010.ldb", std::string(200'000, 'u'));
        const std::string second = snapshot();
        EXPECT_TRUE(queued(second, address).copied) << testing::PrintToString(window_->statuses());
        const TreePlan sent = plan_tree(backup_root() / second);
        const JobProgress whole{sent.bytes, sent.bytes, sent.files, sent.files};
        EXPECT_EQ(last_figures("push"), whole);
        EXPECT_FALSE(first_difference(backup_root() / second, served / "backups" / second));
        Json listed = remote(address);
        ASSERT_EQ(listed.size(), 2u);
        EXPECT_EQ(listed[0]["name"], second);
        EXPECT_EQ(listed[1]["name"], first);
        EXPECT_EQ(listed[0]["checked"], checked);

        const fs::path other_root = root() / "second home";
        fs::create_directories(other_root);
        api().settings().update([&](Json& record) { record["custom_path"] = utf8_of(other_root); });
        new_window();
        api().pull_snapshot(address, second);
        api().wait_for_jobs();
        EXPECT_EQ(window_->statuses().back(), "Snapshot Pulled!") << testing::PrintToString(window_->statuses());
        EXPECT_EQ(last_figures("pull"), whole);
        EXPECT_FALSE(first_difference(backup_root().parent_path() / "World_Backup" / second, other_root / second));
    }

    fs::path rclone_;
    fs::path config_;
    fs::path world_;
};

TEST_F(OffsiteRcloneTest, AWebdavRemoteGetsEachSnapshotCheckedBySizeAndGivesItBack) {
    RcloneServer server(rclone_, "webdav", root() / "dav");
    configure_webdav("dav", server);
    // This server keeps no hashes: the copies are checked by size, and the listing says so.
    round_trip("rclone:dav:backups", server.served(), "size");
}

TEST_F(OffsiteRcloneTest, AnSftpRemoteGetsEachSnapshotCheckedAndGivesItBack) {
    RcloneServer server(rclone_, "sftp", root() / "sftp");
    configure_sftp("box", server);
    round_trip("rclone:box:backups", server.served(), "hash");
}

TEST_F(OffsiteRcloneTest, ALocalRemoteIsCheckedByHash) {
    round_trip("rclone::local:" + utf8_of(root() / "local" / "backups"), root() / "local", "hash");
}

TEST_F(OffsiteRcloneTest, EachFailureNamesItsCauseKeepsTheQueueAndEndsTheJobFailed) {
    RcloneServer server(rclone_, "webdav", root() / "dav");
    configure_webdav("wrongpass", server, "not the password");
    struct Case {
        std::string what;
        std::string address;
        std::function<void()> before;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"rclone missing", "rclone:dav:x",
         [&] { api().settings().update([&](Json& r) { r["rclone_path"] = utf8_of(root() / "no-rclone"); }); },
         "rclone was not found at " + utf8_of(root() / "no-rclone") +
             " (the setting rclone_path): install the Debian package rclone"},
        {"a remote not in the configuration", "rclone:nope:x", [] {},
         "rclone has no remote named 'nope': 'rclone config' makes one, 'rclone listremotes' lists them"},
        {"a refused login", "rclone:wrongpass:x", [] {},
         "the login to wrongpass: was refused or has expired; renew it with 'rclone config reconnect wrongpass:'"},
    };
    for (const Case& c : cases) {
        api().settings().update([&](Json& r) {
            r.erase("offsite_targets");
            r.erase("rclone_path");
        });
        c.before();
        add(c.address);
        const std::string name = snapshot();
        EXPECT_EQ(window_->events().at(1), test::BACKUP_SYNCED) << c.what;
        const std::string expected = "Off-site Error: " + c.says;
        EXPECT_EQ(window_->statuses().back().substr(0, expected.size()), expected) << c.what;
        EXPECT_EQ(window_->endings().back().outcome, JobOutcome::failed) << c.what;
        OffsiteCopy waiting = queued(name, c.address);
        EXPECT_FALSE(waiting.copied) << c.what;
        EXPECT_EQ(waiting.tries, 1) << c.what;
        // The local snapshot is untouched.
        EXPECT_FALSE(first_difference(world_, backup_root() / name)) << c.what;
        api().remove_offsite_target(c.address);
    }
}

// Kills the WebDAV server at a random moment of each upload; afterwards only whole copies are
// listed, each the same as its snapshot, and the next push completes what was cut short.
class OffsiteRcloneKillTest : public OffsiteRcloneTest {
public:
    void run_rounds(int rounds) {
        RcloneServer server(rclone_, "webdav", root() / "dav");
        configure_webdav("dav", server);
        const std::string address = "rclone:dav:backups";
        add(address, 100);
        std::mt19937 random(test::replay_seed());
        fs::create_directories(root() / "made");
        for (int round = 0; round < rounds; ++round) {
            test::write_file(world_ / "db" / ("1" + std::to_string(round) + ".ldb"), std::string(400'000 + round, 'k'));
            std::uniform_int_distribution<int> delay(0, 400);
            std::thread killer([&server, wait = delay(random)] {
                std::this_thread::sleep_for(std::chrono::milliseconds(wait));
                server.kill();
            });
            const std::string name = snapshot();
            killer.join();
            // Local retention keeps fewer snapshots than the remote does: each copy is compared
            // with what its snapshot held when it was made.
            fs::copy(backup_root() / name, root() / "made" / name, fs::copy_options::recursive);
            server.start();
            for (const Json& copy : remote(address)) {
                const std::string listed = copy["name"];
                EXPECT_FALSE(first_difference(root() / "made" / listed, server.served() / "backups" / listed))
                    << "round " << round << ": " << listed << " is listed but not whole";
            }
            new_window();
            api().push_offsite(std::nullopt);
            api().wait_for_jobs();
            EXPECT_TRUE(queued(name, address).copied)
                << "round " << round << testing::PrintToString(window_->statuses());
            EXPECT_FALSE(first_difference(backup_root() / name, server.served() / "backups" / name)) << round;
        }
        EXPECT_EQ(remote(address).size(), static_cast<std::size_t>(rounds));
    }
};

TEST_F(OffsiteRcloneKillTest, AServerKilledDuringAFewUploadsLeavesNothingListedThatIsNotWhole) { run_rounds(3); }

// A server killed mid-request can hold rclone until its time-out, so fifty rounds take minutes
// that vary from run to run: run by hand with QUARN_SOAK=1.
TEST_F(OffsiteRcloneKillTest, SlowAServerKilledDuringFiftyUploadsLeavesNothingListedThatIsNotWhole) {
    if (!std::getenv("QUARN_SOAK")) GTEST_SKIP() << "set QUARN_SOAK=1 to run fifty killed uploads";
    run_rounds(50);
}

}  // namespace
}  // namespace quarn
