/*
 * Builds simple shapes as vertex and index arrays in a CompactMesh, or as vertices and faces of a
 * half-edge TopoMesh. A builder that is handed a CompactMesh to fill first sizes it through
 * resetArrays, directly or by way of another builder, and only then fetches the array pointers and
 * writes by index, so the counts given to resetArrays must match the loops that follow. Builders
 * for a TopoMesh allocate vertices, then faces over them, and finish with a single connectivity
 * notice. updateAnnularArc and addUniformNormals instead work on a mesh that already has its
 * vertices.
 */
#include "formwork/planar/Primitives.h"

#include <cmath>
#include <map>
#include <numbers>
#include <utility>

#include "formwork/topology/MeshTwin.h"

namespace vxGeom {

using vxLinear::Point;
using vxLinear::Vector;

namespace {

// Sizes the mesh for a primitive: nv vertices, nt triangles, nl lines; everything a primitive
// may not need (normals, texture coordinates, triangle normals, strips, fans, line strips,
// polygons) goes, and the builder allocates what it fills.
void resetArrays(CompactMesh& mesh, int nv, int nt, int nl) {
    mesh.setNumVertices(nv);
    mesh.setNumTriangles(nt);
    mesh.setNumLines(nl);
    mesh.freeNormalArray();
    mesh.freeUVArray();
    mesh.freeTriangleNormalArray();
    mesh.getStrips().clear();
    mesh.getFans().clear();
    mesh.getLineStrips().clear();
    mesh.clearPolygons();
}

// Called before a false return, so that a reused mesh does not go on showing its earlier shape.
void makeEmpty(CompactMesh& mesh) { resetArrays(mesh, 0, 0, 0); }

// The point with the axis coordinate `value` and the in-plane coordinates p1, p2.
MeshVertex planarVertex(int axis, float value, float p1, float p2) {
    MeshVertex v;
    v[axis] = value;
    // The indices wrap cyclically, which keeps (a1, a2, axis) right-handed: for axis 1, p1 goes to
    // z and p2 to x. A triangle that runs counter-clockwise in (p1, p2) therefore faces +axis, and
    // one corner order serves all three axes.
    v[(axis + 1) % 3] = p1;
    v[(axis + 2) % 3] = p2;
    return v;
}

// Writes only the component along the axis; the other two keep their default-constructed values.
MeshNormal axisNormal(int axis, float sign = 1.0f) {
    MeshNormal n;
    n[axis] = sign;
    return n;
}

MeshNormal toMeshNormal(vxLinear::Normal const& n) { return MeshNormal(float(n.x), float(n.y), float(n.z)); }

// A point on the circle of `radius` about `centre` in the plane across `axis`.
MeshVertex circlePoint(Point const& centre, float radius, int axis, double c, double s) {
    int const a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
    MeshVertex v;
    // Sums are formed in double and rounded to float once, at the end, so the offset is not added
    // to an already rounded centre.
    v[axis] = float(centre[axis]);
    v[a1] = float(centre[a1] + radius * c);
    v[a2] = float(centre[a2] + radius * s);
    return v;
}

void setTriangle(CompactMesh& mesh, int t, int a, int b, int c) { mesh.getTriangles()[t] = MeshTriangle(a, b, c); }

// Callers send this after their last face, so that whoever receives it finds the complete shape.
void connectivityNotice(TopoMesh& mesh) {
    TopoMeshModification m;
    m.mesh = &mesh;
    m.type = TopoMeshModification::Connectivity;
    mesh.modified(m);
}

// The callback z supplies the third coordinate, which lets 2D and 3D point types share this body.
template <class P> vx::Reference<CompactMesh> lineStripOf(vx::vector<P> const& points, bool closed, float (*z)(P const&)) {
    int const n = static_cast<int>(points.size());
    if (n < 2) return nullptr;
    auto mesh = vx::makeReference<CompactMesh>();
    mesh->setNumVertices(closed ? n + 1 : n);
    MeshVertex* v = mesh->getVertices();
    for (int i = 0; i < n; ++i) v[i] = MeshVertex(float(points[i].x), float(points[i].y), z(points[i]));
    if (closed) v[n] = v[0];
    std::vector<int> strip;
    for (int i = 0; i < n; ++i) strip.push_back(i);
    // The strip returns to index 0, not to the copied vertex. Three closed points give 4 vertices
    // but the strip 0, 1, 2, 0, so vertex 3 is not referenced by it.
    if (closed) strip.push_back(0);
    mesh->getLineStrips().assign({strip});
    return mesh;
}

template <class P> float zeroZ(P const&) { return 0.0f; }
float pointZ(Point const& p) { return float(p.z); }

} // namespace

// ---------------------------------------------------------------------------------------------
// Planar rectangles

void constructRectangle(float const r1[2], float const r2[2], float value, int axis, CompactMesh& mesh, bool uvs,
                        float const us[2], float const vs[2]) {
    resetArrays(mesh, 4, 2, 0);
    MeshVertex* v = mesh.getVertices();
    MeshNormal* n = mesh.allocNormalArray();
    MeshUV* uv = uvs ? mesh.allocUVArray() : nullptr;
    for (int i = 0; i < 4; ++i) {
        // Bit 0 of i picks the end of the first range and bit 1 the end of the second, so the
        // order is (lo, lo), (hi, lo), (lo, hi), (hi, hi). This is not a walk around the outline.
        // us and vs are read only when uvs is set.
        v[i] = planarVertex(axis, value, r1[i & 1], r2[(i >> 1) & 1]);
        n[i] = axisNormal(axis);
        if (uv) uv[i] = MeshUV(us[i & 1], vs[(i >> 1) & 1]);
    }
    // Both triangles run counter-clockwise in (a1, a2) for ascending ranges, matching the +axis
    // normals, and share the diagonal 1-2 in opposite directions.
    setTriangle(mesh, 0, 0, 1, 2);
    setTriangle(mesh, 1, 3, 2, 1);
}

void constructRectangle(float const r1[2], float const r2[2], float value, int axis, CompactMesh& mesh, bool uvs) {
    float const unit[2] = {0.0f, 1.0f};
    constructRectangle(r1, r2, value, axis, mesh, uvs, unit, unit);
}

void constructSquare(float const r[2], float value, int axis, CompactMesh& mesh, bool uvs) {
    constructRectangle(r, r, value, axis, mesh, uvs);
}

// Adds to whatever the mesh already holds; unlike the CompactMesh overload, nothing is cleared
// first.
void constructRectangle(float const r1[2], float const r2[2], float value, int axis, TopoMesh& mesh) {
    TopoMeshVertex v[4];
    for (int i = 0; i < 4; ++i) {
        Point p;
        p[axis] = value;
        p[(axis + 1) % 3] = r1[i & 1];
        p[(axis + 2) % 3] = r2[(i >> 1) & 1];
        v[i] = mesh.allocVertex(p);
    }
    // A quad needs its corners in outline order, so the bit-ordered vertices 2 and 3 change
    // places: (lo, lo), (hi, lo), (hi, hi), (lo, hi).
    mesh.allocQuad(v[0], v[1], v[3], v[2]);
    connectivityNotice(mesh);
}

void constructSquare(float const r[2], float value, int axis, TopoMesh& mesh) { constructRectangle(r, r, value, axis, mesh); }

void constructRectangle(vxLinear::ParamPlane const& plane, CompactMesh& mesh) {
    resetArrays(mesh, 4, 2, 0);
    // Corners go around the outline here, so vertex 2 is (1, 1), whereas in the axis-aligned
    // overloads vertex 2 is (0, 1). Code that indexes vertices cannot treat the two layouts alike.
    static constexpr float corner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    MeshVertex* v = mesh.getVertices();
    MeshNormal* n = mesh.allocNormalArray();
    MeshUV* uv = mesh.allocUVArray();
    MeshNormal const normal = toMeshNormal(plane.normal());
    for (int i = 0; i < 4; ++i) {
        v[i] = MeshVertex(plane.eval(corner[i][0], corner[i][1]));
        n[i] = normal;
        uv[i] = MeshUV(corner[i][0], corner[i][1]);
    }
    setTriangle(mesh, 0, 0, 1, 2);
    setTriangle(mesh, 1, 2, 3, 0);
}

void constructRectangularCorner(float const x[2], float const y[2], float const c[2], CompactMesh& mesh, bool uvs,
                                float const us[2], float const vs[2]) {
    resetArrays(mesh, 6, 4, 0);
    // The outline is the full rectangle without the block between (x0, y0) and c. For x = (0, 4),
    // y = (0, 3), c = (1, 1) it runs (1, 0), (4, 0), (4, 3), (0, 3), (0, 1), (1, 1).
    float const px[6] = {c[0], x[1], x[1], x[0], x[0], c[0]};
    float const py[6] = {y[0], y[0], y[1], y[1], c[1], c[1]};
    MeshVertex* v = mesh.getVertices();
    MeshNormal* n = mesh.allocNormalArray();
    MeshUV* uv = uvs ? mesh.allocUVArray() : nullptr;
    auto map = [](float t, float const from[2], float const to[2]) {
        float const span = from[1] - from[0];
        // A range of zero width maps to the start of the target range instead of dividing by zero.
        // Otherwise the mapping is linear: t = 1 in (0, 4) becomes 0.25 in (0, 1).
        return span != 0.0f ? to[0] + (t - from[0]) / span * (to[1] - to[0]) : to[0];
    };
    for (int i = 0; i < 6; ++i) {
        v[i] = MeshVertex(px[i], py[i], 0.0f);
        n[i] = MeshNormal(0.0f, 0.0f, 1.0f);
        if (uv) uv[i] = MeshUV(map(px[i], x, us), map(py[i], y, vs));
    }
    // The fan starts at the inner corner because the whole L is visible from there; a fan from
    // another vertex could cross the notch. Four triangles suffice, as the edges 4-5 and 5-0
    // already meet at vertex 5.
    for (int t = 0; t < 4; ++t) setTriangle(mesh, t, 5, t, t + 1);
}

void constructRectangularCorner(float const x[2], float const y[2], float const c[2], CompactMesh& mesh, bool uvs) {
    float const unit[2] = {0.0f, 1.0f};
    constructRectangularCorner(x, y, c, mesh, uvs, unit, unit);
}

// ---------------------------------------------------------------------------------------------
// Boxes

void constructCuboid(float const ranges[3][2], CompactMesh& mesh) {
    // Each entry is a corner number whose bits 0, 1 and 2 select the maximum of x, y and z.
    // Corners are repeated per face because each of the three faces meeting at a corner needs its
    // own normal. The first four entries, 1, 5, 3, 7, all have bit 0 set and so form the +x face.
    static constexpr int corner[24] = {1, 5, 3, 7, 4, 0, 6, 2, 2, 3, 6, 7, 4, 5, 0, 1, 5, 4, 7, 6, 0, 1, 2, 3};
    resetArrays(mesh, 24, 12, 0);
    MeshVertex* v = mesh.getVertices();
    MeshNormal* n = mesh.allocNormalArray();
    for (int i = 0; i < 24; ++i) {
        int const k = corner[i];
        v[i] = MeshVertex(ranges[0][k & 1], ranges[1][(k >> 1) & 1], ranges[2][(k >> 2) & 1]);
        int const face = i / 4;
        // Faces come in pairs per axis, the even one positive: face 3 gives axis 1 and sign -1,
        // which is -y.
        n[i] = axisNormal(face / 2, face % 2 == 0 ? 1.0f : -1.0f);
    }
    for (int f = 0; f < 6; ++f) {
        int const b = 4 * f;
        // The table's order within a face makes this reversed triple turn outward. The second
        // triangle crosses the shared diagonal the other way, so both face the same side;
        // reordering a row of the table can flip its face.
        setTriangle(mesh, 2 * f, b + 2, b + 1, b);
        setTriangle(mesh, 2 * f + 1, b + 1, b + 2, b + 3);
    }
}

void constructCube(float const r[2], CompactMesh& mesh) {
    float const ranges[3][2] = {{r[0], r[1]}, {r[0], r[1]}, {r[0], r[1]}};
    constructCuboid(ranges, mesh);
}

void constructQuadCube(float const r[2], TopoMesh& mesh) {
    TopoMeshVertex v[8];
    for (int i = 0; i < 8; ++i) v[i] = mesh.allocVertex(Point(r[i & 1], r[(i >> 1) & 1], r[(i >> 2) & 1]));
    // Corners are shared here, and neighbouring quads run along their common edge in opposite
    // directions, as a consistently oriented half-edge mesh requires. Quad 0 goes 0 to 1, for
    // example, and quad 5 goes 1 to 0.
    static constexpr int quads[6][4] = {{0, 1, 5, 4}, {1, 3, 7, 5}, {3, 2, 6, 7}, {2, 0, 4, 6}, {4, 5, 7, 6}, {0, 2, 3, 1}};
    for (auto const& q : quads) mesh.allocQuad(v[q[0]], v[q[1]], v[q[2]], v[q[3]]);
    connectivityNotice(mesh);
}

void constructBoxEdgeLineStrips(BoundingBox const& box, CompactMesh& mesh) {
    resetArrays(mesh, 8, 0, 0);
    MeshVertex* v = mesh.getVertices();
    for (int i = 0; i < 8; ++i)
        v[i] = MeshVertex(box[(i & 1) ? 3 : 0], box[(i & 2) ? 4 : 1], box[(i & 4) ? 5 : 2]);
    // Each edge is drawn exactly once. Three edges meet at every corner, an odd number, so each of
    // the eight corners must be the end of some strip and four strips are the fewest possible.
    mesh.getLineStrips().assign({{0, 1, 5, 7}, {2, 0, 4, 5}, {1, 3, 2, 6}, {3, 7, 6, 4}});
}

// ---------------------------------------------------------------------------------------------
// Lines, arcs and round shapes

void constructLineSegment(Point const& a, Point const& b, CompactMesh& mesh) {
    resetArrays(mesh, 2, 0, 1);
    mesh.getVertices()[0] = MeshVertex(a);
    mesh.getVertices()[1] = MeshVertex(b);
    mesh.getLines()[0] = MeshLine(0, 1);
}

void constructLineSegment(vxLinear::ParamLine const& line, CompactMesh& mesh, float t0, float t1) {
    // The segment is built first because it sets the vertex count; the attribute written below has
    // one element for each of those two vertices.
    constructLineSegment(line.origin, line.eval(1.0), mesh);
    MeshAttributes* t = mesh.allocAttributes("T", 1);
    t->element(0)[0] = t0;
    t->element(1)[0] = t1;
}

bool constructArc(Point const& centre, float radius, float start, float end, int axis, int perHalfTurn,
                  CompactMesh& mesh) {
    double const span = double(end) - double(start);
    double const segments = double(perHalfTurn) * span / std::numbers::pi;
    // The range is tested before the conversion because turning a NaN or an oversized double into
    // int is undefined. NaN fails both comparisons and gives 0, as does a negative count. The
    // fraction is dropped: 8 per half turn over 1.5 radians is about 3.82, hence 3 segments of 0.5
    // radians.
    int const s = segments >= 1.0 && segments < 1e8 ? int(segments) : 0;
    if (s < 1) {
        makeEmpty(mesh);
        return false;
    }
    resetArrays(mesh, s + 1, 0, s);
    MeshVertex* v = mesh.getVertices();
    for (int i = 0; i <= s; ++i) {
        // The last angle is taken from `end` itself, so rounding in the step cannot leave the arc
        // short of it or beyond it.
        double const a = i == s ? double(end) : double(start) + span / s * i;
        v[i] = circlePoint(centre, radius, axis, std::cos(a), std::sin(a));
    }
    for (int i = 0; i < s; ++i) mesh.getLines()[i] = MeshLine(i, i + 1);
    return true;
}

bool constructCircle(Point const& centre, float radius, int axis, int n, CompactMesh& mesh) {
    if (n < 1) {
        makeEmpty(mesh);
        return false;
    }
    resetArrays(mesh, n + 1, 0, 0);
    MeshVertex* v = mesh.getVertices();
    MeshUV* uv = mesh.allocUVArray();
    float const step = 2.0f * std::numbers::pi_v<float> / float(n);
    for (int i = 0; i < n; ++i) {
        float const a = float(i) * step;
        float const c = std::cos(a), s = std::sin(a);
        v[i] = circlePoint(centre, radius, axis, c, s);
        // Texture coordinates map the unit circle into the unit square and do not depend on radius
        // or centre: angle 0 gives (1, 0.5).
        uv[i] = MeshUV(0.5f + 0.5f * c, 0.5f + 0.5f * s);
    }
    // Copying closes the loop exactly; the cosine and sine of a rounded full turn would miss the
    // first point slightly. The strip here ends at index n, not at 0 as in lineStripOf.
    v[n] = v[0];
    uv[n] = uv[0];
    std::vector<int> strip(static_cast<std::size_t>(n + 1));
    for (int i = 0; i <= n; ++i) strip[static_cast<std::size_t>(i)] = i;
    mesh.getLineStrips().assign({strip});
    return true;
}

bool constructDisk(Point const& centre, float radius, int axis, int n, CompactMesh& mesh) {
    if (n < 1) {
        makeEmpty(mesh);
        return false;
    }
    resetArrays(mesh, n + 1, n, 0);
    MeshVertex* v = mesh.getVertices();
    MeshNormal* nrm = mesh.allocNormalArray();
    MeshUV* uv = mesh.allocUVArray();
    v[0] = MeshVertex(centre);
    uv[0] = MeshUV(0.5f, 0.5f);
    float const step = 2.0f * std::numbers::pi_v<float> / float(n);
    // Index 0 is taken by the centre, so the rim starts one step past angle 0 and vertex n lands
    // on the full turn. Rim vertex i thus has the same angle as vertex i of constructCircle.
    for (int i = 1; i <= n; ++i) {
        float const a = float(i) * step;
        float const c = std::cos(a), s = std::sin(a);
        v[i] = circlePoint(centre, radius, axis, c, s);
        uv[i] = MeshUV(0.5f + 0.5f * c, 0.5f + 0.5f * s);
    }
    for (int i = 0; i <= n; ++i) nrm[i] = axisNormal(axis);
    // The last triangle wraps to vertex 1 rather than to the centre. With n = 4 the triangles are
    // (0, 1, 2), (0, 2, 3), (0, 3, 4), (0, 4, 1).
    for (int i = 1; i <= n; ++i) setTriangle(mesh, i - 1, 0, i, i < n ? i + 1 : 1);
    return true;
}

bool constructAnnularArc(float r0, float r1, double angle, int n, CompactMesh& mesh) {
    if (n < 2) return false;
    resetArrays(mesh, 2 * n, 2 * n - 2, 0);
    MeshUV* uv = mesh.allocUVArray();
    for (int g = 0; g < n; ++g) {
        // u follows the angle and v goes from the r0 side to the r1 side. The divisor is n - 1, so
        // n = 5 gives u = 0, 0.25, 0.5, 0.75, 1; this is why n must be at least 2.
        float const u = float(g) / float(n - 1);
        uv[2 * g] = MeshUV(u, 0.0f);
        uv[2 * g + 1] = MeshUV(u, 1.0f);
    }
    for (int g = 0; g + 1 < n; ++g) {
        setTriangle(mesh, 2 * g, 2 * g, 2 * g + 2, 2 * g + 1);
        setTriangle(mesh, 2 * g + 1, 2 * g + 1, 2 * g + 2, 2 * g + 3);
    }
    // Positions and normals are written there, which keeps building and updating on one formula.
    // The counts set above satisfy its layout check: 2n vertices against 2n - 2 triangles. As a
    // result, building also sends its change notice.
    updateAnnularArc(r0, r1, angle, mesh);
    return true;
}

void updateAnnularArc(float r0, float r1, double angle, CompactMesh& mesh) {
    int const d = mesh.getNumVertices();
    // The lower bound also matters: 2 vertices without triangles would pass the first two tests
    // and then divide by zero in the step.
    if (d % 2 != 0 || d != mesh.getNumTriangles() + 2 || d < 4) return;
    MeshVertex* v = mesh.getVertices();
    MeshNormal* n = mesh.allocNormalArray();
    // The triangles keep their corner order whatever the angle, so the side they face depends on
    // its sign. With r0 < r1, a positive angle makes them clockwise seen from +z, hence the normal
    // -z. An update that changes the sign must therefore rewrite the normals too.
    MeshNormal const normal(0.0f, 0.0f, angle >= 0.0 ? -1.0f : 1.0f);
    // With d = 2n this equals angle / (n - 1), the step between pairs: 10 vertices are 5 pairs, 4
    // steps apart. The last pair lies at the full angle.
    double const step = 2.0 * (angle / double(d - 2));
    for (int g = 0; 2 * g < d; ++g) {
        double const a = g * step;
        double const c = std::cos(a), s = std::sin(a);
        v[2 * g] = MeshVertex(float(r0 * c), float(r0 * s), 0.0f);
        v[2 * g + 1] = MeshVertex(float(r1 * c), float(r1 * s), 0.0f);
        n[2 * g] = n[2 * g + 1] = normal;
    }
    MeshModification m(mesh, MeshModification::PositionsChanged);
    m.normalsModified();
    mesh.modified(m);
}

bool constructSphere(Point const& centre, float radius, int n, CompactMesh& mesh) {
    if (n < 1) {
        makeEmpty(mesh);
        return false;
    }
    // Only the rings between the poles are counted. n = 1 gives 4 segments and 1 ring, which is an
    // octahedron with 6 vertices and 8 triangles; n = 2 gives 8 segments and 3 rings, 26 vertices
    // and 48 triangles.
    int const s = 4 * n, R = 2 * n - 1;
    resetArrays(mesh, s * R + 2, 2 * s * R, 0);
    MeshVertex* v = mesh.getVertices();
    MeshNormal* nrm = mesh.allocNormalArray();
    // One angle serves both directions: 2n steps of it span pole to pole and 4n steps go once
    // around.
    double const c = std::numbers::pi / (2.0 * n);
    auto place = [&](int i, Vector const& normal) {
        nrm[i] = MeshNormal(float(normal.x), float(normal.y), float(normal.z));
        v[i] = MeshVertex(centre + normal * double(radius));
    };
    place(0, Vector(0, 0, 1));
    place(1, Vector(0, 0, -1));
    for (int j = 0; j < R; ++j) {
        double const theta = (j + 1) * c;
        for (int k = 0; k < s; ++k) {
            double const phi = k * c;
            // phi starts at +y and turns towards +x, so k increases clockwise seen from +z. The
            // triangles below take prev(k) after k to face outward for that reason; swapping sine
            // and cosine here would turn the sphere inside out.
            place(2 + j * s + k, Vector(std::sin(phi) * std::sin(theta), std::cos(phi) * std::sin(theta), std::cos(theta)));
        }
    }
    auto ring = [&](int j, int k) { return 2 + j * s + k; };
    auto prev = [&](int k) { return k == 0 ? s - 1 : k - 1; };
    int t = 0;
    // The cap at the north pole has s triangles, each band between two rings 2s, and the south cap
    // s. With R - 1 bands that is the 2sR reserved above, so t ends exactly at the array size.
    for (int k = 0; k < s; ++k) setTriangle(mesh, t++, 0, ring(0, k), ring(0, prev(k)));
    for (int j = 0; j + 1 < R; ++j) {
        for (int k = 0; k < s; ++k) {
            int const f = ring(j, k), g = ring(j, prev(k));
            // f + s is the vertex directly below f on the next ring, because rings are stored one
            // after another. Both triangles share the diagonal from g to f + s. With a single ring
            // this loop does not run and the two caps meet.
            setTriangle(mesh, t++, g, f, f + s);
            setTriangle(mesh, t++, g, f + s, g + s);
        }
    }
    for (int k = 0; k < s; ++k) setTriangle(mesh, t++, ring(R - 1, k), 1, ring(R - 1, prev(k)));
    return true;
}

// The mesh must have its final vertex count beforehand, since the loop covers only the vertices
// present now.
void addUniformNormals(CompactMesh& mesh, Vector const& v) {
    MeshNormal* n = mesh.allocNormalArray();
    MeshNormal const normal = toMeshNormal(vxLinear::Normal(v));
    for (int i = 0; i < mesh.getNumVertices(); ++i) n[i] = normal;
}

// ---------------------------------------------------------------------------------------------
// New meshes

vx::Reference<CompactMesh> constructLineStrip(vx::vector<vxLinear::Point2> const& points, bool closed) {
    return lineStripOf(points, closed, &zeroZ<vxLinear::Point2>);
}

vx::Reference<CompactMesh> constructLineStrip(vx::vector<vxLinear::Point2Flt> const& points, bool closed) {
    return lineStripOf(points, closed, &zeroZ<vxLinear::Point2Flt>);
}

vx::Reference<CompactMesh> constructLineStrip(vx::vector<Point> const& points, bool closed) {
    return lineStripOf(points, closed, &pointZ);
}

vx::Reference<CompactMesh> constructPolygonFromConvexBoundary(Polyline2d const& boundary) {
    int const corners = boundary.getClosed() ? boundary.numVertices() - 1 : boundary.numVertices();
    if (corners < 3) return nullptr;
    auto mesh = vx::makeReference<CompactMesh>(corners, corners - 2);
    for (int i = 0; i < corners; ++i) {
        vxLinear::Point2 const p = boundary.getVertex(i);
        mesh->getVertices()[i] = MeshVertex(float(p.x), float(p.y), 0.0f);
    }
    // The fan covers the polygon only if the boundary is convex, which is not checked here. Five
    // corners give (0, 1, 2), (0, 2, 3), (0, 3, 4), facing the side on which the boundary runs
    // counter-clockwise.
    for (int i = 0; i + 2 < corners; ++i) setTriangle(*mesh, i, 0, i + 1, i + 2);
    return mesh;
}

vx::Reference<CompactMesh> constructInfiniteLine(vxLinear::Line const& line) {
    auto mesh = vx::makeReference<CompactMesh>(3, 0);
    Vector const d = line.direction;
    Point const o = line.origin;
    // Position and "W" together form homogeneous coordinates: with weight 0 the position is a
    // direction, not a place. A line through (1, 2, 3) along x stores (-1, 0, 0), (1, 2, 3), (1,
    // 0, 0), so reading positions without "W" gives the wrong line.
    mesh->getVertices()[0] = MeshVertex(float(-d.x), float(-d.y), float(-d.z));
    mesh->getVertices()[1] = MeshVertex(o);
    mesh->getVertices()[2] = MeshVertex(float(d.x), float(d.y), float(d.z));
    MeshAttributes* w = mesh->allocAttributes("W", 1);
    w->element(0)[0] = 0.0f;
    w->element(1)[0] = 1.0f;
    w->element(2)[0] = 0.0f;
    mesh->setNumLines(2);
    mesh->getLines()[0] = MeshLine(0, 1);
    mesh->getLines()[1] = MeshLine(1, 2);
    return mesh;
}

// Refines plain point and index lists level by level and creates the TopoMesh only from the final
// result, so no intermediate faces have to be removed from it. Level 1 turns 8 triangles into 24
// quads on 26 points; each further level multiplies the faces by four.
TopoMesh* constructSubdividedOctahedron(vxLinear::ParamPlane const& plane, int levels, double radius) {
    if (levels < 0) return nullptr;
    Point const O = plane.origin;
    Vector const N = plane.normal().asVector();
    Vector const U = plane.uAxis.normalized(), V = plane.vAxis.normalized();
    // Points come in opposite pairs, 0 and 1 along the normal, 2 and 3 along u, 4 and 5 along v;
    // the face lists below rely on this order.
    std::vector<Point> pts = {O + N * radius, O - N * radius, O + U * radius, O - U * radius, O + V * radius, O - V * radius};
    std::vector<std::vector<int>> faces = {{2, 4, 0}, {4, 3, 0}, {3, 5, 0}, {5, 2, 0},
                                           {4, 2, 1}, {2, 5, 1}, {5, 3, 1}, {3, 4, 1}};
    auto onSphere = [&](Point const& p) { return O + (p - O).normalized() * radius; };

    for (int level = 0; level < levels; ++level) {
        // The map starts empty at each level, because the edges of the previous level no longer
        // exist after the split.
        std::map<std::pair<int, int>, int> midpoints;
        auto midpoint = [&](int a, int b) {
            // The smaller index goes first, so the two faces that cross an edge in opposite
            // directions find the same entry. Without this each would add its own point and the
            // surface would split along the edge.
            auto key = std::minmax(a, b);
            auto it = midpoints.find(key);
            if (it != midpoints.end()) return it->second;
            pts.push_back(onSphere(vxLinear::lerp(pts[a], pts[b], 0.5)));
            return midpoints[key] = int(pts.size()) - 1;
        };
        std::vector<std::vector<int>> next;
        for (auto const& f : faces) {
            int const n = int(f.size());
            Point centre;
            // Averages the corners for any face size, since level 0 has triangles and later levels
            // have quads.
            for (int k : f) centre += pts[k] * (1.0 / n);
            pts.push_back(onSphere(centre));
            int const c = int(pts.size()) - 1;
            for (int i = 0; i < n; ++i) {
                int const corner = f[i], after = f[(i + 1) % n], before = f[(i + n - 1) % n];
                // Each corner yields one quad: the corner, the middle of the edge leaving it, the
                // face centre, the middle of the edge arriving. This keeps the direction of the
                // parent face, so orientation carries through the levels.
                next.push_back({corner, midpoint(corner, after), c, midpoint(before, corner)});
            }
        }
        faces = std::move(next);
    }

    auto* mesh = new TopoMesh();
    std::vector<TopoMeshVertex> verts;
    verts.reserve(pts.size());
    // Vertices are allocated in the order of pts, so an index in a face list is also the position
    // of its vertex in verts.
    for (Point const& p : pts) verts.push_back(mesh->allocVertex(p));
    vx::vector<TopoMeshVertex> corners;
    for (auto const& f : faces) {
        corners.clear();
        for (int k : f) corners.push_back(verts[static_cast<std::size_t>(k)]);
        mesh->allocFace(corners);
    }
    // Runs after the last face is in place and before the notice, so the notice describes the
    // finished mesh.
    meshTwin(*mesh);
    connectivityNotice(*mesh);
    return mesh;
}

} // namespace vxGeom
