#include "partitions.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "barrier.hpp"
#include "bytes.hpp"
#include "lookup.hpp"
#include "pool.hpp"
#include "prefetch.hpp"
#include "reader.hpp"
#include "sinks.hpp"

namespace slova {

namespace {

// A word a piece handed over, in the piece's order, and as its partition
// sees it: with its key and its place in that order. Each partition's words
// lie together, so that its thread reads them in sequence.
struct Word {
    const char* data;
    std::size_t size;
    std::uint64_t hash;
};
struct ForPart {
    WordKey key;
    const char* data;
    std::size_t size;
    std::size_t at;  // in Piece::words
};

struct Piece {
    std::uint64_t nominal = 0;         // where it would begin, before the edge is sought
    std::vector<unsigned char> bytes;  // its text, whole, and one space after it
    std::vector<Word> words;           // in the order they came
    std::vector<std::vector<ForPart>> of_part;  // the same, by partition
    // For each word, whether no earlier piece had it: set by its partition.
    std::vector<unsigned char> fresh;
    Summary summary;
    bool ended = false;  // a Ctrl-Z ended the text in this piece
    bool empty = true;   // no text of its own: past the end, or inside a long token
    int err = 0;
};

// Bits of the hash that neither a home (the top ones) nor a tag (the low
// ones) uses, so that a partition's table still spreads its words.
std::size_t part_of(const WordKey& key, std::size_t parts) {
    return static_cast<std::size_t>(((key.hash >> 24) & 0xFFFF) * parts >> 16);
}

// How far ahead of a lookup its slot is prefetched, and then the stored word
// its slot names.
constexpr std::size_t slot_ahead = 24;
constexpr std::size_t stored_ahead = 12;

// A partition's table is made at once as large as its share of the words
// that the text before suggests the whole text has (as many new words a
// byte), up to this many words: 4 MiB of slots a thread, so that what is
// reserved stays within a fixed amount a thread whatever the estimate. The
// doublings up to there are not made: they came on every thread at about the
// same step, which then took many times as long as the others.
constexpr std::size_t reserved_words = std::size_t{3} << 17;

// A text whose known words are passed over, the chunks before having met
// them often, is taken to bring about as many new words as it has had: its
// vocabulary grows more slowly than its size.
std::size_t words_to_reserve(std::size_t known, std::uint64_t from, std::uint64_t size, unsigned parts,
                             bool passed_over) {
    if (from == 0) return 0;
    const double expected = passed_over ? static_cast<double>(known)
                                         : static_cast<double>(known) * static_cast<double>(size) / static_cast<double>(from);
    return static_cast<std::size_t>(std::min(expected / parts, static_cast<double>(reserved_words)));
}

// Hands every word it is given to its partition, in the piece's order.
class HandOver final : public Sink {
public:
    void take(const Words& words) override {
        for (std::size_t k = words.begin(); k < words.end(); ++k) take(words.make_key(k), words.word(k));
    }
    void take(const WordKey& key, std::string_view word) override {
        piece->of_part[part_of(key, piece->of_part.size())].push_back(
            {key, word.data(), word.size(), piece->words.size()});
        piece->words.push_back({word.data(), word.size(), key.hash});
    }
    Piece* piece = nullptr;
};

// What a thread scans its pieces with: a scanner whose words go to the
// partitions, passing over the known words where it is given them.
struct PieceScanner {
    PieceScanner(const Plan& plan, const Table* known)
        : new_words(known != nullptr ? std::make_unique<PassOverKnown>(*known, hand_over) : nullptr),
          scanner(new_words ? static_cast<Sink&>(*new_words) : hand_over, plan, Start::inside) {}
    HandOver hand_over;
    std::unique_ptr<PassOverKnown> new_words;
    Scanner scanner;
};

// The piece from the first edge at or after its nominal start up to the
// first edge at or after `next`, as a chunk is cut.
void read_piece(Reader& in, std::uint64_t size, std::uint64_t next, bool first, Piece& piece) {
    piece.bytes.clear();
    piece.words.clear();
    piece.summary = {};
    piece.ended = false;
    piece.empty = true;
    piece.err = 0;
    const std::uint64_t stop = std::min(size, next);
    const std::uint64_t begin = first ? piece.nominal : edge_at_or_after(in, piece.nominal, stop, piece.err);
    if (piece.err != 0 || begin >= stop) return;
    piece.empty = false;
    for (ToEdge text{in, begin, next};;) {
        const Bytes got = text(piece.err);
        if (piece.err != 0 || got.empty()) return;
        piece.bytes.insert(piece.bytes.end(), got.begin(), got.end());
        // The text ends at a Ctrl-Z: nothing after it is read, as in one
        // pass, whose reads could fail there.
        if (std::memchr(got.data(), end_of_text, got.size()) != nullptr) return;
    }
}

// Scans the piece, a part inside the text, handing its words over.
void scan_piece(Piece& piece, std::size_t parts, PieceScanner& scan) {
    if (piece.of_part.size() != parts) piece.of_part.assign(parts, {});
    for (auto& of : piece.of_part) of.clear();
    // No bytes where some were expected: the file was cut short meanwhile.
    if (piece.empty || piece.err != 0 || piece.bytes.empty()) return;
    if (const void* z = std::memchr(piece.bytes.data(), end_of_text, piece.bytes.size())) {
        piece.bytes.resize(static_cast<std::size_t>(static_cast<const unsigned char*>(z) - piece.bytes.data()));
        piece.ended = true;
    }
    // The piece ends at an edge or at the end of the text: a space there
    // changes nothing, and ends the last word inside these bytes, where
    // the words handed over must lie.
    piece.bytes.push_back(' ');
    // Every word the earlier part lacks goes to its partition. Inside:
    // after the earlier part's words, no leading 0x00 can enter anything
    // (count_partitioned).
    scan.hand_over.piece = &piece;
    scan.scanner.restart();
    scan.scanner.feed(piece.bytes);
    scan.scanner.finish();
    piece.summary = scan.scanner.summary();
    piece.fresh.assign(piece.words.size(), 0);
}

// What every thread finds, alike, in a window once its pieces are scanned.
struct WindowInfo {
    unsigned count = 0;  // pieces that count: up to the one that ended the text, or the first past its end
    bool last = false;   // no later window counts
    int err = 0;         // a piece's read failed
};

WindowInfo info_of(const std::vector<Piece>& pieces, std::uint64_t size, unsigned threads) {
    WindowInfo info;
    for (; info.count < threads && !info.last; ++info.count) {
        const Piece& piece = pieces[info.count];
        if (piece.err != 0) {
            info.err = piece.err;
            break;
        }
        if (piece.nominal >= size) break;
        info.last = piece.ended;
    }
    info.last = info.last || info.count < threads;
    return info;
}

// The steps of a window run on in a pipeline, one step a window behind the
// other, so that the threads meet once a step and not once a step of every
// window, and one thread's slow step is made up by its others: at step s
// each thread scans its piece of window s (scan), enters its partition's
// words of window s - 1 (enter) and lists its piece's fresh words of window
// s - 2 (list), and thread 0 puts the lists of window s - 3 in order
// (order). So pieces are kept for three windows and lists for two.
class Partitions {
public:
    Partitions(sys::File f, std::uint64_t size, std::uint64_t from, const Summary& before, const Plan& plan,
               Table& table, bool pass_over_known, WordList& words, Disposal& disposal)
        : size_(size), from_(from), plan_(plan), table_(table), words_(words), disposal_(disposal),
          wanted_(std::max(1u, plan.threads)), piece_size_(std::max<std::uint64_t>(1, plan.chunk_size)),
          pieces_(piece_sets, std::vector<Piece>(wanted_)), lists_(list_sets),
          known_(pass_over_known && before.word_taken ? &table : nullptr), total_(before) {
        parts_.reserve(wanted_);
        for (unsigned t = 0; t < wanted_; ++t) parts_.emplace_back(Table::Dense{});
        for (auto& of : grown_) of.assign(wanted_, {});
        for (auto& set : lists_) set.resize(wanted_);
        scanners_.resize(wanted_);
        readers_.reserve(wanted_);
        for (unsigned t = 0; t < wanted_; ++t) readers_.emplace_back(f);
    }

