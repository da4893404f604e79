/*
 * Checks the exact bytes a TerminalWindow writes for status lines, progress and the end of a job.
 * Each window gets an Output over two string streams, and the Terminal flags and the JSON switch
 * passed with it decide the form: a redrawn line, coloured text, plain text or JSON events. Text
 * goes to the error stream and JSON to the output stream, so the tests also look at the stream
 * that should stay empty. The order of calls matters, since what is drawn last decides whether a
 * line must be cleared first.
 */
#include "cli/terminal_window.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/fakes.h"

namespace quarn {
namespace {

// Each redraw starts with a carriage return and ends with the erase-to-end-of-line code, so a
// shorter line leaves no tail of a longer one. 1048576 of 4194304 bytes gives 25%.
TEST(TerminalWindowProgress, OneLineRedrawnOnATerminalAndClearedBeforeTheNextLine) {
    std::ostringstream out, err;
    Terminal terminal;
    terminal.progress_line = true;
    TerminalWindow window(std::make_shared<Output>(out, err, false, terminal));
    window.status("Direct Snapshot Engine Active...", "--warning");
    window.progress("backup", "My World", JobProgress{1048576, 4194304, 3, 12});
    window.progress("backup", "My World", JobProgress{4194304, 4194304, 12, 12});
    // With a progress line showing, the status must wipe it first; the first status above had
    // nothing to wipe and starts without the codes.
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

// The rate counts only bytes moved since the job's first report. After one second that is 2 MB
// with 88 MB left, hence 44 s; counting the first 10 MB as well would promise about 7 s.
TEST(TerminalWindowProgress, TheTimeLeftAtTheRateSinceTheJobsFirstFiguresFromItsFirstSecondOn) {
    std::ostringstream out, err;
    Terminal terminal;
    terminal.progress_line = true;
    auto clock = std::make_shared<test::FakeClock>();
    TerminalWindow window(std::make_shared<Output>(out, err, false, terminal, clock));
    const std::uintmax_t mb = 1048576;
    window.progress("push", "", JobProgress{10 * mb, 100 * mb, 1, 10});  // what needed no sending
    clock->advance(0.5);
    window.progress("push", "", JobProgress{11 * mb, 100 * mb, 2, 10});  // too early to tell
    clock->advance(0.5);
    window.progress("push", "", JobProgress{12 * mb, 100 * mb, 2, 10});  // 2 MB a second: 44 s
    // One minute since the first report: 10 MB moved and 80 MB left make 480 seconds, shown as 8
    // min.
    clock->advance(59);
    window.progress("push", "", JobProgress{20 * mb, 100 * mb, 3, 10});  // 10 MB a minute: 8 min
    window.progress("pull", "W", JobProgress{1 * mb, 2 * mb, 1, 2});     // another job: timed afresh
    // A full second passes, so the missing time on the last line comes from having no bytes left,
    // not from being too early.
    clock->advance(1);
    window.progress("pull", "W", JobProgress{2 * mb, 2 * mb, 2, 2});  // done: nothing left to time
    window.job_ended("pull", "W", JobOutcome::succeeded, "");
    EXPECT_EQ(err.str(),
              "\r10% 10.0 MB of 100.0 MB, 1 of 10 files\x1b[K"
              "\r11% 11.0 MB of 100.0 MB, 2 of 10 files\x1b[K"
              "\r12% 12.0 MB of 100.0 MB, 2 of 10 files, 44 s left\x1b[K"
              "\r20% 20.0 MB of 100.0 MB, 3 of 10 files, 8 min left\x1b[K"
              "\r50% 1.0 MB of 2.0 MB, 1 of 2 files\x1b[K"
              "\r100% 2.0 MB of 2.0 MB, 2 of 2 files\x1b[K"
              "\r\x1b[K");
}

// The detail is the last argument of job_ended and comes out after the status. In JSON the page
// events stand between the two.
TEST(TerminalWindowDetail, FollowsTheStatusLineDimmedOnATerminalAsItIsOnAPipeAndAsAnEventInJson) {
    Terminal colours;
    // Only colour is switched on here; the codes expected are green for the success status and dim
    // for the detail.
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

// The JSON event carries the raw byte and file counts, with no percentage or rounding to MB.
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
    // Joining both streams checks in one go that neither received anything.
    EXPECT_EQ(plain_out.str() + plain_err.str(), "");
}

}  // namespace
}  // namespace quarn
