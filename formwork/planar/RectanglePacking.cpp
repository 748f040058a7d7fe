#include "formwork/planar/RectanglePacking.h"

#include <cmath>
#include <deque>
#include <vector>

#include "bedrock/Ordering.h"
#include "bedrock/StopWatch.h"
#include "bedrock/Tolerance.h"
#include "lattix/DebugChannel.h"

namespace vxGeom {

using vxLinear::Range2d;
using vxLinear::Vector2;

namespace {

double extent(Range2d const& r) {
    Vector2 const s = r.hi - r.lo;
    return std::fmax(s.x, s.y);
}

bool usableSize(Range2d const& r) {
    Vector2 const s = r.hi - r.lo;
    return std::isfinite(r.lo.x) && std::isfinite(r.lo.y) && std::isfinite(r.hi.x) && std::isfinite(r.hi.y) && s.x >= 0.0 &&
           s.y >= 0.0;
}

// A node of the guillotine tree: a leaf or two children. `full` marks a subtree without a free
// leaf. The nodes live in a pool (a deque keeps their addresses), so freeing a deep tree needs no
// recursion.
struct Node {
    Range2d region;
    Node* parent = nullptr;
    bool occupied = false;
    bool full = false;
    Node* left = nullptr;
    Node* right = nullptr;

    Node(Range2d const& r, Node* p) : region(r), parent(p) {}
    bool isLeaf() const { return !left; }
};
using NodePool = std::deque<Node>;

// After a leaf was occupied: ancestors whose children are both full become full.
void markFull(Node* leaf) {
    for (Node* p = leaf->parent; p && p->left->full && p->right->full; p = p->parent) p->full = true;
}

// Free leaves are tried depth first, left before right. A subtree is skipped when it has no free
// leaf or its region is too small for R, since every leaf inside it is smaller still.
Node* place(NodePool& pool, Vector2 const& size) {
    double const eps = vxLinear::epsilonTol;
    std::vector<Node*> stack{&pool.front()};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        if (n->full || n->occupied) continue;
        Vector2 const d = (n->region.hi - n->region.lo) - size;
        if (d.x < -eps || d.y < -eps) continue;
        if (!n->isLeaf()) {
            stack.push_back(n->right);
            stack.push_back(n->left);
            continue;
        }
        if (vxLinear::equivalent(vxLinear::Point2(d.x, d.y), vxLinear::Point2(0.0, 0.0))) {
            n->occupied = n->full = true;
            markFull(n);
            return n;
        }
        // Split so that the left child fits R along the split axis, then place R in it.
        bool const alongX = d.x > d.y;
        int const axis = alongX ? 0 : 1;
        double const cut = n->region.lo[axis] + size[axis];
        n->left = &pool.emplace_back(n->region, n);
        n->right = &pool.emplace_back(n->region, n);
        n->left->region.hi[axis] = cut;
        n->right->region.lo[axis] = cut;
        stack.clear();
        stack.push_back(n->left);
    }
    return nullptr;
}

} // namespace

bool pack(vx::vector<Range2d>& rects) {
    if (rects.empty()) return true;
    for (Range2d const& r : rects)
        if (!usableSize(r)) return false;
    if (extent(rects.back()) > 1.0) return false;
    NodePool pool;
    pool.emplace_back(Range2d::unitSquare(), nullptr);
    for (Range2d& r : rects) {
        Node const* n = place(pool, r.hi - r.lo);
        if (!n) return false;
        r = n->region;
    }
    return true;
}

bool pack(vx::vector<Range2d>& rects, int stepsPerHalving) {
    vxOS::StopWatch watch;
    for (Range2d const& r : rects)
        if (!usableSize(r)) return false;
    int const n = int(rects.size());
    int const steps = stepsPerHalving < 1 ? 1 : stepsPerHalving;

    std::vector<double> extents(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) extents[std::size_t(i)] = extent(rects[std::size_t(i)]);
    vxUtil::Ordering order(n);
    order.sort([&](std::int32_t a, std::int32_t b) { return extents[std::size_t(a)] > extents[std::size_t(b)]; });

    vx::vector<Range2d> copies = order.apply(rects);
    float const b = std::pow(0.499f, 1.0f / float(steps));
    int attempts = 1;
    float scale = 1.0f;
    int const maxAttempts = 64 * steps + 1;
    while (!pack(copies)) {
        if (attempts >= maxAttempts) {
            debugChannel().print("Packing gave up after %d iterations.\n", attempts);
            return false;
        }
        for (Range2d& c : copies) {
            Vector2 const size = (c.hi - c.lo) * double(b);
            c = Range2d(vxLinear::Point2(0.0, 0.0), vxLinear::Point2(size.x, size.y));
        }
        ++attempts;
        scale *= b;
    }

    for (int k = 0; k < n; ++k) {
        Range2d& r = rects[std::size_t(order[k])];
        Range2d const& placed = copies[std::size_t(k)];
        if (k < 6) {
            debugChannel().print("Packed (%.4f,%.4f)-(%.4f,%.4f) to", r.lo.x, r.lo.y, r.hi.x, r.hi.y);
            debugChannel().print(" (%.4f,%.4f)-(%.4f,%.4f)\n", placed.lo.x, placed.lo.y, placed.hi.x, placed.hi.y);
        }
        r = placed;
    }

    Range2d bounds;
    for (Range2d const& r : rects) bounds.include(r);
    double const f = n > 0 ? extent(bounds) : 0.0;
    if (f > 0.0 && 1.0 / f > 1.01) {
        double const s = 1.0 / f;
        debugChannel().print("Scaling packing by %.2f\n", s);
        for (Range2d& r : rects) {
            r.lo *= s;
            r.hi *= s;
        }
    }
    debugChannel().print("Packed %d items with %.2f coverage in %d iterations in %.2f seconds.\n", n, double(scale), attempts,
                         watch.elapsed());
    return true;
}

} // namespace vxGeom
