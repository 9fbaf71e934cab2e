#include "input.hpp"

#include <algorithm>
#include <new>

#include "parallel.hpp"
#include "reader.hpp"
#include "reserve.hpp"
#include "scanner.hpp"
#include "sinks.hpp"

namespace slova {

namespace {

constexpr std::uint64_t parallel_from = 2 << 20;

Plan plan_for(const sys::Info& info) {
    Plan plan;
    if (!info.regular || info.size < parallel_from) return plan;
    plan.threads = sys::usable_cpus();
    if (plan.threads == 1) return plan;
    // Many chunks a thread keep the threads evenly busy to the end. The cap
    // is small on few threads too: where the vocabulary changes, every chunk
    // claimed before the known words take in the new ones meets them all as
    // new, and a few threads claim several chunks ahead.
    plan.chunk_size = std::clamp<std::uint64_t>(info.size / (plan.threads * 16ULL), 1 << 20, 2 << 20);
    // A prefix of some megabytes holds most of a text's vocabulary: shorter,
    // and the chunks meet more words it lacks; longer, and the others wait.
    plan.prefix_size = std::min<std::uint64_t>(info.size / 4, 5 << 20);
    return plan;
}

Scanned stream(sys::File f, const Plan& plan, WordList& words) {
    Table table;
    Enter into{table};
    Scanner scanner{into, plan};
    Reader in{f};
    const Fed fed = feed_all(scanner, [&](int& err) { return in.read(err); });
    words = table.take_words();
    return {fed.err, scanner.tokens(), {}};
}

}  // namespace

Scanned scan_open(sys::File f, std::uint64_t size, const Plan& plan, WordList& words, Disposal& disposal) {
    if (plan.chunk_size == 0) return stream(f, plan, words);
    try {
        return count_parallel(f, size, plan, words, disposal);
    } catch (const std::bad_alloc&) {
        // The threads' stacks and tables take memory that one pass does not:
        // under a tight limit one pass may still fit. Made once the exception
        // is gone: it may lie at the top of the heap, and hold all below it.
    }
    // The chunks were read at offsets, which leave the file's position alone
    // (sys.hpp), so the pass starts at byte 0.
    words.release();
    disposal.wait();
    // The reserve given back for the exception, taken again: the pass may
    // run out of memory too. Without it the pass is still tried.
    (void)hold_reserve();
    return stream(f, plan, words);
}

Scanned scan_file(const char* path, WordList& words, Disposal& disposal) {
    const sys::Opened in = sys::open_read(path);
    if (in.err != 0) return {in.err, 0};
    sys::Info info{};
    Scanned r;
    r.err = sys::info(in.file, info);
    if (r.err == 0) r = scan_open(in.file, info.size, plan_for(info), words, disposal);
    r.input = info;
    sys::close(in.file);
    return r;
}

}  // namespace slova
