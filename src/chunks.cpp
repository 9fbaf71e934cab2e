#include "chunks.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <vector>

#include "pool.hpp"
#include "reader.hpp"
#include "scanner.hpp"
#include "sinks.hpp"

namespace slova {

namespace {

struct ChunkResult {
    Table table;  // words the known ones lack, in order of first appearance
    Summary summary;
    std::uint64_t unknown = 0;  // tokens of words the known ones lack
    bool ended = false;  // a Ctrl-Z ended the text in this chunk
    int err = 0;
    bool out_of_memory = false;
};

// A chunk's table kept for the next keeps this many bytes of stored words'
// blocks, and all of its index.
constexpr std::size_t kept_words = std::size_t{1} << 20;

// Bytes a word, on average, from which a chunk's words are moved to the
// merged ones rather than copied.
constexpr std::size_t moved_from = 64;

// Some tens of megabytes of tables: see `window_` below.
constexpr std::size_t waiting_words = std::size_t{1} << 20;

// The chunks of a stretch, and the state the threads share while counting
// them: which chunks are claimed, counted and merged.
class Chunks {
public:
    Chunks(std::uint64_t size, std::uint64_t from, const Plan& plan, Table& known)
        : size_(size), from_(from), plan_(plan), known_(known),
          count_(size > from ? (size - from + plan.chunk_size - 1) / plan.chunk_size : 0),
          window_(4 * std::size_t{workers()} + 2), narrow_(std::size_t{workers()} + 2), results_(window_),
          ready_(window_, 0) {
        begin_anew();
        spares_.reserve(std::size_t{workers()} + 2);
    }

    // Workers to start: the chunks past this thread's first.
    unsigned workers() const noexcept {
        return count_ > 1 ? static_cast<unsigned>(std::min<std::uint64_t>(plan_.threads, count_ - 1)) : 0;
    }
    // How many did, this thread besides.
    void started(unsigned workers) {
        std::lock_guard lock{mu_};
        threads_ = workers + 1;
    }

    // A worker: claims chunks and counts them until there are none left.
    void work(Reader& in);
    // This thread: merges the chunks in order into `merged`, counting those
    // no worker has taken, until the text ends or partitions should take
    // over. Every chunk it merged is summed up in `total`.
    Stage merge(Reader& in, Table& merged, Summary total, Route& route);
    // The workers leave.
    void stop() {
        {
            std::lock_guard lock{mu_};
            stop_ = true;
        }
        to_claim_.notify_all();
    }

private:
    // Chunk k owns the text from the first edge at or after its nominal
    // start (`from_` itself for chunk 0) up to the first edge at or after the
    // next chunk's nominal start, however far that lies: so a long token
    // belongs whole to the chunk it starts in, and a chunk with no edge of
    // its own is empty.
    std::uint64_t nominal(std::uint64_t k) const noexcept { return from_ + k * plan_.chunk_size; }
    std::size_t slot_of(std::uint64_t k) const noexcept { return static_cast<std::size_t>(k % window_); }
    // With the known words as they are now: nothing counted against them yet.
    void begin_anew() noexcept {
        hold_ = false;
        hold_at_ = std::max<std::size_t>(static_cast<std::size_t>(plan_.refresh_from), known_.size() / 2);
        hold_bytes_ = std::max<std::size_t>(static_cast<std::size_t>(plan_.refresh_from) * 64, known_.words().bytes() / 2);
        since_ = {};
    }

    // Chunks claimed but not yet merged: chunk k's result lives in slot
    // k % window_, free again once chunk k - window_ is merged. Chunks are
    // merged in order, so one slow chunk (a thread the system set aside, a
    // first chunk on cold caches) holds up every claim past it: a window of
    // several chunks a thread lets the others work on meanwhile. The tables
    // waiting to be merged are bounded too: past `waiting_words` new words
    // in them, only a chunk or two a thread may be claimed ahead.
    bool may_claim() const noexcept {
        return !hold_ && (claimed_ < merged_ + narrow_ || (claimed_ < merged_ + window_ && waiting_ < waiting_words));
    }
    // A chunk claimed, under the lock, with what it is counted with.
    struct Claim {
        std::uint64_t k;
        std::size_t expected;  // words its table is made for at once
        Table table;           // a merged chunk's, kept
    };
    Claim claim() {
        Claim c{claimed_++, expected_, {}};
        if (!spares_.empty()) {
            c.table = std::move(spares_.back());
            spares_.pop_back();
        }
        return c;
    }
    // Counts the chunk into its result; whatever it throws is kept for the
    // merge to raise, since nothing may leave a thread.
    void count_into(Reader& in, Claim&& c, ChunkResult& r) const noexcept;
    // What a chunk's table and its tokens add to since_.
    struct Counted {
        std::uint64_t fresh = 0;  // words the known ones lacked, each once
        std::uint64_t fresh_bytes = 0;
        std::uint64_t tokens = 0;
        std::uint64_t unknown = 0;
        unsigned chunks = 0;
    };
    static Counted counted_in(const ChunkResult& r) noexcept {
        return {r.table.size(), r.table.words().bytes(), r.summary.tokens, r.unknown, 1};
    }
    // Under the lock: a chunk is counted.
    void counted(const Counted& c);
    // With every claimed chunk merged and no worker counting: the known words
    // take in the merged ones.
    void refresh(Table& merged, Route& route);

