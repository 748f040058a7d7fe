/*
 * Answers nearest-point-on-a-line queries in two stages, so that a query need not scan the whole
 * network. The constructor copies the triangles along the lines into a small mesh, marks which
 * mesh edges are line segments, and then builds an octree over the copy. A query finds the closest
 * point on the copy, gathers copied triangles in a box around it and the query point, and projects
 * the query point on their marked edges. The search runs in band vertex numbers, the edge test and
 * the result in mesh numbers.
 */
#include "formwork/spatial/MeshClosestPtOnLine.h"

#include <algorithm>
#include <cfloat>
#include <memory>
#include <vector>

#include "bedrock/LineQueries.h"
#include "bedrock/Tolerance.h"
#include "formwork/analysis/MeshMeasures.h"
#include "formwork/spatial/MeshClosestPoint.h"
#include "formwork/spatial/OctreeFill.h"
#include "formwork/spatial/OctreeIterators.h"
#include "formwork/topology/AdjacencyTables.h"
#include "lattix/BitVector.h"
#include "lattix/Octree.h"

namespace vxGeom {

namespace {

// The slot (0: corners 0-1, 1: corners 1-2, 2: corners 2-0) of edge (a, b), either way round, in
// triangle t; -1 when t has no such edge.
int edgeSlot(MeshTriangle const& t, int a, int b) {
    // Corners are taken in a ring: for t = (4, 7, 9) the edge (9, 4) is met at k = 2, where (k +
    // 1) % 3 wraps to corner 0.
    for (int k = 0; k < 3; ++k) {
        int const u = t[k], v = t[(k + 1) % 3];
        if ((u == a && v == b) || (u == b && v == a)) return k;
    }
    return -1;
}

int cornerOf(MeshTriangle const& t, int v) { return t[0] == v ? 0 : (t[1] == v ? 1 : (t[2] == v ? 2 : -1)); }

} // namespace

// The constructor fills these tables and queries read them afterwards without writing.
class MeshClosestPtOnLineImpl : public vx::ImplBase {
  public:
    MeshClosestPtOnLineImpl(CompactMesh const& mesh, MeshAdjTris const& adjacency, MeshSequence const& lines);

    // The edge (f, g) of the mesh is a segment of a line.
    bool isLineEdge(int f, int g) const;
    // The coordinate of the point with parameter s from f to g on the first triangle having both.
    MeshCoord coordOnEdge(int f, int g, double s) const;

