#include "UntangleQuads.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "DirectionFieldGeometry.h"
#include "ElementAttributeSlots.h"
#include "MeshWalks.h"
#include "formwork/spatial/Predicates.h"

using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;
using vxLinear::Point;
using vxLinear::Vector;

namespace {

// The working triangles searched for the nearest point lie within this many edge steps of the
// vertex's anchor: a move goes to the mean of the quad neighbours, less than a quad side away, and
// a quad side spans a few working edges.
constexpr int kSearchRings = 12;

// The scaled Jacobian at corner k of the quad p about the unit normal n.
double cornerJacobian(Point const p[4], int k, Vector const& n) {
    Vector const e1 = p[(k + 1) % 4] - p[k], e2 = p[(k + 3) % 4] - p[k];
    double const scale = e1.length() * e2.length();
    return scale > 0.0 ? vxLinear::dot(vxLinear::cross(e1, e2), n) / scale : 0.0;
}

struct Corner {
    int face;
    int k;
};

Vector surfaceNormal(TopoMeshVertex v) {
    if (!v) return Vector(0.0, 0.0, 0.0);
    vxLinear::Normal const n = vertexNormal(v);
    return n.isValid() ? n.asVector() : Vector(0.0, 0.0, 0.0);
}

bool isCurveEdge(TopoMeshEdge h) { return !h->twin() || getEdgeCurveType(h) != 0; }

// How a vertex may move: over the surface (no boundary or feature edge at it), along its curve
// (two such edges: on a boundary loop or a feature curve), or not at all (a corner of the outline
// or a junction of curves).
enum class Freedom { Surface, Curve, None };

// A curve that turns by more than this at a vertex has a corner there, which stays.
constexpr double kCornerTurnCosine = 0.866; // 30 degrees

// The far ends of the curve edges at v: the boundary and feature edges leaving it and, on the
// boundary, the incoming boundary edge.
std::vector<TopoMeshVertex> curveNeighbours(TopoMeshVertex v) {
    std::vector<TopoMeshVertex> ends;
    TopoMeshEdge const last = forEachOutgoing(v, [&](TopoMeshEdge h) {
        if (isCurveEdge(h)) ends.push_back(h->destination());
    });
    if (last && !last->prev()->twin()) ends.push_back(last->prev()->origin());
    return ends;
}

Freedom freedomOf(TopoMeshVertex v) {
    if (!v) return Freedom::None;
    std::vector<TopoMeshVertex> const ends = curveNeighbours(v);
    if (ends.empty()) return Freedom::Surface;
    if (ends.size() != 2) return Freedom::None;
    Vector in = v->point() - ends[0]->point(), out = ends[1]->point() - v->point();
    double const l = in.length() * out.length();
    return l > 0.0 && vxLinear::dot(in, out) >= kCornerTurnCosine * l ? Freedom::Curve : Freedom::None;
}

Point closestOnSegment(Point const& p, Point const& a, Point const& b) {
    Vector const ab = b - a;
    double const l2 = ab.length2();
    double t = l2 > 0.0 ? vxLinear::dot(p - a, ab) / l2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return a + t * ab;
}

// What the search for the nearest point on the surface reaches from an anchor: the working
// triangles within kSearchRings steps of it (or, along curves, the boundary and feature edges of
// the curve through it), in the order the rings reach them. The working mesh does not change while
// the quads are unfolded, and every place tried for a vertex searches from the same anchor: the
// rings are walked once per anchor and kept, the triangles in one table shared by all anchors.
class SurfaceSearch {
  public:
    // The nearest point to `target` on what is reached from `anchor`, with the working vertex of
    // the nearest triangle or edge nearest to that point (the new anchor).
    Point nearest(TopoMeshVertex anchor, Point const& target, bool alongCurves, TopoMeshVertex& nearestVertex) {
        Reach const& reach = reached(anchor, alongCurves);
        double best = std::numeric_limits<double>::infinity();
        Point result = anchor->point();
        nearestVertex = anchor;
        auto consider = [&](Point const& q, TopoMeshVertex const* corners, Point const* points, int count) {
            double const d2 = (q - target).length2();
            if (!(d2 < best)) return;
            best = d2;
            result = q;
            int k = 0;
            for (int j = 1; j < count; ++j)
                if ((points[j] - q).length2() < (points[k] - q).length2()) k = j;
            nearestVertex = corners[k];
        };
        if (alongCurves) {
            for (Segment const& e : reach.segments)
                consider(closestOnSegment(target, e.points[0], e.points[1]), e.corners, e.points, 2);
            return result;
        }
        for (int t : reach.triangles) {
            Triangle const& tri = triangles[std::size_t(t)];
            consider(vxGeom::closestPointOnTriangle(target, tri.points[0], tri.points[1], tri.points[2]), tri.corners,
                     tri.points, 3);
        }
        return result;
    }

