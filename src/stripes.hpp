// A long word's bytes hashed a stripe of 128 at a time, in 16 lanes, so that
// a word of kilobytes is hashed at the multipliers' throughput, by vectors
// where the processor has 64-bit vector products. Every way computes the
// same hash, bit for bit: keys made on one way and looked up on another
// must meet, and which way a run takes is its processor's business alone.
//
// Lane i starts from a mix of the hash so far with its own constant, takes
// bytes 8i to 8i + 8 of every stripe, folded, and the lanes are then joined
// in halves: lane i with lane i + 8, then i + 4, i + 2, i + 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace slova::detail {

inline constexpr std::size_t stripe_bytes = 128;
inline constexpr std::size_t stripe_lanes = stripe_bytes / 8;
// Bytes left from which a word takes stripes: starting and joining sixteen
// lanes costs, where the processor has no vectors for them, as much as a few
// stripes; past some kilobytes that no longer shows.
inline constexpr std::size_t stripes_from = 32 * stripe_bytes;

// What lane i is started from, mixed with the hash so far: distinct for
// every lane, since lanes started alike would be made equal by bytes alike,
// and cancel out where they are joined.
constexpr std::uint64_t stripe_start(std::size_t lane) { return (lane + 1) * 0xD6E8FEB86659FD93ULL; }

// `stripes` whole stripes from p, mixed into h: the way this processor has
// that is fastest.
std::uint64_t hash_stripes(const char* p, std::size_t stripes, std::uint64_t h);

// Every way this processor has, for the tests to hold them to one another.
struct StripeHash {
    const char* name;
    std::uint64_t (*hash)(const char* p, std::size_t stripes, std::uint64_t h);
};
std::span<const StripeHash> stripe_hashes();

}  // namespace slova::detail
