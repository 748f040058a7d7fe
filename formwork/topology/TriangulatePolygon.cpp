// Polygon triangulation by dynamic programming over sub-chains.
//
// The sub-chain (i, j), i < j, is the corner chain i, i+1, ..., j closed by the chord from j back
// to i; its gap is j - i. A side (gap 1) needs no triangle; any longer sub-chain is triangulated
// by a triangle (i, h, j) on its chord plus the best triangulations of (i, h) and (h, j). Each
// choice is scored by (cost, quality): cost sums triangle areas, quality is the smallest cosine
// between the unit normals of a triangle and its two neighbours across (i, h) and (h, j) (0
// across a side, -1 for a degenerate triangle). Higher quality wins, then lower cost.

#include "formwork/topology/TriangulatePolygon.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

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

// The tables, row by row over i: (i, j) for j = i+1 ... n-1, n(n-1)/2 entries.
class Tables {
  public:
    explicit Tables(int n) : m_n(n), m_entries(count(n)), m_split(count(n), -1) {}

    std::size_t index(int i, int j) const {
        std::size_t const si = std::size_t(i);
        return si * std::size_t(m_n) - si * (si + 1) / 2 + std::size_t(j - i - 1);
    }
    Entry& entry(int i, int j) { return m_entries[index(i, j)]; }
    int& split(int i, int j) { return m_split[index(i, j)]; }

  private:
    static std::size_t count(int n) { return std::size_t(n) * std::size_t(n - 1) / 2; }
    int m_n;
    vx::vector<Entry> m_entries;
    vx::vector<int> m_split;
};

// The forbidden corner pairs; bits beyond the vector count as clear.
class Forbidden {
  public:
    Forbidden(BitVector const* bits, int n) : m_bits(bits), m_n(n) {}
    bool any() const { return m_bits != nullptr; }
    bool pair(int p, int q) const {
        std::int64_t const bit = std::int64_t(p) * m_n + q;
        return bit < m_bits->size() && m_bits->testBit(int(bit));
    }
    // The triangle (i, h, j), i < h < j, is forbidden by any of (i, h), (h, j), (j, i).
    bool triangle(int i, int h, int j) const { return any() && (pair(i, h) || pair(h, j) || pair(j, i)); }

  private:
    BitVector const* m_bits;
    int m_n;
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

} // namespace

bool triangulatePolygon(vx::vector<vxLinear::Point> const& polygon, vx::vector<int>& triangles, BitVector* forbidden,
                        vxUtil::Progress* progress) {
    triangles.clear();
    int const n = int(polygon.size());
    if (n < 3) return true;

    Tables tables(n);
    Forbidden const bans(forbidden, n);
    Point const* p = polygon.data();

    for (int i = 0; i + 1 < n; ++i) tables.entry(i, i + 1) = Entry{sideScore, Vector()};
    Vector const zero;
    for (int i = 0; i + 2 < n; ++i) {
        Entry& e = tables.entry(i, i + 2);
        if (bans.triangle(i, i + 1, i + 2)) {
            e = Entry{blockedScore, Vector()};
        } else {
            e.score = triangleScore(p[i], p[i + 1], p[i + 2], zero, zero, e.normal);
        }
    }

    // Candidate evaluations of the whole run, for the progress fraction.
    double total = 0.0;
    for (int g = 3; g <= n - 1; ++g) total += double(g - 1) * double(n - g);
    std::int64_t evaluated = 0;

    for (int gap = 3; gap <= n - 1; ++gap) {
        for (int i = 0; i + gap <= n - 1; ++i) {
            int const j = i + gap;
            Score best = blockedScore;
            int bestSplit = i + 1;
            Vector bestNormal;
            for (int h = i + 1; h < j; ++h) {
                Entry const& left = tables.entry(i, h);
                Entry const& right = tables.entry(h, j);
                Score tri = blockedScore;
                Vector normal;
                if (!bans.triangle(i, h, j)) tri = triangleScore(p[i], p[h], p[j], left.normal, right.normal, normal);
                Score const candidate = combine(combine(tri, left.score), right.score);
                if (better(candidate, best)) {
                    best = candidate;
                    bestSplit = h;
                    bestNormal = normal;
                }
                if (++evaluated % 1000 == 0 && progress) {
                    if (progress->cancelled()) {
                        triangles.clear();
                        return false;
                    }
                    progress->set(double(evaluated) / total);
                }
            }
            tables.entry(i, j) = Entry{best, bestNormal};
            tables.split(i, j) = bestSplit;
        }
    }

    emitTriangles(tables, n, triangles);
    return true;
}

} // namespace vxGeom
