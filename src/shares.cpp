#include "shares.hpp"

#include <cstdint>
#include <new>

#include "lookahead.hpp"

namespace slova {

// By counts, the words' keys made twice rather than held: a chunk's sorted
// words wait with its table until merged, a window of chunks a thread.
void Shares::sort(const Table& chunk, Sorted& into) const {
    const std::size_t n = chunk.size();
    if (n > UINT32_MAX) throw std::bad_alloc();
    into.begin.assign(std::size_t{count()} + 1, 0);
    into.refs.resize(n);
    into.ordinals.resize(n);
    into.fresh.assign(n, 0);
    into.hashes.resize(n);
    chunk.words().for_each_stored([&](const Arena::Stored& w) { ++into.begin[share_of(chunk.key_of(w)) + 1]; });
    for (unsigned s = 0; s < count(); ++s) into.begin[s + 1] += into.begin[s];
    // begin[s] walks to where share s + 1 starts, and is then set back.
    std::vector<std::size_t>& next = into.begin;
    std::uint32_t ordinal = 0;
    chunk.words().stored().for_each_record([&](Arena::Ref ref, const Arena::Stored& w) {
        into.refs[ordinal] = ref;
        into.ordinals[next[share_of(chunk.key_of(w))]++] = ordinal;
        ++ordinal;
    });
    for (unsigned s = count(); s > 0; --s) next[s] = next[s - 1];
    next[0] = 0;
}

void Shares::enter(unsigned s, const Table& chunk, Sorted& sorted) {
    Table& share = tables_[s];
    const Arena& stored = chunk.words().stored();
    struct Waiting {
        Arena::Stored word;
        WordKey key;
        std::uint32_t ordinal;
    };
    Lookahead<Waiting> ahead;
    const auto use = [&](const Waiting& w) {
        if (share.add(w.key, {w.word.data, w.word.size})) {
            sorted.fresh[w.ordinal] = 1;
            sorted.hashes[w.ordinal] = w.key.hash;
        }
    };
    for (std::size_t k = sorted.begin[s]; k < sorted.begin[s + 1]; ++k) {
        const std::uint32_t ordinal = sorted.ordinals[k];
        const Arena::Stored w = stored.at(sorted.refs[ordinal]);
        const WordKey key = share.key_of(w);
        share.prefetch(key);
        ahead.push({w, key, ordinal}, use);
    }
    ahead.drain(use);
}

}  // namespace slova
