#include "chunks.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "pool.hpp"
#include "reader.hpp"
#include "scanner.hpp"
#include "shares.hpp"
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
    // In a merge on all threads: the table's words by share, and how many
    // shares have entered them.
    Shares::Sorted sorted;
    unsigned entered = 0;
    bool share_failed = false;
};

// What a thread counts its chunks with, kept from one to the next. Made
// anew for each, its work space of some 150 KiB went back to the heap's top
// with every chunk of a text whose tables stay small (mostly whitespace),
// and the C library gave that back to the system each time: a flush of the
// TLB of every processor the count runs on, and the pages faulted in again.
struct ChunkScanner {
    ChunkScanner(const Table& known, Table& table, const Plan& plan)
        : into(table), new_words(known, into), scanner(new_words, plan, Start::inside) {}
    Enter into;
    PassOverKnown new_words;
    Scanner scanner;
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
    // How many did, this thread besides: the workers wait for this. True
    // if the chunks' words are merged on all of them.
    bool started(unsigned workers);

    // Worker t: claims chunks and counts them until there are none left;
    // in a merge on all threads, enters counted chunks into free shares
    // first.
    void work(unsigned t, Reader& in);
    // This thread: merges the chunks in order into `merged`, counting those
    // no worker has taken, until the text ends or partitions should take
    // over. Every chunk it merged is summed up in `total`.
    Stage merge(Reader& in, Table& merged, Summary total, Route& route);
    // The words merged, in order, once merge() is over.
    WordList take_merged(Table& merged) { return shares_ ? std::move(listed_) : merged.take_words(); }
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
    // Counts the chunk into its result, with the calling thread's scanner,
    // made at its first chunk; whatever it throws is kept for the merge to
    // raise, since nothing may leave a thread.
    void count_into(Reader& in, Claim&& c, ChunkResult& r, std::optional<ChunkScanner>& scan) const noexcept;

    // In a merge on all threads, under the lock: whether share s is free
    // and the next chunk it lacks is counted.
    bool share_free(unsigned s) const noexcept {
        return share_busy_[s] == 0 && share_next_[s] < claimed_ && ready_[slot_of(share_next_[s])] != 0;
    }
    // A free share for a worker, looked for from `from` on, so that the
    // workers start apart; none: the count of shares.
    unsigned free_share(unsigned from) const noexcept {
        if (!shares_) return 0;
        const unsigned n = shares_->count();
        for (unsigned i = 0; i < n; ++i)
            if (const unsigned s = (from + i) % n; share_free(s)) return s;
        return n;
    }
    // A share, taken under the lock, and the chunk it enters next.
    struct ShareJob {
        unsigned share;
        std::uint64_t k;
    };
    ShareJob take_share(unsigned s) noexcept {
        share_busy_[s] = 1;
        return {s, share_next_[s]};
    }
    // Enters the job's chunk into its share, and frees the share.
    void enter_share(const ShareJob& job) noexcept;
    // This thread, waiting under `lock` for counted chunk k's shares: enters
    // those free itself, so that it never waits on a worker busy counting.
    void enter_shares_of(std::uint64_t k, std::unique_lock<std::mutex>& lock);
    // This thread lists a chunk's words that were new to their shares, in
    // their order: the empty word only once, since it also comes from the
    // chunks' joins (join()).
    void list_new(const ChunkResult& r);
    void list_empty();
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
    bool started_ = false;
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

    // A merge on all threads, if there is one: the shares and the next
    // chunk each enters; and the words merged so far, in order.
    std::optional<Shares> shares_;
    std::vector<std::uint64_t> share_next_;
    std::vector<char> share_busy_;
    WordList listed_;
    std::vector<std::uint64_t> listed_hashes_;  // for the known words to take them in
    bool empty_listed_ = false;
};

