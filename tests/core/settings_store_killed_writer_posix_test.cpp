/*
 * Kills a process at a random moment while it rewrites the settings file without pause, 300 times
 * over, and checks after each kill that the file still parses whole. The last check bounds how
 * many temporary files the killed writers leave behind.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "support/replay_seed.h"
#include "support/settings_fixture.h"

namespace quarn {
namespace {

using test::read_file;
using test::SettingsStoreTest;

TEST_F(SettingsStoreTest, AWriterKilledAtAnyMomentNeverLeavesABrokenFile) {
    store().save_raw_config(default_settings());
    std::mt19937 random(test::replay_seed());
    std::uniform_int_distribution<int> delay_us(0, 3000);
    for (int round = 0; round < 300; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            SettingsStore writer(Locations::from_environment());
            // Has no end, so the child never returns into the test code and leaves only by the
            // kill.
            for (int i = 0;; ++i) {
                writer.update([i](Json& r) {
                    r["analytics_saves"] = i;
                    // Runs from 0 to 6,300 characters and starts again, so the file both grows and
                    // shrinks between writes.
                    r["padding"] = std::string(static_cast<std::size_t>(i % 64) * 100, 'y');
                });
            }
        }
        ::usleep(static_cast<useconds_t>(delay_us(random)));
        ::kill(child, SIGKILL);
        // The child is waited for before the file is read, so nothing is writing any more when it
        // is checked.
        int status = 0;
        ::waitpid(child, &status, 0);
        std::string bytes = read_file(config_file());
        ASSERT_TRUE(parse_settings_text(bytes).has_value()) << "round " << round << ": " << bytes;
    }
    // Each writer sweeps what the killed ones before it left half-written; only the last kills' stay.
    std::vector<std::string> strays;
    for (const std::string& name : test::listing(config_file().parent_path())) {
        if (name.starts_with(".config.json.")) strays.push_back(name);
    }
    EXPECT_LE(strays.size(), 3u) << testing::PrintToString(strays);
}

}  // namespace
}  // namespace quarn
