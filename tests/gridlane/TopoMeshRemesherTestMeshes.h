/*
 * Turns point lists and corner indices into twinned half-edge meshes and inspects the result after
 * a remeshing pass. The sphere builder refines plain index lists first and hands them to the
 * general mesh builder only at the end. Checks read the mesh without changing it: structural
 * soundness, counts, lookup by position, and a text image to compare before and after a call.
 * Origin records are tied to a scope object that also switches a global recording flag, so it has
 * to be destroyed before its mesh.
 */
#pragma once
// Meshes and checks shared by the remesher tests.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ElementAttributeSlots.h"
#include "FeatureCuttingFixtures.h"
#include "VertexOrigin.h"
#include "lattix/TopoMesh.h"
#include "platform/TopoMeshFixtures.h"

namespace remeshtest {

using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;
using vxLinear::Point;
using vxLinear::Vector;

constexpr double kPi = 3.14159265358979323846;

// A mesh from positions and faces given by vertex numbers, twinned.
inline std::vector<TopoMeshVertex> buildMesh(TopoMesh& m, std::vector<Point> const& points,
                                             std::vector<std::vector<int>> const& faces) {
    std::vector<TopoMeshVertex> v;
    for (Point const& p : points) v.push_back(m.allocVertex(p));
    for (auto const& f : faces) {
        vx::vector<TopoMeshVertex> corners;
        for (int i : f) corners.push_back(v[static_cast<std::size_t>(i)]);
        m.allocFace(corners);
    }
    // Twins are paired only after the last face exists, because the two half-edges of a shared
    // side come from different faces.
    topofix::twinAll(m);
    return v;
}

// An icosahedron subdivided `levels` times, on the sphere of the given radius about the origin.
inline void buildIcosphere(TopoMesh& m, int levels, double radius) {
    double const t = (1.0 + std::sqrt(5.0)) / 2.0;
    std::vector<Point> p{{-1, t, 0}, {1, t, 0},  {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                         {0, -1, -t}, {0, 1, -t}, {t, 0, -1},  {t, 0, 1},  {-t, 0, -1}, {-t, 0, 1}};
    std::vector<std::array<int, 3>> f{{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                      {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                      {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                      {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
    for (int l = 0; l < levels; ++l) {
        // Keyed by the smaller index first, so the edge 0-11 of one triangle and 11-0 of its
        // neighbour find the same midpoint. Without this the triangles would get separate vertices
        // there and the sphere would come apart along its edges.
        std::map<std::pair<int, int>, int> mid;
        auto midpoint = [&](int a, int b) {
            auto key = std::make_pair(std::min(a, b), std::max(a, b));
            auto it = mid.find(key);
            if (it != mid.end()) return it->second;
            Point const& pa = p[static_cast<std::size_t>(a)];
            Point const& pb = p[static_cast<std::size_t>(b)];
            // The new point is complete before push_back runs, which may reallocate p and leave pa
            // and pb dangling; neither is used afterwards.
            p.push_back(Point((pa.x + pb.x) / 2, (pa.y + pb.y) / 2, (pa.z + pb.z) / 2));
            return mid[key] = static_cast<int>(p.size()) - 1;
        };
        std::vector<std::array<int, 3>> g;
        for (auto const& tri : f) {
            int const a = midpoint(tri[0], tri[1]), b = midpoint(tri[1], tri[2]), c = midpoint(tri[2], tri[0]);
            // Three corner triangles and the middle one keep the winding of the parent. Each level
            // multiplies the faces by four: 20, 80, 320, with 12, 42, 162 vertices.
            g.push_back({tri[0], a, c});
            g.push_back({tri[1], b, a});
            g.push_back({tri[2], c, b});
            g.push_back({a, b, c});
        }
        f.swap(g);
    }
    // Midpoints stay on the flat icosahedron faces through all levels and are pushed out to the
    // sphere only here.
    for (Point& q : p) {
        double const l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
        q = Point(q.x / l * radius, q.y / l * radius, q.z / l * radius);
    }
    std::vector<std::vector<int>> faces;
    for (auto const& tri : f) faces.push_back({tri[0], tri[1], tri[2]});
    buildMesh(m, p, faces);
}

inline TopoMeshVertex vertexNear(TopoMesh& m, Point const& p, double tol = 1e-9) {
    // Returns the first match in vertex order, or a null handle; the comparison is strict, so a
    // tol of 0 finds nothing.
    for (TopoMeshVertex v : m.vertices())
        if ((v->point() - p).length() < tol) return v;
    return {};
}

inline int countFacesOfSize(TopoMesh const& m, int n) {
    int count = 0;
    for (TopoMeshFace f : m.faces())
        if (f->numVertices() == n) ++count;
    return count;
}

inline int countTwinless(TopoMesh const& m) {
    int count = 0;
    // Counts half-edges without a partner, so 0 means the surface is closed.
    for (TopoMeshEdge e : m.edges())
        if (!e->twin()) ++count;
    return count;
}

// validate(), consistent fans and, when asked, every face a triangle.
inline ::testing::AssertionResult soundMesh(TopoMesh const& m, bool triangles = true) {
    ::testing::AssertionResult ok = topofix::meshOk(m);
    if (!ok) return ok;
    if (triangles && countFacesOfSize(m, 3) != m.numFaces())
        return ::testing::AssertionFailure() << m.numFaces() - countFacesOfSize(m, 3) << " faces are not triangles";
    return ::testing::AssertionSuccess();
}

// Every link, position and the slots the remesher writes, exactly: equal snapshots mean an
// unchanged mesh.
inline std::string snapshot(TopoMesh const& m) {
    std::ostringstream s;
    char buffer[128];
    s << m.numVertices() << ' ' << m.numEdges() << ' ' << m.numFaces() << '\n';
    for (TopoMeshVertex v : m.vertices()) {
        // %a prints a double in hexadecimal without rounding, so a change in the last bit shows.
        // Three values take at most 24 characters each, well within the buffer.
        std::snprintf(buffer, sizeof buffer, "%a %a %a", v->point().x, v->point().y, v->point().z);
        s << 'v' << v.serial() << ' ' << buffer << " e" << v->edge().serial() << '\n';
    }
    for (TopoMeshEdge h : m.edges())
        s << 'h' << h.serial() << " o" << h->origin().serial() << " n" << h->next().serial() << " t"
          << h->twin().serial() << " f" << h->face().serial() << " c" << getEdgeCurveType(h) << '\n';
    for (TopoMeshFace f : m.faces()) s << 'f' << f.serial() << " e" << f->edge().serial() << '\n';
    return s.str();
}

// Gives every vertex one origin record at its own position on input face 0 (u, v = x, y), and
// frees them all when it goes.
class OriginRecords {
  public:
    // The flag is read in the initializer list, before the body changes it. With enable false the
    // records exist but recording is off.
    explicit OriginRecords(TopoMesh& m, bool enable = true) : m_mesh(m), m_wasOn(isVertexOriginInfoEnabled()) {
        cuttest::giveOrigins(m);
        if (enable) enableVertexOriginInfo();
        else disableVertexOriginInfo();
    }
    ~OriginRecords() {
        // Clears the lists of the whole mesh as it is now, including vertices added since
        // construction.
        freeAllVertexOriginLists(m_mesh);
        if (m_wasOn) enableVertexOriginInfo();
        else disableVertexOriginInfo();
    }
    // A copy would free the same lists and restore the flag a second time.
    OriginRecords(OriginRecords const&) = delete;
    OriginRecords& operator=(OriginRecords const&) = delete;

  private:
    TopoMesh& m_mesh;
    bool m_wasOn;
};

} // namespace remeshtest
