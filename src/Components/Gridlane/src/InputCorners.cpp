#include "InputCorners.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "ElementAttributeSlots.h"
#include "UntangleQuads.h"
#include "formwork/spatial/MeshClosestPoint.h"
#include "formwork/spatial/OctreeFill.h"
#include "formwork/spatial/Predicates.h"
#include "lattix/BoundingBox.h"
#include "lattix/CompactMesh.h"
#include "lattix/MeshCoord.h"
#include "lattix/Octree.h"

using vxLinear::Point;

namespace {

// A move is refused when a quad at the vertex would end with a smallest corner value below the
// one it had less an allowance, unless it stays at kGoodCorner or above: the allowance is kCornerDrop
// for a quad at kGoodCorner, falling to none for one at kPoorCorner or below, so that the poorest
// quads of the mesh lose nothing.
constexpr double kCornerDrop = 0.05;
constexpr double kGoodCorner = 0.9;
constexpr double kPoorCorner = 0.6;

bool keepsItsCorners(double before, double after) {
    if (!(after > 0.0)) return false;
    if (after >= kGoodCorner) return true;
    double const allowance = kCornerDrop * std::clamp((before - kPoorCorner) / (kGoodCorner - kPoorCorner), 0.0, 1.0);
    return after >= before - allowance;
}
// A target farther than this many mean quad edges from the vertex is not taken.
constexpr double kFarthestMove = 2.0;

} // namespace

bool inputPointOf(vxGeom::TopoMeshVertex v, InputTriangles const& input, Point& out) {
    if (!v) return false;
    VertexOriginList const* records = getVertexOriginList(v);
    if (!records || records->empty()) return false;
    VertexOriginList const followed = followPosition(*records, v->point(), input);
    Gridlane::SurfacePoint const& r = followed.front().point;
    out = Point(r.x, r.y, r.z);
    return std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z);
}

// The input's triangles as a mesh of their own (three corners each, narrowed to float), the
// octree over those corners with its triangle lists, and the query over them; triangle t of the
// mesh is input face faces[t].
struct InputNearest::Query {
    vxGeom::CompactMesh mesh;
    vx::vector<int> faces;
    std::unique_ptr<vxGeom::Octree> octree;
    vxGeom::OctreeTris tris;
    std::unique_ptr<vxGeom::MeshClosestPoint> closest;
};

InputNearest::InputNearest(InputTriangles const& input) : m_input(input) {
    auto query = std::make_unique<Query>();
    vx::vector<vxGeom::MeshVertex> vertices;
    vx::vector<int> corners;
    vxGeom::BoundingBox box;
    for (int f = 0; f < input.faceCount(); ++f) {
        std::array<Point, 3> const* c = input.corners(f);
        if (!c) continue;
        for (Point const& q : *c) {
            corners.push_back(int(vertices.size()));
            vertices.emplace_back(float(q.x), float(q.y), float(q.z));
            box.extend(vertices.back().asPointFlt());
        }
        query->faces.push_back(f);
    }
    if (query->faces.empty()) return;
    query->mesh.copyVertices(vertices.data(), int(vertices.size()));
    query->mesh.copyTriangles(corners.data(), int(query->faces.size()));
    query->octree = std::make_unique<vxGeom::Octree>(query->mesh.getNumVertices(),
                                                     reinterpret_cast<float const*>(query->mesh.getVertices()), box, true, 16);
    vxGeom::computeOctreeTris(query->mesh, *query->octree, query->tris);
    query->closest = std::make_unique<vxGeom::MeshClosestPoint>(query->mesh, *query->octree, query->tris);
    m_query = std::move(query);
}

InputNearest::~InputNearest() = default;

bool InputNearest::nearest(Point const& p, double reach, Point& out) {
    if (!m_query || !(reach >= 0.0) || !std::isfinite(reach)) return false;
    vxGeom::MeshCoord coord;
    m_query->closest->compute(p, &coord);
    if (!coord.valid()) return false;
    // The point on the face itself, in double precision (the octree holds its corners as floats).
    std::array<Point, 3> const& c = *m_input.corners(m_query->faces[std::size_t(coord.triangle)]);
    Point const q = vxGeom::closestPointOnTriangle(p, c[0], c[1], c[2]);
    if (!((q - p).length2() <= reach * reach)) return false;
    out = q;
    return true;
}

bool isOnWorkingCurve(vxGeom::TopoMeshVertex v) {
    if (!v || !v->edge()) return true;
    if (v->onBoundary()) return true;
    vxGeom::TopoMeshEdgeVertexIterator it(v);
    for (vxGeom::TopoMeshEdge h = it.get(); h; h = it.next())
        if (!h->twin() || getEdgeCurveType(h) != 0) return true;
    return false;
}

int moveCornersOntoInput(vx::vector<Point>& positions, vx::vector<vx::vector<int>> const& faces,
                         vx::vector<InputCornerTarget> const& targets, double fraction) {
    std::size_t const n = positions.size();
    if (targets.size() != n) return 0;
    // The quads at each vertex, in face order.
    vx::vector<vx::vector<int>> quadsAt(n);
    for (std::size_t f = 0; f < faces.size(); ++f) {
        if (faces[f].size() != 4) return 0;
        for (int i : faces[f]) {
            if (i < 0 || std::size_t(i) >= n) return 0;
            vx::vector<int>& at = quadsAt[std::size_t(i)];
            if (at.empty() || at.back() != int(f)) at.push_back(int(f));
        }
    }
    int moved = 0;
    vx::vector<double> before;
    for (std::size_t i = 0; i < n; ++i) {
        if (!targets[i].movable || quadsAt[i].empty()) continue;
        Point const start = positions[i];
        Point const target = targets[i].at;
        // The mean length of the quad edges at the vertex.
        double edges = 0.0;
        int count = 0;
        for (int f : quadsAt[i]) {
            vx::vector<int> const& q = faces[std::size_t(f)];
            for (int k = 0; k < 4; ++k)
                if (std::size_t(q[std::size_t(k)]) == i) {
                    edges += (positions[std::size_t(q[std::size_t((k + 1) % 4)])] - start).length();
                    edges += (positions[std::size_t(q[std::size_t((k + 3) % 4)])] - start).length();
                    count += 2;
                }
        }
        double const mean = count > 0 ? edges / count : 0.0;
        double const distance = (target - start).length();
        if (!(mean > 0.0) || !(distance > fraction * mean) || distance > kFarthestMove * mean) continue;
        before.clear();
        for (int f : quadsAt[i]) before.push_back(quadSmallestCorner(positions, faces[std::size_t(f)]));
        for (double share : {1.0, 0.5, 0.25}) {
            positions[i] = start + share * (target - start);
            bool fine = true;
            for (std::size_t j = 0; j < quadsAt[i].size() && fine; ++j) {
                double const after = quadSmallestCorner(positions, faces[std::size_t(quadsAt[i][j])]);
                fine = keepsItsCorners(before[j], after);
            }
            if (fine) break;
            positions[i] = start;
        }
        if (!(positions[i] == start)) ++moved;
    }
    return moved;
}
