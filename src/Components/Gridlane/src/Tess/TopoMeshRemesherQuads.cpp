// The refinement passes of the tessellation stage that run before or instead of the length-driven
// edge splitting: the cutting of elongated quads and the subdivision of faces that are big against
// the edge-length guideline.

#include <algorithm>
#include <cmath>

#include "Cancel.h"
#include "ElementAttributeSlots.h"
#include "Log.h"
#include "MeshUtilities.h"
#include "Tess/EdgeSubdivision.h"
#include "Tess/TopoMeshRemesher.h"
#include "WorkingMeshTriangulation.h"

using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;
using vxLinear::Point;

namespace {

// Bounds both splitting walks below, which follow the list by nextInList while subdivideEdge may
// still be adding to the mesh.
constexpr long long kMaxSplitEdges = 1000000000LL;

// NaN and both infinities fail std::isfinite, so callers can divide by any x that passes.
bool isPositiveFinite(double x) { return std::isfinite(x) && x > 0.0; }

// The aspect class of a side of length x against the sides y and z.
int aspectClass(float x, float y, float z) {
    // Both ratios must clear the same strict threshold, so the longer of y and z decides: x = 10
    // against 2 and 2.5 gives 5 and 4, which is class 2, not 3. A ratio of exactly 2 stays in
    // class 0. A zero neighbour makes the ratio infinite for positive x, and 0 / 0 is NaN, which
    // passes no comparison.
    float const qy = x / y;
    float const qz = x / z;
    if (qy > 4.8 && qz > 4.8) return 3;
    if (qy > 3.6 && qz > 3.6) return 2;
    if (qy > 2.0 && qz > 2.0) return 1;
    return 0;
}

// Rounds down, so a sum of 3 gives 1 and a sum of 1 gives 0. A class 1 side that still holds level
// 0 therefore stays at 0 after averaging.
int halfOf(int sum) { return static_cast<int>(std::floor(sum * 0.5)); }

// The connection step of splitLongQuads for one face whose corners and split points are known.
class QuadJoiner {
  public:
    // C[k] is a corner and L[k] holds the split points met on the way from C[k] to C[k + 1], in
    // that order. Only references are kept, so both vectors must outlive the joiner. L[0] must not
    // be empty, since joinQuad and joinSides read its ends unchecked; collectSides guarantees this
    // by its choice of start.
    QuadJoiner(TopoMesh& mesh, vx::vector<TopoMeshVertex> const& C, vx::vector<vx::vector<TopoMeshVertex>> const& L)
        : m_mesh(mesh), m_C(C), m_L(L) {}

    void run() {
        int const n = static_cast<int>(m_C.size());
        if (n == 4) joinQuad();
        else if (n == 3) joinTriangle();
    }

  private:
    void join(TopoMeshVertex x, TopoMeshVertex y) { addEdge(m_mesh, x, y); }
    vx::vector<TopoMeshVertex> const& L(int k) const { return m_L[static_cast<std::size_t>(k)]; }
    static TopoMeshVertex last(vx::vector<TopoMeshVertex> const& l) { return l.back(); }
    static int size(vx::vector<TopoMeshVertex> const& l) { return static_cast<int>(l.size()); }

    // Joins the split points of side 0 to those of side x, which runs the other way.
    void joinSides(int x) {
        // Because the sides run in opposite directions, the first point of one faces the last
        // point of the other, and pairing them this way keeps the joins from crossing. With three
        // points on side 0 and two on x, the pairs are a0-b1, a2-b0 and a1-b0.
        vx::vector<TopoMeshVertex> const& a = L(0);
        vx::vector<TopoMeshVertex> const& b = L(x);
        join(a[0], last(b));
        join(last(a), b[0]);
        if (size(a) > 2) join(a[1], size(b) > 2 ? b[1] : b[0]);
    }

