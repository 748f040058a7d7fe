#include "SupernodalFactorization.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <tuple>

#include <cblas.h>
#include <lapacke.h>
#include <omp.h>

#include "SerialRegion.h"

namespace Gridlane {

namespace {

struct FreeAligned {
    void operator()(double* p) const { std::free(p); }
};

// Updates of at most this many multiply-adds are computed here rather than by the BLAS, whose
// call costs more than such a product (most updates of a mesh's factor are of this size).
constexpr std::size_t kSmallUpdate = 512;

// product (m x k, by columns) = the rows r0 .. r0+m-1 of the descendant's block d (leading
// dimension ld, dcol columns) times the transpose of its rows c0 .. c0+k-1, each entry summed over
// the descendant's columns in order; with `lower` the entries above the diagonal (ii < jj) are not
// made.
void smallProduct(double const* d, std::size_t ld, int dcol, int r0, int m, int c0, int k, bool lower,
                  double* product) {
    for (int jj = 0; jj < k; ++jj) {
        double* out = product + std::size_t(jj) * std::size_t(m);
        int const first = lower ? jj : 0;
        std::fill(out + first, out + m, 0.0);
        for (int t = 0; t < dcol; ++t) {
            double const* column = d + std::size_t(t) * ld;
            double const e = column[c0 + jj];
            for (int ii = first; ii < m; ++ii)
                out[ii] += column[r0 + ii] * e;
        }
    }
}

// The arrays of the library's supernodal factor record (int indices, double values).
struct FactorArrays {
    int const* super;
    int const* pi;
    int const* px;
    int const* rows;
    double* x;
    explicit FactorArrays(cholmod_factor& factor)
        : super(static_cast<int const*>(factor.super)), pi(static_cast<int const*>(factor.pi)),
          px(static_cast<int const*>(factor.px)), rows(static_cast<int const*>(factor.s)),
          x(static_cast<double*>(factor.x)) {}
};

// One descendant's update of a supernode: its rows p1 .. p2-1 lie in the supernode's columns,
// its rows from p1 on are the ones the update reaches; dcol columns, drow rows (drows), values at
// source.
struct DescendantUpdate {
    int p1, p2, dcol, drow;
    int const* drows;
    double const* source;
    DescendantUpdate(cholmod_factor const& factor, int d, int first, int last) : p1(first), p2(last) {
        auto const* super = static_cast<int const*>(factor.super);
        auto const* pi = static_cast<int const*>(factor.pi);
        auto const* px = static_cast<int const*>(factor.px);
        dcol = super[d + 1] - super[d];
        drow = pi[d + 1] - pi[d];
        drows = static_cast<int const*>(factor.s) + pi[d];
        source = static_cast<double const*>(factor.x) + px[d];
    }
};

// map[row] = its place among the supernode's rows `own` (count of them).
void numberRows(int const* own, int count, int* map) {
    for (int i = 0; i < count; ++i)
        map[own[i]] = i;
}

// Adds the columns first .. last-1 of A (the lower triangle: the rows at or below each column) into
// the block of the supernode whose first column is k1 (leading dimension ld, rows numbered by map).
void addColumnsOfA(double* block, std::size_t ld, int k1, int first, int last, int const* columnStarts,
                   int const* rowsOfA, double const* values, int const* map) {
    for (int j = first; j < last; ++j) {
        double* column = block + std::size_t(j - k1) * ld;
        for (int p = columnStarts[j]; p < columnStarts[j + 1]; ++p)
            if (rowsOfA[p] >= j)
                column[map[rowsOfA[p]]] += values[p];
    }
}

} // namespace

// One thread's scratch: the local row numbers of the supernode in hand (by global row) and the
// buffer of one update.
struct SupernodalFactorization::Workspace {
    std::vector<int> map;
    int mapped = -1; // the supernode whose rows map numbers
    std::unique_ptr<double, FreeAligned> buffer;
    bool allocate(int n, std::size_t bufferSize) {
        try {
            map.assign(std::size_t(n), 0);
        } catch (std::bad_alloc const&) {
            return false;
        }
        // Cache-line aligned, the same for every thread.
        std::size_t const bytes = ((std::max<std::size_t>(bufferSize, 1) * sizeof(double) + 63) / 64) * 64;
        buffer.reset(static_cast<double*>(std::aligned_alloc(64, bytes)));
        return buffer != nullptr;
    }
};

bool SupernodalFactorization::serves(cholmod_factor const& factor) {
    return factor.is_super && factor.itype == CHOLMOD_INT && factor.dtype == CHOLMOD_DOUBLE && factor.super &&
           factor.pi && factor.px && factor.s && factor.nsuper > 0 && factor.n > 0 &&
           factor.n < std::size_t(1) << 30;
}

void SupernodalFactorization::clear() {
    m_n = 0;
    m_nsuper = 0;
    std::vector<int>().swap(m_parent);
    std::vector<int>().swap(m_children);
    std::vector<int>().swap(m_leaves);
    std::vector<char>().swap(m_tiled);
    std::vector<double>().swap(m_subtreeWork);
    std::vector<int>().swap(m_first);
    m_postordered = false;
    std::vector<int>().swap(m_tiledList);
    std::vector<TopTask>().swap(m_top);
    std::vector<int>().swap(m_topWaits);
    std::vector<std::size_t>().swap(m_topNextStart);
    std::vector<int>().swap(m_topNext);
    std::vector<int>().swap(m_topSegmentStart);
    std::vector<std::size_t>().swap(m_topSegments);
    std::vector<int>().swap(m_topDone);
    std::vector<std::size_t>().swap(m_updateStart);
    std::vector<int>().swap(m_updateSource);
    std::vector<int>().swap(m_updateFirst);
    std::vector<int>().swap(m_updateLast);
    m_bufferSize = 0;
}

bool SupernodalFactorization::prepare(cholmod_factor const& factor) {
    clear();
    if (!serves(factor))
        return false;
    int const n = int(factor.n);
    int const ns = int(factor.nsuper);
    int const* super = static_cast<int const*>(factor.super);
    int const* pi = static_cast<int const*>(factor.pi);
    int const* rows = static_cast<int const*>(factor.s);
    try {
        std::vector<int> owner(std::size_t(n), -1);
        for (int s = 0; s < ns; ++s)
            for (int j = super[s]; j < super[s + 1]; ++j)
                owner[std::size_t(j)] = s;
        m_parent.assign(std::size_t(ns), -1);
        m_children.assign(std::size_t(ns), 0);
        std::vector<std::size_t> count(std::size_t(ns) + 1, 0);
        // Each supernode's rows below its columns, grouped by the supernode owning them: one update
        // per group. The first group is the parent's.
        auto forEachUpdate = [&](int d, auto&& visit) {
            int const ncol = super[d + 1] - super[d];
            int const nrow = pi[d + 1] - pi[d];
            int const* r = rows + pi[d];
            for (int p = ncol; p < nrow;) {
                int const t = owner[std::size_t(r[p])];
                int q = p + 1;
                while (q < nrow && r[q] < super[t + 1])
                    ++q;
                visit(t, p, q, nrow);
                p = q;
            }
        };
        for (int d = 0; d < ns; ++d) {
            bool first = true;
            forEachUpdate(d, [&](int t, int p, int q, int nrow) {
                if (first) {
                    m_parent[std::size_t(d)] = t;
                    ++m_children[std::size_t(t)];
                    first = false;
                }
                ++count[std::size_t(t) + 1];
                m_bufferSize = std::max(m_bufferSize, std::size_t(nrow - p) * std::size_t(q - p));
            });
        }
        for (int s = 0; s < ns; ++s)
            count[std::size_t(s) + 1] += count[std::size_t(s)];
        std::size_t const total = count[std::size_t(ns)];
        m_updateStart = count;
        m_updateSource.assign(total, 0);
        m_updateFirst.assign(total, 0);
        m_updateLast.assign(total, 0);
        for (int d = 0; d < ns; ++d)
            forEachUpdate(d, [&](int t, int p, int q, int) {
                std::size_t const u = count[std::size_t(t)]++;
                m_updateSource[u] = d;
                m_updateFirst[u] = p;
                m_updateLast[u] = q;
            });
        // The scatter of an update finds the rows it reaches among those of its target: they must
        // all be there (as the analysis makes them: a supernode's rows include those of its
        // descendants below its columns).
        std::vector<int> mark(std::size_t(n), -1);
        for (int t = 0; t < ns; ++t) {
            for (int p = pi[t]; p < pi[t + 1]; ++p)
                mark[std::size_t(rows[p])] = t;
            for (std::size_t u = m_updateStart[std::size_t(t)]; u < m_updateStart[std::size_t(t) + 1]; ++u) {
                int const d = m_updateSource[u];
                for (int p = pi[d] + m_updateFirst[u]; p < pi[d + 1]; ++p)
                    if (mark[std::size_t(rows[p])] != t) {
                        clear();
                        return false;
                    }
            }
        }
        // Children come before their parents in supernode order.
        m_tiled.assign(std::size_t(ns), 0);
        for (int s = 0; s < ns; ++s) {
            if (super[s + 1] - super[s] >= kWide)
                m_tiled[std::size_t(s)] = 1;
            if (m_tiled[std::size_t(s)]) {
                m_tiledList.push_back(s);
                if (m_parent[std::size_t(s)] >= 0)
                    m_tiled[std::size_t(m_parent[std::size_t(s)])] = 1;
            }
        }
        if (!m_tiledList.empty()) {
            m_bufferSize = std::max(m_bufferSize, std::size_t(kTile) * std::size_t(kTile));
            if (!prepareTop(factor)) {
                clear();
                return false;
            }
        }
        for (int s = 0; s < ns; ++s)
            if (m_children[std::size_t(s)] == 0 && !m_tiled[std::size_t(s)])
                m_leaves.push_back(s);
        // The work of each subtree (multiply-adds of its supernodes' factorizations and of the
        // updates they take), the first supernode of each, and whether every subtree is numbered
        // as one range ending at its root.
        m_subtreeWork.assign(std::size_t(ns), 0.0);
        m_first.resize(std::size_t(ns));
        std::iota(m_first.begin(), m_first.end(), 0);
        std::vector<int> size(std::size_t(ns), 1);
        m_postordered = true;
        for (int s = 0; s < ns; ++s) {
            double const c = super[s + 1] - super[s];
            double const r = pi[s + 1] - pi[s];
            double w = c * c * c / 3.0 + (r - c) * c * c / 2.0 + 1.0;
            for (std::size_t u = m_updateStart[std::size_t(s)]; u < m_updateStart[std::size_t(s) + 1]; ++u) {
                int const d = m_updateSource[u];
                double const k = m_updateLast[u] - m_updateFirst[u];
                double const m = pi[d + 1] - pi[d] - m_updateFirst[u];
                w += (super[d + 1] - super[d]) * k * (m - k / 2.0);
            }
            m_subtreeWork[std::size_t(s)] += w;
            if (s - m_first[std::size_t(s)] + 1 != size[std::size_t(s)])
                m_postordered = false;
            int const parent = m_parent[std::size_t(s)];
            if (parent >= 0) {
                m_subtreeWork[std::size_t(parent)] += m_subtreeWork[std::size_t(s)];
                size[std::size_t(parent)] += size[std::size_t(s)];
                m_first[std::size_t(parent)] = std::min(m_first[std::size_t(parent)], m_first[std::size_t(s)]);
            }
        }
    } catch (std::bad_alloc const&) {
        clear();
        return false;
    }
    m_n = n;
    m_nsuper = ns;
    return true;
}

bool SupernodalFactorization::factorizeSupernode(cholmod_factor& factor, int s, int const* columnStarts,
                                                 int const* rowsOfA, double const* values, Workspace& work,
                                                 std::size_t& failedColumn) const {
    auto const [super, pi, px, rows, x] = FactorArrays(factor);

    int const k1 = super[s];
    int const k2 = super[s + 1];
    int const ncol = k2 - k1;
    int const nrow = pi[s + 1] - pi[s];
    int const* own = rows + pi[s];
    double* block = x + px[s];
    std::fill(block, block + std::size_t(nrow) * std::size_t(ncol), 0.0);
    int* map = work.map.data();
    numberRows(own, nrow, map);
    work.mapped = s;

    // The supernode's columns of A.
    addColumnsOfA(block, std::size_t(nrow), k1, k1, k2, columnStarts, rowsOfA, values, map);

    // The updates of the descendants, in ascending supernode number: with D the descendant's rows
    // from the first one in these columns on, and E those of them in these columns, D E^T goes
    // out of the rows and columns it reaches.
    double* product = work.buffer.get();
    for (std::size_t u = m_updateStart[std::size_t(s)]; u < m_updateStart[std::size_t(s) + 1]; ++u) {
        auto const [p1, p2, dcol, drow, drows, source] = DescendantUpdate(factor, m_updateSource[u], m_updateFirst[u], m_updateLast[u]);
        int const m = drow - p1;
        int const k = p2 - p1;
        if (std::size_t(m) * std::size_t(k) * std::size_t(dcol) <= kSmallUpdate) {
            smallProduct(source, std::size_t(drow), dcol, p1, m, p1, k, true, product);
        } else {
            cblas_dsyrk(CblasColMajor, CblasLower, CblasNoTrans, k, dcol, 1.0, source + p1, drow, 0.0, product, m);
            if (m > k)
                cblas_dgemm(CblasColMajor, CblasNoTrans, CblasTrans, m - k, k, dcol, 1.0, source + p2, drow,
                            source + p1, drow, 0.0, product + k, m);
        }
        for (int jj = 0; jj < k; ++jj) {
            double* column = block + std::size_t(drows[p1 + jj] - k1) * std::size_t(nrow);
            double const* c = product + std::size_t(jj) * std::size_t(m);
            for (int ii = jj; ii < m; ++ii)
                column[map[drows[p1 + ii]]] -= c[ii];
        }
    }

    // The diagonal block, then the rows below it.
    lapack_int const info = LAPACKE_dpotrf_work(LAPACK_COL_MAJOR, 'L', ncol, block, nrow);
    if (info != 0) {
        failedColumn = std::size_t(k1) + std::size_t(info > 0 ? info - 1 : 0);
        return false;
    }
    if (nrow > ncol)
        cblas_dtrsm(CblasColMajor, CblasRight, CblasLower, CblasTrans, CblasNonUnit, nrow - ncol, ncol, 1.0, block,
                    nrow, block + ncol, nrow);
    return true;
}

namespace {

// The tiles of a supernode of the tree top: kTile columns a tile column; the tile rows the same
// over the supernode's columns, then kTile rows at a time over the rows below.
struct TileGrid {
    int ncol, nrow, nJ, nI;
    TileGrid(int columns, int rows, int tile) : ncol(columns), nrow(rows) {
        nJ = (ncol + tile - 1) / tile;
        nI = nJ + (nrow - ncol + tile - 1) / tile;
    }
    int rowStart(int i, int tile) const { return i < nJ ? i * tile : ncol + (i - nJ) * tile; }
    int rowEnd(int i, int tile) const {
        return i < nJ ? std::min(ncol, (i + 1) * tile) : std::min(nrow, ncol + (i - nJ + 1) * tile);
    }
    int tiles() const { return nJ * nI - nJ * (nJ - 1) / 2; }
};

} // namespace

bool SupernodalFactorization::prepareTop(cholmod_factor const& factor) {
    int const* super = static_cast<int const*>(factor.super);
    int const* pi = static_cast<int const*>(factor.pi);
    int const nt = int(m_tiledList.size());
    int const ns = int(factor.nsuper);
    std::vector<int> place(std::size_t(ns), -1);
    for (int t = 0; t < nt; ++t)
        place[std::size_t(m_tiledList[std::size_t(t)])] = t;
    // The segments of each supernode's updates: a new one at each update from the tree top.
    m_topSegmentStart.assign(std::size_t(nt) + 1, 0);
    for (int t = 0; t < nt; ++t) {
        int const s = m_tiledList[std::size_t(t)];
        m_topSegmentStart[std::size_t(t)] = int(m_topSegments.size());
        m_topSegments.push_back(m_updateStart[std::size_t(s)]);
        for (std::size_t u = m_updateStart[std::size_t(s)]; u < m_updateStart[std::size_t(s) + 1]; ++u)
            if (m_tiled[std::size_t(m_updateSource[u])])
                m_topSegments.push_back(u);
    }
    m_topSegmentStart[std::size_t(nt)] = int(m_topSegments.size());

    // The tasks, supernode after supernode: its tile columns of A, then tile by tile (tile columns
    // in turn, rows down each) the chain of its steps (the update segments, the products of the
    // tile columns to its left, its factorization), then its kDone.
    std::vector<std::pair<int, int>> edges; // (task, a task that waits for it)
    std::vector<int> tileBase;               // per tile (i, j) of the supernode in hand: its chain's first task
    m_topDone.assign(std::size_t(nt), 0);
    for (int t = 0; t < nt; ++t) {
        int const s = m_tiledList[std::size_t(t)];
        TileGrid const g(super[s + 1] - super[s], pi[s + 1] - pi[s], kTile);
        int const segments = m_topSegmentStart[std::size_t(t) + 1] - m_topSegmentStart[std::size_t(t)];
        int const columnsOfA = int(m_top.size());
        for (int j = 0; j < g.nJ; ++j)
            m_top.push_back({kColumnsOfA, t, 0, j, j});
        tileBase.assign(std::size_t(g.nI) * std::size_t(g.nJ), -1);
        auto base = [&](int i, int j) { return tileBase[std::size_t(i) * std::size_t(g.nJ) + std::size_t(j)]; };
        for (int j = 0; j < g.nJ; ++j)
            for (int i = j; i < g.nI; ++i) {
                tileBase[std::size_t(i) * std::size_t(g.nJ) + std::size_t(j)] = int(m_top.size());
                for (int k = 0; k < segments; ++k)
                    m_top.push_back({kUpdates, t, i, j, k});
                for (int k = 0; k < j; ++k)
                    m_top.push_back({kProduct, t, i, j, k});
                m_top.push_back({kFactor, t, i, j, j});
            }
        int const done = int(m_top.size());
        m_top.push_back({kDone, t, 0, 0, 0});
        m_topDone[std::size_t(t)] = done;
        for (int j = 0; j < g.nJ; ++j)
            for (int i = j; i < g.nI; ++i) {
                int const b = base(i, j);
                // The chain: the columns of A, the segments, the products, the factorization.
                edges.emplace_back(columnsOfA + j, b);
                for (int k = 0; k + 1 < segments + j + 1; ++k)
                    edges.emplace_back(b + k, b + k + 1);
                // A segment after an update from the tree top waits for that supernode.
                for (int k = 1; k < segments; ++k) {
                    std::size_t const u = m_topSegments[std::size_t(m_topSegmentStart[std::size_t(t)] + k)];
                    edges.emplace_back(m_topDone[std::size_t(place[std::size_t(m_updateSource[u])])], b + k);
                }
                // The factorized tile (i, j) is read by the products into the tiles (i, c) and
                // (r, i) right of column j, and as a diagonal tile by the solves below it.
                int const factorized = b + segments + j;
                for (int c = j + 1; c <= std::min(i, g.nJ - 1); ++c)
                    edges.emplace_back(factorized, base(i, c) + segments + j);
                if (i < g.nJ && j < i)
                    for (int r = i + 1; r < g.nI; ++r)
                        edges.emplace_back(factorized, base(r, i) + segments + j);
                if (i == j)
                    for (int r = i + 1; r < g.nI; ++r)
                        edges.emplace_back(factorized, base(r, j) + segments + j);
                edges.emplace_back(factorized, done);
            }
    }
    std::size_t const tasks = m_top.size();
    m_topWaits.assign(tasks, 0);
    m_topNextStart.assign(tasks + 1, 0);
    for (auto const& [from, to] : edges) {
        ++m_topNextStart[std::size_t(from) + 1];
        ++m_topWaits[std::size_t(to)];
    }
    for (std::size_t k = 0; k < tasks; ++k)
        m_topNextStart[k + 1] += m_topNextStart[k];
    m_topNext.assign(edges.size(), 0);
    std::vector<std::size_t> at(m_topNextStart.begin(), m_topNextStart.end() - 1);
    for (auto const& [from, to] : edges)
        m_topNext[at[std::size_t(from)]++] = to;
    // Every task must come to be ready once those before it are done (the threads would otherwise
    // wait for it forever): the tasks run through once in an order the waits allow.
    std::vector<int> waits = m_topWaits;
    std::vector<int> order;
    order.reserve(tasks);
    for (std::size_t k = 0; k < tasks; ++k)
        if (waits[k] == 0)
            order.push_back(int(k));
    for (std::size_t head = 0; head < order.size(); ++head) {
        int const task = order[head];
        for (std::size_t e = m_topNextStart[std::size_t(task)]; e < m_topNextStart[std::size_t(task) + 1]; ++e)
            if (--waits[std::size_t(m_topNext[e])] == 0)
                order.push_back(m_topNext[e]);
    }
    return order.size() == tasks;
}

// The state of one factorization of the tree top: the tasks ready (a heap, earliest first), how
// many each one still waits for, how many are not done; under one lock.
struct SupernodalFactorization::TopRun {
    std::mutex lock;
    std::condition_variable wake;
    std::vector<int> ready;
    std::vector<int> waits;
    std::size_t remaining = 0;
    bool heaped = false;
    std::atomic<bool>* spoilt = nullptr;         // per supernode
    std::unique_ptr<std::atomic<bool>[]> failed; // per supernode of the tree top
    std::size_t* failedAt = nullptr;             // per supernode
};

void SupernodalFactorization::runTopTask(TopRun& run, int task, cholmod_factor& factor, int const* columnStarts,
                                         int const* rowsOfA, double const* values, Workspace& work) const {
    TopTask const& job = m_top[std::size_t(task)];
    int const s = m_tiledList[std::size_t(job.supernode)];
    bool const dead = run.spoilt[s].load(std::memory_order_acquire) ||
                      run.failed[std::size_t(job.supernode)].load(std::memory_order_acquire);
    if (job.kind == kDone) {
        int const parent = m_parent[std::size_t(s)];
        if (dead && parent >= 0)
            run.spoilt[parent].store(true, std::memory_order_release);
        return;
    }
    // Nothing more of a supernode that failed or whose descendant did: it is not used.
    if (dead)
        return;
    auto const [super, pi, px, rows, x] = FactorArrays(factor);
    int const k1 = super[s];
    TileGrid const g(super[s + 1] - k1, pi[s + 1] - pi[s], kTile);
    std::size_t const ld = std::size_t(g.nrow);
    int const* own = rows + pi[s];
    double* block = x + px[s];
    auto tile = [&](int i, int j) { return block + std::size_t(g.rowStart(i, kTile)) + std::size_t(j) * kTile * ld; };
    int* map = work.map.data();
    if ((job.kind == kColumnsOfA || job.kind == kUpdates) && work.mapped != s) {
        numberRows(own, g.nrow, map);
        work.mapped = s;
    }
    switch (job.kind) {
    case kColumnsOfA: {
        int const j0 = job.j * kTile;
        int const j1 = std::min(g.ncol, j0 + kTile);
        std::fill(block + std::size_t(j0) * ld, block + std::size_t(j1) * ld, 0.0);
        addColumnsOfA(block, ld, k1, k1 + j0, k1 + j1, columnStarts, rowsOfA, values, map);
        break;
    }
    case kUpdates: {
        // Tile (ib, jb) takes the segment's descendants' rows inside its rows times those inside
        // its columns, in ascending order.
        int const ib = job.i;
        int const jb = job.j;
        int const segment = m_topSegmentStart[std::size_t(job.supernode)] + job.k;
        std::size_t const first = m_topSegments[std::size_t(segment)];
        std::size_t const last = segment + 1 < m_topSegmentStart[std::size_t(job.supernode) + 1]
                                     ? m_topSegments[std::size_t(segment) + 1]
                                     : m_updateStart[std::size_t(s) + 1];
        bool const diagonal = ib == jb;
        int const globalColumn0 = k1 + jb * kTile;
        int const globalColumn1 = k1 + std::min(g.ncol, (jb + 1) * kTile);
        int const globalRow0 = own[g.rowStart(ib, kTile)];
        int const end = g.rowEnd(ib, kTile);
        double* product = work.buffer.get();
        for (std::size_t u = first; u < last; ++u) {
            auto const [p1, p2, dcol, drow, drows, source] = DescendantUpdate(factor, m_updateSource[u], m_updateFirst[u], m_updateLast[u]);
            int const ca = int(std::lower_bound(drows + p1, drows + p2, globalColumn0) - drows);
            int const cb = int(std::lower_bound(drows + ca, drows + p2, globalColumn1) - drows);
            if (ca == cb)
                continue;
            int const qa = int(std::lower_bound(drows + p1, drows + drow, globalRow0) - drows);
            int const qb = end < g.nrow ? int(std::lower_bound(drows + qa, drows + drow, own[end]) - drows) : drow;
            if (qa == qb)
                continue;
            int const m = qb - qa;
            int const k = cb - ca;
            std::size_t const dld = std::size_t(drow);
            if (std::size_t(m) * std::size_t(k) * std::size_t(dcol) <= kSmallUpdate)
                smallProduct(source, dld, dcol, qa, m, ca, k, diagonal, product);
            else if (diagonal)
                cblas_dsyrk(CblasColMajor, CblasLower, CblasNoTrans, k, dcol, 1.0, source + ca, drow, 0.0, product, m);
            else
                cblas_dgemm(CblasColMajor, CblasNoTrans, CblasTrans, m, k, dcol, 1.0, source + qa, drow, source + ca,
                            drow, 0.0, product, m);
            for (int jj = 0; jj < k; ++jj) {
                double* column = block + std::size_t(drows[ca + jj] - k1) * ld;
                double const* c = product + std::size_t(jj) * std::size_t(m);
                for (int ii = diagonal ? jj : 0; ii < m; ++ii)
                    column[map[drows[qa + ii]]] -= c[ii];
            }
        }
        break;
    }
    case kProduct: {
        // Tile (ib, kb) less the product of the factorized tiles (ib, jb) and (kb, jb).
        int const ib = job.i;
        int const kb = job.j;
        int const jb = job.k;
        int const width = std::min(g.ncol, (jb + 1) * kTile) - jb * kTile;
        int const rowsHere = g.rowEnd(ib, kTile) - g.rowStart(ib, kTile);
        if (ib == kb)
            cblas_dsyrk(CblasColMajor, CblasLower, CblasNoTrans, rowsHere, width, -1.0, tile(kb, jb), g.nrow, 1.0,
                        tile(kb, kb), g.nrow);
        else
            cblas_dgemm(CblasColMajor, CblasNoTrans, CblasTrans, rowsHere, g.rowEnd(kb, kTile) - g.rowStart(kb, kTile),
                        width, -1.0, tile(ib, jb), g.nrow, tile(kb, jb), g.nrow, 1.0, tile(ib, kb), g.nrow);
        break;
    }
    case kFactor: {
        int const ib = job.i;
        int const jb = job.j;
        int const width = std::min(g.ncol, (jb + 1) * kTile) - jb * kTile;
        if (ib == jb) {
            lapack_int const info = LAPACKE_dpotrf_work(LAPACK_COL_MAJOR, 'L', width, tile(jb, jb), g.nrow);
            if (info != 0) {
                run.failedAt[std::size_t(s)] =
                    std::size_t(k1) + std::size_t(jb) * kTile + std::size_t(info > 0 ? info - 1 : 0);
                run.failed[std::size_t(job.supernode)].store(true, std::memory_order_release);
            }
        } else {
            cblas_dtrsm(CblasColMajor, CblasRight, CblasLower, CblasTrans, CblasNonUnit,
                        g.rowEnd(ib, kTile) - g.rowStart(ib, kTile), width, 1.0, tile(jb, jb), g.nrow, tile(ib, jb),
                        g.nrow);
        }
        break;
    }
    case kDone:
        break;
    }
}

void SupernodalFactorization::runTop(TopRun& run, cholmod_factor& factor, int const* columnStarts, int const* rows,
                                     double const* values, Workspace& work) const {
    // Earliest first: the supernode's place, then the column of the step (the updates before all
    // of their supernode's products and factorizations, a tile column's factorizations before its
    // products), then the tile.
    auto key = [this](int task) {
        TopTask const& t = m_top[std::size_t(task)];
        int level = -1;
        if (t.kind == kDone)
            level = -2;
        else if (t.kind == kFactor)
            level = 2 * t.j;
        else if (t.kind == kProduct)
            level = 2 * t.k + 1;
        return std::make_tuple(t.supernode, level, t.j, t.i);
    };
    auto later = [&key](int a, int b) { return key(a) > key(b); };
    std::unique_lock<std::mutex> hold(run.lock);
    if (!run.heaped) {
        std::make_heap(run.ready.begin(), run.ready.end(), later);
        run.heaped = true;
    }
    for (;;) {
        run.wake.wait(hold, [&run] { return !run.ready.empty() || run.remaining == 0; });
        if (run.ready.empty())
            return;
        std::pop_heap(run.ready.begin(), run.ready.end(), later);
        int const task = run.ready.back();
        run.ready.pop_back();
        hold.unlock();
        runTopTask(run, task, factor, columnStarts, rows, values, work);
        hold.lock();
        int woken = 0;
        for (std::size_t e = m_topNextStart[std::size_t(task)]; e < m_topNextStart[std::size_t(task) + 1]; ++e) {
            int const next = m_topNext[e];
            if (--run.waits[std::size_t(next)] == 0) {
                run.ready.push_back(next);
                std::push_heap(run.ready.begin(), run.ready.end(), later);
                ++woken;
            }
        }
        --run.remaining;
        if (run.remaining == 0)
            run.wake.notify_all();
        else
            for (int k = 1; k < woken; ++k)
                run.wake.notify_one();
    }
}

std::size_t SupernodalFactorization::factorize(cholmod_factor& factor, int const* columnStarts, int const* rows,
                                               double const* values, int threads) const {
    std::size_t const n = std::size_t(m_n);
    int const ns = m_nsuper;
    if (ns == 0 || !factor.x)
        return kNoMemory;
    // A supernode whose descendant failed is not factorized (its updates would be wrong); the
    // others are, so that the smallest failed column is that of a factorization in order.
    std::unique_ptr<std::atomic<int>[]> pending;
    std::unique_ptr<std::atomic<bool>[]> spoilt;
    std::vector<std::size_t> failedAt;
    try {
        pending.reset(new std::atomic<int>[std::size_t(ns)]);
        spoilt.reset(new std::atomic<bool>[std::size_t(ns)]);
        failedAt.assign(std::size_t(ns), n);
    } catch (std::bad_alloc const&) {
        return kNoMemory;
    }
    for (int s = 0; s < ns; ++s) {
        pending[std::size_t(s)].store(m_children[std::size_t(s)], std::memory_order_relaxed);
        spoilt[std::size_t(s)].store(false, std::memory_order_relaxed);
    }
    auto run = [&](int s, Workspace& work) {
        bool ok = false;
        if (!spoilt[std::size_t(s)].load(std::memory_order_acquire))
            ok = factorizeSupernode(factor, s, columnStarts, rows, values, work, failedAt[std::size_t(s)]);
        int const parent = m_parent[std::size_t(s)];
        if (!ok && parent >= 0)
            spoilt[std::size_t(parent)].store(true, std::memory_order_release);
        return parent;
    };
    // The tree top's tasks, all ready once the rest is done but those that wait for others.
    TopRun top;
    if (!m_tiledList.empty()) {
        try {
            top.ready.reserve(m_top.size());
            top.waits = m_topWaits;
            top.failed.reset(new std::atomic<bool>[m_tiledList.size()]);
        } catch (std::bad_alloc const&) {
            return kNoMemory;
        }
        for (std::size_t t = 0; t < m_tiledList.size(); ++t)
            top.failed[t].store(false, std::memory_order_relaxed);
        top.spoilt = spoilt.get();
        top.failedAt = failedAt.data();
        top.remaining = m_top.size();
        for (std::size_t k = 0; k < m_top.size(); ++k)
            if (top.waits[k] == 0)
                top.ready.push_back(int(k));
    }

    // More threads than supernodes serve only the tiles.
    threads = std::max(1, threads);
    if (m_tiledList.empty())
        threads = std::min(threads, ns);
    if (threads == 1) {
        // The BLAS on this thread alone.
        SerialRegion const serial;
        Workspace work;
        if (!work.allocate(m_n, m_bufferSize))
            return kNoMemory;
        // Children come before their parents in supernode order.
        for (int s = 0; s < ns; ++s)
            if (!m_tiled[std::size_t(s)])
                run(s, work);
        if (!m_tiledList.empty())
            runTop(top, factor, columnStarts, rows, values, work);
    } else {
        // The threads take whole subtrees, largest first, each one factorized in supernode order
        // by one thread (its supernodes are then still in that thread's caches when their
        // ancestors read them); the thread that finishes a supernode's last child goes on with
        // that supernode. Subtrees of at most a sixteenth of a thread's share of the work, or
        // single leaves where the supernodes are not numbered subtree by subtree.
        std::vector<int> roots;
        double total = 0.0;
        for (int s = 0; s < ns; ++s)
            if (!m_tiled[std::size_t(s)] &&
                (m_parent[std::size_t(s)] < 0 || m_tiled[std::size_t(m_parent[std::size_t(s)])]))
                total += m_subtreeWork[std::size_t(s)];
        double const grain = total / (16.0 * threads);
        auto small = [&](int s) { return m_subtreeWork[std::size_t(s)] <= grain; };
        try {
            if (m_postordered) {
                for (int s = 0; s < ns; ++s) {
                    if (m_tiled[std::size_t(s)] || !(small(s) || m_children[std::size_t(s)] == 0))
                        continue;
                    int const parent = m_parent[std::size_t(s)];
                    if (parent < 0 || m_tiled[std::size_t(parent)] || !small(parent))
                        roots.push_back(s);
                }
                std::stable_sort(roots.begin(), roots.end(), [&](int a, int b) {
                    return m_subtreeWork[std::size_t(a)] > m_subtreeWork[std::size_t(b)];
                });
            } else {
                roots = m_leaves;
            }
        } catch (std::bad_alloc const&) {
            return kNoMemory;
        }
        std::atomic<std::size_t> next{0};
        std::atomic<bool> noMemory{false};
#pragma omp parallel num_threads(threads)
        {
            // The BLAS on one thread, whatever the team.
            omp_set_num_threads(1);
            Workspace work;
            if (!work.allocate(m_n, m_bufferSize))
                noMemory.store(true);
#pragma omp barrier
            bool const ok = !noMemory.load();
            for (std::size_t i; ok && (i = next.fetch_add(1, std::memory_order_relaxed)) < roots.size();) {
                int const root = roots[i];
                if (m_postordered)
                    for (int s = m_first[std::size_t(root)]; s < root; ++s)
                        run(s, work);
                int parent = run(root, work);
                while (parent >= 0 && !m_tiled[std::size_t(parent)] &&
                       pending[std::size_t(parent)].fetch_sub(1, std::memory_order_acq_rel) == 1)
                    parent = run(parent, work);
            }
            // Then the top of the tree, all threads on its tasks.
#pragma omp barrier
            if (ok && !m_tiledList.empty())
                runTop(top, factor, columnStarts, rows, values, work);
        }
        if (noMemory.load())
            return kNoMemory;
    }
    return *std::min_element(failedAt.begin(), failedAt.end());
}

} // namespace Gridlane
