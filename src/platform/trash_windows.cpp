#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/trash.h"

namespace quarn {

namespace {

using Microsoft::WRL::ComPtr;

// COM for the calling thread while the object lives; the shell's file operation needs it.
class ComApartment {
public:
    ComApartment() : result_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment() {
        if (SUCCEEDED(result_)) ::CoUninitialize();
    }

private:
    HRESULT result_;
};

[[noreturn]] void fail(HRESULT result) { throw std::runtime_error(std::system_category().message(result)); }

// A volume without a Recycle Bin (a network share, some removable drives) would have the shell
// delete for good without asking: it counts as no trash.
bool has_recycle_bin(const std::filesystem::path& path) {
    std::filesystem::path root = std::filesystem::absolute(path).root_path();
    SHQUERYRBINFO info{};
    info.cbSize = sizeof info;
    return SUCCEEDED(::SHQueryRecycleBinW(root.c_str(), &info));
}

// The shell's file operation missing or unfinished (as in some Windows compatibility layers).
bool unavailable(HRESULT result) { return result == E_NOTIMPL || result == REGDB_E_CLASSNOTREG; }

}  // namespace

Trashed move_to_trash(const std::filesystem::path& path) {
    if (!has_recycle_bin(path)) return Trashed::no_trash;
    ComApartment apartment;
    // Each step either goes on, finds the shell's operation missing (no trash), or fails.
    auto stopped = [](HRESULT result) {
        if (unavailable(result)) return true;
        if (FAILED(result)) fail(result);
        return false;
    };
    ComPtr<IFileOperation> operation;
    if (stopped(::CoCreateInstance(CLSID_FileOperation, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&operation)))) {
        return Trashed::no_trash;
    }
    // To the Recycle Bin, with no window of the shell's own: the page has asked already.
    if (stopped(operation->SetOperationFlags(FOFX_RECYCLEONDELETE | FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI |
                                             FOFX_EARLYFAILURE))) {
        return Trashed::no_trash;
    }
    ComPtr<IShellItem> item;
    std::wstring absolute = std::filesystem::absolute(path).wstring();
    if (stopped(::SHCreateItemFromParsingName(absolute.c_str(), nullptr, IID_PPV_ARGS(&item))) ||
        stopped(operation->DeleteItem(item.Get(), nullptr)) || stopped(operation->PerformOperations())) {
        return Trashed::no_trash;
    }
    BOOL aborted = FALSE;
    std::error_code error;
    // A shell that answers yes but did nothing has no Recycle Bin to speak of.
    if ((SUCCEEDED(operation->GetAnyOperationsAborted(&aborted)) && aborted) ||
        std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found) {
        throw std::runtime_error("the Recycle Bin did not take it");
    }
    return Trashed::yes;
}

}  // namespace quarn
