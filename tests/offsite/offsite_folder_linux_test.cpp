// A folder target as Linux shows it: the bytes a push writes, counted by the kernel; a target
// whose copies cannot share files; and a target on a small file system that fills up. The
// mounts need root (or a container allowed to mount); without that the tests say so and skip.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "offsite/offsite_folder_fixture.h"
#include "offsite/offsite_jobs.h"
#include "offsite/tree_hash.h"
#include "platform/program_run.h"
#include "support/file_identity.h"
#include "trees/tree_plan.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

// What this process has written through write(), copy_file_range() and the like, as the kernel
// counts it ("wchar" of /proc/self/io, all threads together).
std::uintmax_t bytes_written_by_process() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uintmax_t value = 0;
    while (io >> key >> value) {
        if (key == "wchar:") return value;
    }
    throw std::runtime_error("/proc/self/io has no wchar");
}

// The bytes of the files of `copy` that are not the very files of `earlier` at the same place.
std::uintmax_t bytes_not_shared(const fs::path& copy, const fs::path& earlier) {
    std::uintmax_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(copy)) {
        if (!entry.is_regular_file()) continue;
        const fs::path before = earlier / entry.path().lexically_relative(copy);
        if (!fs::exists(before) || test::file_identity(before) != test::file_identity(entry.path()))
            bytes += entry.file_size();
    }
    return bytes;
}

