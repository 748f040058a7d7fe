/*
 * Measures how far apart the feature curves lie around the free vertices and lowers the two
 * wave-length upper bounds of the vertices to fit. estimate runs the steps in a fixed order: curve
 * segments are collected, every vertex gets a record, edges that jump between curves are split,
 * then the free vertices walk along their four cross directions until they meet curves. The bounds
 * found are passed to undecided vertices, to the vertices on curves and last to the crosses, and a
 * weighted smoothing ends the run. The records, reached through a vertex slot, carry the decided
 * and fixed flags that link these steps.
 */
#include "GeodesicEstimation.h"

#include <cassert>
#include <cfloat>
#include <cmath>
#include <utility>

#include <omp.h>

#include "DirectionFieldGeometry.h"
#include "ElementAttributeSlots.h"
#include "MeshUtilities.h"
#include "GridlaneError.h"
#include "PrincipalDirections.h"
#include "UtilVertexEdgeDataTransfer.h"
#include "bedrock/Quaternion.h"

using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;
using vxLinear::Normal;
using vxLinear::Point;
using vxLinear::Vector;
using vxLinear::Vector2;

namespace {

// The symmetry of the field the inserted vertices get their directions in.
constexpr int kDirectionSymmetry = 4;
// The heavy weight of a fixed neighbour when undecided bounds are filled in.
constexpr double kFixedNeighbourWeight = 1e7;
// The stencil weight of a neighbour whose matching direction is fixed (others weigh 1).
constexpr double kFixedStencilWeight = 5.0;
constexpr int kStencilPasses = 10;
constexpr int kCurveSmoothingPasses = 3;
// cos 45 degrees: a curve closer than this to the walk direction runs along it.
constexpr double kAlongCurveCosine = 0.70711;
// The least alignment with its direction a walk step must keep.
constexpr double kMinWalkAlignment = 0.001;
// Normals closer than this (in cosine) to equal or opposite need no rotation between frames.
constexpr double kSameNormalTolerance = 0.002;

// Needs a record in the slot: the assertion is gone in builds with NDEBUG, where a null slot would
// be dereferenced. Use getGeodesicVertexInfo where a vertex may have no record.
GeodesicVertexInfo& info(TopoMeshVertex v) {
    GeodesicVertexInfo* i =
        gridlane_slots::slot(v, ElementAttributeSlots::kVertexIndex).asPointer<GeodesicVertexInfo>();
    assert(i && "a vertex without an estimator record");
    return *i;
}

// v without its component along n, scaled back to the length it had (zero stays zero).
Vector projectKeepingLength(Vector const& v, Vector const& n) {
    Vector p = v - dot(v, n) * n;
    double const before = v.length();
    double const after = p.length();
    // With v = (3, 0, 4) and n = (0, 0, 1) the projection (3, 0, 0) has length 3 and is scaled by
    // 5/3 to (5, 0, 0), so a step over a slanted edge still counts with the full edge length.
    if (after > 0.0) p *= before / after;
    return p;
}

// The bound of neighbour j's direction that matches this vertex's kmax (resp. kmin).
float matchingKmaxBound(GeodesicVertexInfo const& v, std::size_t j) {
    TopoMeshVertex const n = v.neighbours[j];
    // A match counts quarter turns in the neighbour's cross. Even values are its kmax axis,
    // forwards or backwards, and odd values its kmin axis, so kmax here may have to read the
    // neighbour's kmin bound. A bound belongs to an axis, hence the sign of the direction does not
    // matter.
    return v.kmaxMatch[j] % 2 == 0 ? getVertexKmaxWaveLengthUpperBound(n) : getVertexKminWaveLengthUpperBound(n);
}
float matchingKminBound(GeodesicVertexInfo const& v, std::size_t j) {
    TopoMeshVertex const n = v.neighbours[j];
    return v.kminMatch[j] % 2 == 0 ? getVertexKminWaveLengthUpperBound(n) : getVertexKmaxWaveLengthUpperBound(n);
}
// The flags of neighbour j's direction that matches this vertex's kmax (resp. kmin).
bool matchingKmaxDecided(GeodesicVertexInfo const& v, std::size_t j) {
    // The flags must be swapped by the same parity as the bounds. Otherwise a bound would be
    // judged by the state of the neighbour's other direction.
    GeodesicVertexInfo const& n = info(v.neighbours[j]);
    return v.kmaxMatch[j] % 2 == 0 ? n.kmaxDecided : n.kminDecided;
}
bool matchingKminDecided(GeodesicVertexInfo const& v, std::size_t j) {
    GeodesicVertexInfo const& n = info(v.neighbours[j]);
    return v.kminMatch[j] % 2 == 0 ? n.kminDecided : n.kmaxDecided;
}
bool matchingKmaxFixed(GeodesicVertexInfo const& v, std::size_t j) {
    GeodesicVertexInfo const& n = info(v.neighbours[j]);
    return v.kmaxMatch[j] % 2 == 0 ? n.kmaxFixed : n.kminFixed;
}
bool matchingKminFixed(GeodesicVertexInfo const& v, std::size_t j) {
    GeodesicVertexInfo const& n = info(v.neighbours[j]);
    return v.kminMatch[j] % 2 == 0 ? n.kminFixed : n.kmaxFixed;
}

// A walk direction: d in the start's tangent frame, unit length (zero when d has no tangent part).
Vector2 walkDirection(GeodesicVertexInfo const& s, Vector const& d) {
    Vector2 w(dot(d, s.frameX), dot(d, s.frameY));
    w.normalize();
    return w;
}

} // namespace

