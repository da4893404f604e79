// A stand-in for a dedicated Bedrock server, with the console the real one documents: it plays
// worlds/<level-name> beside its server.properties and keeps writing to the world's database
// (with LevelDB itself where the build has it: puts that grow the log, and now and then a
// compaction that adds tables and removes old ones, never while saving is held), and answers
//   save hold    "Saving...", or "The command is already running" when held already
//   save query   "A previous save has not been completed." until the save is done (--slow-queries
//                N: the first N queries of each hold), then "Data saved. Files are now ready to be
//                copied." and "PATH:LENGTH, ..." of every file of the world
//   save resume  "Changes to the level are resumed." (--ignore-resume: never)
//   stop         "Server stop requested." and ends, as does SIGTERM or SIGINT or the end of input.
// Lines for the tests themselves: "standin connect NAME" and "standin disconnect NAME" print the
// server's "Player connected: NAME, xuid: ..." and "Player disconnected: ..."; "standin held"
// prints "standin held: yes SECONDS" or "standin held: no". With --record DIR each list it gives
// is recorded, each file cut to its length, in DIR/<n>, and the number of records put before the
// list in DIR/<n>.keys; while it is held, DIR/held-<number> is there. --timestamps puts "[date time:ms INFO] " before
// each line it begins,
// --wrap N breaks every line into N-character pieces, as a narrow console does.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/world_bytes.h"
#if QUARN_STANDIN_LEVELDB
#include <leveldb/db.h>
#endif

namespace fs = std::filesystem;

namespace {

struct Manner {
    bool timestamps = false;
    std::size_t wrap = 0;
    int slow_queries = 0;
    bool ignore_resume = false;
    int write_interval_ms = 2;
    fs::path record;
};

std::atomic<bool> stop_asked{false};

extern "C" void on_stop_signal(int) { stop_asked = true; }

std::mutex print_mutex;  // guards standard output: one line at a time, whole

void print_line(const Manner& manner, const std::string& text) {
    std::string line = text;
    std::lock_guard lock(print_mutex);
    if (manner.timestamps) {
        auto now = std::chrono::system_clock::now();
        std::time_t seconds = std::chrono::system_clock::to_time_t(now);
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
        const std::tm* parts = std::gmtime(&seconds);  // under the lock: gmtime's result is shared
        char stamp[64];
        std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d %02d:%02d:%02d:%03d INFO] ", parts->tm_year + 1900,
                      parts->tm_mon + 1, parts->tm_mday, parts->tm_hour, parts->tm_min, parts->tm_sec,
                      static_cast<int>(ms));
        line = stamp + line;
    }
    if (manner.wrap == 0) {
        std::cout << line << '\n';
    } else {
        for (std::size_t at = 0; at < line.size(); at += manner.wrap) std::cout << line.substr(at, manner.wrap) << '\n';
    }
    std::cout.flush();
}

std::string level_name(const fs::path& properties) {
    std::ifstream in(properties);
    std::string level = "Bedrock level";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("level-name=", 0) == 0) level = line.substr(11);
    }
    return level;
}

// The world's database, written on a thread of its own; every file change is under `mutex`.
class World {
public:
    World(fs::path folder, const Manner& manner) : folder_(std::move(folder)), manner_(manner) {
        fs::create_directories(folder_);
        if (!fs::exists(folder_ / "levelname.txt"))
            std::ofstream(folder_ / "levelname.txt") << folder_.filename().string();
        if (!fs::exists(folder_ / "level.dat")) {
            std::ofstream out(folder_ / "level.dat", std::ios::binary);
            out << quarn::test::level_dat_bytes(folder_.filename().string());
        }
        open();
    }
    ~World() {
        done_ = true;
        if (writer_.joinable()) writer_.join();
        close();
        mark_held(false);
    }

    void start() {
        writer_ = std::thread([this] { write_on(); });
    }

