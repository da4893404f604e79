// Stands in for the user's browser: the shell's open action for web addresses is pointed here in
// the tests, and each start appends its one argument as a line to the file QUARN_OPENED_LOG.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

int main() {
    int count = 0;
    LPWSTR* arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    wchar_t log[32768];
    DWORD length = ::GetEnvironmentVariableW(L"QUARN_OPENED_LOG", log, 32768);
    if (!arguments || count < 2 || length == 0 || length >= 32768) return 2;
    std::FILE* file = _wfopen(log, L"ab");
    if (!file) return 1;
    const std::wstring& address = arguments[1];
    // Web addresses are ASCII once the browser is handed them.
    for (wchar_t character : address) std::fputc(character < 0x80 ? static_cast<int>(character) : '?', file);
    std::fputc('\n', file);
    std::fclose(file);
    return 0;
}
