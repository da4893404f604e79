/*
 * Checks when a server backup falls due, by feeding BackupTriggers console lines and made-up times
 * instead of waiting on a real clock. Connect and disconnect lines go through take_line, which
 * keeps the player count and returns true when a logout calls for a backup. The interval and daily
 * rules are polled through due, which takes a moment and the minute of the day. The last test
 * covers how the rules are read from settings.
 */
#include "server/backup_triggers.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

using namespace std::chrono_literals;
using Moment = BackupTriggers::Moment;

const Moment START{std::chrono::seconds{1'800'000'000}};

TEST(BackupTriggers, EveryFewMinutesOnlyWhilePlayersAreOn) {
    TriggerRules rules;
    rules.every_minutes = 30;
    BackupTriggers triggers(rules, START);
    EXPECT_FALSE(triggers.due(START + 2h, 0));  // nobody on
    EXPECT_FALSE(triggers.take_line("Player connected: Steve, xuid: 1", START + 2h));
    EXPECT_FALSE(triggers.due(START + 2h + 29min, 0));  // counted from the first player on
    EXPECT_TRUE(triggers.due(START + 2h + 30min, 0));
    triggers.backed_up(START + 2h + 30min);
    EXPECT_FALSE(triggers.due(START + 2h + 59min, 0));
    // Alex joins 29 minutes after the backup at 2h30. A second player must not restart the count,
    // so the next one still falls due at 3h.
    EXPECT_FALSE(triggers.take_line("Player connected: Alex, xuid: 2", START + 2h + 59min));
    EXPECT_EQ(triggers.players(), 2u);
    EXPECT_TRUE(triggers.due(START + 3h, 0));
}

TEST(BackupTriggers, TheLastPlayerLeavingMakesOneDue) {
    BackupTriggers triggers(TriggerRules{}, START);
    // An unknown name leaves nobody on, yet this must not pass for a last logout.
    EXPECT_FALSE(triggers.take_line("Player disconnected: Nobody, xuid: 9", START));  // never came
    triggers.take_line("Player connected: Steve, xuid: 1", START);
    triggers.take_line("Player connected: Alex, xuid: 2", START);
    EXPECT_FALSE(triggers.take_line("Player disconnected: Steve, xuid: 1", START + 1min));
    EXPECT_TRUE(triggers.take_line("Player disconnected: Alex, xuid: 2", START + 2min));
    EXPECT_EQ(triggers.players(), 0u);

    TriggerRules off;
    off.on_last_logout = false;
    BackupTriggers quiet(off, START);
    quiet.take_line("Player connected: Steve, xuid: 1", START);
    EXPECT_FALSE(quiet.take_line("Player disconnected: Steve, xuid: 1", START + 1min));
}

TEST(BackupTriggers, DailyOnceTheTimePassesMidnightIncluded) {
    TriggerRules rules;
    rules.daily_minute = 4 * 60 + 30;  // 04:30
    BackupTriggers triggers(rules, START);
    EXPECT_FALSE(triggers.due(START, 4 * 60 + 29));  // the first look only notes the time
    EXPECT_TRUE(triggers.due(START + 1min, 4 * 60 + 30));
    // No backed_up call came in between: the true answer above already used up today's 04:30. With
    // nobody on, the interval rule stays out of these checks.
    EXPECT_FALSE(triggers.due(START + 2min, 4 * 60 + 31));
    EXPECT_FALSE(triggers.due(START + 2min, 23 * 60 + 59));
    // A look that comes late still takes it, across midnight too.
    rules.daily_minute = 0;
    BackupTriggers midnight(rules, START);
    // The minute drops from 1438 to 3 between the two looks, so a plain "was before, is now after"
    // comparison would miss minute 0.
    midnight.due(START, 23 * 60 + 58);
    EXPECT_TRUE(midnight.due(START + 5min, 3));
}

TEST(BackupTriggers, RulesComeFromTheSettings) {
    TriggerRules defaults = TriggerRules::from_settings(Json::object());
    EXPECT_EQ(defaults.every_minutes, 30);
    EXPECT_TRUE(defaults.on_last_logout);
    EXPECT_TRUE(defaults.before_stop);
    EXPECT_FALSE(defaults.daily_minute);
    // An explicit 0 has to survive as 0 and not fall back to the default 30.
    TriggerRules set = TriggerRules::from_settings(Json{{"server_backup_minutes", 0},
                                                        {"server_backup_on_logout", false},
                                                        {"server_backup_daily", "23:05"},
                                                        {"server_backup_before_stop", false}});
    EXPECT_EQ(set.every_minutes, 0);
    EXPECT_FALSE(set.on_last_logout);
    EXPECT_EQ(set.daily_minute, 23 * 60 + 5);
    EXPECT_FALSE(set.before_stop);
    // Hours stop at 23 and minutes at 59, and both need two digits with a colon between.
    for (const char* wrong : {"24:00", "7:05", "07:60", "0705", "ab:cd", ""})
        EXPECT_EQ(minute_of_day(wrong), std::nullopt) << wrong;
}

}  // namespace
}  // namespace quarn
