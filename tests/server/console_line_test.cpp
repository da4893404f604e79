/*
 * Puts a table of console lines through console_text and has_log_prefix: the first must give the
 * line without its leading timestamp or level, the second must say whether there was one.
 */
#include "server/console_line.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

TEST(ConsoleLine, TakesOffTimestampsAndLevelsAndLeavesEverythingElse) {
    struct Case {
        const char* line;
        const char* text;
        bool prefixed;
    };
    // Brackets alone do not make a prefix: a folder's name, an empty pair and an unclosed bracket
    // stay as they are. Spaces between prefix and text go, those after the text stay, so "]   warn
    // " gives "warn  ".
    const Case cases[] = {
        {"Data saved. Files are now ready to be copied.", "Data saved. Files are now ready to be copied.", false},
        {"[2027-01-02 06:15:00:123 INFO] Saving...", "Saving...", true},
        {"[2027-01-02 06:15:00:123 INFO] Saving...\r", "Saving...", true},
        {"[INFO] Player connected: Steve, xuid: 1", "Player connected: Steve, xuid: 1", true},
        {"NO LOG FILE! - [2019-04-01 10:00:00 INFO] Server started.", "Server started.", true},
        {"[06:15:00] [Server thread/INFO]: x", "[Server thread/INFO]: x", true},  // a word that is neither stays
        {"[2027-01-02T06:15:00.123Z]   warn  ", "warn  ", true},
        {"[Bedrock level]/db/000005.ldb:12", "[Bedrock level]/db/000005.ldb:12", false},
        {"[] nothing inside", "[] nothing inside", false},
        {"[2027-01-02 unclosed", "[2027-01-02 unclosed", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(console_text(c.line), c.text) << c.line;
        EXPECT_EQ(has_log_prefix(c.line), c.prefixed) << c.line;
    }
}

}  // namespace
}  // namespace quarn
