#include "scanner.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "bytes.hpp"

namespace slova {

namespace {
constexpr std::size_t batch_blocks = 64;  // 4 KiB classified at a time
}

Summary join(const Summary& earlier, const Summary& later, Table& table) {
    if (later.leading_nul && !earlier.word_taken) table.add({});
    return {earlier.tokens + later.tokens, earlier.word_taken || later.word_taken,
            earlier.leading_nul || (!earlier.word_taken && later.leading_nul)};
}

void Scanner::take(const unsigned char* p, std::size_t n, const unsigned char* end) {
    const auto* w = reinterpret_cast<const char*>(p);
    const WordKey key = make_key(w, n, reinterpret_cast<const char*>(end));
    if (seen_ != nullptr) {
        const Seen& seen = seen_[key.hash & (seen_size - 1)];
        if (seen.len == n && seen.k0 == key.k0 && seen.k1 == key.k1 && n <= seen_length) return;
    }
    if (known_ != nullptr) known_->prefetch(key);
    table_.prefetch(key);
    if (pending_.push({w, n}, key)) flush();
}

void Scanner::flush() {
    pending_.drain([&](const LookupBatch::Entry& p) {
        if (known_ == nullptr || !known_->contains(p.key, p.word)) table_.add(p.key, p.word);
        if (seen_ != nullptr && p.word.size() <= seen_length)
            seen_[p.key.hash & (seen_size - 1)] = {p.key.k0, p.key.k1, p.word.size()};
    });
    if (seen_ == nullptr && table_.size() + (known_ != nullptr ? known_->size() : 0) >= cache_from_)
        seen_ = std::make_unique<Seen[]>(seen_size);
}

// A word that lay across blocks, whole in carry_ now.
void Scanner::take_carry() {
    flush();
    const auto* p = reinterpret_cast<const unsigned char*>(carry_.data());
    take(p, carry_.size(), p + carry_.size());
    flush();
    carry_.clear();
}

void Scanner::take_empty() {
    if (empty_entered_) return;
    flush();  // the words before it come first
    table_.add({});
    empty_entered_ = true;
}

void Scanner::nul_before_any_word() {
    summary_.leading_nul = true;
    if (start_ == Start::text) take_empty();
}

// One block of up to 64 bytes at `base`, of which the first `valid` are text.
// A token starts at a 0x00 byte, or at any other non-whitespace byte that
// follows whitespace or the start; its word is the run of word characters
// from its first byte.
void Scanner::block(const unsigned char* base, const Masks& m, unsigned valid, const unsigned char* end) {
    const std::uint64_t in_text = valid == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << valid) - 1;
    const std::uint64_t space = m.space & in_text;
    const std::uint64_t nul = m.nul & in_text;
    // Past the text every byte counts as a word character, so that a word
    // reaching the end of the block stays open for the next one.
    const std::uint64_t ends_word = ~(m.word | ~in_text);
    const std::uint64_t after_space = (space << 1) | (in_token_ ? 0 : 1);

    if (in_word_) {
        if (ends_word == 0) {
            carry_.append(reinterpret_cast<const char*>(base), valid);
            return;
        }
        const auto q = static_cast<unsigned>(std::countr_zero(ends_word));
        carry_.append(reinterpret_cast<const char*>(base), q);
        take_carry();
        in_word_ = false;
    }

    const std::uint64_t starts = ~space & ~nul & after_space & in_text;
    summary_.tokens += static_cast<std::uint64_t>(std::popcount(nul) + std::popcount(starts));
    if (nul != 0 && !summary_.word_taken && (starts == 0 || std::countr_zero(nul) < std::countr_zero(starts)))
        nul_before_any_word();
    in_token_ = ((space >> (valid - 1)) & 1) == 0;
    if (starts == 0) return;
    summary_.word_taken = true;

    // Once the empty word is in, tokens that give it need no visit.
    std::uint64_t todo = empty_entered_ ? starts & m.word : starts;
    while (todo != 0) {
        const auto p = static_cast<unsigned>(std::countr_zero(todo));
        todo &= todo - 1;
        if (((m.word >> p) & 1) == 0) {
            take_empty();
            if (empty_entered_) todo &= m.word;
            continue;
        }
        const std::uint64_t after = ends_word & (~std::uint64_t{0} << p);
        if (after == 0) {
            carry_.assign(reinterpret_cast<const char*>(base + p), valid - p);
            in_word_ = true;
            return;
        }
        take(base + p, static_cast<unsigned>(std::countr_zero(after)) - p, end);
    }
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

    Masks masks[batch_blocks];
    const std::size_t whole = n / 64;
    for (std::size_t b = 0; b < whole;) {
        const std::size_t count = std::min(batch_blocks, whole - b);
        classify_(p + 64 * b, count, masks);
        for (std::size_t k = 0; k < count; ++k) block(p + 64 * (b + k), masks[k], 64, end);
        b += count;
    }
    if (const std::size_t rest = n % 64; rest != 0) {
        unsigned char last[64];
        std::memcpy(last, p + 64 * whole, rest);
        std::memset(last + rest, ' ', 64 - rest);
        classify_(last, 1, masks);
        block(p + 64 * whole, masks[0], static_cast<unsigned>(rest), end);
    }
    flush();
    return more;
}

void Scanner::finish() {
    flush();
    if (in_word_) {
        take_carry();
        in_word_ = false;
    }
    in_token_ = false;
}

}  // namespace slova
