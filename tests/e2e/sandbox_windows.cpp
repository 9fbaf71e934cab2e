/*
 * Runs the counter through the Win32 process calls, with its output sent to files in the capture
 * folder. Options this platform has no counterpart for here are refused before anything starts.
 * After that the order is fixed: create the inheritable files, start the process, close this
 * side's handles, wait, and only then read the files and the exit code.
 */
#include "sandbox.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace slova::e2e {

namespace {

// A handle the child inherits, on a fresh file.
HANDLE inheritable_file(const std::string& path) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    const HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + path);
    return h;
}

// The program's path as Windows sees it: a cross build names it by its Unix
// path, which wine serves as drive Z:.
std::string windows_path(std::string p) {
    // For example, /b/x.exe becomes Z:\b\x.exe.
    if (!p.empty() && p[0] == '/') p = "Z:" + p;
    for (char& c : p)
        if (c == '/') c = '\\';
    return p;
}

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream all;
    all << f.rdbuf();
    return all.str();
}

}  // namespace

Outcome Sandbox::run(const RunOptions& o) const {
    // Throwing keeps a test from passing without the fault it asked for.
    if (!o.stdout_path.empty() || o.unprivileged || o.broken_pipe || o.address_space != 0 || o.file_size != 0 ||
        o.processes != 0 || o.open_files != 0 || o.close_stdin || !o.wrapper.empty() ||
        !o.environment.empty())
        throw std::logic_error("no such fault on Windows");
    const std::string out_path = capture_ + "\\stdout";
    const std::string err_path = capture_ + "\\stderr";

    // No program name is passed separately, so Windows takes it from the start of this line; the
    // quotes hold a path with spaces together.
    std::string command = "\"" + windows_path(SLOVA_BINARY) + "\"";
    for (const auto& a : o.args) command += " \"" + a + "\"";

    const HANDLE out = o.close_stdout ? INVALID_HANDLE_VALUE : inheritable_file(out_path);
    const HANDLE err = inheritable_file(err_path);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = INVALID_HANDLE_VALUE;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    const BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, dir_.c_str(), &si, &pi);
    // The child has its own copies by now. Closing comes before the check so that a failed start
    // leaks nothing.
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    CloseHandle(err);
    if (!started) throw std::runtime_error("cannot start " SLOVA_BINARY);

    std::thread beside;
    if (o.beside) beside = std::thread(o.beside);
    WaitForSingleObject(pi.hProcess, INFINITE);
    // The code is final only once the wait is over. One above the int range turns negative:
    // 0xC0000005 gives -1073741819.
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    if (beside.joinable()) beside.join();

    Outcome r;
    r.text_out = read("text.out");
    // With output closed this run made no such file, and one found there would be an earlier
    // run's.
    r.out = o.close_stdout ? std::string{} : slurp(out_path);
    r.err = slurp(err_path);
    r.status = static_cast<int>(code);
    return r;
}

// Agrees with run, which throws when unprivileged is set.
bool can_run_unprivileged() { return false; }

}  // namespace slova::e2e
