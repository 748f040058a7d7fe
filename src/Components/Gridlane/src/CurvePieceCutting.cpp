#include "CurvePieceCutting.h"

#include <cmath>

#include "Log.h"
#include "MeshUtilities.h"
#include "VertexOrigin.h"

using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxGeom::TopoMeshVertex;
using vxLinear::Point;
using vxLinear::Vector;

namespace cc {

namespace {

// A half-edge between a and b, preferring the one whose face is `face`; null when a and b are not
// joined.
TopoMeshEdge edgeBetween(TopoMeshVertex a, TopoMeshVertex b, TopoMeshFace face = {}) {
    if (!a || !b) return {};
    TopoMeshEdge e = TopoMesh::findEdge(a, b);
    if (!e) e = TopoMesh::findEdge(b, a);
    if (!e) return {};
    if (face && e->face() != face && e->twin() && e->twin()->face() == face) return e->twin();
    return e;
}

// The half-edge of e that lies in face, when one does; e otherwise.
TopoMeshEdge inFace(TopoMeshEdge e, TopoMeshFace face) {
    if (!e) return e;
    if (e->face() == face) return e;
    if (e->twin() && e->twin()->face() == face) return e->twin();
    return e;
}

// The origin data of curve point i: input face, local coordinates and position.
struct PointOrigin {
    int face = -1;
    Vector uv;
    Point position;
};
PointOrigin originOf(CurvePoints const& curve, int i) {
    PointOrigin o;
    TopoPoint const& p = curve[std::size_t(i)];
    float u = 0.0f, v = 0.0f;
    p.getOriginInfo(o.face, u, v);
    o.uv = Vector(double(u), double(v), 0.0);
    o.position = p.pos();
    return o;
}

// Whether the path from a through the points X to b runs along the segment a-b: every point lies
// within kAlongEdgeTolerance of the segment's length from its line.
constexpr double kAlongEdgeTolerance = 1e-4;
bool runsAlongEdge(Point const& a, Point const& b, vx::vector<Point> const& X) {
    double const length = vxLinear::distance(a, b);
    for (Point const& x : X) {
        double t = 0.0, distance = 0.0;
        projectPointToLine(x, a, b, t, distance);
        if (!(distance <= kAlongEdgeTolerance * length)) return false;
    }
    return true;
}

bool indicesValid(CurvePoints const& curve, vx::vector<int> const& indices) {
    for (int i : indices)
        if (i < 0 || i >= static_cast<int>(curve.size())) return false;
    return true;
}

// Origins between the vertex a and curve point i, at weight t from a.
void originBetweenVertexAndPoint(TopoMeshVertex w, TopoMeshVertex a, CurvePoints const& curve, int i, double t) {
    PointOrigin const o = originOf(curve, i);
    setVertexOriginBetweenVertexAndPoint(w, a, o.face, o.uv, o.position, t);
}

void originBetweenPointAndVertex(TopoMeshVertex w, CurvePoints const& curve, int i, TopoMeshVertex b, double t) {
    PointOrigin const o = originOf(curve, i);
    setVertexOriginBetweenPointAndVertex(w, o.face, o.uv, o.position, b, t);
}

void originBetweenPoints(TopoMeshVertex w, CurvePoints const& curve, int i0, int i1, double t) {
    PointOrigin const o0 = originOf(curve, i0);
    PointOrigin const o1 = originOf(curve, i1);
    setVertexOriginBetweenPoints(w, o0.face, o0.uv, o0.position, o1.uv, o1.position, t);
}

} // namespace

// =============================================================================================
// Origins of cut vertices

void setCutVertexOrigin(CurvePoints const& curve, TopoMeshVertex start, vx::vector<int> const& indices,
                        TopoMeshVertex end, double t, TopoMeshVertex w) {
    if (!w) return;
    if (indices.empty() || !indicesValid(curve, indices)) {
        setVertexOriginIfEnabled(w, start, end);
        return;
    }
    // A list that runs over the end of a closed curve is located piece by piece.
    for (std::size_t k = 1; k < indices.size(); ++k)
        if (indices[k] < indices[k - 1]) {
            setCutVertexOriginWrapped(curve, start, indices, end, t, w);
            return;
        }
    int const first = indices.front();
    int const last = indices.back();
    if (t < double(first)) {
        double const weight = first == 0 ? t + 1.0 : t - std::floor(t);
        originBetweenVertexAndPoint(w, start, curve, first, weight);
    } else if (t > double(last)) {
        originBetweenPointAndVertex(w, curve, last, end, t - double(last));
    } else {
        int const i0 = static_cast<int>(std::floor(t));
        int const i1 = static_cast<int>(std::ceil(t));
        originBetweenPoints(w, curve, i0, i1, t - double(i0));
    }
}

void setCutVertexOriginWrapped(CurvePoints const& curve, TopoMeshVertex start, vx::vector<int> const& indices,
                               TopoMeshVertex end, double t, TopoMeshVertex w) {
    if (!w) return;
    if (indices.empty() || !indicesValid(curve, indices)) {
        setVertexOriginIfEnabled(w, start, end);
        return;
    }
    int const first = indices.front();
    int const last = indices.back();
    double const base = std::floor(t);
    double const fraction = t - base;
    int const leg = static_cast<int>(base);
    // Between the start vertex and the first point (a parameter in (first - 1, first)).
    if (t < double(first) && leg + 1 == first) {
        originBetweenVertexAndPoint(w, start, curve, first, first == 0 ? t + 1.0 : fraction);
        return;
    }
    // Between the last point and the end vertex.
    if (t > double(last) && leg == last) {
        originBetweenPointAndVertex(w, curve, last, end, t - double(last));
        return;
    }
    // On the segment that leaves point `leg` towards the index that follows it in the list (past
    // the curve's last point this is point 0).
    for (std::size_t k = 0; k < indices.size(); ++k) {
        if (indices[k] != leg) continue;
        int const next = k + 1 < indices.size() ? indices[k + 1] : leg;
        originBetweenPoints(w, curve, leg, next, fraction);
        return;
    }
    // A parameter outside the piece: the nearest end of the list.
    if (t < double(first))
        originBetweenVertexAndPoint(w, start, curve, first, fraction);
    else
        originBetweenPointAndVertex(w, curve, last, end, t - double(last));
}

// =============================================================================================
// Resampling

namespace {

// Places positions every d along one leg of the path. carry is the distance walked since the last
// placed position; it is updated for the leg.
struct PathSampler {
    double d = 0.0;
    double carry = 0.0;
    std::size_t cap = 0;
    vx::vector<Point>* N = nullptr;
    vx::vector<double>* T = nullptr;