    // Every file of the world with its length now, and how many records were put before.
    std::pair<std::vector<std::pair<std::string, std::uintmax_t>>, long> list() {
        std::lock_guard lock(mutex_);
        std::vector<std::pair<std::string, std::uintmax_t>> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
            if (!entry.is_regular_file()) continue;
            files.emplace_back(entry.path().lexically_relative(folder_).generic_string(), entry.file_size());
        }
        if (!manner_.record.empty()) record(files);
        return {files, puts_};
    }

    void hold(bool held) {
        std::lock_guard lock(mutex_);
        held_ = held;
        if (held) held_since_ = std::chrono::steady_clock::now();
        if (!held) resumed_ = true;
        mark_held(held);
    }
    // While held, a file in the record folder says so, until resumed or ended.
    void mark_held(bool held) {
        if (manner_.record.empty()) return;
        std::error_code ignored;
        fs::create_directories(manner_.record, ignored);
        if (held) {
            std::ofstream marker(held_marker());
        } else {
            fs::remove(held_marker(), ignored);
        }
    }
    std::optional<double> held_for() {
        std::lock_guard lock(mutex_);
        if (!held_) return std::nullopt;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - held_since_).count();
    }

private:
    void record(const std::vector<std::pair<std::string, std::uintmax_t>>& files) {
        fs::path into = manner_.record / std::to_string(records_++);
        for (const auto& [path, length] : files) {
            fs::create_directories((into / path).parent_path());
            std::ifstream in(folder_ / path, std::ios::binary);
            std::string bytes(length, '\0');
            in.read(bytes.data(), static_cast<std::streamsize>(length));
            std::ofstream(into / path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(length));
        }
        std::ofstream(manner_.record / (std::to_string(records_ - 1) + ".keys")) << puts_ << "\n";
    }

    void write_on() {
        while (!done_) {
            {
                std::lock_guard lock(mutex_);
                put_one();
                // Now and then, unless held, tables are made and old files removed.
                if (!held_ && puts_ % 200 == 0) compact();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(manner_.write_interval_ms));
        }
    }

#if QUARN_STANDIN_LEVELDB
    void open() {
        leveldb::Options options;
        options.create_if_missing = true;
        options.write_buffer_size = 64 << 20;  // tables come only from compactions, never during a hold
        leveldb::DB* opened = nullptr;
        leveldb::Status status = leveldb::DB::Open(options, (folder_ / "db").string(), &opened);
        if (!status.ok()) throw std::runtime_error(status.ToString());
        db_.reset(opened);
    }
    void close() { db_.reset(); }
    void put_one() {
        std::string value(500, static_cast<char>('a' + puts_ % 26));
        db_->Put(leveldb::WriteOptions(), "record" + std::to_string(puts_), value);
        ++puts_;
    }
    void compact() { db_->CompactRange(nullptr, nullptr); }
    std::unique_ptr<leveldb::DB> db_;
#else
    // No LevelDB in this build: a whole world that the test made (write_world_files), whose log
    // grows while held and is put back, with its extra tables removed, once resumed.
    void open() { whole_log_ = fs::file_size(folder_ / "db" / "000006.log"); }
    void close() {}
    void put_one() {
        if (held_) {
            std::ofstream(folder_ / "db" / "000006.log", std::ios::app | std::ios::binary) << std::string(100, 'w');
            if (puts_ % 50 == 0) std::ofstream(folder_ / "db" / ("9" + std::to_string(puts_) + ".ldb")) << "table";
        }
        ++puts_;
    }
    void compact() {
        if (!resumed_) return;
        resumed_ = false;
        fs::resize_file(folder_ / "db" / "000006.log", whole_log_);
        for (const auto& entry : fs::directory_iterator(folder_ / "db"))
            if (entry.path().filename().string().starts_with("9")) fs::remove(entry.path());
    }
    std::uintmax_t whole_log_ = 0;
