/*
 * Gives a triangle mesh texture coordinates by a least-squares conformal map. flatten() drives the
 * steps on a working copy: compact it, cut it to a disk if its genus or lack of a boundary demands
 * that, pin two far-apart vertices of the outer boundary, fill the other holes, and solve a sparse
 * system for the remaining vertices. A Remap leads from the caller's vertex numbers to the working
 * ones, and a map gives each working vertex its place among the unknowns. A second group of
 * methods finds and orders boundary loops directly from the triangles.
 */
#include "formwork/planar/MeshReparameterize.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "bedrock/LineQueries.h"
#include "bedrock/StopWatch.h"
#include "bedrock/Tolerance.h"
#include "formwork/analysis/MeshCompact.h"
#include "formwork/planar/CutSurface.h"
#include "formwork/topology/MeshBoundary.h"
#include "formwork/topology/TriangulatePolygon.h"

namespace vxGeom {

using vxLinear::Point;
using vxLinear::Point2;
using vxLinear::Vector;

namespace {

// The number of boundary loops of a mesh, through the cache.
int countBoundaries(MeshCache& cache, CompactMesh const& mesh) {
    vx::Reference<MeshBoundaries> const b = cache.getBoundaries(mesh);
    return b ? b->size() : 0;
}

// The edge is directed: triangle (5, 7, 9) holds 9 to 5 but not 5 to 9. compareTriangles needs
// this to tell a proper neighbour from a reversed one.
bool holdsEdge(MeshTriangle const& t, int a, int b) {
    for (int c = 0; c < 3; ++c)
        if (t[c] == a && t[(c + 1) % 3] == b) return true;
    return false;
}

// The angle at corner p of the triangle (p, q, r).
double cornerAngle(Vector const& toQ, Vector const& toR) {
    // atan2 gives an angle from 0 to pi without dividing by the edge lengths, and stays accurate
    // near both ends, where acos loses digits. Edges (1,0,0) and (0,1,0) give atan2(1, 0), a right
    // angle.
    return std::atan2(vxLinear::cross(toQ, toR).length(), vxLinear::dot(toQ, toR));
}

// The sign of the 2D cross product is dropped, so a mirrored triangle shows the same angles;
// measureDistortion counts the flips separately.
double cornerAngle2(vxLinear::Vector2 const& toQ, vxLinear::Vector2 const& toR) {
    return std::atan2(std::fabs(vxLinear::cross(toQ, toR)), vxLinear::dot(toQ, toR));
}

// The cotangent of the angle between two edge vectors; false when they span (almost) no area.
bool cotangent(Vector const& a, Vector const& b, double& cot) {
    double const c = vxLinear::cross(a, b).length();
    // The cross length is the divisor below and also twice the triangle's area. On false, cot is
    // left as it was, so callers must test the result before using it.
    if (c < vxLinear::epsilonTol) return false;
    cot = vxLinear::dot(a, b) / c;
    return true;
}

// True, with an error line, when a triangle names a vertex the mesh does not have.
bool namesMissingVertex(CompactMesh const& mesh, vxOS::AppOutput& output) {
    int const V = mesh.getNumVertices();
    for (int t = 0; t < mesh.getNumTriangles(); ++t) {
        MeshTriangle const& tri = mesh.getTriangles()[t];
        for (int c = 0; c < 3; ++c)
            if (tri[c] < 0 || tri[c] >= V) {
                output.error("Invalid mesh, triangle %d (%d,%d,%d) names a missing vertex, mesh not changed. \n", t,
                             tri[0], tri[1], tri[2]);
                return true;
            }
    }
    return false;
}

} // namespace

// The mesh is held by pointer and must outlive this object, while m_working is a copy taken now,
// which the later steps reshape.
reparameterizeMesh::reparameterizeMesh(CompactMesh& mesh)
    : m_mesh(&mesh), m_working(mesh), m_output(vxOS::AppOutput::getInstance()) {}

bool reparameterizeMesh::flatten() {
    vxUtil::Progress progress;
    return flatten(progress);
}

// Until applyUvsToMesh runs, a false return leaves the caller's mesh unwritten. The phase shares
// add up to 1 (six of 0.025, then 0.1 and 0.75), so a new phase has to take its share from
// another.
bool reparameterizeMesh::flatten(vxUtil::Progress& progress) {
    m_statistics = FlattenStatistics();
    if (namesMissingVertex(*m_mesh, m_output)) return false;

    vxUtil::Progress copyProgress;
    progress.subPhase(0.025, copyProgress);
    copyProgress.setCaption("Copying Mesh");
    Remap remap;
    prepareMesh(copyProgress, remap);
    if (progress.cancelled()) return false;

    int const V = m_working.getNumVertices();
    if (V < 3) {
        m_output.error("Flattening needs at least 3 vertices, the mesh has %d, mesh not changed. \n", V);
        return false;
    }
    MeshVertex const* pos = m_working.getVertices();
    if (std::all_of(pos, pos + V, [&](MeshVertex const& p) { return p == pos[0]; })) {
        m_output.error("All vertices lie at one point, mesh not changed. \n");
        return false;
    }

    progress.subPhase(0.1);
    progress.setCaption("Finding Mesh Boundaries");
    BoundaryLoops loops;
    int genus = getMeshGenus(loops);
    m_output.info("- - - MeshReparameterize: genus = %d\n", genus);
    if (genus < 0) return false;
    // Only a genus 0 mesh with a boundary can be laid flat. A closed tetrahedron has genus 0 but
    // no loops, so it is cut too; without a cut surface object it is refused.
    if (genus > 0 || loops.empty()) {
        if (!m_cutSurface) return false;
        if (!cutSurface().makeDisk(m_working)) return false;
        m_statistics.cut = true;
        // getMeshGenus appends its loops, so those found before the cut must go first. The genus
        // is then computed again, because a handle that survived the cut would still prevent
        // flattening.
        loops.clear();
        genus = getMeshGenus(loops);
        if (genus != 0) return false;
    }
    m_statistics.genus = genus;
    if (progress.cancelled()) return false;

    progress.subPhase(0.025);
    progress.setCaption("Getting Extreme Vertices");
    int fixed[2] = {-1, -1};
    int const outer = getExtremeVerts(loops, fixed);
    if (outer < 0) {
        m_output.error("There must be a boundary for the disk, none found. No changes made.\n");
        m_output.info("- - - MeshReparameterize: outerBoundary = %d\n", outer);
        return false;
    }

    progress.subPhase(0.025);
    progress.setCaption("Creating Plane");
    vx::vector<Point> points;
    rotateAndProject(loops[std::size_t(outer)], points, fixed);

    progress.subPhase(0.025);
    vx::map<int, int> freeIndex;
    buildFreeToCompleteMapping(freeIndex, fixed);

    progress.subPhase(0.025);
    progress.setCaption("Filling Mesh Holes");
    vx::vector<triIndices> holes;
    fillHoles(loops, outer, freeIndex, holes);

    vxUtil::Progress solveProgress;
    progress.subPhase(0.75, solveProgress);
    progress.setCaption("Solving");
    vx::vector<Point2> uv;
    bool const solved = doCG(points, freeIndex, holes, fixed, uv, solveProgress);
    if (progress.cancelled() || !solved) return false;

    progress.subPhase(0.025);
    progress.setCaption("Applying to Mesh");
    if (!applyUvsToMesh(uv, remap)) return false;
    measureDistortion(remap);
    m_output.info("Parameterization: angle distortion mean %f, max %f radians, %d flipped triangles, %d across the cut\n",
                  m_statistics.meanAngleDistortion, m_statistics.maxAngleDistortion, m_statistics.flippedTriangles,
                  m_statistics.seamTriangles);
    progress.set(1.0);
    return true;
}

// Compacts the working copy and fills remap with the way from the caller's vertex numbers to the
// compacted ones. Unless m_compact is set, the result is kept only if the number of boundaries is
// the same before and after.
void reparameterizeMesh::prepareMesh(vxUtil::Progress& progress, Remap& remap) {
    m_working.freeUVArray();
    m_working.freeNormalArray();
    meshCompact(m_working, progress, remap);
    if (m_compact) return;
    int const o = countBoundaries(m_cache, *m_mesh), c = countBoundaries(m_cache, m_working);
    m_output.info("prepareMesh: numBoundaries o = %d, c = %d\n", o, c);
    if (o == c) return;
    m_output.info("prepareMesh: compacting changed topology, reverting\n");
    m_working = *m_mesh;
    m_working.freeUVArray();
    m_working.freeNormalArray();
    // m_cache has already been asked about the compacted copy, so the change of indices is
    // announced before the next query. remap becomes the identity, since the working vertices are
    // the caller's own again.
    m_working.modified(MeshModification(m_working, MeshModification::IndicesChanged));
    remap.resize(m_working.getNumVertices(), m_working.getNumVertices());
    remap.setSequential();
}

// Returns the genus, or -1 for a degenerate triangle, a boundary of fewer than 3 edges or a
// negative result. loops is appended to only on success.
int reparameterizeMesh::getMeshGenus(BoundaryLoops& loops) {
    int const T = m_working.getNumTriangles(), V = m_working.getNumVertices();
    for (int t = 0; t < T; ++t)
        if (testDegenerate(t, nullptr)) {
            m_output.info("getMeshGenus: testDegenerate == true\n");
            return -1;
        }
    vx::Reference<MeshBoundaries> const boundaries = m_cache.getBoundaries(m_working);
    int const B = boundaries ? boundaries->size() : 0;
    m_output.info("getMeshGenus: numBoundaries %d \n", B);
    int S = 0;
    for (int i = 0; i < B; ++i) {
        if (boundaries->getLength(i) < 3) {
            m_output.info("getMeshGenus: boundary length < 3 \n");
            return -1;
        }
        S += boundaries->getLength(i);
    }
    // Treats each boundary as capped by one face. Triangles bring 3T edge sides and the caps S,
    // two to an edge. One triangle gives E = 3, chi = 1 + 3 + 1 - 3 = 2 and genus 0; two separate
    // triangles give chi = 4 and genus -1, so they are refused.
    int const E = (3 * T + S) / 2;
    int const chi = B + V + T - E;
    int const genus = (2 - chi) / 2;
    m_output.info("getMeshGenus: numBoundaryEdges %d \n", S);
    m_output.info("getMeshGenus: numVertices %d \n", V);
    m_output.info("getMeshGenus: numTriangles %d \n", T);
    m_output.info("getMeshGenus: numEdges %d \n", E);
    m_output.info("getMeshGenus: chi = %d + %d + %d - %d = %d \n", B, V, T, E, chi);
    m_output.info("getMeshGenus: genus = ( 2 - %d ) / 2 = %d \n", chi, genus);
    if (genus < 0) {
        m_output.info("getMeshGenus: genus = %d \n", genus);
        return -1;
    }
    for (int i = 0; i < B; ++i) {
        int const* loop = boundaries->getStart(i);
        int const n = boundaries->getLength(i);
        vx::vector<boundaryEdge>& edges = loops.emplace_back();
        for (int k = 0; k < n; ++k) edges.push_back({loop[k], loop[(k + 1) % n]});
    }
    return genus;
}

// Takes as outer the loop with the longest extent along one coordinate axis, and pins its lowest
// and highest vertices on that axis. best starts at 0 and the comparison is strict, so the two
// vertices are distinct, which doCG needs for its count of 2V - 4 unknowns. On equal extents the
// earlier loop stays.
int reparameterizeMesh::getExtremeVerts(BoundaryLoops& loops, int* fixed) {
    MeshVertex const* p = m_working.getVertices();
    int outer = -1;
    double best = 0.0;
    for (std::size_t i = 0; i < loops.size(); ++i) {
        vx::vector<boundaryEdge> const& loop = loops[i];
        if (loop.empty()) continue;
        int lo[3], hi[3];
        for (int a = 0; a < 3; ++a) lo[a] = hi[a] = loop[0].from;
        for (boundaryEdge const& e : loop)
            for (int a = 0; a < 3; ++a) {
                if (p[e.from][a] < p[lo[a]][a]) lo[a] = e.from;
                if (p[e.from][a] > p[hi[a]][a]) hi[a] = e.from;
            }
        double ext[3];
        for (int a = 0; a < 3; ++a) ext[a] = double(p[hi[a]][a]) - double(p[lo[a]][a]);
        int const axis = (ext[0] >= ext[1] && ext[0] >= ext[2]) ? 0 : (ext[1] >= ext[2] ? 1 : 2);
        if (ext[axis] > best) {
            best = ext[axis];
            outer = int(i);
            fixed[0] = lo[axis];
            fixed[1] = hi[axis];
        }
    }
    return outer;
}

// Builds the rotation that turns a normal of the outer loop onto +z. The normal is made
// perpendicular to d, the line between the fixed vertices, so that they keep their full distance
// in x and y.
vxLinear::AffineMatrix reparameterizeMesh::determineRotMatrix(vx::vector<boundaryEdge>& outer, int* fixed) {
    MeshVertex const* p = m_working.getVertices();
    Vector const d = p[fixed[1]].asPoint() - p[fixed[0]].asPoint();
    Vector n(0.0, 0.0, 0.0);
    std::size_t const m = outer.size();
    // Sums the cross products of neighbouring edges, so straight runs add nothing. A unit square
    // walked counterclockwise in the xy plane gives four terms of (0, 0, -1). Opposite turns can
    // cancel, which is what the z-axis fallback is for.
    if (m > 2)
        for (std::size_t i = 0; i < m; ++i) {
            boundaryEdge const& e = outer[i];
            boundaryEdge const& before = outer[(i + m - 1) % m];
            Vector const edge = p[e.to].asPoint() - p[e.from].asPoint();
            Vector const previous = p[before.to].asPoint() - p[before.from].asPoint();
            n += vxLinear::cross(edge, previous);
        }
    if (n.length() < vxLinear::epsilonTol) {
        m_output.info("Parameterization: failed to calculateD planeNormal.  Choosing Z-axis instead.\n");
        n = Vector(0.0, 0.0, 1.0);
    }
    // With the normal along d, both fixed vertices would project onto one point and the solve
    // would lose its scale. The z-axis fallback can end up here too.
    if (vxLinear::isParallel(n, d)) {
        m_output.info("Parameterization: calculated planeNormal is (anti-)parallel to the vector between the fixed "
                      "vertices of the 3D-boundary.  Choosing a random orthogonal vector instead.\n");
        n = vxLinear::orthogonalVector(d);
    } else {
        m_output.info("Parameterization: calculated planeNormal is good.  Using orthogonal component.\n");
        double const dd = vxLinear::dot(d, d);
        // Removes the part of n along d: n = (1, 0, 2) with d = (3, 0, 0) loses d * (3 / 9) and
        // becomes (0, 0, 2).
        if (dd > 0.0) n -= d * (vxLinear::dot(n, d) / dd);
    }
    vxLinear::AffineMatrix rotation;
    rotation.rotate(vxLinear::Normal(n), vxLinear::Normal(0.0, 0.0, 1.0));
    return rotation;
}

// z is kept on purpose: setupTriangle takes its angles from the full 3D points, which a rotation
// leaves unchanged. Only x and y serve as fixed positions and starting guess.
void reparameterizeMesh::rotateAndProject(vx::vector<boundaryEdge>& outer, vx::vector<Point>& points, int* fixed) {
    vxLinear::AffineMatrix const rotation = determineRotMatrix(outer, fixed);
    int const V = m_working.getNumVertices();
    MeshVertex const* p = m_working.getVertices();
    points.resize(std::size_t(V));
    for (int v = 0; v < V; ++v) points[std::size_t(v)] = p[v].asPoint() * rotation;
}

// Numbers the free vertices without gaps and marks the two fixed ones with -1. With 5 vertices, of
// which 1 and 3 are fixed, vertices 0, 2 and 4 get 0, 1 and 2.
void reparameterizeMesh::buildFreeToCompleteMapping(vx::map<int, int>& freeIndex, int* fixed) {
    freeIndex.clear();
    int next = 0;
    for (int v = 0; v < m_working.getNumVertices(); ++v)
        freeIndex.emplace_hint(freeIndex.end(), v, (v == fixed[0] || v == fixed[1]) ? -1 : next++);
}

// Covers each boundary but the outer one with triangles that enter the linear system only; the
// mesh does not receive them. A hole that cannot be triangulated is left open and the solve goes
// on without it.
void reparameterizeMesh::fillHoles(BoundaryLoops& loops, int outer, vx::map<int, int>& freeIndex,
                                   vx::vector<triIndices>& holes) {
    MeshVertex const* p = m_working.getVertices();
    for (std::size_t i = 0; i < loops.size(); ++i) {
        if (int(i) == outer) continue;
        vx::vector<Point> polygon;
        for (boundaryEdge const& e : loops[i]) polygon.push_back(p[e.from].asPoint());
        vx::vector<int> corners;
        if (!triangulatePolygon(polygon, corners)) continue;
        for (std::size_t t = 0; t + 2 < corners.size(); t += 3) {
            triIndices tri;
            for (int c = 0; c < 3; ++c) {
                // 2 - c reverses the corner order, so corners 0, 1, 2 are stored as loop vertices
                // 2, 1, 0. The order matters because the unit terms in setupTriangle change sign
                // with the winding.
                tri.v[c] = loops[i][std::size_t(corners[t + std::size_t(2 - c)])].from;
                tri.free[c] = freeIndex[tri.v[c]];
            }
            holes.push_back(tri);
        }
    }
}

// Adds one triangle's share to the two rows of vertex j, with (j, k, l) in winding order. With cl
// and ck the cotangents at l and k, the rows are (cl + ck) uj - cl uk - vk - ck ul + vl = 0 and
// (cl + ck) vj - cl vk + uk - ck vl - ul = 0. Corners (0,0), (1,0), (0,1) have cl = ck = 1, and
// the first row gives 0 - 1 - 0 - 0 + 1 = 0.
void reparameterizeMesh::setupTriangle(int j, int k, int l, vx::vector<Point> const& P, vx::vector<int> const& freeOf,
                                       SparseMatrix& A, NVector& b) {
    Point const& Pj = P[std::size_t(j)];
    Point const& Pk = P[std::size_t(k)];
    Point const& Pl = P[std::size_t(l)];
    double cl, ck;
    // A sliver is left out whole. The cross length measures the same area from each corner, so up
    // to rounding its other vertices skip it too, and the matrix keeps the symmetry that conjugate
    // gradients need.
    if (!cotangent(Pj - Pl, Pk - Pl, cl) || !cotangent(Pj - Pk, Pl - Pk, ck)) return;
    double const eps = vxLinear::epsilonTol;
    int const r = 2 * freeOf[std::size_t(j)];
    A.addToElement(r, r, cl + ck);
    A.addToElement(r + 1, r + 1, cl + ck);
    int const fk = freeOf[std::size_t(k)], fl = freeOf[std::size_t(l)];
    // A fixed vertex has no column, so its terms move to the right-hand side with their sign
    // turned: -cl uk - vk becomes +cl * Pk.x + Pk.y.
    if (fk < 0) {
        b[r] += cl * Pk.x + Pk.y;
        b[r + 1] += cl * Pk.y - Pk.x;
    } else {
        if (std::fabs(cl) >= eps) {
            A.addToElement(r, 2 * fk, -cl);
            A.addToElement(r + 1, 2 * fk + 1, -cl);
        }
        // The unit terms couple u with v and carry the orientation. The consistently wound
        // neighbour across edge jk sees k as its l and adds the opposite sign, so they cancel on
        // inner edges and remain on open ones.
        A.addToElement(r, 2 * fk + 1, -1.0);
        A.addToElement(r + 1, 2 * fk, 1.0);
    }
    if (fl < 0) {
        b[r] += ck * Pl.x - Pl.y;
        b[r + 1] += ck * Pl.y + Pl.x;
    } else {
        if (std::fabs(ck) >= eps) {
            A.addToElement(r, 2 * fl, -ck);
            A.addToElement(r + 1, 2 * fl + 1, -ck);
        }
        A.addToElement(r, 2 * fl + 1, 1.0);
        A.addToElement(r + 1, 2 * fl, -1.0);
    }
}

void reparameterizeMesh::setupVertexCG(int j, vx::vector<Point> const& P, vx::vector<int> const& freeOf,
                                       vx::vector<triIndices> const& holes, vx::vector<int> const& holesAt,
                                       vx::vector<int> const& holesStart, MeshAdjTris const& adj, SparseMatrix& A,
                                       NVector& b) {
    MeshTriangle const* tris = m_working.getTriangles();
    // Rotates the corners so that j comes first and the winding stays: for j = 7, the triangle (5,
    // 7, 9) is passed on as 7, 9, 5.
    auto add = [&](int const* t) {
        int const c = t[0] == j ? 0 : (t[1] == j ? 1 : 2);
        setupTriangle(j, t[(c + 1) % 3], t[(c + 2) % 3], P, freeOf, A, b);
    };
    int const n = adj.numTris(j);
    int const* at = adj.triIndices(j);
    for (int i = 0; i < n; ++i) {
        // A triangle listed twice at j (two corners on j) is degenerate and was refused before.
        if (i > 0 && at[i] == at[i - 1]) continue;
        add(tris[at[i]].v);
    }
    for (int h = holesStart[std::size_t(j)]; h < holesStart[std::size_t(j) + 1]; ++h)
        add(holes[std::size_t(holesAt[std::size_t(h)])].v);
}

// Solves for two unknowns per free vertex, u at 2f and v at 2f + 1, and fills uv with one point
// per working vertex. It returns false only when cancelled.
bool reparameterizeMesh::doCG(vx::vector<Point> const& points, vx::map<int, int> const& freeIndex,
                              vx::vector<triIndices> const& holes, int* fixed, vx::vector<Point2>& uv,
                              vxUtil::Progress& progress) {
    int const V = m_working.getNumVertices();
    int const n = 2 * V - 4;
    m_statistics.unknowns = n;
    vx::vector<int> freeOf(std::size_t(V), -1);
    for (auto const& [v, f] : freeIndex) freeOf[std::size_t(v)] = f;

    // The system is solved on points moved and scaled so that the fixed pair lies at (0, 0) and at
    // distance 1: the solver's absolute tolerances then mean the same on any model size, and the
    // result, scaled into the unit square afterwards, does not change.
    Point const origin = points[std::size_t(fixed[0])];
    double const span = (points[std::size_t(fixed[1])] - origin).length();
    // A fixed pair 4 apart gives unit 0.25. Cotangents do not change under this scale, but the
    // absolute sliver test in cotangent() then sees sizes relative to the fixed pair.
    double const unit = span > 0.0 ? 1.0 / span : 1.0;
    vx::vector<Point> P(points.size());
    for (std::size_t v = 0; v < points.size(); ++v)
        P[v] = Point((points[v].x - origin.x) * unit, (points[v].y - origin.y) * unit, (points[v].z - origin.z) * unit);

    // Hole triangles by corner.
    vx::vector<int> holesStart(std::size_t(V) + 1, 0), holesAt;
    // Counts go in one slot late so that the running sum turns them into starts. With V = 4 and
    // one hole triangle (0, 1, 3) the array becomes 0, 1, 2, 2, 3.
    for (triIndices const& t : holes)
        for (int c = 0; c < 3; ++c) ++holesStart[std::size_t(t.v[c]) + 1];
    for (int v = 0; v < V; ++v) holesStart[std::size_t(v) + 1] += holesStart[std::size_t(v)];
    holesAt.resize(std::size_t(holesStart[std::size_t(V)]));
    {
        vx::vector<int> fill(holesStart.begin(), holesStart.end() - 1);
        for (std::size_t h = 0; h < holes.size(); ++h)
            for (int c = 0; c < 3; ++c) holesAt[std::size_t(fill[std::size_t(holes[h].v[c])]++)] = int(h);
    }

    vxOS::StopWatch watch;
    vx::Reference<MeshAdjTris> const adj = m_cache.getAdjTris(m_working);
    ConjugateGradient cg(n);
    NVector b(n), x0(n);

    vxUtil::Progress setup;
    progress.subPhase(0.1, setup);
    for (int j = 0; j < V; ++j) {
        if (progress.cancelled()) return false;
        setup.set(double(j) / double(V));
        int const f = freeOf[std::size_t(j)];
        if (f < 0) continue;
        x0[2 * f] = P[std::size_t(j)].x;
        x0[2 * f + 1] = P[std::size_t(j)].y;
        setupVertexCG(j, P, freeOf, holes, holesAt, holesStart, *adj, cg.A(), b);
        // A vertex no usable triangle touches keeps its projected position.
        for (int r = 2 * f; r < 2 * f + 2; ++r)
            if (cg.A().row(r).empty()) {
                // An empty row would make the matrix singular. A 1 on the diagonal with x0 on the
                // right gives the row a solution of its own.
                cg.A().addToElement(r, r, 1.0);
                b[r] = x0[r];
            }
    }

    vxUtil::Progress solve;
    progress.subPhase(0.8, solve);
    // The incomplete Cholesky factor is the stronger preconditioner; when it cannot be built (a
    // pivot that is not positive) the diagonal one takes over.
    if (cg.initIncompleteCholeskyPreconditioner()) m_statistics.preconditioner = 2;
    else if (cg.initDiagonalPreconditioner()) m_statistics.preconditioner = 1;
    cg.initialize(b, x0);
    m_statistics.setupSeconds = watch.clear();
    ConjugateGradient::StatusCode code = ConjugateGradient::Continue;
    // The solver's relative tolerance decides convergence. Its curvature and breakdown guards are
    // absolute, and at the tolerance's own size they stop the solve far short of it on a well
    // scaled system (p . Ap and r . z fall with the square of the residual): they only guard the
    // divisions here.
    double const guard = std::numeric_limits<double>::min();
    // In exact arithmetic conjugate gradients finish within n steps, so a positive
    // m_iterationLimit can only lower that ceiling. If the loop runs out, code stays Continue and
    // the solve counts as not converged.
    int const steps = m_iterationLimit > 0 ? std::min(n, m_iterationLimit) : n;
    for (int j = 0; j < steps; ++j) {
        if (progress.cancelled()) return false;
        if (j % 100 == 0) solve.set(double(j) / double(n));
        // n > 100 makes n / 20 at least 5, so the remainder is never taken by zero; j % 100 alone
        // would not need this guard.
        if (n > 100 && j % (n / 20) == 0)
            m_output.info("Parameterization %5.1f%% complete\n", double(float(j) / float(n) * 90.0f + 5.0f));
        ConjugateGradient::Status const status = cg.iterate(vxLinear::epsilonTol, guard);
        if (status.isDone()) {
            code = status.code();
            m_output.info("Parameterization: CG finished, code = %d\n", int(code));
            solve.set(1.0);
            break;
        }
    }
    m_statistics.solveSeconds = watch.stop();
    m_statistics.iterations = cg.getIteration();
    m_statistics.cgCode = int(code);
    double const bNorm = std::sqrt(b.dot(b));
    NVector residual(n);
    cg.A().getVectorMinusMatrixTimesVector(b, cg.x(), residual);
    m_statistics.residual = std::sqrt(residual.dot(residual)) / (bNorm > 0.0 ? bNorm : 1.0);
    m_statistics.converged = code == ConjugateGradient::Converged;
    // The solution reached is used whatever the solver's code; the statistics tell how far it got.
    if (!m_statistics.converged)
        m_output.info("Parameterization: the solve stopped short of its tolerance (code %d, relative residual %g "
                      "after %d iterations); its solution is used\n",
                      int(code), m_statistics.residual, m_statistics.iterations);

    vxUtil::Progress extraction;
    progress.subPhase(0.1, extraction);
    NVector const& x = cg.x();
    uv.resize(std::size_t(V));
    for (int v = 0; v < V; ++v) {
        if (v % 100 == 0) {
            if (progress.cancelled()) return false;
            extraction.set(double(v) / double(V));
        }
        int const f = freeOf[std::size_t(v)];
        // The fixed vertices were never unknowns. They come back at their scaled projection, one
        // at (0, 0) and the other at distance 1.
        uv[std::size_t(v)] = f < 0 ? Point2(P[std::size_t(v)].x, P[std::size_t(v)].y) : Point2(x[2 * f], x[2 * f + 1]);
    }
    return true;
}

// Scales the solved points into the unit square and writes them through remap. The checks all come
// before allocUVArray, so a refusal leaves no half-written coordinates.
bool reparameterizeMesh::applyUvsToMesh(vx::vector<Point2>& uv, Remap const& remap) {
    double umin = std::numeric_limits<double>::infinity(), vmin = umin, umax = -umin, vmax = -umin;
    for (Point2 const& p : uv) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
            m_output.error("Parameterization: the solve gave a point that is not finite, mesh not changed. \n");
            return false;
        }
        umin = std::min(umin, p.x);
        umax = std::max(umax, p.x);
        vmin = std::min(vmin, p.y);
        vmax = std::max(vmax, p.y);
    }
    // One scale for both axes keeps the angles: extents of 4 by 2 give s = 0.25 and a patch of 1
    // by 0.5. When all points coincide both quotients are infinite and the test below refuses
    // them.
    double const s = std::min(1.0 / (vmax - vmin), 1.0 / (umax - umin));
    if (uv.empty() || !std::isfinite(s) || s <= 0.0) {
        m_output.error("Parameterization: the flattened points span no area, mesh not changed. \n");
        return false;
    }
    int const N = m_mesh->getNumVertices();
    for (int i = 0; i < N; ++i) {
        int const w = i < remap.getDomainSize() ? remap(i) : -1;
        if (w < 0 || w >= int(uv.size())) {
            m_output.error("Parameterization: vertex %d has no flattened point, mesh not changed. \n", i);
            return false;
        }
    }
    MeshUV* out = m_mesh->allocUVArray();
    for (int i = 0; i < N; ++i) {
        Point2 const& p = uv[std::size_t(remap(i))];
        out[i] = MeshUV(float((p.x - umin) * s), float((p.y - vmin) * s));
    }
    m_mesh->modified(MeshModification(*m_mesh, MeshModification::AttributesChanged).uvsModified());
    return true;
}

