#include "Mapping.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <new>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "ElementAttributeSlots.h"
#include "OriginFollowing.h"

static_assert(std::endian::native == std::endian::little, "the mapping stream is little-endian");

namespace Gridlane {

Stream::~Stream() = default;

Mapping::~Mapping() = default;

// The body every mapping can fall back on: no point maps.
bool Mapping::mapLocation(SurfacePoint const&, SurfacePoint&) const { return false; }

Mapping* Mapping::createFromStream(Stream& stream) { return MappingImp::read(stream).release(); }

namespace {

using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;

constexpr int kOriginRecordBytes = 56;

// The three half-edges of a triangle, from its first; false for a face of another size.
bool triangleEdges(TopoMeshFace face, TopoMeshEdge (&edge)[3]) {
    edge[0] = face->edge();
    if (!edge[0]) return false;
    edge[1] = edge[0]->next();
    edge[2] = edge[1]->next();
    return edge[2]->next() == edge[0];
}

// The seed of every cell: the vertex of the cell whose (u, v) lies nearest to the square's centre
// (the first in mesh order on a tie). Locked corners (negative cells), cells outside the map and
// vertices without an outgoing half-edge are no candidates.
vx::vector<TopoMeshVertex> findSeeds(vxGeom::TopoMesh const& mesh, int cellCount) {
    vx::vector<TopoMeshVertex> seed(static_cast<std::size_t>(cellCount));
    vx::vector<float> best(static_cast<std::size_t>(cellCount), FLT_MAX);
    for (TopoMeshVertex v : mesh.vertices()) {
        int const cell = getVertexCell(v);
        if (cell < 0 || cell >= cellCount || !v->edge()) continue;
        float const du = getVertexCellU(v) - 0.5f;
        float const dv = getVertexCellV(v) - 0.5f;
        float const d = du * du + dv * dv;
        std::size_t const c = static_cast<std::size_t>(cell);
        if (!seed[c] || d < best[c]) {
            seed[c] = v;
            best[c] = d;
        }
    }
    return seed;
}

// A coordinate on a line of the square (0 or 1) moved a float step out of the square, off the
// line; any other value stays.
void stepOffTheSquaresLine(float& x) {
    if (x == 0.0f)
        x = std::nextafter(0.0f, -1.0f);
    else if (x == 1.0f)
        x = std::nextafter(1.0f, 2.0f);
}

// Fills one cell map by a flood over the working mesh's triangles.
class CellMapBuilder {
  public:
    // orientation: the sign of the area in (u, v) of the cell's triangles the right way round, 0
    // when not known yet.
    CellMapBuilder(MappingImp::CellMap& map, MappingSource const& source, FollowedOrigins const& followed, int start,
                   int orientation)
        : m_map(map), m_source(source), m_followed(followed), m_start(start), m_orientation(orientation) {}

    // The faces it reached, labelled with the cell. Without a seed the flood starts from the fans
    // of the cell's corner vertices alone (a cell smaller than the working mesh's triangles holds no
    // vertex of its own).
    vx::vector<TopoMeshFace> fill(TopoMeshVertex seed) {
        vx::vector<TopoMeshFace> queue;
        if (seed) {
            TopoMeshFace const first = seed->edge()->face();
            if (!first) return {};
            queue.push_back(first);
            for (std::size_t j = 0; j < queue.size(); ++j) addTriangle(queue[j], static_cast<int>(j), queue);
        }
        if (!m_source.cornerVertex) return queue;
        for (int k = 0; k < 4; ++k) {
            TopoMeshVertex const corner = m_source.cornerVertex(m_map.cell, k);
            if (!corner || getVertexTableIndex(corner) >= m_start) continue;
            std::size_t const from = queue.size();
            vxGeom::TopoMeshEdgeVertexIterator it(corner);
            it.resetFirstEdge();
            for (TopoMeshEdge h = it.get(); h; h = it.next())
                if (TopoMeshFace const f = h->face(); f && getFaceLabel(f) != m_map.cell) {
                    setFaceLabel(f, m_map.cell);
                    queue.push_back(f);
                }
            for (std::size_t j = from; j < queue.size(); ++j) addTriangle(queue[j], static_cast<int>(j), queue);
        }
        return queue;
    }

  private:
    void addTriangle(TopoMeshFace face, int position, vx::vector<TopoMeshFace>& queue) {
        int const cell = m_map.cell;
        setFaceLabel(face, cell);
        TopoMeshEdge edge[3];
        if (!triangleEdges(face, edge)) return;
        MappingImp::MapTriangle triangle;
        float u[3], v[3];
        for (int k = 0; k < 3; ++k) {
            TopoMeshVertex const q = edge[k]->origin();
            int const scratch = getVertexTableIndex(q);
            if (scratch >= m_start) {
                int const index = scratch - m_start;
                MappingImp::MapVertex const& known = m_map.vertices[static_cast<std::size_t>(index)];
                triangle.index[k] = index;
                u[k] = known.u;
                v[k] = known.v;
                continue;
            }
            double cu = 0.0, cv = 0.0;
            if (!m_source.locate(cell, q, cu, cv)) return;
            MappingImp::MapVertex added;
            added.u = static_cast<float>(cu);
            added.v = static_cast<float>(1.0 - cv);
            keepOffTheSides(q, added.u, added.v);
            vxLinear::Point const& p = q->point();
            // The records follow the vertex to the nearest point of their input faces (see
            // FollowedOrigins): the final mesh is built on the vertex where it is now.
            if (VertexOriginList const* origins = m_followed.of(q)) added.origins = *origins;
            added.x = p.x;
            added.y = p.y;
            added.z = p.z;
            added.fillOrder = position;
            int const index = static_cast<int>(m_map.vertices.size());
            u[k] = added.u;
            v[k] = added.v;
            m_map.vertices.push_back(std::move(added));
            m_working.push_back(q);
            setVertexTableIndex(q, m_start + index);
            triangle.index[k] = index;
        }
        // The flood spreads as from the triangle laid out straight as well: one laid out as a
        // neighbour does can lie off the square, and the triangles beyond it, which the straight
        // layout reaches, may be the ones that cover that part of the square.
        float const straightU[3] = {u[0], u[1], u[2]}, straightV[3] = {v[0], v[1], v[2]};
        MappingImp::MapTriangle const straight = triangle;
        bool const relaid = relayAcrossASide(edge, triangle, u, v, position);
        m_map.triangles.push_back(triangle);
        // The straight layout leaves a wedge between the corner's two places that the relaid
        // triangle does not cover, and a part of the square may lie in it alone. Where one corner
        // was relaid, spares fill only the wedge: from each kept corner whose line to the relaid
        // place has the straight place on the far side from the other kept corner, the triangle of
        // that corner and the two places (they map to the same working vertex, so the wedge maps
        // onto the edge to it). The straight triangle itself would also cover the relaid one's part,
        // deeper inside it where the places differ, and answer there apart from the neighbour's map.
        if (relaid && m_orientation != 0) {
            int changed = -1, count = 0;
            for (int k = 0; k < 3; ++k)
                if (triangle.index[k] != straight.index[k]) {
                    changed = k;
                    ++count;
                }
            int fillers = 0;
            auto orient = [](double au, double av, double bu, double bv, double cu, double cv) {
                return (bu - au) * (cv - av) - (bv - av) * (cu - au);
            };
            // The wedge is the relaid triangle's only where that runs the cell's way round, clear of
            // flat (against the square of its longest side).
            double longest = 0.0;
            for (int k = 0; k < 3; ++k)
                longest = std::max(longest, std::hypot(double(u[(k + 1) % 3]) - u[k], double(v[(k + 1) % 3]) - v[k]));
            double const relaidArea = orient(u[0], v[0], u[1], v[1], u[2], v[2]);
            bool const upright = relaidArea * m_orientation > 1e-6 * longest * longest;
            if (count == 1 && upright) {
                int const k = changed;
                for (int step = 1; step <= 2; ++step) {
                    int const j = (k + step) % 3, o = (k + 3 - step) % 3;
                    double const towardsOther = orient(u[j], v[j], u[k], v[k], u[o], v[o]);
                    double const towardsStraight = orient(u[j], v[j], u[k], v[k], straightU[k], straightV[k]);
                    if (!(towardsOther * towardsStraight < 0.0)) continue;
                    MappingImp::MapTriangle filler = triangle;
                    filler.index[o] = straight.index[k];
                    std::swap(filler.index[j], filler.index[k]); // the way round of the relaid triangle
                    m_spares.push_back(m_map.triangles.size());
                    m_map.triangles.push_back(filler);
                    ++fillers;
                }
            }
            // No wedge (the relaid triangle flat, or more than one corner relaid): the straight
            // triangle whole.
            if (fillers == 0) {
                m_spares.push_back(m_map.triangles.size());
                m_map.triangles.push_back(straight);
            }
        }

        // A triangle that the frame turns over lies in a fold of the coordinates or between two
        // sheets of the working mesh in this frame (see dropBridgingTriangles): the flood goes on
        // from it only across edges whose ends both lie near the square (within kFoldMargin), so
        // that it crosses a fold but does not run along the bridge into the second sheet.
        double const area = (double(u[1]) - u[0]) * (double(v[2]) - v[0]) - (double(v[1]) - v[0]) * (double(u[2]) - u[0]);
        bool const turned = m_orientation != 0 && area * m_orientation < 0.0;
        auto near = [](float a, float b) {
            return a >= -kFoldMargin && a <= 1.0f + kFoldMargin && b >= -kFoldMargin && b <= 1.0f + kFoldMargin;
        };

        // Spread across every edge whose segment overlaps the open unit square in u and in v.
        auto overlaps = [](float const (&a)[3], float const (&b)[3], int k, int l) {
            return std::max(a[k], a[l]) > 0.0f && std::min(a[k], a[l]) < 1.0f && std::max(b[k], b[l]) > 0.0f &&
                   std::min(b[k], b[l]) < 1.0f;
        };
        // And across every edge from a vertex of a chain along a side (the only vertices on the
        // square's lines but its corners, see keepOffTheSides): where the coordinates fold next to
        // the side, the chain's triangles lie beyond it, reached through no edge over the square,
        // and the chain's edges would be missing from the map where the neighbour's has them.
        bool const chains = static_cast<bool>(m_source.isLocked); // else no vertex is known to be a chain's
        auto onAChain = [chains](float const (&a)[3], float const (&b)[3], int k) {
            if (!chains) return false;
            bool const onU = (a[k] == 0.0f || a[k] == 1.0f) && b[k] >= 0.0f && b[k] <= 1.0f;
            bool const onV = (b[k] == 0.0f || b[k] == 1.0f) && a[k] >= 0.0f && a[k] <= 1.0f;
            return onU != onV; // on one line, not at a corner
        };
        for (int k = 0; k < 3; ++k) {
            TopoMeshEdge const twin = edge[k]->twin();
            if (!twin || getFaceLabel(twin->face()) == cell) continue;
            int const l = (k + 1) % 3;
            if (turned && !(near(u[k], v[k]) && near(u[l], v[l]))) continue;
            if (overlaps(u, v, k, l) || (relaid && overlaps(straightU, straightV, k, l)) || onAChain(u, v, k) ||
                onAChain(u, v, l)) {
                setFaceLabel(twin->face(), cell);
                queue.push_back(twin->face());
            }
        }
    }

