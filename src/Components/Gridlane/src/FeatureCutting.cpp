/*
 * Reads the host's feature curves against the faces of the working mesh and cuts them into it as
 * edges. cutFeatureCurves snapshots and numbers the faces, bars edge swaps, then runs the
 * conversion and, if any curve survives, the cut. convertFeatureCurves picks one reading of (a, b)
 * for an all-triangle, all-quad or mixed mesh and turns each usable host point into a
 * heap-allocated cc::TopoPoint. In a mixed mesh it changes the mesh as it goes, splitting quads
 * that hold points. FeatureCurveConversion carries the points between the two steps and must
 * outlive the cut.
 */
#include "FeatureCutting.h"

#include <array>
#include <cmath>

#include "Cancel.h"
#include "CutMeshAlongCurves.h"
#include "ElementAttributeSlots.h"
#include "FeatureCurvePoints.h"
#include "InterfaceImp.h"
#include "Log.h"
#include "MeshUtilities.h"
#include "Parameters.h"
#include "Timer.h"
#include "lattix/TopoMeshCoord.h"

using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;
using vxLinear::Point;
using vxLinear::Vector;

namespace {

enum class MeshKind { AllTriangles, AllQuads, Mixed };

// Points skipped for bad input get a line each, up to this many per curve; the rest are counted.
constexpr int kSkipLinesPerCurve = 10;

// One instance serves one curve, so the line budget starts afresh with each curve. With 25 noted
// points the first 10 are logged and finish() reports the other 15 in one line.
struct SkipLog {
    int curve = 0;
    int lines = 0;
    int unlogged = 0;

    // The attribute counts the implicit this as argument 1, so the format is argument 2 and the
    // variable arguments start at 3.
    void note(char const* format, ...) __attribute__((format(printf, 2, 3))) {
        if (lines >= kSkipLinesPerCurve) {
            ++unlogged;
            return;
        }
        ++lines;
        va_list args;
        va_start(args, format);
        logMessageV(format, args);
        va_end(args);
    }
    void finish() const {
        if (unlogged > 0)
            logMessage("## Feature cutting - convertion, curve %d: %d more points skipped.\n", curve, unlogged);
    }
};

// The two triangles a quad of a mixed mesh is split into, and its corners in loop order.
struct SplitQuad {
    // The corners identify the quad once it is split; the triangles are found from them through
    // the diagonal.
    std::array<TopoMeshVertex, 4> q;
    TopoMeshFace triangle[2];
};

// The faces of the diagonal q0-q2: triangle 0 holds q1, triangle 1 holds q3. False when the
// diagonal or either triangle is missing.
bool findSplitTriangles(SplitQuad& s) {
    // The diagonal may be found from either end, so both directions are tried. A twin is required
    // because a split quad has a triangle on each side of it.
    TopoMeshEdge d = TopoMesh::findEdge(s.q[0], s.q[2]);
    if (!d) d = TopoMesh::findEdge(s.q[2], s.q[0]);
    if (!d || !d->twin()) return false;
    TopoMeshFace const a = d->face();
    TopoMeshFace const b = d->twin()->face();
    // The sides are told apart by the corner they hold, not by the direction of the half-edge, so
    // the result does not depend on which direction was found.
    s.triangle[0] = TopoMeshFace::adjacent(a, s.q[1]) ? a : (TopoMeshFace::adjacent(b, s.q[1]) ? b : TopoMeshFace());
    s.triangle[1] = TopoMeshFace::adjacent(a, s.q[3]) ? a : (TopoMeshFace::adjacent(b, s.q[3]) ? b : TopoMeshFace());
    // One face holding both q1 and q3 would mean the quad is not divided by this edge, hence the
    // test that the two differ.
    return s.triangle[0] && s.triangle[1] && s.triangle[0] != s.triangle[1];
}

// Tested before any arithmetic: a NaN position would make the later distance comparison false and
// so pass as a match.
bool finite(FeatureCurvePoint const& p) {
    return std::isfinite(p.a) && std::isfinite(p.b) && std::isfinite(p.x) && std::isfinite(p.y) &&
           std::isfinite(p.z);
}

} // namespace

