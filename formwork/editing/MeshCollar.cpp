#include "formwork/editing/MeshCollar.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "bedrock/LineQueries.h"
#include "bedrock/Tolerance.h"
#include "formwork/analysis/MeshSelect.h"
#include "formwork/editing/MeshConvertRep.h"
#include "formwork/spatial/Predicates.h"
#include "lattix/DebugChannel.h"
#include "lattix/TopoMeshCoord.h"

namespace vxGeom {

class MeshCollarImpl : public vx::ImplBase {
  public:
    MeshCollarImpl(CompactMesh const& m, MeshAdjTris const& a, MeshBoundaries const& b)
        : mesh(&m), adjacency(&a), boundaries(&b) {}
    CompactMesh const* mesh;
    MeshAdjTris const* adjacency;
    MeshBoundaries const* boundaries;
};

namespace {

using P3 = vxLinear::Point;
using vxLinear::Vector;
using Path = vx::vector<TopoMeshPoint>;
using Sample = MeshCollar::Point;

// Tolerance for classifying a carried location as a vertex, an edge point or a face point.
constexpr double locateTolerance = 1e-6;

Vector unit(Vector v) {
    v.normalize();
    return v;
}

// The first three corners of a face.
void corners3(TopoMeshFace f, TopoMeshVertex (&c)[3]) {
    TopoMeshEdge h = f->edge();
    for (int k = 0; k < 3; ++k, h = h->next()) c[k] = h->origin();
}

Vector rawNormal(TopoMeshFace f) {
    TopoMeshVertex c[3];
    corners3(f, c);
    return vxLinear::cross(c[1]->point() - c[0]->point(), c[2]->point() - c[0]->point());
}

// The faces of v's fan, in fan order.
template <class Visit> void forEachFaceAround(TopoMeshVertex v, Visit visit) {
    for (TopoMeshEdgeVertexIterator it(v); it.valid(); it.next()) visit(it.get()->face());
}

bool validCoord(CompactMesh const& mesh, MeshCoord const& c) {
    if (c.triangle < 0 || c.triangle >= mesh.getNumTriangles()) return false;
    for (int k = 0; k < 3; ++k) {
        int const v = mesh.getTriangles()[c.triangle][k];
        if (v < 0 || v >= mesh.getNumVertices()) return false;
    }
    return true;
}

// The half-edge copy of the region around the marked vertices: the triangles with two marked
// corners, grown twice by a ring of triangles sharing a vertex, with all their corners.
class Region {
  public:
    Region(MeshCollarImpl const& impl, BitVector marked) {
        BitVector triangles;
        MeshSelect select(*impl.mesh, *impl.adjacency, triangles, marked);
        select.selectTrianglesFromVertices(2);
        select.selectTrianglesRecursive(true);
        select.selectTrianglesRecursive(true);
        select.selectVerticesFromTriangles();
        m_rep = std::make_unique<MeshConvertRep>(*impl.mesh, triangles, marked, *impl.adjacency);
        m_rep->extract();
    }

    // The location carried onto the copy; undefined when its triangle was not converted.
    TopoMeshPoint locate(MeshCoord const& c) const { return TopoMeshPoint(m_rep->copy(c), locateTolerance); }

