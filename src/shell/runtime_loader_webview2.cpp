/*
 * Loads the WebView2 loader DLL, looks up its three entry points and passes calls on to them. An
 * object exists only when load found them all, so the other methods call the pointers without
 * checking. The module stays loaded as long as the object lives, and the pointers are valid only
 * that long.
 */
#include "shell/runtime_loader_webview2.h"

namespace quarn {

namespace {

template <class Function>
Function entry_point(HMODULE module, const char* name) {
    // GetProcAddress answers with a generic function pointer; the SDK's header gives the real type.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

}  // namespace

std::unique_ptr<RuntimeLoader> RuntimeLoader::load(const std::filesystem::path& folder) {
    const std::filesystem::path dll = folder / WEBVIEW2_LOADER_NAME;
    // A full path and the DLL's own folder for what it loads in turn: nothing from the current folder.
    HMODULE module =
        ::LoadLibraryExW(dll.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (!module) return nullptr;
    auto create = entry_point<Create>(module, "CreateCoreWebView2EnvironmentWithOptions");
    auto version = entry_point<Version>(module, "GetAvailableCoreWebView2BrowserVersionString");
    auto compare = entry_point<Compare>(module, "CompareBrowserVersions");
    // All or nothing: no object exists yet whose destructor would unload the module, so it is done
    // here.
    if (!create || !version || !compare) {
        ::FreeLibrary(module);
        return nullptr;
    }
    // The constructor is private, which std::make_unique cannot reach.
    return std::unique_ptr<RuntimeLoader>(new RuntimeLoader(module, create, version, compare));
}

RuntimeLoader::~RuntimeLoader() { ::FreeLibrary(module_); }

std::optional<std::wstring> RuntimeLoader::runtime_version() const {
    LPWSTR text = nullptr;
    HRESULT result = version_(nullptr, &text);
    std::optional<std::wstring> version;
    // Copied before the loader's buffer is freed below; an empty text counts as no runtime.
    if (SUCCEEDED(result) && text && *text) version = std::wstring(text);
    if (text) ::CoTaskMemFree(text);
    return version;
}

int RuntimeLoader::compare_versions(const std::wstring& left, const std::wstring& right) const {
    int order = 0;
    // A failed comparison reads the same as equal versions.
    if (FAILED(compare_(left.c_str(), right.c_str(), &order))) return 0;
    return order;
}

HRESULT RuntimeLoader::create_environment(const std::filesystem::path& user_data,
                                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) const {
    return create_(nullptr, user_data.c_str(), nullptr, done);
}

}  // namespace quarn
