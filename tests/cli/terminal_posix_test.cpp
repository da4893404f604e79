// `quarn` on a real terminal (a pseudo-terminal of a chosen width) and piped: tables that fit,
// colour only on the terminal, never with NO_COLOR.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>

#include "core/text.h"
#include "support/run_program.h"
#include "support/sandbox.h"

extern char** environ;

namespace quarn {
namespace {

namespace fs = std::filesystem;

struct TerminalRun {
    // Stays -1 when the program is ended by a signal instead of exiting.
    int exit_code = -1;
    std::string screen;  // both streams as the terminal got them, line ends as "\n"
};

// Runs the program with both standard streams on a new terminal `columns` wide.
TerminalRun run_on_terminal(std::vector<std::string> arguments, unsigned short columns) {
    int master = -1, slave = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) throw std::runtime_error("no pseudo-terminal");
    std::vector<char*> argv;
    // The pointers lead into the strings of arguments, which must not change or go before the
    // spawn; the list has to end in a null pointer.
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The actions run in the order added: the slave is copied onto 1 and 2 before both original
    // descriptors are closed in the child.
    posix_spawn_file_actions_adddup2(&actions, slave, 1);
    posix_spawn_file_actions_adddup2(&actions, slave, 2);
    posix_spawn_file_actions_addclose(&actions, master);
    posix_spawn_file_actions_addclose(&actions, slave);
    pid_t pid = -1;
    // posix_spawn returns its error instead of setting errno. Passing environ hands the child the
    // NO_COLOR and TERM values set by the tests.
    int failed = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(slave);
    TerminalRun run;
    if (failed == 0) {
        std::array<char, 4096> buffer{};
        // Reading goes before waiting: a program that filled the terminal's buffer would block,
        // and waiting for its exit first would never end. The loop can finish because the parent
        // has closed its own slave end, so the last one goes with the program.
        for (;;) {
            ssize_t got = ::read(master, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;  // EIO once the program has closed the terminal
            run.screen.append(buffer.data(), static_cast<std::size_t>(got));
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    }
    ::close(master);
    if (failed != 0) throw std::runtime_error("cannot start " + arguments.at(0));
    std::string text;
    // The terminal turns "\n" into "\r\n" on output. Only a "\r" directly before "\n" is dropped,
    // so "a\r\nb" becomes "a\nb" while a lone "\r" that redraws a line stays visible to the tests.
    for (std::size_t i = 0; i < run.screen.size(); ++i) {
        if (!(run.screen[i] == '\r' && i + 1 < run.screen.size() && run.screen[i + 1] == '\n')) text += run.screen[i];
    }
    run.screen = text;
    return run;
}

// Skips from an escape character through the next m, which fits colour sequences: "\x1b[1mNAME"
// gives "NAME". A sequence without an m drops the rest of the text.
std::string without_escapes(const std::string& text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\x1b') {
            i = text.find('m', i);
            if (i == std::string::npos) break;
        } else {
            plain += text[i];
        }
    }
    return plain;
}

class TerminalOutput : public test::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        // Set before each test, so that the NO_COLOR or TERM of the machine cannot decide the
        // colours.
        env("NO_COLOR", std::nullopt);
        env("TERM", "xterm");
        fs::create_directories(backup_root() / (long_name + "_2024_01_05_134502"));
        fs::create_directories(backup_root() / (long_name + "_2024_01_06_134502"));
    }
    fs::path backup_root() const { return home() / "Documents" / "World_Backup"; }
    // At 65 columns it is wider than the 60-column terminal even before the 18 of its timestamp.
    const std::string long_name = "A world whose name is far too long for any narrow terminal window";
};

TEST_F(TerminalOutput, SnapshotsFitTheTerminalInColourAndWholeWhenPiped) {
    TerminalRun narrow = run_on_terminal({QUARN_CLI_PATH, "snapshots"}, 60);
    EXPECT_EQ(narrow.exit_code, 0) << narrow.screen;
    EXPECT_EQ(narrow.screen.rfind("\x1b[1mNAME", 0), 0u) << narrow.screen;
    std::vector<std::string> lines = test::lines_of(without_escapes(narrow.screen));
    ASSERT_EQ(lines.size(), 3u) << narrow.screen;
    for (const std::string& line : lines) EXPECT_LE(terminal_width(line), 60u) << line;
    // The newest snapshot comes first, and its timestamp survives the cut whole.
    EXPECT_NE(lines[1].find("…_2024_01_06_134502"), std::string::npos) << lines[1];

    test::ProgramRun piped = test::run_program({QUARN_CLI_PATH, "snapshots"}, test::Streams::apart);
    EXPECT_EQ(piped.output.find('\x1b'), std::string::npos) << piped.output;
    EXPECT_NE(piped.output.find(long_name + "_2024_01_06_134502"), std::string::npos) << piped.output;
}

TEST_F(TerminalOutput, NoColourWithNoColorSetAndStatusLinesInTheirColourWithout) {
    TerminalRun coloured = run_on_terminal({QUARN_CLI_PATH, "call", "push_status", "\"Nope\"", "\"--danger\""}, 80);
    EXPECT_EQ(coloured.screen, "\x1b[31mNope\x1b[0m\n");

    env("NO_COLOR", "1");
    TerminalRun status = run_on_terminal({QUARN_CLI_PATH, "call", "push_status", "\"Nope\"", "\"--danger\""}, 80);
    EXPECT_EQ(status.screen, "Nope\n");
    // Without colour the table must still fit: the width limit does not hang on NO_COLOR.
    TerminalRun table = run_on_terminal({QUARN_CLI_PATH, "snapshots"}, 60);
    EXPECT_EQ(table.screen.find('\x1b'), std::string::npos) << table.screen;
    for (const std::string& line : test::lines_of(table.screen)) EXPECT_LE(terminal_width(line), 60u) << line;
    // Set but empty counts as not set.
    env("NO_COLOR", "");
    EXPECT_NE(run_on_terminal({QUARN_CLI_PATH, "snapshots"}, 60).screen.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace quarn
