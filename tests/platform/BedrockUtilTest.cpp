// Circular ranges, orderings, 2D transforms, colours and the 48-bit generator.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bedrock/CircularRange.h"
#include "bedrock/Color.h"
#include "bedrock/Geometry.h"
#include "bedrock/Ordering.h"
#include "bedrock/Random.h"
#include "bedrock/Transform2d.h"

using vxUtil::CircularRange;

namespace {

// The ends go to the constructor unreduced, so R(5, 4) is the full loop of ten and R(8, 1) wraps.
// Ten positions also keep each printed position a single digit.
CircularRange R(int s, int e, int n = 10) { return CircularRange(s, e, n); }

// Emptiness is tested first, so an empty range prints the same whatever its loop size. The loop
// size is never printed, so equal texts do not prove equal loops.
std::string str(CircularRange const& r) {
    if (r.isEmpty()) return "empty";
    return "(" + std::to_string(r.start()) + "," + std::to_string(r.end()) + ")";
}

// Nothing separates the ranges, and their order shows in the text. No ranges at all give "", while
// one empty range gives "empty".
std::string str(std::vector<CircularRange> const& v) {
    std::string s;
    for (auto const& r : v) s += str(r);
    return s;
}

} // namespace

TEST(BedrockCircularRange, ConstructionAndCounts) {
    struct Case {
        int s, e, n;
        int start, end, count;
    };
    // Each row holds the arguments, then the expected start, end and count. Both ends are reduced
    // modulo the loop: 12 becomes 2 and -1 becomes 9, which leaves the 8 positions 2 to 9. For
    // (7,2) the positions are 7 8 9 0 1 2, so the count is 6.
    Case const cases[] = {
        {3, 5, 10, 3, 5, 3},   {12, -1, 10, 2, 9, 8}, {5, 4, 10, 0, 9, 10}, // start = end + 1: full
        {0, 9, 10, 0, 9, 10},  {-1, 3, 10, 9, 3, 5},  {3, 3, 10, 3, 3, 1},
        {0, -1, 10, 0, 9, 10}, {7, 2, 10, 7, 2, 6},   {2, 5, 0, -1, -1, 0},   // no loop: empty
    };
    for (auto const& c : cases) {
        CircularRange r(c.s, c.e, c.n);
        EXPECT_EQ(r.start(), c.start) << c.s << "," << c.e;
        EXPECT_EQ(r.end(), c.end) << c.s << "," << c.e;
        EXPECT_EQ(r.count(), c.count) << c.s << "," << c.e;
    }
    EXPECT_TRUE(R(5, 4).isFull());
    EXPECT_TRUE(CircularRange().isEmpty());
    EXPECT_EQ(CircularRange().count(), 0);
    // size() is the length of the loop, not the number of positions in the range. An empty range
    // still remembers its loop of 10.
    EXPECT_EQ(CircularRange::empty(10).size(), 10);
    EXPECT_TRUE(CircularRange::full(7).isFull());
}

TEST(BedrockCircularRange, Containment) {
    CircularRange w = R(8, 1); // 8 9 0 1
    for (int p : {8, 9, 0, 1}) EXPECT_TRUE(w.contains(p)) << p;
    // A queried position is not wrapped the way constructor arguments are: -1 and 10 would reduce
    // to 9 and 0, both in the range, yet they count as outside.
    for (int p : {2, 7, -1, 10}) EXPECT_FALSE(w.contains(p)) << p;
    // The offset is counted in steps from the start across the wrap: 8 is 0, 9 is 1, 0 is 2.
    EXPECT_EQ(w.offsetOf(0), 2);
    EXPECT_TRUE(w.contains(R(9, 0)));
    EXPECT_TRUE(w.contains(R(0, 1)));
    EXPECT_TRUE(w.contains(w));
    EXPECT_FALSE(w.contains(R(8, 2)));
    EXPECT_FALSE(w.contains(R(5, 4))); // full
    EXPECT_TRUE(R(5, 4).contains(w));
    // An empty range is not treated as a subset here: it is contained in nothing and contains
    // nothing, so callers must handle it separately.
    EXPECT_FALSE(w.contains(CircularRange::empty(10)));
    EXPECT_FALSE(CircularRange::empty(10).contains(w));
    EXPECT_FALSE(w.contains(CircularRange(9, 0, 12))); // another loop
    // 8 9 0 1 2 3 and 2 to 9 share 2 3 and 8 9, and the positions of both pieces are added up.
    EXPECT_EQ(vxUtil::overlapCount(R(8, 3), R(2, 9)), 4); // two separate pieces
    EXPECT_EQ(vxUtil::overlapCount(R(2, 6), R(4, 9)), 3);
    EXPECT_TRUE(R(2, 6).overlaps(R(6, 7)));
    // 6 and 7 are neighbours but no position is shared, so this is no overlap, although merge
    // joins the same two ranges.
    EXPECT_FALSE(R(2, 6).overlaps(R(7, 1)));
}

