// The remeshing operations a host may call on a triangle mesh in the working form: isotropic
// remeshing to a target edge length, adaptive subdivision by curvature and by the direction
// field's wave lengths, the splitting of slim triangles; and the process-wide array of
// tessellation records.

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>
#include <unordered_map>

#include "Cancel.h"
#include "DirectionFieldGeometry.h"
#include "ElementAttributeSlots.h"
#include "GridlaneError.h"
#include "Log.h"
#include "MeshUtilities.h"
#include "Tess/EdgeSubdivision.h"
#include "Tess/TopoMeshRemesher.h"
#include "VertexOrigin.h"
#include "WorkingMeshTriangulation.h"

using vxGeom::BlindData;
using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshEdgeVertexIterator;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;
using vxLinear::Normal;
using vxLinear::Point;
using vxLinear::Vector;

namespace {

constexpr double kPi = std::numbers::pi;

// Rejects zero, negatives, infinities and NaN alike. The remeshing entry points use it to turn a
// bad length or ratio into "leave the mesh as it is".
bool isPositiveFinite(double x) { return std::isfinite(x) && x > 0.0; }

Point midpoint(TopoMeshVertex a, TopoMeshVertex b) { return vxLinear::lerp(a->point(), b->point(), 0.5); }

// The per-edge size class of the level mode and of the big-face subdivision.
int lengthClass(double ratio) {
    // Each threshold is twice the one below, so a class is the number of halvings an edge needs. A
    // ratio of 5.0 gives class 2, and two halvings bring it to 1.25, under the 1.6 limit. Class 3
    // is the ceiling, however long the edge is; a NaN ratio fails the comparisons and gives 0.
    if (ratio > 6.4) return 3;
    if (ratio > 3.2) return 2;
    if (ratio > 1.6) return 1;
    return 0;
}

// The angle at corner p of the triangle (p, q, r).
double cornerAngle(Point const& p, Point const& q, Point const& r) {
    Vector const u = (q - p).normalized();
    Vector const w = (r - p).normalized();
    // Rounding can push the dot product of two unit vectors slightly past 1, where acos would
    // return NaN, so the cosine is clamped first.
    return std::acos(tess::clampCosine(vxLinear::dot(u, w)));
}

// The sine goes to zero as the angle nears 0 or pi, so a degenerate triangle gives a huge or
// infinite value. adaptiveTessHighCurvatureRegion filters out the non-finite curvatures that can
// follow from it.
double cotOfAngle(double angle) { return std::cos(angle) / std::sin(angle); }

// The number of half-edges around v with a curve type.
int curveHalfEdgesAround(TopoMeshVertex v) {
    // The result tells a vertex's place on the curves: 0 is off them, 1 is a curve's end, 2 is the
    // middle of a curve and more is a junction. mayCollapse and isotropicRelax both decide by
    // these cases.
    int n = 0;
    TopoMeshEdgeVertexIterator it(v);
    for (TopoMeshEdge h = it.get(); h; h = it.next())
        if (getEdgeCurveType(h) != 0) ++n;
    return n;
}

// Moving a onto b turns the triangle (a, p, q) over.
bool turnsOver(Point const& a, Point const& b, Point const& p, Point const& q) {
    // Compares the normals before and after the move. A negative dot product means that the
    // triangle tilts by more than 90 degrees; a tilt of exactly 90 degrees still passes.
    return vxLinear::dot(triNormal(a, p, q), triNormal(b, p, q)) < 0.0;
}

// The collapse tests of collapseShortEdges for e = a->b (its twin exists, both faces triangles).
bool mayCollapse(TopoMeshEdge e, double lMin, vx::vector<int> const& curveCount) {
    // Vertex a is the one that disappears and b the one that stays, so the tests are not
    // symmetric. An edge refused in this direction may still be accepted when the walk reaches its
    // twin.
    TopoMeshEdge const t = e->twin();
    if (!t) return false;
    TopoMeshFace const fe = e->face();
    TopoMeshFace const ft = t->face();
    // The marks stay set even when collapseEdge refuses, so the twin and the other sides of these
    // two triangles are not tried again in the same pass.
    if (isFaceVisited(fe) || isFaceVisited(ft)) return false;
    if (fe->numVertices() != 3 || ft->numVertices() != 3) return false;
    TopoMeshVertex const a = e->origin();
    TopoMeshVertex const b = e->destination();
    if (a->onBoundary() || b->onBoundary()) return false;
    int const va = a->valence();
    int const vb = b->valence();
    if (va == 2 || vb == 2 || vb == 3) return false;
    TopoMeshVertex const c = e->prev()->origin();
    TopoMeshVertex const d = t->prev()->origin();
    // The third corners c and d each lose one edge when the two triangles close up, so a valence
    // of 3 would drop to 2.
    if (c->valence() <= 3 || d->valence() <= 3) return false;
    // This is the valence of the merged vertex: the edge a-b is lost from both ends, and the pairs
    // of edges to c and to d become one each. Valences 5 and 6 give 5 + 6 - 4 = 7.
    if (va + vb - 4 < 3) return false;
    // Only a is tested, because b keeps its position and the shape around it.
    if (tess::hasSharpEdge(a, 45.0)) return false;

    int const idx = getVertexIndex(a);
    // The counts are a snapshot that collapseShortEdges takes before its first collapse, indexed
    // by the numbers it gives the vertices at that time. An index outside the array counts as no
    // curve.
    int const curves = (idx >= 0 && static_cast<std::size_t>(idx) < curveCount.size()) ? curveCount[idx] : 0;
    int const type = getEdgeCurveType(e);
    // The end of a curve and a junction must stay where they are. A vertex in the middle of a
    // curve may go only along that curve, so e itself must have a curve type.
    if (curves == 1 || curves > 2 || (curves == 2 && type == 0)) return false;
    // With a off the curves, the sides opposite it in the two triangles, b to c and d to b, must
    // not be curves either.
    if (curves == 0 && (getEdgeCurveType(e->next()) != 0 || getEdgeCurveType(t->prev()) != 0)) return false;
    // The two remaining sides of a triangle become a single edge. If both were curves, two curves
    // would be fused into one, so this is refused here and for the twin's triangle below.
    if (getEdgeCurveType(e->next()) != 0 && getEdgeCurveType(e->prev()) != 0) return false;
    if (getEdgeCurveType(t->next()) != 0 && getEdgeCurveType(t->prev()) != 0) return false;

    Point const pa = a->point();
    Point const pb = b->point();
    // The triangle across e's previous side (c->a), and the one across the twin's next side (a->d).
    if (TopoMeshEdge const across = e->prev()->twin()) {
        // The triangle tested is (a, c, far), which becomes (b, c, far). The other neighbour below
        // is passed as (a, far, d), the order that matches its own loop.
        Point const far = across->prev()->origin()->point();
        if (turnsOver(pa, pb, c->point(), far)) return false;
    }
    if (TopoMeshEdge const across = t->next()->twin()) {
        Point const far = across->prev()->origin()->point();
        if (turnsOver(pa, pb, far, d->point())) return false;
    }
    double const length = (pb - pa).length();
    // Edges shorter than 1e-4 are left alone too, so a limit at or below that value collapses
    // nothing. The negated comparison also refuses a NaN length.
    if (length < 1e-4 || !(length < lMin)) return false;
    return true;
}

// An inner vertex with exactly two outgoing half-edges (the walk stops after three steps).
bool isInnerValenceTwo(TopoMeshVertex v) {
    // Stepping from a half-edge to the twin of its previous one gives the next half-edge leaving
    // v. A missing twin means the border was reached, and the answer is false.
    TopoMeshEdge const start = v->edge();
    if (!start || !start->twin()) return false;
    TopoMeshEdge const second = start->prev()->twin();
    if (!second || second == start) return false;
    return second->prev()->twin() == start;
}

// The list may hold null entries for missing twins. They match nothing as long as e is not null,
// which the caller checks first.
bool contains(TopoMeshEdge const* list, int n, TopoMeshEdge e) {
    for (int i = 0; i < n; ++i)
        if (list[i] == e) return true;
    return false;
}

// The three-vertex split of a face with new vertices x, y, z on its loop: the central triangle
// and the three corner triangles.
void joinThree(TopoMesh& mesh, TopoMeshVertex x, TopoMeshVertex y, TopoMeshVertex z, vx::vector<TopoMeshEdge>& added) {
    // Each cut takes one corner triangle off the six-sided loop, so three cuts leave four
    // triangles. A cut that fails is left out and the others are still tried.
    TopoMeshVertex const pairs[3][2] = {{x, y}, {y, z}, {z, x}};
    for (auto const& p : pairs)
        if (TopoMeshEdge e = addEdge(mesh, p[0], p[1])) added.push_back(e);
}

// Keeps the reports free of vertices a collapse removed: a report of a removed vertex goes, an end
// or start that was removed becomes the vertex it went into (through later collapses too). Handles
// of removed vertices are compared, never followed.
void forgetMergedVertices(vx::vector<std::pair<TopoMeshVertex, TopoMeshVertex>> const& merged,
                          vx::vector<tess::NewVertex>& reports) {
    // Maps each removed vertex to the one it went into. With the collapses (a, b) and (b, c), an
    // end that was a is followed through b and comes out as c.
    std::unordered_map<void const*, TopoMeshVertex> into;
    for (auto const& [gone, survivor] : merged) into[gone.get()] = survivor;
    auto resolve = [&into](TopoMeshVertex v) {
        // Each collapse removes one vertex, so a chain is at most as long as the list.
        for (std::size_t n = 0; n <= into.size(); ++n) {
            auto it = into.find(v.get());
            if (it == into.end()) break;
            v = it->second;
        }
        return v;
    };
    auto gone = [&into](tess::NewVertex const& r) { return into.count(r.vertex.get()) > 0; };
    // Reports of removed vertices go first, so the loop below repairs only the start and end of
    // reports that remain.
    reports.erase(std::remove_if(reports.begin(), reports.end(), gone), reports.end());
    for (tess::NewVertex& r : reports) {
        r.end = resolve(r.end);
        r.start = resolve(r.start);
    }
}

} // namespace