    void joinQuad() {
        vx::vector<TopoMeshVertex> const& L0 = L(0);
        vx::vector<TopoMeshVertex> const& L1 = L(1);
        vx::vector<TopoMeshVertex> const& L2 = L(2);
        vx::vector<TopoMeshVertex> const& L3 = L(3);
        // Sides 1 and 3 face each other and both have points while side 2 has none, so the joins
        // run between those two. The points of side 0 get no join here and stay on the outline of
        // the piece next to that side.
        if (L2.empty() && !L1.empty() && !L3.empty()) {
            join(L1[0], last(L3));
            join(last(L1), L3[0]);
            if (size(L1) > 2) join(L1[1], size(L3) > 2 ? L3[1] : L3[0]);
            return;
        }
        if (!L2.empty()) {
            joinSides(2);
        } else {
            // With nothing to meet on side 2, the outer points of side 0 go to the corners facing
            // them. A single point is both first and last, so it is joined to C[3] and C[2] and
            // the quad falls into three triangles.
            join(L0[0], m_C[3]);
            join(last(L0), m_C[2]);
        }
        // Side 1 leaves from the corner where side 0 ends, so its points are tied to the last
        // point of side 0. Its far end goes to side 2 instead when that side has points, which
        // cuts off the corner C[2].
        if (!L1.empty()) {
            join(L1[0], last(L0));
            if (!L2.empty()) join(last(L1), L2[0]);
            else join(last(L1), last(L0));
            if (size(L1) == 3) join(L1[1], last(L0));
        }
        // The mirror image of side 1: side 3 runs back to C[0], so its last point lies next to the
        // first point of side 0 and its first point next to the end of side 2.
        if (!L3.empty()) {
            if (!L2.empty()) join(L3[0], last(L2));
            else join(L3[0], L0[0]);
            join(last(L3), L0[0]);
            if (size(L3) > 2) join(L3[1], L0[0]);
        }
    }

    void joinTriangle() {
        vx::vector<TopoMeshVertex> const& L1 = L(1);
        vx::vector<TopoMeshVertex> const& L2 = L(2);
        if (!L1.empty() && !L2.empty()) {
            // When all three sides have points, side 0 is joined to the one whose first piece is
            // longer: pieces of 2.0 on side 1 and 1.5 on side 2 pick side 1. Equal pieces pick
            // side 2.
            double const first1 = (L1[0]->point() - m_C[1]->point()).length();
            double const first2 = (L2[0]->point() - m_C[2]->point()).length();
            joinSides(first1 > first2 ? 1 : 2);
        } else if (!L1.empty()) {
            joinSides(1);
        } else if (!L2.empty()) {
            joinSides(2);
        } else {
            // C[2] is the corner opposite side 0, so the joins form a fan and cannot cross.
            for (TopoMeshVertex v : L(0)) join(v, m_C[2]);
        }
    }

    TopoMesh& m_mesh;
    vx::vector<TopoMeshVertex> const& m_C;
    vx::vector<vx::vector<TopoMeshVertex>> const& m_L;
};

// Collects the corners of f (n of them, not new) and the split points along the side that starts
// at each, beginning at the first corner followed by a split point. False when f has none or its
// loop does not hold n corners.
bool collectSides(TopoMeshFace f, int n, vx::vector<TopoMeshVertex>& C, vx::vector<vx::vector<TopoMeshVertex>>& L) {
    if (n < 3) return false;
    TopoMeshEdge const first = f->edge();
    TopoMeshEdge start;
    TopoMeshEdge h = first;
    do {
        // Starting at a corner directly followed by a split point makes L[0] non-empty. The first
        // such corner in loop order is taken, whichever side f's own first half-edge lies on.
        if (!isVertexNew(h->origin()) && isVertexNew(h->next()->origin())) {
            start = h;
            break;
        }
        h = h->next();
    } while (h != first);
    if (!start) return false;

    C.assign(1, start->origin());
    L.assign(static_cast<std::size_t>(n), {});
    int k = 0;
    // k is the side being walked: split points go to L[k], and the next old corner opens side k +
    // 1. For n = 4 the walk must end with k = 3. A further corner returns false before L could be
    // indexed past its end.
    for (h = start->next(); h != start; h = h->next()) {
        TopoMeshVertex const v = h->origin();
        if (isVertexNew(v)) {
            L[static_cast<std::size_t>(k)].push_back(v);
        } else {
            if (++k >= n) return false;
            C.push_back(v);
        }
    }
    return k == n - 1;
}

} // namespace

