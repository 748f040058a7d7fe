#pragma once
// Small meshes with a complex over them for the tests of region coarsening and region paths:
// the field fixtures' grids and spheres (every vertex with an origin record on an input face at
// its own position), nodes and arcs laid along given vertices, and the checks every test ends
// with (borrowed marks clear, arcs consistent, no folded triangle).

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "DirectionFieldGeometry.h"
#include "ElementAttributeSlots.h"
#include "GridlaneError.h"
#include "MSC/MSCImp.h"
#include "VertexOrigin.h"
#include "formwork/TopoTestMeshes.h"
#include "gridlane/WaveFieldFixtures.h"

namespace regionfix {

using Gridlane::MSCArc;
using Gridlane::MSCImp;
using Gridlane::MSCNode;
using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;
using vxLinear::Point;
using vxLinear::Vector;

// Every vertex gets one origin record on the given input face, at its own position.
inline void giveOrigins(TopoMesh& mesh, int inputFace = 0) {
    enableVertexOriginInfo();
    for (TopoMeshVertex v : mesh.vertices()) setVertexOriginRecord(v, inputFace, Vector(0, 0, 0), v->point());
}

inline void giveOrigin(TopoMeshVertex v, int inputFace) {
    enableVertexOriginInfo();
    setVertexOriginRecord(v, inputFace, Vector(0, 0, 0), v->point());
}

// A shape of the field fixtures (with a `mesh` member) and a complex over it, reset and numbered
// as the pipeline does it. The complex goes before the mesh; the origin lists are freed first.
template <class Shape> struct ComplexOver {
    Shape shape;
    std::unique_ptr<MSCImp> complex;

    template <class... Args> explicit ComplexOver(Args&&... args) : shape(std::forward<Args>(args)...) {
        giveOrigins(shape.mesh);
        complex = std::make_unique<MSCImp>(&shape.mesh);
        complex->resetVertexData(true);
        complex->resetEdgeData(true);
        complex->resetFaceData(true);
    }
    ~ComplexOver() {
        complex.reset();
        freeAllVertexOriginLists(shape.mesh);
    }
    ComplexOver(ComplexOver const&) = delete;
    ComplexOver& operator=(ComplexOver const&) = delete;

    TopoMesh& mesh() { return shape.mesh; }
    MSCImp& c() { return *complex; }
};

using GridComplex = ComplexOver<wavefix::Grid>;
using SphereComplex = ComplexOver<wavefix::IcoSphere>;

// A node of the given type on v (the vertex typed to match: saddle 6, maximum 4, minimum 5).
inline MSCNode* makeNode(MSCImp& c, TopoMeshVertex v, int nodeType) {
    int const vertexType = nodeType == MSCNode::eSaddle    ? Gridlane::eSaddle
                           : nodeType == MSCNode::eMaximum ? Gridlane::eMaximum
                           : nodeType == MSCNode::eMinimum ? Gridlane::eMinimum
                                                           : c.getVertexType(v);
    c.setVertexType(v, vertexType);
    return c.createNode(v, nodeType, nullptr);
}

// An arc from a node on path.front() along the path; with an end type, it ends at a node of that
// type on path.back() (a node already there is used as it is).
inline MSCArc* makeArc(MSCImp& c, std::vector<TopoMeshVertex> const& path, bool ascending, int startType,
                       int endType = 0) {
    if (!c.getVertexNode(path.front())) makeNode(c, path.front(), startType);
    MSCArc* arc = c.createArc(path.front(), ascending, true);
    for (std::size_t i = 1; i < path.size(); ++i) {
        arc->addVertex(c, path[i]);
        if (i + 1 < path.size() || !endType) c.addVertexArc(path[i], arc);
    }
    if (endType) {
        if (MSCNode* existing = c.getVertexNode(path.back()))
            c.createNode(path.back(), existing->type(), arc);
        else {
            makeNode(c, path.back(), endType);
            c.createNode(path.back(), endType, arc);
        }
    }
    return arc;
}

inline std::vector<TopoMeshVertex> gridRow(wavefix::Grid const& g, int j, int i0, int i1) {
    std::vector<TopoMeshVertex> out;
    for (int i = i0; i1 >= i0 ? i <= i1 : i >= i1; i += i1 >= i0 ? 1 : -1) out.push_back(g.at(i, j));
    return out;
}

inline std::vector<TopoMeshVertex> gridColumn(wavefix::Grid const& g, int i, int j0, int j1) {
    std::vector<TopoMeshVertex> out;
    for (int j = j0; j1 >= j0 ? j <= j1 : j >= j1; j += j1 >= j0 ? 1 : -1) out.push_back(g.at(i, j));
    return out;
}

// Splits the edge a-b at the point t of the way from a to b inside the complex; the new vertex.
inline TopoMeshVertex splitAt(MSCImp& c, TopoMeshVertex a, TopoMeshVertex b, double t) {
    TopoMeshEdge e = TopoMesh::findEdge(a, b);
    if (!e) e = TopoMesh::findEdge(b, a);
    TopoMeshVertex w;
    Gridlane::splitEdge(w, c, e->face(), e, a->point() + t * (b->point() - a->point()));
    return w;
}

inline bool meshHas(TopoMesh const& mesh, TopoMeshVertex v) {
    for (TopoMeshVertex u : mesh.vertices())
        if (u == v) return true;
    return false;
}

inline std::set<TopoMeshFace> faceSet(TopoMesh const& mesh) {
    std::set<TopoMeshFace> out;
    for (TopoMeshFace f : mesh.faces()) out.insert(f);
    return out;
}

inline std::set<TopoMeshEdge> edgeSet(TopoMesh const& mesh) {
    std::set<TopoMeshEdge> out;
    for (TopoMeshEdge e : mesh.edges()) out.insert(e);
    return out;
}

inline std::set<TopoMeshVertex> vertexSet(TopoMesh const& mesh) {
    std::set<TopoMeshVertex> out;
    for (TopoMeshVertex v : mesh.vertices()) out.insert(v);
    return out;
}

// A face whose first corner lies within half a unit of (x, y) on a flat grid; null when none.
inline TopoMeshFace faceNear(TopoMesh& mesh, double x, double y) {
    for (TopoMeshFace f : mesh.faces()) {
        Point const p = f->edge()->origin()->point();
        if (std::abs(p.x - x) < 0.5 && std::abs(p.y - y) < 0.5) return f;
    }
    return TopoMeshFace();
}

// The borrowed marks are back at rest: vertex index -1, edge and face labels -1.
inline void expectMarksClear(TopoMesh const& mesh) {
    int vertices = 0, edges = 0, faces = 0;
    for (TopoMeshVertex v : mesh.vertices()) vertices += getVertexIndex(v) != -1;
    for (TopoMeshEdge e : mesh.edges()) edges += getEdgeLabel(e) != -1;
    for (TopoMeshFace f : mesh.faces()) faces += getFaceLabel(f) != -1;
    EXPECT_EQ(vertices, 0) << "vertices left marked";
    EXPECT_EQ(edges, 0) << "edges left labelled";
    EXPECT_EQ(faces, 0) << "faces left labelled";
}

// Every handle of the lists names a live record of the mesh (compared by address, so a freed
// record is reported, not read).
inline void expectListsLive(TopoMesh const& mesh, vx::vector<TopoMeshVertex> const& V,
                            vx::vector<TopoMeshFace> const& F, vx::vector<TopoMeshEdge> const& E) {
    std::set<void const*> live;
    for (TopoMeshVertex v : mesh.vertices()) live.insert(v.get());
    for (TopoMeshFace f : mesh.faces()) live.insert(f.get());
    for (TopoMeshEdge e : mesh.edges()) live.insert(e.get());
    for (TopoMeshVertex v : V) EXPECT_TRUE(live.count(v.get())) << "a removed vertex is still listed";
    for (TopoMeshFace f : F) EXPECT_TRUE(live.count(f.get())) << "a removed face is still listed";
    for (TopoMeshEdge e : E) EXPECT_TRUE(live.count(e.get())) << "a removed half-edge is still listed";
}

inline void expectValid(TopoMesh const& mesh) {
    std::string why;
    EXPECT_TRUE(mesh.validate(&why)) << why;
}

// Every arc's edge i is a live half-edge joining its vertices i and i + 1, the arc is registered
// on every edge and vertex of its path and at its nodes; then the complex's own checks.
inline void expectArcsConsistent(MSCImp& c, TopoMesh const& mesh) {
    std::set<TopoMeshEdge> const live = edgeSet(mesh);
    for (MSCArc* arc : c.arcs()) {
        auto const& vs = arc->vertices();
        auto const& es = arc->edges();
        ASSERT_EQ(es.size() + 1, vs.size());
        for (std::size_t i = 0; i < es.size(); ++i) {
            ASSERT_TRUE(live.count(es[i])) << "arc edge " << i << " is not in the mesh";
            bool const joins = (es[i]->origin() == vs[i] && es[i]->destination() == vs[i + 1]) ||
                               (es[i]->origin() == vs[i + 1] && es[i]->destination() == vs[i]);
            EXPECT_TRUE(joins) << "arc edge " << i << " does not join its vertices";
            auto const& onEdge = c.getEdgeArcs(es[i]);
            EXPECT_NE(std::find(onEdge.begin(), onEdge.end(), arc), onEdge.end()) << "edge " << i;
        }
        for (TopoMeshVertex v : vs) {
            auto const& onVertex = c.getVertexArcs(v);
            EXPECT_NE(std::find(onVertex.begin(), onVertex.end(), arc), onVertex.end());
        }
        ASSERT_NE(arc->node(0), nullptr);
        EXPECT_TRUE(arc->node(0)->hasArc(arc));
        if (arc->node(1)) {
            EXPECT_TRUE(arc->node(1)->hasArc(arc));
        }
    }
    try {
        c.checkArcs();
        c.checkNodes();
    } catch (GridlaneError* error) {
        ADD_FAILURE() << error->message;
        delete error;
    }
}

// No face turned against the given outward direction at its centroid.
template <class Outward> int countFolded(TopoMesh const& mesh, Outward outward) {
    int folded = 0;
    for (TopoMeshFace f : mesh.faces()) {
        vxLinear::Normal const n = robustFaceNormal(f);
        Vector const o = outward(f->centroid());
        if (n.x * o.x + n.y * o.y + n.z * o.z <= 0.0) ++folded;
    }
    return folded;
}

inline int countFoldedOnPlane(TopoMesh const& mesh) {
    return countFolded(mesh, [](Point const&) { return Vector(0, 0, 1); });
}

inline int countFoldedOnSphere(TopoMesh const& mesh) {
    return countFolded(mesh, [](Point const& p) { return Vector(p.x, p.y, p.z); });
}

// A twinned grid like wavefix::Grid whose cell (qi, qj) is one quad instead of two triangles.
struct QuadCellGrid {
    TopoMesh mesh;
    int nx = 0, ny = 0;
    std::vector<TopoMeshVertex> v;
    QuadCellGrid(int nx_, int ny_, int qi, int qj) : nx(nx_), ny(ny_) {
        for (int j = 0; j <= ny; ++j)
            for (int i = 0; i <= nx; ++i) v.push_back(mesh.allocVertex(Point(i, j, 0.0)));
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                if (i == qi && j == qj) {
                    mesh.allocQuad(at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
                    continue;
                }
                mesh.allocTriangle(at(i, j), at(i + 1, j), at(i + 1, j + 1));
                mesh.allocTriangle(at(i, j), at(i + 1, j + 1), at(i, j + 1));
            }
        topotest::twinByReference(mesh);
    }
    TopoMeshVertex at(int i, int j) const { return v[static_cast<std::size_t>(j * (nx + 1) + i)]; }
};

// A closed tetrahedron: four vertices of valence 3.
struct Tetrahedron {
    TopoMesh mesh;
    std::vector<TopoMeshVertex> v;
    Tetrahedron() {
        v = {mesh.allocVertex(Point(1, 1, 1)), mesh.allocVertex(Point(1, -1, -1)), mesh.allocVertex(Point(-1, 1, -1)),
             mesh.allocVertex(Point(-1, -1, 1))};
        mesh.allocTriangle(v[0], v[1], v[2]);
        mesh.allocTriangle(v[0], v[3], v[1]);
        mesh.allocTriangle(v[0], v[2], v[3]);
        mesh.allocTriangle(v[1], v[3], v[2]);
        topotest::twinByReference(mesh);
    }
};

} // namespace regionfix