// =============================================================================================
// Records

void setGeodesicVertexInfo(TopoMeshVertex v, GeodesicVertexInfo* record) {
    // The slot is the one that holds vertex numbers, so a vertex cannot carry a number and a
    // record at once. Numbering the vertices while an estimator is in use would destroy the
    // pointers its methods read.
    gridlane_slots::slot(v, ElementAttributeSlots::kVertexIndex) = vxGeom::BlindData(record);
}

GeodesicVertexInfo* getGeodesicVertexInfo(TopoMeshVertex v) {
    return gridlane_slots::slot(v, ElementAttributeSlots::kVertexIndex).asPointer<GeodesicVertexInfo>();
}

// Builds a right-handed tangent frame: frameX is an arbitrary unit vector across the normal and
// frameY completes it. The choice of frameX has no meaning of its own, which is why steps must be
// turned from one vertex's frame into another's before they are added.
GeodesicVertexInfo::GeodesicVertexInfo(TopoMeshVertex v) : vertex(v) {
    normal = vertexNormal(v).asVector();
    frameX = perpendicularVector(normal);
    frameX.normalize();
    frameY = cross(normal, frameX);
}

// Reads the ring from the mesh and the directions from the vertex slots, so it has to run again
// whenever an edge at this vertex is split or added, and after the directions of the vertex or a
// neighbour change. It does not touch the neighbours' records, which lets buildVertexInfos call it
// from several threads.
void GeodesicVertexInfo::updateNeighbours() {
    neighbours.clear();
    neighbourEdges.clear();
    oneRing(vertex, neighbours, neighbourEdges);
    Vector kmax, kmin;
    getVertexDirectionVectors(vertex, kmax, kmin);
    kmaxMatch.resize(neighbours.size());
    kminMatch.resize(neighbours.size());
    for (std::size_t j = 0; j < neighbours.size(); ++j) {
        Vector nKmax, nKmin;
        getVertexDirectionVectors(neighbours[j], nKmax, nKmin);
        Normal best;
        kmaxMatch[j] = findClosestCrossDirection(kmax, nKmax, nKmin, best);
        // The neighbour's cross is handed over a quarter turn on, kmin first and then -kmax, so
        // for this match an even value means the neighbour's kmin axis.
        kminMatch[j] = findClosestCrossDirection(kmin, nKmin, -nKmax, best);
    }
}

// =============================================================================================
// Estimator

GeodesicEstimator::GeodesicEstimator(TopoMesh* mesh_, EdgeSplitRules splitRules)
    : mesh(mesh_), m_splitRules(std::move(splitRules)) {
    if (!mesh) return;
    // A null slot stands for a vertex without a record. Whatever the slot held before would
    // otherwise be taken for a pointer.
    for (TopoMeshVertex v : mesh->vertices()) setGeodesicVertexInfo(v, nullptr);
}

GeodesicEstimator::~GeodesicEstimator() {
    // The slots may hold anything by now (a later numbering of the vertices overwrites them):
    // they are cleared, never read, and only the records in m_records are freed.
    if (mesh)
        for (TopoMeshVertex v : mesh->vertices()) setGeodesicVertexInfo(v, nullptr);
}

// The number is the record's position in m_records and also its index into the walk marks. Records
// are held by pointer, so those handed out earlier stay valid when the vector grows.
GeodesicVertexInfo* GeodesicEstimator::createInfo(TopoMeshVertex v) {
    m_records.push_back(std::make_unique<GeodesicVertexInfo>(v));
    GeodesicVertexInfo* record = m_records.back().get();
    record->number = static_cast<int>(m_records.size()) - 1;
    setGeodesicVertexInfo(v, record);
    return record;
}

// Runs once over the mesh, and the order matters. The segments must exist before the records list
// them, and the splits must be done before the vertices are sorted into groups, because the
// vertices they insert are free and have to be measured too. A null mesh counts as success.
bool GeodesicEstimator::estimate() {
    if (!mesh) return true;
    collectCurveSegments(*mesh, segments);
    buildVertexInfos();
    splitShortcutEdges();

    vx::vector<TopoMeshVertex> freeVertices;
    vx::vector<TopoMeshVertex> crossVertices;
    for (TopoMeshVertex v : mesh->vertices()) {
        // Vertices on exactly one segment go into neither list, since updateCurveVertexBounds
        // reaches them through the segments themselves.
        std::size_t const count = info(v).curveSegments.size();
        if (count == 0)
            freeVertices.push_back(v);
        else if (count >= 2)
            crossVertices.push_back(v);
    }

    if (hasFeatureEdges(*mesh)) {
        // Each free vertex measures on its own (see the header); a thread's walks use its scratch.
        prepareScratch(omp_get_max_threads());
        runParallelLoop(static_cast<int>(freeVertices.size()), ParallelSchedule::DynamicOne, [&](int i) {
            measureFromVertex(freeVertices[static_cast<std::size_t>(i)],
                              m_scratch[static_cast<std::size_t>(omp_get_thread_num())]);
        });
        // Each step feeds on the one before: undecided free vertices take from measured ones,
        // curve vertices from free ones, and crosses from the smoothed curve vertices next to
        // them. Swapping two of them would spread bounds that are not settled yet.
        propagateToUndecidedVertices(freeVertices);
        updateCurveVertexBounds();
        smoothUpperBoundsAlongCurves();
        updateWaveLengthUpperBoundForFeatureCross(crossVertices);
    }
    buildSmoothingStencil();
    return true;
}

