#include "support/held_file.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <thread>

namespace quarn::test {

struct HeldFile::Impl {
    std::filesystem::path path;
    std::filesystem::perms old_perms{};
    bool by_permissions = false;
    int group = -1;  // fanotify group refusing opens
    int stop = -1;   // eventfd that ends the listener
    std::uint32_t answer = FAN_DENY;
    std::thread listener;

    void refuse_opens() {
        char buffer[4096];
        for (;;) {
            pollfd fds[2] = {{group, POLLIN, 0}, {stop, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents) return;
            ssize_t length = ::read(group, buffer, sizeof buffer);
            if (length <= 0) continue;
            auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
            for (; FAN_EVENT_OK(event, length); event = FAN_EVENT_NEXT(event, length)) {
                fanotify_response response{event->fd, answer};
                // A kernel that lets no listener choose the error refuses the answer: plain EPERM
                // then, which the probe after set-up finds.
                if (::write(group, &response, sizeof response) < 0) {
                    response.response = FAN_DENY;
                    (void)!::write(group, &response, sizeof response);
                }
                if (event->fd >= 0) ::close(event->fd);
            }
        }
    }

    void release() {
        if (by_permissions) {
            std::filesystem::permissions(path, old_perms);
            by_permissions = false;
        }
        if (listener.joinable()) {
            std::uint64_t one = 1;
            (void)!::write(stop, &one, sizeof one);
            // The thread must be gone before the descriptors it polls are closed.
            listener.join();
        }
        // Closing the group lets any open still waiting on it through.
        if (group >= 0) ::close(group);
        if (stop >= 0) ::close(stop);
        group = stop = -1;
    }
};

namespace {

// FAN_DENY_ERRNO of newer headers: the error the refused open fails with, which only a group of
// the pre-content class may choose.
constexpr std::uint32_t deny_with(int error) { return FAN_DENY | (static_cast<std::uint32_t>(error & 0xff) << 24); }

}  // namespace

HeldFile::HeldFile(std::filesystem::path path, Refusal refusal) : impl_(std::make_unique<Impl>()) {
    impl_->path = std::move(path);
    if (::geteuid() != 0) {
        // Permissions stop whoever is not root, but a busy file has no such stand-in.
        if (refusal == Refusal::held) return;
        impl_->old_perms = std::filesystem::status(impl_->path).permissions();
        std::filesystem::permissions(impl_->path, std::filesystem::perms::none);
        impl_->by_permissions = true;
        return;
    }
    unsigned int group_class = refusal == Refusal::held ? FAN_CLASS_PRE_CONTENT : FAN_CLASS_CONTENT;
    impl_->answer = refusal == Refusal::held ? deny_with(EBUSY) : FAN_DENY;
    impl_->group = ::fanotify_init(group_class | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
    if (impl_->group < 0) return;
    if (::fanotify_mark(impl_->group, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, impl_->path.c_str()) != 0) {
        ::close(impl_->group);
        impl_->group = -1;
        return;
    }
    impl_->stop = ::eventfd(0, EFD_CLOEXEC);
    impl_->listener = std::thread([impl = impl_.get()] { impl->refuse_opens(); });
    int probe = ::open(impl_->path.c_str(), O_RDONLY | O_CLOEXEC);
    int refused_with = probe < 0 ? errno : 0;
    if (probe >= 0) ::close(probe);
    if (refused_with != (refusal == Refusal::held ? EBUSY : EPERM)) impl_->release();
}

HeldFile::~HeldFile() { impl_->release(); }

bool HeldFile::holding() const { return impl_->by_permissions || impl_->listener.joinable(); }

void HeldFile::release() { impl_->release(); }

}  // namespace quarn::test