    const std::uint64_t size_;
    const std::uint64_t from_;
    const Plan& plan_;
    // Read by every worker while it counts; changed only while none does.
    Table& known_;
    const std::uint64_t count_;
    unsigned threads_ = 1;
    const std::size_t window_;
    const std::size_t narrow_;
    // Made before any thread starts, so that a worker never has to allocate
    // the place its result goes.
    std::vector<ChunkResult> results_;
    std::vector<char> ready_;

    std::mutex mu_;
    // Each wakes only the threads that can go on: the workers once a chunk
    // may be claimed (one more a chunk merged), this thread once a chunk is
    // counted. Woken all at once on every change, many workers cost the
    // system more than the chunks' words on a text of long ones.
    std::condition_variable to_claim_;
    std::condition_variable to_merge_;
    std::uint64_t claimed_ = 0;
    std::uint64_t merged_ = 0;
    std::uint64_t waiting_ = 0;  // words in the tables of chunks counted but not merged
    std::size_t expected_ = 0;   // words the next chunk's table is made for
    // The tables of chunks merged, for chunks to come: memory asked for
    // anew, chunk after chunk, cost more in page faults and in the system's
    // bookkeeping on every thread than counting the words that filled it.
    std::vector<Table> spares_;
    bool stop_ = false;
    // Claims are held while the known words are brought up to date: once
    // the words chunks lacked in them, since they last were (since_), reach
    // hold_at_ or their bytes hold_bytes_ (a text of long words).
    bool hold_ = false;
    std::size_t hold_at_ = 0;
    std::size_t hold_bytes_ = 0;
    Counted since_;
};

void Chunks::count_into(Reader& in, Claim&& c, ChunkResult& r) const noexcept {
    const std::uint64_t k = c.k;
    r.table = std::move(c.table);
    r.table.clear(kept_words);
    try {
        r.table.reserve(c.expected);
        const std::uint64_t next = std::min(size_, nominal(k + 1));
        const std::uint64_t begin = k == 0 ? from_ : edge_at_or_after(in, nominal(k), next, r.err);
        if (begin >= next || r.err != 0) return;
        Enter into{r.table};
        PassOverKnown new_words{known_, into};
        Scanner scanner{new_words, plan_, Start::inside};
        const Fed fed = feed_all(scanner, ToEdge{in, begin, next});
        r.err = fed.err;
        r.ended = fed.ended;
        r.summary = scanner.summary();
        r.unknown = new_words.handed_on();
    } catch (...) {  // bad_alloc, or a string past its maximum
        r.table.del();
        r.out_of_memory = true;
    }
}

void Chunks::counted(const Counted& c) {
    // The next chunk is taken to bring as many words as this one, and a
    // quarter more: its table's doublings up to there are not made.
    expected_ = static_cast<std::size_t>(c.fresh + c.fresh / 4);
    since_.fresh += c.fresh;
    since_.fresh_bytes += c.fresh_bytes;
    since_.tokens += c.tokens;
    since_.unknown += c.unknown;
    since_.chunks += c.chunks;
    // Judged once a chunk a thread is in: whether to leave, well before the
    // words merged would call for the known ones to take them in.
    if (since_.fresh >= hold_at_ || since_.fresh_bytes >= hold_bytes_ ||
        (since_.chunks >= threads_ && to_partitions(plan_, since_.tokens, since_.fresh)))
        hold_ = true;
}

void Chunks::work(Reader& in) {
    for (;;) {
        Claim c{};
        {
            std::unique_lock lock{mu_};
            to_claim_.wait(lock, [&] { return stop_ || claimed_ >= count_ || may_claim(); });
            if (stop_ || claimed_ >= count_) return;
            c = claim();
        }
        const std::size_t slot = slot_of(c.k);
        count_into(in, std::move(c), results_[slot]);
        const Counted done = counted_in(results_[slot]);
        {
            std::lock_guard lock{mu_};
            ready_[slot] = 1;
            waiting_ += done.fresh;
            counted(done);
        }
        to_merge_.notify_one();
    }
}

void Chunks::refresh(Table& merged, Route& route) {
    // The merged words are what the known ones lacked, each once. As many
    // are taken to come until the next refresh: the merged words' index is
    // made that large at once, after the known words' has grown, so that
    // the two are not both held while it does.
    const std::size_t words = merged.size();
    const Spread spread = spread_of(plan_);
    known_.add_new(merged.take_words(), spread);
    merged.reserve(words, spread);
    ++route.refreshes;
}

Stage Chunks::merge(Reader& in, Table& merged, Summary total, Route& route) {
    for (std::uint64_t k = 0; k < count_; ++k) {
        const std::size_t slot = slot_of(k);
        ChunkResult& r = results_[slot];
        bool mine = false;
        Claim c{};
        {
            std::unique_lock lock{mu_};
            if (hold_) {
                // Chunks that lack this many of the known words hold up
                // this thread, whose merge enters each word again: the rest
                // goes another way, the chunks counted past here left
                // unmerged.
                if (to_partitions(plan_, since_.tokens, since_.fresh)) {
                    const bool often = known_often(plan_, since_.tokens, since_.unknown);
                    lock.unlock();
                    ++route.to_partitions;
                    int err = 0;
                    const std::uint64_t rest = k == 0 ? from_ : edge_at_or_after(in, nominal(k), size_, err);
                    return {err, err != 0 || rest >= size_, rest, total, often};
                }
                if (claimed_ == k) {
                    lock.unlock();
                    refresh(merged, route);
                    lock.lock();
                    begin_anew();
                    to_claim_.notify_all();
                }
            }
            if (claimed_ == k) {
                // No worker has it yet: waiting would only idle.
                c = claim();
                mine = true;
            } else {
                to_merge_.wait(lock, [&] { return ready_[slot] != 0; });
            }
        }
        if (mine) count_into(in, std::move(c), r);
        if (r.out_of_memory) throw std::bad_alloc();
        if (r.err != 0) return {r.err, true, 0, total};
        total = join(total, r.summary, merged, known_);
        // Its figures before its words move on.
        const Counted done = counted_in(r);
        // Long words are moved over: for them the copy, and the fresh memory
        // it takes, cost more than walking the records where they stand.
        if (done.fresh_bytes >= moved_from * done.fresh)
            merged.add_all(std::move(r.table));
        else
            merged.add_all(r.table.words());
        const bool ended = r.ended;
        Table used = std::move(r.table);
        r = ChunkResult{};
        bool reopened = false;  // below waiting_words again: many may claim
        {
            std::lock_guard lock{mu_};
            if (spares_.size() < spares_.capacity()) spares_.push_back(std::move(used));
            // A worker's chunk was counted in as it was done.
            if (mine) {
                counted(done);
            } else {
                reopened = waiting_ >= waiting_words && waiting_ - done.fresh < waiting_words;
                waiting_ -= done.fresh;
            }
            ready_[slot] = 0;
            merged_ = k + 1;
        }
        if (reopened)
            to_claim_.notify_all();
        else
            to_claim_.notify_one();
        if (ended) return {0, true, 0, total};
    }
    return {0, true, 0, total};
}

}  // namespace

Stage count_chunks(sys::File f, std::uint64_t size, std::uint64_t from, const Summary& before, const Plan& plan,
                   Table& table, WordList& fresh, Route& route) {
    // The workers look words up in the known words, which nothing changes
    // while they count: this thread merges the chunks' words into a table of
    // their own, which goes after the known ones at the end.
    Table merged;
    // The chunk threads wait on this one whenever its merge is behind.
    merged.grow_on(spread_of(plan));
    Chunks chunks{size, from, plan, table};
    Reader reader{f};
    Stage stage;
    {
        // Destroyed in reverse: the workers are told to stop, then joined,
        // and only then do their readers go.
        std::vector<Reader> readers;
        readers.reserve(chunks.workers());
        for (unsigned t = 0; t < chunks.workers(); ++t) readers.emplace_back(f);
        Pool pool{chunks.workers(), [&](unsigned t) { chunks.work(readers[t]); }, [&] { chunks.stop(); }};
        chunks.started(pool.size());
        stage = chunks.merge(reader, merged, before, route);
    }
    fresh = merged.take_words();
    return stage;
}

}  // namespace slova