  private:
    struct Triangle {
        TopoMeshVertex corners[3];
        Point points[3];
    };
    struct Segment {
        TopoMeshVertex corners[2];
        Point points[2];
    };
    struct Reach {
        std::vector<int> triangles;    // into `triangles`, in the order reached
        std::vector<Segment> segments; // along curves, in the order reached
    };
    // Entries kept before the store is emptied and started again: a bound on its memory where
    // many quads fold.
    static constexpr std::size_t kKeptEntries = std::size_t(1) << 22;

    Reach const& reached(TopoMeshVertex anchor, bool alongCurves) {
        std::uint64_t const key = anchor.serial() * 2 + (alongCurves ? 1 : 0);
        if (auto const found = reaches.find(key); found != reaches.end()) return found->second;
        if (kept > kKeptEntries) {
            reaches.clear();
            triangles.clear();
            triangleOf.clear();
            kept = 0;
        }
        Reach& reach = reaches[key];
        std::vector<TopoMeshVertex> ring{anchor};
        std::unordered_set<void const*> seenVertices{anchor.get()};
        std::unordered_set<void const*> seenFaces;
        for (int depth = 0; depth <= kSearchRings && !ring.empty(); ++depth) {
            std::vector<TopoMeshVertex> next;
            for (TopoMeshVertex v : ring) {
                if (alongCurves) {
                    // Along the curve through the anchor only, not onto a neighbouring one.
                    for (TopoMeshVertex d : curveNeighbours(v)) {
                        reach.segments.push_back({{v, d}, {v->point(), d->point()}});
                        if (seenVertices.insert(d.get()).second) next.push_back(d);
                    }
                    continue;
                }
                forEachOutgoing(v, [&](TopoMeshEdge h) {
                    TopoMeshVertex const d = h->destination();
                    if (seenVertices.insert(d.get()).second) next.push_back(d);
                    TopoMeshFace const f = h->face();
                    if (!f || !seenFaces.insert(f.get()).second) return;
                    auto const [slot, added] = triangleOf.try_emplace(f.get(), int(triangles.size()));
                    if (added) {
                        TopoMeshEdge const e0 = f->edge();
                        TopoMeshVertex const a = e0->origin(), b = e0->next()->origin(), c = e0->next()->next()->origin();
                        triangles.push_back({{a, b, c}, {a->point(), b->point(), c->point()}});
                    }
                    reach.triangles.push_back(slot->second);
                });
            }
            ring.swap(next);
        }
        kept += reach.triangles.size() + reach.segments.size() + 1;
        return reach;
    }

    std::vector<Triangle> triangles;
    std::unordered_map<void const*, int> triangleOf; // lookup only
    std::unordered_map<std::uint64_t, Reach> reaches; // by anchor serial; lookup only
    std::size_t kept = 0;
};

} // namespace

