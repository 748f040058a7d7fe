#pragma once
// Meshes broken on purpose for the characteristics and repair tests: a closed sphere (120
// triangles, 62 vertices) with one planted fault each, a sheet folded to a sharp crease, and the
// clean cases (the sphere, the sphere with holes). Every vertex carries a normal, a texture
// coordinate, a colour, a "Weight" and an "Id" (its index when built), all distinct, so that what a
// repair keeps can be traced back to where it came from, bit for bit.

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "CompactTestMeshes.h"
#include "formwork/analysis/MeshCharacteristics.h"
#include "formwork/planar/Primitives.h"

namespace brokentest {

using namespace vxGeom;
using compacttest::Tri;

inline constexpr char const* IdName = "Id";

struct BrokenCase {
    std::string name;
    CompactMesh mesh;
    // The tests that fail (the dihedral test asked with 60 degrees).
    int failing = 0;
    // Which triangles, by their index when built, a full repair must keep, and which must go.
    std::function<bool(int)> mustKeep = [](int) { return true; };
    std::function<bool(int)> mustGo = [](int) { return false; };
};

// Fills every per-vertex array with values that tell the vertices apart; "Id" is the index.
inline void decorate(CompactMesh& m) {
    m.allocNormalArray();
    m.allocUVArray();
    m.allocColorArray();
    m.allocAttributes("Weight", 1);
    m.allocAttributes(IdName, 1);
    for (int i = 0; i < m.getNumVertices(); ++i) {
        MeshVertex const& p = m.getVertices()[i];
        m.getNormals()[i] = MeshNormal(p.y, p.z, p.x + 0.5f);
        m.getUVs()[i] = MeshUV(0.25f * float(i), p.z);
        m.getColors()[i] = MeshColor(0.125f, float(i), p.x, 1.0f);
        m.getAttributes("Weight")->element(i)[0] = 3.0f * float(i) + 0.5f;
        m.getAttributes(IdName)->element(i)[0] = float(i);
    }
}

inline CompactMesh sphere(float x = 0.0f) {
    CompactMesh m;
    constructSphere(vxLinear::Point(x, 0, 0), 1.0f, 3, m);
    return m;
}

inline std::vector<MeshVertex> positionsOf(CompactMesh const& m) {
    return {m.getVertices(), m.getVertices() + m.getNumVertices()};
}

inline std::vector<Tri> trianglesOf(CompactMesh const& m) {
    std::vector<Tri> out;
    for (int t = 0; t < m.getNumTriangles(); ++t)
        out.push_back({m.getTriangles()[t].v[0], m.getTriangles()[t].v[1], m.getTriangles()[t].v[2]});
    return out;
}

// The sphere with more vertices and triangles after its own.
inline CompactMesh sphereWith(std::vector<MeshVertex> const& extraPositions, std::vector<Tri> const& extraTris) {
    CompactMesh const s = sphere();
    std::vector<MeshVertex> positions = positionsOf(s);
    positions.insert(positions.end(), extraPositions.begin(), extraPositions.end());
    std::vector<Tri> tris = trianglesOf(s);
    tris.insert(tris.end(), extraTris.begin(), extraTris.end());
    return compacttest::makeMesh(positions, tris);
}

inline MeshVertex midpoint(MeshVertex const& a, MeshVertex const& b) {
    return {0.5f * (a.x + b.x), 0.5f * (a.y + b.y), 0.5f * (a.z + b.z)};
}

// A 4 x 2 grid whose half beyond x = 2 is turned about that line until the two halves meet at a
// dihedral angle of `dihedral` degrees (30 unless given; near 0 the halves lie folded onto each
// other).
inline CompactMesh foldedSheet(double dihedral = 30.0) {
    CompactMesh m = compacttest::makeGrid(4, 2);
    double const turn = (180.0 - dihedral) * 3.141592653589793 / 180.0;
    for (int i = 0; i < m.getNumVertices(); ++i) {
        MeshVertex& p = m.getVertices()[i];
        if (p.x <= 2.0f) continue;
        double const d = p.x - 2.0;
        p.x = float(2.0 + d * std::cos(turn));
        p.z = float(d * std::sin(turn));
    }
    return m;
}

inline std::vector<BrokenCase> brokenMeshes() {
    using C = MeshCharacteristics;
    CompactMesh const s = sphere();
    MeshVertex const* p = s.getVertices();
    MeshTriangle const* t = s.getTriangles();
    int const n = s.getNumTriangles(); // 120: 12 in each polar fan, the rest in rings of quads
    int const nv = s.getNumVertices();
    auto const isSphere = [n](int i) { return i < n; };
    auto const isPlanted = [n](int i) { return i >= n; };
    std::vector<BrokenCase> cases;

    cases.push_back({"clean sphere", sphere()});

    {
        // Two polar triangles and one quad of a ring left out.
        std::vector<Tri> tris;
        for (int i = 0; i < n; ++i)
            if (i != 0 && i != 1 && i != 40 && i != 41) tris.push_back(trianglesOf(s)[static_cast<std::size_t>(i)]);
        cases.push_back({"sphere with holes", compacttest::makeMesh(positionsOf(s), tris)});
    }

    {
        // A fin on the edge of triangle 30 from corner 0 to corner 1, leaning away from it.
        int const a = t[30].v[0], b = t[30].v[1], c = t[30].v[2];
        MeshVertex const m = midpoint(p[a], p[b]);
        MeshVertex const fin{m.x + (m.x - p[c].x) + 0.3f * m.x, m.y + (m.y - p[c].y) + 0.3f * m.y,
                             m.z + (m.z - p[c].z) + 0.3f * m.z};
        cases.push_back({"non-manifold edge", sphereWith({fin}, {{b, a, nv}}), C::Manifold | C::Oriented, isSphere,
                         isPlanted});
    }

    {
        // A second sphere whose vertex at (1, 0, 0) from its centre (2, 0, 0) is the first's (1, 0, 0).
        CompactMesh second = sphere(2.0f);
        int const touch = 2 + 2 * 12 + 9; // equator ring, longitude 270 degrees: (-1, 0, 0) + centre
        int const own = 2 + 2 * 12 + 3;   // the first sphere's (1, 0, 0)
        CompactMesh m = compacttest::concatenate(s, second);
        for (int i = n; i < m.getNumTriangles(); ++i)
            for (int& c : m.getTriangles()[i].v)
                if (c == nv + touch) c = own;
        cases.push_back({"pinched vertex", std::move(m), C::Manifold});
    }

    {
        CompactMesh m = sphere();
        std::swap(m.getTriangles()[37].v[1], m.getTriangles()[37].v[2]);
        cases.push_back({"flipped triangle", std::move(m), C::Oriented});
    }

    {
        CompactMesh band = compacttest::moebius(8);
        for (int i = 0; i < band.getNumVertices(); ++i) band.getVertices()[i].x += 4.0f;
        // The band's twist sits in its last quad, folded sharper than 60 degrees.
        cases.push_back({"Moebius strip beside a sphere", compacttest::concatenate(s, band),
                         C::Oriented | C::GoodAngles, isSphere, isPlanted});
    }

    {
        // A reversed copy of triangle 5, a triangle with a repeated corner, and one whose new
        // corner lies on the position of another.
        int const a = t[5].v[0], b = t[5].v[1], c = t[5].v[2];
        int const d = t[60].v[0], e = t[60].v[1];
        int const f = t[90].v[0], g = t[90].v[1];
        cases.push_back({"duplicate and degenerate triangles", sphereWith({p[f]}, {{a, c, b}, {d, d, e}, {f, g, nv}}),
                         C::GoodTriangles | C::TopoGoodTriangles | C::Manifold | C::Oriented | C::GoodAngles,
                         isSphere, isPlanted});
    }

    {
        // A long thin triangle through the north and south polar fans.
        std::vector<MeshVertex> spike{{0.3f, 0.21f, -2.0f}, {0.35f, 0.21f, 2.0f}, {0.25f, 0.21f, 2.0f}};
        cases.push_back({"planted self-intersection", sphereWith(spike, {{nv, nv + 1, nv + 2}}), C::NonIntersecting,
                         [n](int i) { return i >= 12 && i < n - 12; }, isPlanted});
    }

    {
        // The triangles on the crease (two corners at x = 2, vertex numbers 2, 7, 12) go; those
        // with no corner on it stay.
        CompactMesh m = foldedSheet();
        std::vector<Tri> const tris = trianglesOf(m);
        auto const onCrease = [tris](int i) {
            int k = 0;
            for (int c : tris[static_cast<std::size_t>(i)]) k += (c % 5 == 2) ? 1 : 0;
            return k == 2;
        };
        auto const farFromCrease = [tris](int i) {
            for (int c : tris[static_cast<std::size_t>(i)])
                if (c % 5 == 2) return false;
            return true;
        };
        cases.push_back({"folded sheet", std::move(m), C::GoodAngles, farFromCrease, onCrease});
    }

    for (BrokenCase& c : cases) decorate(c.mesh);
    return cases;
}

} // namespace brokentest
