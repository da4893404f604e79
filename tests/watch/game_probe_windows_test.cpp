// The game probe against real processes: only the exact image name counts.
#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/sandbox.h"
#include "watch/game_probe.h"

namespace quarn {
namespace {

class GameProbeWindows : public test::SandboxTest {};

TEST_F(GameProbeWindows, FindsTheGameByItsExactImageName) {
    // The probe reads the machine's own process list here, so a game already running would spoil
    // the later checks; the assertion ends the test at once.
    ASSERT_FALSE(is_game_running());
    {
        // The inner scope ends the child when game is destroyed, which the last check relies on.
        auto game = test::start_process_named(root() / "game", "Minecraft.Windows.exe");
        EXPECT_TRUE(is_game_running());
    }
    EXPECT_FALSE(is_game_running());
}

TEST_F(GameProbeWindows, AnotherSpellingOfTheNameIsNotTheGame) {
    for (const char* name : {"minecraft.windows.exe", "Minecraft.Windows.exe.exe", "Minecraft.Windows2.exe"}) {
        // Destroyed at the end of each round, so one name is tested at a time.
        auto other = test::start_process_named(root() / name, name);
        EXPECT_FALSE(is_game_running()) << name;
    }
}

}  // namespace
}  // namespace quarn
