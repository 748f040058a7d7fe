/*
 * Cuts curves, given as point sequences, into a half-edge mesh. Curves that have their faces to
 * themselves are walked and cut one after another; the others are held back and cut together at
 * the end. Both routes turn a curve into FaceSegment pieces, which hold an entry vertex, the
 * indices of the inner points and an exit vertex, and cut a face once its pieces are gathered.
 * Pieces point into arrays of points, so those arrays must keep their place and order until the
 * faces are cut. The resulting edges are spliced onto the caller's list.
 */
#include "CutMeshAlongCurves.h"

#include <algorithm>

#include "Cancel.h"
#include "CurveInsertion.h"
#include "ElementAttributeSlots.h"
#include "MeshUtilities.h"
#include "WorkingMeshTriangulation.h"
#include "lattix/BoundingBox.h"

using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;
using vxLinear::Point;

namespace cc {

namespace {

// Per face, the pieces of curves inside it, with the faces in the order they were first met.
struct PieceMap {
    // A hash map promises no iteration order, so the cutting follows this list; the same input
    // then cuts its faces in the same sequence.
    vx::vector<TopoMeshFace> order;
    vx::hash_map<TopoMeshFace, vx::vector<FaceSegment>> pieces;

    // try_emplace leaves an existing entry alone, so a face enters order once, while its pieces
    // pile up in the order they arrive.
    void add(TopoMeshFace f, FaceSegment const& s) {
        auto [it, inserted] = pieces.try_emplace(f);
        if (inserted) order.push_back(f);
        it->second.push_back(s);
    }
};

// Cuts every face of the map along its pieces and appends the edges on the pieces to out.
void cutFacesOfMap(TopoMesh* mesh, CCParameter parameter, PieceMap const& map, vx::list<TopoMeshEdge>& out) {
    for (TopoMeshFace f : map.order) {
        vx::vector<FaceSegment> const& pieces = map.pieces.at(f);
        // Several pieces in one face go into a single call, because after a first cut f would no
        // longer be the whole face the other pieces were recorded for.
        if (pieces.size() == 1) {
            cutFaceAlongSegment(mesh, parameter, f, pieces, out);
        } else {
            vx::vector<vx::list<TopoMeshEdge>> perPiece(pieces.size());
            cutFaceAlongSegments(mesh, parameter, f, pieces, perPiece);
            // Splicing moves the list nodes without copying, in piece order, and leaves the
            // perPiece lists empty.
            for (vx::list<TopoMeshEdge>& edges : perPiece) out.splice(out.end(), edges);
        }
    }
}

void setCurveType(vx::list<TopoMeshEdge> const& edges, int type) {
    for (TopoMeshEdge e : edges)
        if (e) setEdgeCurveType(e, type);
}

// The face points' faces of a curve, runs of points in one face counted once.
vx::vector<TopoMeshFace> faceRuns(vx::list<TopoPoint*> const& curve) {
    // Points in faces A, A, B, A give the runs A, B, A: a face the curve comes back to is listed
    // again. Null points, vertex points and points without a face are passed over and do not end a
    // run.
    vx::vector<TopoMeshFace> runs;
    for (TopoPoint const* p : curve) {
        if (!p || p->type() != TopoPoint::ptFace || !p->face()) continue;
        if (runs.empty() || runs.back() != p->face()) runs.push_back(p->face());
    }
    return runs;
}

} // namespace

// =============================================================================================
// Classifying curves

void markIsolatedCurves(vx::list<vx::list<TopoPoint*>> const& curves, vx::vector<bool>& isolated) {
    // Two curves cross only where both have points in one face, and curves with a face in common
    // always have meeting boxes; so a curve is crossing exactly when one of its faces holds points
    // of another curve. One pass notes, per face, the first curve in it and whether a second one
    // came; a second pass flags the curves. Time and memory grow with the number of points.
    struct FaceUse {
        std::size_t curve;
        bool shared;
    };
    vx::hash_map<TopoMeshFace, FaceUse> uses;
    // Kept from the first pass so that the second one need not walk the points again.
    vx::vector<vx::vector<TopoMeshFace>> runs;
    runs.reserve(curves.size());
    std::size_t c = 0;
    for (vx::list<TopoPoint*> const& curve : curves) {
        runs.push_back(faceRuns(curve));
        for (TopoMeshFace f : runs.back()) {
            auto const [it, added] = uses.emplace(f, FaceUse{c, false});
            // Comparing with the first curve is enough, since any other curve has a different
            // index. A curve that returns to its own face finds its own index there and does not
            // make the face shared.
            if (!added && it->second.curve != c) it->second.shared = true;
        }
        ++c;
    }
    // Curves without face points have no runs and so stay flagged as isolated.
    isolated.assign(curves.size(), true);
    // The lookup needs no check for a missing entry: the first pass put every face of every run
    // into uses.
    for (std::size_t a = 0; a < runs.size(); ++a)
        for (TopoMeshFace f : runs[a])
            if (uses.find(f)->second.shared) {
                isolated[a] = false;
                break;
            }
}

// The indices count null entries of curves too, so they can be used directly on the vector that
// was passed in.
void groupCurvesByFace(vx::vector<vx::list<TopoPoint*>*> const& curves, CurvesByFace& groups) {
    groups.faces.clear();
    groups.curves.clear();
    for (std::size_t c = 0; c < curves.size(); ++c) {
        if (!curves[c]) continue;
        for (TopoPoint const* p : *curves[c]) {
            if (!p || p->type() != TopoPoint::ptFace || !p->face()) continue;
            auto [it, inserted] = groups.curves.try_emplace(p->face());
            if (inserted) groups.faces.push_back(p->face());
            vx::vector<int>& list = it->second;
            // A curve is listed once per face however many points it has there. isShared relies on
            // this, as it takes the length of the list for the number of curves: points of curves
            // 0, 0, 1 give {0, 1}, which is shared, while 0, 0 gives {0}, which is not.
            if (std::find(list.begin(), list.end(), static_cast<int>(c)) == list.end())
                list.push_back(static_cast<int>(c));
        }
    }
}

// =============================================================================================
// The walk along one curve

void cutMeshAlongIsolatedCurve(TopoMesh* mesh, vx::vector<TopoPoint>& points, bool closed, CCParameter parameter,
                               vx::list<TopoMeshEdge>& cutEdges) {
    // Each turn of the loop takes one stretch of the curve, starting at point i, and records at
    // most one piece for it. The faces are cut after the loop, when all pieces are known, because
    // a curve may come back to a face it has left and those pieces must be cut together.
    if (!mesh || points.size() < 2) return;
    int const n = static_cast<int>(points.size());
    // One past the last point to walk. It drops below n when the tail of a closed curve has been
    // joined to the first piece.
    int end = n;
    TopoMeshVertex r;       // the entry vertex carried over from the previous piece
    TopoMeshVertex closing; // where a closed curve closes
    PieceMap map;

    int i = 0;
    while (i < end) {
        vx::vector<int> indices;
        TopoMeshFace f;
        TopoMeshVertex e;
        bool snapped = false;
        // Where the next turn starts. It begins above i and i is set to it on every path, which is
        // what moves the walk forward.
        int j = i + 1;
        int startExtended = 0;
        int endExtended = 0;
        bool dropped = false;

        // The run of face points that starts at `from` in face f: its points, its exit and, when
        // it has no exit, the vertex where its last point meets the boundary.
        auto takeRun = [&](int from) {
            f = points[std::size_t(from)].face();
            e = findRunExit(mesh, points, end, from, j);
            for (int k = from; k < j; ++k) indices.push_back(k);
            if (e) return;
            // Without an exit the run may still end at the boundary of its face. If that fails too
            // and points remain, the run is given up. If it was the last run, e stays null and the
            // end is chosen further down.
            if (TopoMeshVertex const v = snapToFaceBoundary(mesh, f, points[std::size_t(j - 1)].pos())) {
                e = v;
                snapped = true;
            } else if (j < end) {
                dropped = true;
            }
        };

        TopoPoint const& p = points[std::size_t(i)];
        if (p.type() == TopoPoint::ptFace && p.face()) {
            takeRun(i);
        } else if (p.type() == TopoPoint::ptVertex && p.vertex()) {
            // A vertex at the very end starts no piece; the piece before it has already been
            // recorded.
            if (i == end - 1) {
                dropped = true;
            } else {
                // An explicit vertex point replaces the entry carried over from the previous
                // piece.
                r = p.vertex();
                TopoPoint const& q = points[std::size_t(i + 1)];
                if (q.type() == TopoPoint::ptFace && q.face()) {
                    // The curve can enter q's face from r only if r is one of its corners;
                    // otherwise there is a gap here.
                    if (!TopoMeshFace::adjacent(q.face(), r))
                        dropped = true;
                    else
                        takeRun(i + 1);
                } else if (q.type() == TopoPoint::ptVertex && q.vertex()) {
                    TopoMeshVertex const w = q.vertex();
                    // Two vertex points in a row need a mesh edge between them. Both directions
                    // are tried, as at the rim of the mesh only one of them may exist. Two points
                    // at the same vertex give no edge, and the walk goes on from the second one.
                    TopoMeshEdge h = w != r ? TopoMesh::findEdge(r, w) : TopoMeshEdge();
                    if (!h && w != r) h = TopoMesh::findEdge(w, r);
                    if (!h) {
                        dropped = true;
                    } else {
                        // The piece follows an existing edge, so it has no inner points; it is
                        // recorded in the face of whichever half-edge was found.
                        e = w;
                        f = h->face();
                    }
                }
            }
        }
        // Clearing r keeps the piece after a gap from being tied to a vertex before it. A drop in
        // the first turn also skips the closing step below, so the tail is then walked as an
        // ordinary end.
        if (dropped) {
            r = TopoMeshVertex();
            i = j;
            continue;
        }

        // The first piece of a closed curve starts where the curve closes; its tail is walked
        // with it.
        if (i == 0) {
            int tailStart = -1;
            if (TopoMeshVertex const v = closingVertex(mesh, points, n, closed, tailStart)) {
                // Inserting from the back at the front keeps the curve's order. With n = 10,
                // tailStart = 7 and indices {0, 1}, the loop inserts 9, then 8, giving {8, 9, 0,
                // 1}; end becomes 8, so points 8 and 9 are not walked again.
                for (int k = n - 1; k > tailStart; --k) indices.insert(indices.begin(), k);
                end = tailStart + 1;
                r = v;
                closing = v;
            }
        }

        // Entry and end.
        if (!r) {
            // With neither entry nor exit the stretch has nothing to tie it to the boundary of the
            // face, and no piece is recorded.
            if (!e) {
                i = j;
                continue;
            }
            // There is no entry at the open start of a curve, after a gap and after a snapped end.
            // The first point is tried against the boundary of the face; failing that, a start is
            // chosen to suit the exit, and startExtended marks the piece as lengthened beyond its
            // points.
            if (TopoMeshVertex const v = indices.empty() ? TopoMeshVertex()
                                                          : snapToFaceBoundary(mesh, f,
                                                                               points[std::size_t(indices.front())].pos())) {
                r = v;
            } else if (!indices.empty()) {
                r = startCornerForExit(points, indices.front(), e);
                startExtended = 1;
            }
        } else if (!e) {
            // The last piece of a closed curve ends at the vertex its first piece started from,
            // which joins the chain into a ring.
            if (closing) {
                e = closing;
            } else {
                e = endCornerForEntry(points, i, r);
                // Falling back to r gives the piece the same start and end, and the test below
                // then rejects it.
                if (!e) e = r;
                endExtended = 1;
            }
        }

        // A piece must join two different corners of its face; whatever fails this is left out,
        // and the walk continues.
        if (r && e && r != e && f && TopoMeshFace::adjacent(f, r) && TopoMeshFace::adjacent(f, e)) {
            FaceSegment s;
            // The piece holds a pointer to the caller's array and indices into it, so points must
            // not be resized or reordered before cutFacesOfMap has run.
            s.curve = &points;
            s.start = r;
            s.end = e;
            s.pointIndices = indices;
            s.startExtended = startExtended;
            s.endExtended = endExtended;
            s.closed = closed;
            s.firstPiece = i == 0;
            map.add(f, s);
        }
        // The exit of this piece is the entry of the next one, which keeps the chain connected. A
        // snapped vertex marks only where the run met the boundary of its own face, so the next
        // piece has to find an entry of its own.
        r = snapped ? TopoMeshVertex() : e;
        i = j;
    }

    vx::list<TopoMeshEdge> collected;
    cutFacesOfMap(mesh, parameter, map, collected);
    // With openCut the whole chain goes to splitEdges in one call, and the caller receives the
    // edges returned in opened instead of the collected ones.
    if (parameter.openCut) {
        vx::list<TopoMeshEdge> opened;
        tess::splitEdges(*mesh, collected, opened);
        cutEdges.splice(cutEdges.end(), opened);
    } else {
        cutEdges.splice(cutEdges.end(), collected);
    }
}

// =============================================================================================
// Crossing curves

void cutCrossingCurves(TopoMesh* mesh, vx::vector<vx::list<TopoPoint*>*> const& curves, vx::vector<bool> const& closed,
                       vx::vector<int> const& curveTypes, CCParameter parameter, vx::list<TopoMeshEdge>& cutEdges) {
    if (!mesh || curves.empty()) return;
    auto typeOf = [&](std::size_t c) { return c < curveTypes.size() ? curveTypes[c] : 0; };
    auto closedOf = [&](std::size_t c) { return c < closed.size() && closed[c]; };

    // 1. The faces two or more curves have points in.
    CurvesByFace groups;
    // Taken once, before step 2 adds points to the curves. Those are vertex points, which the
    // grouping passes over, so the groups need no update.
    groupCurvesByFace(curves, groups);

    // 2. A mesh vertex wherever a curve passes from one face to another next to a shared face.
    for (vx::list<TopoPoint*>* curve : curves) {
        if (!curve) continue;
        for (auto it = curve->begin(); it != curve->end();) {
            auto next = std::next(it);
            if (next == curve->end()) break;
            TopoPoint const* p = *it;
            TopoPoint const* q = *next;
            // The walk moves to q before anything is inserted. The new point lands between p and
            // q, list iterators stay valid, and the pair p, q is not looked at twice.
            it = next;
            if (!p || !q || p->type() != TopoPoint::ptFace || q->type() != TopoPoint::ptFace) continue;
            TopoMeshFace const l = p->face();
            TopoMeshFace const nf = q->face();
            // Passages between two unshared faces are left to the walk in step 3, which finds its
            // own exits.
            if (!l || !nf || l == nf || (!groups.isShared(l) && !groups.isShared(nf))) continue;

            TopoMeshVertex found;
            vx::vector<TopoMeshEdge> const shared = sharedEdges(l, nf);
            // Faces that touch only at a corner let the curve pass through that corner. If they
            // have no corner in common either, no vertex is added and the gap stays.
            if (shared.empty()) {
                if (TopoMeshEdge const corner = sharedVertex(l, nf)) found = corner->origin();
            } else {
                TopoMeshEdge remembered;
                for (TopoMeshEdge h : shared) {
                    // t tells where the step from p to q meets the edge: 0 at its origin, 1 at its
                    // destination. A value of 0.4 marks the edge for splitting, 1.7 misses it.
                    double const t = intersectParameter(h->origin()->point(), h->destination()->point(), p->pos(),
                                                        q->pos());
                    // A crossing at an end of the edge uses the vertex already there; splitting so
                    // close to it would create an edge of almost no length.
                    if (nearZero(t)) {
                        found = h->origin();
                        break;
                    }
                    if (nearZero(t - 1.0)) {
                        found = h->destination();
                        break;
                    }
                    if (t > 0.0 && t < 1.0) remembered = h;
                }
                // The split waits until all shared edges have been tried, so a hit on an existing
                // corner wins over an earlier crossing inside an edge.
                if (!found && remembered) found = splitEdgeAtCrossing(mesh, remembered, p->pos(), q->pos());
            }
            if (found) curve->insert(next, new TopoPoint(found));
        }
    }

    // 3. The stretches outside the shared faces, cut like isolated curves.
    for (std::size_t c = 0; c < curves.size(); ++c) {
        if (!curves[c]) continue;
        vx::vector<TopoPoint> outside;
        for (TopoPoint const* p : *curves[c]) {
            if (!p) continue;
            if (p->type() == TopoPoint::ptFace) {
                if (p->face() && !groups.isShared(p->face())) outside.push_back(*p);
            } else if (p->type() == TopoPoint::ptVertex && p->vertex()) {
                vxGeom::TopoMeshEdgeVertexIterator around(p->vertex());
                // One unshared face around the vertex is enough to keep it, since a piece in that
                // face may start or end there.
                for (TopoMeshEdge h = around.get(); h; h = around.next()) {
                    if (!groups.isShared(h->face())) {
                        outside.push_back(*p);
                        break;
                    }
                }
            }
        }
        vx::list<TopoMeshEdge> edges;
        cutMeshAlongIsolatedCurve(mesh, outside, false, parameter, edges);
        // The walk leaves its edges without a type, so it is set here, while the edges of this
        // curve are still in a list of their own.
        setCurveType(edges, typeOf(c));
        cutEdges.splice(cutEdges.end(), edges);
    }

    // 4. Inside the shared faces: all pieces of all curves in a face, cut together.
    vx::vector<CurvePoints> copies(curves.size());
    for (std::size_t c = 0; c < curves.size(); ++c) {
        if (!curves[c]) continue;
        for (TopoPoint const* p : *curves[c])
            if (p) copies[c].push_back(*p);
    }
    // Per curve, one past the last point still to be scanned; it applies across all shared faces.
    vx::vector<int> scanEnd(curves.size());
    for (std::size_t c = 0; c < curves.size(); ++c) scanEnd[c] = static_cast<int>(copies[c].size());

    for (TopoMeshFace q : groups.faces) {
        vx::vector<int> const& faceCurves = groups.curves.at(q);
        // Faces with a single curve were already dealt with in step 3.
        if (faceCurves.size() < 2) continue;
        vx::vector<FaceSegment> pieces;
        vx::vector<int> pieceCurve;
        for (int c : faceCurves) {
            CurvePoints& pts = copies[std::size_t(c)];
            int const n = static_cast<int>(pts.size());
            // A reference, so shortening it in the closing step also holds for the faces handled
            // later.
            int& limit = scanEnd[std::size_t(c)];
            int at = 0;
            // A curve may pass through q several times; each turn looks for the next point
            // belonging to q and makes at most one piece from there.
            while (at < limit) {
                int const k = nextPointInFace(pts, at, q);
                if (k < 0 || k >= limit) break;
                FaceSegment s;
                s.curve = &pts;
                int after = k + 1;
                bool recorded = false;
                // A run that begins with a face point has no vertex before it. Its start stays
                // null unless the closing step fills it in, so it is recorded only when it has an
                // exit.
                if (pts[std::size_t(k)].type() == TopoPoint::ptFace) {
                    int j = k + 1;
                    s.end = findRunExit(mesh, pts, limit, k, j);
                    for (int m = k; m < j; ++m) s.pointIndices.push_back(m);
                    after = j;
                    recorded = bool(s.end);
                } else {
                    // Nothing follows the last point of the curve, so no piece can start there.
                    if (k == n - 1) break;
                    s.start = pts[std::size_t(k)].vertex();
                    TopoPoint const& next = pts[std::size_t(k + 1)];
                    if (isFacePointIn(next, q)) {
                        int j = k + 2;
                        s.end = findRunExit(mesh, pts, limit, k + 1, j);
                        for (int m = k + 1; m < j; ++m) s.pointIndices.push_back(m);
                        after = j;
                    } else if (next.type() == TopoPoint::ptVertex && next.vertex() && next.vertex() != s.start &&
                               TopoMeshFace::adjacent(q, next.vertex())) {
                        s.end = next.vertex();
                    }
                    // With a start vertex known, points alone are enough: this is a curve that
                    // ends inside q, and its end is left null. A vertex followed by neither a
                    // point in q nor another corner of q gives no piece.
                    recorded = !s.pointIndices.empty() || s.end;
                }
                // Applies when a closed curve begins inside this shared face: the points behind
                // its closing vertex belong to the same passage and are put in front, in curve
                // order, as in the walk along one curve.
                if (recorded && k == 0 && !s.pointIndices.empty() && s.end && closedOf(std::size_t(c))) {
                    int tailStart = -1;
                    if (TopoMeshVertex const v = closingVertex(mesh, pts, n, true, tailStart)) {
                        s.start = v;
                        for (int m = n - 1; m > tailStart; --m) s.pointIndices.insert(s.pointIndices.begin(), m);
                        // The tail is part of this piece; it is not scanned again.
                        if (tailStart + 1 < limit) limit = tailStart + 1;
                    }
                }
                if (recorded) {
                    // pieces and pieceCurve run parallel; the pieces of different curves are mixed
                    // in one cut, and this is how their edges get back the right type.
                    pieces.push_back(s);
                    pieceCurve.push_back(c);
                }
                at = after;
            }
        }
        if (pieces.empty()) continue;
        vx::vector<vx::list<TopoMeshEdge>> perPiece(pieces.size());
        cutFaceAlongSegments(mesh, parameter, q, pieces, perPiece);
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            setCurveType(perPiece[k], typeOf(std::size_t(pieceCurve[k])));
            cutEdges.splice(cutEdges.end(), perPiece[k]);
        }
    }
}

