#pragma once
// Makes creating anything in a folder fail, as in a read-only backup folder, for as long as the
// object is held. Without root the folder's write permission is taken away; as root (whom
// permissions do not stop) the folder is marked immutable.
#include <filesystem>

namespace quarn::test {

class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(std::filesystem::path folder);
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
    ~ReadOnlyFolder();

    // False when this system offers no way to refuse writes there (the test should skip).
    bool holding() const { return by_permissions_ || immutable_; }

private:
    std::filesystem::path folder_;
    std::filesystem::perms old_perms_{};
    bool by_permissions_ = false;
    bool immutable_ = false;
};

}  // namespace quarn::test