    // A vertex of the map lies exactly on a side line of the square only where the cell holds it
    // there (its corners, the locked chain along that side, in its own frame or in the frame of the
    // neighbour across the side): queries on a side answer from the edges between such vertices
    // (see mapLocation). Another vertex there (the walk clamps a vertex it hands across a side onto
    // that side, locked chains of other sides included) moves a float step out of the square.
    void keepOffTheSides(TopoMeshVertex q, float& u, float& v) const {
        if (!m_source.isLocked || !m_source.cornerVertex || isCornerOf(m_map.cell, q)) return;
        // Side k of the cell in the map's coordinates (v stored as 1 - v): 0 is v = 1, 1 is u = 1,
        // 2 is v = 0, 3 is u = 0.
        auto held = [&](int side) {
            if (!m_source.isLocked(q)) return false;
            int const home = getVertexHomeCell(q);
            double ou = getVertexCellU(q), ov = getVertexCellV(q);
            if (home != m_map.cell) {
                if (!m_source.neighbour || !m_source.acrossSide || m_source.neighbour(m_map.cell, side) != home)
                    return false;
                m_source.acrossSide(m_map.cell, side, ou, ov);
            }
            float const fu = static_cast<float>(ou), fv = static_cast<float>(1.0 - ov);
            if (fu != u || fv != v) return false;
            // A chain of the cell's own on the side's line is the side's only where the neighbour
            // across it lays the vertex on its own side as well (a feature curve that ends inside
            // the patch is laid along the line towards a corner, not on the quad's edge).
            int const next = m_source.neighbour ? m_source.neighbour(m_map.cell, side) : -1;
            if (home != m_map.cell || next < 0) return true;
            double nu = 0.0, nv = 0.0;
            if (!m_source.locate(next, q, nu, nv)) return false;
            auto edgeValue = [](double x) { return x == 0.0 || x == 1.0; };
            auto within = [](double x) { return x >= 0.0 && x <= 1.0; };
            return (edgeValue(nu) && within(nv)) || (edgeValue(nv) && within(nu));
        };
        bool const alongU = u >= 0.0f && u <= 1.0f, alongV = v >= 0.0f && v <= 1.0f;
        int const sideV = v == 1.0f ? 0 : 2, sideU = u == 1.0f ? 1 : 3;
        bool const onV = alongU && (v == 0.0f || v == 1.0f) && !held(sideV);
        bool const onU = alongV && (u == 0.0f || u == 1.0f) && !held(sideU);
        if (onV) stepOffTheSquaresLine(v);
        if (onU) stepOffTheSquaresLine(u);
    }

    bool isCornerOf(int cell, TopoMeshVertex q) const {
        for (int k = 0; k < 4; ++k)
            if (m_source.cornerVertex(cell, k) == q) return true;
        return false;
    }

    // The length of side `side` of the unit square that the triangle (cell coordinates) straddles:
    // 0 unless its corners lie on both sides of the side's line.
    static double straddledLength(double const (&cu)[3], double const (&cv)[3], int side) {
        bool const acrossU = side == 1 || side == 3;
        double const level = side == 1 || side == 2 ? 1.0 : 0.0;
        double off[3], along[3];
        for (int k = 0; k < 3; ++k) {
            off[k] = (acrossU ? cu[k] : cv[k]) - level;
            along[k] = acrossU ? cv[k] : cu[k];
        }
        if (!(std::min({off[0], off[1], off[2]}) < 0.0 && std::max({off[0], off[1], off[2]}) > 0.0)) return 0.0;
        double lo = HUGE_VAL, hi = -HUGE_VAL;
        for (int k = 0; k < 3; ++k) {
            int const l = (k + 1) % 3;
            if (off[k] == 0.0) {
                lo = std::min(lo, along[k]);
                hi = std::max(hi, along[k]);
            }
            if ((off[k] < 0.0 && off[l] > 0.0) || (off[k] > 0.0 && off[l] < 0.0)) {
                double const t = off[k] / (off[k] - off[l]);
                double const at = along[k] + t * (along[l] - along[k]);
                lo = std::min(lo, at);
                hi = std::max(hi, at);
            }
        }
        return std::max(0.0, std::min(hi, 1.0) - std::max(lo, 0.0));
    }

    // Lays the triangle out as a neighbour's cell map does where the two would lay a corner in a
    // third cell apart (see MappingImp's constructor): for each side whose neighbour holds more of
    // the triangle's corners than this cell (at least one; as many when it is the lower cell), and
    // that the triangle straddles as this cell or that neighbour lays it, the corners in a third
    // cell come in through that neighbour; of several such sides, the one the triangle straddles the
    // most. Those corners then get map vertices of their own for that side. True when it did.
    bool relayAcrossASide(TopoMeshEdge const (&edge)[3], MappingImp::MapTriangle& triangle, float (&u)[3], float (&v)[3],
                          int position) {
        if (!m_source.neighbour || !m_source.acrossSide || !m_source.cornerVertex) return false;
        int const cell = m_map.cell;
        TopoMeshVertex q[3];
        int own[3];
        for (int k = 0; k < 3; ++k) {
            q[k] = edge[k]->origin();
            own[k] = getVertexHomeCell(q[k]);
        }
        double du[3], dv[3];
        for (int k = 0; k < 3; ++k) {
            du[k] = u[k];
            dv[k] = 1.0 - double(v[k]);
        }
        int chosen = -1;
        double most = 0.0;
        double chosenU[3] = {0.0, 0.0, 0.0}, chosenV[3] = {0.0, 0.0, 0.0};
        bool chosenThird[3] = {false, false, false};
        for (int side = 0; side < 4; ++side) {
            int const next = m_source.neighbour(cell, side);
            if (next < 0 || next == cell) continue;
            int here = 0, there = 0;
            bool third[3] = {false, false, false};
            bool anyThird = false;
            for (int k = 0; k < 3; ++k) {
                bool const corner = isCornerOf(cell, q[k]);
                if (!corner && !isCornerOf(next, q[k])) {
                    here += own[k] == cell;
                    there += own[k] == next;
                }
                third[k] = !corner && own[k] != cell && own[k] != next;
                anyThird |= third[k];
            }
            if (!anyThird || there == 0 || here > there || (here == there && cell < next)) continue;
            double ru[3], rv[3];
            bool reached = true;
            for (int k = 0; k < 3 && reached; ++k) {
                ru[k] = du[k];
                rv[k] = dv[k];
                if (!third[k]) continue;
                reached = m_source.locate(next, q[k], ru[k], rv[k]);
                if (reached) m_source.acrossSide(cell, side, ru[k], rv[k]);
            }
            if (!reached) continue;
            double const length = std::max(straddledLength(du, dv, side), straddledLength(ru, rv, side));
            if (length > most) {
                most = length;
                chosen = side;
                for (int k = 0; k < 3; ++k) {
                    chosenU[k] = ru[k];
                    chosenV[k] = rv[k];
                    chosenThird[k] = third[k];
                }
            }
        }
        if (chosen < 0) return false;
        for (int k = 0; k < 3; ++k) {
            if (!chosenThird[k]) continue;
            std::array<int, 4>& alternate = m_alternates.try_emplace(q[k], std::array<int, 4>{-1, -1, -1, -1}).first->second;
            int& index = alternate[std::size_t(chosen)];
            if (index < 0) {
                MappingImp::MapVertex added = m_map.vertices[std::size_t(triangle.index[k])];
                added.u = static_cast<float>(chosenU[k]);
                added.v = static_cast<float>(1.0 - chosenV[k]);
                added.fillOrder = position;
                index = static_cast<int>(m_map.vertices.size());
                m_map.vertices.push_back(std::move(added));
                m_working.push_back(q[k]);
            }
            MappingImp::MapVertex& laid = m_map.vertices[std::size_t(index)];
            keepOffTheSides(q[k], laid.u, laid.v);
            triangle.index[k] = index;
            u[k] = laid.u;
            v[k] = laid.v;
        }
        return true;
    }

  public:
    // The triangles of the map laid out straight where a neighbour's layout was taken over.
    vx::vector<std::size_t> const& spares() const { return m_spares; }
    // The working vertex of each map vertex.
    vx::vector<TopoMeshVertex> const& working() const { return m_working; }

