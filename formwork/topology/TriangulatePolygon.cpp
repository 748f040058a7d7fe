// Polygon triangulation by dynamic programming over sub-chains.
//
// The sub-chain (i, j), i < j, is the corner chain i, i+1, ..., j closed by the chord from j back
// to i; its gap is j - i. A side (gap 1) needs no triangle; any longer sub-chain is triangulated
// by a triangle (i, h, j) on its chord plus the best triangulations of (i, h) and (h, j). Each
// choice is scored by (cost, quality): cost sums triangle areas, quality is the smallest cosine
// between the unit normals of a triangle and its two neighbours across (i, h) and (h, j) (0
// across a side, -1 for a degenerate triangle). Higher quality wins, then lower cost, then the
// smaller split.
//
// The programme makes n^3 / 6 candidate evaluations over tables of n^2 / 2 entries; walked in the
// textbook order every evaluation fetches two table entries from afar, so memory, not arithmetic,
// sets the pace. The tables are therefore cut into square tiles of tileSize x tileSize
// sub-chains (tile (A, B): i in the A-th run of tileSize corners, j in the B-th), solved tile
// diagonal by tile diagonal (B - A = 0, 1, ...). For a tile, the splits h that lie in the tiles
// strictly between A and B only read finished tiles, and are scanned first, like a matrix product
// whose operands stay in the cache; each sub-chain of the tile is then finished in gap order with
// the splits in its own two tiles: first those in A, then the best of the middle, then those in B,
// so every sub-chain still meets its splits in ascending order and keeps the first of equal
// choices. The tiles of one diagonal, and the rows of the middle scans, share the thread pool; the
// result does not depend on the thread count.

#include "formwork/topology/TriangulatePolygon.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include "bedrock/ThreadPool.h"

namespace vxGeom {

namespace {

using vxLinear::Point;
using vxLinear::Vector;

struct Score {
    double cost;
    double quality;
};

// The score of a side, and of a sub-chain without an allowed triangulation (or a forbidden
// triangle).
Score const sideScore{0.0, 1.0};
Score const blockedScore{DBL_MAX, -1.0};

// The smaller of two qualities; NaN when either is NaN, so that a candidate built on a NaN never
// looks good.
double minQuality(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
    return b < a ? b : a;
}

Score combine(Score const& a, Score const& b) { return Score{a.cost + b.cost, minQuality(a.quality, b.quality)}; }

// s beats t: higher quality, or equal quality and lower cost. A NaN quality never wins.
bool better(Score const& s, Score const& t) {
    return s.quality > t.quality || (s.quality == t.quality && s.cost < t.cost);
}

// One sub-chain: its best score and the unit normal of the triangle on its chord (zero for sides,
// blocked entries and degenerate triangles).
struct Entry {
    Score score;
    Vector normal;
};

// The running choice of one sub-chain over its splits in ascending order.
struct Best {
    Score score = blockedScore;
    Vector normal;
    int split = -1;

    void consider(Score const& s, Vector const& n, int h) {
        if (better(s, score)) {
            score = s;
            normal = n;
            split = h;
        }
    }
};

constexpr int tileSize = 64;
constexpr std::size_t tileArea = std::size_t(tileSize) * tileSize;

// The tables in tiles: tile (A, B), A <= B, holds the sub-chains (i, j) with i / tileSize = A and
// j / tileSize = B, row by row over i; the tiles are stored row by row over A. Within a tile, the
// sub-chains (i, j), (i, j + 1), ... follow each other.
class Tables {
  public:
    explicit Tables(int n) : m_numTiles((n + tileSize - 1) / tileSize), m_rowStart(std::size_t(m_numTiles)) {
        std::size_t tiles = 0;
        for (int a = 0; a < m_numTiles; ++a) {
            m_rowStart[std::size_t(a)] = tiles;
            tiles += std::size_t(m_numTiles - a);
        }
        m_entries.resize(tiles * tileArea);
        m_split.assign(tiles * tileArea, -1);
    }

    int numTiles() const { return m_numTiles; }
    Entry& entry(int i, int j) { return m_entries[place(i, j)]; }
    Entry const& entry(int i, int j) const { return m_entries[place(i, j)]; }
    int& split(int i, int j) { return m_split[place(i, j)]; }

  private:
    std::size_t place(int i, int j) const {
        int const a = i / tileSize, b = j / tileSize;
        return (m_rowStart[std::size_t(a)] + std::size_t(b - a)) * tileArea + std::size_t(i % tileSize) * tileSize +
               std::size_t(j % tileSize);
    }

