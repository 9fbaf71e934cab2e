#include "partitions.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "bytes.hpp"
#include "reader.hpp"
#include "std_compat.hpp"

namespace slova {

namespace {

// The threads meet here between the steps of a window. A mutex and a
// condition variable rather than std::barrier and std::latch, with which the
// threads of the mingw-w64 build never went on under wine.
class Barrier {
public:
    // Until open(), every thread waits in arrive_and_wait().
    void open(unsigned threads) {
        {
            std::lock_guard lock{mu_};
            threads_ = threads;
            ++round_;
        }
        changed_.notify_all();
    }
    void wait_open() {
        std::unique_lock lock{mu_};
        changed_.wait(lock, [&] { return round_ != 0; });
    }
    void arrive_and_wait() {
        std::unique_lock lock{mu_};
        const std::uint64_t round = round_;
        if (++arrived_ == threads_) {
            arrived_ = 0;
            ++round_;
            lock.unlock();
            changed_.notify_all();
            return;
        }
        changed_.wait(lock, [&] { return round_ != round; });
    }

private:
    std::mutex mu_;
    std::condition_variable changed_;
    unsigned threads_ = 0;
    unsigned arrived_ = 0;
    std::uint64_t round_ = 0;  // 0: not open yet
};

// A word a piece handed over, in the piece's order, and as its partition
// sees it: with its key and its place in that order. Each partition's words
// lie together, so that its thread reads them in sequence.
struct Word {
    const char* data;
    std::size_t size;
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

std::size_t words_to_reserve(std::size_t known, std::uint64_t from, std::uint64_t size, unsigned parts) {
    if (from == 0) return 0;
    const double expected = static_cast<double>(known) * static_cast<double>(size) / static_cast<double>(from);
    return static_cast<std::size_t>(std::min(expected / parts, static_cast<double>(reserved_words)));
}

void hand_over(void* to, const WordKey& key, std::string_view word) {
    auto& piece = *static_cast<Piece*>(to);
    piece.of_part[part_of(key, piece.of_part.size())].push_back({key, word.data(), word.size(), piece.words.size()});
    piece.words.push_back({word.data(), word.size()});
}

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
    }
}

void scan_piece(Piece& piece, std::size_t parts, const Plan& plan) {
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
    // Every word goes to its partition, the earlier part's too, which the
    // partitions hold already: looking them up here would cost as much.
    // Inside: after the earlier part's words, no leading 0x00 can enter
    // anything (count_partitioned).
    Scanner scanner{Emit{hand_over, &piece}, plan, Start::inside};
    scanner.feed(piece.bytes);
    scanner.finish();
    piece.summary = scanner.summary();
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

}  // namespace

Scanned count_partitioned(sys::File f, std::uint64_t size, std::uint64_t from, const Summary& before,
                          const Plan& plan, Table& table) {
    const unsigned wanted = std::max(1u, plan.threads);
    const std::uint64_t piece_size = std::max<std::uint64_t>(1, plan.chunk_size);

    // The steps of a window run on in a pipeline, one step a window behind
    // the other, so that the threads meet once a step and not once a step
    // of every window, and one thread's slow step is made up by its others:
    // at step s each thread scans its piece of window s, enters its
    // partition's words of window s - 1 and lists its piece's fresh words of
    // window s - 2, and one thread puts the lists of window s - 3 in order.
    // So pieces are kept for three windows and lists for two.
    constexpr std::size_t piece_sets = 3;
    constexpr std::size_t list_sets = 2;
    // Made before any thread starts, so that no thread has to allocate them.
    std::vector<std::vector<Piece>> pieces(piece_sets, std::vector<Piece>(wanted));
    std::vector<Table> parts;
    parts.reserve(wanted);
    for (unsigned t = 0; t < wanted; ++t) parts.emplace_back(Table::Dense{});
    std::vector<std::vector<Table>> lists(list_sets);  // each piece's fresh words
    for (auto& set : lists) set.resize(wanted);
    std::vector<Reader> readers;
    readers.reserve(wanted);
    for (unsigned t = 0; t < wanted; ++t) readers.emplace_back(f);
    Table later;  // the fresh words, in order: a list only

    std::atomic<bool> failed{false};  // memory ran out somewhere
    unsigned threads = 1;
    Barrier sync;
    Summary total = before;
    int err = 0;
    // Whether the threads stop after step s: set at step s, read after its
    // barrier, by step s's parity, so that setting it at step s + 1 cannot
    // reach a thread still reading it for step s.
    bool done[2] = {false, false};

    const auto run = [&](unsigned t) {
        sync.wait_open();
        // The earlier part's words, each in its partition, where they are
        // known and not fresh.
        try {
            parts[t].reserve(words_to_reserve(table.size(), from, size, threads));
            table.words().for_each_stored([&](const Arena::Stored& w) {
                const WordKey key = parts[t].key_of(w);
                if (part_of(key, threads) == t) parts[t].add(key, {w.data, w.size});
            });
        } catch (...) {
            failed = true;
        }
        constexpr std::uint64_t unknown = ~std::uint64_t{0};
        std::uint64_t last = unknown;  // the last window that counts, once known
        WindowInfo infos[4];
        const auto info = [&](std::uint64_t w) -> WindowInfo& { return infos[w % 4]; };
        // Window w's pieces and their lists of fresh words.
        const auto pieces_of = [&](std::uint64_t w) -> std::vector<Piece>& {
            return pieces[static_cast<std::size_t>(w % piece_sets)];
        };
        const auto lists_of = [&](std::uint64_t w) -> std::vector<Table>& {
            return lists[static_cast<std::size_t>(w % list_sets)];
        };
        // Whether window w's step `behind` steps after its scan runs at step s.
        const auto runs = [&](std::uint64_t s, std::uint64_t behind) {
            return s >= behind && (last == unknown || s - behind <= last) && !failed;
        };
        for (std::uint64_t s = 0;; ++s) {
            // The window scanned a step ago, complete now.
            if (runs(s, 1)) {
                const std::uint64_t w = s - 1;
                info(w) = info_of(pieces_of(w), size, threads);
                if (info(w).last || info(w).err != 0) last = w;
                if (t == 0 && info(w).err == 0)
                    for (unsigned k = 0; k < info(w).count; ++k)
                        total = join(total, pieces_of(w)[k].summary, table);
            }
            const bool ok = last == unknown || info(last).err == 0;
            // Each thread its piece of window s.
            if (runs(s, 0) && last == unknown) {
                try {
                    Piece& piece = pieces_of(s)[t];
                    piece.nominal = from + (s * threads + t) * piece_size;
                    read_piece(readers[t], size, piece.nominal + piece_size, piece.nominal == from, piece);
                    scan_piece(piece, threads, plan);
                } catch (...) {  // bad_alloc, or a vector past its maximum
                    failed = true;
                }
            }
            // Each thread its partition of window s - 1, piece by piece in order.
            if (runs(s, 1) && ok) {
                try {
                    const std::uint64_t w = s - 1;
                    Table& part = parts[t];
                    for (unsigned k = 0; k < info(w).count; ++k) {
                        Piece& piece = pieces_of(w)[k];
                        const std::vector<ForPart>& mine = piece.of_part[t];
                        // The slots a few words ahead prefetched (without a
                        // test, which GCC takes as leave to drop a prefetch),
                        // and the stored words they name nearer.
                        const std::size_t n = mine.size();
                        for (std::size_t j = 0; j < n; ++j) {
                            part.prefetch(mine[std::min(j + slot_ahead, n - 1)].key);
                            if (j + stored_ahead < n) part.fetch_stored(mine[j + stored_ahead].key);
                            const ForPart& word = mine[j];
                            piece.fresh[word.at] = part.add(word.key, {word.data, word.size}) ? 1 : 0;
                        }
                    }
                } catch (...) {
                    failed = true;
                }
            }
            // Each thread its piece's fresh words of window s - 2, in one block.
            if (runs(s, 2) && ok && t < info(s - 2).count) {
                try {
                    const Piece& piece = pieces_of(s - 2)[t];
                    Table& list = lists_of(s - 2)[t];
                    std::size_t bytes = 0;
                    for (std::size_t k = 0; k < piece.words.size(); ++k)
                        if (piece.fresh[k] != 0) bytes += Arena::record_size(piece.words[k].size);
                    list.reserve_listed(bytes);
                    for (std::size_t k = 0; k < piece.words.size(); ++k)
                        if (piece.fresh[k] != 0) list.append_listed({piece.words[k].data, piece.words[k].size});
                } catch (...) {
                    failed = true;
                }
            }
            // One thread the lists of window s - 3, in piece order.
            if (t == 0) {
                if (runs(s, 3) && ok) {
                    try {
                        const std::uint64_t w = s - 3;
                        for (unsigned k = 0; k < info(w).count; ++k)
                            later.append_listed(std::move(lists_of(w)[k]));
                    } catch (...) {
                        failed = true;
                    }
                }
                if (!ok) err = info(last).err;
                done[s % 2] = failed || !ok || (last != unknown && s >= 3 && s - 3 == last);
            }
            sync.arrive_and_wait();
            if (done[s % 2]) return;
        }
    };

    {
        std::vector<JoiningThread> pool;
        pool.reserve(wanted - 1);
        // Under a limit on processes fewer threads, or none, can be had:
        // the partitions are as many as the threads there are.
        try {
            for (unsigned t = 1; t < wanted; ++t) pool.emplace_back(run, t);
        } catch (const std::system_error&) {
        }
        threads = static_cast<unsigned>(pool.size()) + 1;
        sync.open(threads);
        run(0);
    }
    if (failed) throw std::bad_alloc();
    if (err != 0) return {err, total.tokens, {}};
    parts.clear();
    table.keep_list_only();
    table.append_listed(std::move(later));
    return {0, total.tokens, {}};
}

}  // namespace slova