  private:
    MappingImp::CellMap& m_map;
    MappingSource const& m_source;
    FollowedOrigins const& m_followed;
    vx::vector<std::size_t> m_spares;
    vx::vector<TopoMeshVertex> m_working;
    // Per vertex, its map vertices laid out through the neighbour across each side (-1: none).
    std::unordered_map<TopoMeshVertex, std::array<int, 4>> m_alternates;
    int const m_start; // vertex table indices at or above it belong to this cell map
    int const m_orientation;
    static constexpr float kFoldMargin = 0.25f;
};

// ---- queries

struct UV {
    float u, v;
};

// The signed distance of (u, v) to the line through p and q, negative on the left (inside a
// counter-clockwise triangle).
float edgeDistance(float u, float v, UV p, UV q, float length) {
    return ((v - p.v) * (p.u - q.u) + (u - p.u) * (q.v - p.v)) / length;
}

// The largest signed distance of (u, v) to the three edges of a triangle, taken towards the
// outside whichever way round the triangle runs (so a point inside gives a negative value). False
// for a triangle with an edge of zero length or zero area.
bool outsideDistance(float u, float v, UV const (&t)[3], float& distance) {
    float length[3];
    for (int k = 0; k < 3; ++k) {
        UV const p = t[k], q = t[(k + 1) % 3];
        length[k] = std::sqrt((q.v - p.v) * (q.v - p.v) + (p.u - q.u) * (p.u - q.u));
        if (!(length[k] > 0.0f)) return false;
    }
    float const area = (t[1].u - t[0].u) * (t[2].v - t[0].v) - (t[1].v - t[0].v) * (t[2].u - t[0].u);
    if (area == 0.0f || !std::isfinite(area)) return false;
    float const sign = area > 0.0f ? 1.0f : -1.0f;
    distance = -FLT_MAX;
    for (int k = 0; k < 3; ++k)
        distance = std::max(distance, sign * edgeDistance(u, v, t[k], t[(k + 1) % 3], length[k]));
    return true;
}

// The weights of s (beta) and q (gamma) with (u, v) - r = beta (s - r) + gamma (q - r), solving
// first for the weight whose edge runs farther in u.
void barycentric(float u, float v, UV r, UV s, UV q, float& beta, float& gamma) {
    float const pu = u - r.u, pv = v - r.v;
    float const su = s.u - r.u, sv = s.v - r.v;
    float const qu = q.u - r.u, qv = q.v - r.v;
    if (std::fabs(qu) > std::fabs(su)) {
        beta = (pv * qu - pu * qv) / (sv * qu - su * qv);
        gamma = (pu - beta * su) / qu;
    } else {
        gamma = (pv * su - pu * sv) / (qv * su - qu * sv);
        beta = (pu - gamma * qu) / su;
    }
}

// The first record of the list on the face, or null.
VertexOrigin const* recordOnFace(vx::vector<VertexOrigin> const& origins, int face) {
    for (VertexOrigin const& o : origins)
        if (o.point.face == face) return &o;
    return nullptr;
}

// A side of the square in the map's coordinates: the line u = 0, u = 1, v = 0 or v = 1 (0 to 3).
// A vertex lies on it exactly where the cell locked it there: a corner, or a vertex of a chain laid
// along the side (a feature curve or the boundary), whose coordinates are the side's own values.
bool onSideLine(UV p, int line) {
    float const across = line < 2 ? p.u : p.v, along = line < 2 ? p.v : p.u;
    return across == float(line % 2) && along >= 0.0f && along <= 1.0f;
}

// The along coordinate of a point on a side line.
float alongSide(UV p, int line) { return line < 2 ? p.v : p.u; }

// The side line whose inside (its ends left out) holds p, or -1.
int sideInsideOf(UV p) {
    for (int l = 0; l < 4; ++l)
        if (onSideLine(p, l) && alongSide(p, l) > 0.0f && alongSide(p, l) < 1.0f) return l;
    return -1;
}

// Edge k of triangle t (corner k to corner k + 1) runs along a side of the square, both ends locked
// on the side: the piece of the side's chain that the neighbour across it lays out the same way.
bool isSideEdge(UV const (&t)[3], int k, int& line) {
    UV const a = t[k], b = t[(k + 1) % 3];
    for (line = 0; line < 4; ++line)
        if (onSideLine(a, line) && onSideLine(b, line) && alongSide(a, line) != alongSide(b, line)) return true;
    return false;
}

// Drops the triangles that bridge two sheets of the working mesh in one cell's frame. Around a
// node of valence other than 4 the frames of its cells do not close up, so the walk can lay two
// sheets of the working mesh into one frame, apart; the triangles between them turn over or are
// drawn out far beyond their size on the surface, and can span the whole square, where a query
// would take such a triangle, whose corners lie quads apart, for the best. Dropped are the
// triangles whose signed area in (u, v) has the other sign than most of those with a corner in the
// square, and those whose longest side in (u, v), against their longest side in space, is more
// than kStretchLimit times the median of that ratio over the triangles with a corner in the
// square, and those that cover a corner of the square where a vertex of the map sits without
// having that vertex, away from it in space; a triangle of the last two kinds stays where it alone
// covers a part of the square that no other triangle left covers (next to the vertex, a triangle
// over a corner is split at the vertex where its parts can answer). Triangles of zero area answer
// no query and stay; so do the vertices.
// The sign of the area in (u, v) of most of the cell map's triangles with a corner in the square
// (the way round of the cell's frame); 0 on a tie.
int orientationOf(MappingImp::CellMap const& map, vx::vector<std::uint8_t> const* spare = nullptr) {
    long balance = 0;
    for (std::size_t j = 0; j < map.triangles.size(); ++j) {
        if (spare && (*spare)[j]) continue;
        MappingImp::MapTriangle const& t = map.triangles[j];
        MappingImp::MapVertex const* c[3];
        bool inSquare = false;
        for (int k = 0; k < 3; ++k) {
            c[k] = &map.vertices[static_cast<std::size_t>(t.index[k])];
            inSquare |= c[k]->u >= 0.0f && c[k]->u <= 1.0f && c[k]->v >= 0.0f && c[k]->v <= 1.0f;
        }
        if (!inSquare) continue;
        double const a = (double(c[1]->u) - c[0]->u) * (double(c[2]->v) - c[0]->v) -
                         (double(c[1]->v) - c[0]->v) * (double(c[2]->u) - c[0]->u);
        balance += a > 0.0 ? 1 : (a < 0.0 ? -1 : 0);
    }
    return balance > 0 ? 1 : (balance < 0 ? -1 : 0);
}

// Some input face holds an origin record of each of the three vertices.
bool shareAnInputFace(MappingImp::MapVertex const& a, MappingImp::MapVertex const& b, MappingImp::MapVertex const& c) {
    auto has = [](MappingImp::MapVertex const& m, int face) {
        return std::any_of(m.origins.begin(), m.origins.end(), [face](VertexOrigin const& o) { return o.point.face == face; });
    };
    return std::any_of(a.origins.begin(), a.origins.end(),
                       [&](VertexOrigin const& o) { return has(b, o.point.face) && has(c, o.point.face); });
}

// Whether triangle j of the map holds a part of the square that no other triangle left (`gone`
// unset) covers: a point strictly inside j and inside the square that lies `margin` or more
// outside every other triangle. Where such a part exists and is not all of j
// inside the square, its edge runs along an edge of another triangle that no neighbour across it
// continues (a border of the sheets left), so the part is looked for just beyond each such edge:
// along it, between the stretches the other triangles cover, and also at the centre of j inside
// the square. Triangles of zero area cover nothing. `margin` is a distance in the square's
// coordinates (relative to the cell).
bool holdsAGap(MappingImp::CellMap const& map, std::size_t j, vx::vector<std::uint8_t> const& gone, double margin) {
    struct P2 {
        double u, v;
    };
    auto at = [&map](MappingImp::MapTriangle const& t, int k) {
        MappingImp::MapVertex const& m = map.vertices[static_cast<std::size_t>(t.index[k])];
        return P2{m.u, m.v};
    };
    auto cross = [](P2 a, P2 b, P2 c) { return (b.u - a.u) * (c.v - a.v) - (b.v - a.v) * (c.u - a.u); };
    // The three edge lines of a triangle as n . p + c, positive outside, n of unit length; false for
    // a triangle of zero area or with an edge of zero length.
    struct Lines {
        double nu[3], nv[3], c[3];
    };
    auto linesOf = [&](MappingImp::MapTriangle const& t, Lines& l) {
        P2 const p[3] = {at(t, 0), at(t, 1), at(t, 2)};
        double const area = cross(p[0], p[1], p[2]);
        if (!(area != 0.0) || !std::isfinite(area)) return false;
        double const sign = area > 0.0 ? 1.0 : -1.0;
        for (int k = 0; k < 3; ++k) {
            P2 const a = p[k], b = p[(k + 1) % 3];
            double const length = std::hypot(b.u - a.u, b.v - a.v);
            if (!(length > 0.0)) return false;
            l.nu[k] = sign * (b.v - a.v) / length;
            l.nv[k] = -sign * (b.u - a.u) / length;
            l.c[k] = -(l.nu[k] * a.u + l.nv[k] * a.v);
        }
        return true;
    };
    auto outside = [](Lines const& l, double u, double v) {
        return std::max({l.nu[0] * u + l.nv[0] * v + l.c[0], l.nu[1] * u + l.nv[1] * v + l.c[1],
                         l.nu[2] * u + l.nv[2] * v + l.c[2]});
    };
    Lines mine;
    if (!linesOf(map.triangles[j], mine)) return false;
    // j inside the square, clipped: the part a gap can lie in.
    vx::vector<P2> part = {at(map.triangles[j], 0), at(map.triangles[j], 1), at(map.triangles[j], 2)};
    for (int side = 0; side < 4 && !part.empty(); ++side) {
        auto off = [side](P2 p) { return side == 0 ? -p.u : side == 1 ? p.u - 1.0 : side == 2 ? -p.v : p.v - 1.0; };
        vx::vector<P2> clipped;
        for (std::size_t k = 0; k < part.size(); ++k) {
            P2 const a = part[k], b = part[(k + 1) % part.size()];
            double const fa = off(a), fb = off(b);
            if (fa <= 0.0) clipped.push_back(a);
            if ((fa < 0.0 && fb > 0.0) || (fa > 0.0 && fb < 0.0)) {
                double const s = fa / (fa - fb);
                clipped.push_back(P2{a.u + s * (b.u - a.u), a.v + s * (b.v - a.v)});
            }
        }
        part = std::move(clipped);
    }
    if (part.size() < 3) return false;
    double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
    P2 centre{0.0, 0.0};
    for (P2 const& p : part) {
        lo[0] = std::min(lo[0], p.u), hi[0] = std::max(hi[0], p.u);
        lo[1] = std::min(lo[1], p.v), hi[1] = std::max(hi[1], p.v);
        centre.u += p.u / double(part.size());
        centre.v += p.v / double(part.size());
    }
    // The other triangles left that reach the part's box.
    vx::vector<std::size_t> others;
    vx::vector<Lines> lines;
    for (std::size_t i = 0; i < map.triangles.size(); ++i) {
        if (i == j || gone[i]) continue;
        MappingImp::MapTriangle const& t = map.triangles[i];
        double tlo[2] = {HUGE_VAL, HUGE_VAL}, thi[2] = {-HUGE_VAL, -HUGE_VAL};
        for (int k = 0; k < 3; ++k) {
            P2 const p = at(t, k);
            tlo[0] = std::min(tlo[0], p.u), thi[0] = std::max(thi[0], p.u);
            tlo[1] = std::min(tlo[1], p.v), thi[1] = std::max(thi[1], p.v);
        }
        if (tlo[0] > hi[0] + margin || thi[0] < lo[0] - margin || tlo[1] > hi[1] + margin || thi[1] < lo[1] - margin)
            continue;
        Lines l;
        if (!linesOf(t, l)) continue;
        others.push_back(i);
        lines.push_back(l);
    }
    auto covered = [&](double u, double v) {
        for (Lines const& l : lines)
            if (outside(l, u, v) < margin) return true;
        return false;
    };
    auto gapAt = [&](double u, double v) {
        return u >= 0.0 && u <= 1.0 && v >= 0.0 && v <= 1.0 && outside(mine, u, v) < 0.0 && !covered(u, v);
    };
    if (gapAt(centre.u, centre.v)) return true;
    // An edge is continued where another of these triangles has it with its third corner on the
    // other side.
    auto key = [](int a, int b) {
        return (std::uint64_t(std::uint32_t(std::min(a, b))) << 32) | std::uint32_t(std::max(a, b));
    };
    std::unordered_map<std::uint64_t, vx::vector<std::pair<std::size_t, double>>> sideOf;
    for (std::size_t n = 0; n < others.size(); ++n) {
        MappingImp::MapTriangle const& t = map.triangles[others[n]];
        for (int k = 0; k < 3; ++k)
            sideOf[key(t.index[k], t.index[(k + 1) % 3])].push_back(
                {n, cross(at(t, k), at(t, (k + 1) % 3), at(t, (k + 2) % 3))});
    }
    // Where the linear function f0 + s (f1 - f0) of s in [0, 1] stays below `limit`: narrows [a, b].
    auto below = [](double f0, double f1, double limit, double& a, double& b) {
        double const slope = f1 - f0;
        if (slope == 0.0) {
            if (!(f0 < limit)) b = a - 1.0;
            return;
        }
        double const s = (limit - f0) / slope;
        if (slope > 0.0)
            b = std::min(b, s);
        else
            a = std::max(a, s);
    };
    double const step = 1.5 * margin;
    for (std::size_t n = 0; n < others.size(); ++n) {
        MappingImp::MapTriangle const& t = map.triangles[others[n]];
        Lines const& l = lines[n];
        for (int k = 0; k < 3; ++k) {
            P2 const a = at(t, k), b = at(t, (k + 1) % 3);
            double const side = cross(a, b, at(t, (k + 2) % 3));
            bool continued = false;
            for (auto const& [m, there] : sideOf[key(t.index[k], t.index[(k + 1) % 3])])
                continued |= m != n && there * side < 0.0;
            if (continued) continue;
            // The edge moved `step` outwards, from s = 0 to s = 1.
            P2 const from{a.u + step * l.nu[k], a.v + step * l.nv[k]}, to{b.u + step * l.nu[k], b.v + step * l.nv[k]};
            double first = 0.0, last = 1.0;
            for (int e = 0; e < 3; ++e)
                below(mine.nu[e] * from.u + mine.nv[e] * from.v + mine.c[e], mine.nu[e] * to.u + mine.nv[e] * to.v + mine.c[e],
                      0.0, first, last);
            below(-from.u, -to.u, 0.0, first, last);
            below(from.u - 1.0, to.u - 1.0, 0.0, first, last);
            below(-from.v, -to.v, 0.0, first, last);
            below(from.v - 1.0, to.v - 1.0, 0.0, first, last);
            if (!(first < last)) continue;
            vx::vector<std::pair<double, double>> cover;
            for (Lines const& o : lines) {
                double a0 = first, b0 = last;
                for (int e = 0; e < 3 && a0 < b0; ++e)
                    below(o.nu[e] * from.u + o.nv[e] * from.v + o.c[e], o.nu[e] * to.u + o.nv[e] * to.v + o.c[e], margin, a0, b0);
                if (a0 < b0) cover.push_back({a0, b0});
            }
            std::sort(cover.begin(), cover.end());
            double reached = first;
            auto tryGap = [&](double s0, double s1) {
                double const s = 0.5 * (s0 + s1);
                return s1 > s0 && gapAt(from.u + s * (to.u - from.u), from.v + s * (to.v - from.v));
            };
            for (auto const& [c0, c1] : cover) {
                if (c0 > reached && tryGap(reached, c0)) return true;
                reached = std::max(reached, c1);
            }
            if (reached < last && tryGap(reached, last)) return true;
        }
    }
    return false;
}

// Spares (the straight layouts of triangles taken over from a neighbour) go unless one alone
// covers a part of the square, as the triangles over held corners do.
void dropBridgingTriangles(MappingImp::CellMap& map, vx::vector<std::size_t> const& spares) {
    vx::vector<std::uint8_t> spare(map.triangles.size(), 0);
    for (std::size_t j : spares) spare[j] = 1;
    constexpr double kStretchLimit = 8.0;
    // A point lies strictly inside a triangle when each of its barycentric weights is above this.
    constexpr double kStrictlyInside = 1e-6;
    auto corner = [&map](MappingImp::MapTriangle const& t, int k) -> MappingImp::MapVertex const& {
        return map.vertices[static_cast<std::size_t>(t.index[k])];
    };
    auto area = [&](MappingImp::MapTriangle const& t) {
        MappingImp::MapVertex const &a = corner(t, 0), &b = corner(t, 1), &c = corner(t, 2);
        return (double(b.u) - a.u) * (double(c.v) - a.v) - (double(b.v) - a.v) * (double(c.u) - a.u);
    };
    // Longest side in (u, v) over longest side in space; -1 for a triangle of no size in space.
    auto stretch = [&](MappingImp::MapTriangle const& t) {
        double inPlane = 0.0, inSpace = 0.0;
        for (int k = 0; k < 3; ++k) {
            MappingImp::MapVertex const &a = corner(t, k), &b = corner(t, (k + 1) % 3);
            inPlane = std::max(inPlane, std::hypot(double(b.u) - a.u, double(b.v) - a.v));
            inSpace = std::max(inSpace, std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) +
                                                  (b.z - a.z) * (b.z - a.z)));
        }
        return inSpace > 0.0 ? inPlane / inSpace : -1.0;
    };
    auto inSquare = [&](MappingImp::MapTriangle const& t) {
        for (int k = 0; k < 3; ++k) {
            MappingImp::MapVertex const& m = corner(t, k);
            if (m.u >= 0.0f && m.u <= 1.0f && m.v >= 0.0f && m.v <= 1.0f) return true;
        }
        return false;
    };
    int const balance = orientationOf(map, &spare);
    vx::vector<double> ratios;
    for (std::size_t j = 0; j < map.triangles.size(); ++j)
        if (!spare[j] && inSquare(map.triangles[j]))
            if (double const r = stretch(map.triangles[j]); r > 0.0) ratios.push_back(r);
    double limit = HUGE_VAL;
    if (!ratios.empty()) {
        auto const middle = ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2);
        std::nth_element(ratios.begin(), middle, ratios.end());
        limit = kStretchLimit * *middle;
    }
    // The square's corners where a vertex of the map sits (a corner vertex of the cell): the fan of
    // that vertex covers the corner, so another triangle over it comes from another sheet, and it
    // would win a query there (the corner lies inside it, on the fan's edges).
    static constexpr float kSquare[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
    // Only a triangle away from the corner vertex in space (farther from it than twice the longest
    // side of its fan) counts: a triangle next to it can cover the corner where taking the vertex
    // there folded its fan.
    bool cornerHeld[4] = {false, false, false, false};
    MappingImp::MapVertex const* held[4] = {nullptr, nullptr, nullptr, nullptr};
    for (MappingImp::MapVertex const& m : map.vertices)
        for (int k = 0; k < 4; ++k)
            if (!held[k] && m.u == kSquare[k][0] && m.v == kSquare[k][1]) held[k] = &m;
    auto distance = [](MappingImp::MapVertex const& a, MappingImp::MapVertex const& b) {
        return std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z));
    };
    double fanReach[4] = {0.0, 0.0, 0.0, 0.0};
    for (MappingImp::MapTriangle const& t : map.triangles)
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < 3; ++i)
                if (held[k] && &corner(t, i) == held[k])
                    for (int j = 0; j < 3; ++j)
                        fanReach[k] = std::max(fanReach[k], distance(corner(t, j), corner(t, (j + 1) % 3)));
    for (int k = 0; k < 4; ++k) cornerHeld[k] = held[k] && fanReach[k] > 0.0;
    // The held corner that lies strictly inside the triangle, which does not have its vertex (-1:
    // none); `far` tells whether the triangle lies away from the vertex in space.
    auto coveredHeldCorner = [&](MappingImp::MapTriangle const& t, bool& far) {
        double const whole = area(t);
        if (whole == 0.0) return -1;
        for (int k = 0; k < 4; ++k) {
            if (!cornerHeld[k]) continue;
            bool atTheCorner = false;
            double smallest = 1.0;
            for (int i = 0; i < 3; ++i) {
                MappingImp::MapVertex const &a = corner(t, i), &b = corner(t, (i + 1) % 3);
                atTheCorner |= a.u == kSquare[k][0] && a.v == kSquare[k][1];
                double const part = (double(b.u) - a.u) * (kSquare[k][1] - double(a.v)) -
                                    (double(b.v) - a.v) * (kSquare[k][0] - double(a.u));
                smallest = std::min(smallest, part / whole);
            }
            if (atTheCorner || !(smallest > kStrictlyInside)) continue;
            double nearest = HUGE_VAL;
            for (int i = 0; i < 3; ++i) nearest = std::min(nearest, distance(corner(t, i), *held[k]));
            far = nearest > 2.0 * fanReach[k];
            return k;
        }
        return -1;
    };
    auto overlapsAHeldCorner = [&](MappingImp::MapTriangle const& t) {
        bool far = false;
        return coveredHeldCorner(t, far) >= 0 && far;
    };
    // A triangle with a corner vertex of the cell at the square's corner belongs to that vertex's
    // fan, which the corner covers, even when taking the vertex to the corner turned it over.
    auto atAHeldCorner = [&](MappingImp::MapTriangle const& t) {
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 4; ++k)
                if (cornerHeld[k] && corner(t, i).u == kSquare[k][0] && corner(t, i).v == kSquare[k][1]) return true;
        return false;
    };
    auto const turnedOver = [&](MappingImp::MapTriangle const& t) {
        double const a = area(t);
        return (balance > 0 ? a < 0.0 : (balance < 0 && a > 0.0)) && !atAHeldCorner(t);
    };
    // A triangle over a held corner, away from its vertex, goes unless it alone covers a part of
    // the square: where the walk lays the vertices next to a corner node outside the square (round
    // a node on the boundary whose cells share little of the surface), it is the cell's own sheet,
    // and without it that part of the quad would map nowhere.
    vx::vector<std::uint8_t> gone(map.triangles.size(), 0);
    vx::vector<std::size_t> overCorners;
    // A triangle drawn out against its size in space goes too, unless it alone covers a part of the
    // square: where the coordinates spread a patch of small triangles (a crowded spot of the
    // working mesh) over a normal part of the square, those triangles are the cell's own sheet.
    // A triangle with an edge along a side of the square stays whatever else it is: a query on the
    // side answers from that edge (see mapLocation), which the neighbour across the side holds too,
    // also where the coordinates fold next to the side and turn the triangle over.
    auto holdsSideEdge = [&](MappingImp::MapTriangle const& t) {
        UV const c[3] = {{corner(t, 0).u, corner(t, 0).v}, {corner(t, 1).u, corner(t, 1).v}, {corner(t, 2).u, corner(t, 2).v}};
        int line = 0;
        for (int k = 0; k < 3; ++k)
            if (isSideEdge(c, k, line)) return true;
        return false;
    };
    for (std::size_t j = 0; j < map.triangles.size(); ++j) {
        if (holdsSideEdge(map.triangles[j])) continue;
        if (turnedOver(map.triangles[j]))
            gone[j] = 1;
        else if (spare[j] || stretch(map.triangles[j]) > limit || overlapsAHeldCorner(map.triangles[j]))
            overCorners.push_back(j);
    }
    for (std::size_t j : overCorners) gone[j] = 1;
    // Covering is tried first at a grid of the square and, for a triangle smaller than its spacing,
    // inside the triangle itself: at its centroid and half way from there to each corner, with no
    // other triangle left within kInsideTolerance of the point.
    constexpr int kCoverageSamples = 12;
    auto triangleUV = [&](std::size_t i, UV (&c)[3]) {
        MappingImp::MapTriangle const& t = map.triangles[i];
        for (int k = 0; k < 3; ++k) c[k] = UV{corner(t, k).u, corner(t, k).v};
    };
    auto aloneAtASample = [&](std::size_t j) {
        UV c[3];
        triangleUV(j, c);
        auto alone = [&](float u, float v) {
            float d = 0.0f;
            if (!(u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f) || !outsideDistance(u, v, c, d) || !(d < 0.0f))
                return false;
            for (std::size_t i = 0; i < map.triangles.size(); ++i) {
                if (i == j || gone[i]) continue;
                UV e[3];
                triangleUV(i, e);
                if (outsideDistance(u, v, e, d) && d < MappingImp::kInsideTolerance) return false;
            }
            return true;
        };
        for (int a = 0; a <= kCoverageSamples; ++a)
            for (int b = 0; b <= kCoverageSamples; ++b)
                if (alone(float(a) / kCoverageSamples, float(b) / kCoverageSamples)) return true;
        float const cu = (c[0].u + c[1].u + c[2].u) / 3.0f, cv = (c[0].v + c[1].v + c[2].v) / 3.0f;
        if (alone(cu, cv)) return true;
        for (int k = 0; k < 3; ++k)
            if (alone((cu + c[k].u) / 2.0f, (cv + c[k].v) / 2.0f)) return true;
        return false;
    };
    for (std::size_t j : overCorners)
        if (aloneAtASample(j)) gone[j] = 0;
    // Then a part of the square thinner than the samples' spacing, which a triangle left out alone
    // held, is looked for exactly (see holdsAGap) and the triangle stays for it; a part thinner than
    // kGapMargin of the square is no gap. Not so for a triangle that reaches a corner of the square
    // (within twice kInsideTolerance): next to a corner the map runs on from the corner's answer
    // (see mapLocation), which the cells round the node give alike only from the triangles the
    // samples keep.
    constexpr double kGapMargin = 1e-5;
    auto reachesACorner = [&](std::size_t j) {
        UV c[3];
        triangleUV(j, c);
        for (float const u : {0.0f, 1.0f})
            for (float const v : {0.0f, 1.0f}) {
                float d = 0.0f;
                if (outsideDistance(u, v, c, d) && d < 2.0f * MappingImp::kInsideTolerance) return true;
            }
        return false;
    };
    for (std::size_t j : overCorners)
        if (gone[j] && !reachesACorner(j) && holdsAGap(map, j, gone, kGapMargin)) gone[j] = 0;
    std::size_t kept = 0;
    for (std::size_t j = 0; j < map.triangles.size(); ++j)
        if (!gone[j]) map.triangles[kept++] = map.triangles[j];
    map.triangles.resize(kept);

    // A triangle next to a held corner vertex that covers the corner without having the vertex
    // (where the vertex's fan does not reach round the corner) is split at the vertex: the corner
    // then answers with the vertex, and the points round it blend towards it, while the three parts
    // cover what the triangle covered.
    std::size_t const listed = map.triangles.size();
    for (std::size_t i = 0; i < listed; ++i) {
        bool far = false;
        int const k = coveredHeldCorner(map.triangles[i], far);
        if (k < 0) continue;
        int const centre = static_cast<int>(held[k] - map.vertices.data());
        MappingImp::MapTriangle const whole = map.triangles[i];
        // A query blends the corners' records on an input face they share: every part needs one.
        bool answers = true;
        for (int j = 0; j < 3 && answers; ++j)
            answers = shareAnInputFace(*held[k], corner(whole, (j + 1) % 3), corner(whole, (j + 2) % 3));
        if (!answers) continue;
        for (int j = 0; j < 3; ++j) {
            MappingImp::MapTriangle part = whole;
            part.index[j] = centre;
            if (j == 0)
                map.triangles[i] = part;
            else
                map.triangles.push_back(part);
        }
    }
}

