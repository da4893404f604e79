#pragma once
// Owners of the window system's handles, released when their owner goes. A window can be destroyed
// only by the thread that made it.
#include <windows.h>

#include <memory>
#include <type_traits>

namespace quarn {

struct IconRelease {
    void operator()(HICON icon) const { ::DestroyIcon(icon); }
};
using UniqueIcon = std::unique_ptr<std::remove_pointer_t<HICON>, IconRelease>;

struct WindowRelease {
    void operator()(HWND window) const { ::DestroyWindow(window); }
};
using UniqueWindow = std::unique_ptr<std::remove_pointer_t<HWND>, WindowRelease>;

struct BrushRelease {
    void operator()(HBRUSH brush) const { ::DeleteObject(brush); }
};
using UniqueBrush = std::unique_ptr<std::remove_pointer_t<HBRUSH>, BrushRelease>;

}  // namespace quarn
