#include "scanner.hpp"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "bytes.hpp"

namespace slova {

Summary join(const Summary& earlier, const Summary& later, Table& table) {
    if (later.leading_nul && !earlier.word_taken) table.add({});
    return {earlier.tokens + later.tokens, earlier.word_taken || later.word_taken,
            earlier.leading_nul || (!earlier.word_taken && later.leading_nul)};
}

void Scanner::take_carry() {
    look_up(make_key(carry_.data(), carry_.size(), carry_.data() + carry_.size()), carry_);
}

void Scanner::take_empty(const unsigned char* at) {
    if (empty_entered_) return;
    enter(make_key({}), {reinterpret_cast<const char*>(at), 0});
    empty_entered_ = true;
}

Table& Scanner::no_table() {
    static Table none;  // only ever read: it stays empty
    return none;
}

void Scanner::words_of(const unsigned char* feed_start, const unsigned char* base, bool was_in_word,
                       const unsigned char* limit) {
    const Stretch& st = work_->stretch;
    summary_.tokens += st.tokens;
    if (!summary_.word_taken) {
        if (st.first_nul < st.first_token) {
            summary_.leading_nul = true;
            if (start_ == Start::text) take_empty(base + st.first_nul);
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
            const auto* w = reinterpret_cast<const char*>(open_);
            const auto n = static_cast<std::size_t>(end - open_);
            look_up(make_key(w, n, lim), {w, n});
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

    // The empty word, when it is new, goes in between the words before its
    // token and those after.
    std::size_t split = st.start_count;
    if (!empty_entered_ && st.first_empty != Stretch::none)
        split = static_cast<std::size_t>(std::upper_bound(st.starts, st.starts + st.start_count, st.first_empty) - st.starts);

    WordKey* const keys = work_->keys;
    Table::Home* const homes = work_->homes;
    // The table every word is looked up in first.
    const Table& first = known_ != nullptr ? *known_ : table_;
    // Whether the tables fit the caches, and the words are looked up here:
    // then each word's home is found and fetched as its key is made, and
    // checked `check_lag` words later, once its line is in; the words not
    // found there are listed in order, for a full lookup after. Checking
    // changes nothing, so every word is checked before any is entered.
    const bool in_cache = !table_.large() && !(known_ != nullptr && known_->large());
    const bool homes_first = in_cache && (emit_.word == nullptr || known_ != nullptr);
    const detail::Seeds seeds = detail::seeds();
    const auto key_at = [&](std::size_t k, std::size_t n) {
        return key_of_folded(st.folded + st.starts[k], reinterpret_cast<const char*>(base + st.starts[k]), n, lim,
                             seeds);
    };
    std::uint32_t* const rest = work_->rest;
    std::size_t left = 0;  // words not found at home, in rest
    if (homes_first) {
        const Table::Homes now = first.homes();
        // Without a branch on whether the word is there: word lengths
        // follow no pattern.
        const auto check = [&](std::size_t j) {
            rest[left] = static_cast<std::uint32_t>(j);
            left += !Table::at_home(homes[j]);
        };
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t n = st.ends[k + e] - st.starts[k];
            keys[k] = key_at(k, n);
            const Table::Home h = now.of(keys[k], n);
            __builtin_prefetch(h.at);
            homes[k] = h;
            if (k >= check_lag) check(k - check_lag);
        }
        for (std::size_t j = count > check_lag ? count - check_lag : 0; j < count; ++j) check(j);
    } else {
        for (std::size_t k = 0; k < count; ++k) keys[k] = key_at(k, st.ends[k + e] - st.starts[k]);
    }
    // Prefetches are made without a test around them, which GCC would take
    // as leave to drop them: the keys past `count` are stale, but any key
    // gives a slot in the table.
    const auto word_at = [&](std::size_t k) {
        return std::string_view{reinterpret_cast<const char*>(base + st.starts[k]), st.ends[k + e] - st.starts[k]};
    };
    const auto look_up_all = [&](auto with_known, auto emitting) {
        // The common case first, inline: a short word in its home slot.
        // Only past it is the word's view made.
        // A word not found at home (the key loop checked it): looked up
        // from the next case on.
        const auto look_up_rest = [&](std::size_t k) {
            const WordKey& key = keys[k];
            const std::size_t n = st.ends[k + e] - st.starts[k];
            if constexpr (with_known) {
                if (known_->long_at_home(key, n)) return;
                const std::string_view word = word_at(k);
                if (!known_->contains(key, word)) enter(key, word);
            } else {
                if (!table_.long_at_home(key, n)) table_.add(key, word_at(k));
            }
        };
        const auto look_up = [&](std::size_t k) {
            if constexpr (emitting) {
                emit_.word(emit_.to, keys[k], word_at(k));
            } else {
                const std::size_t n = st.ends[k + e] - st.starts[k];
                if (!first.at_home(keys[k], n)) look_up_rest(k);
            }
        };
        const auto prefetch = [&](const WordKey& key) {
            if constexpr (with_known) known_->prefetch(key);
            table_.prefetch(key);
        };
        if (!table_.large() && !(with_known && known_->large())) {
            // With a table of known words, most words are found there: a
            // chunk's own table, small, is not prefetched.
            const auto ahead = [&](const WordKey& key) {
                if constexpr (with_known)
                    known_->prefetch(key);
                else
                    table_.prefetch(key);
            };
            if constexpr (emitting) {
                for (std::size_t k = 0; k < prefetch_distance; ++k) ahead(keys[k]);
                for (std::size_t k = 0; k < count; ++k) {
                    if (k == split) take_empty(base + st.first_empty);
                    ahead(keys[k + prefetch_distance]);
                    look_up(k);
                }
            } else {
                // The words not at home in order, the empty word in its place.
                std::size_t r = 0;
                for (; r < left && rest[r] < split; ++r) look_up_rest(rest[r]);
                if (split < count) {
                    take_empty(base + st.first_empty);
                    for (; r < left; ++r) look_up_rest(rest[r]);
                }
            }
            return;
        }
        // A table too large for the caches: a long word's lookup misses
        // twice, on its slot and then on the stored word the slot names. In
        // bursts, so that the misses of one burst overlap: the slots of the
        // burst after next are prefetched, the next burst's slots (arrived
        // by now) are read for the stored words to prefetch, and this burst
        // is looked up.
        const auto fetch_stored = [&](const WordKey& key) {
            if constexpr (with_known) known_->fetch_stored(key);
            table_.fetch_stored(key);
        };
        constexpr std::size_t slots_at = slots_ahead * burst;
        constexpr std::size_t stored_at = stored_ahead * burst;
        for (std::size_t k = 0; k < slots_at; ++k) prefetch(keys[k]);
        for (std::size_t k = 0; k < stored_at; ++k) fetch_stored(keys[k]);
        for (std::size_t b = 0; b < count; b += burst) {
            for (std::size_t k = b + slots_at; k < b + slots_at + burst; ++k) prefetch(keys[k]);
            for (std::size_t k = b + stored_at; k < b + stored_at + burst; ++k) fetch_stored(keys[k]);
            for (std::size_t k = b; k < std::min(count, b + burst); ++k) {
                if (k == split) take_empty(base + st.first_empty);
                if constexpr (!with_known && !emitting) {
                    // A word not at home goes straight to add(), whose probe
                    // finds it or its free slot in the lines fetched: the
                    // check of a long word at home first only cost a branch
                    // that follows no pattern.
                    table_.add_fast(keys[k], word_at(k));
                } else {
                    look_up(k);
                }
            }
        }
    };
    if (known_ != nullptr)
        look_up_all(std::true_type{}, std::false_type{});
    else if (emit_.word != nullptr)
        look_up_all(std::false_type{}, std::true_type{});
    else
        look_up_all(std::false_type{}, std::false_type{});
    if (split >= count && st.first_empty != Stretch::none) take_empty(base + st.first_empty);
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
