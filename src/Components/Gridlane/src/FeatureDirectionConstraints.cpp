#include "FeatureDirectionConstraints.h"
#include "MeshWalks.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>
#include <cstddef>
#include <utility>

#include "Diagnostics.h"
#include "DirectionFieldGeometry.h"
#include "ElementAttributeSlots.h"
#include "InputAssembly.h"
#include "Log.h"

using vxGeom::TopoMesh;
using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshVertex;
using vxLinear::Normal;
using vxLinear::Point;
using vxLinear::Vector;
using vxLinear::Vector2;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr float kHalfPiF = static_cast<float>(kPi / 2.0);
constexpr float kQuarterPiF = static_cast<float>(kPi / 4.0);

bool isCurveHalfEdge(TopoMeshEdge h) { return !h->twin() || getEdgeCurveType(h) > 0; }

// Normal of the part of d (taken at unit length) that lies in the tangent plane of n.
Normal tangentDirection(Vector const& d, Vector const& n) {
    Vector const u = d.normalized();
    return Normal(u - dot(u, n) * n);
}

// The one-ring of a vertex with the other end of each of its half-edges.
struct Ring {
    vx::vector<TopoMeshVertex> others;
    vx::vector<TopoMeshEdge> edges;

    void of(TopoMeshVertex v) {
        others.clear();
        edges.clear();
        oneRing(v, others, edges);
    }
};

// The first curve half-edge of v's one-ring whose other end is not `back`.
bool nextAlongCurve(TopoMeshVertex v, TopoMeshVertex back, Ring& ring, TopoMeshEdge& edge, TopoMeshVertex& other) {
    ring.of(v);
    for (std::size_t i = 0; i < ring.edges.size(); ++i) {
        if (!isCurveHalfEdge(ring.edges[i]) || ring.others[i] == back) continue;
        edge = ring.edges[i];
        other = ring.others[i];
        return true;
    }
    return false;
}

struct Source {
    int vertex;
    float weight;
};

} // namespace

// ---------------------------------------------------------------------------------------------

void collectCurveChordDirections(TopoMesh* mesh, Gridlane::Parameters const* parameters, TopoMeshVertex v,
                                 TopoMeshVertex w, vx::vector<Vector>& out) {
    if (!parameters || !v || !w) return;
    float const reach = parameters->faceSize * 1.414f;
    Vector chord = w->point() - v->point();
    float length = static_cast<float>(chord.length());
    if (!(reach > length)) return;

    // A curve walk visits each vertex once; the bound only matters on broken meshes whose curves
    // circle without passing a corner.
    long long stepsLeft = mesh ? static_cast<long long>(mesh->numVertices()) + 1 : LLONG_MAX;
    Ring ring;
    TopoMeshVertex far = w;
    TopoMeshVertex prev = v;
    while (far != v && stepsLeft-- > 0) {
        double const chordLength = chord.length();
        if (static_cast<float>(chordLength) > 1e-5f) out.push_back(chord / chordLength);
        if (isVertexCorner(far)) break;
        TopoMeshEdge edge;
        TopoMeshVertex next;
        if (!nextAlongCurve(far, prev, ring, edge, next)) break;
        prev = far;
        far = next;
        chord = far->point() - v->point();
        length += static_cast<float>(edgeLength(edge));
        if (!(reach > length)) break;
    }
}

// ---------------------------------------------------------------------------------------------

