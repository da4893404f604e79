// Deleting a snapshot on Windows, where the Recycle Bin (or, without one, a delete asked for good) takes it.
#include <gtest/gtest.h>

#include "support/api_fixture.h"

namespace quarn {
namespace {

class DeleteSnapshotWindows : public test::ApiTest {};

TEST_F(DeleteSnapshotWindows, TheSnapshotGoesWithItsPinAndNothingElse) {
    const std::filesystem::path root = api().get_active_backup_dir();
    const std::string name = "My World_2024_01_05_134502";
    test::write_file(root / name / "db" / "CURRENT", "MANIFEST-1");
    test::write_file(root / "Other_2024_01_05_134502" / "level.dat", "other");
    api().pin_snapshot(name);

    Json deleted = api().delete_snapshot(name, false);
    if (deleted.at("deleted") == false) {
        // No Recycle Bin here: nothing went until it is asked for good.
        EXPECT_EQ(deleted, (Json{{"deleted", false}, {"trash", false}}));
        EXPECT_TRUE(std::filesystem::exists(root / name));
        deleted = api().delete_snapshot(name, true);
        EXPECT_EQ(deleted, (Json{{"deleted", true}, {"trash", false}}));
    }
    EXPECT_FALSE(std::filesystem::exists(root / name));
    EXPECT_EQ(test::read_file(root / "Other_2024_01_05_134502" / "level.dat"), "other");
    const Json listed = api().get_archives_data();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].at("name"), "Other_2024_01_05_134502");
}

}  // namespace
}  // namespace quarn
