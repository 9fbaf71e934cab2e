// How a text is counted, and what counting it gives. The counter picks the
// plan itself (input.cpp); the tests force every field, so that each path is
// reached on small texts too.
//
// A large file is counted on every thread in stages (parallel.hpp): chunks
// merged in order (chunks.hpp) while a text's words are mostly known, and
// partitions by hash (partitions.hpp) while they are mostly new. Which one
// follows what the text's words have shown so far, not a guess from its
// start: the decisions below are all of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "simd.hpp"
#include "spread.hpp"
#include "sys.hpp"

namespace slova {

class Crew;

struct Plan {
    unsigned threads = 1;          // threads for the chunks after the first
    std::uint64_t chunk_size = 0;  // 0: stream the file on this thread
    Kernel kernel = best_kernel();
    // The first chunk, counted before the others start: its words are the
    // ones every later chunk looks up first. 0: chunk_size.
    std::uint64_t prefix_size = 0;
    // A first chunk of at least this many tokens, more than this percentage
    // of them distinct words, is a text of mostly new words: its rest starts
    // in partitions, where merging chunks could not pay off.
    std::uint64_t mostly_new_from = 4096;
    std::uint64_t mostly_new_percent = 75;
    // How much of the first chunk is counted before that is judged, so that
    // a text of mostly new words is not counted further on one thread.
    // 0: all of it.
    std::uint64_t probe_size = 1 << 18;
    // The rest of the first chunk is counted in steps of probe_size (64 KiB
    // at least), and ends early after one that brought fewer new words than
    // this per thousand tokens: the text's vocabulary has settled, and the
    // chunks meet the rest of it rarely enough.
    std::uint64_t settled_per_mille = 2;
    // Chunks look words up in the known words, and keep those they lack in
    // tables of their own, which one thread merges: once the words merged
    // are this many and half as many as the known ones, the known words
    // take them in, so that later chunks find them there.
    std::uint64_t refresh_from = 1 << 14;
    // From this many threads besides the merging one, the chunks' words are
    // merged on all of them (shares.hpp), while the known words are short
    // enough on average to be copied into the shares as well: on fewer,
    // one merging thread keeps up with the chunks.
    unsigned shared_merge_from = 8;
    // The share of new words, in percent of the tokens, past which the
    // merge on one thread holds up the others (the chunks go over to
    // partitions), and below which the partitions' work a token is wasted
    // (they go back to chunks; a stretch alone does too). Apart, so that a
    // text near either line does not go back and forth. Partitions cost
    // more a token than the merge a new word saves until the new words are
    // many; and chunks whose known words are refreshed keep up with a
    // vocabulary still growing by one word in ten tokens, which partitions,
    // handing every token over, count more slowly.
    std::uint64_t partitions_above = 20;
    std::uint64_t chunks_below = 10;
    // Partitions leave for chunks only where the text left holds this many
    // tokens for each word listed so far, and where the windows they have
    // listed held as many tokens as there are words listed: the chunks need
    // those words indexed first. A short rest does not repay that, as near
    // the end of a text whose many words all come again there; and a text
    // whose share of new words swings across both lines would have them all
    // indexed again at every swing. So no stage of partitions leaves more
    // words to index than it counted tokens (the windows it counts after
    // the judgement bring at most one new word a token), and all of that
    // together costs at most a lookup a token. 0: wherever the share of new
    // words says so.
    std::uint64_t tokens_left_per_word = 4;
    // The first chunk's last steps are judged the same way: where they bring
    // that share of new words, the rest starts in partitions (or alone), not
    // in chunks that would find it out only once each thread had counted
    // one, and throw those away. Off, for the tests of chunks handing over.
    bool judge_first_chunk = true;
    // Partitions after chunks pass over the known words where at least this
    // percentage of the chunks' tokens were known ones: a lookup a token is
    // wasted where hardly any word comes again, as in a text of unique
    // words. Low, since the chunks' own words join the known ones first.
    std::uint64_t pass_over_from_percent = 10;
    // Judged on no fewer tokens than this, so that a few long ones do not
    // send the text one way and back.
    std::uint64_t judged_from = 1 << 16;
    // Partitions enter every new word twice, in its partition and in the
    // list: on fewer threads than this a stretch of mostly new words is
    // counted straight into the table instead (alone.hpp), in stretches of
    // this many chunks, after each of which chunks are tried again where
    // its words say so.
    unsigned partitions_from_threads = 3;
    std::uint64_t alone_chunks = 16;
    // From this many threads such a stretch is counted on two (alone.hpp):
    // one reads and scans, the other enters.
    unsigned piped_from_threads = 2;
    // Between stages, while the others wait, the known words' index grows
    // and takes in new words on every thread (spread.hpp), each given this
    // many of its slots at least.
    std::size_t spread_slots = std::size_t{1} << 16;
    // The threads the stages run on: made by the count, for its own copy.
    Crew* crew = nullptr;
};

// The threads that work on the known words' index between stages.
inline Spread spread_of(const Plan& plan) noexcept { return Spread{plan.threads, plan.spread_slots, plan.crew}; }

// Whether the words seen, of the tokens counted, make a text of mostly new words.
constexpr bool mostly_new(const Plan& plan, std::uint64_t tokens, std::uint64_t words) {
    return tokens >= plan.mostly_new_from && words * 100 > tokens * plan.mostly_new_percent;
}

// Whether a stretch of mostly new words is counted in partitions rather
// than alone.
constexpr bool partitions_for(const Plan& plan) { return plan.threads >= plan.partitions_from_threads; }

// Whether partitions that have counted `counted` tokens and listed `listed`
// words, with about `tokens_left` tokens of text after them, would gain by
// leaving the rest to chunks.
constexpr bool chunks_repay(const Plan& plan, std::uint64_t counted, std::uint64_t tokens_left,
                            std::uint64_t listed) {
    return plan.tokens_left_per_word == 0 || (counted >= listed && tokens_left / plan.tokens_left_per_word >= listed);
}

// Whether a step of the first chunk whose `tokens` brought `fresh` new
// words shows a settled vocabulary.
constexpr bool settled(const Plan& plan, std::uint64_t tokens, std::uint64_t fresh) {
    return fresh * 1000 < tokens * plan.settled_per_mille;
}

// Whether a text whose `tokens` brought `fresh` words the words before
// lacked is better counted in partitions (or alone) than in chunks, and
// the reverse.
constexpr bool to_partitions(const Plan& plan, std::uint64_t tokens, std::uint64_t fresh) {
    return tokens >= plan.judged_from && fresh * 100 > tokens * plan.partitions_above;
}
constexpr bool to_chunks(const Plan& plan, std::uint64_t tokens, std::uint64_t fresh) {
    return tokens >= plan.judged_from && fresh * 100 < tokens * plan.chunks_below;
}
// One step of the first chunk: its tokens, and the new words they brought.
struct Step {
    std::uint64_t tokens = 0;
    std::uint64_t fresh = 0;
};
// Whether the latest of the first chunk's steps, as many back as make up a
// judgement, brought enough new words to send the rest to partitions.
constexpr bool lately_mostly_new(const Plan& plan, std::span<const Step> steps) {
    Step latest;
    for (auto it = steps.rbegin(); it != steps.rend() && latest.tokens < plan.judged_from; ++it) {
        latest.tokens += it->tokens;
        latest.fresh += it->fresh;
    }
    return to_partitions(plan, latest.tokens, latest.fresh);
}

// Whether chunks whose `tokens` had `unknown` tokens of words the known
// ones lacked met known words often enough to pass over them.
constexpr bool known_often(const Plan& plan, std::uint64_t tokens, std::uint64_t unknown) {
    return (tokens - unknown) * 100 >= tokens * plan.pass_over_from_percent;
}

// Which ways a count went: for the tests, which force each of them.
struct Route {
    unsigned refreshes = 0;      // the known words brought up to date
    unsigned to_partitions = 0;  // chunks left for partitions, or a stretch alone
    unsigned first_to_partitions = 0;  // ...or the first chunk did, by its last steps
    unsigned to_chunks = 0;      // partitions, or a stretch alone, left for chunks
    std::uint64_t indexed_again = 0;  // words listed by partitions, indexed for the chunks after
    unsigned alone = 0;          // stretches of mostly new words counted alone
    unsigned partitions = 0;     // stages counted in partitions
    unsigned passed_over = 0;    // ...of which passed over the known words
    unsigned merged_on_all = 0;  // stages of chunks whose words were merged on every thread
};

struct Scanned {
    int err = 0;               // errno of a failed open or read, else 0
    std::uint64_t tokens = 0;  // tokens counted
    sys::Info input{};         // the file read, so that text.out is never it
    Route route{};
};

}  // namespace slova
