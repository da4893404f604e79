#include "platform/folder_watch.h"

#include <gtest/gtest.h>

#include <atomic>

#include "support/sandbox.h"
#include "support/wait.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

// A watch that counts its calls, and how many of them found `marker` in the folder.
class CountedWatch {
public:
    CountedWatch(const fs::path& folder, const fs::path& marker)
        : watch_(watch_folder(folder, [this, marker] {
              std::error_code ignored;
              if (fs::exists(marker, ignored)) ++calls_with_marker_;
              ++calls_;
          })) {}
    bool watching() const { return watch_ != nullptr; }
    int calls() const { return calls_; }
    int calls_with_marker() const { return calls_with_marker_; }
    void end() { watch_.reset(); }

private:
    std::atomic<int> calls_{0};
    std::atomic<int> calls_with_marker_{0};
    std::unique_ptr<FolderWatch> watch_;  // last: its thread counts into the members above
};

class FolderWatchTest : public test::SandboxTest {};

TEST_F(FolderWatchTest, HearsEntriesComeGoAndChangeNameButNotWhatHappensInsideThem) {
    fs::path folder = root() / "backups";
    fs::path marker = folder / "marker";
    fs::create_directories(folder / "kept" / "db");
    CountedWatch watch(folder, marker);
    ASSERT_TRUE(watch.watching());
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
        int before = watch.calls();
        step.change();
        EXPECT_TRUE(test::wait_until([&] { return watch.calls() > before; })) << step.what;
    }

    // A file changes deep inside an entry: no call. A watch of the inner folder hears the change,
    // so the system has reported it by then; a change the outer watch does hear follows, and the
    // watch calls in order: once a call finds the marker, a call for the inner change came first.
    int settled = watch.calls();
    CountedWatch inner(folder / "kept" / "db", marker);
    ASSERT_TRUE(inner.watching());
    test::write_file(folder / "kept" / "db" / "000005.ldb", "x");
    ASSERT_TRUE(test::wait_until([&] { return inner.calls() > 0; }));
    fs::create_directories(marker);
    ASSERT_TRUE(test::wait_until([&] { return watch.calls_with_marker() > 0; }));
    EXPECT_EQ(watch.calls(), settled + 1);

    // Once the watch is gone nothing more is heard: another watch of the folder hears a change
    // made after the end, and the ended one's count stays where it was.
    int at_end = watch.calls();
    CountedWatch after(folder, folder / "after");
    ASSERT_TRUE(after.watching());
    watch.end();
    fs::create_directories(folder / "after");
    ASSERT_TRUE(test::wait_until([&] { return after.calls_with_marker() > 0; }));
    EXPECT_EQ(watch.calls(), at_end);
}

}  // namespace
}  // namespace quarn