// The side of the cell (0 to 3) whose line in the map's coordinates is line `line` of
// isSideEdge (u = 0, u = 1, v = 0, v = 1; v stored as 1 - v).
int sideOfLine(int line) {
    static constexpr int kSide[4] = {3, 1, 2, 0};
    return kSide[line];
}

// A query on a side answers from an edge along it (see mapLocation); that is continuous only where
// the cell across the side holds the same edge of the working mesh along its side back to this
// cell. Where it does not (the walk laid vertices onto the line that the neighbour lays elsewhere,
// or a feature curve that ends inside a patch is laid along a side it does not run on), the ends of
// the edge move a float step out of the square, off the line (a corner of the square stays: the
// corner vertex answers there), and the query falls back on the triangle over the point. Moving an
// end can part another edge from its counterpart, so this repeats until every edge left along a
// side has one (or lies on the boundary of the layout).
void keepSideEdgesBothCellsHold(MappingImp::CellMaps& maps, vx::vector<vx::vector<TopoMeshVertex>> const& working,
                                MappingSource const& source) {
    if (!source.neighbour) return;
    struct SideEdge {
        TopoMeshVertex a, b;
        int ia, ib, side;
    };
    auto sideEdgesOf = [&](std::size_t i) {
        vx::vector<SideEdge> edges;
        MappingImp::CellMap const& map = *maps[i];
        vx::vector<TopoMeshVertex> const& w = working[i];
        for (MappingImp::MapTriangle const& t : map.triangles) {
            UV c[3];
            for (int k = 0; k < 3; ++k) {
                MappingImp::MapVertex const& m = map.vertices[static_cast<std::size_t>(t.index[k])];
                c[k] = UV{m.u, m.v};
            }
            for (int k = 0; k < 3; ++k) {
                int line = 0;
                if (!isSideEdge(c, k, line)) continue;
                int const ia = t.index[k], ib = t.index[(k + 1) % 3];
                edges.push_back({w[static_cast<std::size_t>(ia)], w[static_cast<std::size_t>(ib)], ia, ib, sideOfLine(line)});
            }
        }
        return edges;
    };
    vx::vector<vx::vector<SideEdge>> edges(maps.size());
    for (std::size_t i = 0; i < maps.size(); ++i)
        if (working[i].size() == maps[i]->vertices.size()) edges[i] = sideEdgesOf(i);
    auto isSquareCorner = [](MappingImp::MapVertex const& m) {
        return (m.u == 0.0f || m.u == 1.0f) && (m.v == 0.0f || m.v == 1.0f);
    };
    int const count = static_cast<int>(maps.size());
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t i = 0; i < maps.size(); ++i) {
            bool moved = false;
            for (SideEdge const& e : edges[i]) {
                int const next = source.neighbour(int(i), e.side);
                if (next < 0 || next >= count) continue;
                bool held = false;
                for (SideEdge const& f : edges[static_cast<std::size_t>(next)])
                    if (((f.a == e.a && f.b == e.b) || (f.a == e.b && f.b == e.a)) && source.neighbour(next, f.side) == int(i)) {
                        held = true;
                        break;
                    }
                if (held) continue;
                for (int end : {e.ia, e.ib}) {
                    MappingImp::MapVertex& m = maps[i]->vertices[static_cast<std::size_t>(end)];
                    if (!isSquareCorner(m)) {
                        stepOffTheSquaresLine(e.side == 1 || e.side == 3 ? m.u : m.v);
                        moved = true;
                    }
                }
            }
            if (moved) {
                edges[i] = sideEdgesOf(i);
                changed = true;
            }
        }
    }
}

