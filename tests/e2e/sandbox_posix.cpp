/*
 * Runs the counter as a child process under the faults a test asks for, and gathers what it
 * leaves. The parent prepares paths, arguments and environment, forks, then waits while an
 * optional helper thread runs beside the child. The child redirects its output, gives up its
 * rights, takes on limits and execs, in that order. Its setup failures come back as exit statuses
 * 125 to 127, since it cannot throw to the test.
 */
#include "sandbox.hpp"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace slova::e2e {

namespace {

constexpr uid_t nobody = 65534;

void drop_privileges() {
    if (::geteuid() != 0) return;
    // Groups go first: once the user is changed, the process no longer has the right to change
    // them.
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) _exit(126);
}

}  // namespace

Outcome Sandbox::run(const RunOptions& o) const {
    const std::string out_path = o.stdout_path.empty() ? capture_ + "/" + o.capture_name + ".stdout" : o.stdout_path;
    const std::string err_path = capture_ + "/" + o.capture_name + ".stderr";

    std::vector<std::string> argv_s = o.wrapper;
#if defined(SLOVA_EMULATOR)
    argv_s.push_back(SLOVA_EMULATOR);
#endif
    argv_s.push_back(SLOVA_BINARY);
    argv_s.insert(argv_s.end(), o.args.begin(), o.args.end());
    std::vector<char*> argv;
    // These pointers lead into argv_s, which must not change from here on. It is all built before
    // the fork because allocating is not async-signal-safe.
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The test's settings come before the inherited ones, so a lookup that stops at the first
    // match finds them.
    std::vector<std::string> env_s = o.environment;
    for (char** e = environ; *e != nullptr; ++e) env_s.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);

    int pipe_ends[2] = {-1, -1};
    // The read end is closed before the fork, so neither process holds a reader and a write to the
    // pipe fails.
    if (o.broken_pipe) {
        if (::pipe(pipe_ends) != 0) throw std::runtime_error("pipe failed");
        ::close(pipe_ends[0]);
    }
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        if (::chdir(dir_.c_str()) != 0) _exit(125);
        // Opened before the rights are dropped, so the counter can write to them even where its
        // new user could not open them.
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0) _exit(125);
        ::dup2(o.broken_pipe ? pipe_ends[1] : out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::close(out);
        ::close(err);
        if (o.broken_pipe) ::close(pipe_ends[1]);
        if (o.close_stdout) ::close(STDOUT_FILENO);
        if (o.close_stdin) ::close(STDIN_FILENO);
        // A limit on descriptors counts from the standard three, whatever
        // the test's runner leaves open.
        if (o.open_files != 0)
            for (int fd = STDERR_FILENO + 1; fd < 1024; ++fd) ::close(fd);
        if (o.unprivileged) drop_privileges();
        // After the change of user: a process limit set before it would
        // already stop the exec.
        const auto limit = [](int resource, std::uint64_t value) {
            // Soft and hard limit are the same, so an unprivileged counter cannot raise it again.
            // A value of 0 leaves the inherited limit.
            const rlimit l{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
            if (value != 0 && ::setrlimit(resource, &l) != 0) _exit(125);
        };
        limit(RLIMIT_AS, o.address_space);
        limit(RLIMIT_FSIZE, o.file_size);
        limit(RLIMIT_NPROC, o.processes);
        limit(RLIMIT_NOFILE, o.open_files);
        // The counter must stand up to these itself.
        ::signal(SIGPIPE, SIG_DFL);
        ::signal(SIGXFSZ, SIG_DFL);
        ::execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (o.broken_pipe) ::close(pipe_ends[1]);

    std::thread beside;
    if (o.beside) beside = std::thread(o.beside);
    int wstatus = 0;
    // A signal can interrupt the wait, which then has to be made again to get the status.
    while (::waitpid(pid, &wstatus, 0) < 0) {
    }
    if (beside.joinable()) beside.join();

    Outcome r;
    r.text_out = read("text.out");
    std::ifstream out(out_path, std::ios::binary), err(err_path, std::ios::binary);
    std::ostringstream out_s, err_s;
    // Output sent to a path of the test's choosing is not read back, and r.out stays empty.
    if (o.stdout_path.empty()) out_s << out.rdbuf();
    err_s << err.rdbuf();
    r.out = out_s.str();
    r.err = err_s.str();
    // An exit with 3 gives 3; death by SIGPIPE gives -1.
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return r;
}

bool can_run_unprivileged() {
    if (::geteuid() != 0) return true;
    // Tried in a child, because dropping root cannot be undone in the test's own process. A failed
    // drop exits with 126 and so counts as no.
    const pid_t pid = ::fork();
    if (pid == 0) {
        drop_privileges();
        _exit(::access(SLOVA_BINARY, X_OK) == 0 ? 0 : 1);
    }
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    return WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
}

}  // namespace slova::e2e
