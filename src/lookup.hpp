// The lookups that take many words at a time: a scanner's sinks (sinks.hpp)
// and the partitions' tables. A word's home is found and fetched while its
// key is made and checked once its line has arrived; slots and stored words
// are prefetched a fixed distance ahead. None of it changes a table, and
// none of it is any use alone, so it is kept out of Table's own interface.
#pragma once

#include <cstddef>

#include "table.hpp"

namespace slova {

class Lookup {
public:
    explicit Lookup(const Table& table) noexcept : table_(table) {}

    // Where a word's home is and what its slot would hold; good until the
    // table grows.
    using Home = Table::Home;
    // The table's slots as they are now, in values of their own, so that a
    // loop over many words need not read the table again after each store.
    using Homes = Table::Homes;
    Homes homes() const noexcept { return table_.homes(); }
    // A short word in its home slot or the next, once that slot is in the
    // cache. False says nothing either way.
    static bool at_home(const Home& home) noexcept { return Table::at_home(home); }
    bool at_home(const WordKey& key, std::size_t n) const noexcept { return table_.at_home(key, n); }
    // A word of 9 to 16 bytes in its home slot or the next, compared in two
    // loads and no loop. False says nothing either way.
    bool long_at_home(const WordKey& key, std::size_t n) const noexcept { return table_.long_at_home(key, n); }

    // The word's slot brought into the cache, for a lookup soon after...
    void prefetch(const WordKey& key) const noexcept { table_.prefetch(key); }
    // ...and once it is there, the stored word it names.
    void fetch_stored(const WordKey& key) const noexcept { table_.fetch_stored(key); }
    // Too large for the caches: worth fetching its stored words ahead.
    bool large() const noexcept { return table_.large(); }

private:
    const Table& table_;
};

}  // namespace slova
