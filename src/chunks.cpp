#include "chunks.hpp"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "bytes.hpp"
#include "scanner.hpp"

namespace slova {

namespace {

constexpr std::size_t read_size = 1 << 16;

struct ChunkResult {
    Table table;  // words new to the first chunk, in order of first appearance
    std::uint64_t i = 0;
    bool word_taken = false;
    bool leading_nul = false;
    bool ended = false;  // a Ctrl-Z ended the text in this chunk
    std::uint64_t end = 0;  // where the chunk's text ended in the file
    int err = 0;
    bool out_of_memory = false;
};

// A token never spans whitespace, and 0x00 always starts one: an edge may
// stand just before either.
bool is_edge(unsigned char c) { return is_space(c) || c == 0x00; }

class ChunkReader {
public:
    ChunkReader(sys::File f, std::uint64_t size)
        : file_(f), size_(size), buf_(std::make_unique_for_overwrite<unsigned char[]>(read_size)) {}

    // Reads up to `n` bytes at `at`; returns the count, 0 at the end of the
    // file, or -1 with `err` set.
    std::int64_t read(std::uint64_t at, std::size_t n, int& err) { return sys::read_at(file_, buf_.get(), n, at, err); }
    const unsigned char* data() const { return buf_.get(); }
    std::uint64_t size() const { return size_; }

private:
    sys::File file_;
    std::uint64_t size_;
    std::unique_ptr<unsigned char[]> buf_;
};

// The first edge in [from, to), or `to` when there is none.
std::uint64_t first_edge(ChunkReader& in, std::uint64_t from, std::uint64_t to, int& err) {
    while (from < to) {
        const std::int64_t got =
            in.read(from, static_cast<std::size_t>(std::min<std::uint64_t>(read_size, to - from)), err);
        if (got <= 0) return to;
        const unsigned char* const p = in.data();
        const unsigned char* const hit = std::find_if(p, p + got, is_edge);
        if (hit != p + got) return from + static_cast<std::uint64_t>(hit - p);
        from += static_cast<std::uint64_t>(got);
    }
    return to;
}

// Chunk k owns the text from the first edge at or after its nominal start
// (the file's start for chunk 0) up to the first edge at or after the next
// chunk's nominal start, however far that lies: so a long token belongs
// whole to the chunk it starts in, and a chunk with no edge of its own is empty.
void count_chunk(ChunkReader& in, std::uint64_t k, const Plan& plan, const Table* known, Table& into,
                 ChunkResult& r) {
    const std::uint64_t nominal = k * plan.chunk_size;
    const std::uint64_t next = std::min(in.size(), nominal + plan.chunk_size);
    const std::uint64_t begin = k == 0 ? 0 : first_edge(in, nominal, next, r.err);
    r.end = begin;
    if (begin >= next || r.err != 0) return;

    Scanner scanner{into, k == 0 ? Start::text : Start::inside, plan.kernel, known};
    std::uint64_t at = begin;
    bool past_end = false;  // reading beyond `next` for the end of the last token
    for (;;) {
        const std::uint64_t want = past_end ? read_size : std::min<std::uint64_t>(read_size, next - at);
        const std::int64_t got = in.read(at, static_cast<std::size_t>(want), r.err);
        if (got < 0) return;
        if (got == 0) break;
        std::size_t n = static_cast<std::size_t>(got);
        bool done = false;
        if (past_end) {
            const unsigned char* const p = in.data();
            const unsigned char* const edge = std::find_if(p, p + n, is_edge);
            done = edge != p + n;
            n = static_cast<std::size_t>(edge - p);
        }
        if (!scanner.feed({in.data(), n})) {
            r.ended = true;
            break;
        }
        at += n;
        if (done) break;
        if (at >= next) past_end = true;
    }
    scanner.finish();
    r.end = at;
    r.i = scanner.i();
    r.word_taken = scanner.word_taken();
    r.leading_nul = scanner.leading_nul();
}

// The rest of the file from `at`, an edge, on this thread, straight into the
// table. A 0x00 token before the rest's first word looks up the word current
// at `at`: the empty word only if none was taken before.
Scanned count_rest(ChunkReader& in, std::uint64_t at, bool word_taken, const Plan& plan, Table& table) {
    Scanner scanner{table, word_taken ? Start::inside : Start::text, plan.kernel};
    Scanned r;
    for (;;) {
        const std::int64_t got = in.read(at, read_size, r.err);
        if (got <= 0) break;
        if (!scanner.feed({in.data(), static_cast<std::size_t>(got)})) break;
        at += static_cast<std::uint64_t>(got);
    }
    scanner.finish();
    r.i = scanner.i();
    return r;
}

// Counts chunk k into its result; whatever it throws is kept for the merge to
// raise, since nothing may leave a thread.
void count_into(ChunkReader& in, std::uint64_t k, const Plan& plan, const Table& first, ChunkResult& r) noexcept {
    try {
        count_chunk(in, k, plan, &first, r.table, r);
    } catch (...) {  // bad_alloc, or a string past its maximum
        r.table.del();
        r.out_of_memory = true;
    }
}

}  // namespace

Scanned scan_chunks(sys::File f, std::uint64_t size, const Plan& plan, Table& table) {
    const std::uint64_t chunks = std::max<std::uint64_t>(1, (size + plan.chunk_size - 1) / plan.chunk_size);

    // The first chunk goes straight into the table. Its words, most of a
    // text's vocabulary, then need no entering in any later chunk's table.
    ChunkReader reader{f, size};
    ChunkResult r0;
    count_chunk(reader, 0, plan, nullptr, table, r0);
    if (r0.err != 0 || r0.ended || chunks == 1) return {r0.err, r0.i, {}};
    Scanned total{0, r0.i, {}};
    bool word_taken = r0.word_taken;
    // A text whose first chunk is mostly new words would have nearly all its
    // words entered twice, once in a chunk's table and once in the merge,
    // on one thread: slower than one pass, so the rest is counted in one
    // pass here. (Judged on a first chunk of some size only, not on a
    // handful of tokens.)
    if (r0.i >= 4096 && table.j() * 4 > r0.i) {
        const Scanned rest = count_rest(reader, r0.end, word_taken, plan, table);
        return {rest.err, r0.i + rest.i, {}};
    }
    // The workers look words up in the first chunk's words while this thread
    // goes on entering later chunks' words into `table`: they read a copy
    // that nothing changes.
    Table first;
    first.add_all(table);

    const unsigned threads = static_cast<unsigned>(std::min<std::uint64_t>(plan.threads, chunks - 1));
    // Chunks claimed but not yet merged: bounds the memory of their tables,
    // and chunk k's result lives in slot k % window, free again once chunk
    // k - window is merged.
    const std::size_t window = threads + 2;
    const auto slot_of = [window](std::uint64_t k) { return static_cast<std::size_t>(k % window); };

    std::mutex mu;
    std::condition_variable changed;
    // Made before any thread starts, so that a worker never has to allocate
    // the place its result goes.
    std::vector<ChunkResult> results(window);
    std::vector<char> ready(window, 0);
    std::uint64_t claimed = 1;
    std::uint64_t merged = 1;
    bool stop = false;

    auto work = [&](ChunkReader& in) {
        for (;;) {
            std::uint64_t k;
            {
                std::unique_lock lock{mu};
                changed.wait(lock, [&] { return stop || claimed >= chunks || claimed < merged + window; });
                if (stop || claimed >= chunks) return;
                k = claimed++;
            }
            count_into(in, k, plan, first, results[slot_of(k)]);
            {
                std::lock_guard lock{mu};
                ready[slot_of(k)] = 1;
            }
            changed.notify_all();
        }
    };

    {
        // Destroyed in reverse: the workers are told to stop, then joined,
        // and only then do their readers go.
        std::vector<ChunkReader> readers;
        readers.reserve(threads);
        for (unsigned t = 0; t < threads; ++t) readers.emplace_back(f, size);
        std::vector<std::jthread> pool;
        pool.reserve(threads);
        struct StopAll {
            std::mutex& mu;
            std::condition_variable& changed;
            bool& stop;
            ~StopAll() {
                {
                    std::lock_guard lock{mu};
                    stop = true;
                }
                changed.notify_all();
            }
        };
        StopAll stop_all{mu, changed, stop};
        // Under a limit on processes or address space fewer threads, or
        // none, can be had: the chunks they would have taken are counted
        // below, on this thread.
        try {
            for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work, std::ref(readers[t]));
        } catch (const std::system_error&) {
        }

        for (std::uint64_t k = 1; k < chunks; ++k) {
            const std::size_t slot = slot_of(k);
            ChunkResult& r = results[slot];
            bool mine = false;
            {
                std::unique_lock lock{mu};
                if (claimed == k) {
                    // No worker has it yet: waiting would only idle.
                    claimed = k + 1;
                    mine = true;
                } else {
                    changed.wait(lock, [&] { return ready[slot] != 0; });
                }
            }
            if (mine) count_into(reader, k, plan, first, r);
            if (r.out_of_memory) throw std::bad_alloc();
            if (r.err != 0) {
                total.err = r.err;
                break;
            }
            // A 0x00 token before any word looks up the word then current:
            // the empty word only if no earlier chunk set one.
            if (r.leading_nul && !word_taken) table.add({});
            table.add_all(r.table);
            total.i += r.i;
            word_taken = word_taken || r.word_taken;
            const bool ended = r.ended;
            r = ChunkResult{};
            {
                std::lock_guard lock{mu};
                ready[slot] = 0;
                merged = k + 1;
            }
            changed.notify_all();
            if (ended) break;
        }
    }
    return total;
}

}  // namespace slova
