/*
 * Gives mesh code its shared helpers: measures on points, lines and triangles, lookups around a
 * face or between two faces, and a few operations that edit, walk or export a half-edge mesh.
 * Corner and side numbers count from the face's edge() handle along next(), so number k names the
 * same place in the edge and vertex lookups only while that first edge stays put. Lookups answer
 * with a null handle when nothing matches. The face loops stop on returning to their first
 * half-edge, so the next() links of a face must form a closed ring. addEdge changes the mesh's
 * connectivity, and enumerateCollectionFaces overwrites the visited flags of its faces.
 */
#include "MeshUtilities.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <deque>
#include <string>

#include "ElementAttributeSlots.h"
#include "Log.h"

using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshEdgeVertexIterator;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;
using vxLinear::Point;
using vxLinear::Vector;

namespace {

// The longest border loop traceBorder lists: the start edge and 100 more.
constexpr int kMaxBorderEdges = 101;
// Rotations about one vertex while looking for the next border half-edge; a sound fan ends long
// before, a damaged one (twin links that never reach the boundary) is cut off here.
constexpr int kMaxFanTurns = 1 << 16;

// x / |x|, or the fallback when |x| < 1e-10.
Vector unitOr(Vector const& x, Vector const& fallback) {
    double const length = x.length();
    if (length < 1e-10) return fallback;
    return x / length;
}

// Whether the coordinate, in single precision, lies within 1e-6 of the integer k.
bool isNear(float x, float k) { return std::fabs(x - k) < 1e-6f; }

// The largest cosine of the three corner angles of the triangle (p, q, r); 1 when a side at a
// corner is shorter than 1e-6.
double largestCornerCosine(Point const& p, Point const& q, Point const& r) {
    // A larger cosine means a smaller angle, so this ranks triangles by their smallest angle
    // without calling acos: an equilateral triangle gives 0.5, a needle nearly 1.
    Point const corners[3] = {p, q, r};
    double largest = -1.0;
    for (int k = 0; k < 3; ++k) {
        Vector s1 = corners[(k + 1) % 3] - corners[k];
        Vector s2 = corners[(k + 2) % 3] - corners[k];
        double const l1 = s1.length();
        double const l2 = s2.length();
        // 1 is the cosine of a zero angle, so a collapsed triangle ranks as the worst possible and
        // no division by a tiny length takes place.
        if (l1 < 1e-6 || l2 < 1e-6) return 1.0;
        largest = std::max(largest, vxLinear::dot(s1 / l1, s2 / l2));
    }
    return largest;
}

// The corner test of addEdge for a candidate face with normal n. At each end x of the chord x-y,
// with p the side leaving x, q the side from x to the previous corner and u the direction from x
// to y, all turns measured about n: at a convex corner (c = p x q along n) u must lie between p
// and q; at a reflex corner u must lie within a half turn counter-clockwise of p and within a half
// turn clockwise of q. A chord that leaves the face at either end fails; at a reflex corner some
// chords that stay inside fail as well, and addEdge then refuses, which its callers handle.
bool cornerTestPasses(TopoMeshFace face, TopoMeshVertex a, TopoMeshVertex b, Vector const& n) {
    // The chord is tested from both ends, because it can leave one corner into the face and still
    // reach the other from outside.
    TopoMeshVertex const ends[2][2] = {{a, b}, {b, a}};
    for (auto const& [x, y] : ends) {
        TopoMeshEdge const h = TopoMeshFace::adjacent(face, x);
        if (!h) return false;
        Vector const u = unitOr(y->point() - x->point(), n);
        Vector const p = h->vector();
        Vector const q = -h->prev()->vector();
        // At a straight corner p and q are opposite and their cross product vanishes; c then falls
        // back to n and the corner counts as convex. With p = (1,0,0), q = (-1,0,0), n = +z and u
        // = (0,1,0), both s1 and s2 come out as 1 and the chord passes.
        Vector const c = unitOr(vxLinear::cross(p, q), n);
        double const s1 = vxLinear::dot(unitOr(vxLinear::cross(p, u), n), c);
        double const s2 = vxLinear::dot(unitOr(vxLinear::cross(u, q), n), c);
        if (vxLinear::dot(c, n) >= 0.0) {
            if (s1 < 0.0 || s2 < 0.0) return false;
        } else {
            // Here c points against n, so a positive value is a clockwise turn about n, and the
            // signs are the reverse of the convex case. A chord running along p or q has a zero
            // cross product, which unitOr turns into n, and so passes that half of the test in
            // either case.
            if (s1 > 0.0 || s2 > 0.0) return false;
        }
    }
    return true;
}

// Appends v as "%f" writes it in the "C" locale.
void putFixed(std::string& text, double v) {
    // The largest double has 309 digits before the point; with sign, point and six decimals that
    // is 317 characters, so the conversion always fits. to_chars writes no terminating zero, hence
    // the append up to result.ptr.
    char buffer[400];
    auto const result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 6);
    text.append(buffer, result.ptr);
}

