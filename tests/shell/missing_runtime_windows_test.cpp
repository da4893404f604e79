// What the program tells the user when the WebView2 runtime is missing or too old, and when.
#include <gtest/gtest.h>

#include "core/json.h"
#include "shell/missing_runtime_webview2.h"

namespace quarn {
namespace {

// A default RuntimeProblem stands for a runtime that is absent, one built from a version string
// for a runtime that is too old. The second kind carries its version inside the key, which is what
// later lets two old versions count as two problems.
TEST(MissingRuntime, TheNoticeSaysWhatIsMissingAndOffersTheDownload) {
    const RuntimeProblem missing{};
    EXPECT_EQ(missing.key(), "missing");
    EXPECT_NE(missing.message().find("not installed"), std::string::npos);
    const RuntimeProblem old{"90.0.818.66"};
    EXPECT_EQ(old.key(), "too old: 90.0.818.66");
    EXPECT_NE(old.message().find("90.0.818.66"), std::string::npos);
    // The message has to name both the version found and the one required.
    EXPECT_NE(old.message().find(MINIMUM_RUNTIME_VERSION), std::string::npos);
    for (const auto& problem : {missing, old}) {
        EXPECT_NE(problem.message().find("keeps running"), std::string::npos);
        EXPECT_NE(problem.message().find("download page"), std::string::npos);
    }
}

TEST(MissingRuntime, TheUserIsToldOncePerProblem) {
    const RuntimeProblem missing{}, old{"90.0.818.66"}, older{"86.0.616.0"};
    struct Case {
        Json record;
        // Refers to the locals above, which outlive the array.
        const RuntimeProblem& problem;
        bool due;
    };
    const Case cases[] = {
        {Json::object(), missing, true},
        {Json{{RUNTIME_NOTICE_KEY, "missing"}}, missing, false},
        {Json{{RUNTIME_NOTICE_KEY, "missing"}}, old, true},  // a new problem is told again
        {Json{{RUNTIME_NOTICE_KEY, "too old: 90.0.818.66"}}, old, false},
        {Json{{RUNTIME_NOTICE_KEY, "too old: 90.0.818.66"}}, older, true},
        {Json{{RUNTIME_NOTICE_KEY, true}}, missing, true},  // not one of ours
    };
    for (const auto& c : cases) {
        EXPECT_EQ(notice_is_due(c.record, c.problem), c.due) << c.record.dump() << " / " << c.problem.key();
    }
}

}  // namespace
}  // namespace quarn
