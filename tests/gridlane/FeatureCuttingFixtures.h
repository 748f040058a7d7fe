#pragma once
// Fixtures of the feature-cutting tests: working meshes with origin records, the origin switch
// for the length of a test, and checks on cut meshes.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ElementAttributeSlots.h"
#include "FeatureCurvePoints.h"
#include "Interface.h"
#include "MeshUtilities.h"
#include "VertexOrigin.h"
#include "lattix/TopoMesh.h"
#include "platform/TopoMeshFixtures.h"

namespace cuttest {

using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;
using vxLinear::Point;
using vxLinear::Vector;

// Turns the origin switch on for the life of the object and restores it afterwards.
class OriginSwitch {
  public:
    OriginSwitch() : m_was(isVertexOriginInfoEnabled()) { enableVertexOriginInfo(); }
    ~OriginSwitch() {
        if (!m_was) disableVertexOriginInfo();
    }
    OriginSwitch(OriginSwitch const&) = delete;
    OriginSwitch& operator=(OriginSwitch const&) = delete;

  private:
    bool m_was;
};

// A working mesh whose origin lists are freed with it.
struct OriginMesh {
    TopoMesh mesh;
    OriginMesh() = default;
    ~OriginMesh() { freeAllVertexOriginLists(mesh); }
    OriginMesh(OriginMesh const&) = delete;
    OriginMesh& operator=(OriginMesh const&) = delete;
};

// Gives every vertex one origin record on input face 0 whose local coordinates are the vertex's x
// and y: an interpolated record then tells where the new vertex was placed.
inline void giveOrigins(TopoMesh& mesh) {
    for (TopoMeshVertex v : mesh.vertices()) {
        VertexOrigin o;
        o.point.face = 0;
        o.point.u = v->point().x;
        o.point.v = v->point().y;
        o.point.x = v->point().x;
        o.point.y = v->point().y;
        o.point.z = v->point().z;
        replaceVertexOriginList(v, new VertexOriginList(1, o));
    }
}

// The local coordinates of the vertex's first origin record on face 0; (nan, nan) without one.
inline std::pair<double, double> originUV(TopoMeshVertex v) {
    VertexOriginList const* list = getVertexOriginList(v);
    if (list)
        for (VertexOrigin const& o : *list)
            if (o.point.face == 0) return {o.point.u, o.point.v};
    return {std::nan(""), std::nan("")};
}

// A face point with origin info (input face 0, its x and y) at the given position inside a face:
// on a quad at its bilinear coordinates, otherwise at the triangle weights of the position on the
// face's first three corners.
inline cc::TopoPoint facePointAt(TopoMeshFace f, Point const& x) {
    cc::TopoPoint p;
    if (f->numVertices() == 4) {
        Vector const uv = cc::quadInverseBilinear(quadFaceVertex(f, 0)->point(), quadFaceVertex(f, 1)->point(),
                                                  quadFaceVertex(f, 3)->point(), quadFaceVertex(f, 2)->point(), x);
        p = cc::TopoPoint(f, float(uv.x), float(uv.y), cc::TopoPoint::ptFace);
    } else {
        vxGeom::TopoMeshCoord c;
        c.setFromPoint(f, x);
        p = cc::TopoPoint(f, float(c.weights[0]), float(c.weights[1]), float(c.weights[2]), cc::TopoPoint::ptFace);
    }
    p.setOriginInfo(0, float(x.x), float(x.y));
    return p;
}

// The face of the mesh that has all the given vertices as corners.
inline TopoMeshFace faceWith(TopoMesh const& mesh, std::vector<TopoMeshVertex> const& corners) {
    for (TopoMeshFace f : mesh.faces()) {
        bool all = true;
        for (TopoMeshVertex v : corners) all = all && TopoMeshFace::adjacent(f, v);
        if (all) return f;
    }
    return {};
}

// Twice the area of the face's polygon (the length of its Newell normal before normalising).
inline double faceNormalLength(TopoMeshFace f) {
    Vector n;
    TopoMeshEdge const first = f->edge();
    TopoMeshEdge h = first;
    do {
        Point const& p = h->origin()->point();
        Point const& q = h->destination()->point();
        n.x += (p.y - q.y) * (p.z + q.z);
        n.y += (p.z - q.z) * (p.x + q.x);
        n.z += (p.x - q.x) * (p.y + q.y);
        h = h->next();
    } while (h != first);
    return n.length();
}

// Every face has an area above the tolerance (no sliver of collinear corners).
inline ::testing::AssertionResult facesHaveArea(TopoMesh const& mesh, double tol = 1e-12) {
    for (TopoMeshFace f : mesh.faces()) {
        double const area = faceNormalLength(f);
        if (!(area > tol)) return ::testing::AssertionFailure() << "face " << f.serial() << " has no area";
    }
    return ::testing::AssertionSuccess();
}

// The undirected edges whose curve type is the given one, by their end positions.
inline std::set<std::pair<std::string, std::string>> typedEdges(TopoMesh const& mesh, int type) {
    auto key = [](Point const& p) {
        char text[96];
        std::snprintf(text, sizeof text, "%.6f %.6f %.6f", p.x, p.y, p.z);
        return std::string(text);
    };
    std::set<std::pair<std::string, std::string>> out;
    for (TopoMeshEdge h : mesh.edges()) {
        if (getEdgeCurveType(h) != type) continue;
        std::string a = key(h->origin()->point());
        std::string b = key(h->destination()->point());
        if (b < a) std::swap(a, b);
        out.insert({a, b});
    }
    return out;
}

// ---- input meshes as the host hands them over

// Positions and faces (corner lists, zero-based) of an input mesh.
struct PolyMesh {
    std::vector<Point> positions;
    std::vector<std::vector<int>> faces;

