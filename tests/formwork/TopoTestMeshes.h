#pragma once
// Half-edge meshes built in code for the topology tests, a twinning reference, a change-notice
// counter and a snapshot that tells whether a mesh changed.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "lattix/TopoMesh.h"
#include "platform/TopoMeshFixtures.h"

namespace topotest {

using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshModification;
using vxGeom::TopoMeshVertex;
using vxLinear::Point;

// Counts the change notices of a mesh while it lives, with the type of the last one.
class NoticeCounter {
  public:
    explicit NoticeCounter(TopoMesh& mesh) : m_mesh(mesh) {
        mesh.modifiedSignal().connect(this, &NoticeCounter::onNotice);
    }
    ~NoticeCounter() { m_mesh.modifiedSignal().removeInstance(this); }
    NoticeCounter(NoticeCounter const&) = delete;
    NoticeCounter& operator=(NoticeCounter const&) = delete;

    int count() const { return m_count; }
    int lastType() const { return m_lastType; }
    TopoMesh const* lastMesh() const { return m_lastMesh; }

  private:
    void onNotice(TopoMeshModification const& m) {
        ++m_count;
        m_lastType = m.type;
        m_lastMesh = m.mesh;
    }
    TopoMesh& m_mesh;
    int m_count = 0;
    int m_lastType = -1;
    TopoMesh const* m_lastMesh = nullptr;
};

// The twinning a sound manifold mesh should get, and grids of quads or triangles without twins.
using topofix::Grid;
using topofix::twinAll;
inline void twinByReference(TopoMesh& m) { twinAll(m); }
inline Grid addGrid(TopoMesh& m, int nx, int ny, bool triangles) { return topofix::makeGrid(m, nx, ny, triangles, false); }

// A closed torus of nu by nv cells split into triangles, outward oriented, its faces added in
// shuffled order when a seed is given (so face-walk order and vertex order differ). No twins.
inline void addTorus(TopoMesh& m, int nu, int nv, unsigned seed = 0) {
    std::vector<TopoMeshVertex> v;
    for (int j = 0; j < nv; ++j)
        for (int i = 0; i < nu; ++i) {
            double const a = 2.0 * M_PI * i / nu, b = 2.0 * M_PI * j / nv;
            double const r = 3.0 + std::cos(b);
            v.push_back(m.allocVertex(Point(r * std::cos(a), r * std::sin(a), std::sin(b))));
        }
    auto at = [&](int i, int j) { return v[static_cast<std::size_t>((j % nv) * nu + (i % nu))]; };
    std::vector<std::array<TopoMeshVertex, 3>> tris;
    for (int j = 0; j < nv; ++j)
        for (int i = 0; i < nu; ++i) {
            tris.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            tris.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    if (seed) std::shuffle(tris.begin(), tris.end(), std::mt19937(seed));
    for (auto const& t : tris) m.allocTriangle(t[0], t[1], t[2]);
}

inline std::vector<TopoMeshVertex> addOctahedron(TopoMesh& m) {
    std::vector<TopoMeshVertex> v{m.allocVertex(Point(1, 0, 0)),  m.allocVertex(Point(0, 1, 0)),
                                  m.allocVertex(Point(-1, 0, 0)), m.allocVertex(Point(0, -1, 0)),
                                  m.allocVertex(Point(0, 0, 1)),  m.allocVertex(Point(0, 0, -1))};
    for (std::size_t k = 0; k < 4; ++k) {
        m.allocTriangle(v[4], v[k], v[(k + 1) % 4]);
        m.allocTriangle(v[5], v[(k + 1) % 4], v[k]);
    }
    return v;
}

inline std::vector<TopoMeshVertex> addTetrahedron(TopoMesh& m) {
    std::vector<TopoMeshVertex> v{m.allocVertex(Point(0, 0, 0)), m.allocVertex(Point(1, 0, 0)),
                                  m.allocVertex(Point(0, 1, 0)), m.allocVertex(Point(0, 0, 1))};
    m.allocTriangle(v[0], v[2], v[1]);
    m.allocTriangle(v[0], v[1], v[3]);
    m.allocTriangle(v[1], v[2], v[3]);
    m.allocTriangle(v[2], v[0], v[3]);
    return v;
}

// Two triangles (o, d, a) and (d, o, b) on the edge o-d, twinned by the reference; returns the
// half-edge o->d.
inline TopoMeshEdge addEdgePair(TopoMesh& m, Point const& o, Point const& d, Point const& a, Point const& b) {
    TopoMeshVertex const vo = m.allocVertex(o), vd = m.allocVertex(d), va = m.allocVertex(a), vb = m.allocVertex(b);
    TopoMeshFace const f = m.allocTriangle(vo, vd, va);
    m.allocTriangle(vd, vo, vb);
    twinByReference(m);
    return f->edge();
}

// Every link of the mesh by serial numbers, with the positions: equal snapshots, unchanged mesh.
inline std::string snapshot(TopoMesh const& m) {
    std::ostringstream s;
    s << m.numVertices() << ' ' << m.numEdges() << ' ' << m.numFaces() << '\n';
    for (TopoMeshVertex v : m.vertices())
        s << 'v' << v.serial() << ' ' << v->point().x << ',' << v->point().y << ',' << v->point().z << " e"
          << v->edge().serial() << '\n';
    for (TopoMeshEdge h : m.edges())
        s << 'h' << h.serial() << " o" << h->origin().serial() << " n" << h->next().serial() << " t"
          << h->twin().serial() << " f" << h->face().serial() << '\n';
    for (TopoMeshFace f : m.faces()) s << 'f' << f.serial() << " e" << f->edge().serial() << '\n';
    return s.str();
}

// validate() with its reason.
inline ::testing::AssertionResult valid(TopoMesh const& m) {
    std::string why;
    if (m.validate(&why)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << why;
}

// The serials of the two vertices of a half-edge, origin first.
inline std::pair<std::uint64_t, std::uint64_t> ends(TopoMeshEdge h) {
    return {h->origin().serial(), h->destination().serial()};
}

} // namespace topotest