#endif

    fs::path held_marker() const { return manner_.record / ("held-" + std::to_string(marker_)); }

    fs::path folder_;
    const Manner& manner_;
    const unsigned marker_ = std::random_device{}();
    std::mutex mutex_;  // guards the files, puts_, held_, held_since_, resumed_, records_
    long puts_ = 0;
    bool held_ = false;
    bool resumed_ = false;
    int records_ = 0;
    std::chrono::steady_clock::time_point held_since_;
    std::atomic<bool> done_{false};
    std::thread writer_;
};

}  // namespace

int main(int argc, char** argv) {
    Manner manner;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        auto value = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (argument == "--timestamps")
            manner.timestamps = true;
        else if (argument == "--wrap")
            manner.wrap = std::stoul(value());
        else if (argument == "--slow-queries")
            manner.slow_queries = std::stoi(value());
        else if (argument == "--ignore-resume")
            manner.ignore_resume = true;
        else if (argument == "--write-interval-ms")
            manner.write_interval_ms = std::stoi(value());
        else if (argument == "--record")
            manner.record = value();
        else {
            std::cerr << "unknown argument " << argument << "\n";
            return 2;
        }
    }
    std::signal(SIGTERM, on_stop_signal);
    std::signal(SIGINT, on_stop_signal);
#ifdef SIGPIPE
    // A console reader that went away must not end it before it has put its world away.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    const std::string level = level_name("server.properties");
    print_line(manner, "Starting Server");
    std::optional<World> world;
    world.emplace(fs::path("worlds") / level, manner);
    world->start();
    print_line(manner, "Level Name: " + level);
    print_line(manner, "Server started.");

    std::mutex lines_mutex;  // guards lines, input_ended
    std::vector<std::string> lines;
    bool input_ended = false;
    // The console is read on a thread of its own, so that a stop signal is seen while it waits.
    std::thread([&] {
        for (std::string line; std::getline(std::cin, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            std::lock_guard lock(lines_mutex);
            lines.push_back(line);
        }
        std::lock_guard lock(lines_mutex);
        input_ended = true;
    }).detach();

    bool held = false;
    int queries = 0;
    for (;;) {
        std::vector<std::string> taken;
        bool ended = false;
        {
            std::lock_guard lock(lines_mutex);
            taken.swap(lines);
            ended = input_ended;
        }
        bool stopping = stop_asked.load();
        for (const std::string& line : taken) {
            if (line == "save hold") {
                print_line(manner, held ? "The command is already running" : "Saving...");
                if (!held) queries = 0;
                held = true;
                world->hold(true);
            } else if (line == "save query") {
                if (!held || ++queries <= manner.slow_queries) {
                    print_line(manner, "A previous save has not been completed.");
                } else {
                    auto [files, puts] = world->list();
                    std::string listed;
                    for (const auto& [path, length] : files) {
                        if (!listed.empty()) listed += ", ";
                        listed += level + "/" + path + ":" + std::to_string(length);
                    }
                    print_line(manner, "Data saved. Files are now ready to be copied.");
                    print_line(manner, listed);
                }
            } else if (line == "save resume") {
                if (!manner.ignore_resume) {
                    held = false;
                    world->hold(false);
                    print_line(manner, "Changes to the level are resumed.");
                }
            } else if (line == "stop") {
                stopping = true;
            } else if (line.rfind("standin connect ", 0) == 0) {
                print_line(manner, "Player connected: " + line.substr(16) + ", xuid: 2535416409681153");
            } else if (line.rfind("standin disconnect ", 0) == 0) {
                print_line(manner, "Player disconnected: " + line.substr(19) + ", xuid: 2535416409681153");
            } else if (line == "standin held") {
                auto held_for = world->held_for();
                print_line(manner, held_for ? "standin held: yes " + std::to_string(*held_for) : "standin held: no");
            } else if (!line.empty()) {
                print_line(manner, "Unknown command: " + line + ". Please check that the command exists.");
            }
        }
        if (stopping || ended) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    print_line(manner, "Server stop requested.");
    world.reset();  // the database closed, as the server saves on its way out
    print_line(manner, "Quit correctly");
    std::cout.flush();
    std::_Exit(0);  // the console's reader may be blocked in a read: end without waiting for it
}
