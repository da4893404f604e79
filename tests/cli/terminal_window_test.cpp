#include "cli/terminal_window.h"

#include <gtest/gtest.h>

#include <sstream>

namespace quarn {
namespace {

TEST(TerminalWindowProgress, OneLineRedrawnOnATerminalAndClearedBeforeTheNextLine) {
    std::ostringstream out, err;
    Terminal terminal;
    terminal.progress_line = true;
    TerminalWindow window(std::make_shared<Output>(out, err, false, terminal));
    window.status("Direct Snapshot Engine Active...", "--warning");
    window.progress("backup", "My World", JobProgress{1048576, 4194304, 3, 12});
    window.progress("backup", "My World", JobProgress{4194304, 4194304, 12, 12});
    window.status("Snapshot Saved & Synced!", "--success");
    window.progress("backup", "My World", JobProgress{4194304, 4194304, 12, 12});
    window.job_ended("backup", "My World", JobOutcome::succeeded, "");
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(),
              "Direct Snapshot Engine Active...\n"
              "\r25% 1.0 MB of 4.0 MB, 3 of 12 files\x1b[K"
              "\r100% 4.0 MB of 4.0 MB, 12 of 12 files\x1b[K"
              "\r\x1b[KSnapshot Saved & Synced!\n"
              "\r100% 4.0 MB of 4.0 MB, 12 of 12 files\x1b[K"
              "\r\x1b[K");
}

TEST(TerminalWindowDetail, FollowsTheStatusLineDimmedOnATerminalAsItIsOnAPipeAndAsAnEventInJson) {
    Terminal colours;
    colours.colour_errors = true;
    struct Case {
        bool json;
        Terminal terminal;
        std::string out, err;
    };
    const std::vector<Case> cases = {
        {false, colours, "", "\x1b[32mSnapshot Saved & Synced!\x1b[0m\n\x1b[2mRemoved 1 older snapshot.\x1b[0m\n"},
        {false, Terminal{}, "", "Snapshot Saved & Synced!\nRemoved 1 older snapshot.\n"},
        {true, Terminal{},
         "{\"status\":\"Snapshot Saved & Synced!\",\"color\":\"--success\"}\n{\"page\":\"refreshArchivesUI\"}\n"
         "{\"page\":\"loadAnalyticsUI\"}\n{\"page\":\"resetActions\"}\n{\"detail\":\"Removed 1 older snapshot.\"}\n",
         ""},
    };
    for (const auto& c : cases) {
        std::ostringstream out, err;
        TerminalWindow window(std::make_shared<Output>(out, err, c.json, c.terminal));
        window.status("Snapshot Saved & Synced!", "--success");
        window.job_ended("backup", "My World", JobOutcome::succeeded, "Removed 1 older snapshot.");
        EXPECT_EQ(out.str(), c.out);
        EXPECT_EQ(err.str(), c.err);
    }
}

TEST(TerminalWindowProgress, JsonGivesOneProgressEventPerReportAndAPipeNoLine) {
    std::ostringstream out, err;
    TerminalWindow json(std::make_shared<Output>(out, err, true, Terminal{}));
    json.progress("restore", "W_2024_01_05_144502", JobProgress{5, 10, 1, 2});
    EXPECT_EQ(out.str(),
              "{\"progress\":{\"kind\":\"restore\",\"subject\":\"W_2024_01_05_144502\",\"bytes_done\":5,"
              "\"bytes_total\":10,\"files_done\":1,\"files_total\":2}}\n");
    // Standard error that is no terminal keeps lines of text only.
    std::ostringstream plain_out, plain_err;
    TerminalWindow quiet(std::make_shared<Output>(plain_out, plain_err, false, Terminal{}));
    quiet.progress("backup", "W", JobProgress{5, 10, 1, 2});
    EXPECT_EQ(plain_out.str() + plain_err.str(), "");
}

}  // namespace
}  // namespace quarn
