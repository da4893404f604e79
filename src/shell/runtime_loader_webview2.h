#pragma once
// The WebView2 runtime, reached through the SDK's WebView2Loader.dll shipped beside the program.
// The loader finds the runtime as Microsoft documents it (per machine and per user, the release
// channels, the WEBVIEW2_* overrides and policies); its static library is built for MSVC and does
// not link with MinGW-w64, so the DLL is loaded at run time, and a missing DLL is a missing runtime
// rather than a program that cannot start.
#include <windows.h>
#include <WebView2.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace quarn {

inline constexpr const wchar_t* WEBVIEW2_LOADER_NAME = L"WebView2Loader.dll";

class RuntimeLoader {
public:
    // Loads the loader DLL from `folder` (the program's own, never the search path); nullptr when
    // it is missing or lacks the entry points.
    static std::unique_ptr<RuntimeLoader> load(const std::filesystem::path& folder);

    RuntimeLoader(const RuntimeLoader&) = delete;
    RuntimeLoader& operator=(const RuntimeLoader&) = delete;
    ~RuntimeLoader();

    // The version of the runtime the loader would use ("130.0.2849.80"); std::nullopt when there
    // is none.
    std::optional<std::wstring> runtime_version() const;
    // Negative, zero or positive as `left` is older, the same or newer than `right`; 0 when either
    // is no version.
    int compare_versions(const std::wstring& left, const std::wstring& right) const;
    // Starts making the environment; `done` runs on this thread's message loop.
    HRESULT create_environment(const std::filesystem::path& user_data,
                               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) const;

private:
    using Create = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                            ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
    using Version = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);
    using Compare = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, int*);

    RuntimeLoader(HMODULE module, Create create, Version version, Compare compare)
        : module_(module), create_(create), version_(version), compare_(compare) {}

    HMODULE module_;
    Create create_;
    Version version_;
    Compare compare_;
};

}  // namespace quarn
