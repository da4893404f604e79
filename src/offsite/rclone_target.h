#pragma once
// A target on an rclone remote ("rclone:NAME:path"). What is unchanged since the previous copy of
// that world is copied on the server (on remotes that can; others get it uploaded again), the rest
// sent with one `rclone copy`, then the copy is checked with `rclone check`: by hash where the
// remote keeps one, else by size, which the record says.
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>

#include "offsite/offsite_target.h"
#include "offsite/rclone_runner.h"
#include "offsite/target_place.h"

namespace quarn {

class RcloneTarget final : public TargetPlace {
public:
    // `scratch`: a folder of this machine for the small files a record is written from.
    RcloneTarget(OffsiteTarget target, std::filesystem::path program, std::filesystem::path scratch,
                 std::stop_token stop);

    void fetch(const std::string& name, const std::filesystem::path& into, const ProgressReport& progress) override;

private:
    std::vector<std::string> record_files() override;
    // Every record in one run: each is one line of JSON.
    std::vector<std::string> read_records(const std::vector<std::string>& names) override;
    void write_record_file(const std::string& file, const std::string& text) override;
    void remove_record_file(const std::string& file) override;
    void remove_copy(const std::string& name) override;
    std::string send_copy(const std::filesystem::path& local, const std::string& name, const std::string& previous,
                          const ProgressReport& progress) override;

    std::string records(std::string_view file = {}) const;
    // Removes a file or a folder of the remote; one that is not there is no failure.
    void remove_quietly(const std::string& what, bool folder);
    // The check's verdict on a copy: "hash" or "size"; throws TargetFailure when it differs.
    std::string check(const std::string& source, const std::string& copy, const std::string& where);
    // A small file of this machine, written in the scratch folder, given to `use`, then removed.
    void with_scratch_file(const std::string& name, const std::string& text,
                           const std::function<void(const std::filesystem::path&)>& use);

    // Whether the remote copies a file on the server, so that what is unchanged since the previous
    // copy need not be sent again; asked once. Remotes that cannot (sftp, a local
    // disk, ftp, among others in rclone 1.60) get every file uploaded.
    bool copies_on_server();

    OffsiteTarget target_;
    std::optional<bool> server_copy_;
    RcloneRunner rclone_;
    std::filesystem::path scratch_;
};

}  // namespace quarn