// Holds the last reference this stage has to the accepted points; copying is deleted in the header
// so that no two objects free the same points.
FeatureCurveConversion::~FeatureCurveConversion() {
    for (vx::list<cc::TopoPoint*>& curve : curves)
        for (cc::TopoPoint* p : curve) delete p;
}

void convertFeatureCurves(TopoMesh* mesh, vx::vector<TopoMeshFace> const& faces,
                          vx::vector<vx::vector<FeatureCurvePoint>> const& curves, vx::vector<bool> const& curveClosed,
                          vx::vector<int> const& curveTypes, FeatureCurveConversion& out) {
    if (!mesh) return;
    // All triangles, all quads, or mixed (an empty mesh counts as all triangles).
    vx::vector<int> corners;
    // Corner counts are recorded before any quad is split. The mixed branch relies on them to
    // recognise a face as an input quad after its diagonal has been added.
    corners.reserve(faces.size());
    bool allTriangles = true;
    bool allQuads = true;
    for (TopoMeshFace f : faces) {
        int const n = f->numVertices();
        corners.push_back(n);
        if (n != 3) allTriangles = false;
        if (n != 4) allQuads = false;
    }
    MeshKind const kind = allTriangles ? MeshKind::AllTriangles : (allQuads ? MeshKind::AllQuads : MeshKind::Mixed);
    vx::list<vx::list<cc::TopoPoint*>>& accepted = out.curves;
    vx::vector<bool>& acceptedClosed = out.closed;
    vx::vector<int>& acceptedTypes = out.types;
    // Keyed by input face index and shared by all curves, so a quad crossed by several curves gets
    // its diagonal once.
    vx::hash_map<std::uint32_t, SplitQuad> splitQuads;

    for (std::size_t c = 0; c < curves.size(); ++c) {
        if (cancelRequested()) break; // the cut that follows stops too
        vx::vector<FeatureCurvePoint> const& curve = curves[c];
        if (curve.size() < 2) continue;
        int const curveIndex = static_cast<int>(c);
        SkipLog skips;
        skips.curve = curveIndex;
        vx::list<cc::TopoPoint*> points;
        int boundaryPoints = 0;
        int cornerPoints = 0;

        // The quad of the current run of points in one quad of a mixed mesh.
        std::uint32_t runFace = 0xFFFFFFFFu;
        // Meaningful only while runFace names a face. The marker 0xFFFFFFFF cannot match a point
        // here, because the range check has already turned such an index away.
        SplitQuad run;

        for (std::size_t k = 0; k < curve.size(); ++k) {
            FeatureCurvePoint const& fp = curve[k];
            int const pointIndex = static_cast<int>(k);
            // Must come before faces and corners are indexed with the host's number.
            if (fp.face >= faces.size()) {
                skips.note("## Feature cutting - convertion, curve %d point %d names face %u, which the mesh does not "
                           "have; the point is skipped.\n",
                           curveIndex, pointIndex, fp.face);
                // Ending the run makes the next point on a quad look its triangles up again, and a
                // mismatch there is logged in the long form.
                runFace = 0xFFFFFFFFu;
                continue;
            }
            if (!finite(fp)) {
                skips.note("## Feature cutting - convertion, curve %d point %d has a coordinate that is not a finite "
                           "number; the point is skipped.\n",
                           curveIndex, pointIndex);
                runFace = 0xFFFFFFFFu;
                continue;
            }
            TopoMeshFace const face = faces[fp.face];
            int const faceIndex = static_cast<int>(fp.face);
            // The weight of corner 0, which the host leaves implicit: a = 0.25 and b = 0.5 give
            // 0.25. It goes first in the calls below because weights follow corner order.
            float const third = static_cast<float>(1.0 - double(fp.a) - double(fp.b));
            cc::TopoPoint* point = nullptr;

            if (kind == MeshKind::AllTriangles) {
                point = cc::makeTriTopoPoint(face, third, fp.a, fp.b);
            } else if (kind == MeshKind::AllQuads) {
                point = cc::makeQuadTopoPoint(face, fp.a, fp.b);
            } else if (corners[fp.face] == 3) {
                point = cc::makeTriTopoPoint(face, third, fp.a, fp.b);
                runFace = 0xFFFFFFFFu;
            } else if (corners[fp.face] != 4) {
                logMessage("## Feature cutting - convertion, point %d on polygoin which sides > 4.\n", pointIndex);
                runFace = 0xFFFFFFFFu;
                continue;
            } else {
                // Checked before the split, so a bad half does not alter the mesh, and before half
                // is used to index the two triangles.
                if (fp.second > 1) {
                    skips.note("## Feature cutting - convertion, curve %d point %d names half %u of quad %u; a quad "
                               "has halves 0 and 1; the point is skipped.\n",
                               curveIndex, pointIndex, fp.second, fp.face);
                    continue;
                }
                bool const continuesRun = runFace == fp.face;
                if (!continuesRun) {
                    // Cleared first because run may be overwritten below and the lookup may still
                    // fail; runFace must not go on naming a quad that run no longer describes.
                    runFace = 0xFFFFFFFFu;
                    auto found = splitQuads.find(fp.face);
                    if (found == splitQuads.end()) {
                        SplitQuad s;
                        // The corners are read before addEdge, which divides the face they are
                        // read from.
                        for (int q = 0; q < 4; ++q) s.q[std::size_t(q)] = quadFaceVertex(face, q);
                        if (!addEdge(*mesh, s.q[0], s.q[2]) || !findSplitTriangles(s)) continue;
                        // Stored only once both triangles are known.
                        splitQuads.emplace(fp.face, s);
                        run = s;
                    } else {
                        run = found->second;
                        // The stored corners are reused, but the triangles are looked up again
                        // from them.
                        if (!findSplitTriangles(run)) continue;
                    }
                    runFace = fp.face;
                }
                // The host's coordinates on the half, checked against its position.
                Point const host(fp.x, fp.y, fp.z);
                unsigned const half = fp.second;
                TopoMeshVertex const h0 = run.q[0];
                TopoMeshVertex const h1 = half == 0 ? run.q[1] : run.q[2];
                TopoMeshVertex const h2 = half == 0 ? run.q[2] : run.q[3];
                double const w0 = 1.0 - double(fp.a) - double(fp.b);
                // On a unit square with q0 at (0, 0), half 1 with a = 0.25 and b = 0.5 weighs q0,
                // q2, q3 by 0.25, 0.25, 0.5 and gives (0.25, 0.75).
                Point const given = h0->point() * w0 + h1->point() * double(fp.a) + h2->point() * double(fp.b);
                // A mismatch is logged but does not reject the point. The tolerance is an absolute
                // distance, not scaled to the model.
                if (vxLinear::distance(given, host) > 0.001) {
                    if (continuesRun)
                        logMessage("## Feature cutting - convertion, position not match (%d, %d).\n", pointIndex,
                                   int(half));
                    else
                        logMessage("## Feature cutting - convertion, position not match. cp %d, #p(%d, %d), uv(%.4f, "
                                   "%.4f), pos(%.4f, %.4f, %.4f).\n",
                                   pointIndex, faceIndex, int(half), double(fp.a), double(fp.b), fp.x, fp.y, fp.z);
                }
                // The point itself stands at the host's position.
                TopoMeshFace const triangle = run.triangle[half];
                vxGeom::TopoMeshCoord weights;
                // Weights are computed anew from the host's position and in the triangle's own
                // corner order, which need not start at q0; the host's a and b serve just for the
                // check above.
                if (!weights.setFromPoint(triangle, host)) {
                    skips.note("## Feature cutting - convertion, curve %d point %d lies on a quad half without area; "
                               "the point is skipped.\n",
                               curveIndex, pointIndex);
                    continue;
                }
                point = cc::makeTriTopoPoint(triangle, float(weights.weights[0]), float(weights.weights[1]),
                                             float(weights.weights[2]));
                if (point->type() == cc::TopoPoint::ptFace) {
                    // The origin refers to the whole input quad, not to the half, so the position
                    // is turned back into quad coordinates. Corners go in as 0, 1, 3, 2 because
                    // the function expects row order.
                    Vector const uv = cc::quadInverseBilinear(run.q[0]->point(), run.q[1]->point(), run.q[3]->point(),
                                                              run.q[2]->point(), host);
                    point->setOriginInfo(faceIndex, float(uv.x), float(uv.y));
                }
                points.push_back(point);
                continue;
            }

            // Here the origin is the host's own pair: weights of corners 1 and 2 on a triangle,
            // (u, v) on a quad. Vertex points keep the "no origin" values.
            if (point->type() == cc::TopoPoint::ptFace) point->setOriginInfo(faceIndex, fp.a, fp.b);
            if (kind != MeshKind::Mixed) {
                if (point->type() == cc::TopoPoint::ptVertex) {
                    ++cornerPoints;
                    if (point->vertex()->onBoundary()) ++boundaryPoints;
                } else if (point->coord().isOnBoundary()) {
                    ++boundaryPoints;
                }
            }
            points.push_back(point);
        }
        skips.finish();

        // Boundary points are counted only on unmixed meshes, so the test applies only there.
        // Skipped points still count in the curve's size: of 20 points, 19 on the boundary (0.95)
        // drop the curve, while 18 (0.9) keep it.
        if (kind != MeshKind::Mixed) {
            if (kind == MeshKind::AllQuads) logMessage("curve#%d has %d face_corners.\n", curveIndex, cornerPoints);
            // A curve that runs almost entirely along the boundary is the boundary already.
            if (float(boundaryPoints) / float(curve.size()) > 0.9f) {
                // These points have not been handed to out yet, so its destructor would not free
                // them.
                for (cc::TopoPoint* p : points) delete p;
                continue;
            }
        }
        // Ownership of the points passes to out here. The three lists grow together, so entry i of
        // each describes the same curve, though i may differ from the host's curve number once a
        // curve is left out.
        accepted.push_back(std::move(points));
        // Flag and type lists shorter than the curve list are accepted: a missing flag means open,
        // a missing type means 0.
        acceptedClosed.push_back(c < curveClosed.size() && curveClosed[c]);
        acceptedTypes.push_back(c < curveTypes.size() ? curveTypes[c] : 0);
    }
}