    // parameter(fraction) gives T of a position at that fraction of the leg.
    template <class Param> void leg(Point const& from, Point const& to, double length, Param parameter) {
        Vector direction = to - from;
        if (length > 0.0) direction /= length;
        double offset = d - carry;
        double lastOffset = -1.0;
        while (offset <= length && N->size() < cap) {
            double fraction = offset / length;
            if (fraction < 0.0 && fraction > -1e-6) fraction = 0.0;
            if (fraction > 1.0 && fraction < 1.0 + 1e-6) fraction = 1.0;
            N->push_back(from + direction * offset);
            T->push_back(parameter(fraction));
            lastOffset = offset;
            offset += d;
        }
        carry = lastOffset >= 0.0 ? length - lastOffset : carry + length;
    }

    // Takes point x with parameter tx exactly: it replaces the last position when that lies less
    // than d / 2 before it (and may be replaced), else it is appended. Returns its place in N.
    int keep(Point const& x, double tx, int protectedIndex) {
        bool const replace = carry < d * 0.5 && !N->empty() && static_cast<int>(N->size()) - 1 != protectedIndex;
        if (replace) {
            N->back() = x;
            T->back() = tx;
        } else {
            N->push_back(x);
            T->push_back(tx);
        }
        carry = 0.0;
        return static_cast<int>(N->size()) - 1;
    }
};

} // namespace

void resampleFacePath(TopoMeshVertex start, CurvePoints const& curve, vx::vector<int> const& indices,
                      vx::vector<Point> const& X, TopoMeshVertex end, float spacing, bool keepFirst, bool keepLast,
                      int& firstIndex, int& lastIndex, vx::vector<Point>& N, vx::vector<double>& T) {
    if (!start || !end || X.size() != indices.size()) return;
    Point const S = start->point();
    Point const E = end->point();
    double const s = double(spacing);

    double length = 0.0;
    if (X.empty()) {
        length = vxLinear::distance(S, E);
    } else {
        length = vxLinear::distance(S, X.front());
        for (std::size_t k = 0; k + 1 < X.size(); ++k) length += vxLinear::distance(X[k], X[k + 1]);
        length += vxLinear::distance(X.back(), E);
    }
    bool const keepLastToo = keepLast && !X.empty() && (!keepFirst || X.size() > 1);

    if (!(s > 0.0) || !(length >= s)) {
        if (keepFirst && !X.empty()) {
            N.push_back(X.front());
            T.push_back(double(indices.front()));
            firstIndex = static_cast<int>(N.size()) - 1;
        }
        if (keepLastToo) {
            N.push_back(X.back());
            T.push_back(double(indices.back()));
            lastIndex = static_cast<int>(N.size()) - 1;
        }
        return;
    }

    double parts = std::floor(length / s + 1.0);
    if (!(parts <= double(kMaxResampleParts))) {
        logMessage("## Feature cutting - a curve piece of length %f would take %.0f parts at spacing %f; it is cut "
                   "into %d.\n",
                   length, parts, s, kMaxResampleParts);
        parts = double(kMaxResampleParts);
    }
    PathSampler sampler;
    sampler.d = length / parts;
    sampler.cap = N.size() + std::size_t(parts) + 4;
    sampler.N = &N;
    sampler.T = &T;
    std::size_t const base = N.size();

    if (!X.empty()) {
        double const first = double(indices.front());
        double const firstLeg = vxLinear::distance(S, X.front());
        if (firstLeg < 1e-6) {
            firstIndex = -1;
            sampler.carry += firstLeg;
        } else {
            sampler.leg(S, X.front(), firstLeg, [&](double f) { return first - 1.0 + f; });
            if (keepFirst) firstIndex = sampler.keep(X.front(), first, -1);
        }
        for (std::size_t k = 0; k + 1 < X.size(); ++k) {
            double const from = double(indices[k]);
            sampler.leg(X[k], X[k + 1], vxLinear::distance(X[k], X[k + 1]), [&](double f) { return from + f; });
        }
        if (keepLastToo) lastIndex = sampler.keep(X.back(), double(indices.back()), keepFirst ? firstIndex : -1);
    }
    Point const legStart = X.empty() ? S : X.back();
    double const lastLeg = vxLinear::distance(legStart, E);
    if (lastLeg >= 1e-6) {
        double const from = X.empty() ? -1.0 : double(indices.back());
        sampler.leg(legStart, E, lastLeg, [&](double f) { return from + f; });
    } else {
        sampler.carry += lastLeg;
    }

    // A position on the end vertex is no new vertex.
    if (N.size() > base && float(sampler.carry) < 1e-4f) {
        int const removed = static_cast<int>(N.size()) - 1;
        N.pop_back();
        T.pop_back();
        if (firstIndex == removed) firstIndex = -1;
        if (lastIndex == removed) lastIndex = static_cast<int>(N.size());
    }
}

// =============================================================================================
// One piece

void cutFaceAlongSegment(TopoMesh* mesh, CCParameter parameter, TopoMeshFace face, vx::vector<FaceSegment> const& pieces,
                         vx::list<TopoMeshEdge>& out) {
    if (!mesh || !face || pieces.empty()) return;
    FaceSegment const& piece = pieces.front();
    if (!piece.complete() || !piece.curve || piece.start == piece.end) return;
    CurvePoints const& curve = *piece.curve;
    if (!indicesValid(curve, piece.pointIndices)) return;
    TopoMeshVertex const a = piece.start;
    TopoMeshVertex const b = piece.end;

    vx::vector<Point> X;
    X.reserve(piece.pointIndices.size());
    for (int i : piece.pointIndices) X.push_back(curve[std::size_t(i)].pos());

    TopoMeshEdge const existing = edgeBetween(a, b, face);
    if (existing && runsAlongEdge(a->point(), b->point(), X)) {
        // The piece runs along an edge the mesh has already: that edge is the cut. (Placing new
        // vertices on it would add a second chain on top of the edge, with faces of no area
        // between the two.)
        TopoMeshEdge const ab = TopoMesh::findEdge(a, b);
        out.push_back(ab ? ab : existing);
        return;
    }

    // 1. The positions of the new vertices and their curve parameters.
    vx::vector<Point> N;
    vx::vector<double> T;
    int firstReported = -1;
    int lastReported = 0;
    bool const startExtended = piece.startExtended == 1;
    bool const endExtended = piece.endExtended == 1;
    bool const resampling = parameter.resample != 0 && std::isfinite(parameter.spacing) && parameter.spacing >= 1e-5;
    if (!resampling) {
        if (startExtended && !piece.closed && !X.empty()) {
            N.push_back(X.front());
            T.push_back(double(piece.pointIndices.front()));
        }
        int lastPosition = -1;
        if (endExtended && !piece.closed && !X.empty() && (!startExtended || X.size() > 1)) {
            N.push_back(X.back());
            T.push_back(double(piece.pointIndices.back()));
            lastPosition = static_cast<int>(N.size()) - 1;
        } else if (endExtended && !piece.closed && !X.empty()) {
            lastPosition = 0; // the single point is both the first and the last
        }
        firstReported = startExtended ? 0 : -1;
        lastReported = endExtended ? lastPosition : static_cast<int>(N.size());
    } else {
        int firstIndex = -1;
        int lastIndex = -1;
        resampleFacePath(a, curve, piece.pointIndices, X, b, static_cast<float>(parameter.spacing),
                         startExtended && !piece.closed, endExtended && !piece.closed, firstIndex, lastIndex, N, T);
        firstReported = startExtended ? firstIndex : -1;
        lastReported = endExtended ? (lastIndex >= 0 ? lastIndex : static_cast<int>(N.size()))
                                   : static_cast<int>(N.size());
    }

    // 2. and 3. The path from a to b: path edge k ends at N[k], the last one at b.
    vx::vector<TopoMeshEdge> path;
    vx::vector<TopoMeshVertex> added; // the vertex at N[k]
    if (existing) {
        if (N.empty()) {
            TopoMeshEdge const ab = TopoMesh::findEdge(a, b);
            path.push_back(ab ? ab : existing);
        } else {
            TopoMeshVertex const v = mesh->subdivideFace(face, existing, N.front());
            if (!v) return;
            added.push_back(v);
            path.push_back(edgeBetween(a, v));
            TopoMeshEdge const rest = TopoMesh::findEdge(v, b);
            if (!rest) return;
            subdivideEdgeChain(mesh, rest, N, 1, static_cast<int>(N.size()), false, path);
        }
    } else {
        if (face->numVertices() < 3) return;
        TopoMeshEdge const chord = addEdge(*mesh, a, b);
        if (!chord) return;
        TopoMeshEdge ab = TopoMesh::findEdge(a, b);
        if (!ab) ab = chord;
        subdivideEdgeChain(mesh, ab, N, 0, static_cast<int>(N.size()), false, path);
    }
    // The vertices the chain added, in order from a.
    for (std::size_t k = added.size(); k + 1 < path.size(); ++k) added.push_back(path[k]->destination());

    // 4. Origins.
    for (std::size_t k = 0; k < added.size() && k < T.size(); ++k) {
        if (piece.firstPiece)
            setCutVertexOriginWrapped(curve, a, piece.pointIndices, b, T[k], added[k]);
        else
            setCutVertexOrigin(curve, a, piece.pointIndices, b, T[k], added[k]);
    }

    // 5. The edges on the curve.
    for (std::size_t k = 0; k < path.size(); ++k) {
        int const index = static_cast<int>(k);
        if (!path[k]) continue;
        if (piece.closed || (index > firstReported && index <= lastReported)) out.push_back(path[k]);
    }
}

// =============================================================================================
// Several pieces

namespace {

struct Chords {
    TopoMesh* mesh;
    TopoMeshFace face;
    vx::vector<FaceSegment> const& pieces;
    vx::vector<vx::list<TopoMeshEdge>>& out;

