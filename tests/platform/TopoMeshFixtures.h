#pragma once
// Small half-edge meshes built in code, and checks shared by the mesh tests.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "lattix/TopoMesh.h"

namespace topofix {

using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;
using vxLinear::Point;

// Pairs every half-edge without a twin with the one running the other way between the same
// vertices: the twinning a sound manifold mesh should get.
inline void twinAll(TopoMesh& m) {
    std::map<std::pair<std::uint64_t, std::uint64_t>, TopoMeshEdge> open;
    for (TopoMeshEdge h : m.edges()) {
        if (h->twin()) continue;
        auto const key = std::make_pair(h->origin().serial(), h->destination().serial());
        auto const back = open.find({key.second, key.first});
        if (back != open.end()) {
            m.setTwins(h, back->second);
            open.erase(back);
        } else {
            open[key] = h;
        }
    }
}

// Vertices of a grid of nx by ny cells in the xy plane, row by row: at(i, j) is (i, j, 0).
struct Grid {
    int nx = 0, ny = 0;
    std::vector<TopoMeshVertex> v;
    TopoMeshVertex at(int i, int j) const { return v[static_cast<std::size_t>(j * (nx + 1) + i)]; }
};

// Counter-clockwise quads (i,j) (i+1,j) (i+1,j+1) (i,j+1), or with `triangles` each quad as
// the lower triangle (i,j) (i+1,j) (i+1,j+1) and the upper one (i,j) (i+1,j+1) (i,j+1). Twinned
// unless asked not to.
inline Grid makeGrid(TopoMesh& m, int nx, int ny, bool triangles, bool twin = true) {
    Grid g{nx, ny, {}};
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i) g.v.push_back(m.allocVertex(Point(i, j, 0)));
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            if (triangles) {
                m.allocTriangle(g.at(i, j), g.at(i + 1, j), g.at(i + 1, j + 1));
                m.allocTriangle(g.at(i, j), g.at(i + 1, j + 1), g.at(i, j + 1));
            } else {
                m.allocQuad(g.at(i, j), g.at(i + 1, j), g.at(i + 1, j + 1), g.at(i, j + 1));
            }
        }
    if (twin) twinAll(m);
    return g;
}

// A fan of n triangles (c, r[k], r[k+1]) around c; closed (r[n] = r[0]) or open (n + 1 rim
// vertices). Twinned unless asked not to.
struct Fan {
    TopoMeshVertex c;
    std::vector<TopoMeshVertex> rim;
    std::vector<TopoMeshFace> faces;
};
inline Fan makeFan(TopoMesh& m, int n, bool closed, bool twin = true) {
    Fan f;
    f.c = m.allocVertex(Point(0, 0, 0));
    int const rimCount = closed ? n : n + 1;
    double const step = (closed ? 2.0 : 1.5) * M_PI / n;
    for (int k = 0; k < rimCount; ++k) f.rim.push_back(m.allocVertex(Point(std::cos(k * step), std::sin(k * step), 0)));
    for (int k = 0; k < n; ++k)
        f.faces.push_back(m.allocTriangle(f.c, f.rim[static_cast<std::size_t>(k)],
                                          f.rim[static_cast<std::size_t>((k + 1) % rimCount)]));
    if (twin) twinAll(m);
    return f;
}

// Closed solids, outward oriented and twinned.
inline std::vector<TopoMeshVertex> makeTetrahedron(TopoMesh& m) {
    std::vector<TopoMeshVertex> v{m.allocVertex(Point(0, 0, 0)), m.allocVertex(Point(1, 0, 0)),
                                  m.allocVertex(Point(0, 1, 0)), m.allocVertex(Point(0, 0, 1))};
    m.allocTriangle(v[0], v[2], v[1]);
    m.allocTriangle(v[0], v[1], v[3]);
    m.allocTriangle(v[1], v[2], v[3]);
    m.allocTriangle(v[2], v[0], v[3]);
    twinAll(m);
    return v;
}
inline std::vector<TopoMeshVertex> makeOctahedron(TopoMesh& m) {
    std::vector<TopoMeshVertex> v{m.allocVertex(Point(1, 0, 0)),  m.allocVertex(Point(0, 1, 0)),
                                  m.allocVertex(Point(-1, 0, 0)), m.allocVertex(Point(0, -1, 0)),
                                  m.allocVertex(Point(0, 0, 1)),  m.allocVertex(Point(0, 0, -1))};
    for (int k = 0; k < 4; ++k) {
        m.allocTriangle(v[4], v[static_cast<std::size_t>(k)], v[static_cast<std::size_t>((k + 1) % 4)]);
        m.allocTriangle(v[5], v[static_cast<std::size_t>((k + 1) % 4)], v[static_cast<std::size_t>(k)]);
    }
    twinAll(m);
    return v;
}
inline std::vector<TopoMeshVertex> makeCube(TopoMesh& m) {
    std::vector<TopoMeshVertex> v;
    for (int k = 0; k < 8; ++k) v.push_back(m.allocVertex(Point(k & 1, (k >> 1) & 1, (k >> 2) & 1)));
    int const quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (auto const& q : quads) m.allocQuad(v[q[0]], v[q[1]], v[q[2]], v[q[3]]);
    twinAll(m);
    return v;
}

