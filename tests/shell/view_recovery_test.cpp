#include "shell/view_recovery.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

using namespace std::chrono_literals;

TEST(RecoveryBudget, AllowsAFewInAnySpanAndMoreOnceTheOldOnesAreOld) {
    RecoveryBudget budget(3, 60s);
    const RecoveryBudget::Clock::time_point start{};
    EXPECT_TRUE(budget.allow(start));
    EXPECT_TRUE(budget.allow(start + 10s));
    EXPECT_TRUE(budget.allow(start + 20s));
    EXPECT_FALSE(budget.allow(start + 30s));  // a fourth within the minute
    EXPECT_FALSE(budget.allow(start + 59s));
    EXPECT_TRUE(budget.allow(start + 60s));   // the first is a minute old
    EXPECT_FALSE(budget.allow(start + 61s));  // refusals were not counted, the others still are
    EXPECT_TRUE(budget.allow(start + 70s));
}

}  // namespace
}  // namespace quarn
