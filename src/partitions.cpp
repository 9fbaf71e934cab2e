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

// How far ahead of a lookup its slot is prefetched, and the stored word its
// slot names loaded.
constexpr std::size_t slot_ahead = 24;
constexpr std::size_t stored_ahead = 12;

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

}  // namespace

Scanned count_partitioned(sys::File f, std::uint64_t size, std::uint64_t from, const Summary& before,
                          const Plan& plan, Table& table) {
    const unsigned wanted = std::max(1u, plan.threads);
    const std::uint64_t piece_size = std::max<std::uint64_t>(1, plan.chunk_size);

    // Made before any thread starts, so that no thread has to allocate them.
    std::vector<Piece> pieces(wanted);
    std::vector<Table> parts;
    parts.reserve(wanted);
    for (unsigned t = 0; t < wanted; ++t) parts.emplace_back(Table::Dense{});
    std::vector<Table> lists(wanted);  // each piece's fresh words
    std::vector<Reader> readers;
    readers.reserve(wanted);
    for (unsigned t = 0; t < wanted; ++t) readers.emplace_back(f);
    Table later;  // the fresh words, in order: a list only

    std::atomic<bool> failed{false};  // memory ran out somewhere
    unsigned threads = 1;
    Barrier sync;
    Summary total = before;
    int err = 0;
    bool done = false;

    const auto run = [&](unsigned t) {
        sync.wait_open();
        // The earlier part's words, each in its partition, where they are
        // known and not fresh.
        try {
            table.words().for_each([&](std::string_view w) {
                const WordKey key = make_key(w);
                if (part_of(key, threads) == t) parts[t].add(key, w);
            });
        } catch (...) {
            failed = true;
        }
        for (std::uint64_t window = 0;; ++window) {
            // Each thread its piece.
            if (!failed) {
                try {
                    Piece& piece = pieces[t];
                    piece.nominal = from + (window * threads + t) * piece_size;
                    read_piece(readers[t], size, piece.nominal + piece_size, piece.nominal == from, piece);
                    scan_piece(piece, threads, plan);
                } catch (...) {  // bad_alloc, or a vector past its maximum
                    failed = true;
                }
            }
            sync.arrive_and_wait();
            // The pieces that count, seen alike by every thread: up to the
            // one that ended the text, or the first past its end.
            unsigned count = 0;
            bool last = false;
            int read_err = 0;
            for (; count < threads && !last; ++count) {
                const Piece& piece = pieces[count];
                if (piece.err != 0) {
                    read_err = piece.err;
                    break;
                }
                if (piece.nominal >= size) break;
                last = piece.ended;
            }
            last = last || count < threads;
            // Each thread its partition, piece by piece in order.
            if (!failed && read_err == 0) {
                try {
                    Table& part = parts[t];
                    for (unsigned k = 0; k < count; ++k) {
                        Piece& piece = pieces[k];
                        const std::vector<ForPart>& mine = piece.of_part[t];
                        // The slots a few words ahead prefetched (without a
                        // test, which GCC takes as leave to drop a prefetch),
                        // and the stored words they name loaded nearer.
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
            sync.arrive_and_wait();
            // Each thread lists its piece's fresh words, in one block...
            if (!failed && read_err == 0 && t < count) {
                try {
                    const Piece& piece = pieces[t];
                    std::size_t bytes = 0;
                    for (std::size_t k = 0; k < piece.words.size(); ++k)
                        if (piece.fresh[k] != 0) bytes += Arena::record_size(piece.words[k].size);
                    lists[t].reserve_listed(bytes);
                    for (std::size_t k = 0; k < piece.words.size(); ++k)
                        if (piece.fresh[k] != 0) lists[t].append_listed({piece.words[k].data, piece.words[k].size});
                } catch (...) {
                    failed = true;
                }
            }
            sync.arrive_and_wait();
            // ...and one puts the lists after each other, in piece order.
            if (t == 0) {
                try {
                    if (!failed && read_err == 0) {
                        for (unsigned k = 0; k < count; ++k) {
                            total = join(total, pieces[k].summary, table);
                            later.append_listed(std::move(lists[k]));
                        }
                    }
                } catch (...) {
                    failed = true;
                }
                err = read_err;
                done = last || read_err != 0 || failed;
            }
            sync.arrive_and_wait();
            if (done) return;
        }
    };

    {
        std::vector<std::jthread> pool;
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