// ---- stream items

bool put(Stream& stream, void const* data, int bytes) { return stream.write(data, bytes) == bytes; }
bool putInt(Stream& stream, std::int32_t value) { return put(stream, &value, 4); }

bool get(Stream& stream, void* data, int bytes) { return stream.read(data, bytes) == bytes; }
bool getInt(Stream& stream, std::int32_t& value) { return get(stream, &value, 4); }
// A count in [0, cap).
bool getCount(Stream& stream, int cap, int& count) {
    std::int32_t value = 0;
    if (!getInt(stream, value) || value < 0 || value >= cap) return false;
    count = value;
    return true;
}

void packOrigin(VertexOrigin const& o, unsigned char (&bytes)[kOriginRecordBytes]) {
    std::memset(bytes, 0, sizeof bytes);
    std::int32_t const face = o.point.face;
    double const values[5] = {o.point.u, o.point.v, o.point.x, o.point.y, o.point.z};
    std::memcpy(bytes, &face, 4);
    std::memcpy(bytes + 8, values, sizeof values);
    bytes[48] = o.marked ? 1 : 0;
}

VertexOrigin unpackOrigin(unsigned char const (&bytes)[kOriginRecordBytes]) {
    VertexOrigin o;
    std::int32_t face = 0;
    double values[5];
    std::memcpy(&face, bytes, 4);
    std::memcpy(values, bytes + 8, sizeof values);
    o.point.face = face;
    o.point.u = values[0];
    o.point.v = values[1];
    o.point.x = values[2];
    o.point.y = values[3];
    o.point.z = values[4];
    o.marked = bytes[48] != 0;
    return o;
}