bool reparameterizeMesh::testDegenerate(int i, int* corners) {
    MeshTriangle const& t = m_working.getTriangles()[i];
    if (corners)
        for (int c = 0; c < 3; ++c) corners[c] = t[c];
    if (t[0] != t[1] && t[1] != t[2] && t[2] != t[0]) return false;
    m_output.error("Found degenerate triangle %d (%d,%d,%d), mesh not changed. \n", i, t[0], t[1], t[2]);
    return true;
}

// Tests triangle j against edge k of triangle i, which runs from a to b; a well wound neighbour
// holds b to a. The first such triangle is recorded in neighbours[k]. One that holds a to b
// instead is an error, as is a further triangle with both vertices. True means error.
bool reparameterizeMesh::compareTriangles(int k, int i, int j, int* neighbours) {
    MeshTriangle const* tris = m_working.getTriangles();
    MeshTriangle const& tj = tris[j];
    int const a = tris[i][k], b = tris[i][(k + 1) % 3];
    if (neighbours[k] < 0) {
        if (holdsEdge(tj, b, a)) {
            neighbours[k] = j;
        } else if (holdsEdge(tj, a, b)) {
            m_output.error("Invalid mesh, reverse wound triangle %d (%d,%d,%d) \n", j, tj[0], tj[1], tj[2]);
            return true;
        }
        return false;
    }
    bool const both = (tj[0] == a || tj[1] == a || tj[2] == a) && (tj[0] == b || tj[1] == b || tj[2] == b);
    if (!both) return false;
    m_output.error("Invalid mesh, non-manifold triangle %d (%d,%d,%d) \n", j, tj[0], tj[1], tj[2]);
    return true;
}