void calculateCrossFrameFromDirections(TopoMeshVertex v, vx::vector<Vector> const& directions, Vector& dir1,
                                       Vector& dir2) {
    dir1 = Vector(1.0, 0.0, 0.0);
    dir2 = Vector(0.0, 1.0, 0.0);
    if (!v || directions.empty()) return;
    Normal const n = vertexNormal(v);
    if (!n.isValid()) return;
    Vector const nv(n);
    Normal const t0 = tangentDirection(directions[0], nv);
    if (!t0.isValid()) return;
    std::size_t const m = directions.size();
    if (m == 1) {
        dir1 = Vector(t0);
        dir2 = cross(nv, dir1);
        return;
    }

    // Angles of the later directions relative to the first, reduced to a quarter turn.
    double const alpha = angleOf(toTangentPlane(Vector(t0), n));
    vx::vector<float> offsets;
    offsets.reserve(m);
    offsets.push_back(0.0f);
    vx::vector<Normal> projected;
    projected.reserve(m - 1);
    for (std::size_t i = 1; i < m; ++i) {
        Normal const q = tangentDirection(directions[i], nv);
        if (!q.isValid()) return;
        projected.push_back(q);
        double const x = angleOf(toTangentPlane(Vector(q), n)) - alpha + 2.0 * kPi;
        offsets.push_back(static_cast<float>(x - std::trunc(x / (kPi / 2.0) + 0.5) * (kPi / 2.0)));
    }

    // The cluster sits opposite the middle of the widest gap between the sorted offsets (the gaps
    // wrap around the quarter turn).
    std::sort(offsets.begin(), offsets.end());
    float widest = 0.0f;
    std::size_t at = 0;
    for (std::size_t i = 0; i < m; ++i) {
        float const gap = i + 1 < m ? offsets[i + 1] - offsets[i] : (kHalfPiF - offsets[m - 1]) + offsets[0];
        if (gap > widest) {
            widest = gap;
            at = i;
        }
    }
    float const centre = widest / 2.0f + offsets[at] + kQuarterPiF;
    float sum = 0.0f;
    for (float r : offsets) {
        float delta = r - centre;
        if (delta < -kQuarterPiF) delta += kHalfPiF;
        sum += delta;
    }
    float mean = centre + sum / static_cast<float>(m);
    if (mean > kQuarterPiF) mean -= kHalfPiF;

    double const theta = alpha + static_cast<double>(mean);
    Vector const e(Normal(fromTangentPlane(Vector2(std::cos(theta), std::sin(theta)), n)));
    Vector const a = cross(nv, e);

    // Every later direction votes for the arm of the cross it lies closest to.
    Vector const arms[4] = {e, a, -e, -a};
    int votes[4] = {0, 0, 0, 0};
    for (Normal const& q : projected) {
        float const scores[4] = {static_cast<float>(std::max(dot(q, e), 0.0)), static_cast<float>(dot(q, a)),
                                 static_cast<float>(dot(q, -e)), static_cast<float>(dot(q, -a))};
        int best = 0;
        for (int k = 1; k < 4; ++k)
            if (scores[k] > scores[best]) best = k;
        ++votes[best];
    }
    int chosen = 0;
    for (int k = 1; k < 4; ++k)
        if (votes[k] > votes[chosen]) chosen = k;
    dir1 = arms[chosen];
    dir2 = cross(nv, dir1);
}

// ---------------------------------------------------------------------------------------------

void remapConstraintsToWorkingVertices(vx::vector<int> const& inputToWorking, int numWorkingVertices,
                                       vx::vector<Vector>& constraintDirections, vx::vector<float>& constraintWeights) {
    int const n = std::max(numWorkingVertices, 0);
    if (inputToWorking.empty()) {
        constraintDirections.resize(static_cast<std::size_t>(n), Vector());
        constraintWeights.resize(static_cast<std::size_t>(n), 0.0f);
        return;
    }
    constraintDirections = remapToWorkingVertices(constraintDirections, inputToWorking, n, Vector());
    constraintWeights = remapToWorkingVertices(constraintWeights, inputToWorking, n, 0.0f);
}

// ---------------------------------------------------------------------------------------------

