#include "sinks.hpp"

#include <algorithm>

namespace slova {

namespace {

// Makes every word's key and checks it at home in `in`, without a branch on
// whether it is there: word lengths follow no pattern. Checking changes
// nothing, so every word is checked before any is entered. Returns how many
// were not found, listed in order in checks.missed. Those are mostly long
// words, compared next with their stored words: those are fetched for all
// of them before the first is compared, so that their misses in a table
// past the first caches overlap.
template <class W>
std::size_t check_homes(const W& words, const Lookup& in, detail::HomeChecks& checks) {
    // A copy the stores below cannot reach, so that its fields stay in
    // registers.
    const W w = words;
    const Lookup::Homes now = in.homes();
    std::size_t missed = 0;
    const auto check = [&](std::size_t j) {
        checks.missed[missed] = static_cast<std::uint32_t>(j);
        missed += !Lookup::at_home(checks.homes[j]);
    };
    const auto fetch = [&](std::size_t k) {
        const std::size_t n = w.size(k);
        const Lookup::Home h = now.of(w.make_key(k, n), n);
        __builtin_prefetch(h.at);
        checks.homes[k] = h;
    };
    // Three loops, so that none tests whether the lag has been reached.
    const std::size_t begin = w.begin(), end = w.end();
    const std::size_t lagged = std::min(end, begin + detail::check_lag);
    for (std::size_t k = begin; k < lagged; ++k) fetch(k);
    for (std::size_t k = lagged; k < end; ++k) {
        fetch(k);
        check(k - detail::check_lag);
    }
    for (std::size_t j = end - (lagged - begin); j < end; ++j) check(j);
    for (std::size_t j = 0; j < missed; ++j) in.fetch_stored(w.key(checks.missed[j]));
    return missed;
}

// Makes every word's key and calls look(k) for each in order, the slots of
// the burst after next prefetched and the stored words the next burst's
// slots name (arrived by now). Prefetches are made without a test around
// them, which GCC would take as leave to drop them: the keys past the end
// are stale, but any key names a slot.
template <class W, class Look>
void in_bursts(const W& words, const Lookup& in, Look&& look) {
    using detail::burst;
    const W w = words;
    const std::size_t begin = w.begin(), end = w.end();
    for (std::size_t k = begin; k < end; ++k) w.make_key(k);
    constexpr std::size_t slots_at = detail::slots_ahead * burst;
    constexpr std::size_t stored_at = detail::stored_ahead * burst;
    for (std::size_t k = begin; k < begin + slots_at; ++k) in.prefetch(w.key(k));
    for (std::size_t k = begin; k < begin + stored_at; ++k) in.fetch_stored(w.key(k));
    for (std::size_t b = begin; b < end; b += burst) {
        for (std::size_t k = b + slots_at; k < b + slots_at + burst; ++k) in.prefetch(w.key(k));
        for (std::size_t k = b + stored_at; k < b + stored_at + burst; ++k) in.fetch_stored(w.key(k));
        for (std::size_t k = b; k < std::min(end, b + burst); ++k) look(w, k);
    }
}

}  // namespace

void Enter::take(const Words& words) { enter(words); }
void Enter::take(const KeyedWords& words) { enter(words); }

template <class W>
void Enter::enter(const W& words) {
    const Lookup in{*table_};
    if (!in.large()) {
        const std::size_t missed = check_homes(words, in, *checks_);
        for (std::size_t j = 0; j < missed; ++j) {
            const std::size_t k = checks_->missed[j];
            if (!in.long_at_home(words.key(k), words.size(k))) table_->add(words.key(k), words.word(k));
        }
        return;
    }
    // Every word goes straight to the probe, which finds it or its free slot
    // in the lines fetched: a check of a long word at home first would only
    // cost a branch that follows no pattern.
    in_bursts(words, in, [&](const W& w, std::size_t k) { table_->add_probed(w.key(k), w.word(k)); });
}

void PassOverKnown::take(const Words& words) {
    const Lookup in{known_};
    // A word not found at home, the cheap way.
    const auto look_further = [&](const Words& w, std::size_t k) {
        if (in.long_at_home(w.key(k), w.size(k))) return;
        const std::string_view word = w.word(k);
        if (!known_.contains(w.key(k), word)) hand_on(w.key(k), word);
    };
    if (!in.large()) {
        const std::size_t missed = check_homes(words, in, *checks_);
        for (std::size_t j = 0; j < missed; ++j) look_further(words, checks_->missed[j]);
        return;
    }
    in_bursts(words, in, [&](const Words& w, std::size_t k) {
        if (!known_.contains_probed(w.key(k), w.word(k))) hand_on(w.key(k), w.word(k));
    });
}

}  // namespace slova
