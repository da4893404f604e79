/*
 * Reads one folder through a single search handle and passes its entries one by one to the
 * caller's callback. How the search ended becomes the result: an empty code only after the last
 * entry.
 */
#include "platform/folder_listing_windows.h"

namespace quarn {

namespace {

// Closes the search handle it owns (FindClose, not CloseHandle).
class FindHandle {
public:
    explicit FindHandle(HANDLE handle) : handle_(handle) {}
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;
    ~FindHandle() {
        if (handle_ != INVALID_HANDLE_VALUE) ::FindClose(handle_);
    }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

std::error_code last_error() { return std::error_code(static_cast<int>(::GetLastError()), std::system_category()); }

}  // namespace

std::error_code list_folder(const std::wstring& folder, const std::function<void(const WIN32_FIND_DATAW&)>& visit) {
    WIN32_FIND_DATAW entry{};
    FindHandle search(::FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                         nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (search.get() == INVALID_HANDLE_VALUE) {
        if (::GetLastError() == ERROR_FILE_NOT_FOUND) return {};  // empty (a drive's root has no "." entry)
        return last_error();
    }
    // The opening call already filled `entry`, hence do-while. The same buffer serves the next
    // entry, so a visitor must copy what it keeps.
    do {
        std::wstring_view name = entry.cFileName;
        if (name != L"." && name != L"..") visit(entry);
    } while (::FindNextFileW(search.get(), &entry));
    // FindNextFileW returns zero both at the end and on failure; on failure, entries already
    // visited stay delivered.
    if (::GetLastError() != ERROR_NO_MORE_FILES) return last_error();
    return {};
}

}  // namespace quarn
