// Retention's plan on its own: which snapshots stay, and why, for a given clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "snapshots/retention.h"

namespace quarn {
namespace {

using namespace std::chrono;

// With the hour left out a snapshot is taken at noon, so its name ends in 120000. Seconds are
// fixed at 0, and the date is not checked for being a real one.
LocalDateTime at(int year, int month, int day, int hour = 12, int minute = 0) {
    return LocalDateTime{year, month, day, hour, minute, 0};
}

// Each part is zero-padded to a fixed width, so with four-digit years the text sorts in the order
// of the times. 10 January 2027 at 9 gives 2027_01_10_090000, 17 characters, which fit the buffer
// with room for the end mark.
std::string stamp(const LocalDateTime& t) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d_%02d_%02d_%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return buffer;
}

// The name is built from the same world and time that go into the candidate, so a test can write
// the expected name by hand, such as A_2027_01_01_120000. Two snapshots of one world need
// different times, or they share a name and survivors() merges them. Pinned and the other marks
// are left for the test to set.
RetentionCandidate snapshot(const std::string& world, const LocalDateTime& taken) {
    return RetentionCandidate{world + "_" + stamp(taken), taken, world};
}

// Every hour of 2026, of one world: 8760 snapshots, oldest first.
std::vector<RetentionCandidate> hourly_year(const std::string& world) {
    std::vector<RetentionCandidate> year;
    // Stepping in sys_days leaves the month lengths to the calendar. The end is excluded: 1
    // January 2027 stops the loop after 365 days of 24 hours.
    for (sys_days day = sys_days{2026y / January / 1}; day < sys_days{2027y / January / 1}; day += days{1}) {
        year_month_day date{day};
        for (int hour = 0; hour < 24; ++hour) {
            year.push_back(snapshot(world, at(static_cast<int>(date.year()), static_cast<int>(unsigned(date.month())),
                                              static_cast<int>(unsigned(date.day())), hour)));
        }
    }
    return year;
}

// Survivors by name, each with its reasons as the list shows them.
std::map<std::string, std::string> survivors(const std::vector<RetentionVerdict>& plan) {
    // Keying by name makes the comparison independent of the plan's order; tests that care about
    // the order look at the plan itself.
    std::map<std::string, std::string> kept;
    for (const auto& verdict : plan) {
        if (verdict.removed()) continue;
        std::string words;
        for (KeptBecause reason : verdict.kept_because) {
            // Reasons are joined in the order the verdict holds them, so an expected text such as
            // "world's newest,newest good,daily" fixes that order as well as the words.
            words += (words.empty() ? "" : ",") + std::string(kept_because_word(reason));
        }
        kept[verdict.name] = words;
    }
    return kept;
}

TEST(RetentionPlan, AYearOfHourlyBackupsThinsOutByAge) {
    const std::vector<RetentionCandidate> year = hourly_year("W");
    // Half an hour after the last snapshot, so none lies in the future, and 31 December counts as
    // today for the days, weeks and months.
    const LocalDateTime now = at(2026, 12, 31, 23, 30);
    struct Case {
        const char* what;
        // The four numbers are how many of the newest to keep, then the days, weeks and months of
        // history. A 0 keeps nothing for that reason.
        RetentionRule rule;
        std::map<std::string, std::string> survive;
    };
    // The newest is its world's newest: kept for that, and counted among the limit.
    const std::string newest_reasons = "world's newest,newest good";
    // The current period counts as the first: 7 days reach from the 31st back to the 25th. Reasons
    // may fall on the same snapshot, so the numbers do not add up to the survivors: {3, 3, 2, 3}
    // gives eleven places, but the newest fills one of each kind, which leaves eight snapshots.
    const Case cases[] = {
        {"the default: the newest five",
         {5, 0, 0, 0},
         {{"W_2026_12_31_190000", "newest"},
          {"W_2026_12_31_200000", "newest"},
          {"W_2026_12_31_210000", "newest"},
          {"W_2026_12_31_220000", "newest"},
          {"W_2026_12_31_230000", newest_reasons}}},
        {"the newest two and a week of days: each day's last",
         {2, 7, 0, 0},
         {{"W_2026_12_25_230000", "daily"},
          {"W_2026_12_26_230000", "daily"},
          {"W_2026_12_27_230000", "daily"},
          {"W_2026_12_28_230000", "daily"},
          {"W_2026_12_29_230000", "daily"},
          {"W_2026_12_30_230000", "daily"},
          {"W_2026_12_31_220000", "newest"},
          {"W_2026_12_31_230000", newest_reasons + ",daily"}}},
        // Weeks run Monday to Sunday: 2026-12-31 is a Thursday, so this week's last is now's.
        {"weeks: each week's last, this week's being the newest",
         {1, 0, 4, 0},
         {{"W_2026_12_13_230000", "weekly"},
          {"W_2026_12_20_230000", "weekly"},
          {"W_2026_12_27_230000", "weekly"},
          {"W_2026_12_31_230000", newest_reasons + ",weekly"}}},
        {"a year of months",
         {1, 0, 0, 12},
         {{"W_2026_01_31_230000", "monthly"},
          {"W_2026_02_28_230000", "monthly"},
          {"W_2026_03_31_230000", "monthly"},
          {"W_2026_04_30_230000", "monthly"},
          {"W_2026_05_31_230000", "monthly"},
          {"W_2026_06_30_230000", "monthly"},
          {"W_2026_07_31_230000", "monthly"},
          {"W_2026_08_31_230000", "monthly"},
          {"W_2026_09_30_230000", "monthly"},
          {"W_2026_10_31_230000", "monthly"},
          {"W_2026_11_30_230000", "monthly"},
          {"W_2026_12_31_230000", newest_reasons + ",monthly"}}},
        {"all together: one snapshot may be kept for several reasons",
         {3, 3, 2, 3},
         {{"W_2026_10_31_230000", "monthly"},
          {"W_2026_11_30_230000", "monthly"},
          {"W_2026_12_27_230000", "weekly"},
          {"W_2026_12_29_230000", "daily"},
          {"W_2026_12_30_230000", "daily"},
          {"W_2026_12_31_210000", "newest"},
          {"W_2026_12_31_220000", "newest"},
          {"W_2026_12_31_230000", newest_reasons + ",daily,weekly,monthly"}}},
        {"more days than the year has snapshots of: every day's last, none older", {1, 366, 0, 0}, {}},
    };
    for (const Case& c : cases) {
        auto plan = plan_retention(year, c.rule, now, "");
        auto kept = survivors(plan);
        // Counts replace a table of 365 names here, so this case must leave the loop before its
        // empty map is compared. The 366 days cover the whole year, and the one newest is also the
        // last of 31 December, so it adds nothing to the 365.
        if (c.rule.daily == 366) {
            EXPECT_EQ(kept.size(), 365u) << c.what;
            EXPECT_EQ(kept.count("W_2026_01_01_230000"), 1u) << c.what;
            EXPECT_EQ(kept.count("W_2026_01_01_220000"), 0u) << c.what;
            continue;
        }
        EXPECT_EQ(kept, c.survive) << c.what;
        // The removed come first, oldest first: the prune removes in that order.
        ASSERT_FALSE(plan.empty());
        // Each rule in the table keeps the last snapshot of a period or the newest ones, so the
        // first hour of the year is removed in each of these cases and must lead the plan.
        EXPECT_TRUE(plan.front().removed()) << c.what;
        EXPECT_EQ(plan.front().name, "W_2026_01_01_000000") << c.what;
    }
}

TEST(RetentionPlan, ProtectionsAndHistoryGoByWorld) {
    const LocalDateTime now = at(2027, 1, 10, 12);
    std::vector<RetentionCandidate> all = {
        snapshot("A", at(2027, 1, 1)),  // A's only: its world's newest
        snapshot("B", at(2027, 1, 2)),     snapshot("B", at(2027, 1, 3)),     snapshot("B", at(2027, 1, 9)),
        snapshot("B", at(2027, 1, 10, 8)), snapshot("B", at(2027, 1, 10, 9)),
    };
    // Index 0 is A's only snapshot, so this is B's of 2 January.
    all[1].pinned = true;  // never counted, never removed
    // Replaces B's snapshot of 3 January at noon, which is then no longer in the list.
    all[2] = snapshot("B", at(2027, 1, 4));
    all[2].before_restore = true;  // the 7th day back, today included: kept
    RetentionCandidate old_restore = snapshot("B", at(2027, 1, 3, 13));
    old_restore.before_restore = true;  // the 8th: goes
    all.push_back(old_restore);
    RetentionCandidate failed = snapshot("B", at(2027, 1, 10, 10));
    failed.good = false;  // the newest of B, but not good: B's newest good is kept too
    all.push_back(failed);

    // One newest and two days. B's 10:00 snapshot of today fills both, though it failed its check;
    // 09:00 stays only as the newest good one, and 08:00 has no reason left and goes. 9 January is
    // the second day. A's snapshot is far older than both days and stays because protections go by
    // world.
    auto kept = survivors(plan_retention(all, {1, 2, 0, 0}, now, ""));
    EXPECT_EQ(kept, (std::map<std::string, std::string>{
                        {"A_2027_01_01_120000", "world's newest,newest good"},
                        {"B_2027_01_02_120000", "pinned"},
                        {"B_2027_01_04_120000", "before restore"},
                        {"B_2027_01_09_120000", "daily"},
                        {"B_2027_01_10_090000", "newest good"},
                        {"B_2027_01_10_100000", "world's newest,daily"},
                    }));

    // Without history: the same protections, and the day's others go.
    kept = survivors(plan_retention(all, {1, 0, 0, 0}, now, ""));
    // Its only reason was the second day of history, which this rule no longer has.
    EXPECT_EQ(kept.count("B_2027_01_09_120000"), 0u);
    EXPECT_EQ(kept.count("B_2027_01_04_120000"), 1u) << "a recent restore's world stays, history or not";
    EXPECT_EQ(kept.count("B_2027_01_03_130000"), 0u);
}

TEST(RetentionPlan, FailedChecksGoFirstAndTheJustMadeAndInUseStay) {
    const LocalDateTime now = at(2027, 1, 10);
    std::vector<RetentionCandidate> all = {snapshot("A", at(2027, 1, 1)), snapshot("A", at(2027, 1, 5)),
                                           snapshot("A", at(2027, 1, 6)), snapshot("B", at(2027, 1, 7)),
                                           snapshot("A", at(2027, 1, 8))};
    all[2].good = false;
    all[3].in_use = true;
    // The last argument names the snapshot just made. It is given the oldest one here, which shows
    // that being just made protects it whatever its age.
    auto plan = plan_retention(all, {3, 0, 0, 0}, now, "A_2027_01_01_120000");
    // Stops the test before the two index accesses below if the plan is too short.
    ASSERT_GE(plan.size(), 2u);
    // Four counted (B's is in use) beyond a limit of 3: the failed one goes, though older ones passed.
    EXPECT_EQ(plan[0].name, "A_2027_01_06_120000");
    EXPECT_TRUE(plan[0].removed());
    // With the removed ones in front, a kept second entry means that exactly one snapshot goes.
    EXPECT_FALSE(plan[1].removed());
    auto kept = survivors(plan);
    EXPECT_EQ(kept["A_2027_01_01_120000"], "just made");
    // This is also B's only snapshot, yet "in use" stands as the single reason, without "world's
    // newest".
    EXPECT_EQ(kept["B_2027_01_07_120000"], "in use");
    EXPECT_EQ(kept["A_2027_01_05_120000"], "newest");
}

TEST(RetentionMarks, TheNextBackupRemovesTheOldestBeyondTheLimit) {
    SnapshotStore store;
    std::vector<std::string> names = {"A_2027_01_01_120000", "A_2027_01_02_120000", "A_2027_01_03_120000", "Old stuff"};
    // The recorded folder ties the names to a world. It is the same folder as the one passed below
    // for the next backup, so that backup counts as one more of this world.
    store.snapshots["A_2027_01_01_120000"].world_folder = "/worlds/a";
    store.snapshots["A_2027_01_02_120000"].world_folder = "/worlds/a";
    store.snapshots["A_2027_01_03_120000"].world_folder = "/worlds/a";
    // Three snapshots fill the limit of 3 exactly. The next backup makes four, so only 1 January
    // is marked to go.
    auto marks = retention_marks(names, store, {3, 0, 0, 0}, at(2027, 1, 4), world_of_folder("/worlds/a"));
    EXPECT_EQ(marks.count("Old stuff"), 0u) << "an undated folder is never counted";
    EXPECT_TRUE(marks["A_2027_01_01_120000"].pruned_next);
    EXPECT_FALSE(marks["A_2027_01_02_120000"].pruned_next);
    // The two marks describe different moments: the snapshot is within the limit now, and falls
    // out of it once the next backup exists.
    EXPECT_EQ(marks["A_2027_01_01_120000"].kept_because, std::vector<KeptBecause>{KeptBecause::newest});
    // A backup of another world keeps this one's newest: still the oldest goes.
    marks = retention_marks(names, store, {1, 0, 0, 0}, at(2027, 1, 4), "");
    EXPECT_TRUE(marks["A_2027_01_01_120000"].pruned_next);
    EXPECT_TRUE(marks["A_2027_01_02_120000"].pruned_next);
    EXPECT_FALSE(marks["A_2027_01_03_120000"].pruned_next);
}

TEST(RetentionSummary, SaysWhatIsKeptInOneLine) {
    EXPECT_EQ(retention_summary({2, 0, 0, 0}),
              "Keeps the newest 2 of all worlds together. Each world also keeps its newest and its newest good one "
              "(renamed snapshots stay with their world), \"before restore\" ones stay 7 days, and pinned ones "
              "never count.");
    // Covers both the plural and the singular, "7 days" against "1 week", and the "and" before the
    // last part of the list.
    std::string history = retention_summary({5, 7, 1, 12});
    EXPECT_NE(history.find("one a day for 7 days, one a week for 1 week and one a month for 12 months"),
              std::string::npos)
        << history;
    EXPECT_EQ(history.find('\n'), std::string::npos);
    EXPECT_EQ(retention_hint({2, 0, 0, 0}), "of all worlds together");
    // A single month is enough to count as history; days and weeks may be 0.
    EXPECT_EQ(retention_hint({2, 0, 0, 1}), "of all worlds + history");
}

}  // namespace
}  // namespace quarn