void GeodesicEstimator::buildVertexInfos() {
    // Segment numbers start at 0, so -1 marks an edge that lies on no segment. The edges of the
    // segments get their numbers further down.
    for (TopoMeshEdge e : mesh->edges()) setEdgeIndex(e, -1);
    // A record per vertex, numbered in mesh order; each is filled on the OpenMP threads from its
    // own vertex's frame and one-ring.
    vx::vector<TopoMeshVertex> const vertices = meshVertexList(*mesh);
    std::size_t const first = m_records.size();
    // Sized before the loop so that each thread fills its own entry and the vector never
    // reallocates while others write to it.
    m_records.resize(first + vertices.size());
    runParallelLoop(static_cast<int>(vertices.size()), ParallelSchedule::Static, [&](int i) {
        TopoMeshVertex const v = vertices[static_cast<std::size_t>(i)];
        std::unique_ptr<GeodesicVertexInfo>& record = m_records[first + static_cast<std::size_t>(i)];
        record = std::make_unique<GeodesicVertexInfo>(v);
        record->number = static_cast<int>(first) + i;
        setGeodesicVertexInfo(v, record.get());
        record->updateNeighbours();
    }, kSerialElementLoop);

    for (std::size_t i = 0; i < segments.size(); ++i) {
        int const number = static_cast<int>(i);
        CurveSegment const& segment = segments[i];
        for (TopoMeshEdge e : segment.edges) setEdgeIndex(e, number);
        for (TopoMeshEdge e : segment.edges) {
            for (TopoMeshVertex v : {e->origin(), e->destination()}) {
                vx::vector<int>& list = info(v).curveSegments;
                // An inner vertex of a chain is met twice, once from each of its edges. Listing
                // the segment twice would make the vertex pass for a cross, because the length of
                // this list is what tells free, curve and cross vertices apart.
                bool known = false;
                for (int s : list) known = known || s == number;
                if (!known) list.push_back(number);
            }
        }
    }
}

void GeodesicEstimator::splitShortcutEdges() {
    for (TopoMeshEdge e : mesh->edges()) setEdgeVisited(e, false);

    // The walk reaches the half-edges the splits append; they all end at a new vertex, which lies
    // on no curve, so none of them is split in turn.
    for (TopoMeshEdge e : mesh->edges()) {
        if (isEdgeVisited(e)) continue;
        setEdgeVisited(e, true);
        TopoMeshVertex const a = e->origin();
        TopoMeshVertex const b = e->destination();
        // Only an edge with both ends on curves that is not itself part of a segment is a
        // shortcut. A walk has no free vertex to start from on such an edge, so a narrow strip
        // bridged by single edges would have nothing to measure its width.
        if (info(a).isFree() || info(b).isFree() || getEdgeIndex(e) >= 0) continue;

        if (!m_splitRules.complete())
            GRIDLANE_THROW("GeodesicEstimator::splitShortcutEdges",
                           "An edge between two curves must be split, and no edge split rules were given\n");

        // The twin is taken before the split, while e still runs from a to b. It is null on the
        // boundary, where only one face has to be cut.
        TopoMeshEdge const twin = e->twin();
        Point const mid = a->point() + 0.5 * (b->point() - a->point());
        TopoMeshVertex const v = m_splitRules.subdivideEdge(*mesh, e, mid);
        if (!v) continue;
        // The new vertex needs its directions before the neighbour lists are rebuilt, because
        // updateNeighbours matches them against those of a and b. Its bounds come from a and b as
        // well and serve as the limits of its walks later.
        m_splitRules.calculateDirVectors(v, a, b, false, kDirectionSymmetry);
        m_splitRules.calculateWaveLengthUpperBounds(v, a, b);

        // e now runs a -> v (its twin v -> a), e's next v -> b (its twin, the old twin, b -> v).
        setEdgeVisited(e, true);
        setEdgeIndex(e, -1);
        TopoMeshEdge const vb = e->next();
        createInfo(v);
        info(a).updateNeighbours();
        info(b).updateNeighbours();

        // Split the quadrangle(s) a, v, b, c (and b, v, a, d) through v.
        TopoMeshVertex const c = e->prev()->origin();
        TopoMeshEdge const diagonal = mesh->subdivideFace(e->face(), c, v);
        TopoMeshVertex d;
        TopoMeshEdge twinDiagonal;
        if (twin) {
            d = twin->prev()->origin();
            twinDiagonal = mesh->subdivideFace(twin->face(), d, v);
        }
        setEdgeVisited(vb, true);
        setEdgeIndex(vb, -1);
        setEdgeCurveType(vb, 0);
        // The diagonals are no curve edges either (a fresh half-edge's index slot would read as
        // segment 0).
        if (diagonal) setEdgeIndex(diagonal, -1);
        if (twinDiagonal) setEdgeIndex(twinDiagonal, -1);

        // The diagonals made v a neighbour of c and d. The ring of v itself is complete only now,
        // after both faces have been cut, so its list is filled last.
        info(c).updateNeighbours();
        if (d) info(d).updateNeighbours();
        info(v).updateNeighbours();
    }
}

// ---------------------------------------------------------------------------------------------
// Walks