// A tmpfs of `bytes` at `folder` for as long as the object lives.
class SmallFileSystem {
public:
    SmallFileSystem(fs::path folder, std::uintmax_t bytes) : folder_(std::move(folder)) {
        fs::create_directories(folder_);
        const std::string options = "size=" + std::to_string(bytes);
        if (::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) != 0) refused_ = std::strerror(errno);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    ~SmallFileSystem() {
        if (refused_.empty()) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    // Why it could not be mounted; empty once mounted.
    const std::string& refused() const { return refused_; }

private:
    fs::path folder_;
    std::string refused_;
};

#define SKIP_UNLESS_MOUNTED(mount)                                                        \
    if (!(mount).refused().empty())                                                       \
    GTEST_SKIP() << "mounting a small tmpfs is not permitted here (" << (mount).refused() \
                 << "): this test needs root or a container allowed to mount"

class OffsiteFolderLinuxTest : public OffsiteFolderTest {
protected:
    // Runs a push of what waits and gives the bytes this process wrote meanwhile.
    std::uintmax_t push_counting_bytes() {
        new_window();
        const std::uintmax_t before = bytes_written_by_process();
        api().push_offsite(std::nullopt);
        api().wait_for_jobs();
        return bytes_written_by_process() - before;
    }
    // Makes a snapshot while the target is away, so that its copy waits for the next push.
    std::string snapshot_while_away() {
        const fs::path away = target_.parent_path() / "away";
        fs::rename(target_, away);
        std::string name = snapshot();
        fs::rename(away, target_);
        return name;
    }
};

TEST_F(OffsiteFolderLinuxTest, ASecondPushOfAnUnchangedWorldWritesNoFileBytesAndAChangedTableIsWritten) {
    add();
    const std::string first = snapshot();
    const std::string second = snapshot_while_away();
    // The store, the marker and the record are all a push of an unchanged world writes.
    const std::uintmax_t written = push_counting_bytes();
    EXPECT_LT(written, 16u * 1024) << "a second push of an unchanged world wrote " << written << " bytes";
    EXPECT_EQ(bytes_not_shared(target_ / second, target_ / first), 0u);
    EXPECT_TRUE(queued(second).copied);
    EXPECT_FALSE(first_difference(backup_root() / second, target_ / second));

    // A table rewritten at the same size: its bytes are written, no others, and the copy before keeps its own.
    const std::string table(300'000, 'c');
    test::write_file(world_ / "db" / "000010.ldb", table);
    const std::string third = snapshot_while_away();
    const std::uintmax_t changed = push_counting_bytes();
    EXPECT_GE(changed, table.size());
    EXPECT_LT(changed, table.size() + 16u * 1024);
    EXPECT_EQ(bytes_not_shared(target_ / third, target_ / second), table.size());
    EXPECT_FALSE(first_difference(backup_root() / third, target_ / third));
    EXPECT_FALSE(first_difference(backup_root() / second, target_ / second));
}

TEST_F(OffsiteFolderLinuxTest, WhereTheCopiesCannotShareFilesEveryFileIsCopiedAndTheCopyIsWhole) {
    add();
    const std::string first = snapshot();
    // The previous copy on a file system of its own: no link reaches it from the new copy.
    const fs::path kept = root() / "kept";
    fs::copy(target_ / first, kept, fs::copy_options::recursive);
    SmallFileSystem mount(target_ / first, 8u << 20);
    SKIP_UNLESS_MOUNTED(mount);
    fs::copy(kept, target_ / first, fs::copy_options::recursive);
    test::write_file(world_ / "db" / "000011.ldb", "a new table");
    const std::string second = snapshot();
    EXPECT_TRUE(queued(second).copied) << testing::PrintToString(window_->statuses());
    EXPECT_FALSE(first_difference(backup_root() / second, target_ / second));
    EXPECT_EQ(bytes_not_shared(target_ / second, target_ / first), plan_tree(backup_root() / second).bytes);
}

// Fills the file system of `folder` up to all but `left` bytes with one file, which it gives.
fs::path fill_up(const fs::path& folder, std::uintmax_t left) {
    struct statvfs facts {};
    if (::statvfs(folder.c_str(), &facts) != 0) throw std::runtime_error("statvfs " + folder.string());
    const std::uintmax_t free = static_cast<std::uintmax_t>(facts.f_bavail) * facts.f_frsize;
    const fs::path filler = folder / "filler";
    test::write_file(filler, std::string(free > left ? free - left : 0, 'f'));
    return filler;
}

// A target on a small file system that fills up, as a folder and as an rclone ":local:" remote:
// the copy that does not fit is never listed as whole, the line says the target is full, the copy
// stays queued, the snapshots here are untouched, and once room is made the next push completes it.
TEST_F(OffsiteFolderLinuxTest, ATargetThatFillsUpKeepsTheCopyQueuedAndListsNothingHalfAndTheNextPushCompletesIt) {
    const bool have_rclone = find_on_path("rclone").has_value();
    struct Case {
        std::string kind;
        std::string address;  // the target's text; "" for the fixture's folder on the small disk
    };
    std::vector<Case> cases = {{"folder", ""}};
    if (have_rclone) cases.push_back({"rclone", "rclone::local:"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const fs::path disk = root() / ("small " + c.kind);
        SmallFileSystem mount(disk, 2u << 20);
        SKIP_UNLESS_MOUNTED(mount);
        const fs::path copies = disk / "copies";
        fs::create_directories(copies);
        const std::string address = c.address.empty() ? utf8_of(copies) : c.address + utf8_of(copies);
        start_afresh();
        publish_world("Sky Farm", world_);
        api().add_offsite_target(address, 5);
        auto remote = [&] {
            std::vector<std::string> names;
            for (const Json& copy : api().get_remote_snapshots(address)) names.push_back(copy.at("name"));
            return names;
        };
        auto waiting = [&](const std::string& name) {
            return read_store(StorePlace{backup_root(), {}}).facts_of(name).offsite[address];
        };
        const std::string first = snapshot();
        ASSERT_TRUE(waiting(first).copied) << testing::PrintToString(window_->statuses());

        const fs::path filler = fill_up(disk, 100'000);
        test::write_file(world_ / "db" / "000012.ldb", std::string(400'000, 'n'));
        const std::string second = snapshot();
        const std::vector<std::string> lines = window_->statuses();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.starts_with("Off-site Error: ") && line.find("is full") != std::string::npos;
        })) << testing::PrintToString(lines);
        OffsiteCopy queued_copy = waiting(second);
        EXPECT_FALSE(queued_copy.copied);
        EXPECT_EQ(queued_copy.tries, 1);
        EXPECT_NE(queued_copy.why_waiting.find("is full"), std::string::npos) << queued_copy.why_waiting;
        EXPECT_EQ(remote(), std::vector<std::string>{first});
        // The snapshots here are as they were made.
        EXPECT_FALSE(first_difference(world_, backup_root() / second));
        EXPECT_FALSE(first_difference(backup_root() / first, copies / first));

        fs::remove(filler);
        new_window();
        api().push_offsite(std::nullopt);
        api().wait_for_jobs();
        EXPECT_TRUE(waiting(second).copied) << testing::PrintToString(window_->statuses());
        EXPECT_EQ(remote(), (std::vector<std::string>{second, first}));
        EXPECT_FALSE(first_difference(backup_root() / second, copies / second));
        fs::remove(world_ / "db" / "000012.ldb");
        api().remove_offsite_target(address);
        end_api();
        fs::remove_all(backup_root());
    }
    if (!have_rclone) GTEST_SKIP() << "the folder target was tried; rclone is not installed for the remote";
}

}  // namespace
}  // namespace quarn