TEST(BedrockCircularRange, MergeJoinsOverlappingOrTouchingRanges) {
    struct Case {
        CircularRange a, b;
        bool joined;
        std::string result;
    };
    // merge returns whether the ranges could be joined, and on false the receiver stays as it was.
    // (2,4) and (5,7) join because 5 follows 4; (2,4) and (6,8) do not because 5 is missing. A
    // union that covers the loop is reported as (0,9), whatever the starts were.
    Case const cases[] = {
        {R(2, 4), R(5, 7), true, "(2,7)"},   {R(5, 7), R(2, 4), true, "(2,7)"},
        {R(2, 4), R(3, 8), true, "(2,8)"},   {R(2, 4), R(6, 8), false, "(2,4)"},
        {R(8, 1), R(2, 3), true, "(8,3)"},   {R(0, 3), R(6, 9), true, "(6,3)"},  // touching across the wrap
        {R(2, 8), R(8, 1), true, "(0,9)"},   {R(2, 6), R(7, 1), true, "(0,9)"},  // union covers the loop
        {R(3, 5), R(4, 4), true, "(3,5)"},   {R(4, 4), R(3, 5), true, "(3,5)"},
        {R(2, 4), CircularRange::empty(10), false, "(2,4)"},
        {R(5, 4), R(2, 3), true, "(0,9)"},   {R(2, 3), R(5, 4), true, "(0,9)"},
        {R(2, 4), CircularRange(5, 7, 12), false, "(2,4)"},
    };
    for (auto const& c : cases) {
        // merge changes its receiver, so it works on a copy and the failure message can still
        // print the original.
        CircularRange r = c.a;
        EXPECT_EQ(r.merge(c.b), c.joined) << str(c.a) << "+" << str(c.b);
        EXPECT_EQ(str(r), c.result) << str(c.a) << "+" << str(c.b);
    }
}

TEST(BedrockCircularRange, IntersectKeepsTheOverlap) {
    struct Case {
        CircularRange a, b;
        std::string result;
    };
    // A range holds a single run, so when the overlap falls into two pieces one of them is
    // dropped. (8,3) and (2,9) share four positions, but only 8 9 is kept, as walking from 8 meets
    // it before 2 3.
    Case const cases[] = {
        {R(2, 6), R(4, 9), "(4,6)"},
        {R(2, 6), R(7, 9), "empty"},
        {R(8, 3), R(2, 9), "(8,9)"}, // two pieces of equal length: the one met first from the start
        {R(8, 3), R(1, 8), "(1,3)"}, // two pieces: the longer
        {R(5, 4), R(7, 2), "(7,2)"}, // full with a wrapping range keeps it whole
        {R(7, 2), R(5, 4), "(7,2)"},
        {R(3, 5), R(3, 5), "(3,5)"},
        {CircularRange(), R(3, 5), "empty"},
    };
    for (auto const& c : cases) {
        CircularRange r = c.a;
        r.intersect(c.b);
        EXPECT_EQ(str(r), c.result) << str(c.a) << "^" << str(c.b);
    }
}

TEST(BedrockCircularRange, HalvesAndOrder) {
    struct Case {
        CircularRange r;
        std::string first, second;
    };
    // Each half gets the count divided by two, rounded up. Six positions split into 3 and 3; the
    // five of (2,6) also give 3 and 3, with 4 in both. A single position is therefore both of its
    // own halves.
    Case const cases[] = {
        {R(2, 7), "(2,4)", "(5,7)"}, {R(2, 6), "(2,4)", "(4,6)"}, // odd: share the middle
        {R(8, 1), "(8,9)", "(0,1)"}, {R(5, 5), "(5,5)", "(5,5)"},
        {R(0, 9), "(0,4)", "(5,9)"}, {CircularRange(0, 8, 9), "(0,4)", "(4,8)"},
        {CircularRange(), "empty", "empty"},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(str(c.r.firstHalf()), c.first) << str(c.r);
        EXPECT_EQ(str(c.r.secondHalf()), c.second) << str(c.r);
    }
    // Two ranges start at 2, which makes the count decide between them. (8,1) sorts last although
    // its end is the smallest, so the end itself is no sort key.
    std::vector<CircularRange> v = {R(5, 7), R(2, 4), R(2, 2), R(8, 1), CircularRange::empty(10)};
    std::sort(v.begin(), v.end());
    EXPECT_EQ(str(v), "empty(2,2)(2,4)(5,7)(8,1)"); // by start, then fewer positions first
}