namespace {

// How u's tangent frame lies in s's: the turn that carries u's x axis onto s's tangent plane,
// then the angle between it and s's x axis. The same for every step that leaves u.
struct FrameTransport {
    bool flipY = false;
    bool counterClockwise = false;
    double cosPhi = 1.0;
    double sinPhi = 0.0;
};

// When the normals are nearly equal, u's x axis is used as it stands. When they are nearly
// opposite it also lies in s's plane, but the y axis points the other way, hence flipY. Both cases
// avoid an axis from a cross product close to zero. The tolerance of 0.002 in the cosine is about
// 3.6 degrees.
FrameTransport frameTransport(GeodesicVertexInfo const& u, GeodesicVertexInfo const& s) {
    FrameTransport out;
    double const c = dot(u.normal, s.normal);
    Vector t;
    if (std::fabs(c - 1.0) < kSameNormalTolerance) {
        t = u.frameX;
    } else if (std::fabs(c + 1.0) < kSameNormalTolerance) {
        t = u.frameX;
        out.flipY = true;
    } else {
        double const theta = std::acos(c);
        Vector axis = cross(u.normal, s.normal);
        axis.normalize();
        vxLinear::Quaternion const q(std::cos(theta / 2.0), axis * std::sin(theta / 2.0));
        t = q.rotate(u.frameX);
    }
    out.cosPhi = dot(t, s.frameX);
    // Rounding can push the cosine slightly beyond 1 in size, which would make this negative and
    // the square root not a number.
    double sin2 = 1.0 - out.cosPhi * out.cosPhi;
    if (sin2 < 0.0) sin2 = 0.0;
    if (sin2 > 1.0) sin2 = 1.0;
    out.sinPhi = std::sqrt(sin2);
    // The cosine alone does not tell which way t is turned from s's x axis, so the side is read
    // from the cross product against s's normal.
    out.counterClockwise = dot(cross(s.frameX, t), s.normal) > 0.0;
    return out;
}

// The step from u to w in u's frame (its length kept), then turned into s's frame.
Vector2 transportedStep(GeodesicVertexInfo const& u, TopoMeshVertex w, FrameTransport const& f) {
    Vector const p = projectKeepingLength(w->point() - u.vertex->point(), u.normal);
    double const x = dot(p, u.frameX);
    double y = dot(p, u.frameY);
    if (f.flipY) y = -y;
    // With cosPhi = 0 and sinPhi = 1, a step (1, 0) becomes (0, 1) when the turn is
    // counter-clockwise and (0, -1) otherwise.
    if (f.counterClockwise) return Vector2(x * f.cosPhi - y * f.sinPhi, y * f.cosPhi + x * f.sinPhi);
    return Vector2(x * f.cosPhi + y * f.sinPhi, y * f.cosPhi - x * f.sinPhi);
}

} // namespace

Vector2 GeodesicEstimator::transportStep(GeodesicVertexInfo const& u, TopoMeshVertex w, GeodesicVertexInfo const& s) {
    return transportedStep(u, w, frameTransport(u, s));
}

// Must follow the last createInfo, because marks are indexed by record number. Existing marks are
// kept and new ones start at 0; the scratch entries only grow, so calling it again is cheap.
void GeodesicEstimator::prepareScratch(int threads) {
    if (threads < 1) threads = 1;
    if (static_cast<int>(m_scratch.size()) < threads) m_scratch.resize(static_cast<std::size_t>(threads));
    for (WalkScratch& scratch : m_scratch)
        if (scratch.marks.size() < m_records.size()) scratch.marks.resize(m_records.size(), 0);
}

void GeodesicEstimator::walkStraightest(GeodesicVertexInfo const& start, Vector2 const& direction, double limit,
                                        StraightestWalk& out) {
    prepareScratch(1);
    walk(start, direction, limit, out, m_scratch[0]);
}

// Unfolds the path into the start's tangent plane. Each step is turned into the start's frame and
// added to a running sum, and the neighbour whose sum points closest to direction is taken. The
// distances are the lengths of that sum, not the edge lengths added up, so a zigzag does not make
// a curve seem farther away. The walk ends beyond limit, when no neighbour qualifies, or at a
// curve if stopAtCurve is set.
void GeodesicEstimator::walk(GeodesicVertexInfo const& start, Vector2 const& direction, double limit,
                             StraightestWalk& out, WalkScratch& scratch, bool stopAtCurve) const {
    out.clear();
    // A new mark value for every walk makes the marks of earlier walks stale at once, so the array
    // need not be cleared. That matters with four walks per vertex.
    std::uint64_t const mark = ++scratch.count;
    scratch.marks[static_cast<std::size_t>(start.number)] = mark;
    out.vertices.push_back(start.vertex);
    out.distances.push_back(0.0);

    GeodesicVertexInfo const* u = &start;
    Vector2 accumulated(0.0, 0.0);
    // Every step goes to a vertex the walk has not seen, so the walk ends.
    while (out.distances.back() <= limit) {
        double const last = out.distances.back();
        FrameTransport const transport = frameTransport(*u, start);
        std::size_t best = u->neighbours.size();
        double bestAlignment = kMinWalkAlignment;
        double bestDistance = 0.0;
        Vector2 bestAccumulated;
        for (std::size_t j = 0; j < u->neighbours.size(); ++j) {
            GeodesicVertexInfo const& w = info(u->neighbours[j]);
            if (scratch.marks[static_cast<std::size_t>(w.number)] == mark) continue;
            Vector2 const next = accumulated + transportedStep(*u, w.vertex, transport);
            double const t = next.length();
            double const o = t != 0.0 ? dot(next, direction) / t : dot(next, direction);
            // The distance must grow with every step, so the path cannot turn back or circle. For
            // direction (1, 0) and last = 1, a sum of (2, 1) has alignment 0.894 and loses to (2,
            // 0.2) with 0.995, while (0.9, 0) is refused although it is perfectly aligned.
            if (o > bestAlignment && t > last) {
                best = j;
                bestAlignment = o;
                bestDistance = t;
                bestAccumulated = next;
            }
        }
        if (best == u->neighbours.size()) break;
        GeodesicVertexInfo const& w = info(u->neighbours[best]);
        scratch.marks[static_cast<std::size_t>(w.number)] = mark;
        out.vertices.push_back(w.vertex);
        out.edges.push_back(u->neighbourEdges[best]);
        out.distances.push_back(bestDistance);
        accumulated = bestAccumulated;
        u = &w;
        // The same condition as in findCurveHit, so a walk that stops here has its hit at its last
        // vertex. Reaching a curve vertex over a feature edge does not count, since that is a move
        // along a curve and not onto one.
        if (stopAtCurve && !w.isFree() && !isFeatureEdge(out.edges.back())) break;
    }
}

