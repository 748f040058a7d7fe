#include "UtilVertexEdgeDataTransfer.h"

#include <cmath>
#include <numbers>

#include "DirectionFieldGeometry.h"
#include "ElementAttributeSlots.h"
#include "MeshUtilities.h"
#include "GridlaneError.h"
#include "Log.h"
#include "PrincipalDirections.h"
#include "bedrock/Containers.h"

using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshVertex;
using vxLinear::Normal;
using vxLinear::Vector;
using vxLinear::Vector2;

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

Vector vertexKmax(TopoMeshVertex v) {
    Vector kmax, kmin;
    getVertexDirectionVectors(v, kmax, kmin);
    return kmax;
}

void edgeCross(TopoMeshEdge e, Vector& kmax, Vector& kmin) {
    getEdgeDirections(e, kmax.x, kmax.y, kmax.z, kmin.x, kmin.y, kmin.z);
}

void clearEdgeMarks(TopoMesh& mesh) {
    for (TopoMeshEdge e : mesh.edges()) setEdgeVisited(e, false);
}

// The angle of K's projection onto the plane of n, in the tangent frame of n. A K along n has no
// projection: its angle is then whatever the unnormalisable remainder gives (0 for none at all).
double tangentAngle(Vector const& k, Normal const& n) {
    Normal const projected(k - dot(n, k) * n);
    return angleOf(toTangentPlane(projected, n));
}

// A wave length an edge cannot be built from: below 1e-6, or not a number.
bool invalidWaveLength(double w) { return w < 1e-6 || std::isnan(w); }

} // namespace

int findClosestCrossDirection(Vector const& d, Vector const& a, Vector const& b, Normal& best) {
    Vector const candidates[4] = {a, b, -a, -b};
    float bestDot = -1.0f;
    int chosen = 0;
    for (int i = 0; i < 4; ++i) {
        float const c = static_cast<float>(dot(d, candidates[i]));
        if (c > bestDot) {
            bestDot = c;
            chosen = i;
            best = candidates[i];
        }
    }
    if (static_cast<double>(bestDot) <= 1e-6) {
        best = a;
        return 0;
    }
    return chosen;
}

int getEdgeVertexDirectionMatch(TopoMeshEdge e, int end) {
    TopoMeshVertex v;
    if (end == 1)
        v = e->origin();
    else if (end == 2)
        v = e->next()->origin();
    else
        return -1;
    Vector e1, e2;
    edgeCross(e, e1, e2);
    Normal best;
    return findClosestCrossDirection(vertexKmax(v), e1, e2, best);
}