    // Each edge once per piece (a chord that is split later keeps its record as its first half).
    void report(std::size_t piece, TopoMeshEdge e) {
        if (!e || piece >= out.size()) return;
        for (TopoMeshEdge known : out[piece])
            if (known == e || (e->twin() && known == e->twin())) return;
        out[piece].push_back(e);
    }
    // The chord of a complete piece (made, or found when its corners are joined already), by its
    // half-edge in the face when that can be told; null when the mesh refuses it.
    TopoMeshEdge make(std::size_t piece) {
        FaceSegment const& s = pieces[piece];
        if (!s.complete() || s.start == s.end) return {};
        return inFace(addEdge(*mesh, s.start, s.end), face);
    }
    TopoMeshEdge makeAndReport(std::size_t piece) {
        TopoMeshEdge const e = make(piece);
        report(piece, e);
        return e;
    }
    // Joins v to the corner and reports the edge for the piece.
    void join(TopoMeshVertex v, TopoMeshVertex corner, std::size_t piece) {
        if (v && corner && v != corner) report(piece, addEdge(*mesh, v, corner));
    }
    // Splits the chord of a piece at x and reports both halves for it; the new vertex.
    TopoMeshVertex splitChord(TopoMeshEdge chord, std::size_t piece, Point const& x) {
        if (!chord) return {};
        TopoMeshVertex const v = splitEdgeWithOrigin(mesh, chord, x);
        if (!v) return {};
        FaceSegment const& s = pieces[piece];
        report(piece, edgeBetween(s.start, v, face));
        report(piece, edgeBetween(v, s.end, face));
        return v;
    }
};

Point cornerPosition(TopoMeshVertex v) { return v->point(); }

// The corner a dangling piece has (its start when set, else its end).
TopoMeshVertex danglingCorner(FaceSegment const& s) { return s.start ? s.start : s.end; }
bool isDangling(FaceSegment const& s) { return bool(s.start) != bool(s.end); }
bool isEndOf(TopoMeshVertex v, FaceSegment const& s) { return v && (v == s.start || v == s.end); }

// Whether the chords of two complete pieces cross, and where. Chords that share a corner meet only
// there: they do not cross (splitting one of them at that corner would give an edge of no length).
bool chordsCross(FaceSegment const& a, FaceSegment const& b, Point& crossing) {
    if (isEndOf(a.start, b) || isEndOf(a.end, b)) return false;
    return segmentsCross(a.start->point(), a.end->point(), b.start->point(), b.end->point(), crossing);
}

} // namespace

void cutFaceAlongSegments(TopoMesh* mesh, CCParameter parameter, TopoMeshFace face, vx::vector<FaceSegment> const& pieces,
                          vx::vector<vx::list<TopoMeshEdge>>& outPerPiece) {
    if (!mesh || !face) return;
    if (outPerPiece.size() < pieces.size()) outPerPiece.resize(pieces.size());
    Chords chords{mesh, face, pieces, outPerPiece};
    std::size_t const count = pieces.size();
    vx::vector<std::size_t> complete;
    for (std::size_t k = 0; k < count; ++k)
        if (pieces[k].complete()) complete.push_back(k);

    if (count == 1) {
        if (!pieces[0].complete()) return;
        vx::list<TopoMeshEdge> edges;
        cutFaceAlongSegment(mesh, parameter, face, pieces, edges);
        outPerPiece[0].insert(outPerPiece[0].end(), edges.begin(), edges.end());
        return;
    }

    if (count == 2) {
        if (complete.size() == 2) {
            FaceSegment const& s0 = pieces[0];
            FaceSegment const& s1 = pieces[1];
            Point crossing;
            if (chordsCross(s0, s1, crossing)) {
                Point const x =
                    intersectPosition(s0.start->point(), s0.end->point(), s1.start->point(), s1.end->point());
                TopoMeshEdge const chord = chords.make(0);
                if (!chord) return;
                TopoMeshVertex const v = splitEdgeWithOrigin(mesh, chord, x);
                if (!v) return;
                chords.join(v, s0.start, 0);
                chords.join(v, s1.start, 1);
                chords.join(v, s0.end, 0);
                chords.join(v, s1.end, 1);
            } else {
                chords.makeAndReport(0);
                chords.makeAndReport(1);
            }
            return;
        }
        if (complete.size() == 1) {
            std::size_t const c = complete.front();
            std::size_t const d = 1 - c;
            TopoMeshEdge const chord = chords.makeAndReport(c);
            FaceSegment const& cs = pieces[c];
            FaceSegment const& ds = pieces[d];
            if (!chord || !isDangling(ds) || !ds.curve || !indicesValid(*ds.curve, ds.pointIndices)) return;
            // A dangling piece that leaves from an end of the chord meets it only there.
            if (isEndOf(danglingCorner(ds), cs)) return;
            // The dangling piece's line: from its start (or first point) to its end (or last point).
            bool const hasPoints = !ds.pointIndices.empty();
            if (!ds.start && !hasPoints) return;
            if (!ds.end && !hasPoints) return;
            Point const from = ds.start ? cornerPosition(ds.start) : (*ds.curve)[std::size_t(ds.pointIndices.front())].pos();
            Point const to = ds.end ? cornerPosition(ds.end) : (*ds.curve)[std::size_t(ds.pointIndices.back())].pos();
            Point crossing;
            double s = -1.0, t = -1.0;
            intersectSegments3d(cs.start->point(), cs.end->point(), from, to, crossing, s, t);
            if (!(s >= 0.0 && s <= 1.0)) return;
            Point const x = cs.start->point() + (cs.end->point() - cs.start->point()) * s;
            TopoMeshVertex const v = chords.splitChord(chord, c, x);
            chords.join(v, danglingCorner(ds), d);
        }
        return;
    }

    if (count == 3) {
        if (complete.size() == 3) {
            static constexpr std::size_t kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
            int crossingPairs = 0;
            int crossingPair = -1;
            Point crossings[3];
            for (int p = 0; p < 3; ++p) {
                if (chordsCross(pieces[kPairs[p][0]], pieces[kPairs[p][1]], crossings[p])) {
                    ++crossingPairs;
                    crossingPair = p;
                }
            }
            if (crossingPairs == 0) {
                for (std::size_t k = 0; k < 3; ++k) chords.makeAndReport(k);
            } else if (crossingPairs == 1) {
                std::size_t const a = kPairs[crossingPair][0];
                std::size_t const b = kPairs[crossingPair][1];
                std::size_t const third = 3 - a - b;
                chords.makeAndReport(third);
                TopoMeshVertex const v = chords.splitChord(chords.make(a), a, crossings[crossingPair]);
                chords.join(v, pieces[b].start, b);
                chords.join(v, pieces[b].end, b);
            }
            return;
        }
        if (complete.size() == 2) {
            std::size_t const e = complete[0];
            std::size_t const f = complete[1];
            std::size_t const d = 3 - e - f;
            FaceSegment const& es = pieces[e];
            FaceSegment const& fs = pieces[f];
            FaceSegment const& ds = pieces[d];
            Point crossing;
            if (chordsCross(es, fs, crossing)) {
                TopoMeshVertex const v = chords.splitChord(chords.make(e), e, crossing);
                chords.join(v, fs.start, f);
                chords.join(v, fs.end, f);
                return;
            }
            TopoMeshEdge const chordE = chords.makeAndReport(e);
            TopoMeshEdge const chordF = chords.make(f);
            if (chordF && chordF->twin()) chords.report(f, chordF);
            if (!chordE || !chordF) return;

            // The middle face lies between the two chords.
            TopoMeshFace middle;
            TopoMeshFace beyondF;
            if (TopoMeshFace::adjacent(chordF->face(), es.start)) {
                middle = chordF->face();
                beyondF = chordF->twin() ? chordF->twin()->face() : TopoMeshFace();
            } else if (chordF->twin() && TopoMeshFace::adjacent(chordF->twin()->face(), es.start)) {
                middle = chordF->twin()->face();
                beyondF = chordF->face();
            }
            if (!middle || !TopoMeshFace::adjacent(middle, es.end)) return;
            TopoMeshFace beyondE = chordE->face() != middle ? chordE->face()
                                                             : (chordE->twin() ? chordE->twin()->face() : TopoMeshFace());

            if (!isDangling(ds) || !ds.curve || ds.pointIndices.empty() || !indicesValid(*ds.curve, ds.pointIndices))
                return;
            TopoMeshVertex const corner = danglingCorner(ds);
            Point const through = ds.start ? (*ds.curve)[std::size_t(ds.pointIndices.back())].pos()
                                           : (*ds.curve)[std::size_t(ds.pointIndices.front())].pos();
            Point scratch;
            double sE = -1.0, sF = -1.0, unused = 0.0;
            intersectSegments3d(es.start->point(), es.end->point(), corner->point(), through, scratch, sE, unused);
            intersectSegments3d(fs.start->point(), fs.end->point(), corner->point(), through, scratch, sF, unused);

            auto splitAndJoin = [&](TopoMeshEdge chord, std::size_t piece, double s) {
                if (!(s >= 0.0 && s <= 1.0)) return;
                FaceSegment const& cs = pieces[piece];
                if (isEndOf(corner, cs)) return;
                Point const x = cs.start->point() + (cs.end->point() - cs.start->point()) * s;
                TopoMeshVertex const v = chords.splitChord(chord, piece, x);
                chords.join(v, corner, d);
            };
            if ((beyondE && TopoMeshFace::adjacent(beyondE, corner)) || TopoMeshFace::adjacent(middle, corner))
                splitAndJoin(chordE, e, sE);
            else if (beyondF && TopoMeshFace::adjacent(beyondF, corner))
                splitAndJoin(chordF, f, sF);
            return;
        }
        if (complete.size() == 1) chords.makeAndReport(complete.front());
        return;
    }
    // Four or more pieces leave the face uncut.
}

} // namespace cc
