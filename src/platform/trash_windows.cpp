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

// Watches the shell's delete. An item that the Recycle Bin cannot take (too large for it, or a path
// too long) reaches the delete without "recycle if possible", and the confirmation that would warn
// of a delete for good is answered yes by FOF_NOCONFIRMATION: such a delete is stopped before it
// begins, so that the user is asked as on a system with no trash.
class RecycleOnlyWatch final : public IFileOperationProgressSink {
public:
    bool would_delete_for_good() const { return for_good_; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (!::IsEqualIID(iid, IID_IUnknown) && !::IsEqualIID(iid, IID_IFileOperationProgressSink)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IFileOperationProgressSink*>(this);
        AddRef();
        return S_OK;
    }
    // Lives on the caller's stack for the whole operation; the shell's references change nothing.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE PreDeleteItem(DWORD flags, IShellItem*) override {
        if (flags & TSF_DELETE_RECYCLE_IF_POSSIBLE) return S_OK;
        for_good_ = true;
        return HRESULT_FROM_WIN32(ERROR_CANCELLED);
    }

    HRESULT STDMETHODCALLTYPE StartOperations() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE FinishOperations(HRESULT) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PreRenameItem(DWORD, IShellItem*, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PostRenameItem(DWORD, IShellItem*, LPCWSTR, HRESULT, IShellItem*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PreMoveItem(DWORD, IShellItem*, IShellItem*, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PostMoveItem(DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT, IShellItem*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PreCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PostCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT, IShellItem*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostDeleteItem(DWORD, IShellItem*, HRESULT, IShellItem*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PreNewItem(DWORD, IShellItem*, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PostNewItem(DWORD, IShellItem*, LPCWSTR, LPCWSTR, DWORD, HRESULT, IShellItem*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE UpdateProgress(UINT, UINT) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ResetTimer() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PauseTimer() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ResumeTimer() override { return S_OK; }

private:
    bool for_good_ = false;
};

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
    // A shell that cannot be watched might delete for good unseen: it counts as no trash.
    RecycleOnlyWatch watch;
    DWORD cookie = 0;
    if (FAILED(operation->Advise(&watch, &cookie))) return Trashed::no_trash;
    ComPtr<IShellItem> item;
    std::wstring absolute = std::filesystem::absolute(path).wstring();
    if (stopped(::SHCreateItemFromParsingName(absolute.c_str(), nullptr, IID_PPV_ARGS(&item))) ||
        stopped(operation->DeleteItem(item.Get(), nullptr))) {
        return Trashed::no_trash;
    }
    const HRESULT performed = operation->PerformOperations();
    operation->Unadvise(cookie);
    // The Recycle Bin could not take it, and nothing went: asked for as with no trash.
    if (watch.would_delete_for_good()) return Trashed::no_trash;
    if (stopped(performed)) return Trashed::no_trash;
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