bool writeVertex(Stream& stream, MappingImp::MapVertex const& vertex) {
    double const position[3] = {vertex.x, vertex.y, vertex.z};
    if (!put(stream, &vertex.u, 4) || !put(stream, &vertex.v, 4) || !put(stream, position, 24) ||
        !putInt(stream, vertex.fillOrder) || !putInt(stream, static_cast<std::int32_t>(vertex.origins.size())))
        return false;
    unsigned char bytes[kOriginRecordBytes];
    for (VertexOrigin const& o : vertex.origins) {
        packOrigin(o, bytes);
        if (!put(stream, bytes, kOriginRecordBytes)) return false;
    }
    return true;
}

bool finite(double value) { return std::isfinite(value); }

// One vertex, its values checked on their own: finite coordinates and positions, a fill order
// that does not go back (`fillOrder` holds the previous vertex's, -1 before the first), origin
// records with finite values on a face index that is not negative, their face coordinates within
// [-2, 2].
bool readVertex(Stream& stream, MappingImp::MapVertex& vertex, int& fillOrder) {
    double position[3];
    int originCount = 0;
    if (!get(stream, &vertex.u, 4) || !get(stream, &vertex.v, 4) || !get(stream, position, 24) ||
        !getInt(stream, vertex.fillOrder) || !getCount(stream, MappingImp::kMaxOriginsPerVertex, originCount))
        return false;
    if (!finite(vertex.u) || !finite(vertex.v) || !std::all_of(position, position + 3, finite)) return false;
    // The flood fill adds vertices in queue order.
    if (vertex.fillOrder < std::max(fillOrder, 0)) return false;
    fillOrder = vertex.fillOrder;
    vertex.x = position[0];
    vertex.y = position[1];
    vertex.z = position[2];
    unsigned char bytes[kOriginRecordBytes];
    for (int k = 0; k < originCount; ++k) {
        // Grown record by record: memory follows the bytes the stream really holds.
        if (!get(stream, bytes, kOriginRecordBytes)) return false;
        VertexOrigin const o = unpackOrigin(bytes);
        // Corner coordinates in an input face lie in [-1, 1] (the circle layout), and points inside
        // a face blend them; twice that leaves room for a curve point placed a little off its face.
        if (o.point.face < 0 || !(std::fabs(o.point.u) <= 2.0) || !(std::fabs(o.point.v) <= 2.0) ||
            !finite(o.point.x) || !finite(o.point.y) || !finite(o.point.z))
            return false;
        vertex.origins.push_back(o);
    }
    return true;
}

// One cell map; `index` is its place in the stream, which the writer gives as its cell. Triangle
// corners must name distinct vertices of the map.
bool readCellMap(Stream& stream, int index, MappingImp::CellMap& map) {
    int triangleCount = 0, vertexCount = 0;
    if (!getInt(stream, map.cell) || map.cell != index ||
        !getCount(stream, MappingImp::kMaxTrianglesPerCell, triangleCount))
        return false;
    for (int t = 0; t < triangleCount; ++t) {
        MappingImp::MapTriangle triangle;
        if (!get(stream, triangle.index, 12)) return false;
        map.triangles.push_back(triangle);
    }
    if (!getCount(stream, MappingImp::kMaxVerticesPerCell, vertexCount)) return false;
    int fillOrder = -1;
    for (int i = 0; i < vertexCount; ++i) {
        map.vertices.emplace_back();
        if (!readVertex(stream, map.vertices.back(), fillOrder)) return false;
    }
    for (MappingImp::MapTriangle const& t : map.triangles) {
        int const a = t.index[0], b = t.index[1], c = t.index[2];
        if (std::min({a, b, c}) < 0 || std::max({a, b, c}) >= vertexCount || a == b || b == c || c == a) return false;
    }
    return true;
}

// The origin records place the map vertices on the input surface, which the working mesh
// follows: every record lies in the box of the map vertices' positions, widened by that box's
// diagonal. A record far outside it (a flipped exponent) would make a query answer with it.
bool originsNearVertices(MappingImp::CellMaps const& maps) {
    double lo[3] = {DBL_MAX, DBL_MAX, DBL_MAX}, hi[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
    bool any = false;
    for (auto const& map : maps)
        for (MappingImp::MapVertex const& v : map->vertices) {
            double const p[3] = {v.x, v.y, v.z};
            for (int axis = 0; axis < 3; ++axis) {
                lo[axis] = std::min(lo[axis], p[axis]);
                hi[axis] = std::max(hi[axis], p[axis]);
            }
            any = true;
        }
    if (!any) return true;
    double const diagonal = std::hypot(hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]);
    // Positions equal up to rounding pass also when the box has no extent.
    double const margin = diagonal + 1e-9 * std::max({std::fabs(lo[0]), std::fabs(lo[1]), std::fabs(lo[2]),
                                                      std::fabs(hi[0]), std::fabs(hi[1]), std::fabs(hi[2]), 1.0});
    if (!std::isfinite(margin)) return false;
    for (auto const& map : maps)
        for (MappingImp::MapVertex const& v : map->vertices)
            for (VertexOrigin const& o : v.origins) {
                double const p[3] = {o.point.x, o.point.y, o.point.z};
                for (int axis = 0; axis < 3; ++axis)
                    if (p[axis] < lo[axis] - margin || p[axis] > hi[axis] + margin) return false;
            }
    return true;
}

} // namespace

static_assert(sizeof(MappingImp::MapTriangle) == 12, "a triangle goes out as three int32");

MappingImp::MappingImp(MappingSource const& source) {
    int const cellCount = source.patchCount;
    if (cellCount <= 0 || cellCount >= kMaxCellMaps) return;
    m_cellMaps.reserve(static_cast<std::size_t>(cellCount));
    for (int i = 0; i < cellCount; ++i) {
        m_cellMaps.push_back(std::make_unique<CellMap>());
        m_cellMaps.back()->cell = i;
    }
    if (!source.hasCells || !source.mesh || !source.locate) return;

    vxGeom::TopoMesh& mesh = *source.mesh;
    vx::vector<TopoMeshVertex> const seeds = findSeeds(mesh, cellCount);
    vx::vector<vx::vector<TopoMeshVertex>> working(static_cast<std::size_t>(cellCount));
    InputTriangles const input(mesh);
    FollowedOrigins const followed(mesh, input);
    for (TopoMeshFace f : mesh.faces()) setFaceLabel(f, -1);
    for (TopoMeshVertex v : mesh.vertices()) setVertexTableIndex(v, -1);
    int start = 0;
    for (int i = 0; i < cellCount; ++i) {
        TopoMeshVertex const seed = seeds[static_cast<std::size_t>(i)];
        if (!seed && !source.cornerVertex) continue;
        CellMap& map = *m_cellMaps[static_cast<std::size_t>(i)];
        // A first flood finds which way round the cell's frame runs; the second does not go on from
        // the triangles it turns over.
        for (TopoMeshFace f : CellMapBuilder(map, source, followed, start, 0).fill(seed)) setFaceLabel(f, -1);
        int const orientation = orientationOf(map);
        start += static_cast<int>(map.vertices.size());
        map.vertices.clear();
        map.triangles.clear();
        CellMapBuilder builder(map, source, followed, start, orientation);
        builder.fill(seed);
        dropBridgingTriangles(map, builder.spares());
        start += static_cast<int>(map.vertices.size());
        working[static_cast<std::size_t>(i)] = builder.working();
    }
    keepSideEdgesBothCellsHold(m_cellMaps, working, source);
    // Where the records of a triangle's corners left for two faces, the triangle is cut along the
    // input edge between them (after the sides are settled: the cut's points are of no working
    // vertex).
    for (auto const& map : m_cellMaps) splitAcrossInputEdges(*map, input);
    linkSides();
}

MappingImp::MappingImp(CellMaps cellMaps) : m_cellMaps(std::move(cellMaps)) { linkSides(); }

void MappingImp::linkSides() {
    m_sides.assign(m_cellMaps.size(), std::array<SideLink, 4>{});
    using Position = std::array<double, 3>;
    // The ends of line l (u = 0, u = 1, v = 0, v = 1) as corners of the square, (u, v) each 0 or 1.
    static constexpr int kEnd[4][2][2] = {{{0, 0}, {0, 1}}, {{1, 0}, {1, 1}}, {{0, 0}, {1, 0}}, {{0, 1}, {1, 1}}};
    // Both ends' positions, the smaller first -> the (cell, line) places that have them.
    std::map<std::array<double, 6>, vx::vector<std::pair<int, int>>> lines;
    vx::vector<std::array<Position, 4>> firstEnd(m_cellMaps.size());
    for (std::size_t i = 0; i < m_cellMaps.size(); ++i) {
        Position at[2][2];
        bool has[2][2] = {{false, false}, {false, false}};
        for (MapVertex const& m : m_cellMaps[i]->vertices) {
            if (!((m.u == 0.0f || m.u == 1.0f) && (m.v == 0.0f || m.v == 1.0f))) continue;
            int const a = m.u == 1.0f, b = m.v == 1.0f;
            if (has[a][b]) continue;
            has[a][b] = true;
            at[a][b] = Position{m.x, m.y, m.z};
        }
        for (int l = 0; l < 4; ++l) {
            int const (&e)[2][2] = kEnd[l];
            if (!has[e[0][0]][e[0][1]] || !has[e[1][0]][e[1][1]]) continue;
            Position const& p = at[e[0][0]][e[0][1]];
            Position const& q = at[e[1][0]][e[1][1]];
            if (p == q) continue;
            m_sides[i][std::size_t(l)].length = std::hypot(q[0] - p[0], q[1] - p[1], q[2] - p[2]);
            Position const& lo = std::min(p, q);
            Position const& hi = std::max(p, q);
            lines[{lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]}].push_back({static_cast<int>(i), l});
            firstEnd[i][std::size_t(l)] = p;
        }
    }
    for (auto const& entry : lines) {
        vx::vector<std::pair<int, int>> const& places = entry.second;
        if (places.size() != 2 || places[0].first == places[1].first) continue;
        for (int k = 0; k < 2; ++k) {
            auto const [cell, line] = places[std::size_t(k)];
            auto const [other, otherLine] = places[std::size_t(1 - k)];
            SideLink& link = m_sides[std::size_t(cell)][std::size_t(line)];
            link.cell = other;
            link.line = otherLine;
            link.reversed = firstEnd[std::size_t(cell)][std::size_t(line)] != firstEnd[std::size_t(other)][std::size_t(otherLine)];
        }
    }
}

MappingImp::~MappingImp() = default;