double quadCornerJacobian(Point const p[4], int k) {
    Vector sum(0.0, 0.0, 0.0);
    for (int i = 0; i < 4; ++i) sum += vxLinear::cross(p[(i + 1) % 4] - p[i], p[(i + 3) % 4] - p[i]);
    double const length = sum.length();
    if (!(length > 0.0)) return -1.0;
    return cornerJacobian(p, k, sum / length);
}

double quadSmallestCorner(vx::vector<Point> const& positions, vx::vector<int> const& face) {
    Point p[4];
    Vector own(0.0, 0.0, 0.0);
    double areas = 0.0;
    for (int k = 0; k < 4; ++k) p[k] = positions[std::size_t(face[std::size_t(k)])];
    for (int k = 0; k < 4; ++k) {
        Vector const c = vxLinear::cross(p[(k + 1) % 4] - p[k], p[(k + 3) % 4] - p[k]);
        own += c;
        areas += c.length();
    }
    if (!(areas > 0.0)) return 1.0;
    // Corner normals that cancel out leave no direction to measure against: a folded quad.
    if (own.length() <= 1e-12 * areas) return -1.0;
    Vector const n = own / own.length();
    double worst = 1.0;
    for (int k = 0; k < 4; ++k) worst = std::min(worst, cornerJacobian(p, k, n));
    return worst;
}

