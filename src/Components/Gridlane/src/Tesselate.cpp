/*
 * Splits and triangulates a mesh in stages, and supplies the rules that decide how often an edge
 * is halved and what its new vertices carry. One stage works to a single edge length, one makes
 * the faces triangles, and two split against wave lengths stored at the vertices. Those two hand
 * the same splitter a level rule and a new-vertex callback, then go over the vertices it reports
 * once more. The steps talk to each other through attributes on the mesh, such as the quad entry
 * index, subdivision levels and visited flags. Directions and wave lengths must be on the vertices
 * before the field stages run.
 */
#include "Tesselate.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstddef>

#include "DirectionFieldGeometry.h"
#include "FeatureDirectionConstraints.h"
#include "ElementAttributeSlots.h"
#include "GridlaneError.h"
#include "Log.h"
#include "MeshUtilities.h"
#include "Parameters.h"
#include "PrincipalDirections.h"
#include "Tess/LargeFaceCutting.h"
#include "Tess/OutlineCoarsening.h"
#include "Tess/TopoMeshRemesher.h"
#include "UtilVertexEdgeDataTransfer.h"
#include "WorkingMeshTriangulation.h"
#include "lattix/BlindData.h"

using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshEdgeVertexIterator;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;
using vxLinear::Normal;
using vxLinear::Point;
using vxLinear::Vector;
using vxLinear::Vector2;

namespace {

constexpr double kPi = std::numbers::pi;

// Throws the error of a value rule: message appended to an empty record, this file as the source.
[[noreturn]] void throwRuleError(char const* function, int line, char const* message) {
    GridlaneError* error = new GridlaneError("", function, __FILE_NAME__, line);
    error->appendMessage("%s", message);
    throw error;
}

// The two values a rule interpolates, read from one vertex.
struct WaveValues {
    float kmax;
    float kmin;
};

WaveValues waveLengthsOf(TopoMeshVertex v) { return {getVertexKmaxWaveLength(v), getVertexKminWaveLength(v)}; }
WaveValues upperBoundsOf(TopoMeshVertex v) {
    return {getVertexKmaxWaveLengthUpperBound(v), getVertexKminWaveLengthUpperBound(v)};
}

// v's values from a's and b's by v's place between them (see calculateWaveLengths).
bool interpolateWaveValues(TopoMeshVertex v, TopoMeshVertex a, TopoMeshVertex b, WaveValues (*read)(TopoMeshVertex),
                           WaveValues& out) {
    double const L = vxLinear::distance(b->point(), a->point());
    double t = 0.5;
    // t is measured from b, so a has the full weight at t = 1. With b at 0, a at 10 and v at 2.5,
    // t is 0.25, and values of 4 at b and 8 at a give 5. The clamp matters when v lies farther
    // from b than a does.
    if (L != 0.0) t = std::clamp(vxLinear::distance(b->point(), v->point()) / L, 0.0, 1.0);
    WaveValues const va = read(a);
    WaveValues const vb = read(b);
    // Checked before out is written, so a refused blend changes nothing; infinite values pass.
    if (std::isnan(va.kmax) || std::isnan(va.kmin) || std::isnan(vb.kmax) || std::isnan(vb.kmin)) return false;
    out.kmax = static_cast<float>((1.0 - t) * double(vb.kmax) + t * double(va.kmax));
    out.kmin = static_cast<float>((1.0 - t) * double(vb.kmin) + t * double(va.kmin));
    return true;
}

} // namespace

// =============================================================================================
// Quad grid

void setQuadEntryIndex(TopoMeshFace f, int index) {
    f->data(ElementAttributeSlots::kFaceQuadEntryIndex) = vxGeom::BlindData(index);
}
int getQuadEntryIndex(TopoMeshFace f) { return f->data(ElementAttributeSlots::kFaceQuadEntryIndex).asInt(); }

// Needs the entry indexes at -1 beforehand, as any other value counts as already visited. The
// first half-edge to reach a quad fixes its index.
void labelQuadGrid(TopoMeshFace seed) {
    vx::vector<TopoMeshEdge> queue;
    queue.push_back(seed->edge());
    for (std::size_t qi = 0; qi < queue.size(); ++qi) {
        // A copy, as the push_back calls below may reallocate the queue.
        TopoMeshEdge const h = queue[qi];
        TopoMeshFace const f = h->face();
        if (f->numVertices() != 4 || getQuadEntryIndex(f) != -1) continue;
        int position = -1;
        TopoMeshEdge g = f->edge();
        for (int i = 0; i < 4; ++i, g = g->next()) {
            if (g == h) {
                position = i;
                break;
            }
        }
        setQuadEntryIndex(f, position);
        // Take a quad A(0,0), B(1,0), C(1,1), D(0,1) entered by A to B. Across D-A the neighbour's
        // half-edge ending at A is passed on, across C-D the one from D to C, across B-C the one
        // starting at B, and across A-B the one opposite; in a grid of quads all point the way A
        // to B does.
        if (TopoMeshEdge const t = h->prev()->twin()) queue.push_back(t->prev());
        if (TopoMeshEdge const t = h->next()->next()->twin()) queue.push_back(t);
        if (TopoMeshEdge const t = h->next()->twin()) queue.push_back(t->next());
        if (TopoMeshEdge const t = h->twin()) queue.push_back(t->next()->next());
    }
}

