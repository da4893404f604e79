#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include "platform/open_folder.h"

namespace quarn {

// The shell's default verb for a folder opens it in Explorer. No command line is built.
bool open_in_file_manager(const std::filesystem::path& folder) {
    // The shell may hand the request to COM; it asks for an apartment on the calling thread.
    HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    // Anything above 32 is success, as ShellExecute has always said.
    auto result =
        reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, nullptr, folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (SUCCEEDED(com)) ::CoUninitialize();
    return result > 32;
}

}  // namespace quarn
