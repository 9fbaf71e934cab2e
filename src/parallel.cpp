#include "parallel.hpp"

#include <algorithm>
#include <vector>

#include "alone.hpp"
#include "chunks.hpp"
#include "crew.hpp"
#include "partitions.hpp"
#include "reader.hpp"
#include "scanner.hpp"
#include "sinks.hpp"

namespace slova {

namespace {

// Pieces smaller than chunks: three windows of them hold every word of their
// text, handed over, until it is listed. Not much smaller: the threads meet
// once a window, and wait there for its slowest piece.
Plan pieces_of(const Plan& plan) {
    Plan pieces = plan;
    pieces.chunk_size = std::max<std::uint64_t>(1, plan.chunk_size / 8);
    return pieces;
}

}  // namespace

Scanned count_parallel(sys::File f, std::uint64_t size, const Plan& given, WordList& words, Disposal& disposal) {
    const std::uint64_t prefix = std::min(size, given.prefix_size != 0 ? given.prefix_size : given.chunk_size);
    // Its threads start while this one counts the first chunk, as many as
    // the chunks after it can keep busy; it grows where a stage wants more,
    // and where work spread while a stage's threads wait in it wants more.
    const std::uint64_t after = (size - prefix + given.chunk_size - 1) / given.chunk_size;
    Crew crew{static_cast<unsigned>(std::min<std::uint64_t>(given.threads, after > 0 ? after - 1 : 0)),
              2 * given.threads};
    Plan plan = given;
    plan.crew = &crew;
    // Grown only while no other thread reads it: by the one thread counting
    // into it, or between stages.
    Table table;
    table.grow_on(spread_of(plan));
    const std::uint64_t probe = plan.probe_size != 0 ? std::min(plan.probe_size, prefix) : prefix;
    Route route;
    Reader reader{f};
    // The prefix's start is counted first and judged; only a text not of
    // mostly new words has the rest of it counted alone.
    Stage stage = count_alone(reader, 0, probe, {}, plan, table);
    // What the count gives, once `words` holds them all.
    const auto counted = [&] { return Scanned{stage.err, stage.total.tokens, {}, route}; };
    if (stage.ended || stage.rest >= size) {
        words = table.take_words();
        return counted();
    }
    enum class Way : std::uint8_t { chunks, partitions, alone };
    const Way for_new_words = partitions_for(plan) ? Way::partitions : Way::alone;
    Way way = mostly_new(plan, stage.total.tokens, table.size()) ? for_new_words : Way::chunks;
    // The steps no shorter than 64 KiB: each sets up a scanner.
    const std::uint64_t step = std::max<std::uint64_t>(probe, 1 << 16);
    // The probe and each step after it, the latest last.
    std::vector<Step> steps{{stage.total.tokens, table.size()}};
    bool settled_early = false;
    while (way == Way::chunks && !stage.ended && stage.rest < prefix) {
        const std::uint64_t tokens = stage.total.tokens;
        const std::size_t known = table.size();
        stage = count_alone(reader, stage.rest, std::min(prefix, stage.rest + step), stage.total, plan, table);
        steps.push_back({stage.total.tokens - tokens, table.size() - known});
        if (settled(plan, steps.back().tokens, steps.back().fresh)) {
            settled_early = true;
            break;
        }
    }
    // Only where text is left, so that the count of ways is true.
    if (way == Way::chunks && !settled_early && plan.judge_first_chunk && !stage.ended && stage.rest < size &&
        lately_mostly_new(plan, steps)) {
        ++route.first_to_partitions;
        way = for_new_words;
    }
    // Partitions after chunks pass over the known words where the chunks met
    // them often enough (plan.hpp). After a first chunk of mostly new words,
    // or one whose last steps sent the rest on, that costs more than it
    // saves: its words seldom come again.
    Way previous = way;
    while (!stage.ended && stage.rest < size) {
        const Way now = way;
        switch (way) {
        case Way::chunks: {
            WordList fresh;
            stage = count_chunks(f, size, stage.rest, stage.total, plan, table, fresh, route);
            // Indexed only where a later stage is to look words up in them.
            if (stage.ended || stage.rest >= size) {
                words = table.take_words();
                words.append(std::move(fresh));
                return counted();
            }
            table.add_new(std::move(fresh), spread_of(plan));
            way = for_new_words;
            break;
        }
        case Way::partitions: {
            WordList listed;
            stage = count_partitioned(f, size, stage.rest, stage.total, pieces_of(plan), table,
                                      previous == Way::chunks && stage.known_often, listed, route, disposal);
            // Indexed again only where chunks are to look words up in them.
            if (stage.ended || stage.rest >= size) {
                words = std::move(listed);
                return counted();
            }
            route.indexed_again += listed.size();
            table = Table{std::move(listed), spread_of(plan)};
            table.grow_on(spread_of(plan));
            way = Way::chunks;
            break;
        }
        case Way::alone: {
            const std::uint64_t tokens = stage.total.tokens;
            const std::size_t known = table.size();
            const std::uint64_t next = stage.rest + plan.alone_chunks * plan.chunk_size;
            stage = plan.threads >= plan.piped_from_threads
                        ? count_piped(f, reader, stage.rest, std::min(size, next), stage.total, plan, table)
                        : count_alone(reader, stage.rest, std::min(size, next), stage.total, plan, table);
            ++route.alone;
            if (!stage.ended && stage.rest < size &&
                to_chunks(plan, stage.total.tokens - tokens, table.size() - known)) {
                ++route.to_chunks;
                way = Way::chunks;
            }
            break;
        }
        }
        previous = now;
    }
    words = table.take_words();
    return counted();
}

}  // namespace slova
