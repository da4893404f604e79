// What the real `quarn` costs the kernel, counted by strace: calls per file and threads, never times.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/utf8_path.h"
#include "support/run_program.h"
#include "support/sandbox.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

extern "C" char** environ;

using Calls = std::map<std::string, double>;

// The calls that look up or open an entry: what resolving names costs.
double metadata_calls(const Calls& calls) {
    double sum = 0;
    for (const char* name : {"newfstatat", "fstat", "statx", "stat", "lstat", "openat", "open", "close"}) {
        auto found = calls.find(name);
        if (found != calls.end()) sum += found->second;
    }
    return sum;
}

double count_of(const Calls& calls, const std::string& name) {
    auto found = calls.find(name);
    return found == calls.end() ? 0 : found->second;
}

// The first `count` processors of this process's affinity mask as taskset takes them; empty when
// it has fewer.
std::string allowed_processors(int count) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return "";
    std::string list;
    for (int cpu = 0; cpu < CPU_SETSIZE && count > 0; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed)) continue;
        list += (list.empty() ? "" : ",") + std::to_string(cpu);
        --count;
    }
    return count == 0 ? list : "";
}

class JobCosts : public test::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        env("LOCALAPPDATA", utf8_of(root() / "Local"));
        if (test::run_program({"strace", "-f", "-c", "-o", "/dev/null", "true"}).exit_code != 0) {
            GTEST_SKIP() << "strace cannot trace here";
        }
        test::write_file(world_folder() / "levelname.txt", "Counted");
    }

    fs::path world_folder() const {
        return root() / "Local" / "Packages" / "Microsoft.MinecraftUWP_8wekyb3d8bbwe" / "LocalState" / "games" /
               "com.mojang" / "minecraftWorlds" / "Counted";
    }

    // `count` small files in folders of 100, named from `first` on.
    void add_files(int first, int count) {
        for (int i = first; i < first + count; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "packs/pack%03d/entry%05d.json", i / 100, i);
            test::write_file(world_folder() / name, std::string(static_cast<std::size_t>(100 + i % 900), 'x'));
        }
    }

    void quarn(const std::vector<std::string>& arguments) {
        std::vector<std::string> command{QUARN_CLI_PATH};
        command.insert(command.end(), arguments.begin(), arguments.end());
        test::ProgramRun run = test::run_program(command);
        ASSERT_EQ(run.exit_code, 0) << run.output;
    }

    // The calls of `quarn arguments...` and of every thread and program it starts, by name; run on
    // the processors `processors` (taskset's list) when it is not empty.
    Calls counted(const std::vector<std::string>& arguments, const std::string& processors = "") {
        const fs::path summary = root() / "strace.txt";
        std::vector<std::string> command{"strace", "-f", "-c", "-o", utf8_of(summary)};
        if (!processors.empty()) command.insert(command.end(), {"taskset", "-c", processors});
        command.push_back(QUARN_CLI_PATH);
        command.insert(command.end(), arguments.begin(), arguments.end());
        test::ProgramRun run = test::run_program(command);
        EXPECT_EQ(run.exit_code, 0) << run.output;
        Calls calls;
        std::istringstream lines(test::read_file(summary));
        std::string line;
        while (std::getline(lines, line)) {
            // "% time  seconds  usecs/call  calls  [errors]  syscall"
            std::istringstream fields(line);
            std::vector<std::string> parts;
            for (std::string part; fields >> part;) parts.push_back(part);
            if (parts.size() < 5 || parts.back() == "total" || parts.back() == "syscall") continue;
            if (parts[3].find_first_not_of("0123456789") != std::string::npos) continue;
            calls[parts.back()] = std::stod(parts[3]);
        }
        return calls;
    }

    // The most memory `quarn arguments...` held at once, in MiB: its peak resident set, as wait4 tells it of
    // this one child.
    double peak_mib(const std::vector<std::string>& arguments) {
        std::vector<std::string> command{QUARN_CLI_PATH};
        command.insert(command.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& argument : command) argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t child = 0;
        int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0);
        if (spawned != 0) return 0;
        int status = 0;
        struct rusage usage {};
        EXPECT_EQ(::wait4(child, &status, 0, &usage), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        return static_cast<double>(usage.ru_maxrss) / 1024;  // KiB on Linux
    }

    // The most threads of `quarn arguments...` alive at one time, run on the processors `processors`.
    int threads_at_once(const std::vector<std::string>& arguments, const std::string& processors) {
        const fs::path trace = root() / "threads.txt";
        std::vector<std::string> command{"strace",       "-f",      "-e", "trace=clone,clone3", "-o",
                                         utf8_of(trace), "taskset", "-c", processors,           QUARN_CLI_PATH};
        command.insert(command.end(), arguments.begin(), arguments.end());
        test::ProgramRun run = test::run_program(command);
        EXPECT_EQ(run.exit_code, 0) << run.output;
        // "PID clone3(...) = TID" (or its "<... clone3 resumed> ... = TID") starts a thread; "PID
        // +++ exited with N +++" ends one. Neither program starts a process.
        const std::regex started(R"(clone3?[(].*|resumed>.*)");
        const std::regex returned(R"(= [0-9]+$)");
        std::istringstream lines(test::read_file(trace));
        int alive = 1;
        int most = 1;
        for (std::string line; std::getline(lines, line);) {
            if (std::regex_search(line, started) && std::regex_search(line, returned)) {
                most = std::max(most, ++alive);
            } else if (line.find("+++ exited") != std::string::npos) {
                --alive;
            }
        }
        return most;
    }
};

