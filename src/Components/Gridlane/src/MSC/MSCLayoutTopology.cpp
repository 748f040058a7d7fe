/*
 * Computes the Euler number and the number of boundary loops for the cells that remain. One pass
 * over the cells gathers the distinct corners and counts how often each side is listed; the sides
 * listed once then go through a union-find on their end nodes, and the distinct roots are the
 * loops. A single quad with four distinct corners and sides gives 4 - 4 + 1 = 1 and one loop.
 */
#include "MSC/MSCLayoutTopology.h"

#include <numeric>
#include <unordered_map>

namespace Gridlane {

namespace {

// Union-find over small integer ids.
struct Components {
    vx::vector<int> parent;
    int add() {
        parent.push_back(int(parent.size()));
        return parent.back();
    }
    int find(int x) {
        while (parent[std::size_t(x)] != x) x = parent[std::size_t(x)] = parent[std::size_t(parent[std::size_t(x)])];
        return x;
    }
    void join(int a, int b) { parent[std::size_t(find(a))] = find(b); }
};

} // namespace

LayoutTopology MeasureLayoutTopology(vx::vector<MSCCell*> const& cells, std::unordered_set<MSCCell const*> const& leftOut) {
    // Counts only: the containers are keyed by address, but nothing is visited in their order
    // that changes a result.
    std::unordered_set<MSCNode const*> corners;
    std::unordered_map<MSCArc const*, int> uses;
    std::int64_t faces = 0;
    for (MSCCell* cell : cells) {
        if (!cell || leftOut.count(cell)) continue;
        ++faces;
        corners.insert(cell->nodes().begin(), cell->nodes().end());
        for (MSCArc const* a : cell->arcs()) ++uses[a];
    }
    LayoutTopology t;
    t.euler = std::int64_t(corners.size()) - std::int64_t(uses.size()) + faces;
    Components parts;
    std::unordered_map<MSCNode const*, int> idOf;
    auto id = [&](MSCNode const* n) {
        auto [it, fresh] = idOf.try_emplace(n, 0);
        if (fresh) it->second = parts.add();
        return it->second;
    };
    std::unordered_set<int> roots;
    vx::vector<int> ends;
    for (auto const& [a, count] : uses) {
        if (count != 1) continue;
        // A missing end gets an id of its own, so two sides that both lack a node are not joined
        // through it.
        int const p = a->node(0) ? id(a->node(0)) : parts.add();
        int const q = a->node(1) ? id(a->node(1)) : parts.add();
        parts.join(p, q);
        ends.push_back(p);
    }
    // Roots are looked up after the last join, since a join can turn an earlier root into a child.
    for (int p : ends) roots.insert(parts.find(p));
    t.boundaryLoops = int(roots.size());
    return t;
}

} // namespace Gridlane