    std::string obj() const {
        std::ostringstream s;
        for (Point const& p : positions) s << "v " << p.x << ' ' << p.y << ' ' << p.z << '\n';
        for (auto const& f : faces) {
            s << 'f';
            for (int v : f) s << ' ' << v + 1;
            s << '\n';
        }
        return s.str();
    }
};

// The positions and faces of an OBJ file (v and f lines; corner texts up to the first slash). An
// unreadable file gives an empty mesh.
inline PolyMesh readObj(std::string const& path) {
    PolyMesh m;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string tag;
        s >> tag;
        if (tag == "v") {
            double x = 0, y = 0, z = 0;
            s >> x >> y >> z;
            m.positions.emplace_back(x, y, z);
        } else if (tag == "f") {
            m.faces.emplace_back();
            for (std::string corner; s >> corner;) m.faces.back().push_back(std::stoi(corner) - 1);
        }
    }
    return m;
}

// Hands the mesh to the engine as a host does: positions, then faces corner by corner.
inline void feed(Gridlane::Interface& engine, PolyMesh const& m) {
    engine.setNumVertices(int(m.positions.size()));
    for (std::size_t v = 0; v < m.positions.size(); ++v)
        engine.setVertexPosition(int(v), float(m.positions[v].x), float(m.positions[v].y), float(m.positions[v].z));
    engine.setNumFaces(int(m.faces.size()));
    for (std::size_t f = 0; f < m.faces.size(); ++f) {
        engine.setFaceSize(int(f), int(m.faces[f].size()));
        for (std::size_t k = 0; k < m.faces[f].size(); ++k) engine.setFaceCorner(int(f), int(k), m.faces[f][k]);
    }
}

enum class CubeFaces { Quads, Triangles, Mixed };

