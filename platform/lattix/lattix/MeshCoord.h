#pragma once
// A point on a triangle mesh: a triangle index and three barycentric weights, weight k belonging to
// corner k of the triangle. The invalid coordinate (nothing found) has triangle -1 and zero weights.

#include <cmath>

#include "lattix/CompactMesh.h"
#include "lattix/MeshTypes.h"

namespace vxGeom {

class MeshCoord {
  public:
    double weights[3] = {0.0, 0.0, 0.0};
    int triangle = -1;

    MeshCoord() = default;
    MeshCoord(int tri, double w0, double w1, double w2) : weights{w0, w1, w2}, triangle(tri) {}

    bool valid() const { return triangle >= 0; }
    void invalidate() { *this = MeshCoord(); }

    // The weighted sum of the triangle's corner positions, in double precision. Unchecked: the
    // coordinate must be valid and its triangle's corners must index `vertices`.
    vxLinear::Point evaluate(MeshVertex const* vertices, MeshTriangle const* triangles) const {
        MeshTriangle const& t = triangles[triangle];
        vxLinear::Point const a = vertices[t[0]].asPoint();
        vxLinear::Point const b = vertices[t[1]].asPoint();
        vxLinear::Point const c = vertices[t[2]].asPoint();
        return {weights[0] * a.x + weights[1] * b.x + weights[2] * c.x,
                weights[0] * a.y + weights[1] * b.y + weights[2] * c.y,
                weights[0] * a.z + weights[1] * b.z + weights[2] * c.z};
    }
    // The same on a mesh, checked: the origin when the coordinate is invalid or its triangle or a
    // corner lies outside the mesh.
    vxLinear::Point evaluate(CompactMesh const& mesh) const {
        if (triangle < 0 || triangle >= mesh.getNumTriangles()) return {};
        MeshTriangle const& t = mesh.getTriangles()[triangle];
        for (int k = 0; k < 3; ++k)
            if (t[k] < 0 || t[k] >= mesh.getNumVertices()) return {};
        return evaluate(mesh.getVertices(), mesh.getTriangles());
    }

    // Whether the point lies within `tolerance` (straight distance) of a corner of its triangle;
    // `corner` receives the nearest such corner (0 .. 2; the lower one on a tie), or -1. Unchecked
    // like evaluate.
    bool onVertex(MeshVertex const* vertices, MeshTriangle const* triangles, double tolerance, int& corner) const {
        vxLinear::Point const p = evaluate(vertices, triangles);
        MeshTriangle const& t = triangles[triangle];
        corner = nearestWithin(tolerance, [&](int k) { return vxLinear::distance2(p, vertices[t[k]].asPoint()); });
        return corner >= 0;
    }
    // Whether the point lies within `tolerance` of a side of its triangle; `edge` receives the
    // nearest such side k, the one from corner k to corner (k + 1) mod 3 (the lower one on a tie),
    // or -1. Unchecked like evaluate.
    bool onEdge(MeshVertex const* vertices, MeshTriangle const* triangles, double tolerance, int& edge) const {
        vxLinear::Point const p = evaluate(vertices, triangles);
        MeshTriangle const& t = triangles[triangle];
        edge = nearestWithin(tolerance, [&](int k) {
            vxLinear::Point const a = vertices[t[k]].asPoint();
            vxLinear::Vector const e = vertices[t[(k + 1) % 3]].asPoint() - a;
            double const l2 = vxLinear::dot(e, e);
            double s = l2 > 0.0 ? vxLinear::dot(p - a, e) / l2 : 0.0;
            s = s < 0.0 ? 0.0 : (s > 1.0 ? 1.0 : s);
            return vxLinear::distance2(p, a + e * s);
        });
        return edge >= 0;
    }

    // Sets the coordinate to the point of triangle `tri` nearest to p (on the closed triangle; on
    // the segment or point it collapses to when it has no area), in double precision. False, and
    // the coordinate unchanged, when p or a corner is not finite.
    bool project(MeshVertex const* vertices, MeshTriangle const* triangles, int tri, vxLinear::Point const& p) {
        MeshTriangle const& t = triangles[tri];
        double w[3];
        if (!closestWeights(vertices[t[0]].asPoint(), vertices[t[1]].asPoint(), vertices[t[2]].asPoint(), p, w))
            return false;
        *this = MeshCoord(tri, w[0], w[1], w[2]);
        return true;
    }

