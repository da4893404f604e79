#pragma once
// The real `quarn` program, run to its end in the test's environment.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/json.h"
#include "support/run_program.h"

namespace quarn::test {

inline ProgramRun run_quarn(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), QUARN_CLI_PATH);
    return run_program(arguments);
}

// The catalogue as `quarn --json snapshots` lists it, newest first.
inline std::vector<std::string> listed_snapshots() {
    ProgramRun run = run_quarn({"--json", "snapshots"});
    EXPECT_EQ(run.exit_code, 0) << run.output;
    const Json printed = Json::parse(run.output);
    std::vector<std::string> names;
    for (const auto& record : printed.at("result")) names.push_back(record.at("name").get<std::string>());
    return names;
}

}  // namespace quarn::test