int GeodesicEstimator::findCurveHit(StraightestWalk const& walk) const {
    // Position 0 is the start, which has no edge leading to it; edges[j - 1] is the edge that led
    // to vertices[j].
    for (std::size_t j = 1; j < walk.vertices.size(); ++j)
        if (!info(walk.vertices[j]).isFree() && !isFeatureEdge(walk.edges[j - 1])) return static_cast<int>(j);
    return -1;
}

// Tells whether the two hits are one curve met lengthwise, in which case the distance between them
// says nothing about a width. They must share a segment, and at one of them the curve must run
// within 45 degrees of the walk, judged in the start's frame. A hit at a cross is passed over, as
// several curves leave it.
bool GeodesicEstimator::hitsAlongOneCurve(GeodesicVertexInfo const& start, GeodesicVertexInfo const& hitA,
                                          GeodesicVertexInfo const& hitB, Vector2 const& direction) const {
    bool shared = false;
    for (int a : hitA.curveSegments)
        for (int b : hitB.curveSegments) shared = shared || a == b;
    if (!shared) return false;

    for (GeodesicVertexInfo const* hit : {&hitA, &hitB}) {
        vx::vector<TopoMeshEdge> featureEdges;
        if (featureEdgesAround(hit->vertex, TopoMeshEdge(), featureEdges)) continue;
        for (TopoMeshEdge e : featureEdges) {
            TopoMeshVertex const other = e->origin() == hit->vertex ? e->destination() : e->origin();
            Vector2 step = transportStep(*hit, other, start);
            step.normalize();
            // The sign is dropped because the curve may be followed either way. A step 30 degrees
            // off the walk gives 0.866 and counts as along it, one 60 degrees off gives 0.5 and
            // does not.
            if (std::fabs(dot(step, direction)) > kAlongCurveCosine) return true;
        }
    }
    return false;
}

// Tells whether the two hits lie on different curves that meet at a common end, where the walks
// span a corner instead of a strip. Both hits must lie on a single segment, and both segments need
// at least one end at a cross, which rules out closed and isolated ones. Segments from A to B and
// from B to C share B, so hits on them are at a corner.
bool GeodesicEstimator::hitsAtCurveCorner(GeodesicVertexInfo const& hitA, GeodesicVertexInfo const& hitB) const {
    if (hitA.curveSegments.size() != 1 || hitB.curveSegments.size() != 1) return false;
    int const a = hitA.curveSegments[0];
    int const b = hitB.curveSegments[0];
    if (a == b) return false;
    CurveSegment const& sa = segments[static_cast<std::size_t>(a)];
    CurveSegment const& sb = segments[static_cast<std::size_t>(b)];
    if (sa.type() <= 1 || sb.type() <= 1) return false;
    if (sa.vertices.empty() || sb.vertices.empty()) return false;
    TopoMeshVertex const endsA[2] = {sa.vertices.front(), sa.vertices.back()};
    TopoMeshVertex const endsB[2] = {sb.vertices.front(), sb.vertices.back()};
    for (TopoMeshVertex x : endsA)
        for (TopoMeshVertex y : endsB)
            if (x == y) return true;
    return false;
}

void GeodesicEstimator::estimateFromVertex(TopoMeshVertex v) {
    prepareScratch(1);
    measureFromVertex(v, m_scratch[0]);
}

