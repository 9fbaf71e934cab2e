/*
 * Gives a test two fresh folders, one to run the counter in and one for its captured output, and
 * deletes both when the Sandbox is destroyed. Tests put input in with write and take results out
 * with read, both by names relative to the first folder. The free functions work out what a
 * correct run reports: big_text tallies its words as it draws them, then hands the tallies to the
 * two report builders.
 */
#include "sandbox.hpp"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace slova::e2e {

namespace {

std::string make_temp_dir() {
    static std::mt19937_64 rng{std::random_device{}()};
    for (;;) {
        const auto dir = std::filesystem::temp_directory_path() / ("slova-e2e-" + std::to_string(rng()));
        // False means the folder already exists, so a clash draws another number; other failures
        // throw.
        if (std::filesystem::create_directory(dir)) return dir.string();
    }
}

}  // namespace

Sandbox::Sandbox() : dir_(make_temp_dir()), capture_(make_temp_dir()) {
    // Reachable by an unprivileged run; what it may read is set per file.
    std::filesystem::permissions(dir_, std::filesystem::perms(0755));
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
    // Streams do not throw by default, so a failed open or write only shows here.
    if (!f.flush()) throw std::runtime_error("cannot write " + path(name));
}

std::optional<std::string> Sandbox::read(const std::string& name) const {
    // Only a regular file: text.out may be a link to an endless device.
    std::error_code ec;
    // The status is of the name itself, links not followed; a missing file gives nullopt too.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path(name), ec))) return std::nullopt;
    std::ifstream f(path(name), std::ios::binary);
    if (!f) return std::nullopt;
    std::ostringstream all;
    all << f.rdbuf();
    return all.str();
}

BigText big_text(std::size_t bytes, std::size_t vocabulary) {
    BigText b;
    // A fixed seed gives the same text on every run. The vocabulary must not be 0, as it is a
    // divisor below.
    std::mt19937 rng{7};
    std::vector<char> seen(vocabulary, 0);
    std::vector<std::string> words;
    std::uint64_t tokens = 0;
    while (b.text.size() < bytes) {
        const std::size_t k = rng() % vocabulary;
        const std::string w = "w" + std::to_string(k);
        b.text += w + (rng() % 8 == 0 ? "\r\n" : " ");
        ++tokens;
        // Words are kept in order of first appearance: draws 3, 5, 3 give three tokens but only
        // w3, w5.
        if (seen[k] == 0) {
            seen[k] = 1;
            words.push_back(w);
        }
    }
    b.text_out = expected_text_out(words, tokens);
    b.screen = expected_stdout(tokens, words.size());
    return b;
}

std::string expected_stdout(std::uint64_t tokens, std::uint64_t distinct) {
    return "Pocet slov: " + std::to_string(tokens) + "\r\nPocet ruznych slov: " +
           std::to_string(distinct) + "\r\n";
}

std::string expected_text_out(const std::vector<std::string>& words, std::uint64_t tokens) {
    std::string out;
    for (const auto& w : words) out += w + "\r\n";
    // Two blank lines part the last word from the summary.
    return out + "\r\n\r\n" + expected_stdout(tokens, words.size());
}

}  // namespace slova::e2e
