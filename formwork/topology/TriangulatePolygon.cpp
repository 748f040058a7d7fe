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
    // Some pair (q, r) is forbidden.
    bool row(int q) const { return m_bits && m_rowAny[std::size_t(q)]; }
    // The pair (q, r) is forbidden.
    bool pair(int q, int r) const { return row(q) && bit(q, r); }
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

// The running choices of one row i of a tile's middle scan, one per j of the tile, field by field.
// The split is held as a double (exact for any corner count) so that every field has one width.
struct MiddleRow {
    double cost[tileSize], quality[tileSize], nx[tileSize], ny[tileSize], nz[tileSize], split[tileSize];

    void reset() {
        for (int k = 0; k < tileSize; ++k) {
            cost[k] = blockedScore.cost;
            quality[k] = blockedScore.quality;
            nx[k] = ny[k] = nz[k] = 0.0;
            split[k] = -1.0;
        }
    }
    Best choice(int k) const {
        Best b;
        b.score = Score{cost[k], quality[k]};
        b.normal = Vector(nx[k], ny[k], nz[k]);
        b.split = int(split[k]);
        return b;
    }
};

// The right entries (h, j) of one split h for the j of one tile, field by field, and whether the
// triangle (i, h, j) is forbidden (1) or not (0).
struct RightRow {
    double cost[tileSize], quality[tileSize], nx[tileSize], ny[tileSize], nz[tileSize], banned[tileSize];
};

