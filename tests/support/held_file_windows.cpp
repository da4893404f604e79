#include "support/held_file.h"

#include <windows.h>

#include "platform/handle_windows.h"

namespace quarn::test {

// Exactly what the running game does to its files: it keeps them open and shares them with no one.
struct HeldFile::Impl {
    UniqueHandle file;
};

HeldFile::HeldFile(std::filesystem::path path, Refusal refusal) : impl_(std::make_unique<Impl>()) {
    // Wine grants every open that its own sharing rules let through: no file is denied there.
    if (refusal == Refusal::denied) return;
    impl_->file.reset(
        ::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

HeldFile::~HeldFile() = default;

bool HeldFile::holding() const { return impl_->file.valid(); }

void HeldFile::release() { impl_->file.reset(); }

}  // namespace quarn::test
