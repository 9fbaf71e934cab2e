#include "scanner.hpp"

#include <algorithm>
#include <cstring>

#include "bytes.hpp"

namespace slova {

namespace {

bool enters_empty(const Summary& earlier, const Summary& later) { return later.leading_nul && !earlier.word_taken; }

Summary joined(const Summary& earlier, const Summary& later) {
    return {earlier.tokens + later.tokens, earlier.word_taken || later.word_taken,
            earlier.leading_nul || (!earlier.word_taken && later.leading_nul)};
}

}  // namespace

Summary join(const Summary& earlier, const Summary& later, Table& table) {
    if (enters_empty(earlier, later)) table.add({});
    return joined(earlier, later);
}

Summary join(const Summary& earlier, const Summary& later, Table& table, const Table& known) {
    if (enters_empty(earlier, later) && !known.contains(make_key({}), {})) table.add({});
    return joined(earlier, later);
}

void Scanner::words_of(const unsigned char* feed_start, const unsigned char* base, bool was_in_word,
                       const unsigned char* limit) {
    const Stretch& st = work_->stretch;
    summary_.tokens += st.tokens;
    // A 0x00 token before any word, at the text's start, enters the empty
    // word.
    bool nul_enters = false;
    if (!summary_.word_taken) {
        if (st.first_nul < st.first_token) {
            summary_.leading_nul = true;
            nul_enters = start_ == Start::text;
        }
        if (st.first_token != Stretch::none) summary_.word_taken = true;
    }

    const auto* const lim = reinterpret_cast<const char*>(limit);
    std::size_t e = 0;  // the end of the word at starts[k] is ends[k + e]
    if (was_in_word) {
        // No end: the word runs on through the stretch, and nothing else starts.
        if (st.end_count == 0) return;
        const unsigned char* const end = base + st.ends[0];
        if (open_ != nullptr) {
            take({reinterpret_cast<const char*>(open_), static_cast<std::size_t>(end - open_)}, lim);
        } else {
            carry_.append(reinterpret_cast<const char*>(feed_start), static_cast<std::size_t>(end - feed_start));
            take_carry();
        }
        open_ = nullptr;
        e = 1;
    }
    // The last word may run on past the stretch.
    std::size_t count = st.start_count;
    if (count + e > st.end_count) open_ = base + st.starts[--count];

    // The empty word, the first time a token gives it, goes in between the
    // words before its token and those after.
    std::size_t split = count;
    const std::uint32_t empty_at = nul_enters ? st.first_nul : st.first_empty;
    const bool empty_here = !empty_taken_ && empty_at != Stretch::none;
    if (empty_here)
        split = static_cast<std::size_t>(std::upper_bound(st.starts, st.starts + count, empty_at) - st.starts);
    WordKey* const keys = work_->keys;
    if (split > 0) sink_.take(Words{st, base, e, lim, keys, 0, split});
    if (empty_here) {
        sink_.take(make_key({}), {reinterpret_cast<const char*>(base + empty_at), 0});
        empty_taken_ = true;
    }
    if (split < count) sink_.take(Words{st, base, e, lim, keys, split, count});
}

bool Scanner::feed(std::span<const unsigned char> bytes) {
    const unsigned char* p = bytes.data();
    std::size_t n = bytes.size();
    bool more = true;
    if (const void* z = n == 0 ? nullptr : std::memchr(p, end_of_text, n)) {
        n = static_cast<std::size_t>(static_cast<const unsigned char*>(z) - p);
        more = false;
    }
    const unsigned char* const end = p + n;

    const std::size_t whole = n / 64;
    for (std::size_t b = 0; b < whole;) {
        const std::size_t count = std::min(Stretch::max_blocks, whole - b);
        const bool was_in_word = state_.in_word != 0;
        extract_(p + 64 * b, count, state_, work_->stretch);
        words_of(p, p + 64 * b, was_in_word, end);
        b += count;
    }
    if (const std::size_t rest = n % 64; rest != 0) {
        unsigned char last[64];
        std::memcpy(last, p + 64 * whole, rest);
        std::memset(last + rest, ' ', 64 - rest);
        const bool was_in_word = state_.in_word != 0;
        extract_(last, 1, state_, work_->stretch);
        // The padding is whitespace and ended a word that reaches the end of
        // these bytes: that word stays open for the next ones.
        Stretch& st = work_->stretch;
        state_.in_word = 0;
        if (st.end_count != 0 && st.ends[st.end_count - 1] == rest) {
            --st.end_count;
            state_.in_word = 1;
        }
        state_.in_token = is_space(last[rest - 1]) ? 0 : 1;
        words_of(p, p + 64 * whole, was_in_word, end);
    }
    // The word still running is kept; its bytes go with this feed.
    if (state_.in_word == 0) {
        carry_.clear();
    } else if (open_ != nullptr) {
        carry_.assign(reinterpret_cast<const char*>(open_), static_cast<std::size_t>(end - open_));
    } else {
        carry_.append(reinterpret_cast<const char*>(p), n);
    }
    open_ = nullptr;
    return more;
}

void Scanner::finish() {
    if (state_.in_word != 0) take_carry();
    carry_.clear();
    state_ = {};
}

}  // namespace slova