// Writes only to v's own record and bounds, and uses no scratch but the one passed in. Free
// vertices can therefore be measured side by side, as long as each thread brings its own scratch.
// v must have a record and the scratch must be sized by prepareScratch.
void GeodesicEstimator::measureFromVertex(TopoMeshVertex v, WalkScratch& scratch) {
    GeodesicVertexInfo& self = info(v);
    float const bounds[2] = {getVertexKmaxWaveLengthUpperBound(v), getVertexKminWaveLengthUpperBound(v)};
    Vector kmax, kmin;
    getVertexDirectionVectors(v, kmax, kmin);
    Vector2 const directions[4] = {walkDirection(self, kmax), walkDirection(self, -kmax), walkDirection(self, kmin),
                                   walkDirection(self, -kmin)};

    StraightestWalk* const walks = scratch.walks;
    int hits[4];
    for (int i = 0; i < 4; ++i) {
        // Directions 0 and 1 are the two ways along kmax and 2 and 3 those along kmin, so i / 2
        // picks the bound of the axis. Curves farther off than the present bound are of little
        // interest, which is why it limits the walk.
        walk(self, directions[i], static_cast<double>(bounds[i / 2]), walks[i], scratch, true);
        hits[i] = findCurveHit(walks[i]);
    }

    for (int pair = 0; pair < 2; ++pair) {
        int const first = 2 * pair;
        int const second = first + 1;
        bool& decided = pair == 0 ? self.kmaxDecided : self.kminDecided;
        bool& fixed = pair == 0 ? self.kmaxFixed : self.kminFixed;
        if (hits[first] < 0 || hits[second] < 0) {
            // No curve on one side: nothing to measure, for either direction.
            self.kmaxDecided = self.kminDecided = true;
            self.kmaxFixed = self.kminFixed = false;
            continue;
        }
        GeodesicVertexInfo const& hitA = info(walks[first].vertices[static_cast<std::size_t>(hits[first])]);
        GeodesicVertexInfo const& hitB = info(walks[second].vertices[static_cast<std::size_t>(hits[second])]);
        // Here the width found is not meaningful, so the direction is left undecided for
        // propagateToUndecidedVertices to fill in from its neighbours.
        if (hitsAlongOneCurve(self, hitA, hitB, directions[first]) || hitsAtCurveCorner(hitA, hitB)) {
            decided = false;
            continue;
        }
        // Curves hit at distances 2 and 4 lie 6 apart, so half is 3 and the span is stored as 6.
        // Taking the mean makes the result independent of where between the curves the vertex
        // sits. The span is kept even when the bound is already lower.
        double const half = (walks[first].distances[static_cast<std::size_t>(hits[first])] +
                             walks[second].distances[static_cast<std::size_t>(hits[second])]) *
                            0.5;
        (pair == 0 ? self.kmaxSpan : self.kminSpan) = static_cast<float>(2.0 * half);
        if (static_cast<double>(bounds[pair]) > half) {
            if (pair == 0)
                setVertexKmaxWaveLengthUpperBound(v, static_cast<float>(half));
            else
                setVertexKminWaveLengthUpperBound(v, static_cast<float>(half));
            decided = true;
            fixed = true;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Settling the bounds

void GeodesicEstimator::propagateToUndecidedVertices(vx::vector<TopoMeshVertex> const& freeVertices) {
    vx::vector<TopoMeshVertex> work(freeVertices);
    // A vertex that cannot be settled yet is put back at the end, to be tried again once its
    // neighbours may be decided. With 10 free vertices, entries at positions 0 to 30 are worked on
    // and may be put back; those after that are declared decided with the bounds they have.
    std::size_t const limit = 3 * freeVertices.size();
    // Each position up to the limit appends at most one entry, and beyond it nothing is
    // appended, so the list stays finite.
    for (std::size_t p = 0; p < work.size(); ++p) {
        GeodesicVertexInfo& v = info(work[p]);
        if (p > limit) {
            if (!v.kmaxDecided) {
                v.kmaxDecided = true;
                v.kmaxFixed = false;
            }
            if (!v.kminDecided) {
                v.kminDecided = true;
                v.kminFixed = false;
            }
            continue;
        }
        if (v.kmaxDecided && v.kminDecided) continue;

        double sumMax = 0.0, weightMax = 0.0, sumMin = 0.0, weightMin = 0.0;
        bool fixedMax = false, fixedMin = false;
        for (std::size_t j = 0; j < v.neighbours.size(); ++j) {
            if (matchingKmaxDecided(v, j)) {
                bool const f = matchingKmaxFixed(v, j);
                // Makes measured values override the rest. A fixed neighbour with 2 and an unfixed
                // one with 10 give a mean of about 2.000001 rather than 6. If no neighbour is
                // fixed, the plain mean is taken.
                double const w = f ? kFixedNeighbourWeight : 1.0;
                sumMax += w * static_cast<double>(matchingKmaxBound(v, j));
                weightMax += w;
                fixedMax = fixedMax || f;
            }
            if (matchingKminDecided(v, j)) {
                bool const f = matchingKminFixed(v, j);
                double const w = f ? kFixedNeighbourWeight : 1.0;
                sumMin += w * static_cast<double>(matchingKminBound(v, j));
                weightMin += w;
                fixedMin = fixedMin || f;
            }
        }
        // A weight of 0 means no neighbour has a decided matching direction yet, so the vertex
        // waits for another turn. The mean can only lower the bound, but the direction becomes
        // decided either way.
        if (!v.kmaxDecided && weightMax > 0.0) {
            double const mean = sumMax / weightMax;
            if (mean < static_cast<double>(getVertexKmaxWaveLengthUpperBound(v.vertex)))
                setVertexKmaxWaveLengthUpperBound(v.vertex, static_cast<float>(mean));
            v.kmaxDecided = true;
            // A value drawn from a fixed neighbour counts as fixed too, so measured widths travel
            // on through the undecided vertices that are settled after this one.
            v.kmaxFixed = fixedMax;
        }
        if (!v.kminDecided && weightMin > 0.0) {
            double const mean = sumMin / weightMin;
            if (mean < static_cast<double>(getVertexKminWaveLengthUpperBound(v.vertex)))
                setVertexKminWaveLengthUpperBound(v.vertex, static_cast<float>(mean));
            v.kminDecided = true;
            v.kminFixed = fixedMin;
        }
        if (!v.kmaxDecided || !v.kminDecided) work.push_back(work[p]);
    }
}

void GeodesicEstimator::updateCurveVertexBounds() {
    // Gives a curve vertex the lowest matching bound among its free neighbours, and the narrowest
    // span. Other curve vertices are skipped, so the bounds do not depend on the order of the
    // visits. Without a free neighbour the lowest value stays at FLT_MAX and the bound is left as
    // it is.
    auto update = [](GeodesicVertexInfo& v) {
        float lowestMax = FLT_MAX;
        float lowestMin = FLT_MAX;
        auto narrower = [](float& span, float other) {
            // A span of 0 means that nothing was measured: it never replaces a real span, and any
            // real span replaces it.
            if (other > 0.0f && (span == 0.0f || other < span)) span = other;
        };
        for (std::size_t j = 0; j < v.neighbours.size(); ++j) {
            GeodesicVertexInfo const& n = info(v.neighbours[j]);
            if (!n.isFree()) continue;
            narrower(v.kmaxSpan, v.kmaxMatch[j] % 2 == 0 ? n.kmaxSpan : n.kminSpan);
            narrower(v.kminSpan, v.kminMatch[j] % 2 == 0 ? n.kminSpan : n.kmaxSpan);
            if (matchingKmaxDecided(v, j)) lowestMax = std::fmin(lowestMax, matchingKmaxBound(v, j));
            if (matchingKminDecided(v, j)) lowestMin = std::fmin(lowestMin, matchingKminBound(v, j));
        }
        if (lowestMax < getVertexKmaxWaveLengthUpperBound(v.vertex))
            setVertexKmaxWaveLengthUpperBound(v.vertex, lowestMax);
        if (lowestMin < getVertexKminWaveLengthUpperBound(v.vertex))
            setVertexKminWaveLengthUpperBound(v.vertex, lowestMin);
        v.kmaxDecided = v.kminDecided = v.kmaxFixed = v.kminFixed = true;
    };

    for (CurveSegment const& segment : segments) {
        std::size_t const count = segment.vertices.size();
        if (count == 0) continue;
        auto visit = [&](std::size_t i) { update(info(segment.vertices[i])); };
        auto visitEnd = [&](std::size_t i) {
            GeodesicVertexInfo& v = info(segment.vertices[i]);
            // An end that lies on several segments is a cross and is left to
            // updateWaveLengthUpperBoundForFeatureCross.
            if (v.curveSegments.size() == 1) update(v);
        };
        // From the middle back to the second vertex, the first, from the middle on to the last
        // but one, the last.
        std::size_t const middle = (count - 1) / 2;
        for (std::size_t i = middle; i >= 1; --i) visit(i);
        visitEnd(0);
        for (std::size_t i = middle + 1; i + 2 <= count; ++i) visit(i);
        if (count > 1) visitEnd(count - 1);
    }
}

void GeodesicEstimator::smoothUpperBoundsAlongCurves() {
    vx::vector<float> next;
    for (CurveSegment const& segment : segments) {
        std::size_t const count = segment.vertices.size();
        // At least four vertices are needed so that every inner one has another inner one beside
        // it. With three, n would stay 0 below and the mean would be a division by zero.
        if (count <= 3) continue;
        next.assign(count, 0.0f);
        for (int pass = 0; pass < kCurveSmoothingPasses; ++pass) {
            for (std::size_t i = 1; i + 1 < count; ++i) {
                double sum = 0.0;
                int n = 0;
                if (i - 1 >= 1) {
                    sum += getVertexKminWaveLengthUpperBound(segment.vertices[i - 1]);
                    ++n;
                }
                if (i + 1 <= count - 2) {
                    sum += getVertexKminWaveLengthUpperBound(segment.vertices[i + 1]);
                    ++n;
                }
                double const own = getVertexKminWaveLengthUpperBound(segment.vertices[i]);
                // An own bound of 2 between neighbours with 4 and 8 becomes 0.5 * 2 + 0.5 * 6 = 4,
                // so unlike the other steps this one can raise a bound. The two ends take no part,
                // neither as sources nor as targets.
                next[i] = static_cast<float>(0.5 * own + 0.5 * (sum / n));
            }
            // Stored only after the whole pass has been computed, so each mean uses the values of
            // the previous pass and the direction of the chain has no influence.
            for (std::size_t i = 1; i + 1 < count; ++i) setVertexKminWaveLengthUpperBound(segment.vertices[i], next[i]);
        }
    }
}

// Averages the matching bounds of the neighbours reached along a curve edge that are not crosses
// themselves, and lowers the cross to that mean. It relies on updateCurveVertexBounds and the
// smoothing having settled those neighbours. When a cross has no such neighbour there is nothing
// to average, and the call throws.
void GeodesicEstimator::updateWaveLengthUpperBoundForFeatureCross(vx::vector<TopoMeshVertex> const& crossVertices) {
    for (TopoMeshVertex x : crossVertices) {
        GeodesicVertexInfo& v = info(x);
        double sumMax = 0.0, sumMin = 0.0;
        int count = 0;
        for (std::size_t j = 0; j < v.neighbours.size(); ++j) {
            if (info(v.neighbours[j]).curveSegments.size() > 1) continue;
            if (getEdgeIndex(v.neighbourEdges[j]) < 0) continue;
            sumMax += matchingKmaxBound(v, j);
            sumMin += matchingKminBound(v, j);
            ++count;
        }
        if (count == 0) GRIDLANE_THROW("GeodesicEstimator::updateWaveLengthUpperBoundForFeatureCross", "Error!\n");
        double const meanMax = sumMax / count;
        double const meanMin = sumMin / count;
        if (meanMax < static_cast<double>(getVertexKmaxWaveLengthUpperBound(x)))
            setVertexKmaxWaveLengthUpperBound(x, static_cast<float>(meanMax));
        if (meanMin < static_cast<double>(getVertexKminWaveLengthUpperBound(x)))
            setVertexKminWaveLengthUpperBound(x, static_cast<float>(meanMin));
        v.kmaxDecided = v.kminDecided = v.kmaxFixed = v.kminFixed = true;
    }
}

void GeodesicEstimator::buildSmoothingStencil() {
    // 1. The list: the fixed vertices, then breadth first outward from them.
    smoothingList.clear();
    for (TopoMeshVertex v : mesh->vertices()) setVertexVisited(v, false);
    for (TopoMeshVertex v : mesh->vertices()) {
        GeodesicVertexInfo const& i = info(v);
        if (i.kmaxFixed || i.kminFixed) {
            smoothingList.push_back(v);
            setVertexVisited(v, true);
        }
    }
    // Without a fixed vertex there is no front to start from, so the mesh order is used.
    if (smoothingList.empty()) {
        for (TopoMeshVertex v : mesh->vertices()) smoothingList.push_back(v);
    } else {
        // Rings around the fixed vertices are appended one after another, so a pass over the list
        // meets vertices near a measured width before those farther off. Vertices with no path to
        // a fixed one are not listed and get no weights.
        for (std::size_t p = 0; p < smoothingList.size(); ++p) {
            // Copy the handle: the list grows while its entry is read.
            TopoMeshVertex const v = smoothingList[p];
            for (TopoMeshVertex n : info(v).neighbours) {
                if (isVertexVisited(n)) continue;
                smoothingList.push_back(n);
                setVertexVisited(n, true);
            }
        }
    }

    // 2. Weights: fixed neighbours weigh five times as much; a fixed direction keeps its value.
    for (TopoMeshVertex x : smoothingList) {
        GeodesicVertexInfo& v = info(x);
        std::size_t const k = v.neighbours.size();
        v.kmaxWeights.assign(k + 1, 0.0);
        v.kminWeights.assign(k + 1, 0.0);
        double sumMax = 0.0, sumMin = 0.0;
        for (std::size_t j = 0; j < k; ++j) {
            // With six neighbours of which one is fixed, the sum is 5 + 5 * 1 = 10. After the
            // division the fixed one weighs 0.5 and each of the others 0.1.
            v.kmaxWeights[j] = matchingKmaxFixed(v, j) ? kFixedStencilWeight : 1.0;
            v.kminWeights[j] = matchingKminFixed(v, j) ? kFixedStencilWeight : 1.0;
            sumMax += v.kmaxWeights[j];
            sumMin += v.kminWeights[j];
        }
        for (std::size_t j = 0; j < k; ++j) {
            v.kmaxWeights[j] /= sumMax;
            v.kminWeights[j] /= sumMin;
        }
        // The entry past the neighbours is the vertex's own weight. It is 1 for a fixed direction,
        // whose candidate then equals its present bound and changes nothing, and 0 otherwise, so
        // that a free direction is judged by its neighbours alone.
        if (v.kmaxFixed) {
            for (std::size_t j = 0; j < k; ++j) v.kmaxWeights[j] *= 0.0;
            v.kmaxWeights[k] = 1.0;
        }
        if (v.kminFixed) {
            for (std::size_t j = 0; j < k; ++j) v.kminWeights[j] *= 0.0;
            v.kminWeights[k] = 1.0;
        }
    }

    // 3. Ten lowering passes, each value stored at once.
    for (int pass = 0; pass < kStencilPasses; ++pass) {
        for (TopoMeshVertex x : smoothingList) {
            GeodesicVertexInfo const& v = info(x);
            std::size_t const k = v.neighbours.size();
            // A vertex without neighbours has no mean to take.
            if (k == 0) continue;
            // Values lowered earlier in the same pass are already used here, which lets a low
            // bound travel many rings outward in one pass. With the weights 0.5 and 0.1 from
            // above, a fixed neighbour at 2 and five others at 10 give a candidate of 1 + 5 = 6.
            double candMax = v.kmaxWeights[k] * static_cast<double>(getVertexKmaxWaveLengthUpperBound(x));
            double candMin = v.kminWeights[k] * static_cast<double>(getVertexKminWaveLengthUpperBound(x));
            for (std::size_t j = 0; j < k; ++j) {
                candMax += v.kmaxWeights[j] * static_cast<double>(matchingKmaxBound(v, j));
                candMin += v.kminWeights[j] * static_cast<double>(matchingKminBound(v, j));
            }
            // Candidates above the present bound are dropped, so the smoothing never raises an
            // upper bound and more passes can only tighten it.
            if (candMax < static_cast<double>(getVertexKmaxWaveLengthUpperBound(x)))
                setVertexKmaxWaveLengthUpperBound(x, static_cast<float>(candMax));
            if (candMin < static_cast<double>(getVertexKminWaveLengthUpperBound(x)))
                setVertexKminWaveLengthUpperBound(x, static_cast<float>(candMin));
        }
    }
}
