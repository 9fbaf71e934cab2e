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
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) _exit(126);
}

}  // namespace

Outcome Sandbox::run(const RunOptions& o) const {
    const std::string out_path = o.stdout_path.empty() ? capture_ + "/stdout" : o.stdout_path;
    const std::string err_path = capture_ + "/stderr";

    std::vector<std::string> argv_s{SLOVA_BINARY};
    argv_s.insert(argv_s.end(), o.args.begin(), o.args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        if (::chdir(dir_.c_str()) != 0) _exit(125);
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0) _exit(125);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::close(out);
        ::close(err);
        if (o.close_stdout) ::close(STDOUT_FILENO);
        if (o.address_space != 0) {
            const rlimit limit{static_cast<rlim_t>(o.address_space), static_cast<rlim_t>(o.address_space)};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
        }
        if (o.unprivileged) drop_privileges();
        ::signal(SIGPIPE, SIG_DFL);
        ::execv(argv[0], argv.data());
        _exit(127);
    }

    std::thread beside;
    if (o.beside) beside = std::thread(o.beside);
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0) {
    }
    if (beside.joinable()) beside.join();

    Outcome r;
    r.text_out = read("text.out");
    std::ifstream out(out_path, std::ios::binary), err(err_path, std::ios::binary);
    std::ostringstream out_s, err_s;
    if (o.stdout_path.empty()) out_s << out.rdbuf();
    err_s << err.rdbuf();
    r.out = out_s.str();
    r.err = err_s.str();
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return r;
}

bool can_run_unprivileged() {
    if (::geteuid() != 0) return true;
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