void putInt(std::string& text, int v) {
    char buffer[16];
    auto const result = std::to_chars(buffer, buffer + sizeof buffer, v);
    text.append(buffer, result.ptr);
}

} // namespace

// =============================================================================================
// Point and line geometry

void projectPointToLine(Point const& p, Point const& a, Point const& b, double& t, double& distance) {
    // The line is endless: t is 0 at a and 1 at b and is not clamped to the segment. For a =
    // (0,0,0), b = (4,0,0), p = (1,3,0), t is 4/16 = 0.25 and the distance is 3.
    Vector const d = b - a;
    double const length2 = d.length2();
    // With a and b equal there is no direction to divide by; any t then gives the same foot, and
    // the distance is that to the single point.
    if (length2 == 0.0) {
        t = 1.0;
        distance = (p - a).length();
        return;
    }
    t = vxLinear::dot(p - a, d) / length2;
    distance = ((a + t * d) - p).length();
}

void projectPointToLine(Point const& p, Point const& a, Point const& b, Point& foot) {
    double t = 0.0;
    double distance = 0.0;
    projectPointToLine(p, a, b, t, distance);
    foot = a + t * (b - a);
}

double intersectParameter(Point const& a, Point const& b, Point const& c, Point const& d) {
    double tc = 0.0, dc = 0.0, td = 0.0, dd = 0.0;
    projectPointToLine(c, a, b, tc, dc);
    projectPointToLine(d, a, b, td, dd);
    // When c and d both lie practically on the line, the quotient below would approach 0/0; the
    // middle of their two projections stands in.
    if (dc + dd < 1e-5) return (tc + td) / 2.0;
    return tc + (td - tc) * dc / (dc + dd);
}

// The point lies on the line through a and b, possibly beyond either end, since the parameter is
// not clamped.
Point intersectPosition(Point const& a, Point const& b, Point const& c, Point const& d) {
    double const t = intersectParameter(a, b, c, d);
    return a + t * (b - a);
}

Point edgePosition(TopoMeshEdge e, float t) { return e->origin()->point() + double(t) * e->vector(); }

Point edgeMidPosition(TopoMeshEdge e) { return edgePosition(e, 0.5f); }

// =============================================================================================
// Corners and sides of one face

TopoMeshEdge triFaceEdge(TopoMeshFace f, int k) {
    // On a triangle prev() is the same half-edge as two steps of next(). The face is not checked
    // to be a triangle, and a k outside 0 to 2 gives null.
    TopoMeshEdge const first = f->edge();
    switch (k) {
    case 0: return first;
    case 1: return first->next();
    case 2: return first->prev();
    default: return {};
    }
}

TopoMeshVertex triFaceVertex(TopoMeshFace f, int k) {
    TopoMeshEdge const e = triFaceEdge(f, k);
    return e ? e->origin() : TopoMeshVertex();
}

TopoMeshEdge quadFaceEdge(TopoMeshFace f, int k) {
    TopoMeshEdge const first = f->edge();
    switch (k) {
    case 0: return first;
    case 1: return first->next();
    case 2: return first->next()->next();
    case 3: return first->prev();
    default: return {};
    }
}

TopoMeshVertex quadFaceVertex(TopoMeshFace f, int k) {
    TopoMeshEdge const e = quadFaceEdge(f, k);
    return e ? e->origin() : TopoMeshVertex();
}

// The corners go round as (0,0), (1,0), (1,1), (0,1) for k = 0 to 3. Coordinates within 1e-6 of a
// corner count as that corner; any other point, such as (0.5, 0), gives null, which tells the
// caller that it is not a corner.
TopoMeshVertex quadCornerVertex(TopoMeshFace f, float u, float v) {
    if (isNear(u, 0.0f) && isNear(v, 0.0f)) return quadFaceVertex(f, 0);
    if (isNear(u, 1.0f) && isNear(v, 0.0f)) return quadFaceVertex(f, 1);
    if (isNear(u, 1.0f) && isNear(v, 1.0f)) return quadFaceVertex(f, 2);
    if (isNear(u, 0.0f) && isNear(v, 1.0f)) return quadFaceVertex(f, 3);
    return {};
}