    // Counts on as many threads as can be had; throws std::bad_alloc when
    // memory runs out.
    Stage count(Route& route);

private:
    static constexpr std::size_t piece_sets = 3;
    static constexpr std::size_t list_sets = 2;
    static constexpr std::uint64_t unknown = ~std::uint64_t{0};

    // What one thread goes by.
    struct Thread {
        explicit Thread(unsigned thread) : t(thread) {}
        unsigned t;
        std::uint64_t last = unknown;  // the last window that counts, once known
        WindowInfo infos[4];
        WindowInfo& info(std::uint64_t w) noexcept { return infos[w % 4]; }
    };

    std::vector<Piece>& pieces_of(std::uint64_t w) { return pieces_[static_cast<std::size_t>(w % piece_sets)]; }
    // Where window w's first piece would begin, before its edge is sought.
    std::uint64_t window_bytes() const noexcept { return std::uint64_t{threads_} * piece_size_; }
    std::uint64_t window_at(std::uint64_t w) const noexcept { return from_ + w * window_bytes(); }
    // About how many tokens the text holds after window w, taken to have as
    // many to a window as one of `tokens`.
    std::uint64_t tokens_after(std::uint64_t w, std::uint64_t tokens) const noexcept {
        const std::uint64_t next = window_at(w + 1);
        if (next >= size_) return 0;
        const std::uint64_t window = window_bytes(), left = size_ - next;
        // In two parts, neither of which overflows while a window is under
        // 4 GiB, as any is.
        return left / window * tokens + left % window * tokens / window;
    }
    std::vector<WordList>& lists_of(std::uint64_t w) { return lists_[static_cast<std::size_t>(w % list_sets)]; }

