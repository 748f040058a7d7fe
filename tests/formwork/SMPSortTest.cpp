// The two-thread sort against std::sort on a table of sizes (empty, one, odd, even) and key
// ranges (many equal keys), with pools of one, two and sixteen threads.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "formwork/analysis/SMPSort.h"

namespace {

// Orders indices by the keys they refer to, so the key array must outlive the sort. Indices with
// equal keys are equivalent, and their relative order is left open.
struct ByKey {
    int const* keys;
    bool operator()(std::int32_t a, std::int32_t b) const { return keys[a] < keys[b]; }
};

} // namespace

// Because ties may come out in any order, the sorted indices are turned back into keys before they
// are compared with std::sort. A range of 1 makes every key 0, the extreme case of ties, and the
// three pools are reused for all sizes.
TEST(SMPSort, MatchesTheReferenceOrderOfKeys) {
    vxUtil::ThreadPool one(1), two(2), sixteen(16);
    std::mt19937 rng(11u);
    for (int n : {0, 1, 2, 3, 7, 100, 1001, 4096}) {
        for (int range : {1, 3, 1000000}) {
            SCOPED_TRACE(testing::Message() << "n " << n << " range " << range);
            std::vector<int> keys(static_cast<std::size_t>(n));
            std::uniform_int_distribution<int> pick(0, range - 1);
            for (int& k : keys) k = pick(rng);
            std::vector<int> expected = keys;
            std::sort(expected.begin(), expected.end());
            for (vxUtil::ThreadPool* pool : {&one, &two, &sixteen}) {
                std::vector<std::int32_t> idx(static_cast<std::size_t>(n));
                std::iota(idx.begin(), idx.end(), 0);
                vxUtil::SMPSort(idx.data(), idx.data() + n, ByKey{keys.data()}, *pool);
                std::vector<int> got;
                for (std::int32_t i : idx) got.push_back(keys[static_cast<std::size_t>(i)]);
                EXPECT_EQ(got, expected);
                // Matching keys alone would miss a duplicated index: with keys {5, 5}, the result
                // {0, 0} looks right. Sorting the indices and expecting 0 to n - 1 rules that out.
                std::vector<std::int32_t> perm = idx;
                std::sort(perm.begin(), perm.end());
                for (int i = 0; i < n; ++i) ASSERT_EQ(perm[static_cast<std::size_t>(i)], i); // a permutation
            }
        }
    }
}

// Only 17 key values spread over 999 entries force many ties, and breaking them by index leaves
// exactly one valid order. The result therefore cannot depend on how the work is split between
// threads.
TEST(SMPSort, TotalOrdersGiveTheSameResultOnEveryPool) {
    std::vector<int> keys(999);
    std::mt19937 rng(3u);
    for (int& k : keys) k = int(rng() % 17u);
    auto total = [&keys](std::int32_t a, std::int32_t b) {
        return keys[static_cast<std::size_t>(a)] != keys[static_cast<std::size_t>(b)]
                   ? keys[static_cast<std::size_t>(a)] < keys[static_cast<std::size_t>(b)]
                   : a < b;
    };
    std::vector<std::vector<std::int32_t>> results;
    for (int threads : {1, 2, 3, 16}) {
        vxUtil::ThreadPool pool(threads);
        std::vector<std::int32_t> idx(keys.size());
        // Filling through reverse iterators gives 998 down to 0, so equal keys start in the wrong
        // order and the tie-break has to move them.
        std::iota(idx.rbegin(), idx.rend(), 0);
        vxUtil::SMPSort(idx.data(), idx.data() + idx.size(), total, pool);
        results.push_back(idx);
    }
    for (auto const& r : results) EXPECT_EQ(r, results[0]);
}