    int m_numTiles;
    vx::vector<std::size_t> m_rowStart;
    vx::vector<Entry> m_entries;
    vx::vector<int> m_split;
};

// The forbidden corner pairs; bits beyond the vector count as clear. Rows without a set bit are
// noted once, so that the common case costs one byte per test.
class Forbidden {
  public:
    Forbidden(BitVector const* bits, int n) : m_bits(bits), m_n(n), m_rowAny(bits ? std::size_t(n) : 0, 0) {
        if (!bits) return;
        for (int q = 0; q < n; ++q)
            for (int r = 0; r < n; ++r)
                if (bit(q, r)) {
                    m_rowAny[std::size_t(q)] = 1;
                    break;
                }
    }
    // The pair (q, r) is forbidden.
    bool pair(int q, int r) const { return m_bits && m_rowAny[std::size_t(q)] && bit(q, r); }
    // The triangle (i, h, j), i < h < j, is forbidden by any of (i, h), (h, j), (j, i).
    bool triangle(int i, int h, int j) const { return pair(i, h) || pair(h, j) || pair(j, i); }

  private:
    bool bit(int q, int r) const {
        std::int64_t const b = std::int64_t(q) * m_n + r;
        return b < m_bits->size() && m_bits->testBit(int(b));
    }
    BitVector const* m_bits;
    int m_n;
    vx::vector<unsigned char> m_rowAny;
};

// Score and unit normal of the triangle (Pi, Ph, Pj) between neighbours of the given normals.
Score triangleScore(Point const& pi, Point const& ph, Point const& pj, Vector const& nLeft, Vector const& nRight,
                    Vector& normal) {
    Vector const v = 0.5 * vxLinear::cross(ph - pi, pj - pi);
    double const area = v.length();
    if (area < vxLinear::epsilonTol) {
        normal = Vector();
        return Score{area, -1.0};
    }
    normal = v / area;
    return Score{area, minQuality(vxLinear::dot(normal, nLeft), vxLinear::dot(normal, nRight))};
}

// The corners of a tile: [begin, end).
struct Span {
    int begin, end;
    Span(int tile, int n) : begin(tile * tileSize), end(std::min(n, (tile + 1) * tileSize)) {}
};

// The triangulation in progress: the polygon, the bans and the tables.
class Programme {
  public:
    Programme(vx::vector<Point> const& polygon, BitVector const* forbidden)
        : m_n(int(polygon.size())), m_p(polygon.data()), m_bans(forbidden, m_n), m_tables(m_n) {}

    int size() const { return m_n; }
    Tables& tables() { return m_tables; }
    Tables const& tables() const { return m_tables; }

    // Candidate evaluations of tile (a, b): gap - 1 for each of its sub-chains of gap 3 or more.
    std::int64_t work(int a, int b) const {
        Span const is(a, m_n), js(b, m_n);
        std::int64_t w = 0;
        for (int i = is.begin; i < is.end; ++i)
            for (int j = std::max(js.begin, i + 3); j < js.end; ++j) w += j - i - 1;
        return w;
    }

