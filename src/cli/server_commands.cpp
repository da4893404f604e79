/*
 * Runs a dedicated server as a child with backups taken while it runs, and lets a second quarn
 * process ask for one. In the first process the console, the trigger rules and the control
 * listener meet in one ServerRun, while the calling thread waits for the server to end. The second
 * finds running servers through the configuration folder, sends its request and waits for the
 * answer. Order counts: interrupts are caught before threads start, and the run is made before the
 * listener that calls it and outlives it.
 */
#include "cli/server_commands.h"

#include <iostream>
#include <thread>

#include "cli/help.h"
#include "cli/interrupt.h"
#include "cli/session.h"
#include "platform/program_run.h"
#include "platform/utf8_path.h"
#include "server/control_channel.h"
#include "server/server_backup.h"
#include "server/server_run.h"
#include "server/server_world.h"

namespace quarn {

namespace fs = std::filesystem;

namespace {

// How long `quarn server backup` waits for the backup it asked for.
constexpr std::chrono::seconds BACKUP_WAIT{3600};

int run_server(Session& session, const CommandLine& line) {
    const std::vector<std::string>& args = line.arguments;
    if (args.size() < 2) throw UsageError("'server run' needs the server's program after --", usage_hint(line.command));
    // Made absolute first because a bare `bedrock_server` has an empty parent path, while the
    // folder taken from it below is needed to find the world and to run the server.
    const fs::path program = fs::absolute(path_from_utf8(args[1]));
    const std::vector<std::string> arguments(args.begin() + 2, args.end());
    const fs::path folder = program.parent_path();
    ServerWorld world;
    try {
        world = find_server_world(folder,
                                  line.has("--world-root") ? path_from_utf8(line.value("--world-root")) : fs::path());
    } catch (const std::exception& failure) {
        return session.refuse(failure.what());
    }
    const fs::path config_dir = session.api().settings().locations().config_dir;
    catch_interrupts();  // before any thread starts
    session.window().print_what_jobs_make();
    Output& output = session.output();
    // Holds its own copy of the world but refers to the session. The stop token handed in replaces
    // the one in the job's context, so a stop of the run can reach a backup under way. Waiting
    // copies are sent only after a success.
    auto backup = [&session, world](ServerConsole& console, std::stop_token stop) {
        JobContext job = session.api().job_context();
        job.stop = stop;
        JobOutcome outcome = run_server_backup_job(job, world, console);
        if (outcome == JobOutcome::succeeded) session.api().send_waiting_copies();
        return outcome;
    };
    // The optional lets the run be built inside the try and live on after it. Only ProgramMissing
    // becomes a refusal here; other exceptions go on to the caller.
    std::optional<ServerRun> run;
    try {
        run.emplace(
            program, arguments, folder,
            [&output](std::string_view printed) {
                // Adds the line break for the text form. With --json a printed `Hello` becomes
                // {"result": {"server": "Hello"}}.
                output.result(std::string(printed) + "\n", Json{{"server", std::string(printed)}});
            },
            backup, TriggerRules::from_settings(session.api().settings().load_config()),
            *session.api().services().clock);
    } catch (const ProgramMissing& failure) {
        return session.refuse(failure.what());
    }
    std::optional<ControlListener> control;
    try {
        control.emplace(config_dir, world.display_name, world.folder, [&run] { return run->backup_now(); });
    } catch (const std::exception& failure) {
        // The run exists by now, so the server is stopped before the command gives up for want of
        // a listener.
        run->stop_server();
        return session.refuse(failure.what());
    }
    // What the admin types goes to the server. A read of standard input cannot be cut short, so
    // this thread is left to end with the process.
    std::thread([&run] {
        // End of input ends just this loop and does not stop the server.
        for (std::string typed; std::getline(std::cin, typed);) run->type(typed);
    }).detach();
    // wait_for_interrupt() blocks, so it gets a thread of its own and leaves this one to wait for
    // the server. An interrupt then stops the server instead of ending the process at once.
    std::thread([&run] {
        wait_for_interrupt();
        run->stop_server();
    }).detach();
    int code = run->wait();
    // The listener's callback uses `run`, so the listener goes first.
    control.reset();
    // Folds the server's code into 0 or 1: a server that ends with 2 would otherwise look like a
    // usage error.
    return code == 0 ? 0 : 1;
}

int request_server_backup(Session& session, const std::vector<std::string>& args) {
    const fs::path config_dir = session.api().settings().locations().config_dir;
    std::vector<ControlAddress> running = running_servers(config_dir);
    if (args.size() > 1) {
        // Keeps only the servers whose world name equals the argument exactly, case included.
        std::erase_if(running, [&](const ControlAddress& address) { return address.world_name != args[1]; });
    }
    if (running.empty())
        return session.refuse("no 'quarn server run' runs" +
                              (args.size() > 1 ? " for '" + args[1] + "'" : std::string()));
    if (running.size() > 1) return session.refuse("several servers run: name the world ('quarn server backup WORLD')");
    // Waits up to 3600 seconds, an hour, since a large world can take long to copy. An empty
    // optional means that no answer came; `failed` or `busy` is an answer, which is printed and
    // gives status 1.
    std::optional<std::string> answer = request_backup(running.front(), BACKUP_WAIT);
    if (!answer) return session.refuse("the running 'quarn server run' did not answer");
    session.output().result(Json(*answer));
    return *answer == BACKUP_SUCCEEDED ? 0 : 1;
}

int run_server_command(Session& session, const CommandLine& line) {
    const std::string& action = line.arguments[0];
    if (action == "run") return run_server(session, line);
    // The count includes the word `backup` itself, so one world name at most may follow; with
    // more, control reaches the usage error below.
    if (action == "backup" && line.arguments.size() <= 2) return request_server_backup(session, line.arguments);
    throw UsageError("'server' takes run or backup", usage_hint(line.command));
}

}  // namespace

std::vector<Command> server_commands() {
    // SIZE_MAX leaves the number of arguments open, as PROGRAM's own follow it, so the handlers
    // check the count for each form. The listed form is empty, so general_help() shows the first
    // synopsis line.
    return {
        {"server",
         "Usage: quarn server run [--world-root PATH] -- PROGRAM [ARGUMENTS...]\n"
         "  or:  quarn server backup [WORLD]\n",
         "a dedicated server run and backed up while it runs",
         "run starts the dedicated server PROGRAM (bedrock_server) as a child in its own folder and\n"
         "owns its console: what you type is passed on, what it prints is shown. Its world is\n"
         "worlds/<level-name> beside it, level-name read from its server.properties (--world-root:\n"
         "another folder of worlds). Each backup holds the server's saving (save hold), asks until\n"
         "the server lists its files (save query), copies them, each cut to its listed length, and\n"
         "resumes (save resume) whatever happened; the copy becomes a snapshot as any backup's.\n"
         "Ctrl-C or SIGTERM resumes saving and stops the server.\n"
         "backup asks the running 'quarn server run' (of WORLD, when several run) for a backup now,\n"
         "through a port on 127.0.0.1 and a token only this user can read, and waits for it.\n"
         "\n"
         "Arguments:\n"
         "  PROGRAM             the server's program, with its own arguments after it\n"
         "  --world-root PATH   the folder of the server's worlds, when not worlds/ beside it\n"
         "  WORLD               the world's display name, when several servers run\n"
         "\n"
         "Output:\n"
         "  run: the server's console on standard output, and each new snapshot's name; status\n"
         "  lines on standard error. backup: succeeded, failed or busy\n"
         "\n"
         "Exit status:\n"
         "  0  the server ended by itself (run), the backup succeeded (backup)\n"
         "  1  the server could not be started or ended with a failure, the backup failed or no\n"
         "     server runs\n"
         "  2  a usage error\n"
         "\n"
         "Example:\n"
         "  quarn server run -- /opt/bedrock/bedrock_server\n",
         1,
         SIZE_MAX,
         {{"--world-root", "PATH"}},
         false,
         "",
         run_server_command},
    };
}

}  // namespace quarn