// The candidates (i, h, j) of one split h for `width` j at once, each considered by its running
// choice: the arithmetic of triangleScore, combine and Best::consider without branches, so that
// it runs in vector registers (the same operations, so the same bits, and the same choices). e is
// Ph - Pi, b the Pj - Pi. A NaN quality may be stored as another NaN than minQuality's; no NaN
// is ever chosen either way.
__attribute__((target_clones("avx2", "default"))) void considerSplit(int width, double h, Vector const& e,
                                                                     Entry const& left, double const* bx,
                                                                     double const* by, double const* bz,
                                                                     RightRow const& right, MiddleRow& best) {
    double const lx = left.normal.x, ly = left.normal.y, lz = left.normal.z;
    double const lc = left.score.cost, lq = left.score.quality;
    for (int k = 0; k < width; ++k) {
        double const vx = 0.5 * (e.y * bz[k] - e.z * by[k]);
        double const vy = 0.5 * (e.z * bx[k] - e.x * bz[k]);
        double const vz = 0.5 * (e.x * by[k] - e.y * bx[k]);
        double const area = std::sqrt(vx * vx + vy * vy + vz * vz);
        double const ux = vx / area, uy = vy / area, uz = vz / area;
        double const dl = ux * lx + uy * ly + uz * lz, dr = ux * right.nx[k] + uy * right.ny[k] + uz * right.nz[k];
        // minQuality(a, b) as two selects: b < a fails when either is NaN, leaving a; then a NaN
        // b replaces the result.
        double const t0 = dr < dl ? dr : dl, tq = dr == dr ? t0 : dr;
        // A forbidden triangle scores (DBL_MAX, -1), a degenerate one (area, -1); both have a
        // zero normal.
        bool const banned = right.banned[k] != 0.0;
        bool const off = banned | (area < vxLinear::epsilonTol);
        double const q0 = off ? -1.0 : tq, c0 = banned ? blockedScore.cost : area;
        double const t1 = lq < q0 ? lq : q0, q1 = lq == lq ? t1 : lq;
        double const rq = right.quality[k], t2 = rq < q1 ? rq : q1, q = rq == rq ? t2 : rq;
        double const cost = (c0 + lc) + right.cost[k];
        double const bq = best.quality[k], bc = best.cost[k];
        bool const win = (q > bq) | ((q == bq) & (cost < bc));
        best.quality[k] = win ? q : bq;
        best.cost[k] = win ? cost : bc;
        best.nx[k] = win ? (off ? 0.0 : ux) : best.nx[k];
        best.ny[k] = win ? (off ? 0.0 : uy) : best.ny[k];
        best.nz[k] = win ? (off ? 0.0 : uz) : best.nz[k];
        best.split[k] = win ? h : best.split[k];
    }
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
    // the tiles strictly between a and b. This is where nearly all the evaluations take place.
    void scanMiddle(int a, int b, int i, MiddleRow& best) const {
        Span const js(b, m_n);
        int const width = js.end - js.begin;
        best.reset();
        double bx[tileSize], by[tileSize], bz[tileSize];
        double bannedWithI[tileSize];
        for (int k = 0; k < width; ++k) {
            Vector const e = m_p[js.begin + k] - m_p[i];
            bx[k] = e.x;
            by[k] = e.y;
            bz[k] = e.z;
            bannedWithI[k] = m_bans.pair(js.begin + k, i) ? 1.0 : 0.0;
        }
        RightRow right;
        for (int h = (a + 1) * tileSize; h < js.begin; ++h) {
            Entry const* r = &m_tables.entry(h, js.begin);
            for (int k = 0; k < width; ++k) {
                right.cost[k] = r[k].score.cost;
                right.quality[k] = r[k].score.quality;
                right.nx[k] = r[k].normal.x;
                right.ny[k] = r[k].normal.y;
                right.nz[k] = r[k].normal.z;
            }
            if (m_bans.pair(i, h)) {
                std::fill(right.banned, right.banned + width, 1.0);
            } else {
                std::copy(bannedWithI, bannedWithI + width, right.banned);
                if (m_bans.row(h))
                    for (int k = 0; k < width; ++k)
                        if (m_bans.pair(h, js.begin + k)) right.banned[k] = 1.0;
            }
            considerSplit(width, double(h), m_p[h] - m_p[i], m_tables.entry(i, h), bx, by, bz, right, best);
        }
    }

    // Finishes every sub-chain of tile (a, b) in gap order; `middle` holds the middle scan's rows
    // (b >= a + 2) or is null.
    void finishTile(int a, int b, MiddleRow const* middle) {
        Span const is(a, m_n), js(b, m_n);
        int const lastGap = js.end - 1 - is.begin;
        for (int g = std::max(1, js.begin - (is.end - 1)); g <= lastGap; ++g)
            for (int i = std::max(is.begin, js.begin - g); i < is.end && i + g < js.end; ++i) {
                int const j = i + g;
                if (j <= i) continue;
                if (middle) {
                    Best const m = middle[i - is.begin].choice(j - js.begin);
                    finish(i, j, &m);
                } else {
                    finish(i, j, nullptr);
                }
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
    MiddleAlg(Programme const& prog, int d, vx::vector<MiddleRow>& middles)
        : m_prog(prog), m_d(d), m_tiles(prog.tables().numTiles() - d), m_middles(middles) {}
    int items() const { return m_tiles * tileSize; }
    void run(int chunk, int /*thread*/) override { runItems(getBeginIndex(chunk, getNumChunks(), items()), getEndIndex(chunk, getNumChunks(), items())); }
    void runItems(int first, int last) const {
        for (int item = first; item < last; ++item) {
            int const a = item / tileSize, i = a * tileSize + item % tileSize;
            if (i >= m_prog.size()) continue;
            m_prog.scanMiddle(a, a + m_d, i, m_middles[std::size_t(item)]);
        }
    }

  private:
    Programme const& m_prog;
    int m_d, m_tiles;
    vx::vector<MiddleRow>& m_middles;
};

// The finishing of the tiles (a, a + d) of one diagonal, one tile per item.
class FinishAlg : public vxUtil::ThreadedChunkAlg {
  public:
    FinishAlg(Programme& prog, int d, vx::vector<MiddleRow> const& middles)
        : m_prog(prog), m_d(d), m_tiles(prog.tables().numTiles() - d), m_middles(middles) {}
    int items() const { return m_tiles; }
    void run(int chunk, int /*thread*/) override { runItems(getBeginIndex(chunk, getNumChunks(), items()), getEndIndex(chunk, getNumChunks(), items())); }
    void runItems(int first, int last) {
        for (int a = first; a < last; ++a)
            m_prog.finishTile(a, a + m_d, m_d >= 2 ? &m_middles[std::size_t(a) * tileSize] : nullptr);
    }

  private:
    Programme& m_prog;
    int m_d, m_tiles;
    vx::vector<MiddleRow> const& m_middles;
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
    vx::vector<MiddleRow> middles;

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
            middles.resize(std::size_t(numTiles - d) * tileSize);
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