    // Row i of tile (a, b)'s middle scan: for each j of tile b, the best split among the corners of
    // the tiles strictly between a and b, into row (i - a's first corner) of `middle`.
    //
    // This is where nearly all the evaluations take place. For one split h the candidates of the
    // tile's j are computed first, without branches, into short arrays (the same arithmetic as
    // triangleScore and combine, so the same bits), which lets the processor overlap their square
    // roots and divisions; the choices are made afterwards.
    void scanMiddle(int a, int b, int i, Best* middle) const {
        Span const js(b, m_n);
        int const width = js.end - js.begin;
        for (int k = 0; k < width; ++k) middle[k] = Best();
        double bx[tileSize], by[tileSize], bz[tileSize];
        for (int k = 0; k < width; ++k) {
            Vector const e = m_p[js.begin + k] - m_p[i];
            bx[k] = e.x;
            by[k] = e.y;
            bz[k] = e.z;
        }
        double cost[tileSize], quality[tileSize], nx[tileSize], ny[tileSize], nz[tileSize], area[tileSize];
        double rc[tileSize], rq[tileSize], rx[tileSize], ry[tileSize], rz[tileSize];
        double const nan = std::numeric_limits<double>::quiet_NaN();
        for (int h = (a + 1) * tileSize; h < js.begin; ++h) {
            Entry const& left = m_tables.entry(i, h);
            Entry const* right = &m_tables.entry(h, js.begin);
            for (int k = 0; k < width; ++k) {
                rc[k] = right[k].score.cost;
                rq[k] = right[k].score.quality;
                rx[k] = right[k].normal.x;
                ry[k] = right[k].normal.y;
                rz[k] = right[k].normal.z;
            }
            Vector const e = m_p[h] - m_p[i];
            double const lx = left.normal.x, ly = left.normal.y, lz = left.normal.z;
            double const lc = left.score.cost, lq = left.score.quality;
            for (int k = 0; k < width; ++k) {
                double const vx = 0.5 * (e.y * bz[k] - e.z * by[k]);
                double const vy = 0.5 * (e.z * bx[k] - e.x * bz[k]);
                double const vz = 0.5 * (e.x * by[k] - e.y * bx[k]);
                double const s = std::sqrt(vx * vx + vy * vy + vz * vz);
                double const ux = vx / s, uy = vy / s, uz = vz / s;
                double const dl = ux * lx + uy * ly + uz * lz, dr = ux * rx[k] + uy * ry[k] + uz * rz[k];
                // minQuality without branches (degenerate triangles are redone below).
                double const tq = std::isunordered(dl, dr) ? nan : (dr < dl ? dr : dl);
                double const q1 = std::isunordered(tq, lq) ? nan : (lq < tq ? lq : tq);
                quality[k] = std::isunordered(q1, rq[k]) ? nan : (rq[k] < q1 ? rq[k] : q1);
                cost[k] = (s + lc) + rc[k];
                area[k] = s;
                nx[k] = ux;
                ny[k] = uy;
                nz[k] = uz;
            }
            for (int k = 0; k < width; ++k) {
                int const j = js.begin + k;
                if (m_bans.triangle(i, h, j)) {
                    middle[k].consider(combine(combine(blockedScore, left.score), right[k].score), Vector(), h);
                } else if (area[k] < vxLinear::epsilonTol) {
                    Score const tri{area[k], -1.0};
                    middle[k].consider(combine(combine(tri, left.score), right[k].score), Vector(), h);
                } else {
                    middle[k].consider(Score{cost[k], quality[k]}, Vector(nx[k], ny[k], nz[k]), h);
                }
            }
        }
    }

    // Finishes every sub-chain of tile (a, b) in gap order; `middle` holds the middle scan's rows
    // (b >= a + 2) or is null.
    void finishTile(int a, int b, Best const* middle) {
        Span const is(a, m_n), js(b, m_n);
        int const lastGap = js.end - 1 - is.begin;
        for (int g = std::max(1, js.begin - (is.end - 1)); g <= lastGap; ++g)
            for (int i = std::max(is.begin, js.begin - g); i < is.end && i + g < js.end; ++i) {
                int const j = i + g;
                if (j <= i) continue;
                finish(i, j, middle ? &middle[std::size_t(i - is.begin) * tileSize + std::size_t(j - js.begin)] : nullptr);
            }
    }

  private:
    // Considers the splits h in [first, last) of (i, j).
    void scan(int i, int j, int first, int last, Best& best) const {
        for (int h = first; h < last; ++h) {
            Entry const& left = m_tables.entry(i, h);
            Entry const& right = m_tables.entry(h, j);
            Score tri = blockedScore;
            Vector normal;
            if (!m_bans.triangle(i, h, j)) tri = triangleScore(m_p[i], m_p[h], m_p[j], left.normal, right.normal, normal);
            best.consider(combine(combine(tri, left.score), right.score), normal, h);
        }
    }

    // The sub-chain (i, j): splits in i's tile, then the middle's best, then splits in j's tile.
    void finish(int i, int j, Best const* middle) {
        Entry& e = m_tables.entry(i, j);
        if (j == i + 1) {
            e = Entry{sideScore, Vector()};
            return;
        }
        if (j == i + 2) {
            if (m_bans.triangle(i, i + 1, j)) {
                e = Entry{blockedScore, Vector()};
            } else {
                Vector const zero;
                e.score = triangleScore(m_p[i], m_p[i + 1], m_p[j], zero, zero, e.normal);
            }
            return;
        }
        Best best;
        best.split = i + 1;
        int const firstEnd = std::min(j, (i / tileSize + 1) * tileSize);
        scan(i, j, i + 1, firstEnd, best);
        if (middle) best.consider(middle->score, middle->normal, middle->split);
        scan(i, j, std::max(firstEnd, (j / tileSize) * tileSize), j, best);
        e = Entry{best.score, best.normal};
        m_tables.split(i, j) = best.split;
    }