// The weights are barycentric: corner k is the place where weight k is 1 and the other two are 0.
TopoMeshVertex triCornerVertex(TopoMeshFace f, float a, float b, float c) {
    if (isNear(a, 1.0f) && isNear(b, 0.0f) && isNear(c, 0.0f)) return triFaceVertex(f, 0);
    if (isNear(a, 0.0f) && isNear(b, 1.0f) && isNear(c, 0.0f)) return triFaceVertex(f, 1);
    if (isNear(a, 0.0f) && isNear(b, 0.0f) && isNear(c, 1.0f)) return triFaceVertex(f, 2);
    return {};
}

vx::vector<TopoMeshVertex> faceVertices(TopoMeshFace f) {
    vx::vector<TopoMeshVertex> corners;
    TopoMeshEdge const first = f->edge();
    TopoMeshEdge h = first;
    do {
        corners.push_back(h->origin());
        h = h->next();
    } while (h != first);
    return corners;
}

// Same order as faceVertices, so entry i here is the half-edge that leaves entry i there.
vx::vector<TopoMeshEdge> faceEdges(TopoMeshFace f) {
    vx::vector<TopoMeshEdge> edges;
    TopoMeshEdge const first = f->edge();
    TopoMeshEdge h = first;
    do {
        edges.push_back(h);
        h = h->next();
    } while (h != first);
    return edges;
}

TopoMeshEdge faceBoundaryEdge(TopoMeshFace f) {
    TopoMeshEdge const first = f->edge();
    TopoMeshEdge h = first;
    do {
        if (!h->twin()) return h;
        h = h->next();
    } while (h != first);
    return {};
}

// A face can touch the boundary at a single corner without having a boundary side, so this may
// find a vertex where faceBoundaryEdge finds nothing.
TopoMeshVertex faceBoundaryVertex(TopoMeshFace f) {
    TopoMeshEdge const first = f->edge();
    TopoMeshEdge h = first;
    do {
        if (h->origin()->onBoundary()) return h->origin();
        h = h->next();
    } while (h != first);
    return {};
}

// The whole fan of v is walked and the last match kept; null means that no half-edge in the fan
// belongs to f.
TopoMeshEdge outgingEdge(TopoMeshVertex v, TopoMeshFace f) {
    TopoMeshEdge found;
    TopoMeshEdgeVertexIterator it(v);
    for (TopoMeshEdge h = it.get(); h; h = it.next())
        if (h->face() == f) found = h;
    return found;
}

// =============================================================================================
// Two faces

TopoMeshEdge sharedVertex(TopoMeshFace f, TopoMeshFace g) {
    // The corners of g are tried in g's order, but the half-edge returned belongs to f and leaves
    // the shared vertex.
    TopoMeshEdge const first = g->edge();
    TopoMeshEdge h = first;
    do {
        if (TopoMeshEdge const inF = TopoMeshFace::adjacent(f, h->origin())) return inF;
        h = h->next();
    } while (h != first);
    return {};
}

// The result is a half-edge of f. Where the two faces share several sides, the last one counted
// from f->edge() wins; sharedEdges lists them all.
TopoMeshEdge sharedEdge(TopoMeshFace f, TopoMeshFace g) {
    TopoMeshEdge found;
    TopoMeshEdge const first = f->edge();
    TopoMeshEdge h = first;
    do {
        if (h->twin() && h->twin()->face() == g) found = h;
        h = h->next();
    } while (h != first);
    return found ? found : TopoMeshFace::adjacent(f, g);
}

vx::vector<TopoMeshEdge> sharedEdges(TopoMeshFace f, TopoMeshFace g) {
    vx::vector<TopoMeshEdge> shared;
    TopoMeshEdge const first = f->edge();
    TopoMeshEdge h = first;
    do {
        if (h->twin() && h->twin()->face() == g) shared.push_back(h);
        h = h->next();
    } while (h != first);
    return shared;
}

// =============================================================================================
// Normals, angles and lengths

Vector triNormal(Point const& p0, Point const& p1, Point const& p2) { return vxLinear::cross(p1 - p0, p2 - p1); }