bool Chunks::started(unsigned workers) {
    // Shares copy the words they enter, which for long words costs more
    // than one thread's merge moving them over.
    const bool short_words = known_.words().bytes() < moved_from * std::max<std::size_t>(1, known_.size());
    std::optional<Shares> shares;
    if (workers >= plan_.shared_merge_from && workers >= 1 && short_words) {
        shares.emplace(workers);
        share_next_.assign(workers, 0);
        share_busy_.assign(workers, 0);
    }
    {
        std::lock_guard lock{mu_};
        threads_ = workers + 1;
        shares_ = std::move(shares);
        started_ = true;
    }
    to_claim_.notify_all();
    return shares_.has_value();
}

void Chunks::count_into(Reader& in, Claim&& c, ChunkResult& r, std::optional<ChunkScanner>& scan) const noexcept {
    const std::uint64_t k = c.k;
    r.table = std::move(c.table);
    r.table.clear(kept_words);
    try {
        r.table.reserve(c.expected);
        const std::uint64_t next = std::min(size_, nominal(k + 1));
        const std::uint64_t begin = k == 0 ? from_ : edge_at_or_after(in, nominal(k), next, r.err);
        if (begin < next && r.err == 0) {
            if (scan) {
                scan->into.enter_into(r.table);
                scan->scanner.restart();
            } else {
                scan.emplace(known_, r.table, plan_);
            }
            const std::uint64_t unknown = scan->new_words.handed_on();
            const Fed fed = feed_all(scan->scanner, ToEdge{in, begin, next});
            r.err = fed.err;
            r.ended = fed.ended;
            r.summary = scan->scanner.summary();
            r.unknown = scan->new_words.handed_on() - unknown;
        }
        // Sorted even when empty: every share enters every chunk.
        if (shares_) shares_->sort(r.table, r.sorted);
    } catch (...) {  // bad_alloc, or a string past its maximum
        r.table.del();
        r.out_of_memory = true;
    }
}

void Chunks::enter_share(const ShareJob& job) noexcept {
    ChunkResult& r = results_[slot_of(job.k)];
    bool failed = false;
    // A chunk that failed enters nothing: the merge raises its failure.
    if (!r.out_of_memory && r.err == 0) try {
            shares_->enter(job.share, r.table, r.sorted);
        } catch (...) {
            failed = true;
        }
    bool last = false;
    bool more = false;
    {
        std::lock_guard lock{mu_};
        r.share_failed = r.share_failed || failed;
        ++share_next_[job.share];
        share_busy_[job.share] = 0;
        last = ++r.entered == shares_->count();
        more = share_free(job.share);
    }
    if (last) to_merge_.notify_one();
    // Its next chunk may have been counted meanwhile, with every worker asleep.
    if (more) to_claim_.notify_one();
}

void Chunks::enter_shares_of(std::uint64_t k, std::unique_lock<std::mutex>& lock) {
    ChunkResult& r = results_[slot_of(k)];
    const unsigned n = shares_->count();
    // Every share lacking chunk k is at it: the merge took in all before.
    for (unsigned s = 0; s < n; ++s) {
        if (share_next_[s] != k || !share_free(s)) continue;
        const ShareJob job = take_share(s);
        lock.unlock();
        enter_share(job);
        lock.lock();
    }
    // The others are being entered by workers, the last of which wakes this thread.
    to_merge_.wait(lock, [&] { return r.entered == n; });
}

void Chunks::list_empty() {
    if (empty_listed_) return;
    const std::uint64_t hash = make_key({}).hash;
    listed_hashes_.push_back(hash);
    listed_.append({}, hash);
    empty_listed_ = true;
}