    CompactMesh const& mesh;
    MeshAdjTris const& adjacency;
    BitVector lineVertices;
    CompactMesh band;
    MeshAdjTris bandAdjacency;
    // One entry per band vertex: its mesh index, or -1 for a corner that no line names.
    std::vector<int> bandToMesh;
    // Three bits per triangle of the whole mesh, not of the band.
    BitVector lineEdges;
    std::unique_ptr<Octree> bandOctree;
    OctreeTris bandOctreeTris;
};

MeshClosestPtOnLineImpl::MeshClosestPtOnLineImpl(CompactMesh const& mesh, MeshAdjTris const& adjacency,
                                                 MeshSequence const& lines)
    : mesh(mesh), adjacency(adjacency) {
    int const numVertices = mesh.getNumVertices();
    int const numTris = mesh.getNumTriangles();
    MeshTriangle const* tris = mesh.getTriangles();
    // The adjacency must know the vertex too, because line edges are found through its triangle
    // list.
    auto valid = [&](int v) { return v >= 0 && v < numVertices && v < adjacency.numVertices(); };
    lineVertices.resize(numVertices);
    for (int i : lines.indices)
        if (valid(i)) lineVertices.setBit(i);

    // The band: triangles with at least two line vertices, and their corners in ascending order.
    BitVector bandTris(numTris), bandVertices(numVertices);
    for (int t = 0; t < numTris; ++t) {
        int n = 0;
        for (int k = 0; k < 3; ++k) n += (tris[t][k] >= 0 && tris[t][k] < numVertices && lineVertices.testBit(tris[t][k]));
        // A triangle with a corner outside the mesh is left out, as its corners index the arrays
        // below.
        if (n < 2 || tris[t][0] < 0 || tris[t][1] < 0 || tris[t][2] < 0 || tris[t][0] >= numVertices ||
            tris[t][1] >= numVertices || tris[t][2] >= numVertices)
            continue;
        bandTris.setBit(t);
        for (int k = 0; k < 3; ++k) bandVertices.setBit(tris[t][k]);
    }
    std::vector<int> meshToBand(static_cast<std::size_t>(numVertices), -1);
    std::vector<MeshVertex> bandPositions;
    for (int v = 0; v < numVertices; ++v) {
        if (!bandVertices.testBit(v)) continue;
        // Band numbers follow ascending mesh order: if the band uses vertices 3, 8 and 9, they
        // become 0, 1 and 2.
        meshToBand[static_cast<std::size_t>(v)] = static_cast<int>(bandPositions.size());
        bandPositions.push_back(mesh.getVertices()[v]);
        bandToMesh.push_back(lineVertices.testBit(v) ? v : -1);
    }
    std::vector<MeshTriangle> bandTriangles;
    for (int t = 0; t < numTris; ++t)
        if (bandTris.testBit(t))
            bandTriangles.emplace_back(meshToBand[static_cast<std::size_t>(tris[t][0])],
                                       meshToBand[static_cast<std::size_t>(tris[t][1])],
                                       meshToBand[static_cast<std::size_t>(tris[t][2])]);
    band.copyVertices(bandPositions.data(), static_cast<int>(bandPositions.size()));
    band.copyTriangles(bandTriangles.data(), static_cast<int>(bandTriangles.size()));
    meshAdjTris(band, bandAdjacency);

    // Line edges: bit 3t + slot for every triangle edge that is a segment of a line.
    lineEdges.resize(3 * numTris);
    for (int l = 0; l < lines.size(); ++l) {
        int const* s = lines.getSequence(l);
        for (int k = 0; k + 1 < lines.getLength(l); ++k) {
            int const a = s[k], b = s[k + 1];
            if (!valid(a) || !valid(b)) continue;
            // A triangle with the edge (a, b) must be incident to a, so the list of a is enough.
            // Triangles on both sides of the edge get their bit; slot 2 of triangle 5 is bit 17.
            for (int j = 0; j < adjacency.numTris(a); ++j) {
                int const t = adjacency.triIndices(a)[j];
                if (t < 0 || t >= numTris) continue;
                int const slot = edgeSlot(tris[t], a, b);
                if (slot >= 0) lineEdges.setBit(3 * t + slot);
            }
        }
    }

    BoundingBox box;
    meshBoundingBox(band, box);
    // The octree reads the positions as plain floats, so the layout of MeshVertex matters here. It
    // comes this late because it needs the finished band and its box.
    bandOctree = std::make_unique<Octree>(band.getNumVertices(), reinterpret_cast<float const*>(band.getVertices()),
                                          box, true, 16);
    computeOctreeTris(band, *bandOctree, bandOctreeTris);
}

// Two line vertices do not prove a segment: they may belong to different lines, or be apart on the
// same one. The edge is therefore looked up among the triangles around f, which must be a valid
// vertex of the adjacency.
bool MeshClosestPtOnLineImpl::isLineEdge(int f, int g) const {
    MeshTriangle const* tris = mesh.getTriangles();
    for (int j = 0; j < adjacency.numTris(f); ++j) {
        int const t = adjacency.triIndices(f)[j];
        if (t < 0 || t >= mesh.getNumTriangles()) continue;
        int const slot = edgeSlot(tris[t], f, g);
        if (slot >= 0 && lineEdges.testBit(3 * t + slot)) return true;
    }
    return false;
}

MeshCoord MeshClosestPtOnLineImpl::coordOnEdge(int f, int g, double s) const {
    MeshTriangle const* tris = mesh.getTriangles();
    for (int j = 0; j < adjacency.numTris(f); ++j) {
        int const t = adjacency.triIndices(f)[j];
        if (t < 0 || t >= mesh.getNumTriangles()) continue;
        int const cf = cornerOf(tris[t], f), cg = cornerOf(tris[t], g);
        if (cf < 0 || cg < 0) continue;
        double w[3] = {0.0, 0.0, 0.0};
        // For s = 0.25 the weights are 0.75 at f and 0.25 at g; the third corner keeps 0, which
        // holds the point on the edge.
        w[cf] = 1.0 - s;
        w[cg] = s;
        return MeshCoord(t, w[0], w[1], w[2]);
    }
    // Not reached from operator(), which asks only after isLineEdge has found a triangle with both
    // corners.
    return MeshCoord(0, 0.0, 0.0, 1.0);
}

// ---------------------------------------------------------------------------------------------
MeshClosestPtOnLine::MeshClosestPtOnLine(CompactMesh const& mesh, MeshAdjTris const& adjacency, MeshSequence const& lines)
    : m_impl(new MeshClosestPtOnLineImpl(mesh, adjacency, lines)), m_owns(true) {}

MeshClosestPtOnLine::MeshClosestPtOnLine(MeshClosestPtOnLine const& o) : m_impl(o.m_impl), m_owns(false) {}

MeshClosestPtOnLine::~MeshClosestPtOnLine() {
    if (m_owns) delete m_impl;
}

MeshCoord MeshClosestPtOnLine::operator()(vxLinear::Point const& p) const {
    MeshClosestPtOnLineImpl const& impl = *m_impl;
    CompactMesh const& band = impl.band;
    if (band.getNumTriangles() == 0) return MeshCoord();
    MeshCoord onBand;
    meshClosestPoint(band, *impl.bandOctree, impl.bandAdjacency, p, &onBand);
    if (!onBand.valid()) return MeshCoord();
    MeshVertex const* bandVertices = band.getVertices();
    MeshTriangle const* bandTris = band.getTriangles();
    vxLinear::Point const q = onBand.evaluate(bandVertices, bandTris);

    BoundingBox box{vxLinear::PointFlt(p), vxLinear::PointFlt(q)};
    float const diagonal = box.diagonalLength();
    if (vxLinear::epsilonTolFlt > diagonal) {
        // p lies on the band: search around it as far as the triangle found there reaches, so
        // that the line edges of its neighbours are examined too.
        float reach = 0.0f;
        for (int k = 0; k < 3; ++k)
            reach = std::max(reach, float(vxLinear::distance(bandVertices[bandTris[onBand.triangle][k]].asPoint(),
                                                            bandVertices[bandTris[onBand.triangle][(k + 1) % 3]].asPoint())));
        box.grow(reach);
    } else {
        // The nearest line may lie off to the side of q, hence the margin: a diagonal of 2 grows
        // the box by 1.
        box.grow(0.5f * diagonal);
    }

    MeshCoord result;
    double best2 = DBL_MAX;
    MeshVertex const* vertices = impl.mesh.getVertices();
    OctreeBBoxIntersectIt it(*impl.bandOctree, box);
    int const numLeaves = impl.bandOctreeTris.getNumLeaves();
    for (; it.valid(); it.next()) {
        int const leaf = it.get().getLeafIndex();
        if (leaf < 0 || leaf >= numLeaves) continue;
        int const* tris = impl.bandOctreeTris.firstTri(leaf);
        // A triangle listed in several leaves is tested again here; that costs time but cannot
        // change the result, since a replacement must be strictly nearer.
        for (int i = 0; i < impl.bandOctreeTris.numTris(leaf); ++i) {
            MeshTriangle const& t = bandTris[tris[i]];
            int const corners[3][2] = {{0, 1}, {0, 2}, {1, 2}};
            for (auto const& e : corners) {
                int const f = impl.bandToMesh[static_cast<std::size_t>(t[e[0]])];
                int const g = impl.bandToMesh[static_cast<std::size_t>(t[e[1]])];
                // The -1 corners must be refused before isLineEdge uses f as an index.
                if (f < 0 || g < 0 || !impl.isLineEdge(f, g)) continue;
                vxLinear::ParamLine const segment = vxLinear::ParamLine::through(vertices[f].asPoint(), vertices[g].asPoint());
                // The parameter is bounded to the segment, so a p beyond an end is measured to the
                // end vertex.
                double const s = vxLinear::projectBounded(p, segment);
                double const d2 = vxLinear::distance2(p, segment.eval(s));
                if (d2 < best2) {
                    best2 = d2;
                    result = impl.coordOnEdge(f, g, s);
                }
            }
        }
    }
    return result;
}

} // namespace vxGeom
