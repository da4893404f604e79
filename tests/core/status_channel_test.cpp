/*
 * Checks how a status channel passes messages and the ends of jobs to a window, which it gets by
 * calling a function. With no window, or a function that throws, a message is dropped and the
 * sender goes on. With a window, each end of a job becomes a fixed row of page calls that depends
 * on its kind and outcome.
 */
#include "core/status_channel.h"

#include <gtest/gtest.h>

#include "support/fakes.h"

namespace quarn {
namespace {

TEST(StatusChannel, DropsDeliveriesWhileThereIsNoReceiver) {
    std::shared_ptr<test::RecordingWindow> window;
    // Captures the pointer by reference, so the window set later in the test is found by the same
    // channel.
    StatusChannel channel([&window] { return window; });
    channel.push_status("dropped", "--warning");  // must not throw
    channel.job_ended("backup", "W", JobOutcome::succeeded);
    // Made without any function to ask for a window, and it must drop messages just the same.
    StatusChannel none;
    none.push_status("dropped", "--warning");

    window = std::make_shared<test::RecordingWindow>();
    channel.push_status("Snapshot Saved & Synced!", "--success");
    // Only the last message is there: the earlier ones were dropped and not kept for later.
    EXPECT_EQ(window->events(),
              (std::vector<test::PageEvent>{test::status_event("Snapshot Saved & Synced!", "--success")}));
    EXPECT_TRUE(window->endings().empty());
}

TEST(StatusChannel, AReceiverThatThrowsIsDroppedAndTheSenderGoesOn) {
    // There is nothing to compare afterwards; an exception that got out of either call would fail
    // the test.
    StatusChannel channel([]() -> std::shared_ptr<PageEvents> { throw std::runtime_error("no window"); });
    channel.push_status("dropped", "--warning");
    channel.job_ended("backup", "W", JobOutcome::failed, "detail");
}

TEST(WindowPageCalls, EachEndMakesThePagesCallsInOrderAndAFailingCallChangesNothing) {
    struct Case {
        std::string kind;
        JobOutcome outcome;
        std::vector<test::PageEvent> calls;
    };
    const std::vector<Case> cases = {
        {"backup",
         JobOutcome::succeeded,
         {test::call_event("refreshArchivesUI"), test::call_event("loadAnalyticsUI"),
          test::call_event("resetActions")}},
        {"backup", JobOutcome::failed, {test::call_event("resetActions")}},
        {"backup", JobOutcome::refused, {test::call_event("resetActions")}},
        {"restore", JobOutcome::succeeded, {test::call_event("resetActions")}},
        {"export", JobOutcome::succeeded, {test::call_event("resetActions")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        auto window = std::make_shared<test::RecordingWindow>();
        // This is the first call after a backup that succeeded, so its failure must not keep the
        // two after it from being made.
        window->fail_page_call("refreshArchivesUI");
        window->fail_page_call("resetActions");
        StatusChannel channel([window] { return window; });
        channel.job_ended(c.kind, "W", c.outcome, "Removed 1 older snapshot.");
        // The window records a call even when it is set to fail, so the full list is expected.
        EXPECT_EQ(window->events(), c.calls);
        EXPECT_EQ(window->endings(), (std::vector<test::JobEnding>{{c.kind, "W", c.outcome}}));
        EXPECT_EQ(window->details(), std::vector<std::string>{"Removed 1 older snapshot."});
    }
    auto window = std::make_shared<test::RecordingWindow>();
    StatusChannel channel([window] { return window; });
    // These two are not ends of jobs; each makes one page call and no resetActions.
    channel.play_time_counted();
    channel.backup_root_changed();
    EXPECT_EQ(window->events(), (std::vector<test::PageEvent>{test::call_event("loadAnalyticsUI"),
                                                              test::call_event("refreshArchivesUI")}));
}

}  // namespace
}  // namespace quarn
