/*
 * Watches a real folder and counts the calls: changes to its direct entries must raise the count,
 * while a write deeper down or a change after the watch is destroyed must not. Silence cannot be
 * waited for as an event can, so the count first has to settle and is then compared again after a
 * pause.
 */
#include "platform/folder_watch.h"

#include <gtest/gtest.h>

#include <atomic>

#include "support/sandbox.h"
#include "support/wait.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

class FolderWatchTest : public test::SandboxTest {};

TEST_F(FolderWatchTest, HearsEntriesComeGoAndChangeNameButNotWhatHappensInsideThem) {
    fs::path folder = root() / "backups";
    fs::create_directories(folder / "kept" / "db");
    std::atomic<int> changes{0};
    // The callback raises changes while the test polls it, hence the atomic; changes is declared
    // first so that it outlives the watch.
    auto watch = watch_folder(folder, [&] { ++changes; });
    ASSERT_NE(watch, nullptr);
    struct Step {
        const char* what;
        std::function<void()> change;
    };
    const std::vector<Step> steps = {
        {"a new folder", [&] { fs::create_directories(folder / "World_2024_01_05_144502"); }},
        {"a rename", [&] { fs::rename(folder / "World_2024_01_05_144502", folder / "Mine_2024_01_05_144502"); }},
        {"a removal", [&] { fs::remove_all(folder / "Mine_2024_01_05_144502"); }},
    };
    for (const auto& step : steps) {
        int before = changes;
        step.change();
        // Any increase will do, since one change may bring several calls, such as a rename's old
        // and new names.
        EXPECT_TRUE(test::wait_until([&] { return changes > before; })) << step.what;
    }
    // Let any late event of the removal arrive, then change a file deep inside: no call.
    ASSERT_TRUE(test::wait_until([&] {
        int seen = changes;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return changes == seen;
    }));
    int settled = changes;
    test::write_file(folder / "kept" / "db" / "000005.ldb", "x");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(changes, settled);
    // Once the watch is gone nothing more is heard.
    watch.reset();
    fs::create_directories(folder / "after");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(changes, settled);
}

}  // namespace
}  // namespace quarn