  private:
    std::unique_ptr<MeshConvertRep> m_rep;
};

// ---- curve form

// Where a position falls on the path: the segment of the nearest bounded projection (the first
// on ties) and s, 1 at the segment's start and 0 at its end.
struct OnPath {
    std::size_t segment = 0;
    double s = 1.0;
};

OnPath locateOnPath(Path const& path, P3 const& q) {
    OnPath best;
    double bestD = -1.0;
    for (std::size_t k = 0; k + 1 < path.size(); ++k) {
        P3 const& a = path[k].position();
        P3 const& b = path[k + 1].position();
        double const t = vxLinear::projectBounded(q, vxLinear::ParamLine(a, b - a));
        P3 const foot = a + (b - a) * t;
        double const d = vxLinear::distance2(q, foot);
        if (bestD < 0.0 || d < bestD) {
            bestD = d;
            double const len = vxLinear::distance(a, b);
            best = {k, len > 0.0 ? vxLinear::distance(foot, b) / len : 1.0};
        }
    }
    return best;
}

// Drops the points before the location (and the location's own segment start unless it is
// there), then puts the location in front unless it coincides with a path point.
void trimFront(Path& path, TopoMeshPoint const& loc, OnPath const& at) {
    bool const atStart = vxLinear::equivalent(at.s, 1.0, vxLinear::epsilonTol);
    bool const atEnd = vxLinear::equivalent(at.s, 0.0, vxLinear::epsilonTol);
    std::size_t const drop = std::min(path.size(), at.segment + (atStart ? 0 : 1));
    path.erase(path.begin(), path.begin() + std::ptrdiff_t(drop));
    if (!atStart && !atEnd) path.insert(path.begin(), loc);
}

void trimToStretch(Path& path, TopoMeshPoint a, TopoMeshPoint b) {
    if (path.size() < 2 || vxLinear::equivalent(a.position(), b.position(), vxLinear::epsilonTol)) {
        path.clear();
        return;
    }
    OnPath const atA = locateOnPath(path, a.position());
    OnPath const atB = locateOnPath(path, b.position());
    if (atB.segment < atA.segment || (atB.segment == atA.segment && atB.s > atA.s)) std::swap(a, b);
    trimFront(path, a, locateOnPath(path, a.position()));
    std::reverse(path.begin(), path.end());
    trimFront(path, b, locateOnPath(path, b.position()));
    std::reverse(path.begin(), path.end());
}

void curveFrames(Path const& path, vx::vector<Sample>& out) {
    if (path.size() < 2) return;
    for (std::size_t i = 0; i < path.size(); ++i) {
        TopoMeshPoint const& p = path[i];
        TopoMeshVertex c[3];
        corners3(p.face(), c);
        Vector sum;
        for (TopoMeshVertex v : c) forEachFaceAround(v, [&](TopoMeshFace f) { sum += rawNormal(f); });
        Vector const inward = -unit(sum);
        Vector const tangent =
            i == 0 ? path[1].position() - p.position() : p.position() - path[i - 1].position();
        out.push_back({p.position(), inward, unit(vxLinear::cross(tangent, inward)), 0.0});
    }
}

// ---- boundary form

bool onBoundaryEnd(TopoMeshPoint const& p) {
    if (p.kind() == TopoMeshPoint::AtVertex) return p.vertex()->onBoundary();
    return p.kind() == TopoMeshPoint::OnEdge && !p.edge()->twin();
}

// Whether y directly follows x along the boundary's own direction.
bool follows(TopoMeshPoint const& x, TopoMeshPoint const& y) {
    using K = TopoMeshPoint;
    if (x.kind() == K::OnEdge && y.kind() == K::OnEdge)
        return x.edge() == y.edge() && x.edgeParameter() < y.edgeParameter();
    if (x.kind() == K::OnEdge && y.kind() == K::AtVertex) return y.vertex() == x.edge()->destination();
    if (x.kind() == K::AtVertex && y.kind() == K::OnEdge) return y.edge()->origin() == x.vertex();
    if (x.kind() == K::AtVertex && y.kind() == K::AtVertex) {
        TopoMeshEdge const e = TopoMesh::findEdge(x.vertex(), y.vertex());
        return e && !e->twin();
    }
    return false;
}

// The boundary vertex a walk in the direction starts from at p.
TopoMeshVertex boundaryNeighbour(TopoMeshPoint const& p, bool forward) {
    if (p.kind() == TopoMeshPoint::AtVertex) return p.vertex();
    return forward ? p.edge()->destination() : p.edge()->origin();
}

// The stretch of the boundary from a to b; false when there is none (ends off the boundary, the
// same vertex twice, or no way from one to the other within `cap` edges).
bool boundaryPath(TopoMeshPoint const& a, TopoMeshPoint const& b, bool forward, int cap, Path& path) {
    path.clear();
    if (!onBoundaryEnd(a) || !onBoundaryEnd(b)) return false;
    if (a.kind() == TopoMeshPoint::AtVertex && b.kind() == TopoMeshPoint::AtVertex && a.vertex() == b.vertex())
        return false;
    if (forward ? follows(a, b) : follows(b, a)) {
        path = {a, b};
        return true;
    }
    TopoMeshVertex const first = boundaryNeighbour(a, forward);
    TopoMeshVertex const last = boundaryNeighbour(b, !forward);
    if (a.kind() != TopoMeshPoint::AtVertex) path.push_back(a);
    path.push_back(TopoMeshPoint(first));
    TopoMeshBoundaryIterator it(first, forward);
    TopoMeshVertex v = first;
    for (int steps = 0; v != last; ++steps) {
        TopoMeshEdge const e = it.nextEdge();
        if (!e || steps >= cap) {
            path.clear();
            return false;
        }
        v = forward ? e->destination() : e->origin();
        path.push_back(TopoMeshPoint(v));
    }
    if (b.kind() != TopoMeshPoint::AtVertex) path.push_back(b);
    return true;
}

double pathLength(Path const& path) {
    double l = 0.0;
    for (std::size_t i = 1; i < path.size(); ++i) l += vxLinear::distance(path[i - 1].position(), path[i].position());
    return l;
}

// A location at x on the boundary edge between two consecutive path points.
TopoMeshPoint pointBetween(TopoMeshPoint const& p, TopoMeshPoint const& q, P3 const& x) {
    TopoMeshEdge e;
    if (p.kind() == TopoMeshPoint::OnEdge)
        e = p.edge();
    else if (q.kind() == TopoMeshPoint::OnEdge)
        e = q.edge();
    else if (p.kind() == TopoMeshPoint::AtVertex && q.kind() == TopoMeshPoint::AtVertex) {
        e = TopoMesh::findEdge(p.vertex(), q.vertex());
        if (!e) e = TopoMesh::findEdge(q.vertex(), p.vertex());
    }
    if (!e) return p;
    P3 const start = e->origin()->point(), end = e->destination()->point();
    double const len = vxLinear::distance(start, end);
    double const startWeight = len > 0.0 ? vxLinear::distance(end, x) / len : 1.0;
    return TopoMeshPoint(e, 1.0 - startWeight, vxLinear::epsilonTol);
}

// Resamples the path at a spacing of its length over `count` intervals: its first point, then a
// point every step along it, the last snapped onto the path's end when it falls short by less
// than half a step.
void resample(Path& path, int count) {
    double const length = pathLength(path);
    if (path.size() < 2 || !(length > 0.0) || count <= 0) return;
    double const h = length / count;
    Path out{path.front()};
    std::size_t seg = 0;
    P3 pos = path.front().position();
    std::size_t const lastIndex = path.size() - 1;
    for (;;) {
        double remaining = h;
        bool onSegment = false;
        while (seg < lastIndex) {
            double const d = vxLinear::distance(pos, path[seg + 1].position());
            if (d > remaining) {
                pos = pos + (path[seg + 1].position() - pos) * (remaining / d);
                onSegment = true;
                break;
            }
            remaining -= d;
            pos = path[++seg].position();
        }
        if (!onSegment || (seg + 1 == lastIndex && vxLinear::distance(pos, path.back().position()) < 0.5 * h)) {
            out.push_back(path.back());
            break;
        }
        out.push_back(pointBetween(path[seg], path[seg + 1], pos));
    }
    path.swap(out);
}

class BoundaryFrames {
  public:
    BoundaryFrames(bool forward, double cornerAngle) : m_forward(forward), m_cosCorner(std::cos(cornerAngle)) {}

