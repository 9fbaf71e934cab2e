#include "alone.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "bytes.hpp"
#include "pool.hpp"
#include "sinks.hpp"
#include "std_compat.hpp"

namespace slova {

Stage count_alone(Reader& in, std::uint64_t begin, std::uint64_t next, const Summary& before, const Plan& plan,
                  Table& table) {
    Enter into{table};
    Scanner scanner{into, plan, start_after(before)};
    const Fed fed = feed_all(scanner, ToEdge{in, begin, next});
    return {fed.err, fed.err != 0 || fed.ended, begin + fed.bytes, join(before, scanner.summary(), table)};
}

namespace {

// Text scanned a batch at a time, several reads, so that the threads meet
// seldom; batches in flight: one scanned, one entered, and slack for
// either thread's slow stretches.
constexpr std::size_t batch_bytes = 4 * read_size;
constexpr std::size_t batches = 4;

struct Batch {
    Batch() { words.reserve(batch_bytes / 2 + 1 + Words::spare_keys); }
    std::unique_ptr<unsigned char[]> text = make_unique_uninitialized<unsigned char[]>(batch_bytes);
    std::size_t size = 0;
    // Its words in order, and past them Words::spare_keys zeroed ones, for
    // the prefetches a fixed distance ahead. Room for the most a batch can
    // hold, made once: adding the spare ones must not move them all.
    std::vector<KeyedWord> words;
    std::size_t count = 0;
    // The bytes of words that began in earlier feeds, or of the empty word:
    // a deque's elements stay where they are.
    std::deque<std::string> carried;
};

// The reading thread's sink: every word, its key made, onto the batch.
class HandOn final : public Sink {
public:
    void take(const Words& words) override {
        for (std::size_t k = words.begin(); k < words.end(); ++k) {
            const std::size_t n = words.size(k);
            batch->words.push_back({words.make_key(k, n), words.word(k).data(), n});
        }
    }
    // Its bytes may be the scanner's, which change with the next feed.
    void take(const WordKey& key, std::string_view word) override {
        const std::string& kept = batch->carried.emplace_back(word);
        batch->words.push_back({key, kept.data(), kept.size()});
    }
    Batch* batch = nullptr;
};

// The batches between the threads, and how the reading thread ended.
class Pipe {
public:
    Pipe() : all_(batches) {
        for (Batch& b : all_) free_.push_back(&b);
    }

    // The reading thread: a batch to fill, or null once this thread stops.
    Batch* to_fill() {
        std::unique_lock lock{mu_};
        to_read_.wait(lock, [&] { return stopped_ || !free_.empty(); });
        if (stopped_) return nullptr;
        Batch* b = free_.back();
        free_.pop_back();
        return b;
    }
    void filled(Batch* b) {
        {
            std::lock_guard lock{mu_};
            full_.push_back(b);
        }
        to_enter_.notify_one();
    }
    // The reading thread is over, having fed the scanner `fed`.
    void over(const Fed& fed, const Summary& summary, bool out_of_memory) {
        {
            std::lock_guard lock{mu_};
            fed_ = fed;
            summary_ = summary;
            out_of_memory_ = out_of_memory;
            over_ = true;
        }
        to_enter_.notify_one();
    }

    // This thread: the next batch to enter, or null once there are no more.
    Batch* to_enter() {
        std::unique_lock lock{mu_};
        to_enter_.wait(lock, [&] { return over_ || !full_.empty(); });
        if (full_.empty()) return nullptr;
        Batch* b = full_.front();
        full_.pop_front();
        return b;
    }
    void entered(Batch* b) {
        {
            std::lock_guard lock{mu_};
            free_.push_back(b);
        }
        to_read_.notify_one();
    }
    // This thread gives up: the reading thread leaves.
    void stop() {
        {
            std::lock_guard lock{mu_};
            stopped_ = true;
        }
        to_read_.notify_one();
    }

    // Once to_enter() gave null.
    const Fed& fed() const noexcept { return fed_; }
    const Summary& summary() const noexcept { return summary_; }
    bool out_of_memory() const noexcept { return out_of_memory_; }

private:
    std::vector<Batch> all_;
    std::mutex mu_;
    std::condition_variable to_read_;
    std::condition_variable to_enter_;
    std::vector<Batch*> free_;
    std::deque<Batch*> full_;
    bool stopped_ = false;
    bool over_ = false;
    Fed fed_;
    Summary summary_;
    bool out_of_memory_ = false;
};

// Reads and scans the text as feed_all() would, a batch a feed.
void read_and_scan(Pipe& pipe, Reader& in, std::uint64_t begin, std::uint64_t next, Start start, const Plan& plan) {
    Fed fed;
    Summary summary;
    bool out_of_memory = false;
    try {
        HandOn hand_on;
        Scanner scanner{hand_on, plan, start};
        ToEdge text{in, begin, next};
        bool more = true;
        while (more) {
            Batch* b = pipe.to_fill();
            if (b == nullptr) return;
            b->size = 0;
            b->words.clear();
            b->carried.clear();
            hand_on.batch = b;
            while (b->size + read_size <= batch_bytes) {
                const Bytes got = text(fed.err);
                if (fed.err != 0 || got.empty()) {
                    more = false;
                    break;
                }
                std::memcpy(b->text.get() + b->size, got.data(), got.size());
                b->size += got.size();
                // The text ends at a Ctrl-Z: nothing after it is read, as in
                // one pass, whose reads could fail there.
                if (std::memchr(got.data(), end_of_text, got.size()) != nullptr) break;
            }
            // A failed read ends the count: nothing more is entered.
            if (fed.err != 0) break;
            if (b->size != 0) {
                if (scanner.feed({b->text.get(), b->size})) {
                    fed.bytes += b->size;
                } else {
                    fed.ended = true;
                    more = false;
                }
            }
            // The word still open at the end goes with the last batch.
            if (!more) scanner.finish();
            // Its words, and after them the zeroed keys that the entering
            // thread's prefetches may read.
            b->count = b->words.size();
            b->words.resize(b->count + Words::spare_keys, KeyedWord{{0, 0, 0}, nullptr, 0});
            pipe.filled(b);
        }
        summary = scanner.summary();
    } catch (...) {  // bad_alloc, or a vector past its maximum
        out_of_memory = true;
    }
    pipe.over(fed, summary, out_of_memory);
}

}  // namespace

Stage count_piped(sys::File f, Reader& in, std::uint64_t begin, std::uint64_t next, const Summary& before,
                  const Plan& plan, Table& table) {
    Pipe pipe;
    Reader reader{f};
    {
        Pool pool{*plan.crew, 1, [&](unsigned) { read_and_scan(pipe, reader, begin, next, start_after(before), plan); },
                  [&] { pipe.stop(); }};
        if (pool.size() == 0) return count_alone(in, begin, next, before, plan, table);
        Enter into{table};
        while (Batch* b = pipe.to_enter()) {
            for (std::size_t k = 0; k < b->count; k += Stretch::max_words)
                into.take(KeyedWords{b->words.data() + k, std::min(Stretch::max_words, b->count - k)});
            pipe.entered(b);
        }
    }
    if (pipe.out_of_memory()) throw std::bad_alloc();
    const Fed& fed = pipe.fed();
    return {fed.err, fed.err != 0 || fed.ended, begin + fed.bytes, join(before, pipe.summary(), table)};
}

}  // namespace slova
