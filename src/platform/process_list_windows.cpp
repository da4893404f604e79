#include "platform/process_list.h"

#include <windows.h>
#include <tlhelp32.h>

#include <system_error>

#include "platform/handle_windows.h"
#include "platform/wide_text_windows.h"

namespace quarn {

// One snapshot of the machine's processes; each entry carries its image name already, so no
// process has to be opened (which other users' processes would refuse).
void visit_running_image_names(const ImageNameVisitor& visit) {
    UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.valid()) {
        throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                "cannot list the processes");
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    if (!::Process32FirstW(snapshot.get(), &entry)) {
        if (::GetLastError() == ERROR_NO_MORE_FILES) return;
        throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                "cannot list the processes");
    }
    do {
        if (visit(narrow(entry.szExeFile))) return;
    } while (::Process32NextW(snapshot.get(), &entry));
}

}  // namespace quarn