namespace tess {

void splitLongQuads(TopoMesh& mesh) {
    quadSplitCheckHook1(mesh);
    quadSplitCheckHook2(mesh);
    // The levels are averaged with the value already stored on a side, so values left by an
    // earlier pass would leak into this one.
    for (TopoMeshEdge e : mesh.edges()) setEdgeSubdLevel(e, 0);
    int const faceCount = mesh.numFaces();

    // Levels of the long sides of every quad.
    for (TopoMeshFace f : mesh.faces()) {
        int const n = f->numVertices();
        // Recorded for faces that are not quads too, because later splits lengthen the loops and
        // collectSides then needs the old corner count.
        setFaceOriginalSize(f, n);
        if (n != 4) continue;
        TopoMeshEdge side[4];
        float len[4];
        side[0] = f->edge();
        for (int k = 1; k < 4; ++k) side[k] = side[k - 1]->next();
        for (int k = 0; k < 4; ++k) len[k] = static_cast<float>(side[k]->vector().length());
        int longest = 3;
        for (int k = 0; k < 3; ++k) {
            bool greatest = true;
            for (int j = 0; j < 4; ++j)
                if (j != k && !(len[k] > len[j])) greatest = false;
            if (greatest) {
                longest = k;
                break;
            }
        }
        int const i0 = longest, i1 = (longest + 1) % 4, i2 = (longest + 2) % 4, i3 = (longest + 3) % 4;
        // The opposite sides i0 and i2 are each measured against the same two neighbours, i1 and
        // i3. For lengths 10, 2, 9, 2 the ratios 5 and 4.5 give classes 3 and 2, and averaging
        // each with a stored 0 gives level 1 on both.
        int const o = aspectClass(len[i0], len[i1], len[i3]);
        int v = aspectClass(len[i2], len[i1], len[i3]);
        if (o == 3 && v == 0) v = 1;
        setEdgeSubdLevel(side[i0], halfOf(getEdgeSubdLevel(side[i0]) + o));
        setEdgeSubdLevel(side[i2], halfOf(getEdgeSubdLevel(side[i2]) + v));
    }

    // A side between two quads takes at least the mean level of the two sides opposite it.
    for (TopoMeshEdge h : mesh.edges()) {
        TopoMeshEdge const t = h->twin();
        if (!t || getFaceOriginalSize(h->face()) != 4 || getFaceOriginalSize(t->face()) != 4) continue;
        // Two steps along next() reach the opposite side only in a four-sided loop, hence the size
        // test above. Opposite levels 2 and 1 give 1. Levels are only ever raised here, and later
        // half-edges see the raised values.
        int const a = halfOf(getEdgeSubdLevel(h->next()->next()) + getEdgeSubdLevel(t->next()->next()));
        if (a > getEdgeSubdLevel(h)) setEdgeSubdLevel(h, a);
    }

    // Stale flags would make isEdgeSplitBlocked refuse sides, and would make collectSides take old
    // corners for split points.
    for (TopoMeshVertex v : mesh.vertices()) setVertexNew(v, false);

    // Split every side with a level into level + 1 pieces.
    long long splitEdges = 0;
    for (TopoMeshEdge s = mesh.firstEdge(); s && splitEdges < kMaxSplitEdges; s = s->nextInList()) {
        // The pieces of a side already split have a new end, so this test also keeps them from
        // being split again if the walk reaches them.
        if (isEdgeSplitBlocked(s)) continue;
        int const level = getEdgeSubdLevel(s);
        if (level == 0) continue;
        static double const t1[] = {0.5};
        static double const t2[] = {0.333, 0.666};
        static double const t3[] = {0.25, 0.5, 0.75};
        double const* ts = nullptr;
        int count = 0;
        if (level == 1) ts = t1, count = 1;
        else if (level == 2) ts = t2, count = 2;
        else if (level == 3) ts = t3, count = 3;
        if (count == 0) continue;
        // The ends are copied before the first cut because the cuts change where s ends. Every
        // parameter in ts is measured along the whole old side: level 2 on a side of length 9 puts
        // vertices at 2.997 and 5.994.
        Point const a = s->origin()->point();
        Point const b = s->destination()->point();
        TopoMeshEdge piece = s;
        for (int i = 0; i < count && piece; ++i) {
            TopoMeshVertex const v = subdivideEdge(mesh, piece, vxLinear::lerp(a, b, ts[i]));
            if (!v) break;
            setVertexNew(v, true);
            setVertexCorner(v, false);
            // After a cut the half-edge keeps the part before the new vertex, and next() is the
            // remainder, which takes the next cut.
            piece = piece->next();
        }
        ++splitEdges;
    }

    // Join the split points across the faces that were there before.
    vx::vector<TopoMeshFace> faces;
    faces.reserve(static_cast<std::size_t>(faceCount));
    // The list is copied before any join, because joining across a face adds faces that have no
    // recorded corner count of their own.
    for (TopoMeshFace f = mesh.firstFace(); f && static_cast<int>(faces.size()) < faceCount; f = f->nextInList())
        faces.push_back(f);
    vx::vector<TopoMeshVertex> C;
    vx::vector<vx::vector<TopoMeshVertex>> L;
    for (TopoMeshFace f : faces) {
        int const n = getFaceOriginalSize(f);
        if (!collectSides(f, n, C, L)) continue;
        QuadJoiner(mesh, C, L).run();
    }

    quadSplitCheckHook1(mesh);
    quadSplitCheckHook2(mesh);
}

// Halves edges, cuts the marked faces by templates chosen from the old and new corner counts,
// triangulates the remainder and swaps edges. Face levels must be set beforehand. They count the
// rounds left, and the pieces of a template cut carry one less. The result is a running sum of
// template gains, and subdivideBigFaces only tests it against zero.
int subdivideBigFacesOnce(TopoMesh& mesh) {
    for (TopoMeshVertex v : mesh.vertices()) setVertexNew(v, false);
    for (TopoMeshFace f : mesh.faces()) setFaceOriginalSize(f, f->numVertices());

    // Halve the non-curve edges of the faces with rounds left.
    long long splitEdges = 0;
    for (TopoMeshEdge e = mesh.firstEdge(); e && splitEdges < kMaxSplitEdges; e = e->nextInList()) {
        if (isEdgeSplitBlocked(e)) continue;
        TopoMeshEdge const t = e->twin();
        // One face with rounds left is enough, so a neighbour at level 0 may also receive
        // midpoints; the triangulation step further down deals with it.
        if (!(getFaceSubdLevel(e->face()) > 0 || (t && getFaceSubdLevel(t->face()) > 0))) continue;
        if (getEdgeCurveType(e) != 0) continue;
        TopoMeshVertex const v =
            subdivideEdge(mesh, e, vxLinear::lerp(e->origin()->point(), e->destination()->point(), 0.5));
        if (!v) continue;
        setVertexNew(v, true);
        setVertexCorner(v, false);
        ++splitEdges;
    }

    // Cut the faces with rounds left by the templates.
    vx::vector<TopoMeshFace> faces;
    // Collected before cutting, so that pieces which inherit a positive level are not cut again
    // within this round.
    for (TopoMeshFace f : mesh.faces())
        if (getFaceSubdLevel(f) > 0) faces.push_back(f);
    vx::vector<TopoMeshVertex> corners;
    vx::vector<int> m;
    vx::vector<TopoMeshEdge> added;
    vx::vector<TopoMeshFace> produced;
    int s = 0;
    for (TopoMeshFace f : faces) {
        int const c = std::max(getFaceSubdLevel(f) - 1, 0);
        int const original = getFaceOriginalSize(f);
        newCornersOf(f, corners, m);
        int const n = static_cast<int>(corners.size());
        // A face that received no midpoint stays whole and keeps its level. It adds nothing to s,
        // so it cannot keep the rounds going by itself.
        if (m.empty()) continue;
        // Wraps positions round the loop, so the templates can count on from a midpoint without
        // bounds checks: in a loop of 5, position 4 + 2 is corner 1.
        auto at = [&corners, n](int position) { return corners[static_cast<std::size_t>(((position % n) + n) % n)]; };
        added.clear();
        auto join = [&](int x, int y) {
            if (TopoMeshEdge e = addEdge(mesh, at(x), at(y))) added.push_back(e);
        };
        int gain = 0;
        if (original == 4 && n == 5) {
            // The single midpoint is joined to the two corners not next to it, which gives three
            // triangles.
            join(m[0], m[0] + 2);
            join(m[0], m[0] + 3);
            gain = 3;
        } else if (original == 4 && n == 6 && m.size() >= 2) {
            join(m[0], m[1]);
            gain = 2;
        } else if (original == 4 && n == 7) {
            int i = 0;
            // Looks for the middle one of three midpoints: the others lie two places ahead and two
            // behind, and in a loop of 7 two behind is five ahead. The two joins cut off two
            // corner triangles and leave a pentagon for the triangulation below.
            for (int mj : m)
                if (isVertexNew(at(mj + 2)) && isVertexNew(at(mj + 5))) {
                    i = mj;
                    break;
                }
            join(i, i + 2);
            join(i, i + 5);
            gain = 3;
        } else if (original == 4 && n == 8 && m.size() >= 4) {
            TopoMeshVertex const m1 = at(m[1]);
            TopoMeshVertex const m3 = at(m[3]);
            // Opposite midpoints are joined, the new edge is halved at x, and x is joined to the
            // other two midpoints, so the quad becomes four quads around x.
            if (TopoMeshEdge e = addEdge(mesh, at(m[0]), at(m[2]))) {
                added.push_back(e);
                Point const mid = vxLinear::lerp(e->origin()->point(), e->destination()->point(), 0.5);
                if (TopoMeshVertex const x = subdivideEdge(mesh, e, mid)) {
                    setVertexNew(x, false);
                    added.push_back(e->next());
                    if (TopoMeshEdge g = addEdge(mesh, x, m1)) added.push_back(g);
                    if (TopoMeshEdge g = addEdge(mesh, x, m3)) added.push_back(g);
                }
            }
            gain = 4;
        } else if (original == 3 && n == 4) {
            join(m[0], m[0] + 2);
            gain = 2;
        } else if (original == 3 && n == 5 && m.size() >= 2) {
            join(m[0], m[1]);
            gain = 3;
        } else if (original == 3 && n == 6 && m.size() >= 3) {
            // The three midpoints are joined to each other, giving one inner and three corner
            // triangles.
            join(m[0], m[1]);
            join(m[1], m[2]);
            join(m[2], m[0]);
            gain = 4;
        }
        if (added.empty()) continue;
        produced.assign(1, f);
        for (TopoMeshEdge e : added) appendFacesOf(e, produced);
        // Lowering the level on f and on the faces beside the added edges is what counts the
        // rounds down. A level 1 face leaves pieces at 0 and adds nothing to s.
        for (TopoMeshFace g : produced) setFaceSubdLevel(g, c);
        if (c > 0) s += gain;
    }

    // Triangulate what is left above four corners, and the quads without rounds left. The walk
    // reaches the pieces of faces it split too.
    for (TopoMeshFace f : mesh.faces()) {
        int const n = f->numVertices();
        int const level = getFaceSubdLevel(f);
        // This also tidies unmarked neighbours: a level 0 triangle with two halved edges arrives
        // with five corners, one with a single halved edge as a quad. Quads with rounds left stay
        // quads, so the next round can use the quad templates.
        if (n > 4) {
            int const c = std::max(level - 1, 0);
            for (TopoMeshEdge e : triangulatePolygon(mesh, f)) {
                initializeEdgeMetadata(e);
                setFaceSubdLevel(e->face(), c);
                if (e->twin()) setFaceSubdLevel(e->twin()->face(), c);
            }
        } else if (n == 4 && level == 0) {
            if (TopoMeshEdge e = triangulateQuad(mesh, f)) {
                setFaceSubdLevel(e->face(), 0);
                if (e->twin()) setFaceSubdLevel(e->twin()->face(), 0);
            } else {
                logMessage("triangulate quad fail!\n");
            }
        }
    }

    // Comes after the triangulation because only edges between two triangles are swap candidates.
    swapEdge(mesh);
    meshCheckHook(mesh);
    return s;
}

void subdivideBigFaces(TopoMesh& mesh, float length, bool relax, float relaxStrength) {
    // Cleared first, so a rejected length leaves every face at 0 when the rounds below start.
    for (TopoMeshFace f : mesh.faces()) setFaceSubdLevel(f, 0);
    for (TopoMeshEdge e : mesh.edges()) setEdgeSubdLength(e, e->vector().length());

    double const L = length;
    if (!isPositiveFinite(L)) {
        logMessage("tess::subdivideBigFaces: edge length %f is not a positive number, no face is subdivided\n", L);
    } else {
        for (TopoMeshFace f : mesh.faces()) {
            double sum = 0.0;
            double smallest = HUGE_VAL;
            int count = 0;
            TopoMeshEdge const first = f->edge();
            TopoMeshEdge h = first;
            do {
                double const ratio = getEdgeSubdLength(h) / L;
                sum += ratio;
                smallest = std::min(smallest, ratio);
                ++count;
                h = h->next();
            } while (h != first);
            double const mean = sum / count;
            // The thresholds double because each round halves the edges. With length 10, sides of
            // 40, 40 and 30 have a mean ratio of 3.67 and get two rounds, which bring the mean to
            // about 0.92.
            int level = mean > 6.4 ? 3 : (mean > 3.2 ? 2 : (mean > 1.6 ? 1 : 0));
            // A single very short side vetoes subdivision: sides of 50, 50 and 2 against length 10
            // have a mean of 3.4, but the ratio 0.2 sets the level to 0.
            if (smallest < 0.25) level = 0;
            setFaceSubdLevel(f, level);
        }
    }

    for (int round = 0;; ++round) {
        // Asked only between rounds, so a cancelled pass leaves the mesh as the last full round
        // made it.
        if (cancelRequested()) break;
        if (round == kMaxSubdivisionRounds) {
            logMessage("tess::subdivideBigFaces: stopped after %d rounds\n", round);
            break;
        }
        int const s = subdivideBigFacesOnce(mesh);
        // The qualified name is needed because the bool parameter hides the function. Relaxing
        // before the exit test means the last round is relaxed too.
        if (relax) tess::relax(mesh, relaxStrength);
        if (s == 0) break;
    }
}

} // namespace tess