TEST(BedrockCircularRange, VectorMergeAndSubtract) {
    struct MergeCase {
        std::vector<CircularRange> v;
        CircularRange r;
        std::string result;
    };
    // A merged range can come to touch others, so one comparison per element is not enough. In the
    // fifth row 5 joins (3,4) to give (3,5), which then touches (1,2) and gives (1,5). In the
    // second row (1,3) keeps its slot and (5,6) stays apart, because 4 is missing.
    MergeCase const merges[] = {
        {{R(1, 2), R(5, 6)}, R(3, 4), "(1,6)"},          // bridges two ranges
        {{R(5, 6), R(1, 2)}, R(3, 3), "(5,6)(1,3)"},     // joins in place
        {{R(1, 2)}, R(5, 6), "(1,2)(5,6)"},              // appended
        {{R(8, 9)}, R(0, 1), "(8,1)"},
        {{R(1, 2), R(3, 4)}, R(5, 5), "(1,5)"},          // growth reaches an earlier range
        {{R(1, 2)}, CircularRange::empty(10), "(1,2)"},
        {{}, R(4, 6), "(4,6)"},
    };
    for (auto const& c : merges) {
        auto v = c.v;
        vxUtil::merge(v, c.r);
        EXPECT_EQ(str(v), c.result) << str(c.v) << "+" << str(c.r);
    }
    struct SubtractCase {
        std::vector<CircularRange> v;
        CircularRange r;
        std::string result;
    };
    // Each range loses the shared positions and may vanish, shrink or split. (8,3) is 8 9 0 1 2 3;
    // without 9 and 0 it leaves 8 and 1 2 3. Removing the whole loop leaves an empty vector, hence
    // "".
    SubtractCase const subtractions[] = {
        {{R(0, 9)}, R(3, 5), "(6,2)"},                  // the rest of a full loop wraps
        {{R(0, 9)}, R(7, 2), "(3,6)"},
        {{R(1, 8)}, R(3, 5), "(1,2)(6,8)"},             // split in order from the start
        {{R(1, 8)}, R(0, 3), "(4,8)"},
        {{R(8, 3)}, R(9, 0), "(8,8)(1,3)"},
        {{R(8, 3)}, R(2, 9), "(0,1)"},
        {{R(2, 3), R(5, 6)}, R(3, 5), "(2,2)(6,6)"},
        {{R(2, 3), R(5, 6)}, R(0, 9), ""},
        {{R(2, 3)}, CircularRange::empty(10), "(2,3)"},
    };
    for (auto const& c : subtractions) {
        auto v = c.v;
        vxUtil::subtract(v, c.r);
        EXPECT_EQ(str(v), c.result) << str(c.v) << "-" << str(c.r);
    }
}

TEST(BedrockOrdering, SortsIndicesByRecords) {
    double const keys[] = {3.0, 1.0, 2.0, 1.0};
    vxUtil::Ordering o(4);
    o.stableSort(vxUtil::Ordering::IndexedLessThan<double>(keys));
    EXPECT_EQ(o.indices(), (std::vector<std::int32_t>{1, 3, 2, 0})); // ties keep their order
    // indices() maps a rank to a record and inverse() a record to its rank: record 0 has the
    // largest key, 3.0, so its rank is 3.
    EXPECT_EQ(o.inverse(), (std::vector<std::int32_t>{3, 0, 2, 1}));
    EXPECT_EQ(o.apply(std::vector<std::string>{"a", "b", "c", "d"}), (std::vector<std::string>{"b", "d", "c", "a"}));

    // Rectangles by extent, largest first, through a record predicate.
    std::vector<vxLinear::Range2d> boxes = {{0, 0, 1, 1}, {0, 0, 3, 1}, {0, 0, 2, 2}};
    auto larger = [](vxLinear::Range2d const& a, vxLinear::Range2d const& b) { return a.area() > b.area(); };
    // The areas 1, 3 and 4 are all different, so the expected order does not depend on how sort
    // treats ties.
    vxUtil::Ordering byArea(3);
    byArea.sort(vxUtil::Ordering::IndexedBinaryPredicate<vxLinear::Range2d>(boxes.data(), larger));
    EXPECT_EQ(byArea.indices(), (std::vector<std::int32_t>{2, 1, 0}));
    EXPECT_EQ(vxUtil::Ordering(-3).size(), 0);
}