void cutFeatureCurves(TopoMesh* mesh, vx::vector<vx::vector<FeatureCurvePoint>> const& curves,
                      vx::vector<bool> const& curveClosed, vx::vector<int> const& curveTypes, float diagonal,
                      Gridlane::Parameters const* parameters) {
    if (!mesh) return;

    // The faces in mesh order; the host's face indices name this order.
    vx::vector<TopoMeshFace> faces;
    // The order is captured before conversion, since splitting quads changes the mesh's faces
    // while the host's indices keep naming the original order.
    faces.reserve(std::size_t(mesh->numFaces()));
    int index = 0;
    for (TopoMeshFace f : mesh->faces()) {
        faces.push_back(f);
        setFaceIndex(f, index++);
    }
    // No existing edge may be swapped.
    for (TopoMeshEdge e : mesh->edges()) setEdgeSwappable(e, false);

    Timer timer;
    // Declared at function scope so that the points stay alive through the cut and are freed on
    // return.
    FeatureCurveConversion converted;
    convertFeatureCurves(mesh, faces, curves, curveClosed, curveTypes, converted);
    logMessage("## Feature cutting - convertion, cost: %f\n", timer.elapsedSeconds());
    timer = Timer();

    if (!converted.curves.empty()) {
        // Without parameters the spacing becomes 0, which cuts without resampling. A diagonal of
        // 10 and a ratio of 0.05 give a product of 0.5 and a spacing of 0.4.
        float const ratio = parameters ? parameters->edgeLengthRatio : 0.0f;
        float const product = diagonal * ratio;
        cc::CCParameter parameter;
        parameter.resample = 1;
        parameter.spacing = 0.8 * double(product);
        parameter.openCut = false;
        vx::list<TopoMeshEdge> cutEdges;
        cc::cutMeshUsingCurves(mesh, converted.curves, converted.closed, converted.types, parameter, cutEdges);
    }
    logMessage("## Feature cutting - cut, cost: %f\n", timer.elapsedSeconds());
}