// The corners of f from its first half-edge.
inline std::vector<TopoMeshVertex> corners(TopoMeshFace f) {
    std::vector<TopoMeshVertex> out;
    TopoMeshEdge h = f->edge();
    do {
        out.push_back(h->origin());
        h = h->next();
    } while (h != f->edge());
    return out;
}

// Every link of the mesh, by serial numbers: equal snapshots mean an unchanged mesh.
inline std::string snapshot(TopoMesh const& m) {
    std::ostringstream s;
    s << m.numVertices() << ' ' << m.numEdges() << ' ' << m.numFaces() << '\n';
    for (TopoMeshVertex v : m.vertices())
        s << 'v' << v.serial() << ' ' << v->point().x << ',' << v->point().y << ',' << v->point().z << " e"
          << v->edge().serial() << '\n';
    for (TopoMeshEdge h : m.edges())
        s << 'h' << h.serial() << " o" << h->origin().serial() << " n" << h->next().serial() << " p"
          << h->prev().serial() << " t" << h->twin().serial() << " f" << h->face().serial() << '\n';
    for (TopoMeshFace f : m.faces()) s << 'f' << f.serial() << " e" << f->edge().serial() << '\n';
    return s.str();
}

// validate(), and every vertex's half-edges in the one fan seen from its own edge, with the
// boundary flag telling whether that fan is open.
inline ::testing::AssertionResult meshOk(TopoMesh const& m) {
    std::string why;
    if (!m.validate(&why)) return ::testing::AssertionFailure() << "validate: " << why;
    std::map<std::uint64_t, int> outgoing;
    std::map<std::uint64_t, bool> open;
    for (TopoMeshEdge h : m.edges()) {
        ++outgoing[h->origin().serial()];
        if (!h->twin()) open[h->origin().serial()] = true;
    }
    for (TopoMeshVertex v : m.vertices()) {
        if (v->valence() != outgoing[v.serial()])
            return ::testing::AssertionFailure() << "vertex #" << v.serial() << " has " << outgoing[v.serial()]
                                                 << " outgoing half-edges, valence " << v->valence();
        if (v->onBoundary() != open[v.serial()])
            return ::testing::AssertionFailure() << "vertex #" << v.serial() << " boundary flag is wrong";
    }
    return ::testing::AssertionSuccess();
}

inline bool hasVertexSerial(TopoMesh const& m, std::uint64_t serial) {
    for (TopoMeshVertex v : m.vertices())
        if (v.serial() == serial) return true;
    return false;
}

// Number of half-edges without twin (boundary half-edges).
inline int twinless(TopoMesh const& m) {
    int n = 0;
    for (TopoMeshEdge e : m.edges()) n += e->twin() ? 0 : 1;
    return n;
}

// Number of connected pieces (faces joined through twins).
inline int countComponents(TopoMesh const& m) {
    std::map<std::uint64_t, int> label;
    int n = 0;
    for (TopoMeshFace f : m.faces()) {
        if (label.count(f.serial())) continue;
        ++n;
        std::vector<TopoMeshFace> stack{f};
        label[f.serial()] = n;
        while (!stack.empty()) {
            TopoMeshFace g = stack.back();
            stack.pop_back();
            TopoMeshEdge h = g->edge();
            do {
                if (h->twin() && !label.count(h->twin()->face().serial())) {
                    label[h->twin()->face().serial()] = n;
                    stack.push_back(h->twin()->face());
                }
                h = h->next();
            } while (h != g->edge());
        }
    }
    return n;
}

} // namespace topofix