// The length is twice the triangle's area, not 1. In exact arithmetic the three cross products are
// equal, so the later pairs only help against rounding. The bound is absolute: a right triangle
// with legs of 0.001 gives about 1e-6, fails it each time and gets the third product, still with a
// usable direction.
Vector triFaceNormal(TopoMeshFace f) {
    auto tiny = [](Vector const& n) { return std::fabs(n.x) < 1e-5 && std::fabs(n.y) < 1e-5 && std::fabs(n.z) < 1e-5; };
    TopoMeshEdge const e0 = f->edge();
    TopoMeshEdge const e1 = e0->next();
    TopoMeshEdge const e2 = e1->next();
    Vector const v0 = e0->vector(), v1 = e1->vector(), v2 = e2->vector();
    Vector n = vxLinear::cross(v0, v1);
    if (tiny(n)) n = vxLinear::cross(v1, v2);
    if (tiny(n)) n = vxLinear::cross(v2, v0);
    return n;
}

Vector triFaceNormalNormalized(TopoMeshFace f) {
    vxLinear::Normal const n(triFaceNormal(f));
    return n.isValid() ? Vector(n) : Vector();
}

// Newell's sum over the sides, which also serves concave and slightly warped faces because no
// single corner decides the direction. The unit square run counter-clockwise in the xy plane adds
// up to (0, 0, 2), twice its area, and normalizes to +z.
Vector faceNormal(TopoMeshFace f) {
    Vector n;
    TopoMeshEdge const first = f->edge();
    TopoMeshEdge h = first;
    do {
        Point const& pi = h->origin()->point();
        Point const& pj = h->next()->origin()->point();
        n.x += (pi.y - pj.y) * (pi.z + pj.z);
        n.y += (pi.z - pj.z) * (pi.x + pj.x);
        n.z += (pi.x - pj.x) * (pi.y + pj.y);
        h = h->next();
    } while (h != first);
    n.normalize();
    return n;
}

// This is the angle between the two normals, so coplanar neighbours give 0 and a cube's edge 90. A
// boundary edge gives 0 as if flat, and a triangle without a valid normal has a zero vector here,
// which gives 90.
double dihedralAngleInDeg(TopoMeshEdge e) {
    TopoMeshEdge const t = e->twin();
    if (!t) return 0.0;
    double const c = vxLinear::dot(triFaceNormalNormalized(t->face()), triFaceNormalNormalized(e->face()));
    // Rounding can push the product of two unit vectors just past 1, where acos would return NaN.
    return std::acos(std::clamp(c, -1.0, 1.0)) * 180.0 / M_PI;
}

double averageEdgeLength(TopoMeshVertex v) {
    double sum = 0.0;
    int count = 0;
    TopoMeshEdgeVertexIterator it(v);
    for (TopoMeshEdge h = it.get(); h; h = it.next()) {
        sum += h->vector().length();
        ++count;
    }
    return count ? sum / count : 0.0;
}

double averageEdgeLength(TopoMesh const& mesh) {
    double sum = 0.0;
    int count = 0;
    for (TopoMeshEdge h : mesh.edges()) {
        sum += h->vector().length();
        ++count;
    }
    // An empty mesh has no mean; 0 keeps a NaN out of the sizes derived from it.
    return count ? sum / count : 0.0;
}

// =============================================================================================
// Edges and walks

void initializeEdgeMetadata(TopoMeshEdge e) {
    setEdgeSwappable(e, true);
    setEdgeCurveType(e, 0);
    setEdgeLabel(e, -1);
    setEdgeSubdLevel(e, 0);
}

// Joins a and b by an edge, splitting a face that holds both. An edge already there is returned as
// it is, with its metadata untouched, and may run from b to a. Null means that no face could be
// split.
TopoMeshEdge addEdge(TopoMesh& mesh, TopoMeshVertex a, TopoMeshVertex b) {
    if (!a || !b) return {};
    if (TopoMeshEdge const e = TopoMesh::findEdge(a, b)) return e;
    if (TopoMeshEdge const e = TopoMesh::findEdge(b, a)) return e;

    // The faces around a that hold b and have more than 3 corners, in fan order from the fan's
    // first edge.
    vx::vector<TopoMeshFace> candidates;
    TopoMeshEdgeVertexIterator it(a);
    // The order of the candidates matters, since the first to pass the corner test is split.
    if (a->onBoundary()) it.resetFirstEdge();
    for (TopoMeshEdge h = it.get(); h; h = it.next()) {
        TopoMeshFace const face = h->face();
        if (TopoMeshFace::adjacent(face, b) && face->numVertices() > 3) candidates.push_back(face);
    }
    if (candidates.empty()) return {};

    TopoMeshFace chosen;
    // A single candidate is taken without the corner test; the test only chooses between several
    // faces that hold both vertices.
    if (candidates.size() == 1) {
        chosen = candidates.front();
    } else {
        for (TopoMeshFace face : candidates) {
            if (cornerTestPasses(face, a, b, faceNormal(face))) {
                chosen = face;
                break;
            }
        }
        if (!chosen) return {};
    }

    TopoMeshEdge const e = mesh.subdivideFace(chosen, a, b);
    if (e) initializeEdgeMetadata(e);
    return e;
}