// What each further unchanged file costs: the difference between unchanged backups of 1,000 and of
// 2,000 files, so the program's own start and the world's other files count for nothing.
TEST_F(JobCosts, AnUnchangedBackupLooksAtEachFileAtMostFourTimesAndReadsNoFileBytes) {
    add_files(0, 1000);
    quarn({"backup", "Counted"});
    const Calls smaller = counted({"backup", "Counted"});
    add_files(1000, 1000);
    quarn({"backup", "Counted"});
    const Calls larger = counted({"backup", "Counted"});

    auto per_file = [&](const std::string& name) { return (count_of(larger, name) - count_of(smaller, name)) / 1000; };
    const double metadata = (metadata_calls(larger) - metadata_calls(smaller)) / 1000;
    std::cout << "per unchanged file: " << metadata << " metadata calls (" << per_file("newfstatat") << " newfstatat, "
              << per_file("openat") << " openat, " << per_file("close") << " close), " << per_file("linkat")
              << " linkat\n";
    EXPECT_LE(metadata, 4.0);
    // Shared by one link each, relative to open folders, never by path.
    EXPECT_NEAR(per_file("linkat"), 1.0, 0.01);
    EXPECT_EQ(count_of(larger, "link"), 0);
    // No file's bytes are read or copied: the world's files are all shared.
    EXPECT_EQ(count_of(larger, "copy_file_range"), 0);
    EXPECT_LT(per_file("read"), 0.01);
    EXPECT_EQ(test::backup_listing(home() / "Documents" / "World_Backup").size(), 4u);
}

// The threads that run at once: a backup's copy on its job's thread and one helper per further
// processor the process may use; the catalogue on the calling thread and the same helpers.
TEST_F(JobCosts, ThreadsFitTheProcessorsOfTheAffinityMask) {
    add_files(0, 400);
    quarn({"backup", "Counted"});
    quarn({"backup", "Counted"});
    for (int processors : {1, 2}) {
        const std::string list = allowed_processors(processors);
        if (list.empty()) continue;
        // The program's main thread waits for the job's.
        EXPECT_LE(threads_at_once({"backup", "Counted"}, list), processors + 1) << "on " << list;
        EXPECT_LE(threads_at_once({"snapshots"}, list), processors) << "on " << list;
    }
}

// An export holds little per entry and a few MiB per compressing thread, whatever the files: the memory that
// 10,000 more small files add is measured, and a world of large files that do not compress stays as small.
TEST_F(JobCosts, AnExportsMemoryStaysFlatWhateverItsFiles) {
    const fs::path root = home() / "Documents" / "World_Backup";
    auto small_files = [&](const std::string& name, int count) {
        for (int i = 0; i < count; ++i) {
            char relative[64];
            std::snprintf(relative, sizeof relative, "behavior_packs/pack%03d/entry%05d.json", i / 100, i);
            test::write_file(root / name / relative,
                             std::string(static_cast<std::size_t>(200 + i % 300), static_cast<char>('a' + i % 26)));
        }
    };
    small_files("Few_2024_01_05_134502", 2'000);
    small_files("Many_2024_01_05_134502", 12'000);
    // Tables the size of the game's, and a larger log, none of which Deflate shrinks.
    std::string noise(6 * 1024 * 1024, '\0');
    std::uint32_t state = 12345;
    for (char& c : noise) c = static_cast<char>((state = state * 1103515245 + 12345) >> 24);
    for (int i = 0; i < 20; ++i) {
        char relative[32];
        std::snprintf(relative, sizeof relative, "db/%06d.ldb", i);
        test::write_file(root / "Large_2024_01_05_134502" / relative,
                         noise.substr(static_cast<std::size_t>(i) * 1024, 2 * 1024 * 1024));
    }
    test::write_file(root / "Large_2024_01_05_134502" / "db" / "000100.log", noise);

    const double few = peak_mib({"export", "Few_2024_01_05_134502"});
    const double many = peak_mib({"export", "Many_2024_01_05_134502"});
    const double large = peak_mib({"export", "Large_2024_01_05_134502"});
    const double per_entry = (many - few) * 1024 * 1024 / 10'000;
    std::cout << "export peak: " << few << " MiB for 2,000 files, " << many << " MiB for 12,000 (" << per_entry
              << " bytes more per entry), " << large << " MiB for 20 tables of 2 MiB and a log of 6 MiB\n";
    // 100,000 files would stay under 64 MiB.
    EXPECT_LT(few + per_entry * 98'000 / (1024 * 1024), 64.0);
    EXPECT_LT(many, 64.0);
    EXPECT_LT(large, 64.0);
}

}  // namespace
}  // namespace quarn
