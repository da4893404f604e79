/*
 * Runs quarn as a real child process and gathers what it prints. SetUp lays out a server folder,
 * start launches quarn with the program at QUARN_STANDIN_PATH as its server, and a callback adds
 * each line to lines_, which printed searches. Call start before type, end_code or quarn, since
 * they use the child it makes.
 */
#include "server/server_run_test.h"

#include "support/wait.h"

namespace quarn::test {

namespace fs = std::filesystem;

void ServerRunTest::SetUp() {
    SandboxTest::SetUp();
    fs::create_directories(server_folder());
    // level-name has to match the last part of world_folder().
    write_file(server_folder() / "server.properties", "server-name=Dedicated Server\nlevel-name=Test level\n");
    fs::copy_file(QUARN_STANDIN_PATH, server_folder() / fs::path(QUARN_STANDIN_PATH).filename());
    fs::permissions(server_folder() / fs::path(QUARN_STANDIN_PATH).filename(), fs::perms::owner_all);
}

void ServerRunTest::TearDown() {
    // The child goes first, while the sandbox it runs in is still there.
    quarn_.reset();
    SandboxTest::TearDown();
}

void ServerRunTest::start(const std::vector<std::string>& standin_arguments) { start(standin_arguments, records()); }

void ServerRunTest::start(const std::vector<std::string>& standin_arguments, const fs::path& record) {
    std::vector<std::string> arguments{"server", "run", "--",
                                       (server_folder() / fs::path(QUARN_STANDIN_PATH).filename()).string()};
    arguments.insert(arguments.end(), standin_arguments.begin(), standin_arguments.end());
    arguments.push_back("--record");
    arguments.push_back(record.string());
    quarn_ = std::make_unique<ChildProgram>(
        QUARN_CLI_PATH, arguments, root(),
        [this](std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        },
        nullptr);
    ASSERT_TRUE(printed("Server started.")) << "the server did not start";
}

void ServerRunTest::type(const std::string& line) { ASSERT_TRUE(quarn_->write_line(line)); }

bool ServerRunTest::printed(const std::string& text, std::chrono::seconds limit) {
    return wait_until(
        [&] {
            // Locked afresh for each check, so the callback can add lines in between.
            std::lock_guard lock(mutex_);
            for (const std::string& line : lines_)
                if (line.find(text) != std::string::npos) return true;
            return false;
        },
        limit);
}

std::vector<std::string> ServerRunTest::lines() const {
    // The copy is made before the lock is released.
    std::lock_guard lock(mutex_);
    return lines_;
}

std::optional<int> ServerRunTest::end_code() { return quarn_->wait_for_end(60); }

}  // namespace quarn::test