bool isRegularQuad(TopoMeshFace f) {
    if (!f || f->numVertices() != 4) return false;
    TopoMeshEdge h = f->edge();
    for (int corner = 0; corner < 4; ++corner, h = h->next()) {
        int count = 0;
        TopoMeshEdgeVertexIterator it(h->origin());
        for (TopoMeshEdge g = it.get(); g; g = it.next()) {
            if (++count > 4 || g->face()->numVertices() != 4) return false;
        }
        // The loop has already refused a fifth half-edge; this catches corners with fewer, such as
        // one where three quads meet.
        if (count != 4) return false;
    }
    return true;
}

void triangulateQuadGrid(TopoMesh& mesh) {
    for (TopoMeshFace f : mesh.faces()) setQuadEntryIndex(f, -1);

    // Truncated: 7 faces give 3, so the search begins with the fourth face. Regular quads before
    // the middle are not considered, even when none follows.
    int const k = static_cast<int>(0.5 * mesh.numFaces());
    TopoMeshFace seed;
    int i = 0;
    for (TopoMeshFace f : mesh.faces()) {
        if (i++ >= k && isRegularQuad(f)) {
            seed = f;
            break;
        }
    }
    if (!seed) return;
    labelQuadGrid(seed);

    // Split the labelled quads. The faces a split creates are appended to the list; they (and the
    // quad that was split) are marked unlabelled so the walk leaves them alone.
    for (TopoMeshFace f : mesh.faces()) {
        if (getQuadEntryIndex(f) == -1) continue;
        TopoMeshEdge const e = triangulateQuad(mesh, f);
        if (!e) continue;
        setQuadEntryIndex(e->face(), -1);
        if (TopoMeshEdge const t = e->twin()) setQuadEntryIndex(t->face(), -1);
        // swapEdge takes only edges that are swappable and of curve type 0, so these values let
        // the new diagonal be a candidate.
        setEdgeSwappable(e, true);
        setEdgeCurveType(e, 0);
        setEdgeLabel(e, -1);
        setEdgeSubdLevel(e, 0);
        setEdgeVisited(e, false);
    }
    meshCheckHook(mesh);
}

// =============================================================================================
// Stages

void tesselate(TopoMesh* mesh, float characteristicSize, Gridlane::Parameters const* parameters,
               vx::vector<TopoMeshVertex> const& kept) {
    if (!mesh || !parameters) return;
    for (TopoMeshEdge e : mesh->edges()) {
        setEdgeLabel(e, -1);
        setEdgeVisited(e, false);
    }
    if (parameters->splitLongQuads) tess::splitLongQuads(*mesh);

    float guideline = characteristicSize * parameters->edgeLengthRatio;
    float const fromFaceSize = 0.5f * parameters->faceSize;
    // The larger length wins: size 10 with ratio 0.02 gives 0.2, and a face size of 1 raises that
    // to 0.5.
    if (fromFaceSize > guideline) guideline = fromFaceSize;
    logMessage("tessellation edge length guideline %f\n", double(guideline));
    logMessage("face size input from user: %f\n", double(parameters->faceSize));

    // Flat fans of very many triangles (where halving their spokes would cost many vertices) and
    // flat faces of many corners go to the splitter in pieces of about the guideline's size; as
    // they stand their slivers would be split far too finely.
    // Their outlines are thinned first where their corners lie far closer than the guideline.
    tess::OpenedFans fans;
    tess::openFlatFans(*mesh, double(guideline), fans);
    tess::coarsenDenseOutlines(*mesh, double(guideline), kept);
    tess::cutLargeFaces(*mesh, double(guideline));

    if (parameters->splitLongEdges)
        tess::splitLongEdges(*mesh, double(guideline), parameters->relax, parameters->relaxStrength,
                             characteristicSize);
    else
        tess::subdivideBigFaces(*mesh, guideline, parameters->relax, parameters->relaxStrength);
    // The vertices cut and split inside opened fans lie between different input triangles.
    if (isVertexOriginInfoEnabled()) tess::restoreOpenedFanOrigins(*mesh, fans);
    logMessage("##Tesselate result face count = %d\n", mesh->numFaces());
}

