#include "formwork/analysis/MeshMassCalculator.h"

#include <cmath>

#include "formwork/analysis/MeshMeasures.h"
#include "lattix/BoundingBox.h"

namespace vxGeom {

namespace {

// One triangle's corners widened to double, p[k][c] coordinate c of corner k, with the edge
// products N = (P1 - P0) x (P2 - P0) and the coordinate sums S.
struct Tri {
    double p[3][3];
    double n[3];
    double s[3];

    Tri(MeshVertex const* v, MeshTriangle const& t) {
        for (int k = 0; k < 3; ++k) {
            p[k][0] = v[t[k]].x;
            p[k][1] = v[t[k]].y;
            p[k][2] = v[t[k]].z;
        }
        for (int c = 0; c < 3; ++c) {
            int const a = (c + 1) % 3, b = (c + 2) % 3;
            n[c] = (p[1][a] - p[0][a]) * (p[2][b] - p[0][b]) - (p[1][b] - p[0][b]) * (p[2][a] - p[0][a]);
            s[c] = p[0][c] + p[1][c] + p[2][c];
        }
    }
    // The pair sum Q(c, a).
    double pairSum(int c, int a) const { return p[0][c] * p[0][a] + p[1][c] * p[1][a] + p[2][c] * p[2][a] + s[c] * s[a]; }
    // The cubic sum C(c, a).
    double cubicSum(int c, int a) const {
        return (2.0 * p[0][c] * p[0][c] - p[1][c] * p[2][c]) * p[0][a] +
               (2.0 * p[1][c] * p[1][c] - p[0][c] * p[2][c]) * p[1][a] +
               (2.0 * p[2][c] * p[2][c] - p[0][c] * p[1][c]) * p[2][a] + s[c] * s[c] * s[a];
    }
};

// Calls f(Tri) for every triangle of every mesh, in list and triangle order.
template <class F> void forEachTriangle(vx::list<vx::Reference<CompactMesh>> const& meshes, F&& f) {
    for (vx::Reference<CompactMesh> const& m : meshes) {
        if (!m) continue;
        MeshVertex const* v = m->getVertices();
        MeshTriangle const* tris = m->getTriangles();
        for (int t = 0; t < m->getNumTriangles(); ++t) f(Tri(v, tris[t]));
    }
}

// Moments against axis a: out(c) += sum(c, a) Na / d, and out(a) += sum(a, a) Na / (d * sameAxis).
template <class Sum>
void moments(vx::list<vx::Reference<CompactMesh>> const& meshes, int a, double d, double sameAxis, Sum sum,
             double& x, double& y, double& z) {
    double out[3] = {0.0, 0.0, 0.0};
    if (a >= 0 && a <= 2) {
        forEachTriangle(meshes, [&](Tri const& t) {
            for (int c = 0; c < 3; ++c) out[c] += sum(t, c, a) * t.n[a] / (c == a ? d * sameAxis : d);
        });
    }
    x = out[0];
    y = out[1];
    z = out[2];
}

} // namespace

double MeshMassCalculator::calculateArea() const {
    double area = 0.0;
    for (vx::Reference<CompactMesh> const& m : m_meshes)
        if (m) area += double(meshArea(*m, mcPositions));
    return area;
}

double MeshMassCalculator::calculateVolume() const {
    BoundingBox box;
    for (vx::Reference<CompactMesh> const& m : m_meshes)
        if (m) meshBoundingBox(*m, box);
    double const c = box.isEmpty() ? 0.0 : (double(box[0]) + double(box[3])) * 0.5;
    double volume = 0.0;
    forEachTriangle(m_meshes, [&](Tri const& t) { volume += t.n[0] * (t.s[0] - 3.0 * c) / 6.0; });
    return volume;
}

void MeshMassCalculator::calculateFirstMom(double& x, double& y, double& z, Axis axis) const {
    moments(m_meshes, axis, 24.0, 2.0, [](Tri const& t, int c, int a) { return t.pairSum(c, a); }, x, y, z);
}

void MeshMassCalculator::calculateSecondMom(double& x, double& y, double& z, Axis axis) const {
    moments(m_meshes, axis, 60.0, 3.0, [](Tri const& t, int c, int a) { return t.cubicSum(c, a); }, x, y, z);
}

bool MeshMassCalculator::calculateCentroid(double& x, double& y, double& z) const {
    double sum[3] = {0.0, 0.0, 0.0};
    int used = 0;
    for (vx::Reference<CompactMesh> const& m : m_meshes) {
        if (!m) continue;
        double weight = 0.0, weighted[3] = {0.0, 0.0, 0.0};
        MeshVertex const* v = m->getVertices();
        MeshTriangle const* tris = m->getTriangles();
        for (int i = 0; i < m->getNumTriangles(); ++i) {
            Tri const t(v, tris[i]);
            double const w = std::sqrt(t.n[0] * t.n[0] + t.n[1] * t.n[1] + t.n[2] * t.n[2]);
            weight += w;
            for (int c = 0; c < 3; ++c) weighted[c] += w * t.s[c] / 3.0;
        }
        if (!(weight > 0.0)) continue;
        for (int c = 0; c < 3; ++c) sum[c] += weighted[c] / weight;
        ++used;
    }
    x = y = z = 0.0;
    if (used == 0) return false;
    x = sum[0] / used;
    y = sum[1] / used;
    z = sum[2] / used;
    return true;
}

} // namespace vxGeom
