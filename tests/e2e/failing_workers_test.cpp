// Whole runs of the counter whose worker threads cannot have memory
// (failing_workers.cpp): the count is made again in one pass, from the
// text's first byte, and the report is whole.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "sandbox.hpp"

namespace slova::e2e {
namespace {

// Few words first, so that the text is counted in chunks, then new words
// in every chunk, so that each worker's table must grow.
BigText few_then_new(std::size_t bytes) {
    BigText b;
    const std::vector<std::string> few = {"jedna", "dve", "tri", "ctyri"};
    std::vector<std::string> words = few;
    std::size_t tokens = 0;
    while (b.text.size() < (std::size_t{1} << 20)) b.text += few[tokens++ % few.size()] + " ";
    while (b.text.size() < bytes) {
        words.push_back("s" + std::to_string(words.size()));
        b.text += words.back() + (tokens++ % 8 == 0 ? "\r\n" : " ");
    }
    b.text_out = expected_text_out(words, tokens);
    b.screen = expected_stdout(tokens, words.size());
    return b;
}

TEST(Faults, WorkersWithoutMemoryStillCountEverything) {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one processor: no worker threads to fail";
    struct Case {
        const char* name;
        BigText big;
    };
    const Case cases[] = {
        {"chunks", few_then_new(12 << 20)},
        {"partitions", big_text(12 << 20, 2000000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        box.write("text.txt", c.big.text);
        const Outcome r = box.run();
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.big.screen);
        EXPECT_TRUE(r.text_out == c.big.text_out) << "text.out differs";
    }
}

}  // namespace
}  // namespace slova::e2e
