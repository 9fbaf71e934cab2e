// The plan's judgement of the first chunk's last steps: summed back from the
// latest until they make up a judgement, so that neither one short step nor
// the new words of the text's start decide it.
#include <gtest/gtest.h>

#include <vector>

#include "plan.hpp"

namespace slova {
namespace {

TEST(Plan, FirstChunkJudgedOnItsLatestSteps) {
    Plan plan;
    plan.judged_from = 1000;  // tokens; more than 1 new word in 5 sends the rest on
    struct Case {
        const char* name;
        std::vector<Step> steps;  // tokens, new words; the latest last
        bool sent_on;
    };
    const Case cases[] = {
        {"new words throughout", {{600, 300}, {600, 290}, {600, 280}}, true},
        {"the latest two make a judgement", {{600, 10}, {600, 200}, {600, 200}}, true},
        {"a vocabulary settling: new words only at first", {{600, 400}, {600, 300}, {600, 60}, {600, 50}}, false},
        {"one short step of new words after known ones", {{600, 10}, {600, 10}, {100, 90}}, false},
        {"too few tokens for any judgement", {{300, 200}, {300, 200}}, false},
        {"no steps", {}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(lately_mostly_new(plan, c.steps), c.sent_on) << c.name;
}

}  // namespace
}  // namespace slova