void Triangulate(TopoMesh* mesh) {
    if (!mesh) return;
    meshCheckHook(*mesh);
    // Has to come before triangulate, which would leave no quad for the grid to split.
    triangulateQuadGrid(*mesh);
    vx::vector<TopoMeshEdge> added;
    triangulate(*mesh, added);
    for (TopoMeshEdge e : added) initializeEdgeMetadata(e);
    tess::swapEdge(*mesh);
    meshCheckHook(*mesh);
}

void adaptiveTesselate(TopoMesh* mesh, float diagonal, Gridlane::Parameters const* parameters) {
    if (!mesh || !parameters) return;
    int const n = parameters->directionSymmetry;
    vx::vector<tess::NewVertex> added;
    tess::splitLongEdgesByEdgeSubdLevel(*mesh, 0, 0.0, parameters->relax, parameters->adaptiveRelaxStrength, added, n,
                                        calculateEdgeSubdLevelByWaveInfo, newVertexFieldCallback, -1.0f);
    // The callback computes the same values during the splitting; they are taken again from where
    // the vertices lie afterwards, since normal and blend depend on position. An end that is
    // itself a new vertex is read with whatever it holds at that moment, so the list order counts.
    for (tess::NewVertex const& nv : added) calculateDirVectors(nv.vertex, nv.end, nv.start, nv.onFeature, n);
    for (tess::NewVertex const& nv : added) calculateWaveLengths(nv.vertex, nv.end, nv.start);
    populateDirectionFieldToEdge(mesh, n);
    populateWaveLengthsToEdge(mesh);
}

void refineByWaveLengthUpperBounds(TopoMesh* mesh, float diagonal, Gridlane::Parameters const* parameters) {
    if (!mesh || !parameters) return;
    int const n = parameters->directionSymmetry;
    vx::vector<tess::NewVertex> added;
    // Type 1 and the bound callback belong together: the rule reads upper bounds, and the callback
    // writes them on the new vertices.
    tess::splitLongEdgesByEdgeSubdLevel(*mesh, 1, 0.0, parameters->relax, parameters->adaptiveRelaxStrength, added, n,
                                        calculateEdgeSubdLevelByWaveInfo, newVertexBoundCallback, -1.0f);
    for (tess::NewVertex const& nv : added) calculateDirVectors(nv.vertex, nv.end, nv.start, nv.onFeature, n);
    // The visited flags pick the vertices for the recomputation below, so older marks are cleared
    // before the new vertices and the ends of their edges are set.
    for (TopoMeshVertex v : mesh->vertices()) setVertexVisited(v, false);
    for (tess::NewVertex const& nv : added) {
        setVertexVisited(nv.vertex, true);
        setVertexVisited(nv.end, true);
        setVertexVisited(nv.start, true);
    }
    calculatePrincipalDirections(mesh, diagonal, parameters, true, true, false);
}

// =============================================================================================
// Rules

void calculateEdgeSubdLevelByWaveInfo(TopoMeshEdge e, int type) {
    if (type != 0 && type != 1) throwRuleError("calculateEdgeSubdLevelByWaveInfo", __LINE__, "Wrong type!\n");
    Normal const n = edgeNormal(e);
    if (!n.isValid()) {
        setEdgeSubdLevel(e, 0);
        return;
    }
    Vector const ev = e->vector();
    Vector const nv(n);
    float rMax = 0.0f;
    float rMin = 0.0f;
    TopoMeshVertex const ends[2] = {e->origin(), e->destination()};
    for (TopoMeshVertex v : ends) {
        Vector kmax, kmin;
        getVertexDirectionVectors(v, kmax, kmin);
        WaveValues const w = type == 0 ? waveLengthsOf(v) : upperBoundsOf(v);
        Vector const C = (kmax - nv * vxLinear::dot(nv, kmax)).normalized();
        Vector const D = (kmin - nv * vxLinear::dot(nv, kmin)).normalized();
        // An edge at right angles to a direction has no extent along it; the floor avoids a
        // division by zero and makes the ratio very large for a positive wave length, so that
        // direction asks for no split.
        double const pMax = std::max(std::fabs(vxLinear::dot(ev, C)), 1e-12);
        double const pMin = std::max(std::fabs(vxLinear::dot(ev, D)), 1e-12);
        rMax += static_cast<float>(double(w.kmax) / pMax);
        rMin += static_cast<float>(double(w.kmin) / pMin);
    }
    rMax = rMax * 0.5f;
    rMin = rMin * 0.5f;
    // Each ratio is wave length over edge extent, averaged over the two ends; the smaller one,
    // where the edge is longest against its wave, decides.
    float r = std::min(rMax, rMin);
    int level = 0;
    // A ratio that is not a positive finite number (zero, negative or missing wave lengths) asks
    // for no split.
    if (r > 0.0f && std::isfinite(rMax) && std::isfinite(rMin)) {
        while (r < 3.0f && level < 3) {
            // Each halving doubles the ratio. An edge of extent 2 with wave length 2 starts at 1
            // and goes to 2 and 4, which is level 2; a start of 0.2 stops at 1.6 because level 3
            // is the cap.
            ++level;
            r = 2.0f * r;
        }
    }
    setEdgeSubdLevel(e, level);
}

