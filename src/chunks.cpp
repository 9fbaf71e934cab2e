#include "chunks.hpp"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "partitions.hpp"
#include "reader.hpp"
#include "scanner.hpp"
#include "std_compat.hpp"

namespace slova {

namespace {

struct ChunkResult {
    Table table;  // words new to the first chunk, in order of first appearance
    Summary summary;
    bool ended = false;     // a Ctrl-Z ended the text in this chunk
    std::uint64_t end = 0;  // where the chunk's text ended in the file
    int err = 0;
    bool out_of_memory = false;
};

// Some tens of megabytes of tables: see `window` in scan_chunks().
constexpr std::size_t waiting_words = std::size_t{1} << 20;

// Chunk k owns the text from the first edge at or after its nominal start
// (the file's start for chunk 0) up to the first edge at or after the next
// chunk's nominal start, however far that lies: so a long token belongs
// whole to the chunk it starts in, and a chunk with no edge of its own is empty.
std::uint64_t prefix_of(const Plan& plan) { return plan.prefix_size != 0 ? plan.prefix_size : plan.chunk_size; }

std::uint64_t nominal_start(const Plan& plan, std::uint64_t k) {
    return k == 0 ? 0 : prefix_of(plan) + (k - 1) * plan.chunk_size;
}

// The text from `begin`, an edge, up to the first edge at or after `next`.
void count_range(Reader& in, std::uint64_t begin, std::uint64_t next, Start start, const Plan& plan,
                 const Table* known, Table& into, ChunkResult& r) {
    r.end = begin;
    if (begin >= next || r.err != 0) return;
    Scanner scanner{into, plan, start, known};
    const Fed fed = feed_all(scanner, ToEdge{in, begin, next});
    r.err = fed.err;
    r.ended = fed.ended;
    r.end = begin + fed.bytes;
    r.summary = scanner.summary();
}

void count_chunk(Reader& in, std::uint64_t size, std::uint64_t k, const Plan& plan, const Table* known, Table& into,
                 ChunkResult& r) {
    const std::uint64_t nominal = nominal_start(plan, k);
    const std::uint64_t next = std::min(size, nominal_start(plan, k + 1));
    const std::uint64_t begin = k == 0 ? 0 : edge_at_or_after(in, nominal, next, r.err);
    count_range(in, begin, next, k == 0 ? Start::text : Start::inside, plan, known, into, r);
}

// Counts chunk k into its result; whatever it throws is kept for the merge to
// raise, since nothing may leave a thread.
void count_into(Reader& in, std::uint64_t size, std::uint64_t k, const Plan& plan, const Table& first,
                ChunkResult& r) noexcept {
    try {
        count_chunk(in, size, k, plan, &first, r.table, r);
    } catch (...) {  // bad_alloc, or a string past its maximum
        r.table.del();
        r.out_of_memory = true;
    }
}

}  // namespace

Scanned scan_chunks(sys::File f, std::uint64_t size, const Plan& plan, Table& table) {
    const std::uint64_t prefix = prefix_of(plan);
    const std::uint64_t chunks = 1 + (size > prefix ? (size - prefix + plan.chunk_size - 1) / plan.chunk_size : 0);

    // The first chunk goes straight into the table. Its words, most of a
    // text's vocabulary, then need no entering in any later chunk's table.
    // Its start is counted first and judged (below); only a text not of
    // mostly new words has the rest of it counted alone.
    Reader reader{f};
    const std::uint64_t probe = plan.probe_size != 0 ? std::min(plan.probe_size, prefix) : prefix;
    ChunkResult r0;
    count_range(reader, 0, std::min(size, probe), Start::text, plan, nullptr, table, r0);
    if (r0.err != 0 || r0.ended || r0.end >= size) return {r0.err, r0.summary.tokens, {}};
    Summary total = r0.summary;
    const bool mostly_new = total.tokens >= plan.mostly_new_from && table.size() * plan.mostly_new_share > total.tokens;
    if (!mostly_new && probe < prefix) {
        ChunkResult rest;
        count_range(reader, r0.end, std::min(size, prefix), start_after(total), plan, nullptr, table, rest);
        total = join(total, rest.summary, table);
        if (rest.err != 0 || rest.ended || chunks == 1) return {rest.err, total.tokens, {}};
    } else if (chunks == 1 && !mostly_new) {
        return {0, total.tokens, {}};
    }
    // A text whose first chunk is mostly new words would have nearly all its
    // words entered twice, once in a chunk's table and once in the merge,
    // on one thread: slower than one pass. Its rest is divided among the
    // threads by hash instead (partitions.hpp), which on one thread is one
    // pass. (Judged on a first chunk of some size only, not on a handful of
    // tokens.)
    if (mostly_new) {
        // Pieces smaller than chunks: three windows of them hold every word
        // of their text, handed over, until it is listed (a sixteenth of a
        // chunk was as fast as an eighth, with 17 MB less at the peak of the
        // benchmark's text of many distinct words).
        Plan pieces = plan;
        pieces.chunk_size = std::max<std::uint64_t>(1, plan.chunk_size / 16);
        return count_partitioned(f, size, r0.end, total, pieces, table);
    }
    // The workers look words up in the first chunk's words, which nothing
    // changes while they run: this thread enters later chunks' words into a
    // table of their own, which goes after the first chunk's at the end.
    Table first = std::move(table);
    table = Table{};

    const unsigned threads = static_cast<unsigned>(std::min<std::uint64_t>(plan.threads, chunks - 1));
    // Chunks claimed but not yet merged: chunk k's result lives in slot
    // k % window, free again once chunk k - window is merged. Chunks are
    // merged in order, so one slow chunk (a thread the system set aside, a
    // first chunk on cold caches) holds up every claim past it: a window of
    // several chunks a thread lets the others work on meanwhile. The tables
    // waiting to be merged are bounded too: past `waiting_words` new words
    // in them, only a chunk or two a thread may be claimed ahead.
    const std::size_t window = 4 * std::size_t{threads} + 2;
    const std::size_t narrow = std::size_t{threads} + 2;
    const auto slot_of = [window](std::uint64_t k) { return static_cast<std::size_t>(k % window); };

    std::mutex mu;
    std::condition_variable changed;
    // Made before any thread starts, so that a worker never has to allocate
    // the place its result goes.
    std::vector<ChunkResult> results(window);
    std::vector<char> ready(window, 0);
    int err = 0;
    std::uint64_t claimed = 1;
    std::uint64_t merged = 1;
    std::size_t waiting = 0;  // words in the tables of chunks done but not merged
    bool stop = false;

    auto work = [&](Reader& in) {
        for (;;) {
            std::uint64_t k;
            {
                std::unique_lock lock{mu};
                changed.wait(lock, [&] {
                    return stop || claimed >= chunks || claimed < merged + narrow ||
                           (claimed < merged + window && waiting < waiting_words);
                });
                if (stop || claimed >= chunks) return;
                k = claimed++;
            }
            const std::size_t slot = slot_of(k);
            count_into(in, size, k, plan, first, results[slot]);
            {
                std::lock_guard lock{mu};
                ready[slot] = 1;
                waiting += results[slot].table.size();
            }
            changed.notify_all();
        }
    };

    {
        // Destroyed in reverse: the workers are told to stop, then joined,
        // and only then do their readers go.
        std::vector<Reader> readers;
        readers.reserve(threads);
        for (unsigned t = 0; t < threads; ++t) readers.emplace_back(f);
        std::vector<JoiningThread> pool;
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
            if (mine) count_into(reader, size, k, plan, first, r);
            if (r.out_of_memory) throw std::bad_alloc();
            if (r.err != 0) {
                err = r.err;
                break;
            }
            total = join(total, r.summary, table);
            table.add_all(r.table);
            const bool ended = r.ended;
            const std::size_t was_waiting = mine ? 0 : r.table.size();
            r = ChunkResult{};
            {
                std::lock_guard lock{mu};
                ready[slot] = 0;
                waiting -= was_waiting;
                merged = k + 1;
            }
            changed.notify_all();
            if (ended) break;
        }
    }
    first.add_all(table);
    table = std::move(first);
    return {err, total.tokens, {}};
}

}  // namespace slova