    // Sets the coordinate to the barycentric weights of p's foot on the plane of triangle `tri`
    // (not clamped: a point outside the triangle gets a negative weight). For a point on the
    // triangle these are its weights. False, and the coordinate unchanged, for a triangle without
    // area.
    bool setFromPoint(MeshVertex const* vertices, MeshTriangle const* triangles, int tri, vxLinear::Point const& p) {
        MeshTriangle const& t = triangles[tri];
        vxLinear::Point const a = vertices[t[0]].asPoint();
        vxLinear::Vector const e1 = vertices[t[1]].asPoint() - a;
        vxLinear::Vector const e2 = vertices[t[2]].asPoint() - a;
        vxLinear::Vector const d = p - a;
        double const d11 = vxLinear::dot(e1, e1), d12 = vxLinear::dot(e1, e2), d22 = vxLinear::dot(e2, e2);
        double const det = d11 * d22 - d12 * d12;
        if (!(det > 0.0) || !std::isfinite(det)) return false;
        double const p1 = vxLinear::dot(d, e1), p2 = vxLinear::dot(d, e2);
        double const w1 = (d22 * p1 - d12 * p2) / det;
        double const w2 = (d11 * p2 - d12 * p1) / det;
        *this = MeshCoord(tri, 1.0 - w1 - w2, w1, w2);
        return true;
    }

    // Barycentric weights (of a, b, c) of the point of the closed triangle a-b-c nearest to p, by
    // the regions of the triangle (corners, edges, face). False when a value is not finite.
    static bool closestWeights(vxLinear::Point const& a, vxLinear::Point const& b, vxLinear::Point const& c,
                               vxLinear::Point const& p, double w[3]) {
        vxLinear::Vector const ab = b - a, ac = c - a, ap = p - a;
        double const d1 = vxLinear::dot(ab, ap), d2 = vxLinear::dot(ac, ap);
        if (!std::isfinite(d1) || !std::isfinite(d2)) return false;
        if (d1 <= 0.0 && d2 <= 0.0) return setWeights(w, 1.0, 0.0, 0.0);
        vxLinear::Vector const bp = p - b;
        double const d3 = vxLinear::dot(ab, bp), d4 = vxLinear::dot(ac, bp);
        if (d3 >= 0.0 && d4 <= d3) return setWeights(w, 0.0, 1.0, 0.0);
        double const vc = d1 * d4 - d3 * d2;
        if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0) {
            double const s = d1 / (d1 - d3);
            return setWeights(w, 1.0 - s, s, 0.0);
        }
        vxLinear::Vector const cp = p - c;
        double const d5 = vxLinear::dot(ab, cp), d6 = vxLinear::dot(ac, cp);
        if (d6 >= 0.0 && d5 <= d6) return setWeights(w, 0.0, 0.0, 1.0);
        double const vb = d5 * d2 - d1 * d6;
        if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0) {
            double const s = d2 / (d2 - d6);
            return setWeights(w, 1.0 - s, 0.0, s);
        }
        double const va = d3 * d6 - d5 * d4;
        if (va <= 0.0 && (d4 - d3) >= 0.0 && (d5 - d6) >= 0.0) {
            double const s = (d4 - d3) / ((d4 - d3) + (d5 - d6));
            return setWeights(w, 0.0, 1.0 - s, s);
        }
        double const sum = va + vb + vc;
        if (sum > 0.0) {
            double const wb = vb / sum, wc = vc / sum;
            return setWeights(w, 1.0 - wb - wc, wb, wc);
        }
        // No area (all corners on a line, but p in none of the regions above): the nearest point
        // of the three edges.
        double best = -1.0;
        vxLinear::Point const q[3] = {a, b, c};
        for (int i = 0; i < 3; ++i) {
            vxLinear::Point const& s0 = q[i];
            vxLinear::Vector const e = q[(i + 1) % 3] - s0;
            double const l2 = vxLinear::dot(e, e);
            double s = l2 > 0.0 ? vxLinear::dot(p - s0, e) / l2 : 0.0;
            s = s < 0.0 ? 0.0 : (s > 1.0 ? 1.0 : s);
            double const d = vxLinear::distance2(p, s0 + e * s);
            if (best < 0.0 || d < best) {
                best = d;
                double x[3] = {0.0, 0.0, 0.0};
                x[i] = 1.0 - s;
                x[(i + 1) % 3] = s;
                setWeights(w, x[0], x[1], x[2]);
            }
        }
        return true;
    }

    bool operator==(MeshCoord const& o) const {
        return triangle == o.triangle && weights[0] == o.weights[0] && weights[1] == o.weights[1] &&
               weights[2] == o.weights[2];
    }

  private:
    // The k in 0 .. 2 of least squared distance distance2(k) not above tolerance^2 (the lowest on
    // a tie), or -1.
    template <class Distance2> static int nearestWithin(double tolerance, Distance2 distance2) {
        int best = -1;
        double bestD = tolerance * tolerance;
        for (int k = 0; k < 3; ++k) {
            double const d = distance2(k);
            if (d <= bestD && (best < 0 || d < bestD)) {
                best = k;
                bestD = d;
            }
        }
        return best;
    }
    static bool setWeights(double w[3], double w0, double w1, double w2) {
        w[0] = w0;
        w[1] = w1;
        w[2] = w2;
        return true;
    }
};

} // namespace vxGeom