TEST(BedrockTransform2d, OrderDecidesScaleOrOffsetFirst) {
    float u = 2, v = 3;
    // The arguments are the two scales, the two offsets and the order flag. Here u = 2 * 2 + 1 and
    // v = 3 * 3 - 1.
    vxUtil::Transform2d(2, 3, 1, -1, 0).apply(u, v); // scale, then offset
    EXPECT_EQ(u, 5.0f);
    EXPECT_EQ(v, 8.0f);
    u = 2, v = 3;
    // Any nonzero flag selects this order, not just 1: u = (2 + 1) * 2 and v = (3 - 1) * 3.
    vxUtil::Transform2d(2, 3, 1, -1, 7).apply(u, v); // offset, then scale
    EXPECT_EQ(u, 6.0f);
    EXPECT_EQ(v, 6.0f);
    vxUtil::Transform2d id;
    EXPECT_EQ(id, vxUtil::Transform2d(1, 1, 0, 0, 1));
    float uv[4] = {0.25f, 0.5f, 1, 2};
    // The count is in u, v pairs, so the four floats are passed as 2.
    id.apply(uv, 2);
    EXPECT_EQ(uv[0], 0.25f);
    EXPECT_EQ(uv[3], 2.0f);
    EXPECT_EQ(vxUtil::Color(0.5f, 0.25f, 1.0f).a, 1.0f);
}

TEST(BedrockRandom, Drand48FollowsTheLinearCongruentialDefinition) {
    // The sequence written out from its definition: X' = (0x5DEECE66D X + 0xB) mod 2^48, seeded
    // with the low 32 bits of the seed above 0x330E; a draw is the new state over 2^48.
    auto expectedSequence = [](long seed, int n) {
        std::uint64_t const a = 25214903917ULL, c = 11ULL, m = 1ULL << 48;
        // The cast to 32 unsigned bits must come before the widening, otherwise -1 would be
        // sign-extended and set bits above the seed. 13070 is 0x330E and fills the low 16 bits.
        std::uint64_t x = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(seed)) << 16) + 13070ULL;
        std::vector<std::uint64_t> states;
        for (int i = 0; i < n; ++i) {
            // a * x overflows 64 bits; unsigned arithmetic wraps modulo 2^64, a multiple of 2^48,
            // so the remainder modulo 2^48 is still exact.
            x = (a * x + c) % m;
            // The state is stored after the step, since a draw returns the new state and never the
            // seed itself.
            states.push_back(x);
        }
        return states;
    };
    for (long seed : {0L, 1L, 12345L, -1L, 0x100000005L}) {
        auto states = expectedSequence(seed, 8);
        vxUtil::srand48(seed);
        for (std::uint64_t x : states) {
            double d = vxUtil::drand48();
            // Exact comparison is sound: a 48-bit integer fits the 53-bit significand of a double,
            // and dividing by 2^48 changes only the exponent.
            EXPECT_EQ(d, static_cast<double>(x) / 281474976710656.0) << seed;
            EXPECT_GE(d, 0.0);
            EXPECT_LT(d, 1.0);
        }
        vxUtil::Rand48 gen(seed);
        // lrand takes the top 31 of the 48 bits, so its result is never negative.
        for (std::uint64_t x : states) EXPECT_EQ(gen.lrand(), static_cast<long>(x >> 17)) << seed;
        gen.seed48(seed);
        // mrand takes the top 32 bits as a signed number, so a state with its highest bit set
        // gives a negative draw. Reseeding beforehand makes the generator replay the same states.
        for (std::uint64_t x : states) EXPECT_EQ(gen.mrand(), static_cast<long>(static_cast<std::int32_t>(x >> 16))) << seed;
    }
    // Only the low 32 bits of the seed count.
    vxUtil::srand48(5);
    double low = vxUtil::drand48();
    vxUtil::srand48(0x100000005L);
    EXPECT_EQ(vxUtil::drand48(), low);
    // The first states after seed 0, as a fixed anchor.
    vxUtil::Rand48 zero(0);
    EXPECT_EQ(zero.drand(), static_cast<double>(0x2bbb62dc5101ULL) / 281474976710656.0);
    EXPECT_EQ(zero.state(), 0x2bbb62dc5101ULL);
    EXPECT_DOUBLE_EQ(zero.drand(), 0.7499019804849638);
    // An unseeded generator starts from 0x1234ABCD330E.
    vxUtil::Rand48 fresh;
    // Reading the state does not advance it, so the draw below still starts from this value.
    EXPECT_EQ(fresh.state(), 0x1234ABCD330EULL);
    EXPECT_EQ(fresh.drand(), static_cast<double>((25214903917ULL * 0x1234ABCD330EULL + 11ULL) % (1ULL << 48)) / 281474976710656.0);
}
