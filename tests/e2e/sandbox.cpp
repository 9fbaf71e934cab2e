#include "sandbox.hpp"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace slova::e2e {

namespace {

constexpr uid_t nobody = 65534;

std::string make_temp_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "slova-e2e-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

void drop_privileges() {
    if (::geteuid() != 0) return;
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) _exit(126);
}

}  // namespace

Sandbox::Sandbox() : dir_(make_temp_dir()), capture_(make_temp_dir()) {
    // Reachable by an unprivileged run; what it may read is set per file.
    ::chmod(dir_.c_str(), 0755);
}

Sandbox::~Sandbox() {
    std::error_code ignored;
    for (const auto& d : {dir_, capture_}) {
        // A test may leave a file without rights; removal needs none on it.
        std::filesystem::remove_all(d, ignored);
    }
}

void Sandbox::write(const std::string& name, const std::string& bytes) const {
    std::ofstream f(path(name), std::ios::binary | std::ios::trunc);
    f << bytes;
    if (!f.flush()) throw std::runtime_error("cannot write " + path(name));
}

std::optional<std::string> Sandbox::read(const std::string& name) const {
    // Only a regular file: text.out may be a link to an endless device.
    struct stat st{};
    if (::lstat(path(name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::ifstream f(path(name), std::ios::binary);
    if (!f) return std::nullopt;
    std::ostringstream all;
    all << f.rdbuf();
    return all.str();
}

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
            const rlimit limit{o.address_space, o.address_space};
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

std::string expected_stdout(std::uint64_t tokens, std::uint64_t distinct) {
    return "Pocet slov: " + std::to_string(tokens) + "\r\nPocet ruznych slov: " +
           std::to_string(distinct) + "\r\n";
}

std::string expected_text_out(const std::vector<std::string>& words, std::uint64_t tokens) {
    std::string out;
    for (const auto& w : words) out += w + "\r\n";
    return out + "\r\n\r\n" + expected_stdout(tokens, words.size());
}

}  // namespace slova::e2e