// Appends each edge without a neighbour to edges and returns the mesh's edge count, or -1 when
// cancelled or on a bad triangle. Edges appended before such a stop remain.
int reparameterizeMesh::findBoundaryEdges(int& numTris, vx::vector<unsortedEdge>& edges, vxUtil::Progress& progress) {
    numTris = m_working.getNumTriangles();
    MeshTriangle const* tris = m_working.getTriangles();
    if (namesMissingVertex(m_working, m_output)) return -1;
    vx::Reference<MeshAdjTris> const adj = m_cache.getAdjTris(m_working);
    std::size_t const first = edges.size();
    for (int i = 0; i < numTris; ++i) {
        if (i % 100 == 0) {
            if (progress.cancelled()) return -1;
            progress.set(double(i) / double(numTris));
        }
        if (testDegenerate(i, nullptr)) return -1;
        int neighbours[3] = {-1, -1, -1};
        for (int k = 0; k < 3; ++k) {
            // Only triangles at the edge's start can hold the edge.
            int const n = adj->numTris(tris[i][k]);
            int const* at = adj->triIndices(tris[i][k]);
            // A triangle listed twice in a row is compared once; its second visit would otherwise
            // look like a third triangle on the edge and be refused as non-manifold.
            for (int s = 0; s < n; ++s)
                if (at[s] != i && (s == 0 || at[s] != at[s - 1]) && compareTriangles(k, i, at[s], neighbours))
                    return -1;
        }
        for (int k = 0; k < 3; ++k)
            if (neighbours[k] < 0) {
                unsortedEdge e;
                e.from = tris[i][k];
                e.to = tris[i][(k + 1) % 3];
                e.triangle = i;
                e.edge = std::uint8_t(k);
                edges.push_back(e);
            }
    }
    // Inner edges are met twice and boundary edges once, so adding the boundary count evens them
    // out: two triangles sharing an edge give (4 + 6) / 2 = 5.
    return (int(edges.size() - first) + 3 * numTris) / 2;
}