    int m_n;
    Point const* m_p;
    Forbidden m_bans;
    Tables m_tables;
};

// The middle scans of the tiles (a, a + d) of one diagonal d >= 2, one row of one tile per item.
class MiddleAlg : public vxUtil::ThreadedChunkAlg {
  public:
    MiddleAlg(Programme const& prog, int d, vx::vector<Best>& middles)
        : m_prog(prog), m_d(d), m_tiles(prog.tables().numTiles() - d), m_middles(middles) {}
    int items() const { return m_tiles * tileSize; }
    void run(int chunk, int /*thread*/) override { runItems(getBeginIndex(chunk, getNumChunks(), items()), getEndIndex(chunk, getNumChunks(), items())); }
    void runItems(int first, int last) const {
        for (int item = first; item < last; ++item) {
            int const a = item / tileSize, i = a * tileSize + item % tileSize;
            if (i >= m_prog.size()) continue;
            m_prog.scanMiddle(a, a + m_d, i, &m_middles[std::size_t(item) * tileSize]);
        }
    }

  private:
    Programme const& m_prog;
    int m_d, m_tiles;
    vx::vector<Best>& m_middles;
};

// The finishing of the tiles (a, a + d) of one diagonal, one tile per item.
class FinishAlg : public vxUtil::ThreadedChunkAlg {
  public:
    FinishAlg(Programme& prog, int d, vx::vector<Best> const& middles)
        : m_prog(prog), m_d(d), m_tiles(prog.tables().numTiles() - d), m_middles(middles) {}
    int items() const { return m_tiles; }
    void run(int chunk, int /*thread*/) override { runItems(getBeginIndex(chunk, getNumChunks(), items()), getEndIndex(chunk, getNumChunks(), items())); }
    void runItems(int first, int last) {
        for (int a = first; a < last; ++a)
            m_prog.finishTile(a, a + m_d, m_d >= 2 ? &m_middles[std::size_t(a) * tileArea] : nullptr);
    }

  private:
    Programme& m_prog;
    int m_d, m_tiles;
    vx::vector<Best> const& m_middles;
};

// Appends the triangles of the sub-chain (0, n-1): left part, the chord's triangle, right part.
void emitTriangles(Tables& tables, int n, vx::vector<int>& triangles) {
    struct Step {
        int i, j;
        bool own; // emit the chord's triangle of (i, j) itself
    };
    triangles.reserve(std::size_t(3) * std::size_t(n - 2));
    vx::vector<Step> stack{{0, n - 1, false}};
    while (!stack.empty()) {
        Step const s = stack.back();
        stack.pop_back();
        if (s.j == s.i + 2) {
            triangles.insert(triangles.end(), {s.i, s.i + 1, s.j});
            continue;
        }
        int const h = tables.split(s.i, s.j);
        if (s.own) {
            triangles.insert(triangles.end(), {s.i, h, s.j});
            continue;
        }
        if (s.j > h + 1) stack.push_back({h, s.j, false});
        stack.push_back({s.i, s.j, true});
        if (h > s.i + 1) stack.push_back({s.i, h, false});
    }
}

// Work below which a diagonal stays on the calling thread.
constexpr std::int64_t parallelWork = 1 << 16;

} // namespace

bool triangulatePolygon(vx::vector<vxLinear::Point> const& polygon, vx::vector<int>& triangles, BitVector* forbidden,
                        vxUtil::Progress* progress) {
    triangles.clear();
    int const n = int(polygon.size());
    if (n < 3) return true;

    Programme prog(polygon, forbidden);
    int const numTiles = prog.tables().numTiles();
    vx::vector<Best> middles;

    // Candidate evaluations of the whole run, for the progress fraction: it is told (and the
    // cancel asked) once for every 1000 of them, after the diagonal that completes them.
    double total = 0.0;
    for (int g = 3; g <= n - 1; ++g) total += double(g - 1) * double(n - g);
    std::int64_t evaluated = 0;

    vxUtil::ThreadPool& pool = vxUtil::ThreadPool::get();
    for (int d = 0; d < numTiles; ++d) {
        std::int64_t work = 0;
        for (int a = 0; a + d < numTiles; ++a) work += prog.work(a, a + d);
        bool const parallel = work >= parallelWork && pool.getNumThreads() > 1;
        if (d >= 2) {
            middles.resize(std::size_t(numTiles - d) * tileArea);
            MiddleAlg middle(prog, d, middles);
            if (parallel)
                pool.runChunks(middle);
            else
                middle.runItems(0, middle.items());
        }
        FinishAlg finish(prog, d, middles);
        if (parallel)
            pool.runChunks(finish);
        else
            finish.runItems(0, finish.items());

        std::int64_t const before = evaluated;
        evaluated += work;
        if (!progress) continue;
        for (std::int64_t report = (before / 1000 + 1) * 1000; report <= evaluated; report += 1000) {
            if (progress->cancelled()) {
                triangles.clear();
                return false;
            }
            progress->set(double(report) / total);
        }
    }

    emitTriangles(prog.tables(), n, triangles);
    return true;
}

} // namespace vxGeom
