#include <gtest/gtest.h>

#include <sstream>

#include "cli/cli.h"
#include "cli/snapshot_table.h"
#include "core/text.h"
#include "support/fakes.h"
#include "support/sandbox.h"
#include "support/time_zone.h"
#include "support/world_files.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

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
        std::size_t date_at = line.find(line == lines[0] ? "DATE" : (line == lines[1] ? "Mar" : "Dec"));
        EXPECT_EQ(terminal_width(line.substr(0, date_at)), terminal_width(lines[2].substr(0, lines[2].find("Dec"))));
    }
    EXPECT_NE(lines[2].find("   0.0 MB  Dec"), std::string::npos);
    EXPECT_EQ(snapshot_table(Json::array()), "No snapshots yet.\n");
}

class SnapshotsCommand : public test::SandboxTest {
protected:
    int run(const std::vector<std::string>& args) {
        out_.str("");
        err_.str("");
        return run_cli(args, out_, err_, test::test_services(std::make_shared<test::FakeClock>()));
    }
    fs::path backup_root() const { return home() / "Documents" / "World_Backup"; }
    std::ostringstream out_, err_;
};

TEST_F(SnapshotsCommand, ListsAndRenames) {
    test::ScopedTimeZone utc("UTC");
    fs::create_directories(backup_root() / "My World_2024_01_05_134502");
    fs::create_directories(backup_root() / "Taken");

    EXPECT_EQ(run({"snapshots"}), 0);
    EXPECT_NE(out_.str().find("My World_2024_01_05_134502  0.0 MB  Jan 05, 2024 @ 01:45 PM"), std::string::npos)
        << out_.str();
    EXPECT_EQ(run({"--json", "snapshots"}), 0);
    Json printed = Json::parse(test::lines_of(out_.str()).at(0));
    EXPECT_EQ(printed["result"].size(), 2u);

    EXPECT_EQ(run({"rename", "My World_2024_01_05_134502", "Sky Farm 1.5"}), 0);
    EXPECT_TRUE(fs::is_directory(backup_root() / "Sky Farm 15_2024_01_05_134502"));
    EXPECT_EQ(run({"rename", "Sky Farm 15_2024_01_05_134502", "Taken!"}), 0);  // suffix kept: no clash
    EXPECT_EQ(run({"rename", "Taken", "Taken"}), 1);
    EXPECT_EQ(run({"rename", "../Documents", "x"}), 1);
    EXPECT_TRUE(fs::is_directory(home() / "Documents"));
}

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
    for (const char* refused : {"../My World_2024_01_05_134502", "Nothing_2024_01_05_134502", "W_CRASH_RECOVERY"}) {
        EXPECT_EQ(run({"verify", refused}), 1) << refused;
        EXPECT_EQ(err_.str().rfind(std::string("quarn: no snapshot named '") + refused + "'", 0), 0u)
            << refused << ": " << err_.str();
    }
}

}  // namespace
}  // namespace quarn