namespace {

// One triangle's answer over a point: how far the point lies outside it (0 or less inside) and
// whether it is a wedge (see answerInCellMap).
struct TriangleAnswer {
    SurfacePoint at;
    float distance = 0.0f;
    bool wedge = false;
};

// The answer of one cell map at (u, v) (see mapLocation). `inside` tells whether it came from the
// triangle over the point (not from a map vertex at the point or an edge along a locked side), and
// `over` counts the triangles within kInsideTolerance of the point. With `all`, every triangle over
// the point that answers adds its answer there, in the map's order. `byWedge`, when given, tells
// whether the answer came from a wedge (no other triangle held the point).
bool answerInCellMap(MappingImp::CellMap const& map, float u, float v, SurfacePoint& out, bool& inside, int& over,
                     vx::vector<TriangleAnswer>* all = nullptr, bool* byWedge = nullptr) {
    using MapTriangle = MappingImp::MapTriangle;
    using MapVertex = MappingImp::MapVertex;
    constexpr float kInsideTolerance = MappingImp::kInsideTolerance;
    constexpr float kWeightLow = MappingImp::kWeightLow;
    constexpr float kWeightSumHigh = MappingImp::kWeightSumHigh;
    inside = false;
    over = 0;
    int const vertexCount = static_cast<int>(map.vertices.size());
    auto corner = [&map](int index) {
        MapVertex const& m = map.vertices[static_cast<std::size_t>(index)];
        return UV{m.u, m.v};
    };

    // The triangle whose largest edge distance is smallest (the first on a tie). A point that is a
    // vertex of the map (a corner of the square is its cell's corner vertex, the final mesh's
    // vertex there) answers from the first triangle that has that vertex: another triangle over it
    // by a rounding error, or from a fold of the coordinates next to it, would place the quads'
    // common corner apart from each side.
    // A triangle two of whose corners are one working vertex (the same position), laid at two
    // places, is a wedge that fills the gap between the vertex's straight place and the place a
    // neighbour gives it (see relayAcrossASide): it maps its part of the square onto the edge to
    // that vertex, and answers only where no other triangle holds the point.
    MapTriangle const* best = nullptr;
    MapTriangle const* atVertex = nullptr;
    MapTriangle const* wedge = nullptr;
    float bestDistance = FLT_MAX, wedgeDistance = FLT_MAX;
    auto isWedge = [&map](MapTriangle const& t) {
        for (int k = 0; k < 3; ++k) {
            MapVertex const& a = map.vertices[static_cast<std::size_t>(t.index[k])];
            MapVertex const& b = map.vertices[static_cast<std::size_t>(t.index[(k + 1) % 3])];
            if (a.x == b.x && a.y == b.y && a.z == b.z) return true;
        }
        return false;
    };
    // Whether triangle t of the map is whole and measured from (u, v): `c` its corners, `distance`
    // how far the point lies outside it (0 or less inside).
    auto measured = [&](MapTriangle const& t, UV (&c)[3], float& distance) {
        if (std::any_of(std::begin(t.index), std::end(t.index),
                        [vertexCount](int i) { return i < 0 || i >= vertexCount; }))
            return false;
        for (int k = 0; k < 3; ++k) c[k] = corner(t.index[k]);
        return outsideDistance(u, v, c, distance);
    };
    for (MapTriangle const& t : map.triangles) {
        UV c[3];
        float distance = 0.0f;
        if (!measured(t, c, distance)) continue;
        over += distance < kInsideTolerance;
        if (isWedge(t)) {
            if (distance < wedgeDistance) {
                wedgeDistance = distance;
                wedge = &t;
            }
        } else if (distance < bestDistance) {
            bestDistance = distance;
            best = &t;
        }
        if (!atVertex && std::any_of(std::begin(c), std::end(c), [u, v](UV p) { return p.u == u && p.v == v; }))
            atVertex = &t;
    }
    if (wedge && !(bestDistance <= 0.0f) && wedgeDistance < bestDistance) {
        best = wedge;
        bestDistance = wedgeDistance;
    }
    // A corner of the square where a vertex of the map sits but no triangle has it (the walk laid
    // the vertex's fan away from the corner, where those triangles were drawn out and left out)
    // answers with that vertex's own record: it is the final mesh's vertex there, which every quad
    // at the node then places alike, where a triangle of another sheet over the corner, or none,
    // would answer apart or not at all.
    if (!atVertex && (u == 0.0f || u == 1.0f) && (v == 0.0f || v == 1.0f)) {
        auto const at = std::find_if(map.vertices.begin(), map.vertices.end(),
                                     [u, v](MapVertex const& m) { return m.u == u && m.v == v; });
        if (at != map.vertices.end() && !at->origins.empty()) {
            out = at->origins.front().point;
            return true;
        }
    }
    // A point on a side of the square answers from the first triangle with an edge along that side
    // over it, blending the edge's two ends alone: the cell across the side holds the same locked
    // chain, so both quads place their common edge alike, also where the coordinates fold next to
    // the side and another triangle, of vertices off the chain, lies over the point as well.
    MapTriangle const* onSide = nullptr;
    float sideBeta = 0.0f, sideGamma = 0.0f;
    int sideIdle = -1; // the corner off the side edge
    if (!atVertex)
        for (MapTriangle const& t : map.triangles) {
            if (std::any_of(std::begin(t.index), std::end(t.index),
                            [vertexCount](int i) { return i < 0 || i >= vertexCount; }))
                continue;
            UV const c[3] = {corner(t.index[0]), corner(t.index[1]), corner(t.index[2])};
            for (int k = 0; k < 3 && !onSide; ++k) {
                int line = 0;
                if (!isSideEdge(c, k, line) || !onSideLine(UV{u, v}, line)) continue;
                float const a = alongSide(c[k], line), b = alongSide(c[(k + 1) % 3], line);
                float const at = alongSide(UV{u, v}, line);
                if (at < std::min(a, b) || at > std::max(a, b)) continue;
                float const w = (at - a) / (b - a); // weight of corner k + 1
                float weight[3] = {0.0f, 0.0f, 0.0f};
                weight[k] = 1.0f - w;
                weight[(k + 1) % 3] = w;
                onSide = &t;
                sideBeta = weight[1];
                sideGamma = weight[2];
                sideIdle = (k + 2) % 3;
            }
            if (onSide) break;
        }
    if (atVertex) {
        best = atVertex;
        bestDistance = 0.0f;
    } else if (onSide) {
        best = onSide;
        bestDistance = 0.0f;
    }
    if (!best || !(bestDistance < kInsideTolerance)) return false;

    // The answer from triangle t, with the given weights of its corners 1 and 2 (barycentric at
    // (u, v) unless `idle`, the corner off a side edge, is given).
    auto answerFrom = [&](MapTriangle const& t, float beta, float gamma, int idle, SurfacePoint& at) {
        MapVertex const& r = map.vertices[static_cast<std::size_t>(t.index[0])];
        MapVertex const& s = map.vertices[static_cast<std::size_t>(t.index[1])];
        MapVertex const& q = map.vertices[static_cast<std::size_t>(t.index[2])];
        if (idle < 0) barycentric(u, v, UV{r.u, r.v}, UV{s.u, s.v}, UV{q.u, q.v}, beta, gamma);
        if (!std::isfinite(beta) || !std::isfinite(gamma) || gamma < kWeightLow || beta < kWeightLow ||
            beta + gamma > kWeightSumHigh)
            return false;

        // The first input face of r's records that s and q also have; on a side, of the edge's two
        // ends (the third corner takes no part).
        MapVertex const* end[3] = {&r, &s, &q};
        int const first = idle == 0 ? 1 : 0;
        for (VertexOrigin const& a0 : end[first]->origins) {
            VertexOrigin const* rec[3] = {nullptr, nullptr, nullptr};
            bool found = true;
            for (int k = 0; k < 3 && found; ++k)
                if (k == first)
                    rec[k] = &a0;
                else if (k == idle)
                    rec[k] = &a0; // weight 0
                else
                    found = (rec[k] = recordOnFace(end[k]->origins, a0.point.face)) != nullptr;
            if (!found) continue;
            VertexOrigin const *a = rec[0], *b = rec[1], *c = rec[2];
            double const wa = 1.0 - double(beta) - double(gamma), wb = beta, wc = gamma;
            auto blend = [&](double SurfacePoint::*field) {
                return wa * (a->point.*field) + wb * (b->point.*field) + wc * (c->point.*field);
            };
            at.face = a->point.face;
            at.u = blend(&SurfacePoint::u);
            at.v = blend(&SurfacePoint::v);
            at.x = blend(&SurfacePoint::x);
            at.y = blend(&SurfacePoint::y);
            at.z = blend(&SurfacePoint::z);
            return true;
        }
        return false;
    };
    if (!answerFrom(*best, sideBeta, sideGamma, best == onSide ? sideIdle : -1, out)) return false;
    inside = !atVertex && !onSide;
    if (byWedge) *byWedge = best == wedge;
    if (inside && all)
        for (MapTriangle const& t : map.triangles) {
            UV c[3];
            float distance = 0.0f;
            SurfacePoint at;
            if (measured(t, c, distance) && distance < kInsideTolerance && answerFrom(t, 0.0f, 0.0f, -1, at))
                all->push_back({at, distance, isWedge(t)});
        }
    return true;
}

} // namespace