void projectToPlane(Normal& d, Normal const& n) {
    Vector const dv(d);
    Vector const nv(n);
    d = dv - nv * vxLinear::dot(dv, nv);
}

Normal interpolateCrossDirection(Normal A, Normal B, Normal const& N, int n) {
    projectToPlane(A, N);
    projectToPlane(B, N);
    double const alpha = angleOf(toTangentPlane(Vector(A), N));
    double const beta = angleOf(toTangentPlane(Vector(B), N));
    double const h = 2.0 * kPi / double(n);
    double g = beta - alpha + 2.0 * kPi;
    // The full turn added above keeps g positive, so that the truncating cast rounds to the
    // nearest multiple of h. For n = 4, alpha 10 and beta 95 degrees, g is 445, 445 / 90 + 0.5 is
    // cut to 5, g becomes -5 and gamma 7.5: midway between 10 and 5, the equivalent of 95.
    g = g - static_cast<int>(g / h + 0.5) * h;
    double const gamma = alpha + 0.5 * g;
    return Normal(fromTangentPlane(Vector2(std::cos(gamma), std::sin(gamma)), N));
}

void calculateDirVectors(TopoMeshVertex v, TopoMeshVertex a, TopoMeshVertex b, bool onFeature, int n) {
    if (onFeature) {
        vx::vector<Vector> directions;
        directions.push_back(a->point() - v->point());
        directions.push_back(b->point() - v->point());
        Vector d1, d2;
        calculateCrossFrameFromDirections(v, directions, d1, d2);
        setVertexDirectionVectors(v, d1, d2);
        return;
    }
    Vector kmaxA, kminA, kmaxB, kminB;
    getVertexDirectionVectors(a, kmaxA, kminA);
    getVertexDirectionVectors(b, kmaxB, kminB);
    Normal N = vertexNormal(v);
    if (!N.isValid()) {
        // Falls back on the plane spanned by a's two directions; b's are not tried.
        N = vxLinear::cross(kmaxA, kminA);
        if (!N.isValid()) {
            logMessage("Invalid vertex normal!\n");
            throwRuleError("calculateDirVectors", __LINE__, "Invalid vertex normal!\n");
        }
    }
    Normal const vMax = interpolateCrossDirection(Normal(kmaxA), Normal(kmaxB), N, n);
    Vector const vMin = vxLinear::cross(Vector(N), Vector(vMax));
    // Tested before anything is stored, so v keeps its old directions when this throws.
    if (Vector(vMax).length() == 0.0 || !vMax.isValid()) {
        logMessage("Invalid vertex vMax!\n");
        throwRuleError("calculateDirVectors", __LINE__, "Invalid vertex vMax!\n");
    }
    setVertexDirectionVectors(v, Vector(vMax), vMin);
}

void calculateWaveLengths(TopoMeshVertex v, TopoMeshVertex a, TopoMeshVertex b) {
    WaveValues w;
    if (!interpolateWaveValues(v, a, b, waveLengthsOf, w)) {
        logMessage("Invalid wave length!\n");
        throwRuleError("calculateWaveLengths", __LINE__, "Invalid wave length!\n");
    }
    setVertexKmaxWaveLength(v, w.kmax);
    setVertexKminWaveLength(v, w.kmin);
}

void calculateWaveLengthUpperBounds(TopoMeshVertex v, TopoMeshVertex a, TopoMeshVertex b) {
    WaveValues w;
    if (!interpolateWaveValues(v, a, b, upperBoundsOf, w)) {
        logMessage("Invalid wave length!\n");
        throwRuleError("calculateWaveLengthUpperBounds", __LINE__, "Invalid wave length!\n");
    }
    setVertexKmaxWaveLengthUpperBound(v, w.kmax);
    setVertexKminWaveLengthUpperBound(v, w.kmin);
}

// A new vertex needs its wave lengths before calculateEdgeSubdLevelByWaveInfo can measure an edge
// that ends at it, so they cannot wait for the end of the stage.
void newVertexFieldCallback(tess::NewVertex& nv, int n) {
    calculateDirVectors(nv.vertex, nv.end, nv.start, nv.onFeature, n);
    calculateWaveLengths(nv.vertex, nv.end, nv.start);
}

// Leaves the plain wave lengths of the new vertex alone; the type 1 rule does not read them.
void newVertexBoundCallback(tess::NewVertex& nv, int n) {
    calculateDirVectors(nv.vertex, nv.end, nv.start, nv.onFeature, n);
    calculateWaveLengthUpperBounds(nv.vertex, nv.end, nv.start);
}