    void run(Path const& path, vx::vector<Sample>& out) const {
        for (std::size_t i = 0; i < path.size(); ++i) {
            TopoMeshPoint const& p = path[i];
            Sample s{p.position(), {}, {}, 0.0};
            if (p.kind() == TopoMeshPoint::AtVertex) {
                TopoMeshVertex const v = p.vertex();
                TopoMeshEdge prev, next;
                TopoMeshBoundaryIterator::getPrevNextEdges(v, prev, next);
                if (i == 0)
                    s.side = edgeSide(m_forward ? next : prev);
                else if (i + 1 == path.size())
                    s.side = edgeSide(m_forward ? prev : next);
                else
                    s.side = vertexSide(v);
                s.normal = vertexNormal(v, s.side);
            } else if (p.kind() == TopoMeshPoint::OnEdge) {
                TopoMeshEdge const e = p.edge();
                TopoMeshVertex const o = e->origin(), t = e->destination();
                double wo = 0.0, wt = 0.0;
                p.getEdgeWeights(wo, wt);
                Vector const own = edgeSide(e);
                Vector const so = turns(o) ? own : vertexSide(o);
                Vector const st = turns(t) ? own : vertexSide(t);
                s.side = unit(so * wo + st * wt);
                Vector const n = vertexNormal(o, vertexSide(o)) + vertexNormal(t, vertexSide(t));
                s.normal = unit(vxLinear::cross(vxLinear::cross(s.side, n), s.side));
            }
            out.push_back(s);
        }
    }