void populateDirectionFieldToEdge(TopoMesh* mesh, int symmetry) {
    if (!mesh) return;

    // 1. Vertex numbers and the normal of every vertex (kmax x kmin where the surface gives none),
    // the normals on the OpenMP threads: each worker writes its own vertex's entry.
    vx::vector<TopoMeshVertex> vertices;
    vertices.reserve(static_cast<std::size_t>(mesh->numVertices()));
    for (TopoMeshVertex v : mesh->vertices()) {
        setVertexIndex(v, static_cast<int>(vertices.size()));
        vertices.push_back(v);
    }
    vx::vector<Normal> normals(vertices.size());
    runParallelLoop(static_cast<int>(vertices.size()), ParallelSchedule::Static, [&](int j) {
        TopoMeshVertex const v = vertices[static_cast<std::size_t>(j)];
        Normal& n = normals[static_cast<std::size_t>(j)];
        n = vertexNormal(v);
        if (!n.isValid()) {
            Vector kmax, kmin;
            getVertexDirectionVectors(v, kmax, kmin);
            n = cross(kmax, kmin);
            if (!n.isValid())
                GRIDLANE_THROW("populateDirectionFieldToEdge", "normals %d is invalid!%lf, %lf, %lf, %lf, %lf, %lf\n",
                               j, kmax.x, kmax.y, kmax.z, kmin.x, kmin.y, kmin.z);
        }
    }, kSerialElementLoop);

    // 2. 3. One cross per edge, the first half-edge met carrying it to its twin; the edges are
    // listed first, then their crosses formed on the OpenMP threads (each writes its own pair).
    clearEdgeMarks(*mesh);
    vx::vector<TopoMeshEdge> firstHalves;
    firstHalves.reserve(static_cast<std::size_t>(mesh->numEdges()) / 2 + 1);
    for (TopoMeshEdge e : mesh->edges()) {
        if (isEdgeVisited(e)) continue;
        setEdgeVisited(e, true);
        firstHalves.push_back(e);
    }
    double const period = kTwoPi / static_cast<double>(symmetry);
    // A cross that cannot be formed: 1 for kmax, 2 for kmin. The first in edge order is reported.
    vx::vector<unsigned char> failure(firstHalves.size(), 0);
    runParallelLoop(static_cast<int>(firstHalves.size()), ParallelSchedule::Static, [&](int i) {
        TopoMeshEdge const e = firstHalves[static_cast<std::size_t>(i)];
        TopoMeshVertex const a = e->origin();
        TopoMeshVertex const b = e->next()->origin();

        Normal n = edgeNormal(e);
        if (!n.isValid()) {
            n = normals[static_cast<std::size_t>(getVertexIndex(a))].asVector() +
                normals[static_cast<std::size_t>(getVertexIndex(b))].asVector();
            if (!n.isValid()) {
                double d[6];
                getVertexDirections(a, d[0], d[1], d[2], d[3], d[4], d[5]);
                setEdgeDirections(e, d[0], d[1], d[2], d[3], d[4], d[5]);
                return;
            }
        }

        double const thetaA = tangentAngle(vertexKmax(a), n);
        double const thetaB = tangentAngle(vertexKmax(b), n);
        // The difference reduced to the nearest representative modulo the period: D lies in
        // (0, 4 pi), so adding a half and truncating rounds the quotient. (Truncation in double,
        // so that no quotient can overflow an int.)
        double const diff = thetaB - thetaA + kTwoPi;
        double const k = std::trunc(diff / period + 0.5);
        double const theta = thetaA + 0.5 * (diff - k * period);

        Normal const kmax(fromTangentPlane(Vector2(std::cos(theta), std::sin(theta)), n));
        Normal const kmin(cross(n.asVector(), kmax.asVector()));
        if (!kmax.isValid() || !kmin.isValid()) {
            failure[static_cast<std::size_t>(i)] = kmax.isValid() ? 2 : 1;
            return;
        }
        setEdgeDirections(e, kmax.x, kmax.y, kmax.z, kmin.x, kmin.y, kmin.z);
    }, kSerialElementLoop);
    for (unsigned char f : failure) {
        if (f == 0) continue;
        clearEdgeMarks(*mesh);
        if (f == 1) {
            logMessage("Zero kmax vector!\n");
            GRIDLANE_THROW("populateDirectionFieldToEdge", "Zero kmax vector!\n");
        }
        logMessage("Zero kmin vector!\n");
        GRIDLANE_THROW("populateDirectionFieldToEdge", "Zero kmin vector!\n");
    }

    // 4.
    clearEdgeMarks(*mesh);
}