    void run(unsigned t);
    // The earlier part's words where the scans do not pass over them.
    void start(unsigned t);
    // Window w, scanned a step ago, complete now: what it holds, and, on
    // thread 0, its pieces summed up in order.
    void take_in(Thread& me, std::uint64_t w);
    void scan(unsigned t, std::uint64_t w);
    void enter(unsigned t, const Thread& me, std::uint64_t w);
    // Whether every partition grows before window w is entered.
    bool all_grow(const Thread& me, std::uint64_t w) const noexcept;
    void list(unsigned t, std::uint64_t w);
    // Thread 0, at step s.
    void order(const Thread& me, std::uint64_t s, std::uint64_t w);

    const std::uint64_t size_;
    const std::uint64_t from_;
    const Plan& plan_;
    Table& table_;
    WordList& words_;
    Disposal& disposal_;
    const unsigned wanted_;
    const std::uint64_t piece_size_;
    // Made before any thread starts, so that no thread has to allocate them.
    std::vector<std::vector<Piece>> pieces_;
    std::vector<Table> parts_;
    // What each partition took at the step of window w's entering, in
    // grown_[w % 2], and the room it had left then: read at the next step,
    // past the barrier between.
    struct Grown {
        std::size_t took = 0;
        std::size_t room = ~std::size_t{0};
    };
    std::vector<Grown> grown_[2];
    std::vector<std::vector<WordList>> lists_;  // each piece's fresh words
    std::vector<Reader> readers_;
    std::vector<std::unique_ptr<PieceScanner>> scanners_;
    WordList later_;  // the fresh words, in order
    // The earlier part's words, passed over by the scans. Only once a word
    // is taken: before that the table may still take the empty word, as
    // the windows are joined (join()), while the scans read it.
    const Table* const known_;