// Chains directed edges into closed loops and returns how many it added. Edges 0-1, 2-0, 1-2 give
// the one loop 0-1, 1-2, 2-0. On -1, loops closed earlier remain in the output and the inLoop
// marks stay set.
int reparameterizeMesh::orderBoundaries(vx::vector<unsortedEdge>& edges, BoundaryLoops& loops) {
    int const N = int(edges.size());
    // Edge positions by start vertex, in array order within one vertex.
    vx::vector<std::pair<int, int>> byFrom;
    byFrom.reserve(std::size_t(N));
    for (int i = 0; i < N; ++i) byFrom.emplace_back(edges[std::size_t(i)].from, i);
    std::sort(byFrom.begin(), byFrom.end());
    // Positions are never negative, so (v, -1) sorts before the edges starting at v and
    // lower_bound lands on the first. Where boundaries touch at v, the earliest edge still free is
    // taken.
    auto nextFrom = [&](int v) {
        for (auto it = std::lower_bound(byFrom.begin(), byFrom.end(), std::make_pair(v, -1));
             it != byFrom.end() && it->first == v; ++it)
            if (!edges[std::size_t(it->second)].inLoop) return it->second;
        return -1;
    };
    auto degenerate = [&]() {
        m_output.error("A degenerate boundary found, mesh not changed. \n");
        return -1;
    };
    int count = 0;
    for (int s = 0; s < N; ++s) {
        if (edges[std::size_t(s)].inLoop) continue;
        vx::vector<boundaryEdge> loop;
        int current = s;
        // Each step takes an edge not yet in a loop, so a loop has at most N edges.
        while (true) {
            unsortedEdge& e = edges[std::size_t(current)];
            e.inLoop = 1;
            if (e.from == e.to) return degenerate();
            loop.push_back({e.from, e.to});
            if (e.to == edges[std::size_t(s)].from) break;
            current = nextFrom(e.to);
            if (current < 0) {
                m_output.error("Found an un-closed boundary, mesh not changed. \n");
                return -1;
            }
        }
        if (loop.size() < 3) return degenerate();
        loops.push_back(std::move(loop));
        ++count;
    }
    return count;
}

