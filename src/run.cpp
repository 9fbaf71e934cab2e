#include "run.hpp"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "input.hpp"
#include "out_file.hpp"
#include "reserve.hpp"
#include "totals.hpp"
#include "sys.hpp"
#include "word_list.hpp"

namespace slova {

namespace {

constexpr const char* input_name = "text.txt";
constexpr const char* output_name = "text.out";

// Reachable to the end, so that no leak check takes it for one.
WordList* kept_to_exit = nullptr;

// Writes text.out and the totals on standard output. The screen lines come
// between the list and the file's totals, and are shown even when text.out
// cannot be written. All that takes memory is made before text.out is
// touched.
int write_outputs(const WordList& words, const Scanned& scanned) {
    const std::string screen = totals(scanned.tokens, words.size());
    const std::string last_lines = file_totals(scanned.tokens, words.size());
    OutFile out{output_name, scanned.input};
    // Most words are short: copied 16 bytes at a time, the line end after.
    static_assert(Arena::readable == 16 && OutFile::room_limit >= 16 + 2);
    words.for_each([&](std::string_view word) {
        if (word.size() <= 16) {
            if (char* p = out.room(18)) {
                std::memcpy(p, word.data(), 16);
                std::memcpy(p + word.size(), line_end.data(), 2);
                out.wrote(word.size() + 2);
            }
        } else {
            out.put(word);
            out.put(line_end);
        }
    });
    const int screen_err = sys::write_all(sys::standard_output(), screen);
    out.put(last_lines);
    const int out_err = out.close();

    if (out_err != 0) sys::print_error(output_name, out_err);
    if (screen_err != 0) sys::print_error("write error", screen_err);
    return out_err == 0 && screen_err == 0 ? 0 : 1;
}

}  // namespace

int run() {
    sys::prepare_process();
    if (!hold_reserve()) {
        sys::print_error({}, ENOMEM);
        return 1;
    }
    try {
        // What the count leaves is freed meanwhile, and waited for on the
        // way out.
        Disposal disposal;
        WordList words;
        // A text that cannot be read leaves text.out as it was: no report at
        // all is better than one that looks right and is not.
        const Scanned scanned = scan_file(input_name, words, disposal);
        if (scanned.err != 0) {
            sys::print_error(input_name, scanned.err);
            return 1;
        }
        const int status = write_outputs(words, scanned);
        // The words go with the process. Freed here, their blocks would go
        // back one by one on this thread, the pages many threads filled
        // each returned on its own, which costs more than the system's
        // taking the whole address space down at exit. Where even the list's
        // handle finds no memory they are freed here after all: the report
        // stands, and its status with it.
        if (auto* kept = new (std::nothrow) WordList(std::move(words))) kept_to_exit = kept;
        return status;
    } catch (const std::bad_alloc&) {
        sys::print_error({}, ENOMEM);
        return 1;
    }
}

}  // namespace slova