  private:
    // Across a boundary edge, into its face.
    static Vector edgeSide(TopoMeshEdge e) {
        if (!e) return {};
        return unit(vxLinear::cross(unit(rawNormal(e->face())), e->vector()));
    }
    static Vector vertexSide(TopoMeshVertex v) {
        TopoMeshEdge prev, next;
        if (!TopoMeshBoundaryIterator::getPrevNextEdges(v, prev, next)) return {};
        return unit(edgeSide(prev) + edgeSide(next));
    }
    // The surface normal at v, reversed and made orthogonal to the side.
    static Vector vertexNormal(TopoMeshVertex v, Vector const& side) {
        Vector sum;
        forEachFaceAround(v, [&](TopoMeshFace f) { sum += unit(rawNormal(f)); });
        return unit(vxLinear::cross(side, vxLinear::cross(side, sum)));
    }
    // Whether the boundary turns at v by more than the corner angle.
    bool turns(TopoMeshVertex v) const {
        TopoMeshEdge prev, next;
        if (!TopoMeshBoundaryIterator::getPrevNextEdges(v, prev, next)) return false;
        return vxLinear::dot(unit(prev->vector()), unit(next->vector())) < m_cosCorner;
    }

    bool m_forward;
    double m_cosCorner;
};

// The curvature of the surface's section through the sample across the boundary, from three
// points of it: the sample, and the middle and the farthest of the points where the plane through
// the sample spanned by its normal and side crosses the faces near it.
double sectionCurvature(TopoMeshPoint const& p, Sample const& s) {
    vx::vector<TopoMeshFace> faces;
    vx::hash_set<TopoMeshFace> seen;
    auto addAroundCorners = [&](TopoMeshFace f) {
        TopoMeshVertex c[3];
        corners3(f, c);
        for (TopoMeshVertex v : c)
            forEachFaceAround(v, [&](TopoMeshFace g) {
                if (seen.insert(g).second) faces.push_back(g);
            });
    };
    if (p.kind() == TopoMeshPoint::AtVertex) {
        vx::vector<TopoMeshFace> around;
        forEachFaceAround(p.vertex(), [&](TopoMeshFace f) { around.push_back(f); });
        for (TopoMeshFace f : around) addAroundCorners(f);
    } else if (p.face()) {
        addAroundCorners(p.face());
    }
    Vector const pn = unit(vxLinear::cross(s.normal, s.side));
    double const plane[4] = {pn.x, pn.y, pn.z, -vxLinear::dot(pn, s.position.asVector())};
    vx::vector<P3> pts{s.position};
    for (TopoMeshFace f : faces) {
        TopoMeshVertex c[3];
        corners3(f, c);
        P3 q0, q1;
        if (intersect(plane, c[0]->point(), c[1]->point(), c[2]->point(), vxLinear::epsilonTol, q0, q1) == 2) {
            pts.push_back(q0);
            pts.push_back(q1);
        }
    }
    std::stable_sort(pts.begin(), pts.end(), [&](P3 const& x, P3 const& y) {
        return vxLinear::distance2(x, s.position) < vxLinear::distance2(y, s.position);
    });
    pts.erase(std::unique(pts.begin(), pts.end(),
                          [](P3 const& x, P3 const& y) { return vxLinear::equivalent(x, y, vxLinear::epsilonTol); }),
              pts.end());
    if (pts.size() < 3) return 0.0;
    // The curvature of the circle through the sample, the middle and the last point.
    P3 const& r = pts.front();
    P3 const& m = pts[pts.size() / 2];
    P3 const& t = pts.back();
    double const lengths = vxLinear::distance(r, m) * vxLinear::distance(m, t) * vxLinear::distance(r, t);
    return lengths > 0.0 ? 2.0 * vxLinear::cross(m - r, t - r).length() / lengths : 0.0;
}

} // namespace

MeshCollar::MeshCollar(CompactMesh const& mesh, MeshAdjTris const& adjacency, MeshBoundaries const& boundaries)
    : m_impl(new MeshCollarImpl(mesh, adjacency, boundaries)), m_owns(true) {}
MeshCollar::MeshCollar(MeshCollar const& other) : m_impl(other.m_impl), m_owns(false) {}
MeshCollar::~MeshCollar() {
    if (m_owns) delete m_impl;
}

namespace {

// The curve's locations carried onto a region around them; false when one lies off the mesh.
bool curvePath(MeshCollarImpl const& impl, MeshCurve const& curve, std::unique_ptr<Region>& region, Path& path) {
    CompactMesh const& mesh = *impl.mesh;
    BitVector marked(mesh.getNumVertices());
    for (MeshCoord const& c : curve.points()) {
        if (!validCoord(mesh, c)) return false;
        for (int k = 0; k < 3; ++k) marked.setBit(mesh.getTriangles()[c.triangle][k]);
    }
    region = std::make_unique<Region>(impl, marked);
    for (MeshCoord const& c : curve.points()) {
        path.push_back(region->locate(c));
        if (path.back().kind() == TopoMeshPoint::Undefined) return false;
    }
    return true;
}

// The boundary stretch from a to b on a region around loop `loop`; false when there is none.
bool stretchPath(MeshCollarImpl const& impl, MeshCoord const& a, MeshCoord const& b, int loop, bool forward,
                 std::unique_ptr<Region>& region, Path& path) {
    CompactMesh const& mesh = *impl.mesh;
    MeshBoundaries const& loops = *impl.boundaries;
    if (loop < 0 || loop >= loops.size() || !validCoord(mesh, a) || !validCoord(mesh, b)) return false;
    BitVector marked(mesh.getNumVertices());
    for (int const* v = loops.getStart(loop); v != loops.getEnd(loop); ++v)
        if (*v >= 0 && *v < mesh.getNumVertices()) marked.setBit(*v);
    region = std::make_unique<Region>(impl, marked);
    return boundaryPath(region->locate(a), region->locate(b), forward, loops.getLength(loop), path);
}

} // namespace

void MeshCollar::getPoints(Params const&, MeshCurve const& curve, vx::vector<Point>& out) const {
    if (curve.size() < 2) return;
    std::unique_ptr<Region> region;
    Path path;
    if (curvePath(*m_impl, curve, region, path)) curveFrames(path, out);
}

void MeshCollar::getPoints(MeshCoord const& a, MeshCoord const& b, Params const&, MeshCurve const& curve,
                           vx::vector<Point>& out) const {
    if (!validCoord(*m_impl->mesh, a) || !validCoord(*m_impl->mesh, b)) return;
    MeshCurve withEnds(curve.points(), false);
    withEnds.points().push_back(a);
    withEnds.points().push_back(b);
    std::unique_ptr<Region> region;
    Path path;
    if (!curvePath(*m_impl, withEnds, region, path)) return;
    TopoMeshPoint const pb = path.back();
    path.pop_back();
    TopoMeshPoint const pa = path.back();
    path.pop_back();
    trimToStretch(path, pa, pb);
    curveFrames(path, out);
}

void MeshCollar::getPoints(MeshCoord const& a, MeshCoord const& b, Params const& params, int loop, bool forward,
                           vx::vector<Point>& out) const {
    out.clear();
    std::unique_ptr<Region> region;
    Path path;
    if (!stretchPath(*m_impl, a, b, loop, forward, region, path)) return;
    resample(path, params.useInputCount ? int(path.size()) : params.numPoints);
    BoundaryFrames(forward, params.cornerAngle).run(path, out);
    if (!params.computeCurvature) return;
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i].curvature = sectionCurvature(path[i], out[i]);
        debugChannel().print("curvature: %f\n", out[i].curvature);
    }
}

double MeshCollar::getDistance(MeshCoord const& a, MeshCoord const& b, int loop, bool forward) const {
    std::unique_ptr<Region> region;
    Path path;
    if (!stretchPath(*m_impl, a, b, loop, forward, region, path)) return 0.0;
    return pathLength(path);
}

} // namespace vxGeom