void reparameterizeMesh::measureDistortion(Remap const& remap) {
    // What the caller received: its own triangles and positions with the texture coordinates as
    // stored. A triangle whose corners went to other working vertices than its working twin's
    // (welding and cutting keep the triangles in order) has corners on both sides of the cut.
    MeshTriangle const* tris = m_mesh->getTriangles();
    MeshTriangle const* twins = m_working.getTriangles();
    MeshVertex const* p = m_mesh->getVertices();
    MeshUV const* uv = m_mesh->getUVs();
    int const T = std::min(m_mesh->getNumTriangles(), m_working.getNumTriangles());
    double sum = 0.0, largest = 0.0;
    int corners = 0, flipped = 0, seam = 0;
    for (int t = 0; t < T; ++t) {
        MeshTriangle const& tri = tris[t];
        if (remap(tri[0]) != twins[t][0] || remap(tri[1]) != twins[t][1] || remap(tri[2]) != twins[t][2]) {
            ++seam;
            continue;
        }
        vxLinear::Vector2 const q2(double(uv[tri[1]].u) - uv[tri[0]].u, double(uv[tri[1]].v) - uv[tri[0]].v);
        vxLinear::Vector2 const r2(double(uv[tri[2]].u) - uv[tri[0]].u, double(uv[tri[2]].v) - uv[tri[0]].v);
        // A counterclockwise image has a positive cross product. Zero, a triangle squeezed onto a
        // line, counts as flipped too.
        if (vxLinear::cross(q2, r2) <= 0.0) ++flipped;
        for (int k = 0; k < 3; ++k) {
            int const i = tri[k], j = tri[(k + 1) % 3], l = tri[(k + 2) % 3];
            Vector const q = p[j].asPoint() - p[i].asPoint(), r = p[l].asPoint() - p[i].asPoint();
            // The angle at a corner of a 3D sliver means little, so it stays out of the mean and
            // the maximum; the flip test above has still counted the triangle.
            if (vxLinear::cross(q, r).length() < vxLinear::epsilonTol) continue;
            vxLinear::Vector2 const a(double(uv[j].u) - uv[i].u, double(uv[j].v) - uv[i].v);
            vxLinear::Vector2 const b(double(uv[l].u) - uv[i].u, double(uv[l].v) - uv[i].v);
            double const d = std::fabs(cornerAngle(q, r) - cornerAngle2(a, b));
            sum += d;
            largest = std::max(largest, d);
            ++corners;
        }
    }
    m_statistics.meanAngleDistortion = corners > 0 ? sum / corners : 0.0;
    m_statistics.maxAngleDistortion = largest;
    m_statistics.flippedTriangles = flipped;
    m_statistics.seamTriangles = seam;
}

} // namespace vxGeom
