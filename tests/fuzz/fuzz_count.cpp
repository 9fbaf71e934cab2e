// Fuzzes the fast paths against the reference. The first bytes choose how
// the text is read (block size, chunk size, threads, kernel); the rest is
// the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fast_count.hpp"
#include "reference.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace slova;
    if (size < 4) return 0;
    const std::size_t block = 1 + data[0];
    const std::uint64_t chunk = 1 + data[1];
    const unsigned threads = 1 + data[2] % 4;
    const auto kernels = available_kernels();
    const Kernel kernel = kernels[data[3] % kernels.size()];
    // Texts of mostly new words judged after a few tokens already, or never.
    const bool early = (data[2] & 0x80) != 0;
    const std::string text(reinterpret_cast<const char*>(data + 4), size - 4);

    Plan plan{threads, chunk, kernel};
    plan.mostly_new_from = early ? 4 : UINT64_MAX;
    // The chunks' words merged on every thread, or on one.
    plan.shared_merge_from = (data[2] & 0x10) != 0 ? 1 : ~0u;
    // Then also a first chunk three chunks long, judged after a few bytes.
    if (early) {
        plan.prefix_size = 3 * chunk;
        plan.probe_size = 1 + data[0] % 8;
    }
    // The stages forced to hand over at every chance, or the known words
    // brought up to date after every chunk.
    if ((data[2] & 0x40) != 0) {
        plan.refresh_from = 1;
        plan.judged_from = 1;
        plan.partitions_above = 0;
        plan.chunks_below = UINT64_MAX / 100;
        // ...only where what is left and what was counted repay indexing
        // the words listed, or wherever the share of new words says so.
        plan.tokens_left_per_word = (data[3] & 0x08) != 0 ? Plan{}.tokens_left_per_word : 0;
        // ...to partitions, or to stretches alone.
        plan.partitions_from_threads = (data[1] & 1) != 0 ? 0u : ~0u;
        plan.alone_chunks = 1 + data[0] % 4;
        // ...from the first chunk's last steps on, or only after chunks.
        plan.judge_first_chunk = (data[1] & 4) != 0;
        // The known words' index grown on every thread, in small regions.
        plan.spread_slots = 1 + (data[3] >> 4);
    } else if ((data[2] & 0x20) != 0) {
        plan.refresh_from = 1;
    }
    const reference::Result want = reference::count(text);
    if (testing_support::stream_count(text, block, plan) != want) std::abort();
    Route route;
    if (testing_support::TextFile{text}.count(plan, &route) != want) std::abort();
    // Partitions that leave where it pays index no more words again than
    // the text has tokens.
    if (plan.tokens_left_per_word != 0 && route.indexed_again > want.tokens) std::abort();
    return 0;
}