// Lists the boundary loop starting with e. If e is null or has a twin, out keeps its old content;
// otherwise it is replaced, even when the walk breaks off, and then holds the part found so far.
void traceBorder(TopoMeshEdge e, vx::list<TopoMeshEdge>& out) {
    if (!e || e->twin()) return;
    vx::list<TopoMeshEdge> loop{e};
    char const* problem = nullptr;
    TopoMeshEdge g = e;
    for (;;) {
        // The boundary half-edge leaving g's destination: rotate backward about it until the
        // half-edge has no twin.
        TopoMeshEdge const start = g->next();
        TopoMeshEdge h = start;
        for (int turns = 0; h && h->twin(); ++turns) {
            // twin()->next() is the next half-edge leaving the same vertex, so the rotation stays
            // at g's destination. Coming back to the start means that the fan is closed and has no
            // boundary half-edge.
            h = h->twin()->next();
            if (h == start || turns >= kMaxFanTurns) {
                h = TopoMeshEdge();
                break;
            }
        }
        if (!h) {
            problem = "no boundary half-edge follows";
            break;
        }
        // Closing is tested before the length limit, so a loop of exactly 101 half-edges still
        // ends without a message.
        if (h == e) break;
        if (int(loop.size()) >= kMaxBorderEdges) {
            problem = "the loop is longer than the walk may go";
            break;
        }
        if (std::find(loop.begin(), loop.end(), h) != loop.end()) {
            problem = "it ran into itself";
            break;
        }
        loop.push_back(h);
        g = h;
    }
    if (problem)
        logMessage("traceBorder: the border walk stopped after %d half-edges without closing: %s\n",
                   int(loop.size()), problem);
    out = std::move(loop);
}

// Appends to out the faces connected to start across shared edges, nearest first; out is not
// cleared beforehand. The flags stay set afterwards and mark that connected part. With a null
// start they are all cleared and out stays unchanged.
void enumerateCollectionFaces(TopoMesh& mesh, TopoMeshFace start, vx::list<TopoMeshFace>& out) {
    for (TopoMeshFace f : mesh.faces()) setFaceVisited(f, false);
    if (!start) return;
    setFaceVisited(start, true);
    out.push_back(start);
    std::deque<TopoMeshFace> queue{start};
    while (!queue.empty()) {
        TopoMeshFace const f = queue.front();
        queue.pop_front();
        TopoMeshEdge const first = f->edge();
        TopoMeshEdge h = first;
        do {
            if (TopoMeshEdge const t = h->twin()) {
                TopoMeshFace const g = t->face();
                if (!isFaceVisited(g)) {
                    // Marking a face when it is queued, not when it is taken out, keeps a face
                    // reached from two neighbours from being listed twice.
                    setFaceVisited(g, true);
                    queue.push_back(g);
                    out.push_back(g);
                }
            }
            h = h->next();
        } while (h != first);
    }
}

