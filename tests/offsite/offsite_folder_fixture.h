#pragma once
// A home with one world and a folder target, for the tests of off-site copies to a folder.
#include <filesystem>
#include <string>
#include <vector>

#include "offsite/offsite_target.h"
#include "platform/utf8_path.h"
#include "snapshots/snapshot_store.h"
#include "support/api_fixture.h"
#include "support/world_files.h"

namespace quarn {

class OffsiteFolderTest : public test::ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        world_ = root() / "worlds" / "sky";
        target_ = root() / "usb" / "copies";
        test::write_world_files(world_, "Sky Farm");
        test::write_file(world_ / "db" / "000010.ldb", std::string(300'000, 't'));
        publish_world("Sky Farm", world_);
        std::filesystem::create_directories(target_);
    }

    // Adds the folder target and gives its text.
    std::string add(int keep = 5) {
        return api().add_offsite_target(utf8_of(target_), keep).at("target").get<std::string>();
    }
    // Makes a snapshot (the push it queues runs too) and gives its name.
    std::string snapshot() {
        clock_->advance(60);
        new_window();
        backup("Sky Farm");
        return utf8_of(newest_local().filename());
    }
    std::filesystem::path newest_local() {
        std::filesystem::path newest;
        for (const auto& entry : std::filesystem::directory_iterator(backup_root())) {
            if (entry.is_directory() && !entry.path().filename().string().starts_with(".") &&
                (newest.empty() || entry.path().filename() > newest.filename()))
                newest = entry.path();
        }
        return newest;
    }
    std::vector<std::string> remote_names() {
        std::vector<std::string> names;
        for (const Json& copy : api().get_remote_snapshots(utf8_of(target_))) names.push_back(copy.at("name"));
        return names;
    }
    OffsiteCopy queued(const std::string& name) {
        return read_store(StorePlace{backup_root(), {}}).facts_of(name).offsite[utf8_of(target_)];
    }

    std::filesystem::path world_;
    std::filesystem::path target_;
};

}  // namespace quarn
