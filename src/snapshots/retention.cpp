/*
 * Decides which dated snapshots of a backup root stay and deletes the rest. Folder names and the
 * store's facts become candidates, plan_retention turns these into one verdict each, and both the
 * real prune and the list's marks read that same plan, so what the list announces follows the rule
 * that deletes. Planning only computes; apply_retention alone touches the disk and the store. The
 * plan collects reasons as bits per candidate index, then applies the count, and a snapshot goes
 * only when it lies beyond the count and has no bit at all.
 */
#include "snapshots/retention.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <numeric>
#include <tuple>
#include <utility>

#include "platform/utf8_path.h"
#include "snapshots/catalogue.h"
#include "trees/staging.h"

namespace quarn {

namespace fs = std::filesystem;

namespace {

using Reasons = std::uint32_t;  // one bit per KeptBecause

// The order in which a verdict lists its reasons. A reason missing here would still set its bit
// but never reach kept_because, and an empty list reads as removed.
constexpr KeptBecause ALL_REASONS[] = {
    KeptBecause::pinned,       KeptBecause::in_use,      KeptBecause::just_made,      KeptBecause::newest,
    KeptBecause::world_newest, KeptBecause::newest_good, KeptBecause::before_restore, KeptBecause::daily,
    KeptBecause::weekly,       KeptBecause::monthly,
};

// The enumerator's value is the shift: pinned (0) gives 1, monthly (9) gives 512. Reasons has 32
// bits, so values must stay below 32.
constexpr Reasons bit(KeptBecause reason) { return Reasons{1} << static_cast<unsigned>(reason); }

// Kept besides the newest `limit`, whatever the count says.
constexpr Reasons OUTSIDE_THE_COUNT =
    bit(KeptBecause::before_restore) | bit(KeptBecause::daily) | bit(KeptBecause::weekly) | bit(KeptBecause::monthly);

// Days since 1970-01-01 by calendar date, ignoring the time of day: 23:59 and 00:01 the next
// morning are one day apart.
std::int64_t day_number(const LocalDateTime& t) {
    using namespace std::chrono;
    return sys_days{year{t.year} / month{static_cast<unsigned>(t.month)} / day{static_cast<unsigned>(t.day)}}
        .time_since_epoch()
        .count();
}

// Weeks from Monday to Sunday: day 0, 1970-01-01, was a Thursday.
std::int64_t week_number(std::int64_t day) {
    // Moves the week's start to Monday: Sunday 1970-01-04 is day 3, so 6 / 7 gives week 0, and
    // Monday is day 4, so 7 / 7 gives week 1.
    std::int64_t shifted = day + 3;
    // Integer division rounds toward zero, which would merge the week before 1970's first into
    // week 0. Rounded down instead, day -4 shifts to -1 and gives -((1 + 6) / 7) = -1.
    return shifted >= 0 ? shifted / 7 : -((-shifted + 6) / 7);
}

// Runs on across the new year, so a plain difference counts months: December 2024 is 24299,
// January 2025 is 24300.
std::int64_t month_number(const LocalDateTime& t) { return t.year * std::int64_t{12} + t.month - 1; }

// Holds references into `t`, so the key must not outlive it.
auto moment_key(const LocalDateTime& t) { return std::tie(t.year, t.month, t.day, t.hour, t.minute, t.second); }

std::string plural(int count, const char* one) { return std::to_string(count) + " " + one + (count == 1 ? "" : "s"); }

}  // namespace

std::string_view kept_because_word(KeptBecause reason) {
    switch (reason) {
        case KeptBecause::pinned: return "pinned";
        case KeptBecause::in_use: return "in use";
        case KeptBecause::just_made: return "just made";
        case KeptBecause::newest: return "newest";
        case KeptBecause::world_newest: return "world's newest";
        case KeptBecause::newest_good: return "newest good";
        case KeptBecause::before_restore: return "before restore";
        case KeptBecause::daily: return "daily";
        case KeptBecause::weekly: return "weekly";
        case KeptBecause::monthly: return "monthly";
    }
    return "";
}

std::vector<RetentionVerdict> plan_retention(const std::vector<RetentionCandidate>& candidates,
                                             const RetentionRule& rule, const LocalDateTime& now,
                                             const std::string& just_made) {
    const std::size_t count = candidates.size();
    std::vector<std::size_t> oldest_first(count);
    std::iota(oldest_first.begin(), oldest_first.end(), std::size_t{0});
    // Sorts indices, not candidates, so that `reasons` and `counted` keep matching `candidates`.
    // Equal times stay in input order, and the later one then passes for the newer.
    std::stable_sort(oldest_first.begin(), oldest_first.end(), [&](std::size_t a, std::size_t b) {
        return moment_key(candidates[a].taken) < moment_key(candidates[b].taken);
    });
    std::vector<Reasons> reasons(count, 0);
    std::vector<bool> counted(count, false);

    const std::int64_t today = day_number(now);
    const std::int64_t this_week = week_number(today);
    const std::int64_t this_month = month_number(now);
    // Each world's newest of each day, week and month in the history's reach; later ones overwrite.
    std::map<std::pair<std::string, std::int64_t>, std::size_t> of_day, of_week, of_month;
    std::map<std::string, std::size_t> newest, newest_good;
    for (std::size_t i : oldest_first) {
        const RetentionCandidate& one = candidates[i];
        // Leaves before anything is counted: a pinned snapshot takes no place in the limit, nor
        // does it stand in as its world's newest or as a daily pick, so an unpinned one fills
        // those roles as well.
        if (one.pinned) {
            reasons[i] |= bit(KeptBecause::pinned);
            continue;
        }
        // The snapshot just made is counted even when `in_use` reports it, otherwise the backup's
        // own result would be missing from the count.
        if (one.in_use && one.name != just_made) {
            reasons[i] |= bit(KeptBecause::in_use);
            continue;
        }
        counted[i] = true;
        newest[one.world] = i;
        if (one.good) newest_good[one.world] = i;
        const std::int64_t day = day_number(one.taken);
        // Calendar days with today included: one taken on the 1st stays through the 7th
        // (difference 6) and loses this reason on the 8th.
        if (one.before_restore && today - day < BEFORE_RESTORE_DAYS) reasons[i] |= bit(KeptBecause::before_restore);
        if (today - day < rule.daily) of_day[{one.world, day}] = i;
        if (this_week - week_number(day) < rule.weekly) of_week[{one.world, week_number(day)}] = i;
        if (this_month - month_number(one.taken) < rule.monthly) of_month[{one.world, month_number(one.taken)}] = i;
    }
    // Bits are set only after the loop, when each bucket holds its final, newest index; setting
    // them earlier would also keep the snapshots that were overwritten.
    for (const auto& [bucket, i] : of_day) reasons[i] |= bit(KeptBecause::daily);
    for (const auto& [bucket, i] : of_week) reasons[i] |= bit(KeptBecause::weekly);
    for (const auto& [bucket, i] : of_month) reasons[i] |= bit(KeptBecause::monthly);
    for (const auto& [world, i] : newest) reasons[i] |= bit(KeptBecause::world_newest);
    for (const auto& [world, i] : newest_good) reasons[i] |= bit(KeptBecause::newest_good);
    for (std::size_t i = 0; i < count; ++i) {
        if (counted[i] && candidates[i].name == just_made) reasons[i] |= bit(KeptBecause::just_made);
    }

    // The count over all of them, failed checks first, each group oldest first: the oldest beyond
    // the limit go, but never a world's newest, its newest good one, or the one just made. Of
    // those, the history and "before restore" keep theirs besides.
    std::vector<std::size_t> pool;
    for (std::size_t i : oldest_first) {
        if (counted[i]) pool.push_back(i);
    }
    // Failed snapshots go before good ones, even older good ones. The partition must be stable to
    // keep each group oldest first.
    std::stable_partition(pool.begin(), pool.end(), [&](std::size_t i) { return !candidates[i].good; });
    const std::size_t limit = static_cast<std::size_t>(std::max(rule.limit, 0));
    // Both sizes are unsigned, so subtracting without the test would wrap to a huge excess when
    // the pool is smaller than the limit.
    std::size_t excess = pool.size() > limit ? pool.size() - limit : 0;
    std::vector<bool> beyond(count, false);
    for (std::size_t i : pool) {
        if (excess == 0) break;
        // A protected snapshot is skipped without lowering the excess, so a newer one goes in its
        // stead. History picks do use up the excess: with limit 1, daily 3 and one world's good
        // snapshots of the last three days, the two older are marked beyond, yet both stay as
        // daily.
        if ((reasons[i] & ~OUTSIDE_THE_COUNT) != 0) continue;
        beyond[i] = true;
        --excess;
    }
    std::vector<std::size_t> removed;
    for (std::size_t i : pool) {
        if (beyond[i] && reasons[i] == 0) removed.push_back(i);
        // Whatever is within the limit and not otherwise protected gets a reason here, so that no
        // kept snapshot ends with an empty list.
        if (!beyond[i] && (reasons[i] & ~OUTSIDE_THE_COUNT) == 0) reasons[i] |= bit(KeptBecause::newest);
    }
    std::vector<bool> goes(count, false);
    for (std::size_t i : removed) goes[i] = true;

    std::vector<RetentionVerdict> plan;
    // The removed come first, with no reasons; apply_retention relies on this and stops at the
    // first kept one.
    for (std::size_t i : removed) plan.push_back({candidates[i].name, {}});
    for (std::size_t i : oldest_first) {
        if (goes[i]) continue;
        RetentionVerdict verdict{candidates[i].name, {}};
        for (KeptBecause reason : ALL_REASONS) {
            if (reasons[i] & bit(reason)) verdict.kept_because.push_back(reason);
        }
        plan.push_back(std::move(verdict));
    }
    return plan;
}

std::string world_of(const std::string& folder_name, const SnapshotFacts& facts) {
    // The two prefixes keep a name part from ever equalling a recorded folder, so the two kinds of
    // world never share a bucket.
    return facts.world_folder.empty() ? "name part:" + name_part(folder_name) : world_of_folder(facts.world_folder);
}

std::string world_of_folder(const std::string& world_folder) { return "folder:" + world_folder; }

std::vector<RetentionCandidate> retention_candidates(const std::vector<std::string>& folder_names,
                                                     const SnapshotStore& store,
                                                     const std::function<bool(const std::string&)>& in_use) {
    std::vector<RetentionCandidate> candidates;
    for (const auto& name : folder_names) {
        if (!has_timestamp_suffix(name)) continue;
        auto taken = read_timestamp(name);
        if (!taken) continue;
        SnapshotFacts facts = store.facts_of(name);
        // An empty check reason counts as good. `in_use` may be an empty function, as
        // retention_marks passes it, and calling that would throw, hence the test first.
        candidates.push_back({name, *taken, world_of(name, facts), facts.check.empty(), facts.pinned,
                              facts.before_restore, in_use && in_use(name)});
    }
    return candidates;
}

std::map<std::string, RetentionMark> retention_marks(const std::vector<std::string>& folder_names,
                                                     const SnapshotStore& store, const RetentionRule& rule,
                                                     const LocalDateTime& now, const std::string& next_world) {
    std::vector<RetentionCandidate> candidates = retention_candidates(folder_names, store, {});
    std::map<std::string, RetentionMark> marks;
    for (auto& verdict : plan_retention(candidates, rule, now, {})) {
        marks[verdict.name].kept_because = std::move(verdict.kept_because);
    }
    // The next backup as it would prune: one more snapshot, made now (no folder is named "").
    candidates.push_back({"", now, next_world.empty() ? "next backup" : next_world});
    // Passing "" as just_made keeps the imagined snapshot itself, so no mark is ever made under
    // the empty name.
    for (const auto& verdict : plan_retention(candidates, rule, now, "")) {
        if (verdict.removed()) marks[verdict.name].pruned_next = true;
    }
    return marks;
}

std::string retention_summary(const RetentionRule& rule) {
    std::string line = "Keeps the newest " + std::to_string(rule.limit) + " of all worlds together";
    if (rule.keeps_history()) {
        std::vector<std::string> parts;
        if (rule.daily > 0) parts.push_back("one a day for " + plural(rule.daily, "day"));
        if (rule.weekly > 0) parts.push_back("one a week for " + plural(rule.weekly, "week"));
        if (rule.monthly > 0) parts.push_back("one a month for " + plural(rule.monthly, "month"));
        line += " and, of each world, ";
        for (std::size_t i = 0; i < parts.size(); ++i) {
            // Three parts read "A, B and C", two read "A and B".
            line += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
        }
    }
    return line +
           ". Each world also keeps its newest and its newest good one (renamed snapshots stay with their "
           "world), \"before restore\" ones stay " +
           std::to_string(BEFORE_RESTORE_DAYS) + " days, and pinned ones never count.";
}

std::string retention_hint(const RetentionRule& rule) {
    return rule.keeps_history() ? "of all worlds + history" : "of all worlds together";
}

std::size_t apply_retention(const fs::path& backup_root, const std::string& just_made, const RetentionRule& rule,
                            const LocalDateTime& now, SnapshotStore& store,
                            const std::function<bool(const std::string& folder_name)>& in_use) {
    auto candidates = retention_candidates(snapshot_folder_names(backup_root), store, in_use);
    std::size_t removed = 0;
    for (const auto& verdict : plan_retention(candidates, rule, now, just_made)) {
        if (!verdict.removed()) break;  // the removed ones come first
        try {
            // Out of the list at once, whole or not at all: a kill mid-way leaves a staging folder.
            drop_tree(backup_root / path_from_utf8(verdict.name));
            // Erased only once the folder is gone from the list, so one that could not be dropped
            // keeps its pin and check result. Only the caller's `store` object changes here.
            store.snapshots.erase(verdict.name);
            ++removed;
        } catch (const fs::filesystem_error&) {
            // Still whole under its name; the next pass counts it again.
        }
    }
    return removed;
}

}  // namespace quarn