void populateWaveLengthsToEdge(TopoMesh* mesh) {
    if (!mesh) return;
    // Every half-edge reads its two ends and writes only its own values: the half-edges go on the
    // OpenMP threads. An end with an invalid wave length stops the walk at the first such half-edge
    // in list order, every half-edge before it written and none after it, as a walk on one thread
    // leaves them.
    vx::vector<TopoMeshEdge> const halves = meshEdgeList(*mesh);
    int const count = static_cast<int>(halves.size());
    // 1 or 2: the wave lengths of the half-edge's origin or destination are invalid.
    vx::vector<unsigned char> invalidEnd(halves.size(), 0);
    runParallelLoop(count, ParallelSchedule::Static, [&](int k) {
        TopoMeshEdge const e = halves[static_cast<std::size_t>(k)];
        TopoMeshVertex const o = e->origin();
        TopoMeshVertex const t = e->next()->origin();
        if (invalidWaveLength(getVertexKmaxWaveLength(o)) || invalidWaveLength(getVertexKminWaveLength(o)))
            invalidEnd[static_cast<std::size_t>(k)] = 1;
        else if (invalidWaveLength(getVertexKmaxWaveLength(t)) || invalidWaveLength(getVertexKminWaveLength(t)))
            invalidEnd[static_cast<std::size_t>(k)] = 2;
    }, kSerialElementLoop);
    int firstInvalid = count;
    for (int k = 0; k < count && firstInvalid == count; ++k)
        if (invalidEnd[static_cast<std::size_t>(k)] != 0) firstInvalid = k;

    runParallelLoop(firstInvalid, ParallelSchedule::Static, [&](int k) {
        TopoMeshEdge const e = halves[static_cast<std::size_t>(k)];
        TopoMeshVertex const o = e->origin();
        TopoMeshVertex const t = e->next()->origin();
        double const a = getVertexKmaxWaveLength(o);
        double const b = getVertexKminWaveLength(o);
        double const c = getVertexKmaxWaveLength(t);
        double const d = getVertexKminWaveLength(t);

        Vector e1, e2, o1, o2, t1, t2;
        edgeCross(e, e1, e2);
        getVertexDirectionVectors(o, o1, o2);
        getVertexDirectionVectors(t, t1, t2);
        Normal best;
        int const i1 = findClosestCrossDirection(e1, o1, o2, best);
        int const i2 = findClosestCrossDirection(e1, t1, t2, best);
        // kmin first, so that a cross with no clear match gives each end's kmin wave length.
        int const i3 = findClosestCrossDirection(e2, o2, -o1, best);
        int const i4 = findClosestCrossDirection(e2, t2, -t1, best);

        double const alongKmax = 0.5 * ((i1 & 1 ? b : a) + (i2 & 1 ? d : c));
        double const alongKmin = 0.5 * ((i3 & 1 ? a : b) + (i4 & 1 ? c : d));
        setEdgeWaveLengths(e, alongKmax, alongKmin);
    }, kSerialElementLoop);

    if (firstInvalid == count) return;
    if (invalidEnd[static_cast<std::size_t>(firstInvalid)] == 1) {
        logMessage("e.v1()'s wave length invalid!\n");
        GRIDLANE_THROW("populateWaveLengthsToEdge", "e.v1()'s wave length invalid!\n");
    }
    logMessage("e.v2()'s wave length invalid!\n");
    GRIDLANE_THROW("populateWaveLengthsToEdge", "e.v2()'s wave length invalid!\n");
}

void populateWaveLengthsToVertex(TopoMesh* mesh) {
    if (!mesh) return;
    // Each vertex averages the edges of its own one-ring and writes its own values alone: the
    // vertices go on the OpenMP threads (every sum in ring order, as on one thread).
    vx::vector<TopoMeshVertex> const vertices = meshVertexList(*mesh);
    runParallelLoop(static_cast<int>(vertices.size()), ParallelSchedule::Static, [&](int j) {
        thread_local vx::vector<TopoMeshVertex> neighbours;
        thread_local vx::vector<TopoMeshEdge> edges;
        TopoMeshVertex const v = vertices[static_cast<std::size_t>(j)];
        neighbours.clear();
        edges.clear();
        oneRing(v, neighbours, edges);
        // An isolated vertex has no edge to average; it keeps what it has.
        if (edges.empty()) return;

        Vector const kmax = vertexKmax(v);
        double sumKmax = 0.0;
        double sumKmin = 0.0;
        for (TopoMeshEdge e : edges) {
            double w1, w2;
            getEdgeWaveLengths(e, w1, w2);
            Vector e1, e2;
            edgeCross(e, e1, e2);
            Normal best;
            if (findClosestCrossDirection(kmax, e1, e2, best) & 1) {
                sumKmax += w2;
                sumKmin += w1;
            } else {
                sumKmax += w1;
                sumKmin += w2;
            }
        }
        double const m = static_cast<double>(edges.size());
        setVertexKmaxWaveLength(v, static_cast<float>(sumKmax / m));
        setVertexKminWaveLength(v, static_cast<float>(sumKmin / m));
    }, kSerialElementLoop);
}
