// quarn.exe carries its application manifest, which lifts the 260-character path limit.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace quarn {
namespace {

TEST(CommandLineManifest, AsksForLongPathsAndAsInvoker) {
    HMODULE program = ::LoadLibraryExW(std::filesystem::path(QUARN_CLI_PATH).c_str(), nullptr,
                                       LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(program, nullptr);
    HRSRC found = ::FindResourceW(program, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(found, nullptr);
    const char* bytes = static_cast<const char*>(::LockResource(::LoadResource(program, found)));
    ASSERT_NE(bytes, nullptr);
    std::string manifest(bytes, ::SizeofResource(program, found));
    ::FreeLibrary(program);
    EXPECT_NE(manifest.find("<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true"
                            "</longPathAware>"),
              std::string::npos);
    EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
}

}  // namespace
}  // namespace quarn
