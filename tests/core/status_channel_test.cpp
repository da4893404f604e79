#include "core/status_channel.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "support/fakes.h"

namespace quarn {
namespace {

TEST(StatusScript, EscapesEveryCharacterThatCouldEndOrAlterTheLiteral) {
    struct Case {
        std::string message;
        std::string expected_literal;
    };
    const std::vector<Case> cases = {
        {"plain", "\"plain\""},
        {"it's \"quoted\"", "\"it's \\\"quoted\\\"\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"line\nbreak\r\n", "\"line\\nbreak\\r\\n\""},
        {"tab\tbell\x07", "\"tab\\tbell\\u0007\""},
        {"sep\xE2\x80\xA8para\xE2\x80\xA9", "\"sep\\u2028para\\u2029\""},
        {"</script><b>", "\"</script><b>\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(status_script(c.message, "--danger"), "updateUIStatus(" + c.expected_literal + ", \"var(--danger)\")")
            << c.message;
        // The literal reads back as exactly the message.
        EXPECT_EQ(Json::parse(script_string_literal(c.message)).get<std::string>(), c.message);
    }
}

TEST(StatusChannel, DropsDeliveriesBeforeAWindowExists) {
    StatusChannel channel;
    channel.push_status("dropped", "--warning");  // must not throw
    EXPECT_FALSE(channel.page_call("resetActions"));

    auto window = std::make_shared<test::RecordingWindow>();
    channel.attach(window);
    channel.push_status("Snapshot Saved & Synced!", "--success");
    window->fail_page_call("refreshArchivesUI");
    EXPECT_TRUE(channel.page_call("resetActions"));
    EXPECT_FALSE(channel.page_call("refreshArchivesUI"));
    EXPECT_EQ(window->events(), (std::vector<test::PageEvent>{test::status_event("Snapshot Saved & Synced!", "--success"),
                                                              test::call_event("resetActions"),
                                                              test::call_event("refreshArchivesUI")}));
}

}  // namespace
}  // namespace quarn
