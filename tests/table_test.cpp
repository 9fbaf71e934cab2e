#include "table.hpp"

#include "lookup.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace slova {
namespace {

std::vector<std::string> entries(const Table& t) {
    std::vector<std::string> all;
    t.words().for_each([&](std::string_view w) { all.emplace_back(w); });
    return all;
}

std::string upper(std::string w) {
    for (char& c : w) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return w;
}

TEST(Table, KeepsFirstFormInOrderOfFirstAppearance) {
    Table t;
    for (const char* w : {"Praha", "praha", "", "Brno", "PRAHA", "", "brno", "\xAC", "\x9F"}) t.add(w);
    EXPECT_EQ(entries(t), (std::vector<std::string>{"Praha", "", "Brno", "\xAC", "\x9F"}));
    EXPECT_EQ(t.size(), 5u);
}

TEST(Table, GrowsPastAnyFixedCapacity) {
    Table t;
    for (int k = 0; k < 20000; ++k) t.add("w" + std::to_string(k));
    for (int k = 0; k < 20000; ++k) t.add("W" + std::to_string(k));
    ASSERT_EQ(t.size(), 20000u);
    EXPECT_EQ(entries(t)[19999], "w19999");
}

// Reserving rebuilds the array many times larger at once: the words in it
// before, short and long, are found again, and those after go after them.
TEST(Table, ReservingKeepsEveryWord) {
    for (const bool dense : {false, true}) {
        Table t = dense ? Table{Table::Dense{}} : Table{};
        std::vector<std::string> want;
        for (int k = 0; k < 2000; ++k) {
            want.push_back("w" + std::to_string(k));
            want.push_back("aLongerWordNumber" + std::to_string(k));
        }
        for (std::size_t k = 0; k < want.size() / 2; ++k) t.add(want[k]);
        t.reserve(1 << 21);
        for (std::size_t k = 0; k < want.size(); ++k) {
            std::string upper = want[k];
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            t.add(k < want.size() / 2 ? upper : want[k]);
        }
        EXPECT_EQ(entries(t), want);
    }
}

// Past a million slots a long word's new home comes from its slot alone:
// its old home, less the distance the slot keeps, and the bits its tag
// holds. Words of every form, through such a doubling and a reserve that
// skips two, are each found again under another case.
TEST(Table, GrowsLargeTablesFromTheirSlots) {
    Table t;
    std::vector<std::string> want;
    const auto word = [](std::size_t k) {
        const std::string n = std::to_string(k);
        switch (k % 3) {
        case 0: return "w" + n;                            // short
        case 1: return "medium" + n;                       // 9 to 16 bytes
        default: return "aMuchLongerWordNumber" + n;       // past 16
        }
    };
    for (std::size_t k = 0; k < 700000; ++k) {
        want.push_back(word(k));
        ASSERT_TRUE(t.add(want.back()));
    }
    t.reserve(2700000);
    for (std::string w : want) {
        for (char& c : w) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        ASSERT_FALSE(t.add(w)) << w;
    }
    for (std::size_t k = 700000; k < 800000; ++k) {
        want.push_back(word(k));
        ASSERT_TRUE(t.add(want.back()));
    }
    ASSERT_EQ(t.size(), want.size());
    EXPECT_EQ(entries(t), want);
}

// Where the index doubles: at half its slots while it is small, at 5/8 from
// a million slots on, and at 3/4 at any size for a dense one, whether a
// word is added in full or probed inline, as in bursts. The words in which
// the array doubled are listed against the slots it came to.
TEST(Table, GrowsAtItsLoadLimits) {
    struct Growth {
        std::size_t words, slots;
    };
    constexpr std::size_t words = 700000;
    constexpr std::size_t large = std::size_t{1} << 20;
    std::vector<Growth> plain{{1, 1024}}, dense{{1, 1024}};
    for (std::size_t c = 1024; c < large; c *= 2) plain.push_back({c / 2 + 1, 2 * c});
    plain.push_back({large / 8 * 5 + 1, 2 * large});
    for (std::size_t c = 1024; c / 4 * 3 < words; c *= 2) dense.push_back({c / 4 * 3 + 1, 2 * c});
    for (const bool is_dense : {false, true})
        for (const bool probed : {false, true}) {
            Table t = is_dense ? Table{Table::Dense{}} : Table{};
            std::vector<Growth> seen;
            for (std::size_t k = 0; k < words; ++k) {
                const std::size_t before = t.slot_count();
                const std::string w = "w" + std::to_string(k);
                ASSERT_TRUE(probed ? t.add_probed(t.key_of(w), w) : t.add(w));
                if (t.slot_count() != before) {
                    seen.push_back({t.size(), t.slot_count()});
                    // Placed in the new array, not where the old one had room.
                    EXPECT_TRUE(t.contains(t.key_of(w), w)) << w;
                }
            }
            const std::vector<Growth>& want = is_dense ? dense : plain;
            ASSERT_EQ(seen.size(), want.size()) << (is_dense ? "dense" : "plain") << (probed ? ", probed" : "");
            for (std::size_t k = 0; k < want.size(); ++k) {
                EXPECT_EQ(seen[k].words, want[k].words) << k;
                EXPECT_EQ(seen[k].slots, want[k].slots) << k;
            }
        }
}

// A list indexed where it stands, as the partitions hand theirs over: every
// word of every form is found under another case, and new ones go after.
TEST(Table, IndexesAListWhereItStands) {
    WordList list;
    std::vector<std::string> want;
    for (std::size_t k = 0; k < 3000; ++k) {
        const std::string n = std::to_string(k);
        for (const std::string& w : {"w" + n, "medium" + n, "aMuchLongerWordNumber" + n}) {
            list.append(w, make_key(w).hash);
            want.push_back(w);
        }
    }
    Table t{std::move(list)};
    for (const std::string& w : want) ASSERT_FALSE(t.add(upper(w))) << w;
    ASSERT_TRUE(t.add("new"));
    want.emplace_back("new");
    EXPECT_EQ(entries(t), want);
}

// Growing and indexing spread over threads, each placing the words of its
// region of the array: whatever the regions, however many words cross
// their edges or are left for the calling thread (all of them, where every
// word collides), every word is found again under another case, after one
// more doubling too, the list keeps its order, and new words go after.
TEST(Table, SpreadOverThreadsKeepsEveryWord) {
    // The new words' hashes given beside them, or another word's.
    enum class Hashes : std::uint8_t { none, given, wrong };
    struct Case {
        const char* what;
        bool collide;
        std::size_t before;   // words added one by one
        std::size_t reserve;  // past the next doubling: rebuilt spread
        std::size_t added;    // then indexed spread
        Spread spread;
        Hashes hashes = Hashes::none;
    };
    const Case cases[] = {
        {"small regions", false, 5000, 20000, 20000, Spread{4, 64}},
        {"small regions, hashes given", false, 5000, 20000, 20000, Spread{4, 64}, Hashes::given},
        {"uneven regions", false, 3000, 12000, 30000, Spread{7, 1000}},
        {"large table", false, 700000, 1400000, 300000, Spread{15}},
        {"large table, hashes given", false, 700000, 1400000, 300000, Spread{15}, Hashes::given},
        {"hashes given wrong", false, 5000, 20000, 20000, Spread{4, 64}, Hashes::wrong},
        // In 4096 slots, regions of 512: all words have the first's home.
        {"colliding, few left", true, 1000, 2000, 200, Spread{8, 64}},
        {"colliding, many left", true, 1000, 2000, 1000, Spread{8, 64}},
    };
    const auto word = [](std::size_t k) {
        const std::string n = std::to_string(k);
        switch (k % 3) {
        case 0: return "w" + n;
        case 1: return "medium" + n;
        default: return "aMuchLongerWordNumber" + n;
        }
    };
    for (const Case& c : cases) {
        Table t = c.collide ? Table{Table::AllCollide{}} : Table{};
        std::vector<std::string> want;
        for (std::size_t k = 0; k < c.before; ++k) {
            want.push_back(word(k));
            ASSERT_TRUE(t.add(want.back())) << c.what;
        }
        t.reserve(c.reserve, c.spread);
        WordList list;
        std::vector<std::uint64_t> hashes;
        for (std::size_t k = c.before; k < c.before + c.added; ++k) {
            want.push_back(word(k));
            list.append(want.back(), t.key_of(want.back()).hash);
            hashes.push_back(make_key(c.hashes == Hashes::wrong ? word(k + 1) : want.back()).hash);
        }
        if (c.hashes == Hashes::none)
            t.add_new(std::move(list), c.spread);
        else
            t.add_new(std::move(list), hashes, c.spread);
        // Doubled once more on this thread: in a large table from the
        // distances the threads wrote.
        t.reserve(t.slot_count());
        for (const std::string& w : want) ASSERT_FALSE(t.add(upper(w))) << c.what << ": " << w;
        ASSERT_TRUE(t.add("new")) << c.what;
        want.emplace_back("new");
        EXPECT_EQ(entries(t), want) << c.what;
    }
}

TEST(Table, StoresWordsLongerThanAnArenaBlock) {
    Table t;
    const std::string big(3 << 20, 'x');
    t.add("a");
    t.add(big);
    t.add("b");
    t.add(std::string(3 << 20, 'X'));
    EXPECT_EQ(entries(t), (std::vector<std::string>{"a", big, "b"}));
}

// Every word given the same hash, so all of them land in one probe run:
// only the slots' bytes, lengths and the stored words tell them apart. Long
// words share their first 16 bytes and their length, and differ after.
TEST(Table, StaysRightWhenEveryWordCollides) {
    Table t{Table::AllCollide{}};
    std::vector<std::string> want;
    const auto add = [&](const std::string& w) { t.add(w); };
    for (int round = 0; round < 2; ++round) {
        for (int k = 0; k < 3000; ++k) {
            const std::string n = std::to_string(k);
            const std::string short_word = "s" + n;
            const std::string long_word = "sharedPrefixOf16" + std::string(8 - n.size(), '_') + n;
            // The second round brings every word again, its letters folded.
            if (round == 0) {
                add(short_word);
                add(long_word);
                want.push_back(short_word);
                want.push_back(long_word);
            } else {
                add("S" + n);
                add("SHAREDPREFIXOF16" + std::string(8 - n.size(), '_') + n);
            }
        }
    }
    EXPECT_EQ(entries(t), want);
}

// Every word filed under the hash 0, two at a time: the first at home, the
// second looked up through every path a scan takes (at home, the next case
// inline, contains, contains_probed, add_fast, add_probed, add), new and
// then under the other case. The words are prefixes of one another, 0 to 20
// bytes: each pair shares its key's bytes up to the shorter's length and its
// tag, and only the slot's form, the length byte or the stored bytes tell
// them apart.
TEST(Table, EveryPathTellsCollidingPrefixesApart) {
    const std::string all = "abcdefghijklmnopqrst";
    for (std::size_t a = 0; a <= all.size(); ++a)
        for (std::size_t b = 0; b <= all.size(); ++b) {
            if (a == b) continue;
            const std::string first = all.substr(0, a), second = upper(all.substr(0, b));
            enum class Path { add, fast, probed };
            for (const Path path : {Path::add, Path::fast, Path::probed}) {
                Table t{Table::AllCollide{}};
                ASSERT_TRUE(t.add(first));
                const auto where = testing::Message()
                                   << a << " then " << b
                                   << (path == Path::add ? ", add" : path == Path::fast ? ", add_fast" : ", add_probed");
                const auto add = [&](const WordKey& key, const std::string& w) {
                    return path == Path::add ? t.add(key, w) : path == Path::fast ? t.add_fast(key, w) : t.add_probed(key, w);
                };
                const WordKey key = t.key_of(second);
                ASSERT_EQ(key.hash, 0u) << where;  // else the test tells nothing
                EXPECT_FALSE(Lookup{t}.at_home(key, b)) << where;
                EXPECT_FALSE(Lookup{t}.long_at_home(key, b)) << where;
                EXPECT_FALSE(t.contains(key, second)) << where;
                EXPECT_FALSE(t.contains_probed(key, second)) << where;
                ASSERT_TRUE(add(key, second)) << where;
                for (const std::string& w : {upper(first), all.substr(0, b)}) {
                    const WordKey k = t.key_of(w);
                    EXPECT_TRUE(t.contains(k, w)) << where << ", " << w;
                    EXPECT_TRUE(t.contains_probed(k, w)) << where << ", " << w;
                    EXPECT_FALSE(add(k, w)) << where << ", " << w;
                }
                EXPECT_EQ(entries(t), (std::vector<std::string>{first, second})) << where;
            }
        }
}

// The inline lookups a scan tries before the full one: each must find its
// words under folding, and never a word that is not there.
TEST(Table, FindsWordsAtHomeInline) {
    Table t;
    const std::vector<std::string> words = {"Encyclopedia", "abcdefghi", "0123456789abcdef", "kratke", "x"};
    for (const std::string& w : words) t.add(w);
    const auto inline_hit = [&](const std::string& w) {
        const WordKey key = t.key_of(w);
        return Lookup{t}.at_home(key, w.size()) || Lookup{t}.long_at_home(key, w.size());
    };
    for (const char* w : {"ENCYCLOPEDIA", "ABCDEFGHI", "0123456789ABCDEF", "KRATKE", "X"}) EXPECT_TRUE(inline_hit(w)) << w;
    // Differing in the 16th byte, in the length, or past 16 bytes.
    for (const char* w : {"0123456789abcdeg", "Encyclopedias", "abcdefgh", "0123456789abcdefg"})
        EXPECT_FALSE(inline_hit(w)) << w;
    Table empty;
    EXPECT_FALSE(Lookup{empty}.long_at_home(empty.key_of("Encyclopedia"), 12));
}

// Words whose home is the array's last slot, three of each form: the second
// and third wrap around to its first slots, where every lookup must find
// them, before and after the array doubles.
TEST(Table, ProbesWrapAroundTheArrayEnd) {
    for (const std::string prefix : {"w", "aLongerWord"}) {
        Table t;
        t.add("first");  // 1024 slots, homes the hash's top 10 bits
        ASSERT_EQ(t.slot_count(), 1024u);
        std::vector<std::string> last;
        for (std::size_t k = 0; last.size() < 3; ++k) {
            const std::string w = prefix + std::to_string(k);
            if (t.key_of(w).hash >> 54 == 1023) last.push_back(w);
        }
        for (const std::string& w : last) ASSERT_TRUE(t.add_probed(t.key_of(w), w)) << w;
        for (const bool doubled : {false, true}) {
            if (doubled) t.reserve(t.size() + t.room() + 1);
            for (const std::string& w : last) {
                const std::string other = upper(w);
                const WordKey key = t.key_of(other);
                EXPECT_TRUE(t.contains(key, other)) << other << (doubled ? ", doubled" : "");
                EXPECT_TRUE(t.contains_probed(key, other)) << other << (doubled ? ", doubled" : "");
                EXPECT_FALSE(t.add_probed(key, other)) << other << (doubled ? ", doubled" : "");
            }
        }
        EXPECT_EQ(t.size(), 4u);
    }
}

TEST(Table, DelEmptiesTheTable) {
    Table t;
    t.del();
    t.add("x");
    t.del();
    EXPECT_EQ(t.size(), 0u);
}

}  // namespace
}  // namespace slova