void buildFeatureDirectionConstraints(TopoMesh* mesh, float characteristicSize, float diagonal,
                                      Gridlane::Parameters const* parameters, vx::vector<Vector>& constraintDirections,
                                      vx::vector<float>& constraintWeights, vx::vector<float>& waveLengthLimits) {
    if (!mesh || !parameters) return;
    std::size_t const n = static_cast<std::size_t>(mesh->numVertices());
    if (constraintDirections.size() < n || constraintWeights.size() < n || waveLengthLimits.size() < 2 * n) {
        logMessage("Feature direction constraints: the constraint arrays hold %d directions, %d weights and %d "
                   "limits for %d vertices; nothing is built\n",
                   static_cast<int>(constraintDirections.size()), static_cast<int>(constraintWeights.size()),
                   static_cast<int>(waveLengthLimits.size()), static_cast<int>(n));
        return;
    }
    float const faceSize = parameters->faceSize;

    // 1. Numbering; corner flags cleared. One-rings gathered once for the passes below.
    vx::vector<TopoMeshVertex> vertices;
    vertices.reserve(n);
    vx::vector<std::size_t> ringStart;
    ringStart.reserve(n + 1);
    vx::vector<TopoMeshVertex> ringOthers;
    vx::vector<TopoMeshEdge> ringEdges;
    for (TopoMeshVertex v : mesh->vertices()) {
        setVertexIndex(v, static_cast<int>(vertices.size()));
        setVertexCorner(v, false);
        vertices.push_back(v);
        ringStart.push_back(ringEdges.size());
        oneRing(v, ringOthers, ringEdges);
    }
    ringStart.push_back(ringEdges.size());
    auto numberOf = [](TopoMeshVertex v) { return static_cast<std::size_t>(getVertexIndex(v)); };

    // 2. Curve half-edge counts and classes; junctions become corners.
    vx::vector<int> curveCount(n, 0);
    vx::vector<int> curveClass(n, 0);
    vx::map<TopoMeshVertex, double> candidates;
    for (std::size_t k = 0; k < n; ++k) {
        int count = 0;
        bool feature = false;
        for (std::size_t i = ringStart[k]; i < ringStart[k + 1]; ++i) {
            if (isCurveHalfEdge(ringEdges[i])) ++count;
            if (getEdgeCurveType(ringEdges[i]) >= 2) feature = true;
        }
        curveCount[k] = count;
        curveClass[k] = count == 0 ? 0 : (feature ? 2 : 1);
        if (count > 2) {
            setVertexCorner(vertices[k], true);
            candidates.emplace(vertices[k], 1.0);
        }
    }

    // 3. Sharp bends: a vertex on one curve whose two branches leave at an angle.
    vx::vector<Vector> chords;
    for (std::size_t k = 0; k < n; ++k) {
        if (curveCount[k] != 2) continue;
        TopoMeshVertex const v = vertices[k];
        Vector const nv(vertexNormal(v));
        Vector branch[2];
        float deviation[2] = {0.0f, 0.0f};
        int branches = 0;
        for (std::size_t i = ringStart[k]; i < ringStart[k + 1]; ++i) {
            if (!isCurveHalfEdge(ringEdges[i])) continue;
            chords.clear();
            collectCurveChordDirections(mesh, parameters, v, ringOthers[i], chords);
            if (chords.empty()) continue;
            Vector b, unused;
            calculateCrossFrameFromDirections(v, chords, b, unused);
            Normal const pb(b - dot(b, nv) * nv);
            float angles = 0.0f;
            for (Vector const& c : chords) {
                Normal const pc(c - dot(c, nv) * nv);
                // Clamped: rounding must not push a straight chord's cosine past 1.
                float const cosine = std::clamp(static_cast<float>(dot(pb, pc)), -1.0f, 1.0f);
                angles += std::acos(cosine);
            }
            float const mean = angles / static_cast<float>(chords.size()) * static_cast<float>(180.0 / kPi);
            if (branches < 2) {
                branch[branches] = b;
                deviation[branches] = mean;
            }
            ++branches;
        }
        if (branches != 2) continue;
        double const s = dot(branch[0], branch[1]);
        if (s > -0.707 && deviation[0] < 10.0f && deviation[1] < 10.0f) candidates.emplace(v, s);
    }

    // 4. Of two candidates closer than the face size along a curve, the one with the lower score
    //    (the later one on a tie) drops out.
    vx::vector<int> stamp(n, -1);
    Ring ring;
    for (auto& candidate : candidates) {
        if (candidate.second < -0.707) continue;
        TopoMeshVertex const c = candidate.first;
        std::size_t const ck = numberOf(c);
        int const cNumber = static_cast<int>(ck);
        bool lost = false;
        for (std::size_t i = ringStart[ck]; i < ringStart[ck + 1] && !lost; ++i) {
            if (!isCurveHalfEdge(ringEdges[i])) continue;
            TopoMeshVertex far = ringOthers[i];
            TopoMeshVertex prev = c;
            float length = static_cast<float>((far->point() - c->point()).length());
            if (!(faceSize > length)) continue;
            for (;;) {
                std::size_t const fk = numberOf(far);
                if (far == c || stamp[fk] == cNumber) break;
                stamp[fk] = cNumber;
                auto const other = candidates.find(far);
                if (other != candidates.end()) {
                    if (candidate.second > other->second - 1e-5) {
                        other->second = -1.0;
                    } else {
                        candidate.second = -1.0;
                        lost = true;
                        break;
                    }
                }
                TopoMeshEdge edge;
                TopoMeshVertex next;
                if (!nextAlongCurve(far, prev, ring, edge, next)) break;
                prev = far;
                far = next;
                length += static_cast<float>(edgeLength(edge));
                if (!(faceSize > length)) break;
            }
        }
    }

    // 5. The surviving candidates are the corners shown to the host.
    DiagnosticRecord* const record = DiagnosticRecord::instance();
    for (auto const& candidate : candidates) {
        if (!(candidate.second > -0.707)) continue;
        setVertexCorner(candidate.first, true);
        record->regionPoints.push_back(candidate.first->point());
    }

    // 6. Curve vertices follow their curves.
    for (std::size_t k = 0; k < n; ++k) {
        if (curveCount[k] < 1) continue;
        TopoMeshVertex const v = vertices[k];
        chords.clear();
        for (std::size_t i = ringStart[k]; i < ringStart[k + 1]; ++i)
            if (isCurveHalfEdge(ringEdges[i])) collectCurveChordDirections(mesh, parameters, v, ringOthers[i], chords);
        Vector direction;
        if (!chords.empty()) {
            Vector unused;
            calculateCrossFrameFromDirections(v, chords, direction, unused);
        }
        constraintDirections[k] = direction;
        constraintWeights[k] = 1.0f;
    }

    // 7. Proximity: every curve vertex D floods the vertices nearer than u, handing them its
    //    direction with a weight falling from 1 at D to 0 at distance u. A feature vertex across a
    //    narrow strip (parallel direction, offset across it) narrows D's strip width. The stamps
    //    carry over from the corner walks above: the curve vertices a corner candidate's walk
    //    stamped (within the face size along its curves) are not reached again from that vertex.
    float const reach = characteristicSize * parameters->featureConstraintRatio;
    if (reach <= 1e-6f) return;
    float const inverseReach = 1.0f / reach;
    vx::vector<vx::vector<Source>> sources(n);
    vx::vector<float> bestWeight(n, -1.0f);
    vx::vector<Vector> bestDirection(n);
    vx::vector<float> stripWidth(n, reach + 1e-6f);
    vx::vector<TopoMeshVertex> queue;
    for (std::size_t d = 0; d < n; ++d) {
        if (curveClass[d] == 0) continue;
        Normal const nD(constraintDirections[d]);
        if (!nD.isValid()) continue;
        TopoMeshVertex const D = vertices[d];
        int const dNumber = static_cast<int>(d);
        Point const pD = D->point();
        queue.clear();
        queue.push_back(D);
        stamp[d] = dNumber;
        for (std::size_t head = 0; head < queue.size(); ++head) {
            forEachOutgoing(queue[head], [&](TopoMeshEdge h) {
                TopoMeshVertex const L = h->destination();
                std::size_t const l = numberOf(L);
                if (stamp[l] == dNumber) return;
                Vector const offset = L->point() - pD;
                float const H = static_cast<float>(offset.length());
                if (H < 1e-6f || !(reach > H)) return;
                float const w = std::clamp(1.0f - H * inverseReach, 0.0f, 1.0f);
                sources[l].push_back({dNumber, w});
                if (w > bestWeight[l]) {
                    bestWeight[l] = w;
                    bestDirection[l] = constraintDirections[d];
                }
                if (curveClass[l] == 2 && curveClass[d] == 2 && std::fabs(dot(nD, constraintDirections[l])) > 0.866 &&
                    std::fabs(dot(nD, offset / static_cast<double>(H))) < 0.5)
                    stripWidth[d] = std::min(stripWidth[d], H);
                queue.push_back(L);
                stamp[l] = dNumber;
            });
        }
    }

    // 8. Strips narrower than a tenth of the face size are not taken as strips.
    for (float& width : stripWidth)
        if (width < 0.1f * faceSize) width = reach + 1e-6f;

    // 9. Blending and limits.
    float const defaultLimit = 0.1f * diagonal;
    for (std::size_t k = 0; k < n; ++k) {
        if (sources[k].empty()) continue;
        Normal const normal = vertexNormal(vertices[k]);
        if (!normal.isValid()) continue;
        Vector const nv(normal);

        if (curveClass[k] == 0) {
            // The sources' directions as quarter-turn offsets from the best one, averaged by weight.
            Vector const b = bestDirection[k];
            Normal const t(b - dot(b, nv) * nv);
            Normal const side(cross(nv, b));
            if (!t.isValid() || !side.isValid()) continue;
            float sum = 0.0f;
            float total = 0.0f;
            for (Source const& s : sources[k]) {
                Vector const d = constraintDirections[static_cast<std::size_t>(s.vertex)];
                Normal const q(d - dot(d, nv) * nv);
                if (!q.isValid()) continue;
                float const x = static_cast<float>(dot(q, t));
                float angle = 0.0f;
                if (!(std::fabs(x - 1.0f) < 1e-6f || std::fabs(x + 1.0f) < 1e-6f)) {
                    angle = std::acos(x);
                    if (dot(nv, cross(Vector(t), Vector(q))) < 0.0) angle = static_cast<float>(2.0 * kPi) - angle;
                    angle = angle - std::trunc(angle / kHalfPiF) * kHalfPiF;
                    if (angle > kQuarterPiF) angle -= kHalfPiF;
                }
                sum += angle * s.weight;
                total += s.weight;
            }
            // Sources whose weights all rounded to 0 leave no blend: the vertex keeps the best
            // source's direction.
            float const phi = total > 0.0f ? sum / total : 0.0f;
            constraintDirections[k] = Vector(t) * std::cos(static_cast<double>(phi)) +
                                      Vector(side) * std::sin(static_cast<double>(phi));
            constraintWeights[k] = bestWeight[k];
        }

        // Each narrow strip nearby lowers one of the two limits: the second one (entry 2k + 1)
        // unless the source's direction is the vertex's own turned a quarter turn.
        float limitA = defaultLimit; // entry 2k + 1
        float limitB = defaultLimit; // entry 2k
        Normal const p(cross(nv, constraintDirections[k]));
        for (Source const& s : sources[k]) {
            float const h = stripWidth[static_cast<std::size_t>(s.vertex)];
            if (h > reach) continue;
            float const limit = s.weight > 0.5f ? h * (3.0f - 2.0f * s.weight)
                                                : (4.0f * h - 2.0f * defaultLimit) * s.weight + defaultLimit;
            Vector const d = constraintDirections[static_cast<std::size_t>(s.vertex)];
            if (dot(d, d) > dot(d, p))
                limitA = std::min(limitA, limit);
            else
                limitB = std::min(limitB, limit);
        }
        waveLengthLimits[2 * k] = limitB;
        waveLengthLimits[2 * k + 1] = limitA;
    }
}