    std::atomic<bool> failed_{false};  // memory ran out somewhere
    std::atomic<bool> empty_joined_{false};  // a window's join entered the empty word into table_
    bool abandoned_ = false;           // the workers were let go before they were let in
    unsigned threads_ = 1;
    Barrier sync_;
    // Thread 0's alone.
    Summary total_;
    // The tokens of the windows put in order, whose new words are listed.
    std::uint64_t ordered_tokens_ = 0;
    int err_ = 0;
    std::uint64_t window_tokens_[4] = {};  // of each window joined
    std::uint64_t ended_after_ = unknown;  // the last window
    bool text_over_ = false;               // ...which the text ended in
    // Whether the threads stop after step s: set at step s, read after its
    // barrier, by step s's parity, so that setting it at step s + 1 cannot
    // reach a thread still reading it for step s.
    bool done_[2] = {false, false};
    // The window after which the partitions leave the rest to chunks, once
    // thread 0 has seen too few fresh words in one: set once, at the step
    // that scans it, and read by every thread after that step's barrier.
    std::atomic<std::uint64_t> leave_after_{unknown};
};

void Partitions::start(unsigned t) {
    try {
        parts_[t].reserve(words_to_reserve(table_.size(), from_, size_, threads_, known_ != nullptr));
        // Without the earlier part's words to pass over, each is entered in
        // its partition, where it is then known and not fresh.
        if (known_ == nullptr)
            table_.words().for_each_stored([&](const Arena::Stored& w) {
                const WordKey key = parts_[t].key_of(w);
                if (part_of(key, threads_) == t) parts_[t].add(key, {w.data, w.size});
            });
    } catch (...) {
        failed_ = true;
    }
}

void Partitions::take_in(Thread& me, std::uint64_t w) {
    me.info(w) = info_of(pieces_of(w), size_, threads_);
    if (me.info(w).last || me.info(w).err != 0) me.last = w;
    if (me.t != 0 || me.info(w).err != 0) return;
    window_tokens_[w % 4] = 0;
    for (unsigned k = 0; k < me.info(w).count; ++k) {
        const std::size_t had = table_.size();
        total_ = join(total_, pieces_of(w)[k].summary, table_);
        if (table_.size() != had) empty_joined_.store(true, std::memory_order_relaxed);
        window_tokens_[w % 4] += pieces_of(w)[k].summary.tokens;
    }
}

void Partitions::scan(unsigned t, std::uint64_t w) {
    try {
        Piece& piece = pieces_of(w)[t];
        piece.nominal = window_at(w) + t * piece_size_;
        read_piece(readers_[t], size_, piece.nominal + piece_size_, piece.nominal == from_, piece);
        // One a thread, whose work space is made once.
        if (!scanners_[t]) scanners_[t] = std::make_unique<PieceScanner>(plan_, known_);
        scan_piece(piece, threads_, *scanners_[t]);
    } catch (...) {  // bad_alloc, or a vector past its maximum
        failed_ = true;
    }
}

// The partitions take about as many words each, and one that grows holds up
// every thread at the step's end: where any would grow within the next two
// windows, or the one left, if they bring as many words as the last, all
// grow now, at one step, rather than one after the other at as many.
bool Partitions::all_grow(const Thread& me, std::uint64_t w) const noexcept {
    const std::uint64_t left = me.last != unknown   ? (me.last >= w ? me.last - w + 1 : 0)
                               : window_at(w) < size_ ? (size_ - window_at(w) + window_bytes() - 1) / window_bytes()
                                                      : 0;
    const std::size_t windows = static_cast<std::size_t>(std::min<std::uint64_t>(2, left));
    const std::vector<Grown>& last = grown_[(w + 1) % 2];
    for (unsigned u = 0; u < threads_; ++u)
        if (last[u].room < windows * last[u].took) return true;
    return false;
}

void Partitions::enter(unsigned t, const Thread& me, std::uint64_t w) {
    try {
        Table& part = parts_[t];
        if (all_grow(me, w)) part.reserve(part.size() + part.room() + 1);
        const std::size_t before = part.size();
        const Lookup ahead{part};
        for (unsigned k = 0; k < me.infos[w % 4].count; ++k) {
            Piece& piece = pieces_of(w)[k];
            const std::vector<ForPart>& mine = piece.of_part[t];
            // The slots a few words ahead prefetched (without a test, which
            // GCC takes as leave to drop a prefetch), and the stored words
            // they name nearer.
            const std::size_t n = mine.size();
            for (std::size_t j = 0; j < n; ++j) {
                ahead.prefetch(mine[std::min(j + slot_ahead, n - 1)].key);
                if (j + stored_ahead < n) {
                    ahead.fetch_stored(mine[j + stored_ahead].key);
                    // And its own bytes, copied if it is new: another thread
                    // read them, into another core's cache.
                    prefetch_line(mine[j + stored_ahead].data);
                }
                const ForPart& word = mine[j];
                piece.fresh[word.at] = part.add_probed(word.key, {word.data, word.size}) ? 1 : 0;
            }
        }
        grown_[w % 2][t] = {part.size() - before, part.room()};
    } catch (...) {
        failed_ = true;
    }
}

void Partitions::list(unsigned t, std::uint64_t w) {
    try {
        const Piece& piece = pieces_of(w)[t];
        WordList& list = lists_of(w)[t];
        // Once a window's join has entered the empty word, for a 0x00 token
        // before any word, it stands before every word the partitions list:
        // a token of that window or a later one that gives it too found it
        // new in its partition. Read a step after the join, past the
        // barrier between.
        const bool empty_known = empty_joined_.load(std::memory_order_relaxed);
        const auto listed = [&](std::size_t k) {
            return piece.fresh[k] != 0 && !(empty_known && piece.words[k].size == 0);
        };
        std::size_t bytes = 0;
        for (std::size_t k = 0; k < piece.words.size(); ++k)
            if (listed(k)) bytes += Arena::record_size(piece.words[k].size);
        list.reserve(bytes);
        for (std::size_t k = 0; k < piece.words.size(); ++k)
            if (listed(k)) list.append({piece.words[k].data, piece.words[k].size}, piece.words[k].hash);
    } catch (...) {
        failed_ = true;
    }
}

void Partitions::order(const Thread& me, std::uint64_t s, std::uint64_t w) {
    try {
        std::uint64_t fresh = 0;
        for (unsigned k = 0; k < me.infos[w % 4].count; ++k) {
            fresh += lists_of(w)[k].size();
            later_.append(std::move(lists_of(w)[k]));
        }
        const std::uint64_t tokens = window_tokens_[w % 4];
        ordered_tokens_ += tokens;
        // Too few new words: the window scanned at this step is the last,
        // where indexing the words listed is repaid (plan.hpp).
        if (me.last == unknown && leave_after_ == unknown && to_chunks(plan_, tokens, fresh) &&
            chunks_repay(plan_, ordered_tokens_, tokens_after(s, tokens), table_.size() + later_.size()))
            leave_after_ = s;
    } catch (...) {
        failed_ = true;
    }
}

void Partitions::run(unsigned t) {
    sync_.wait_open();
    if (abandoned_) return;
    start(t);
    Thread me{t};
    // Whether window w's step `behind` steps after its scan runs at step s.
    const auto runs = [&](std::uint64_t s, std::uint64_t behind) {
        return s >= behind && (me.last == unknown || s - behind <= me.last) && !failed_;
    };
    for (std::uint64_t s = 0;; ++s) {
        if (runs(s, 1)) take_in(me, s - 1);
        const bool ok = me.last == unknown || me.info(me.last).err == 0;
        if (runs(s, 0) && me.last == unknown) scan(t, s);
        if (runs(s, 1) && ok) enter(t, me, s - 1);
        if (runs(s, 2) && ok && t < me.info(s - 2).count) list(t, s - 2);
        if (t == 0) {
            if (runs(s, 3) && ok) order(me, s, s - 3);
            if (!ok) err_ = me.info(me.last).err;
            done_[s % 2] = failed_ || !ok || (me.last != unknown && s >= 3 && s - 3 == me.last);
            if (done_[s % 2] && me.last != unknown) {
                ended_after_ = me.last;
                text_over_ = me.info(me.last).last;
            }
        }
        sync_.arrive_and_wait();
        if (done_[s % 2]) return;
        // Not one set at the next step already, by a thread 0 past this barrier.
        if (const std::uint64_t w = leave_after_; me.last == unknown && w <= s) me.last = w;
    }
}

Stage Partitions::count(Route& route) {
    ++route.partitions;
    if (known_ != nullptr) ++route.passed_over;
    {
        // The partitions are as many as the threads there are. A worker
        // that the pool stops before it was let in has nothing to do.
        bool let_in = false;
        Pool pool{*plan_.crew, wanted_ - 1, [&](unsigned t) { run(t + 1); }, [&] {
                      if (!let_in) {
                          abandoned_ = true;
                          sync_.open(1);
                      }
                  }};
        threads_ = pool.size() + 1;
        sync_.open(threads_);
        let_in = true;
        run(0);
    }
    if (failed_) throw std::bad_alloc();
    if (err_ != 0) return {err_, true, 0, total_};
    words_ = table_.take_words();
    words_.append(std::move(later_));
    if (text_over_ || ended_after_ == unknown) {
        disposal_.free(std::move(parts_));
        return {0, true, 0, total_};
    }
    // Freed before the chunks take memory of their own.
    parts_.clear();
    // The edge where the next window's first piece would have begun.
    int err = 0;
    const std::uint64_t nominal = window_at(ended_after_ + 1);
    const std::uint64_t rest = nominal >= size_ ? size_ : edge_at_or_after(readers_[0], nominal, size_, err);
    if (err == 0 && rest < size_) ++route.to_chunks;
    return {err, err != 0 || rest >= size_, rest, total_};
}

}  // namespace

Stage count_partitioned(sys::File f, std::uint64_t size, std::uint64_t from, const Summary& before,
                        const Plan& plan, Table& table, bool pass_over_known, WordList& words, Route& route,
                        Disposal& disposal) {
    return Partitions{f, size, from, before, plan, table, pass_over_known, words, disposal}.count(route);
}

}  // namespace slova