// =============================================================================================
// All curves

void cutMeshUsingCurves(TopoMesh* mesh, vx::list<vx::list<TopoPoint*>>& curves, vx::vector<bool>& closed,
                        vx::vector<int>& curveTypes, CCParameter parameter, vx::list<TopoMeshEdge>& cutEdges) {
    if (!mesh || curves.empty()) return;
    vx::vector<bool> isolated;
    // The flags are taken before the first cut. A face of an isolated curve holds no face points
    // of another curve, so cutting it divides no face that a later curve has points in.
    markIsolatedCurves(curves, isolated);

    // Pointers to the caller's own lists, so the vertex points inserted for crossing curves end up
    // there.
    vx::vector<vx::list<TopoPoint*>*> crossing;
    vx::vector<bool> crossingClosed;
    vx::vector<int> crossingTypes;
    std::size_t c = 0;
    for (vx::list<TopoPoint*>& curve : curves) {
        // A cancel leaves the curves cut so far; the mesh stays whole.
        if (cancelRequested()) return;
        bool const isClosed = c < closed.size() && closed[c];
        int const type = c < curveTypes.size() ? curveTypes[c] : 0;
        if (isolated[c]) {
            // The walk works on copies without the null entries; the caller's list is left
            // unchanged.
            vx::vector<TopoPoint> points;
            for (TopoPoint const* p : curve)
                if (p) points.push_back(*p);
            vx::list<TopoMeshEdge> edges;
            cutMeshAlongIsolatedCurve(mesh, points, isClosed, parameter, edges);
            setCurveType(edges, type);
            cutEdges.splice(cutEdges.end(), edges);
        } else {
            crossing.push_back(&curve);
            crossingClosed.push_back(isClosed);
            crossingTypes.push_back(type);
        }
        ++c;
    }
    if (cancelRequested()) return;
    vx::list<TopoMeshEdge> edges;
    cutCrossingCurves(mesh, crossing, crossingClosed, crossingTypes, parameter, edges);
    cutEdges.splice(cutEdges.end(), edges);
}

// =============================================================================================
// Checking a curve

bool checkContinuity(vx::list<TopoPoint*>& curve, vx::list<TopoPoint*>& gaps) {
    // A curve with no points or a single one has no pairs and counts as continuous. The entries of
    // gaps point to the curve's own points and are not copies.
    gaps.clear();
    for (auto it = curve.begin(); it != curve.end(); ++it) {
        auto next = std::next(it);
        if (next == curve.end()) break;
        TopoPoint* p = *it;
        TopoPoint* q = *next;
        if (!p || !q || p->type() != TopoPoint::ptFace || q->type() != TopoPoint::ptFace) continue;
        TopoMeshFace const f = p->face();
        TopoMeshFace const g = q->face();
        if (!f || !g || f == g) continue;
        // Faces that meet along an edge also share its corners, so the corner test covers both
        // kinds of contact.
        if (!sharedVertex(f, g)) gaps.push_back(p);
    }
    return gaps.empty();
}

} // namespace cc
