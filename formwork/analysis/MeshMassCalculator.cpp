#include "formwork/analysis/MeshMassCalculator.h"

#include <cmath>

#include "formwork/analysis/MeshMeasures.h"

namespace vxGeom {

namespace {

// One triangle's corners (widened from the mesh's single precision) and the sums the closed forms
// use.
struct Tri {
    double p[3][3]; // p[corner][axis]
    double N[3];    // (P1 - P0) x (P2 - P0)
    double S[3];    // coordinate sums

    Tri(MeshVertex const* v, MeshTriangle const& t) {
        for (int k = 0; k < 3; ++k)
            for (int a = 0; a < 3; ++a) p[k][a] = double(v[t[k]][a]);
        double e1[3], e2[3];
        for (int a = 0; a < 3; ++a) {
            e1[a] = p[1][a] - p[0][a];
            e2[a] = p[2][a] - p[0][a];
            S[a] = p[0][a] + p[1][a] + p[2][a];
        }
        N[0] = e1[1] * e2[2] - e1[2] * e2[1];
        N[1] = e1[2] * e2[0] - e1[0] * e2[2];
        N[2] = e1[0] * e2[1] - e1[1] * e2[0];
    }
    // Q(c, a) and C(c, a) of the closed forms.
    double pairSum(int c, int a) const {
        return p[0][c] * p[0][a] + p[1][c] * p[1][a] + p[2][c] * p[2][a] + S[c] * S[a];
    }
    double cubicSum(int c, int a) const {
        double const* x[3] = {p[0], p[1], p[2]};
        return (2 * x[0][c] * x[0][c] - x[1][c] * x[2][c]) * x[0][a] +
               (2 * x[1][c] * x[1][c] - x[0][c] * x[2][c]) * x[1][a] +
               (2 * x[2][c] * x[2][c] - x[0][c] * x[1][c]) * x[2][a] + S[c] * S[c] * S[a];
    }
    double crossLength() const { return std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]); }
};

bool validAxis(int axis) { return axis >= 0 && axis <= 2; }

} // namespace

MeshMassCalculator::MeshMassCalculator(vx::list<vx::Reference<CompactMesh>>& meshes) : m_meshes(meshes) {}

template <class F> void MeshMassCalculator::forEachTriangle(F&& f) const {
    for (vx::Reference<CompactMesh> const& mesh : m_meshes) {
        if (!mesh) continue;
        MeshVertex const* v = mesh->getVertices();
        MeshTriangle const* t = mesh->getTriangles();
        for (int i = 0; i < mesh->getNumTriangles(); ++i) f(Tri(v, t[i]));
    }
}

double MeshMassCalculator::calculateArea() const {
    double area = 0.0;
    forEachTriangle([&](Tri const& t) { area += 0.5 * t.crossLength(); });
    return area;
}

double MeshMassCalculator::calculateVolume() const {
    // The x integration runs from the middle of the last mesh's box (only rounding depends on it).
    BoundingBox box;
    box.zero();
    box.setInvalid();
    for (vx::Reference<CompactMesh> const& mesh : m_meshes)
        if (mesh) meshBoundingBox(*mesh, box);
    double const c = box.isEmpty() ? 0.0 : (double(box[0]) + double(box[3])) * 0.5;
    double volume = 0.0;
    forEachTriangle([&](Tri const& t) { volume += t.N[0] * (t.S[0] - 3.0 * c) / 6.0; });
    return volume;
}

template <class Term>
void MeshMassCalculator::accumulateMoments(double& x, double& y, double& z, int axis, Term&& term) const {
    double out[3] = {0.0, 0.0, 0.0};
    if (validAxis(axis))
        forEachTriangle([&](Tri const& t) {
            for (int c = 0; c < 3; ++c) out[c] += term(t, c);
        });
    x = out[0];
    y = out[1];
    z = out[2];
}

void MeshMassCalculator::calculateFirstMom(double& x, double& y, double& z, Axis axis) const {
    accumulateMoments(x, y, z, axis,
                      [axis](Tri const& t, int c) { return t.pairSum(c, axis) * t.N[axis] / (c == axis ? 48.0 : 24.0); });
}

void MeshMassCalculator::calculateSecondMom(double& x, double& y, double& z, Axis axis) const {
    accumulateMoments(x, y, z, axis,
                      [axis](Tri const& t, int c) { return t.cubicSum(c, axis) * t.N[axis] / (c == axis ? 180.0 : 60.0); });
}

void MeshMassCalculator::calculateCentroid(double& x, double& y, double& z) const {
    double out[3] = {0.0, 0.0, 0.0};
    int counted = 0;
    for (vx::Reference<CompactMesh> const& mesh : m_meshes) {
        if (!mesh) continue;
        double weight = 0.0, sum[3] = {0.0, 0.0, 0.0};
        MeshVertex const* v = mesh->getVertices();
        MeshTriangle const* tris = mesh->getTriangles();
        for (int i = 0; i < mesh->getNumTriangles(); ++i) {
            Tri const t(v, tris[i]);
            double const w = t.crossLength();
            weight += w;
            for (int a = 0; a < 3; ++a) sum[a] += w * t.S[a] / 3.0;
        }
        if (!(weight > 0.0)) continue;
        for (int a = 0; a < 3; ++a) out[a] += sum[a] / weight;
        ++counted;
    }
    if (counted > 0)
        for (double& o : out) o /= counted;
    x = out[0];
    y = out[1];
    z = out[2];
}

} // namespace vxGeom