bool MappingImp::mapLocation(SurfacePoint const& in, SurfacePoint& out) const {
    if (in.face < 0 || in.face >= numCellMaps()) return false;
    // Beyond the range of float (or not a number) is outside every cell map.
    if (!(std::fabs(in.u) <= FLT_MAX && std::fabs(in.v) <= FLT_MAX)) return false;
    float const u = static_cast<float>(in.u), v = static_cast<float>(in.v);
    bool inside = false, byWedge = false;
    int over = 0;
    bool const answered = answerInCellMap(cellMap(in.face), u, v, out, inside, over, nullptr, &byWedge);
    int const line = sideInsideOf(UV{u, v});
    // A point inside a shared side that no triangle of this cell's map holds but a wedge (or none
    // at all: a gap between two fans that the walk lays apart next to a corner node) takes the
    // answer of the cell across the side where that one answers from its own sheet: a wedge maps its
    // part of the square onto one edge of the working mesh, which need not be where the neighbour's
    // triangle over the point lands. The neighbour keeps that answer (see below), so both quads
    // place the point alike. Where both answer from a wedge, both take the lower cell's answer.
    if (!answered || (inside && byWedge)) {
        SidePlace across;
        SurfacePoint theirs;
        bool theirsInside = false, theirsByWedge = false;
        int theirsOver = 0;
        if (placeAcross(in.face, u, v, line, across) && across.clearOfTheEnds &&
            answerInCellMap(cellMap(across.link->cell), across.u, across.v, theirs, theirsInside, theirsOver, nullptr,
                            &theirsByWedge) &&
            (!answered || !(theirsInside && theirsByWedge) || across.link->cell < in.face)) {
            out = theirs;
            return true;
        }
    }
    if (!answered) return false;
    if (!inside || m_sides.size() != m_cellMaps.size()) return true;
    // Also with one triangle over the point: where no pair of the two cells' triangles agrees, its
    // answer can give way to the lower cell's (see answerOnASharedSide).
    if (line >= 0) answerOnASharedSide(in.face, u, v, line, out);
    if (over < 2) return true;
    // Where a cell map holds more than one sheet of the working mesh over a point (see
    // answerOnASharedSide), its deepest triangle next to a corner of the square, or next to a side
    // that the cell across it shares, can be of another sheet than the one the corner or the side
    // answers from, and two quads would part just inside their common edge though they agree on it
    // (most often next to the node of the corner, where the frames of its cells do not close up).
    // So the map runs on from the corner or the side: a point within kNearSide of a corner of the
    // square (in u and in v), else of such a side (the nearest), answers from a triangle over it
    // whose answer lies near the corner's or the side's answer at the foot of the point, where the
    // deepest does not (see followFrom).
    constexpr float kNearSide = kInsideTolerance;
    std::array<SideLink, 4> const& sides = m_sides[static_cast<std::size_t>(in.face)];
    float const cu = u < 0.5f ? 0.0f : 1.0f, cv = v < 0.5f ? 0.0f : 1.0f;
    float const toCorner = std::max(std::fabs(u - cu), std::fabs(v - cv));
    if (toCorner > 0.0f && toCorner < kNearSide) {
        double const length = std::max(sides[cu == 0.0f ? 0 : 1].length, sides[cv == 0.0f ? 2 : 3].length);
        SurfacePoint corner = in;
        corner.u = cu;
        corner.v = cv;
        if (length > 0.0) followFrom(corner, toCorner, length, in.face, u, v, out);
        return true;
    }
    if (line >= 0) return true;
    float nearest = kNearSide;
    int near = -1;
    for (int l = 0; l < 4; ++l) {
        float const across = l < 2 ? u : v, along = l < 2 ? v : u;
        float const distance = l % 2 ? 1.0f - across : across;
        if (!(distance > 0.0f && distance < nearest && along > 0.0f && along < 1.0f)) continue;
        if (sides[static_cast<std::size_t>(l)].cell < 0) continue;
        nearest = distance;
        near = l;
    }
    if (near < 0) return true;
    SurfacePoint foot = in;
    (near < 2 ? foot.u : foot.v) = double(near % 2);
    (near < 2 ? foot.v : foot.u) = double(near < 2 ? v : u);
    followFrom(foot, nearest, sides[static_cast<std::size_t>(near)].length, in.face, u, v, out);
    return true;
}

void MappingImp::followFrom(SurfacePoint const& foot, float distance, double length, int face, float u, float v,
                            SurfacePoint& out) const {
    SurfacePoint there;
    if (!mapLocation(foot, there)) return;
    // A sheet that runs on from the foot lies within about `distance` of `length` of its answer.
    double const close = (kAgree + 4.0 * double(distance)) * length;
    auto agree = [close](SurfacePoint const& a, SurfacePoint const& b) {
        return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z) <= close;
    };
    if (agree(out, there)) return;
    vx::vector<TriangleAnswer> answers;
    SurfacePoint ignored;
    bool inside = false;
    int over = 0;
    answerInCellMap(cellMap(face), u, v, ignored, inside, over, &answers);
    // Of those that agree with the foot: those over the point first, then those that are not
    // wedges, then the deepest, the first on a tie. Where none agrees (a triangle stretched far
    // beyond its size in the square, such as one turned over that a corner keeps, moves its answer
    // more than that), the one nearest to the foot's answer, the first on a tie.
    auto rank = [](TriangleAnswer const& a) { return std::make_tuple(a.distance > 0.0f, a.wedge, a.distance); };
    auto apart = [&there](SurfacePoint const& a) { return std::hypot(a.x - there.x, a.y - there.y, a.z - there.z); };
    TriangleAnswer const* pick = nullptr;
    for (TriangleAnswer const& a : answers)
        if (agree(a.at, there) && (!pick || rank(a) < rank(*pick))) pick = &a;
    for (TriangleAnswer const& a : answers)
        if (!pick || (!agree(pick->at, there) && apart(a.at) < apart(pick->at))) pick = &a;
    if (pick) out = pick->at;
}

bool MappingImp::placeAcross(int face, float u, float v, int line, SidePlace& out) const {
    if (line < 0 || line > 3 || m_sides.size() != m_cellMaps.size()) return false;
    SideLink const& link = m_sides[static_cast<std::size_t>(face)][static_cast<std::size_t>(line)];
    if (link.cell < 0 || link.cell >= numCellMaps()) return false;
    float const along = alongSide(UV{u, v}, line);
    float const there = link.reversed ? 1.0f - along : along;
    float const across = float(link.line % 2);
    out.link = &link;
    out.u = link.line < 2 ? across : there;
    out.v = link.line < 2 ? there : across;
    out.clearOfTheEnds = along > kInsideTolerance && along < 1.0f - kInsideTolerance;
    return true;
}

void MappingImp::answerOnASharedSide(int face, float u, float v, int line, SurfacePoint& out) const {
    // A point inside a side of the square, which the triangle over it answered, also lies on the
    // side of the cell across it. Where a cell map holds more than one sheet of the working mesh
    // over the point (round a node of valence other than 4 the frames of its cells do not close
    // up, and the walk lays the vertices next to the node apart in the two frames, or one frame
    // keeps two layouts of a triangle there), the deepest triangle of one map need not be the one
    // that the other map lays out alike, and each side answered from its own, apart. There the two
    // cells answer from a pair of their triangles over the point that agree (kAgree of the side's
    // length): the lower cell's first answer and the first of the other's that agrees with it, or
    // else the other's first answer and the first of the lower cell's, or else the first pair in
    // the maps' order (the lower cell's triangles first), the same pair from either side. Where
    // the first answers agree, each keeps its first answer; where no pair does, both take the
    // lower cell's part of the closest pair (see below). Where the other cell
    // answers from a wedge alone (away from the side's ends), it takes this cell's first answer
    // (see mapLocation), which stays.
    SidePlace across;
    if (!placeAcross(face, u, v, line, across)) return;
    SideLink const& link = *across.link;
    float const nu = across.u, nv = across.v;
    SurfacePoint theirs;
    bool inside = false, theirsInside = false, theirsByWedge = false;
    int over = 0, theirsOver = 0;
    if (!answerInCellMap(cellMap(link.cell), nu, nv, theirs, theirsInside, theirsOver, nullptr, &theirsByWedge) ||
        !theirsInside || (theirsByWedge && across.clearOfTheEnds))
        return;
    double const close = kAgree * link.length;
    auto agree = [close](SurfacePoint const& a, SurfacePoint const& b) {
        return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z) <= close;
    };
    if (agree(out, theirs)) return;
    vx::vector<TriangleAnswer> mine, others;
    SurfacePoint ignored;
    answerInCellMap(cellMap(face), u, v, ignored, inside, over, &mine);
    answerInCellMap(cellMap(link.cell), nu, nv, ignored, theirsInside, theirsOver, &others);
    bool const lower = face < link.cell;
    vx::vector<TriangleAnswer> const& low = lower ? mine : others;
    vx::vector<TriangleAnswer> const& high = lower ? others : mine;
    SurfacePoint const lowFirst = lower ? out : theirs;
    SurfacePoint const highFirst = lower ? theirs : out;
    // Takes the pair (a of the lower cell, b of the other) as the answers.
    auto take = [&](SurfacePoint const& a, SurfacePoint const& b) { out = lower ? a : b; };
    for (TriangleAnswer const& b : high)
        if (agree(lowFirst, b.at)) return take(lowFirst, b.at);
    for (TriangleAnswer const& a : low)
        if (agree(a.at, highFirst)) return take(a.at, highFirst);
    for (TriangleAnswer const& a : low)
        for (TriangleAnswer const& b : high)
            if (agree(a.at, b.at)) return take(a.at, b.at);
    // No pair agrees: the two maps lay the stretch of working mesh under the point out in ways that
    // no one layout can reconcile (round a node whose quads meet at sharp corners on the surface, one
    // working triangle can cover both cells' corners, more than a half turn in the two squares
    // together). Both cells then answer with the lower cell's part of the pair that lies closest
    // (the first in the maps' order on a tie), where that is nearer than the side is long: the
    // points of the side stay on one sheet of the surface, the nearest that both cells hold.
    double closest = link.length;
    TriangleAnswer const* pick = nullptr;
    for (TriangleAnswer const& a : low)
        for (TriangleAnswer const& b : high)
            if (double const d = std::hypot(a.at.x - b.at.x, a.at.y - b.at.y, a.at.z - b.at.z); d < closest) {
                closest = d;
                pick = &a;
            }
    if (pick) out = pick->at;
}

bool MappingImp::writeToStream(Stream& stream) const {
    if (!putInt(stream, numCellMaps())) return false;
    for (auto const& map : m_cellMaps) {
        if (!putInt(stream, map->cell) || !putInt(stream, static_cast<std::int32_t>(map->triangles.size())))
            return false;
        for (MapTriangle const& t : map->triangles)
            if (!put(stream, t.index, 12)) return false;
        if (!putInt(stream, static_cast<std::int32_t>(map->vertices.size()))) return false;
        for (MapVertex const& vertex : map->vertices)
            if (!writeVertex(stream, vertex)) return false;
    }
    return true;
}

std::unique_ptr<MappingImp> MappingImp::read(Stream& stream) {
    try {
        int count = 0;
        if (!getCount(stream, kMaxCellMaps, count)) return nullptr;
        CellMaps maps;
        for (int i = 0; i < count; ++i) {
            maps.push_back(std::make_unique<CellMap>());
            if (!readCellMap(stream, i, *maps.back())) return nullptr;
        }
        // The mapping is the whole stream: bytes after it mean a count or a length was wrong.
        unsigned char extra = 0;
        if (stream.read(&extra, 1) != 0 || !originsNearVertices(maps)) return nullptr;
        return std::make_unique<MappingImp>(std::move(maps));
    } catch (std::bad_alloc const&) {
        return nullptr;
    }
}

} // namespace Gridlane
