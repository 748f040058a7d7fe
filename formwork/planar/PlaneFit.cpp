/*
 * Fits planes to points by their principal directions: the points are summed into a centroid and a
 * 3 x 3 scatter matrix, and the eigenvector of the smallest eigenvalue becomes the normal. Arrays,
 * vectors and meshes share one template through a small accessor that turns an index into a point.
 * Recognition runs the same fit into a scratch plane and then measures the points against it. The
 * fit with fixed ends works in a frame along the chord instead, where one angle is the only
 * unknown.
 */
#include "formwork/planar/PlaneFit.h"

#include <cmath>
#include <numbers>
#include <utility>

#include "bedrock/Matrix.h"
#include "bedrock/Tolerance.h"

namespace vxGeom {

using vxLinear::Point;
using vxLinear::Vector;

namespace {

// Eigenvalues (ascending) and unit eigenvectors of a symmetric 3 x 3 matrix by cyclic Jacobi
// rotations.
void symmetricEigen3(double a[3][3], double values[3], Vector vectors[3]) {
    double v[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int sweep = 0; sweep < 50; ++sweep) {
        double const off = a[0][1] * a[0][1] + a[0][2] * a[0][2] + a[1][2] * a[1][2];
        // Exact zero can be reached because the squares of tiny entries underflow; the sweep limit
        // ends the loop for input that never gets there, such as NaN.
        if (off == 0.0) break;
        for (int p = 0; p < 2; ++p) {
            for (int q = p + 1; q < 3; ++q) {
                if (a[p][q] == 0.0) continue;
                double const theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
                // Of the two rotations that clear a[p][q] this is the smaller, at most 45 degrees.
                // With a[p][p] = a[q][q] = 2 and a[p][q] = 1, theta is 0, t is 1, c and s are
                // about 0.707, and the diagonal becomes 1 and 3.
                double const t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                double const c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
                for (int k = 0; k < 3; ++k) {   // columns p, q
                    double const akp = a[k][p], akq = a[k][q];
                    a[k][p] = c * akp - s * akq;
                    a[k][q] = s * akp + c * akq;
                }
                for (int k = 0; k < 3; ++k) {   // rows p, q
                    double const apk = a[p][k], aqk = a[q][k];
                    a[p][k] = c * apk - s * aqk;
                    a[q][k] = s * apk + c * aqk;
                }
                // Only the column rotation is accumulated, so column i of v belongs to the
                // eigenvalue left in a[i][i].
                for (int k = 0; k < 3; ++k) {
                    double const vkp = v[k][p], vkq = v[k][q];
                    v[k][p] = c * vkp - s * vkq;
                    v[k][q] = s * vkp + c * vkq;
                }
            }
        }
    }
    // Indices are sorted rather than the matrix, which keeps values and columns paired.
    int order[3] = {0, 1, 2};
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j)
            if (a[order[j]][order[j]] < a[order[i]][order[i]]) std::swap(order[i], order[j]);
    for (int i = 0; i < 3; ++i) {
        values[i] = a[order[i]][order[i]];
        vectors[i] = Vector(v[0][order[i]], v[1][order[i]], v[2][order[i]]).normalized();
    }
}

template <class GetPoint> int fitPoints(int n, GetPoint point, vxLinear::Plane& plane) {
    if (n <= 0) return -1;
    double sx = 0, sy = 0, sz = 0;
    for (int i = 0; i < n; ++i) {
        Point const p = point(i);
        sx += p.x;
        sy += p.y;
        sz += p.z;
    }
    double const inv = 1.0 / n;
    Point const c(sx * inv, sy * inv, sz * inv);
    // The sums are not divided by n, so the rank test below sees total squared spread: points at x
    // = -1, 0, 1 give one eigenvalue of 2 and rank 1.
    double M[3][3] = {};
    for (int i = 0; i < n; ++i) {
        Vector const d = point(i) - c;
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) M[r][k] += d[k] * d[r];
    }
    double values[3];
    Vector vectors[3];
    symmetricEigen3(M, values, vectors);
    int rank = 0;
    for (double v : values)
        if (v >= vxLinear::epsilonTol) ++rank;

    Vector normal;
    // Below rank 2 the smallest eigenvalue is not distinct, so vectors[0] would be an arbitrary
    // pick.
    if (rank == 0) normal = Vector(0, 0, 1);
    else if (rank == 1) normal = vxLinear::orthogonalVector(vectors[2]);
    else normal = vectors[0];
    plane.set(c, vxLinear::Normal(normal));
    return rank;
}

} // namespace

int fit(int n, Point const* points, vxLinear::Plane& plane) {
    if (!points) return -1;
    return fitPoints(n, [&](int i) { return points[i]; }, plane);
}

int fit(PointMesh const& mesh, vxLinear::Plane& plane) {
    MeshVertex const* v = mesh.getVertices();
    return fitPoints(mesh.getNumVertices(), [&](int i) { return v[i].asPoint(); }, plane);
}

namespace {

template <class GetPoint> bool recognize(int n, GetPoint point, vxLinear::Plane& plane, double tolerance) {
    if (n < 3) return false;
    vxLinear::Plane scratch;
    // Fitting into scratch leaves the caller's plane untouched on failure. The rank is not
    // examined, so collinear points can pass.
    if (fitPoints(n, point, scratch) < 0 || !scratch.isValid()) return false;
    for (int i = 0; i < n; ++i)
        if (!(scratch.distance(point(i)) <= tolerance)) return false;
    plane = scratch;
    return true;
}

} // namespace

bool recognizePlane(vx::vector<Point> const& points, vxLinear::Plane& plane, double tolerance) {
    return recognize(int(points.size()), [&](int i) { return points[std::size_t(i)]; }, plane, tolerance);
}

bool recognizePlane(PointMesh const& mesh, vxLinear::Plane& plane, double tolerance) {
    MeshVertex const* v = mesh.getVertices();
    return recognize(mesh.getNumVertices(), [&](int i) { return v[i].asPoint(); }, plane, tolerance);
}

void fitWithEndsOnPlane(int n, Point const* points, vxLinear::Plane& plane) {
    auto fail = [&] {
        plane.point = Point();
        plane.normal = vxLinear::Normal();
        plane.d = 0.0;
    };
    if (n <= 2 || !points) return fail();
    Vector d = points[n - 1] - points[0];
    if (d.normalize() == 0.0) return fail();
    Vector const o = vxLinear::orthogonalVector(d).normalized();
    Vector const second = vxLinear::cross(o, d).normalized();
    vxLinear::AffineMatrix F;
    // The chord is the frame's third axis, so local x and y are a point's offsets from the chord.
    F.setFrame(points[0], o, second, d);
    vxLinear::AffineMatrix inverse;
    if (!F.getInverse(inverse)) return fail();
    double sxx = 0, syy = 0, sxy = 0;
    for (int i = 1; i + 1 < n; ++i) {
        Point const local = inverse.transform(points[i]);
        sxx += local.x * local.x;
        syy += local.y * local.y;
        sxy += local.x * local.y;
    }
    // Half the atan2 angle is the direction of greatest spread, and the added quarter turn gives
    // the least. Offsets along local x alone give theta = pi / 2, a normal along local y.
    double const theta = (std::atan2(2.0 * sxy, sxx - syy) + std::numbers::pi) / 2.0;
    Vector const normal = F.transform(Vector(std::cos(theta), std::sin(theta), 0.0));
    plane.set(points[0], vxLinear::Normal(normal));
}

} // namespace vxGeom
