// Writes one whole world for the demo home (scripts/make-demo-home.sh): its levelname.txt, a
// level.dat the game reads, and a database written by LevelDB itself, so that a newcomer's
// snapshots pass the world check.
//   quarn-demo-world FOLDER NAME
#include <leveldb/db.h>
#include <leveldb/write_batch.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "support/world_bytes.h"

namespace {

bool write_whole(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

// About 2 MB of chunk records that do not compress, in several tables and a log, as a played
// world has.
std::string fill_database(const std::filesystem::path& folder) {
    leveldb::Options options;
    options.create_if_missing = true;
    options.error_if_exists = true;
    options.write_buffer_size = 512 * 1024;
    leveldb::DB* opened = nullptr;
    leveldb::Status status = leveldb::DB::Open(options, folder.string(), &opened);
    if (!status.ok()) return status.ToString();
    std::unique_ptr<leveldb::DB> db(opened);
    std::uint32_t noise = 2166136261u;
    for (int batch_number = 0; batch_number < 30; ++batch_number) {
        leveldb::WriteBatch batch;
        for (int i = 0; i < 100; ++i) {
            std::string value(700, '\0');
            for (char& c : value) c = static_cast<char>((noise = noise * 1103515245u + 12345u) >> 24);
            batch.Put("chunk_" + std::to_string(batch_number * 100 + i), value);
        }
        status = db->Write(leveldb::WriteOptions(), &batch);
        if (!status.ok()) return status.ToString();
    }
    db->CompactRange(nullptr, nullptr);
    status = db->Put(leveldb::WriteOptions(), "~local_player", "demo");
    return status.ok() ? std::string() : status.ToString();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: quarn-demo-world FOLDER NAME\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const std::string name = argv[2];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "cannot make %s: %s\n", folder.c_str(), error.message().c_str());
        return 1;
    }
    if (!write_whole(folder / "levelname.txt", name) ||
        !write_whole(folder / "level.dat", quarn::test::level_dat_bytes(name))) {
        std::fprintf(stderr, "cannot write the world files in %s\n", folder.c_str());
        return 1;
    }
    std::string failure = fill_database(folder / "db");
    if (!failure.empty()) {
        std::fprintf(stderr, "cannot write the database in %s: %s\n", folder.c_str(), failure.c_str());
        return 1;
    }
    return 0;
}