int untangleQuads(vx::vector<Point>& positions, vx::vector<vx::vector<int>> const& faces,
                  vx::vector<TopoMeshVertex> const& anchorsIn, int rounds) {
    std::size_t const n = positions.size();
    vx::vector<TopoMeshVertex> anchors = anchorsIn;
    anchors.resize(n);
    vx::vector<Vector> normals(n);
    for (std::size_t v = 0; v < n; ++v) normals[v] = surfaceNormal(anchors[v]);
    std::vector<std::vector<Corner>> corners(n);
    std::vector<std::vector<int>> neighbours(n);
    auto usable = [n](vx::vector<int> const& face) {
        return face.size() == 4 && std::all_of(face.begin(), face.end(), [n](int v) { return v >= 0 && std::size_t(v) < n; });
    };
    for (std::size_t f = 0; f < faces.size(); ++f) {
        vx::vector<int> const& face = faces[f];
        if (!usable(face)) continue;
        for (int k = 0; k < 4; ++k) {
            std::size_t const v = std::size_t(face[std::size_t(k)]);
            corners[v].push_back({int(f), k});
            for (int j : {face[std::size_t((k + 1) % 4)], face[std::size_t((k + 3) % 4)]})
                if (std::find(neighbours[v].begin(), neighbours[v].end(), j) == neighbours[v].end())
                    neighbours[v].push_back(j);
        }
    }
    SurfaceSearch search;
    // The cell parameterization can put a node several working edges away from the working vertex
    // the layout took it from (at a pair of irregular nodes, where the folds are), and a search
    // from there finds no local repair: the corners of folded quads start from the working vertex
    // nearest to where they are.
    {
        vx::vector<char> reanchored(n, 0);
        for (vx::vector<int> const& face : faces) {
            if (!usable(face) || quadSmallestCorner(positions, face) >= 0.0) continue;
            for (int corner : face) {
                std::size_t const v = std::size_t(corner);
                if (reanchored[v] || !anchors[v]) continue;
                reanchored[v] = 1;
                TopoMeshVertex nearest;
                search.nearest(anchors[v], positions[v], freedomOf(anchors[v]) == Freedom::Curve, nearest);
                if (nearest == anchors[v]) continue;
                anchors[v] = nearest;
                normals[v] = surfaceNormal(nearest);
            }
        }
    }
    auto worstAt = [&](std::size_t v) {
        double worst = 1.0;
        for (Corner const& c : corners[v]) worst = std::min(worst, quadSmallestCorner(positions, faces[std::size_t(c.face)]));
        return worst;
    };

    // The mean length of v's quad edges: the reach of a local repair there.
    auto reach = [&](std::size_t v) {
        double sum = 0.0;
        for (int j : neighbours[v]) sum += (positions[std::size_t(j)] - positions[v]).length();
        return neighbours[v].empty() ? 0.0 : sum / double(neighbours[v].size());
    };
    // Where vertex v would go for `goal`: the nearest point on the surface (or its curve); false
    // when that is no local repair (the point found lies farther than half the vertex's mean edge,
    // or its anchor is not next to it).
    auto trial = [&](std::size_t v, Point const& goal, TopoMeshVertex& anchor, Point& moved) {
        double const limit = 0.5 * reach(v);
        if (!(limit > 0.0) || (anchors[v]->point() - positions[v]).length() > limit) return false;
        moved = search.nearest(anchors[v], goal, freedomOf(anchors[v]) == Freedom::Curve, anchor);
        return (moved - positions[v]).length() <= limit;
    };
    // The places tried for vertex v: towards the mean of its neighbours (all the way, half and a
    // quarter), and a fifth and two fifths of its mean edge in eight directions of the surface's
    // tangent plane there.
    auto goals = [&](std::size_t v) {
        std::vector<Point> to;
        Point mean(0.0, 0.0, 0.0);
        for (int j : neighbours[v]) mean += positions[std::size_t(j)].asVector();
        double const count = double(neighbours[v].size());
        mean = Point(mean.x / count, mean.y / count, mean.z / count);
        for (double t : {1.0, 0.5, 0.25}) to.push_back(positions[v] + t * (mean - positions[v]));
        Vector const normal = normals[v];
        if (!(normal.length() > 0.0)) return to;
        Vector first = vxLinear::cross(normal, std::fabs(normal.x) < 0.9 ? Vector(1.0, 0.0, 0.0) : Vector(0.0, 1.0, 0.0));
        first.normalize();
        Vector const second = vxLinear::cross(normal, first);
        double const r = reach(v);
        for (double share : {0.2, 0.4})
            for (int d = 0; d < 8; ++d) {
                double const a = d * std::numbers::pi / 4.0;
                to.push_back(positions[v] + share * r * (std::cos(a) * first + std::sin(a) * second));
            }
        return to;
    };

    for (int round = 0; round < rounds; ++round) {
        bool moved = false;
        for (std::size_t f = 0; f < faces.size(); ++f) {
            vx::vector<int> const& face = faces[f];
            if (!usable(face) || quadSmallestCorner(positions, face) >= 0.0) continue;
            // Of the quad's movable corners, the one whose move helps its quads most.
            std::size_t bestVertex = n;
            Point bestPosition;
            TopoMeshVertex bestAnchor;
            double bestGain = 0.0;
            for (int k = 0; k < 4; ++k) {
                std::size_t const v = std::size_t(face[std::size_t(k)]);
                if (neighbours[v].empty() || freedomOf(anchors[v]) == Freedom::None) continue;
                Point const old = positions[v];
                double const before = worstAt(v);
                for (Point const& goal : goals(v)) {
                    TopoMeshVertex anchor;
                    Point moved;
                    if (!trial(v, goal, anchor, moved)) continue;
                    positions[v] = moved;
                    double const gain = worstAt(v) - before;
                    Point const candidate = positions[v];
                    positions[v] = old;
                    if (gain > bestGain) {
                        bestGain = gain;
                        bestVertex = v;
                        bestPosition = candidate;
                        bestAnchor = anchor;
                    }
                }
            }
            if (bestVertex < n) {
                positions[bestVertex] = bestPosition;
                anchors[bestVertex] = bestAnchor;
                normals[bestVertex] = surfaceNormal(bestAnchor);
                moved = true;
            }
        }
        if (!moved) break;
    }
    int folded = 0;
    for (vx::vector<int> const& face : faces)
        if (usable(face) && quadSmallestCorner(positions, face) < 0.0) ++folded;
    return folded;
}