// Without a path, or when the file cannot be opened, it returns silently. Coordinates are written
// with six decimals, so finer detail is lost.
void writeOutObjFile(TopoMesh const& mesh, char const* path) {
    if (!path) return;
    std::FILE* file = std::fopen(path, "w");
    if (!file) return;

    std::string text = "#Wavefront .OBJ format\n# Saved by tess OBJ code.\n\ng\n";
    vx::hash_map<TopoMeshVertex, int> number;
    number.reserve(std::size_t(mesh.numVertices()));
    int next = 0;
    for (TopoMeshVertex v : mesh.vertices()) {
        number.emplace(v, next++);
        Point const& p = v->point();
        text += "v ";
        putFixed(text, p.x);
        text += ' ';
        putFixed(text, p.y);
        text += ' ';
        putFixed(text, p.z);
        text += '\n';
    }
    text += "# ";
    putInt(text, mesh.numVertices());
    text += " vertices.\n\n";
    for (TopoMeshFace f : mesh.faces()) {
        text += "f ";
        TopoMeshEdge const first = f->edge();
        TopoMeshEdge h = first;
        do {
            auto const found = number.find(h->origin());
            // OBJ counts vertices from 1 while the map counts from 0. A corner that is not among
            // the mesh's vertices is written as 0, which is no valid OBJ index.
            putInt(text, found != number.end() ? found->second + 1 : 0);
            text += ' ';
            h = h->next();
        } while (h != first);
        text += '\n';
        // Face text goes out in pieces of about 1 MB; the vertex lines have all been gathered in
        // memory before the first piece.
        if (text.size() > (1u << 20)) {
            std::fwrite(text.data(), 1, text.size(), file);
            text.clear();
        }
    }
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

// Tells whether replacing the side A-B by C-D raises the smallest angle of the two triangles; the
// mesh is not changed. For A = (0,0), B = (4,0), C = (2,1), D = (2,-1) the largest cosine falls
// from 0.894 to 0.6, the smallest angle grows from about 27 to 53 degrees, and the answer is true.
bool flipImprovesMinAngle(TopoMesh const& mesh, TopoMeshEdge e) {
    if (!e || !e->twin()) return false;
    TopoMeshEdge const t = e->twin();
    if (e->face() == t->face() || e->face()->numVertices() != 3 || t->face()->numVertices() != 3) return false;
    Point const& A = e->origin()->point();
    Point const& B = e->destination()->point();
    TopoMeshVertex const c = e->prev()->origin();
    TopoMeshVertex const d = t->prev()->origin();
    Point const& C = c->point();
    Point const& D = d->point();

    // The two triangles the swap makes must not fold against each other.
    Vector u1 = D - C, u2 = B - C, u3 = A - C;
    // The normals of the new triangles may differ by at most 60 degrees (cosine 0.5). This also
    // refuses a concave quad, where C-D runs outside and one triangle turns over. With a spoke
    // shorter than 1e-5 or an invalid normal the fold test is skipped and the angles alone decide.
    if (u1.length2() >= 1e-10 && u2.length2() >= 1e-10 && u3.length2() >= 1e-10) {
        u1.normalize();
        u2.normalize();
        u3.normalize();
        vxLinear::Normal const n1(vxLinear::cross(u1, u2));
        vxLinear::Normal const n2(vxLinear::cross(u3, u1));
        if (n1.isValid() && n2.isValid() && vxLinear::dot(n1, n2) < 0.5) return false;
    }
    // If C and D are already joined elsewhere, the swap would put a second edge between the same
    // two vertices.
    if (TopoMesh::findEdge(c, d) || TopoMesh::findEdge(d, c)) return false;

    double const before = std::max(largestCornerCosine(A, B, C), largestCornerCosine(A, B, D));
    double const after = std::max(largestCornerCosine(A, D, C), largestCornerCosine(B, C, D));
    // The margin keeps ties as they are: both diagonals of a square give 0.7071, and without it
    // rounding could make each look better than the other, so that repeated passes swap back and
    // forth.
    return before > after + 1e-5;
}

void meshCheckHook(TopoMesh&) {}
void quadSplitCheckHook1(TopoMesh&) {}
void quadSplitCheckHook2(TopoMesh&) {}

vx::vector<TopoMeshVertex> meshVertexList(TopoMesh const& mesh) {
    vx::vector<TopoMeshVertex> list;
    // A negative count cast to size_t would ask for a huge reservation, so it is raised to 0
    // first. The list is a snapshot: elements added to the mesh later do not appear in it.
    list.reserve(static_cast<std::size_t>(std::max(mesh.numVertices(), 0)));
    for (TopoMeshVertex v : mesh.vertices()) list.push_back(v);
    return list;
}

vx::vector<TopoMeshEdge> meshEdgeList(TopoMesh const& mesh) {
    vx::vector<TopoMeshEdge> list;
    list.reserve(static_cast<std::size_t>(std::max(mesh.numEdges(), 0)));
    for (TopoMeshEdge e : mesh.edges()) list.push_back(e);
    return list;
}

vx::vector<TopoMeshFace> meshFaceList(TopoMesh const& mesh) {
    vx::vector<TopoMeshFace> list;
    list.reserve(static_cast<std::size_t>(std::max(mesh.numFaces(), 0)));
    for (TopoMeshFace f : mesh.faces()) list.push_back(f);
    return list;
}
