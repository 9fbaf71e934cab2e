// Runs the built counter in a fresh temporary folder of its own and collects
// everything it leaves: text.out, standard output, standard error and the exit
// status, byte for byte.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace slova::e2e {

struct Outcome {
    std::optional<std::string> text_out;  // absent unless text.out is a regular file
    std::string out;                      // standard output
    std::string err;                      // standard error
    int status = -1;                      // exit status, or -1 if killed
};

struct RunOptions {
    std::vector<std::string> args;
    std::string stdout_path;   // where standard output goes; empty: captured
    // Told apart from other runs' at the same time in the same folder.
    std::string capture_name = "run";
    bool close_stdout = false; // start with descriptor 1 closed
    bool unprivileged = false; // as root, drop to nobody first
    bool broken_pipe = false;  // standard output a pipe whose reader is gone
    // Limits set in the counter's process, 0 for none: address space and
    // file size in bytes, and processes of its user (with `unprivileged`).
    std::uint64_t address_space = 0;
    std::uint64_t file_size = 0;
    std::uint64_t processes = 0;
    std::uint64_t open_files = 0;
    bool close_stdin = false;  // start with descriptor 0 closed
    // A command that starts the counter, given before its path (strace);
    // an absolute path.
    std::vector<std::string> wrapper;
    // NAME=VALUE settings added to the environment.
    std::vector<std::string> environment;
    // Runs beside the counter once it has started, e.g. to feed a FIFO.
    std::function<void()> beside;
};

class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    void write(const std::string& name, const std::string& bytes) const;
    std::optional<std::string> read(const std::string& name) const;

    Outcome run(const RunOptions& options = {}) const;

private:
    std::string dir_;      // the counter's working folder
    std::string capture_;  // standard output and error, kept outside it
};

// Whether an unprivileged run can be made: as root, nobody must be able to
// reach the binary; as anyone else, permission bits already apply. Not on
// Windows, where rights are not permission bits.
bool can_run_unprivileged();

// A text of `bytes` bytes or more, of words drawn at random from
// `vocabulary` words, and the exact report of it.
struct BigText {
    std::string text;
    std::string text_out;
    std::string screen;
};
BigText big_text(std::size_t bytes, std::size_t vocabulary);

// The exact bytes of a correct run's text.out and standard output.
std::string expected_text_out(const std::vector<std::string>& words, std::uint64_t tokens);
std::string expected_stdout(std::uint64_t tokens, std::uint64_t distinct);

}  // namespace slova::e2e