void Chunks::list_new(const ChunkResult& r) {
    std::size_t ordinal = 0;
    r.table.words().for_each_stored([&](const Arena::Stored& w) {
        if (r.sorted.fresh[ordinal++] == 0) return;
        if (w.size == 0) {
            list_empty();
        } else {
            listed_hashes_.push_back(r.sorted.hashes[ordinal - 1]);
            listed_.append({w.data, w.size}, w.hash);
        }
    });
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

void Chunks::work(unsigned t, Reader& in) {
    std::optional<ChunkScanner> scan;
    for (;;) {
        Claim c{};
        std::optional<ShareJob> job;
        {
            std::unique_lock lock{mu_};
            unsigned s = 0;
            to_claim_.wait(lock, [&] {
                if (stop_ || !started_) return stop_;
                s = free_share(t);
                return (shares_ && s < shares_->count()) || claimed_ >= count_ || may_claim();
            });
            if (stop_) return;
            // Shares first: the merge waits on them. Those left once the
            // chunks are all claimed, the merging thread enters itself.
            if (shares_ && s < shares_->count())
                job = take_share(s);
            else if (claimed_ >= count_)
                return;
            else
                c = claim();
        }
        if (job) {
            enter_share(*job);
            continue;
        }
        const std::size_t slot = slot_of(c.k);
        count_into(in, std::move(c), results_[slot], scan);
        const Counted done = counted_in(results_[slot]);
        {
            std::lock_guard lock{mu_};
            ready_[slot] = 1;
            waiting_ += done.fresh;
            counted(done);
        }
        to_merge_.notify_one();
        // With shares, every worker may have a share of it to enter.
        if (shares_) to_claim_.notify_all();
    }
}

void Chunks::refresh(Table& merged, Route& route) {
    // The merged words are what the known ones lacked, each once.
    const Spread spread = spread_of(plan_);
    ++route.refreshes;
    if (shares_) {
        known_.add_new(std::move(listed_), listed_hashes_, spread);
        listed_ = WordList{};
        listed_hashes_.clear();
        merged.del();
        // Every claimed chunk is merged, so no share is being entered: their
        // words are known ones now, and only take memory.
        for (unsigned s = 0; s < shares_->count(); ++s) shares_->clear(s);
        return;
    }
    // As many are taken to come until the next refresh: the merged words'
    // index is made that large at once, after the known words' has grown,
    // so that the two are not both held while it does.
    const std::size_t words = merged.size();
    known_.add_new(merged.take_words(), spread);
    merged.reserve(words, spread);
}

Stage Chunks::merge(Reader& in, Table& merged, Summary total, Route& route) {
    std::optional<ChunkScanner> scan;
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
                    // Every chunk since the last refresh met the words these
                    // brought, which are known ones from now on: a chunk to
                    // come is taken to bring its share of them, not as many
                    // as the last one did.
                    const std::size_t brought = shares_ ? listed_.size() : merged.size();
                    const std::size_t per_chunk = brought / std::max(1u, since_.chunks);
                    lock.unlock();
                    refresh(merged, route);
                    lock.lock();
                    expected_ = per_chunk + per_chunk / 4;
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
                if (shares_) enter_shares_of(k, lock);
            }
        }
        if (mine) {
            count_into(in, std::move(c), r, scan);
            if (shares_) {
                std::unique_lock lock{mu_};
                ready_[slot] = 1;
                to_claim_.notify_all();
                enter_shares_of(k, lock);
            }
        }
        if (r.out_of_memory || r.share_failed) throw std::bad_alloc();
        if (r.err != 0) return {r.err, true, 0, total};
        const std::size_t had = merged.size();
        total = join(total, r.summary, merged, known_);
        // Its figures before its words move on.
        const Counted done = counted_in(r);
        if (shares_) {
            if (merged.size() != had) list_empty();
            list_new(r);
        } else if (done.fresh_bytes >= moved_from * done.fresh) {
            // Long words are moved over: for them the copy, and the fresh
            // memory it takes, cost more than walking the records where
            // they stand.
            merged.add_all(std::move(r.table));
        } else {
            merged.add_all(r.table.words());
        }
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
        Pool pool{*plan.crew, chunks.workers(), [&](unsigned t) { chunks.work(t, readers[t]); },
                  [&] { chunks.stop(); }};
        if (chunks.started(pool.size())) ++route.merged_on_all;
        stage = chunks.merge(reader, merged, before, route);
    }
    fresh = chunks.take_merged(merged);
    return stage;
}

}  // namespace slova
