#pragma once
// WebView2 reports every result and event through a one-method COM interface (Invoke). MinGW-w64's
// WRL has no Callback() to make one from a lambda, so this does: a reference-counted object that
// forwards Invoke to a std::function.
#include <windows.h>
#include <WebView2.h>
#include <wrl/client.h>

#include <atomic>
#include <functional>
#include <utility>

namespace quarn {

namespace detail {

template <class Method>
struct InvokeSignature;

template <class Interface, class... Arguments>
struct InvokeSignature<HRESULT (STDMETHODCALLTYPE Interface::*)(Arguments...)> {
    using Function = std::function<HRESULT(Arguments...)>;

    class Handler final : public Interface {
    public:
        Handler(REFIID iid, Function invoke) : iid_(iid), invoke_(std::move(invoke)) {}
        Handler(const Handler&) = delete;
        Handler& operator=(const Handler&) = delete;

        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
            if (!object) return E_POINTER;
            if (!::IsEqualIID(iid, iid_) && !::IsEqualIID(iid, IID_IUnknown)) {
                *object = nullptr;
                return E_NOINTERFACE;
            }
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
        ULONG STDMETHODCALLTYPE Release() override {
            ULONG left = --references_;
            if (left == 0) delete this;
            return left;
        }
        HRESULT STDMETHODCALLTYPE Invoke(Arguments... arguments) override {
            // An exception must not unwind into the runtime's frames.
            try {
                return invoke_(arguments...);
            } catch (...) {
                return E_FAIL;
            }
        }

    private:
        ~Handler() = default;
        IID iid_;
        Function invoke_;
        std::atomic<ULONG> references_{1};
    };
};

}  // namespace detail

// A handler for `Interface` (one of WebView2's ...Handler interfaces, whose IID is `iid`) that runs
// `invoke` with Invoke's arguments. The caller holds the one reference.
template <class Interface>
Microsoft::WRL::ComPtr<Interface> make_handler(
    REFIID iid, typename detail::InvokeSignature<decltype(&Interface::Invoke)>::Function invoke) {
    using Handler = typename detail::InvokeSignature<decltype(&Interface::Invoke)>::Handler;
    Microsoft::WRL::ComPtr<Interface> handler;
    handler.Attach(new Handler(iid, std::move(invoke)));
    return handler;
}

// The interface `iid` of `object`, or empty when it has none (an older runtime).
template <class Interface>
Microsoft::WRL::ComPtr<Interface> query(IUnknown* object, REFIID iid) {
    Microsoft::WRL::ComPtr<Interface> result;
    if (object) object->QueryInterface(iid, reinterpret_cast<void**>(result.GetAddressOf()));
    return result;
}

}  // namespace quarn
