// Both programs carry their application manifests: the 260-character path limit lifted, no
// elevation; the desktop program also per-monitor DPI awareness, its icon and the GUI subsystem.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace quarn {
namespace {

// The program's manifest (resource 1 of type RT_MANIFEST); empty when it has none.
std::string manifest_of(const std::filesystem::path& program) {
    HMODULE image =
        ::LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!image) return {};
    std::string manifest;
    if (HRSRC found = ::FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
        if (const char* bytes = static_cast<const char*>(::LockResource(::LoadResource(image, found))))
            manifest.assign(bytes, ::SizeofResource(image, found));
    }
    ::FreeLibrary(image);
    return manifest;
}

bool has_icon(const std::filesystem::path& program) {
    HMODULE image =
        ::LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!image) return false;
    const bool found = ::FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14)) != nullptr;  // RT_GROUP_ICON
    ::FreeLibrary(image);
    return found;
}

// The subsystem field of the program's PE header.
WORD subsystem_of(const std::filesystem::path& program) {
    HMODULE image = ::LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!image) return 0;
    // A data-file mapping is marked in the handle's low bits.
    auto* base = reinterpret_cast<const BYTE*>(reinterpret_cast<ULONG_PTR>(image) & ~ULONG_PTR{3});
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const WORD subsystem = nt->OptionalHeader.Subsystem;
    ::FreeLibrary(image);
    return subsystem;
}

constexpr const char* LONG_PATHS =
    "<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true</longPathAware>";

TEST(ProgramManifest, TheCommandLineAsksForLongPathsAndAsInvoker) {
    const std::string manifest = manifest_of(QUARN_CLI_PATH);
    EXPECT_NE(manifest.find(LONG_PATHS), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
    EXPECT_EQ(subsystem_of(QUARN_CLI_PATH), IMAGE_SUBSYSTEM_WINDOWS_CUI);
}

TEST(ProgramManifest, TheDesktopProgramIsAGuiProgramAwareOfEachMonitorsDpi) {
    const std::string manifest = manifest_of(QUARN_PROGRAM_PATH);
    EXPECT_NE(manifest.find(LONG_PATHS), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
    EXPECT_NE(manifest.find(">PerMonitorV2</dpiAwareness>"), std::string::npos);
    EXPECT_TRUE(has_icon(QUARN_PROGRAM_PATH));
    EXPECT_EQ(subsystem_of(QUARN_PROGRAM_PATH), IMAGE_SUBSYSTEM_WINDOWS_GUI);
    // The loader it needs at run time sits beside it.
    EXPECT_TRUE(
        std::filesystem::exists(std::filesystem::path(QUARN_PROGRAM_PATH).parent_path() / "WebView2Loader.dll"));
}

}  // namespace
}  // namespace quarn