namespace tess {

double clampCosine(double c) { return std::clamp(c, -1.0, 1.0); }

// Lists the loop from the origin of f->edge(), with the positions of new vertices in ascending
// order. A loop p, x, q, r with x new gives the position 1. The callers pick the cut by the number
// of positions, so the new flags must be current.
void newCornersOf(TopoMeshFace f, vx::vector<TopoMeshVertex>& corners, vx::vector<int>& newPositions) {
    corners.clear();
    newPositions.clear();
    TopoMeshEdge const first = f->edge();
    TopoMeshEdge h = first;
    int k = 0;
    do {
        corners.push_back(h->origin());
        if (isVertexNew(h->origin())) newPositions.push_back(k);
        h = h->next();
        ++k;
    } while (h != first);
}

// Adds the faces on both sides of e, skipping those already listed. The search is linear, which
// suits the few pieces of one face.
void appendFacesOf(TopoMeshEdge e, vx::vector<TopoMeshFace>& faces) {
    if (!e) return;
    auto add = [&faces](TopoMeshFace f) {
        if (f && std::find(faces.begin(), faces.end(), f) == faces.end()) faces.push_back(f);
    };
    add(e->face());
    if (e->twin()) add(e->twin()->face());
}

bool isEdgeSplitBlocked(TopoMeshEdge e) {
    TopoMeshVertex const a = e->origin();
    TopoMeshVertex const b = e->destination();
    // A half made in this round has a new vertex at one end and must wait for the next round.
    // Without this test, the walk in subdivideFacesByLevel would go on halving the half-edges it
    // has just appended.
    if (isVertexNew(a) || isVertexNew(b)) return true;
    // An edge with a twin is also refused if either end is an inner vertex with two edges; border
    // edges skip this test.
    return e->twin() && (isInnerValenceTwo(a) || isInnerValenceTwo(b));
}

// ---------------------------------------------------------------------------------------------
// Isotropic remeshing

int splitLongEdgesIsotropic(TopoMesh& mesh, double H, bool splitBoundary) {
    if (std::isnan(H)) return 0;
    int const count = mesh.numEdges();
    int splits = 0;
    TopoMeshEdge e = mesh.firstEdge();
    // New half-edges go to the end of the list, so the first `count` are the ones met on entry.
    for (int i = 0; i < count && e; ++i) {
        // Taken before the split, so that the walk follows the order of the list on entry.
        TopoMeshEdge const nextEdge = e->nextInList();
        TopoMeshEdge const t = e->twin();
        // Border edges are split only on request. The length is measured when the half-edge is
        // reached, so a twin met after the split is judged by its shortened length.
        if ((t || splitBoundary) && e->vector().length() > H) {
            int const type = getEdgeCurveType(e);
            // The far end, third corners and faces are read now because the split puts a new
            // vertex into both loops.
            TopoMeshVertex const b = e->destination();
            TopoMeshVertex const c = e->prev()->origin();
            TopoMeshVertex const d = t ? t->prev()->origin() : TopoMeshVertex();
            TopoMeshFace const fe = e->face();
            TopoMeshFace const ft = t ? t->face() : TopoMeshFace();
            if (TopoMeshVertex const v = subdivideEdge(mesh, e, midpoint(e->origin(), b))) {
                // Both halves get the type of the old edge; otherwise a curve would be broken at
                // the new vertex.
                setEdgeCurveType(e, type);
                if (TopoMeshEdge const vb = TopoMesh::findEdge(v, b)) setEdgeCurveType(vb, type);
                // The split left each neighbouring triangle with four corners. Joining the new
                // vertex to the third corner gives triangles again; a border edge has only one
                // face to cut.
                mesh.subdivideFace(fe, c, v);
                if (ft) mesh.subdivideFace(ft, d, v);
                ++splits;
            }
        }
        e = nextEdge;
    }
    return splits;
}

// Walks the half-edge list once and merges the origin of an accepted edge into its destination.
// The limit must be a positive finite number, or nothing happens. merged may be null; otherwise it
// gets the pairs (removed, surviving) in the order of the collapses.
int collapseShortEdges(TopoMesh& mesh, double lMin, vx::vector<std::pair<TopoMeshVertex, TopoMeshVertex>>* merged) {
    if (!isPositiveFinite(lMin)) return 0;
    vx::vector<int> curveCount;
    curveCount.reserve(static_cast<std::size_t>(mesh.numVertices()));
    int index = 0;
    for (TopoMeshVertex v : mesh.vertices()) {
        setVertexIndex(v, index++);
        curveCount.push_back(curveHalfEdgesAround(v));
    }
    // A face touched by a collapse of this pass is marked visited.
    for (TopoMeshFace f : mesh.faces()) setFaceVisited(f, false);

    int collapses = 0;
    TopoMeshEdge e = mesh.firstEdge();
    while (e) {
        // Read while e still exists, since a successful collapse removes it.
        TopoMeshEdge nextEdge = e->nextInList();
        if (!mayCollapse(e, lMin, curveCount)) {
            e = nextEdge;
            continue;
        }
        TopoMeshEdge const t = e->twin();
        // The collapse removes records among the half-edges of e's two triangles and their twins
        // (the record after e in the list is often one of them); the walk goes on from the first
        // record after e that is none of these, which the collapse leaves in place.
        TopoMeshEdge const touched[10] = {e,
                                          e->next(),
                                          e->prev(),
                                          t,
                                          t->next(),
                                          t->prev(),
                                          e->next()->twin(),
                                          e->prev()->twin(),
                                          t->next()->twin(),
                                          t->prev()->twin()};
        while (nextEdge && contains(touched, 10, nextEdge)) nextEdge = nextEdge->nextInList();

        // The types are read before the collapse, because some of the half-edges that carry them
        // vanish with it.
        int const typeNext = getEdgeCurveType(e->next());
        int const typePrev = getEdgeCurveType(e->prev());
        int const typeTwinNext = getEdgeCurveType(t->next());
        int const typeTwinPrev = getEdgeCurveType(t->prev());
        // The records of a's edges to the two third corners survive the collapse.
        TopoMeshEdge const keepInE = e->prev();
        TopoMeshEdge const keepInT = t->next();
        setFaceVisited(e->face(), true);
        setFaceVisited(t->face(), true);

        TopoMeshVertex const a = e->origin();
        // The pointer is fetched while a can still be followed, and deleted only after the
        // collapse has succeeded. If the collapse is refused, a stays in the mesh and keeps its
        // list.
        VertexOriginList* const originsOfA = getVertexOriginList(a);
        TopoMeshVertex const b = e->destination();
        if (mesh.collapseEdge(e)) {
            ++collapses;
            if (merged) merged->emplace_back(a, b);
            // a left the mesh with the collapse; its origin records go with it.
            delete originsOfA;
            // The sides to c become one edge, which must keep the curve. mayCollapse has made sure
            // that at most one of the two types is non-zero, so types 0 and 2 give 2.
            if (typeNext != 0 || typePrev != 0) setEdgeCurveType(keepInE, std::max(typeNext, typePrev));
            if (typeTwinNext != 0 || typeTwinPrev != 0) setEdgeCurveType(keepInT, std::max(typeTwinNext, typeTwinPrev));
        }
        e = nextEdge;
    }
    return collapses;
}

// Makes one pass over the edges and swaps a diagonal a-b for c-d when that brings the four
// valences nearer to 6. The valence test comes first, then the tests of shape.
int swapForValence(TopoMesh& mesh) {
    double const cos135 = std::cos(135.0 * kPi / 180.0);
    int swaps = 0;
    for (TopoMeshEdge e : mesh.edges()) {
        if (getEdgeCurveType(e) != 0) continue;
        TopoMeshEdge const t = e->twin();
        if (!t) continue;
        TopoMeshVertex const a = e->origin();
        TopoMeshVertex const b = e->destination();
        TopoMeshVertex const c = e->prev()->origin();
        TopoMeshVertex const d = t->prev()->origin();
        int const va = a->valence();
        int const vb = b->valence();
        // Both ends lose an edge in the swap, so they need at least five to keep four.
        if (va <= 4 || vb <= 4) continue;
        int const vc = c->valence();
        int const vd = d->valence();
        // The ends a and b lose one edge and c and d gain one, hence the 7 and the 5. Valences 7,
        // 7, 5, 5 give 4 before and 0 after, so the edge is swapped; four times 6 gives 0 and 4,
        // so it stays.
        int const after = std::abs(va - 7) + std::abs(vb - 7) + std::abs(vc - 5) + std::abs(vd - 5);
        int const before = std::abs(va - 6) + std::abs(vb - 6) + std::abs(vc - 6) + std::abs(vd - 6);
        // Requiring a real gain keeps a tie from being swapped to and fro.
        if (after >= before) continue;
        Point const pa = a->point(), pb = b->point(), pc = c->point(), pd = d->point();
        // The product is positive only if a and b lie on opposite sides of the line c-d. Otherwise
        // the new diagonal would run outside the quadrilateral and fold a triangle over.
        if (!(vxLinear::dot(vxLinear::cross(pc - pd, pa - pd), vxLinear::cross(pb - pd, pc - pd)) > 0.0)) continue;
        if ((pc - pd).length() > 1.5 * (pb - pa).length()) continue;
        // After the swap, the angle d-a-c is a corner of a new triangle. A cosine below that of
        // 135 degrees means a wider angle, which is refused here at a and below at b.
        if (vxLinear::dot((pd - pa).normalized(), (pc - pa).normalized()) < cos135) continue;
        if (vxLinear::dot((pd - pb).normalized(), (pc - pb).normalized()) < cos135) continue;
        // Swapping across a sharper bend would change the shape of the surface, so only edges bent
        // by less than 45 degrees pass. A NaN angle is refused as well.
        if (!(dihedralAngleInDeg(e) < 45.0)) continue;
        if (mesh.swapEdge(e)) ++swaps;
    }
    return swaps;
}

// Moves the vertices in place, one after the other, so later ones see the new positions of their
// neighbours and the result depends on the list order. Isolated and border vertices stay put.
void isotropicRelax(TopoMesh& mesh) {
    for (TopoMeshVertex v : mesh.vertices()) {
        if (!v->edge() || v->onBoundary()) continue;
        Point const p = v->point();
        Vector centre;
        Vector normal;
        int k = 0;
        int curves = 0;
        TopoMeshVertex curveEnds[2];
        TopoMeshEdgeVertexIterator it(v);
        for (TopoMeshEdge h = it.get(); h; h = it.next()) {
            Point const w = h->destination()->point();
            Point const x = h->next()->next()->origin()->point();
            centre += w.asVector();
            // Each triangle adds a normal of unit length, so large and small triangles count the
            // same.
            normal += vxLinear::cross(x - w, p - w).normalized();
            if (getEdgeCurveType(h) != 0) {
                // Only the first two curve neighbours are kept, but the count goes on, so that a
                // junction can be told from the middle of a curve.
                if (curves < 2) curveEnds[curves] = h->destination();
                ++curves;
            }
            ++k;
        }
        if (k == 0) continue;
        // These defaults leave the vertex in place: with a zero direction the final formula
        // returns p. They apply to curve ends and junctions, which have one curve edge or more
        // than two.
        Point target = p;
        Vector direction;
        if (curves == 0) {
            target = Point(centre / double(k));
            // The mean normal is not brought back to unit length. It is shorter where the surface
            // bends, and the height restored below is then only part of the original.
            direction = normal / double(k);
        } else if (curves == 2) {
            Point const w1 = curveEnds[0]->point();
            Point const w2 = curveEnds[1]->point();
            // The vertex slides parallel to the line between its curve neighbours and keeps its
            // distance from it. With neighbours (0,0) and (4,0), the point (1,1) has the foot
            // (1,0) and the target (2,0), and ends at (2,1).
            target = vxLinear::lerp(w1, w2, 0.5);
            Point foot;
            projectPointToLine(p, w1, w2, foot);
            direction = (p - foot).normalized();
        }
        // Adds back the part of the move that lies along direction, so the vertex shifts only
        // across it. With direction (0,0,1), p = (1,0,2) and the centre at the origin, the new
        // point is (0,0,2).
        mesh.setPoint(v, target + vxLinear::dot(p - target, direction) * direction);
    }
}

// Runs the chosen steps in a fixed order: split, collapse, swap, relax. A bad target length
// disables only the first two, since the others do not use it.
void triangleIsotropicRemesh(TopoMesh& mesh, float L, bool split, bool splitBoundary, int splitMode, bool collapse,
                             bool swap, bool relax, vx::vector<NewVertex>& newVertices) {
    meshCheckHook(mesh);
    double const length = L;
    bool const lengthOk = isPositiveFinite(length);
    if (!lengthOk && (split || collapse))
        logMessage("tess::triangleIsotropicRemesh: target edge length %f is not a positive number, no edge is split "
                   "or collapsed\n",
                   length);
    // The halves of an edge just over this limit are about 2/3 of the target, above the collapse
    // limit of 1/2, so the next step does not undo the split. For a target of 3, edges over 4 are
    // split into halves over 2, and edges under 1.5 collapse.
    double const H = 4.0 * length / 3.0;

    if (split && lengthOk) {
        if (splitMode == 0) {
            // This mode adds nothing to newVertices. The level mode below reports its vertices but
            // does not look at splitBoundary.
            splitLongEdgesIsotropic(mesh, H, splitBoundary);
        } else {
            for (TopoMeshFace f : mesh.faces()) setFaceSubdLevel(f, 0);
            for (TopoMeshEdge e : mesh.edges()) setEdgeSubdLength(e, e->vector().length());
            for (TopoMeshFace f : mesh.faces()) {
                int largest = 0;
                int nonZero = 0;
                TopoMeshEdge const first = f->edge();
                TopoMeshEdge h = first;
                do {
                    int const cls = lengthClass(getEdgeSubdLength(h) / length);
                    if (cls > 0) ++nonZero;
                    largest = std::max(largest, cls);
                    h = h->next();
                } while (h != first);
                // A face with a single slightly long edge is not subdivided on its own account.
                // Classes 1, 0, 0 give level 0, while 1, 1, 0 give 1 and 2, 0, 0 give 2.
                setFaceSubdLevel(f, (nonZero == 1 && largest == 1) ? 0 : largest);
            }
            smoothFaceSubdLevels(mesh);
            subdivideFacesByLevel(mesh, newVertices);
        }
        meshCheckHook(mesh);
    }
    if (collapse && lengthOk) {
        vx::vector<std::pair<TopoMeshVertex, TopoMeshVertex>> merged;
        collapseShortEdges(mesh, length / 2.0, &merged);
        // The split may have reported vertices that the collapse then removed. The caller must not
        // be handed their dead handles.
        if (!merged.empty()) forgetMergedVertices(merged, newVertices);
        meshCheckHook(mesh);
    }
    if (swap) {
        swapForValence(mesh);
        meshCheckHook(mesh);
    }
    if (relax) isotropicRelax(mesh);
}

// ---------------------------------------------------------------------------------------------
// Face levels and their subdivision

void smoothFaceSubdLevels(TopoMesh& mesh) {
    int index = 0;
    for (TopoMeshFace f : mesh.faces()) setFaceLabel(f, index++);
    // The averages go into a separate array so that each is formed from the old levels. Writing
    // them back at once would make the result depend on the face order.
    vx::vector<int> levels(static_cast<std::size_t>(index), 0);
    for (TopoMeshFace f : mesh.faces()) {
        float sum = static_cast<float>(getFaceSubdLevel(f));
        int count = 1;
        TopoMeshEdge const first = f->edge();
        TopoMeshEdge h = first;
        do {
            if (TopoMeshEdge const t = h->twin()) {
                sum += static_cast<float>(getFaceSubdLevel(t->face()));
                ++count;
            }
            h = h->next();
        } while (h != first);
        // The mean of the face and its neighbours is rounded to the nearest integer. A face of
        // level 3 among three of level 0 gives 0.75 and becomes 1. A border side adds neither to
        // the sum nor to the count.
        levels[static_cast<std::size_t>(getFaceLabel(f))] = static_cast<int>(sum / static_cast<float>(count) + 0.5f);
    }
    for (TopoMeshFace f : mesh.faces()) setFaceSubdLevel(f, levels[static_cast<std::size_t>(getFaceLabel(f))]);
}

// Each round halves the edges next to faces with levels left, then cuts the affected faces and
// gives the pieces one level less. Returns the number of rounds begun, including the last. Reports
// are appended to newVertices, which is not cleared here.
int subdivideFacesByLevel(TopoMesh& mesh, vx::vector<NewVertex>& newVertices) {
    constexpr long long kMaxWalk = 1000000000LL;
    vx::vector<TopoMeshVertex> corners;
    vx::vector<int> positions;
    vx::vector<TopoMeshFace> faces;
    vx::vector<TopoMeshFace> produced;
    vx::vector<TopoMeshEdge> added;
    int rounds = 0;
    for (;;) {
        // Checked only between rounds, so a cancelled run stops after the faces of the last round
        // have been cut.
        if (cancelRequested()) break;
        if (rounds == kMaxSubdivisionRounds) {
            logMessage("tess subdivision by face levels stopped after %d rounds\n", rounds);
            break;
        }
        ++rounds;
        for (TopoMeshVertex v : mesh.vertices()) setVertexNew(v, false);

        // Halve every edge next to a face with levels left.
        long long walked = 0;
        // The walk also reaches the half-edges appended during the round, and isEdgeSplitBlocked
        // turns them away. The step counter is a second bound on the loop.
        for (TopoMeshEdge e = mesh.firstEdge(); e && walked < kMaxWalk; e = e->nextInList(), ++walked) {
            if (isEdgeSplitBlocked(e)) continue;
            TopoMeshEdge const t = e->twin();
            // One side with levels left is enough. The neighbour then gets the new vertex on its
            // loop too and is cut below even at level 0, so the two faces still meet along the
            // same edges.
            if (!(getFaceSubdLevel(e->face()) > 0 || (t && getFaceSubdLevel(t->face()) > 0))) continue;
            TopoMeshVertex const a = e->origin();
            TopoMeshVertex const b = e->destination();
            // Border edges count as features as well as edges with a curve type.
            bool const onFeature = getEdgeCurveType(e) != 0 || !t;
            TopoMeshVertex const v = subdivideEdge(mesh, e, midpoint(a, b));
            if (!v) continue;
            setVertexNew(v, true);
            NewVertex record;
            record.vertex = v;
            record.end = b;
            record.start = a;
            record.onFeature = onFeature;
            newVertices.push_back(record);
        }

        // Cut the faces along their new vertices.
        faces.clear();
        // The faces are collected first because cutting them adds new ones to the mesh.
        for (TopoMeshFace f : mesh.faces())
            if (f->numVertices() != 3) faces.push_back(f);
        added.clear();
        int treated = 0;
        for (TopoMeshFace f : faces) {
            newCornersOf(f, corners, positions);
            int const n = static_cast<int>(corners.size());
            // The pieces inherit one level less than the face, and a neighbour cut at level 0
            // stays at 0.
            int const c = std::max(getFaceSubdLevel(f) - 1, 0);
            std::size_t const before = added.size();
            if (positions.size() == 1) {
                int const m0 = positions[0];
                // One new vertex makes a loop of four, and the cut goes to the corner opposite it.
                // For position 3 that is (3 + 2) % 4 = 1.
                if (TopoMeshEdge h = mesh.subdivideFace(f, corners[m0], corners[(m0 + 2) % n])) added.push_back(h);
            } else if (positions.size() == 2) {
                // Two new vertices make a loop of five. The cut between them leaves a triangle and
                // a quadrilateral, which may lie on either side of the new edge, so both are
                // checked before the second cut.
                if (TopoMeshEdge h = mesh.subdivideFace(f, corners[positions[0]], corners[positions[1]])) {
                    added.push_back(h);
                    TopoMeshFace quad;
                    if (h->face()->numVertices() == 4) quad = h->face();
                    else if (h->twin() && h->twin()->face()->numVertices() == 4) quad = h->twin()->face();
                    if (quad)
                        if (TopoMeshEdge d = triangulateQuad(mesh, quad)) added.push_back(d);
                }
            } else if (positions.size() == 3) {
                joinThree(mesh, corners[positions[0]], corners[positions[1]], corners[positions[2]], added);
            }
            if (added.size() == before) continue;
            produced.clear();
            produced.push_back(f);
            // The pieces are found through the edges added for this face, starting at the index
            // noted before the cuts. f itself is one of them.
            for (std::size_t i = before; i < added.size(); ++i) appendFacesOf(added[i], produced);
            for (TopoMeshFace g : produced) setFaceSubdLevel(g, c);
            // Only faces whose pieces still have levels left are counted, so the rounds end once
            // the remaining levels are used up.
            if (c > 0) ++treated;
        }
        for (TopoMeshEdge e : added) initializeEdgeMetadata(e);
        meshCheckHook(mesh);
        if (treated == 0) break;
    }
    return rounds;
}

// ---------------------------------------------------------------------------------------------
// Curvature

bool vertexMeanCurvatureNormal(TopoMeshVertex v, Vector& S, double& A) {
    // Sums over the edges around v, each weighted by the cotangents of the two angles opposite it,
    // and collects the area belonging to v in the same walk. S and A are reset first, so a vertex
    // without usable edges yields zeros. The result is true in each case.
    S = Vector();
    A = 0.0;
    Point const pv = v->point();
    TopoMeshEdgeVertexIterator it(v);
    for (TopoMeshEdge h = it.get(); h; h = it.next()) {
        // A border edge lacks the second opposite angle, so it adds to neither sum.
        TopoMeshEdge const t = h->twin();
        if (!t) continue;
        Point const pw = h->destination()->point();
        Point const px = h->prev()->origin()->point();
        Point const py = t->prev()->origin()->point();
        double const alpha = cornerAngle(px, pv, pw);
        double const beta = cornerAngle(py, pv, pw);
        double cotSum = 0.0;
        // The cotangent of a right angle is zero, so angles within 1e-6 of it are left out.
        if (std::fabs(alpha - kPi / 2.0) >= 1e-6) cotSum += cotOfAngle(alpha);
        if (std::fabs(beta - kPi / 2.0) >= 1e-6) cotSum += cotOfAngle(beta);
        // Leaves before the area is added, so an edge with practically no weight contributes no
        // area either.
        if (std::fabs(cotSum) < 1e-6) continue;

        // The mixed area of v in the triangle (v, w, x).
        Vector const vw = pw - pv;
        Vector const vx = px - pv;
        double area = 0.0;
        if (vxLinear::dot(vw, vx) < 0.0) {
            // The cross product's length is twice the triangle's area. An obtuse angle at v
            // therefore gives half the area here, and an obtuse angle elsewhere gives a quarter
            // below.
            area = vxLinear::cross(vw, vx).length() * 0.25;
        } else if (vxLinear::dot(pv - pw, px - pw) < 0.0 || vxLinear::dot(pv - px, pw - px) < 0.0) {
            area = vxLinear::cross(vw, vx).length() * 0.125;
        } else {
            // With no obtuse angle, the share is the Voronoi part: each side's squared length
            // times the cotangent of the angle opposite it, over 8. With a right angle at v and
            // both legs 1, it is (1 + 1) / 8 = 0.25, half the triangle's area.
            double const voronoi = vw.length2() * cotOfAngle(alpha) + vx.length2() * cotOfAngle(cornerAngle(pw, pv, px));
            if (std::fabs(voronoi) < 1e-6) continue;
            area = voronoi / 8.0;
        }
        A += area;
        S += (pv - pw) * cotSum;
    }
    return true;
}

void computeCurvatureAttributes(TopoMesh& mesh) {
    // Slot 0 starts at a full turn and each triangle takes off its angle at the vertex, leaving
    // the angle defect. Six angles of 60 degrees leave 0, as on a flat surface; three right
    // angles, as at a cube's corner, leave pi/2.
    for (TopoMeshVertex v : mesh.vertices()) v->data(0) = BlindData(2.0 * kPi);
    for (TopoMeshFace f : mesh.faces()) {
        TopoMeshEdge const h = f->edge();
        TopoMeshVertex const corner[3] = {h->origin(), h->next()->origin(), h->next()->next()->origin()};
        for (int k = 0; k < 3; ++k) {
            Point const p = corner[k]->point();
            double const angle = cornerAngle(p, corner[(k + 1) % 3]->point(), corner[(k + 2) % 3]->point());
            corner[k]->data(0) = BlindData(corner[k]->data(0).asDouble() - angle);
        }
    }
    for (TopoMeshVertex v : mesh.vertices()) {
        Vector S;
        double A = 0.0;
        vertexMeanCurvatureNormal(v, S, A);
        // Slots 1 to 3 hold the vector S and slot 4 the area. maxCurvature reads them in this
        // layout, so the two must change together.
        v->data(1) = BlindData(S.x);
        v->data(2) = BlindData(S.y);
        v->data(3) = BlindData(S.z);
        v->data(4) = BlindData(A);
    }
}

// Needs the slots filled by computeCurvatureAttributes. A zero area makes the result infinite or
// NaN, which the caller has to filter.
double maxCurvature(TopoMeshVertex v) {
    Vector const S(v->data(1).asDouble(), v->data(2).asDouble(), v->data(3).asDouble());
    double const A = v->data(4).asDouble();
    double const H = S.length() / (4.0 * A);
    double const K = v->data(0).asDouble() / A;
    // The larger principal curvature from the mean H and the Gaussian K. Rounding can make H * H -
    // K slightly negative, so it is held at 0 before the root. H = 0.5 and K = 0, as on a cylinder
    // of radius 1, give 1.
    return H + std::sqrt(std::max(H * H - K, 0.0));
}

void faceLevelsFromCurvature(TopoMesh& mesh, vx::vector<float> const& curvature, float ratio) {
    // The levels are cleared before the ratio is checked, so the early return leaves no old levels
    // for the subdivision to act on.
    for (TopoMeshFace f : mesh.faces()) setFaceSubdLevel(f, 0);
    int index = 0;
    for (TopoMeshVertex v : mesh.vertices()) setVertexIndex(v, index++);
    if (!isPositiveFinite(ratio)) {
        logMessage("tess::adaptiveTessHighCurvatureRegion: ratio %f is not a positive number, no face is subdivided\n",
                   static_cast<double>(ratio));
        return;
    }
    if (curvature.size() < static_cast<std::size_t>(index))
        logMessage("tess::adaptiveTessHighCurvatureRegion: %d curvature values for %d vertices, the others count as 0\n",
                   static_cast<int>(curvature.size()), index);
    auto curvatureOf = [&curvature](TopoMeshVertex w) -> double {
        int const i = getVertexIndex(w);
        // Curvatures are looked up by the vertex's position in the list, so the caller must supply
        // them in that order. Missing and negative values count as 0.
        if (i < 0 || static_cast<std::size_t>(i) >= curvature.size()) return 0.0;
        return std::max(static_cast<double>(curvature[static_cast<std::size_t>(i)]), 0.0);
    };

    for (TopoMeshVertex v : mesh.vertices()) {
        double sum = 0.0;
        int count = 0;
        TopoMeshEdgeVertexIterator it(v);
        for (TopoMeshEdge h = it.get(); h; h = it.next()) {
            // Only the neighbours enter the average; the vertex's own curvature does not.
            sum += curvatureOf(h->destination());
            ++count;
        }
        setVertexAverageCurvature(v, count > 0 ? sum / count : 0.0);
    }
    for (TopoMeshVertex v : mesh.vertices()) {
        double const ell = averageEdgeLength(v);
        double const c = std::fabs(std::max(getVertexAverageCurvature(v), 0.0));
        unsigned level = 0;
        // Nearly flat vertices and those with a NaN or infinite average keep level 0, which also
        // avoids dividing by a tiny curvature.
        if (std::isfinite(c) && c >= 1e-5) {
            // f is one sixteenth of the circle with radius 1/c, divided by ratio, so a larger
            // ratio gives finer faces. For c = 0.1 and ratio 1 it is about 3.93: an average edge
            // length of 3 gives level 0, 5 gives 1 and 8 gives 2.
            double const f = (1.0 / c) * 2.0 * kPi * 0.0625 / ratio;
            level = ell < f ? 0u : (ell < 2.0 * f ? 1u : 2u);
        }
        setVertexSubdLevel(v, level);
    }
    for (TopoMeshFace f : mesh.faces()) {
        unsigned sum = 0;
        bool border = false;
        TopoMeshEdge const first = f->edge();
        TopoMeshEdge h = first;
        do {
            if (!h->twin() || h->origin()->onBoundary()) border = true;
            sum += getVertexSubdLevel(h->origin());
            h = h->next();
        } while (h != first);
        // The integer division rounds down, so corner levels 2, 2, 1 give 1, and a triangle
        // reaches 2 only with all three corners at 2. Faces touching the border start at 0, but
        // the loop below may still raise them.
        setFaceSubdLevel(f, border ? 0 : static_cast<int>(sum / 3));
    }
    // Raises the neighbours of a face to at least one level less, so levels fall off gradually.
    // Going from high to low lets a face raised in one pass pass the effect on in the next.
    for (int level = 3; level >= 2; --level) {
        for (TopoMeshFace f : mesh.faces()) {
            if (getFaceSubdLevel(f) != level) continue;
            TopoMeshEdge const first = f->edge();
            TopoMeshEdge h = first;
            do {
                if (TopoMeshEdge const t = h->twin())
                    if (getFaceSubdLevel(t->face()) < level - 1) setFaceSubdLevel(t->face(), level - 1);
                h = h->next();
            } while (h != first);
        }
    }
}

void adaptiveTessHighCurvatureRegion(TopoMesh& mesh, vx::vector<float>& curvature, vx::vector<float>& curvatureCopy,
                                     bool relax, float ratio, vx::vector<NewVertex>& newVertices) {
    // If either array is empty, both are refilled. Otherwise the caller's values are used as they
    // are and must follow the order of the vertex list.
    if (curvature.empty() || curvatureCopy.empty()) {
        computeCurvatureAttributes(mesh);
        std::size_t const n = static_cast<std::size_t>(mesh.numVertices());
        curvature.assign(n, 0.0f);
        curvatureCopy.assign(n, 0.0f);
        std::size_t i = 0;
        for (TopoMeshVertex v : mesh.vertices()) {
            if (i >= n) break;
            // A vertex whose curvature cannot be measured (no area around it) counts as flat.
            double const c = maxCurvature(v);
            float const k = std::isfinite(c) && c > 0.0 ? static_cast<float>(c) : 0.0f;
            curvature[i] = k;
            curvatureCopy[i] = k;
            ++i;
        }
    }
    // The levels must be set before the subdivision, because the curvature array covers only the
    // vertices present now.
    faceLevelsFromCurvature(mesh, curvature, ratio);
    smoothFaceSubdLevels(mesh);
    subdivideFacesByLevel(mesh, newVertices);
    if (relax) isotropicRelax(mesh);
}

// ---------------------------------------------------------------------------------------------
// Wave lengths

long long faceLevelsFromWaveInfo(TopoMesh& mesh, bool upperBounds) {
    // For each triangle, compares the wave lengths at its corners with the extent of its sides
    // along the matching directions, and sets the halvings needed. Returns the expected triangle
    // count before the levels are smoothed.
    long long total = 0;
    int capped = 0;
    int invalid = 0;
    for (TopoMeshFace f : mesh.faces()) {
        TopoMeshEdge const h = f->edge();
        TopoMeshVertex const corner[3] = {h->origin(), h->next()->origin(), h->next()->next()->origin()};
        Normal const n = robustFaceNormal(f);
        Vector const nv = n.asVector();
        Vector dirMax[3], dirMin[3];
        double waveMax[3], waveMin[3];
        bool valid = true;
        for (int k = 0; k < 3; ++k) {
            Vector kmax, kmin;
            getVertexDirectionVectors(corner[k], kmax, kmin);
            // The vertex directions are projected into the plane of the face, so that the sides
            // are measured within that plane.
            dirMax[k] = (kmax - vxLinear::dot(nv, kmax) * nv).normalized();
            dirMin[k] = (kmin - vxLinear::dot(nv, kmin) * nv).normalized();
            waveMax[k] = upperBounds ? getVertexKmaxWaveLengthUpperBound(corner[k]) : getVertexKmaxWaveLength(corner[k]);
            waveMin[k] = upperBounds ? getVertexKminWaveLengthUpperBound(corner[k]) : getVertexKminWaveLength(corner[k]);
            // One unusable wave length at one corner is enough to keep the face at level 0.
            if (!isPositiveFinite(waveMax[k]) || !isPositiveFinite(waveMin[k])) valid = false;
        }
        int level = 0;
        if (valid) {
            double b = HUGE_VAL;
            for (int s = 0; s < 3; ++s) {
                Vector const side = corner[(s + 1) % 3]->point() - corner[s]->point();
                for (int end : {s, (s + 1) % 3}) {
                    // Keeps the smallest of twelve ratios: three sides, two ends, two directions.
                    // A side at right angles to a direction divides by zero and gives infinity,
                    // which does not lower the minimum.
                    b = std::min(b, waveMax[end] / std::fabs(vxLinear::dot(side, dirMax[end])));
                    b = std::min(b, waveMin[end] / std::fabs(vxLinear::dot(side, dirMin[end])));
                }
            }
            // A ratio that is not a positive number (no usable side) leaves the face whole.
            if (isPositiveFinite(b)) {
                // Each halving doubles the ratio, until a wave length is at least three times the
                // side's extent. Starting from 0.8 it goes to 1.6 and 3.2, which makes level 2.
                while (b < 3.0 && level < kMaxFaceSubdLevel) {
                    b *= 2.0;
                    ++level;
                }
                if (b < 3.0) ++capped;
            }
        } else {
            ++invalid;
        }
        setFaceSubdLevel(f, level);
        // Each level turns one triangle into four, so level 2 counts as 16. The sum is 64 bits
        // wide and is cut to INT_MAX only for the log line.
        total += 1LL << (2 * level);
    }
    logMessage("Adaptive tesselation target triangle count: %d\n", static_cast<int>(std::min<long long>(total, INT_MAX)));
    if (invalid > 0)
        logMessage("Adaptive tesselation: %d faces have corners without a positive wave length and keep level 0\n",
                   invalid);
    if (capped > 0)
        logMessage("Adaptive tesselation: %d faces would need more than %d levels and keep %d\n", capped,
                   kMaxFaceSubdLevel, kMaxFaceSubdLevel);
    return total;
}

void adaptiveTessForWaveLength(TopoMesh& mesh, bool relax, float step, bool upperBounds,
                               vx::vector<NewVertex>& newVertices) {
    int const vertexCount = mesh.numVertices();
    faceLevelsFromWaveInfo(mesh, upperBounds);
    smoothFaceSubdLevels(mesh);
    subdivideFacesByLevel(mesh, newVertices);
    // The parameter relax hides the function of the same name, hence the qualified call.
    if (relax) tess::relax(mesh, step);
    // Each vertex gained must have its report, so newVertices has to be empty on entry. The check
    // comes last: when it throws, the mesh has already been subdivided and perhaps relaxed.
    if (newVertices.size() != static_cast<std::size_t>(mesh.numVertices() - vertexCount)) {
        char const* const message = "Some vertices are not collected in adaptiveTessForWaveLength!\n";
        logMessage("%s", message);
        GRIDLANE_THROW("tess::adaptiveTessForWaveLength", "%s", message);
    }
}

// ---------------------------------------------------------------------------------------------
// Slim triangles

void reduceBunchOfSlimTriangles(TopoMesh& mesh, bool relax, float step) {
    // Keeps the half-edges and corner points as they were before the first split. Neighbouring
    // slim triangles share sides, and the angles below must be judged on the original shape.
    struct Slim {
        TopoMeshEdge side[3];
        Point corner[3];
    };
    for (TopoMeshVertex v : mesh.vertices()) setVertexNew(v, false);
    vx::vector<Slim> slims;
    for (TopoMeshFace f : mesh.faces()) {
        if (f->numVertices() != 3 || !isSlimTriangle(f)) continue;
        Slim s;
        s.side[0] = f->edge();
        s.side[1] = s.side[0]->next();
        s.side[2] = s.side[1]->next();
        for (int k = 0; k < 3; ++k) s.corner[k] = s.side[k]->origin()->point();
        slims.push_back(s);
    }

    vx::vector<TopoMeshEdge> newEdges;
    vx::vector<TopoMeshVertex> corners;
    vx::vector<int> positions;
    for (Slim const& s : slims) {
        // Corner k lies between side k (leaving it) and side k+2 (arriving at it).
        int sharpCount = 0;
        int sharp = -1;
        for (int k = 0; k < 3; ++k) {
            Vector const u = s.corner[(k + 1) % 3] - s.corner[k];
            Vector const w = s.corner[(k + 2) % 3] - s.corner[k];
            // A side this short has no dependable direction, so the corner is not counted as
            // sharp.
            if (u.length() < 1e-5 || w.length() < 1e-5) continue;
            // A cosine above 0.966 means an angle of less than about 15 degrees.
            if (vxLinear::dot(u.normalized(), w.normalized()) > 0.966) {
                ++sharpCount;
                sharp = k;
            }
        }
        bool selected[3] = {true, true, true};
        // With a single sharp corner, the side opposite it is the short one and is not split. If
        // corner 0 is sharp, that is side 1, from corner 1 to corner 2. In the other cases the
        // three sides are split.
        if (sharpCount == 1) selected[(sharp + 1) % 3] = false;
        for (int k = 0; k < 3; ++k) {
            if (!selected[k]) continue;
            TopoMeshEdge const e = s.side[k];
            TopoMeshVertex const a = e->origin();
            TopoMeshVertex const b = e->destination();
            // A new vertex at either end shows that a slim neighbour has already split this side.
            // Its vertex is on this loop too and is used by the cuts below.
            if (isVertexNew(a) || isVertexNew(b)) continue;
            if (TopoMeshVertex const v = subdivideEdge(mesh, e, midpoint(a, b))) {
                setVertexNew(v, true);
                setVertexCorner(v, true);
            }
        }
        // The earlier splits have lengthened this loop, but the face itself has not been cut yet,
        // so side 0 still leads to the whole of it.
        TopoMeshFace const f = s.side[0]->face();
        newCornersOf(f, corners, positions);
        if (positions.size() == 2) {
            if (TopoMeshEdge h = mesh.subdivideFace(f, corners[positions[0]], corners[positions[1]]))
                newEdges.push_back(h);
        } else if (positions.size() == 3) {
            TopoMeshFace rest = f;
            // Each cut takes a triangle off the loop: six corners become five, then four, then
            // three. After the third cut neither side has more than three, so rest becomes null
            // and the walk ends.
            for (int k = 0; k < 3 && rest; ++k) {
                TopoMeshVertex const x = corners[positions[k]];
                TopoMeshVertex const y = corners[positions[(k + 1) % 3]];
                TopoMeshEdge const h = rest->numVertices() > 3 ? mesh.subdivideFace(rest, x, y) : TopoMeshEdge();
                if (!h) break;
                newEdges.push_back(h);
                // Go on in the part that is not a triangle yet.
                TopoMeshFace const kept = h->face();
                TopoMeshFace const cut = h->twin() ? h->twin()->face() : TopoMeshFace();
                rest = kept->numVertices() > 3 ? kept : (cut && cut->numVertices() > 3 ? cut : TopoMeshFace());
            }
        }
    }

    // Whatever is not a triangle yet.
    vx::vector<TopoMeshFace> faces;
    // The list is copied because the cuts add faces. The quadrilaterals left by the cuts above, or
    // by a split in a neighbouring triangle, are dealt with first.
    for (TopoMeshFace f : mesh.faces()) faces.push_back(f);
    for (TopoMeshFace f : faces)
        if (f->numVertices() == 4)
            if (TopoMeshEdge e = triangulateQuad(mesh, f)) newEdges.push_back(e);
    // The first pass takes faces with more than four corners, the second whatever still has more
    // than three, including quadrilaterals that an earlier step could not cut or left behind.
    for (int pass = 0; pass < 2; ++pass) {
        faces.clear();
        for (TopoMeshFace f : mesh.faces())
            if (f->numVertices() > (pass == 0 ? 4 : 3)) faces.push_back(f);
        for (TopoMeshFace f : faces)
            if (f->numVertices() > 3)
                for (TopoMeshEdge e : triangulatePolygon(mesh, f)) newEdges.push_back(e);
    }
    for (TopoMeshFace f : mesh.faces()) {
        // Last resort for faces the triangulation did not finish: cut between the starts of a
        // half-edge and the one two steps on. A refused cut ends the loop, which would otherwise
        // not stop.
        while (f->numVertices() > 3) {
            TopoMeshEdge const h = f->edge();
            TopoMeshEdge const cut = mesh.splitFace(h, h->next()->next());
            if (!cut) break;
            newEdges.push_back(cut);
        }
    }

    for (TopoMeshEdge e : newEdges) initializeEdgeMetadata(e);
    if (relax) tess::relax(mesh, step);
    swapEdge(mesh);
    meshCheckHook(mesh);
}

} // namespace tess

// ---------------------------------------------------------------------------------------------

vx::vector<FTessInfo>& getArrFTessInfo() {
    // Created on the first call, destroyed when the process exits.
    static vx::vector<FTessInfo> records;
    // Returns a reference, so callers share and change the same array. The language makes its
    // creation on first use thread-safe, but later access to the contents is not locked here.
    return records;
}
