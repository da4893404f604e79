#pragma once
// The seed of a test that kills or mixes at random: printed on every run, and taken from
// QUARN_TEST_SEED when it is set, so that a failed run can be replayed with its own seed.
#include <gtest/gtest.h>

#include <iostream>
#include <random>
#include <string>

#include "support/environment.h"

namespace quarn::test {

constexpr const char* SEED_VARIABLE = "QUARN_TEST_SEED";

// The seed for this run; also recorded in the test's XML report.
inline unsigned replay_seed() {
    unsigned seed = 0;
    std::optional<std::string> given = get_environment(SEED_VARIABLE);
    if (given && !given->empty()) {
        seed = static_cast<unsigned>(std::stoul(*given));
    } else {
        seed = std::random_device{}();
    }
    ::testing::Test::RecordProperty("seed", std::to_string(seed));
    std::cout << "seed " << seed << " (replay with " << SEED_VARIABLE << "=" << seed << ")" << std::endl;
    return seed;
}

}  // namespace quarn::test
