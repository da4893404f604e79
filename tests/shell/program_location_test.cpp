/*
 * Checks how the program finds its resource files: beside an installed executable when the share
 * folder is there, otherwise in the current working folder.
 */
#include <gtest/gtest.h>

#include "shell/program_location.h"
#include "support/sandbox.h"

namespace quarn {
namespace {

class ProgramLocation : public test::SandboxTest {};

TEST_F(ProgramLocation, OnlyAnInstalledLayoutIsThePackagedProgram) {
    std::filesystem::path prefix = root() / "prefix";
    test::write_file(prefix / "bin" / "quarn-backup-tavorin", "");
    // The executable alone is not enough; without the share folder there is no packaged program.
    EXPECT_EQ(packaged_resource_folder(prefix / "bin" / "quarn-backup-tavorin"), std::nullopt);

    test::write_file(prefix / "share" / "quarn-backup-tavorin" / "index.html", "<html>");
    EXPECT_EQ(packaged_resource_folder(prefix / "bin" / "quarn-backup-tavorin"),
              prefix / "share" / "quarn-backup-tavorin");
    EXPECT_EQ(packaged_resource_folder(""), std::nullopt);
}

TEST_F(ProgramLocation, ADevelopmentRunReadsFromTheWorkingFolderAtTheMomentOfTheCall) {
    // The test binary sits in the build tree, which has no installed layout.
    ASSERT_FALSE(is_packaged_run());
    // The working folder belongs to the whole process, so it is put back before the second check.
    std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(root());
    // Canonical, because the system may report the folder with symbolic links resolved.
    EXPECT_EQ(get_resource_path("logo.ico"), (std::filesystem::canonical(root()) / "logo.ico").string());
    std::filesystem::current_path(before);
    EXPECT_EQ(get_resource_path("index.html"), (before / "index.html").string());
}

}  // namespace
}  // namespace quarn
