/*
 * Checks that StatusChannel discards what is sent before a window is attached and passes later
 * messages and page calls on to it. The recording window lists what reached it, in order.
 */
#include "core/status_channel.h"

#include <gtest/gtest.h>

#include "support/fakes.h"

namespace quarn {
namespace {

TEST(StatusChannel, DropsDeliveriesBeforeAReceiverExists) {
    StatusChannel channel;
    channel.push_status("dropped", "--warning");  // must not throw
    // The result tells the caller whether the call got through; with no window it cannot.
    EXPECT_FALSE(channel.page_call("resetActions"));

    auto window = std::make_shared<test::RecordingWindow>();
    channel.attach(window);
    channel.push_status("Snapshot Saved & Synced!", "--success");
    window->fail_page_call("refreshArchivesUI");
    EXPECT_TRUE(channel.page_call("resetActions"));
    EXPECT_FALSE(channel.page_call("refreshArchivesUI"));
    // The list starts with the message sent after attach, so the dropped one was not kept for
    // later. The failed call is listed as well, since it did reach the window.
    EXPECT_EQ(window->events(),
              (std::vector<test::PageEvent>{test::status_event("Snapshot Saved & Synced!", "--success"),
                                            test::call_event("resetActions"), test::call_event("refreshArchivesUI")}));
}

}  // namespace
}  // namespace quarn