// The cube [-1, 1]^3 with n x n cells per side, outward oriented, its vertices shared. Mixed: the
// two sides across the x axis are triangulated, the others are quads.
inline PolyMesh makeCube(int n, CubeFaces style) {
    PolyMesh m;
    std::map<std::array<int, 3>, int> index;
    auto vertex = [&](std::array<int, 3> g) {
        auto [it, inserted] = index.try_emplace(g, static_cast<int>(m.positions.size()));
        if (inserted) m.positions.push_back(Point(2.0 * g[0] / n - 1, 2.0 * g[1] / n - 1, 2.0 * g[2] / n - 1));
        return it->second;
    };
    for (int a = 0; a < 3; ++a)
        for (int side : {0, n}) {
            int const b = (a + 1) % 3, c = (a + 2) % 3;
            bool const triangles = style == CubeFaces::Triangles || (style == CubeFaces::Mixed && a == 0);
            for (int u = 0; u < n; ++u)
                for (int v = 0; v < n; ++v) {
                    std::array<int, 3> g{};
                    g[std::size_t(a)] = side;
                    auto at = [&](int du, int dv) {
                        std::array<int, 3> h = g;
                        h[std::size_t(b)] = u + du;
                        h[std::size_t(c)] = v + dv;
                        return vertex(h);
                    };
                    std::vector<int> q = {at(0, 0), at(1, 0), at(1, 1), at(0, 1)};
                    if (side == 0) std::reverse(q.begin(), q.end());
                    if (triangles) {
                        m.faces.push_back({q[0], q[1], q[2]});
                        m.faces.push_back({q[0], q[2], q[3]});
                    } else {
                        m.faces.push_back(q);
                    }
                }
        }
    return m;
}

// The twelve edges of the cube as chains of n + 1 vertex numbers.
inline std::vector<std::vector<int>> cubeEdgeChains(PolyMesh const& cube, int n) {
    std::map<std::array<long, 3>, int> byPosition;
    for (std::size_t v = 0; v < cube.positions.size(); ++v) {
        Point const& p = cube.positions[v];
        byPosition[{std::lround((p.x + 1) * n / 2), std::lround((p.y + 1) * n / 2), std::lround((p.z + 1) * n / 2)}] =
            int(v);
    }
    std::vector<std::vector<int>> chains;
    for (int a = 0; a < 3; ++a)
        for (int s : {0, n})
            for (int t : {0, n}) {
                std::vector<int> chain;
                for (int k = 0; k <= n; ++k) {
                    std::array<long, 3> g{};
                    g[std::size_t(a)] = k;
                    g[std::size_t((a + 1) % 3)] = s;
                    g[std::size_t((a + 2) % 3)] = t;
                    chain.push_back(byPosition.at(g));
                }
                chains.push_back(chain);
            }
    return chains;
}

// A curve point on a vertex as the host gives it: a face holding the vertex (a triangle before a
// quad) and the local coordinates of that corner as the engine reads them for this mesh.
struct HostPoint {
    unsigned face = 0;
    unsigned second = 0;
    float a = 0, b = 0;
};
inline HostPoint placeOnVertex(PolyMesh const& m, int v) {
    bool allQuads = true;
    for (auto const& f : m.faces) allQuads = allQuads && f.size() == 4;
    int best = -1;
    for (std::size_t f = 0; f < m.faces.size(); ++f) {
        auto const& c = m.faces[f];
        if (c.size() > 4 || std::find(c.begin(), c.end(), v) == c.end()) continue;
        if (best < 0 || (c.size() == 3 && m.faces[std::size_t(best)].size() == 4)) best = int(f);
    }
    HostPoint p;
    if (best < 0) return p;
    auto const& c = m.faces[std::size_t(best)];
    int const k = int(std::find(c.begin(), c.end(), v) - c.begin());
    p.face = unsigned(best);
    if (c.size() == 4 && allQuads) {
        float const u[4] = {0, 1, 1, 0}, w[4] = {0, 0, 1, 1};
        p.a = u[k];
        p.b = w[k];
    } else if (c.size() == 4) {
        unsigned const half[4] = {0, 0, 0, 1};
        float const a[4] = {0, 1, 0, 0}, b[4] = {0, 0, 1, 1};
        p.second = half[k];
        p.a = a[k];
        p.b = b[k];
    } else {
        float const a[3] = {0, 1, 0}, b[3] = {0, 0, 1};
        p.a = a[k];
        p.b = b[k];
    }
    return p;
}

inline ::testing::AssertionResult validMesh(TopoMesh const& mesh) {
    std::string why;
    if (mesh.validate(&why)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << why;
}

} // namespace cuttest
