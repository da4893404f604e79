#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <memory>
#include <vector>

#include "platform/wide_text_windows.h"
#include "platform/http_client.h"

namespace quarn {

namespace {

struct InternetDeleter {
    void operator()(HINTERNET handle) const { ::WinHttpCloseHandle(handle); }
};
using Internet = std::unique_ptr<void, InternetDeleter>;

struct StoreDeleter {
    void operator()(HCERTSTORE store) const { ::CertCloseStore(store, 0); }
};
struct CertificateDeleter {
    void operator()(PCCERT_CONTEXT certificate) const { ::CertFreeCertificateContext(certificate); }
};
struct ChainDeleter {
    void operator()(PCCERT_CHAIN_CONTEXT chain) const { ::CertFreeCertificateChain(chain); }
};

// The certificates of a PEM or DER file, in a store of their own.
std::unique_ptr<void, StoreDeleter> load_roots(const std::string& ca_file) {
    std::wstring path = widen(ca_file);
    HCERTSTORE store = nullptr;
    // CERT_QUERY_CONTENT_FLAG_ALL takes a PEM file of one certificate as well as DER.
    if (!::CryptQueryObject(CERT_QUERY_OBJECT_FILE, path.c_str(),
                            CERT_QUERY_CONTENT_FLAG_CERT | CERT_QUERY_CONTENT_FLAG_SERIALIZED_STORE |
                                CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED,
                            CERT_QUERY_FORMAT_FLAG_ALL, 0, nullptr, nullptr, nullptr, &store, nullptr, nullptr)) {
        return nullptr;
    }
    return std::unique_ptr<void, StoreDeleter>(store);
}

// True when the server's chain is sound and ends in a root of the system's or of `roots`. Name and
// dates were checked by WinHTTP itself.
bool chains_to(HINTERNET request, HCERTSTORE roots) {
    PCCERT_CONTEXT presented = nullptr;
    DWORD size = sizeof(presented);
    if (!::WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &presented, &size) || !presented)
        return false;
    std::unique_ptr<const CERT_CONTEXT, CertificateDeleter> server(presented);
    CERT_CHAIN_PARA parameters{};
    parameters.cbSize = sizeof(parameters);
    PCCERT_CHAIN_CONTEXT built = nullptr;
    if (!::CertGetCertificateChain(nullptr, server.get(), nullptr, roots, &parameters, 0, nullptr, &built))
        return false;
    std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainDeleter> chain(built);
    DWORD status = chain->TrustStatus.dwErrorStatus;
    if (status == CERT_TRUST_NO_ERROR) return true;  // the system's own roots vouch for it
    if ((status & ~DWORD{CERT_TRUST_IS_UNTRUSTED_ROOT}) != CERT_TRUST_NO_ERROR || chain->cChain == 0) return false;
    const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
    if (simple->cElement == 0) return false;
    PCCERT_CONTEXT top = simple->rgpElement[simple->cElement - 1]->pCertContext;
    PCCERT_CONTEXT known = ::CertFindCertificateInStore(roots, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, top, nullptr);
    if (!known) return false;
    ::CertFreeCertificateContext(known);
    return true;
}

// A stop is seen between the request's steps only: in this synchronous mode WinHTTP allows no
// other thread to close a handle that a call is using, so a step under way runs to its time-out.
class WinHttpClient final : public HttpClient {
public:
    std::optional<long> post_json(const HttpPost& post) override {
        if (post.stop.stop_requested()) return std::nullopt;
        std::wstring url = widen(post.url);
        URL_COMPONENTS parts{};
        parts.dwStructSize = sizeof(parts);
        parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
        if (!::WinHttpCrackUrl(url.c_str(), 0, 0, &parts) || parts.nScheme != INTERNET_SCHEME_HTTPS)
            return std::nullopt;
        std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
        std::wstring target = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                              std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);
        if (target.empty()) target = L"/";

        Internet session(::WinHttpOpen(L"QUARN-Backup-Tavorin/2.0", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                       WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
        if (!session) return std::nullopt;
        int connect_ms = static_cast<int>(post.connect_timeout_seconds * 1000);
        int wait_ms = static_cast<int>(post.response_timeout_seconds * 1000);
        // Resolving and connecting share the connection's limit; sending and each wait on the
        // answer have the response's.
        ::WinHttpSetTimeouts(session.get(), connect_ms, connect_ms, wait_ms, wait_ms);
        Internet connection(::WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
        if (!connection) return std::nullopt;
        Internet request(::WinHttpOpenRequest(connection.get(), L"POST", target.c_str(), nullptr, WINHTTP_NO_REFERER,
                                              WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
        if (!request) return std::nullopt;
        // Waiting for the answer's headers has a limit of its own (90 s on Windows, none under
        // Wine) that the session's time-outs do not set.
        DWORD header_wait = static_cast<DWORD>(wait_ms);
        ::WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &header_wait, sizeof(header_wait));
        DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
        ::WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof(never));

        std::unique_ptr<void, StoreDeleter> extra_roots;
        if (!post.ca_file.empty()) {
            extra_roots = load_roots(post.ca_file);
            // The root is checked by hand below, before any of the body leaves.
            DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
            ::WinHttpSetOption(request.get(), WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof(flags));
        }

        if (post.stop.stop_requested()) return std::nullopt;
        const wchar_t* headers = L"Content-Type: application/json\r\n";
        DWORD length = static_cast<DWORD>(post.body.size());
        if (!::WinHttpSendRequest(request.get(), headers, static_cast<DWORD>(-1), WINHTTP_NO_REQUEST_DATA, 0, length,
                                  0)) {
            return std::nullopt;
        }
        if (!post.ca_file.empty() && !(extra_roots && chains_to(request.get(), extra_roots.get()))) return std::nullopt;
        for (DWORD sent = 0; sent < length;) {
            if (post.stop.stop_requested()) return std::nullopt;
            DWORD written = 0;
            if (!::WinHttpWriteData(request.get(), post.body.data() + sent, length - sent, &written) || written == 0) {
                return std::nullopt;
            }
            sent += written;
        }
        if (post.stop.stop_requested() || !::WinHttpReceiveResponse(request.get(), nullptr)) return std::nullopt;
        // Only the status matters: the body is never read.
        DWORD status = 0;
        DWORD size = sizeof(status);
        if (!::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                   WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
            return std::nullopt;
        }
        return static_cast<long>(status);
    }
};

}  // namespace

std::shared_ptr<HttpClient> make_system_http_client() { return std::make_shared<WinHttpClient>(); }

}  // namespace quarn
