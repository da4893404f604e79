// Controlled Folder Access told from a folder's own permissions, as far as Wine reaches: an
// "access denied" where this user's permissions let the write happen is the protection's, and the
// failure's detail says what to do; any other failure is not. A folder whose permissions refuse,
// and the protection itself, need a real Windows machine (the README's Windows section).
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>

#include "core/job_failure.h"
#include "platform/folder_protection.h"
#include "support/sandbox.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

class FolderProtection : public test::SandboxTest {};

TEST_F(FolderProtection, AnAccessDeniedWhereThePermissionsAllowTheWriteIsTheProtectionsAndOnlyThat) {
    const fs::path documents = home() / "Documents";
    fs::create_directories(documents);
    const std::error_code denied(ERROR_ACCESS_DENIED, std::system_category());
    struct Case {
        std::error_code error;
        fs::path path;
        bool protection;
    };
    const std::vector<Case> cases = {
        {denied, documents / "World_Backup", true},  // a folder not made yet: its parent's permissions decide
        {denied, documents / "World_Backup" / ".W.partial" / "W" / "level.dat", true},
        {std::make_error_code(std::errc::permission_denied), documents, true},  // as MinGW's std::filesystem says it
        {std::error_code(ERROR_SHARING_VIOLATION, std::system_category()), documents, false},
        {std::error_code(ERROR_DISK_FULL, std::system_category()), documents, false},
        {denied, fs::path(), false},
        {denied, documents / "read-only.txt", false},  // refused by the file's own attribute
    };
    {
        std::ofstream(documents / "read-only.txt") << "x";
        ASSERT_TRUE(::SetFileAttributesW((documents / "read-only.txt").wstring().c_str(), FILE_ATTRIBUTE_READONLY));
    }
    for (const Case& c : cases) {
        EXPECT_EQ(refused_by_folder_protection(c.error, c.path), c.protection) << c.error.message() << " " << c.path;
    }
}

TEST_F(FolderProtection, TheFailuresDetailSaysWhatRefusedTheWriteAndWhatTheUserCanDo) {
    const fs::path folder = home() / "Documents" / "World_Backup";
    fs::create_directories(folder.parent_path());
    auto failure = std::make_exception_ptr(
        fs::filesystem_error("cannot create", folder, std::error_code(ERROR_ACCESS_DENIED, std::system_category())));
    auto hint = folder_protection_hint(failure);
    ASSERT_TRUE(hint);
    EXPECT_EQ(*hint, folder_protection_text(folder));
    for (const char* words : {"Controlled Folder Access", "Windows Security", "Ransomware protection",
                              "Allow an app through Controlled folder access", "choose another backup folder"})
        EXPECT_NE(hint->find(words), std::string::npos) << words;
    EXPECT_NE(hint->find(folder.string()), std::string::npos);
    EXPECT_FALSE(folder_protection_hint(std::make_exception_ptr(std::runtime_error("access denied"))));
    EXPECT_FALSE(folder_protection_hint(std::make_exception_ptr(
        fs::filesystem_error("cannot create", folder, std::error_code(ERROR_DISK_FULL, std::system_category())))));
}

}  // namespace
}  // namespace quarn
