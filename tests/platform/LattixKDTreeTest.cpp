// The k-d tree's box queries against a brute-force scan, with duplicate points and rebuilding
// after insertions.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "lattix/KDTree.h"

using vxGeom::KDTree;
using vxLinear::PointFlt;

// The indices stored in the tree are positions in pts, so the scan below yields the same values in
// ascending order. Coordinates are whole or half numbers, exact in float, so points on a box face
// compare without rounding.
TEST(LattixKDTree, BoxQueriesMatchBruteForce) {
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> coord(0, 20);   // small range: many duplicates
    KDTree tree(10);
    std::vector<PointFlt> pts;
    vx::vector<int> found;
    EXPECT_FALSE(tree.searchAll(PointFlt(0, 0, 0), PointFlt(100, 100, 100), found));
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 500; ++i) {
            pts.emplace_back(float(coord(rng)), float(coord(rng)), float(coord(rng)) * 0.5f);
            // Insertion goes on after earlier queries, so rounds two and three fail if a search
            // uses a tree built before the latest points.
            tree.insert(pts.back(), int(pts.size()) - 1);
        }
        for (int q = 0; q < 100; ++q) {
            PointFlt lo(float(coord(rng)), float(coord(rng)), float(coord(rng)) * 0.5f);
            // An extent may be zero, which makes flat or single-point boxes and needs inclusive
            // bounds on both sides.
            PointFlt const hi(lo.x + float(coord(rng) % 6), lo.y + float(coord(rng) % 6), lo.z + float(coord(rng) % 4));
            tree.searchAll(lo, hi, found);
            std::vector<int> expected;
            for (int i = 0; i < int(pts.size()); ++i) {
                PointFlt const& p = pts[std::size_t(i)];
                if (p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z) expected.push_back(i);
            }
            // The search order is not fixed, so sort first. found is reused between queries, so
            // each search has to replace its contents.
            std::sort(found.begin(), found.end());
            EXPECT_EQ(found, expected);
        }
    }
    EXPECT_EQ(tree.size(), 1500);
    tree.clear();
    EXPECT_FALSE(tree.searchAll(PointFlt(0, 0, 0), PointFlt(100, 100, 100), found));
}
