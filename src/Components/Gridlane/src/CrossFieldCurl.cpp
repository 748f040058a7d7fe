/*
 * Turns the three independently stated edge crosses of a triangle into two consistent direction
 * fields and measures their curls. faceFrame comes first, because its X and Y are the axes onto
 * which analyzeFaceField projects the edge directions. The projected directions are matched to one
 * reference edge by matchCrossDirection, and chooseCombination settles ties by the smaller |curl|.
 * The two calculate functions run this chain with half-edge 0 as reference, and
 * calculateFaceWaveCurl then uses the parity of the matching indices to pair up wave lengths.
 * Results travel through reference parameters, with no state kept between calls.
 */
#include "CrossFieldCurl.h"

#include <cfloat>
#include <cmath>

#include "DirectionFieldGeometry.h"
#include "ElementAttributeSlots.h"
#include "Log.h"

using vxGeom::TopoMeshEdge;
using vxGeom::TopoMeshFace;
using vxLinear::Normal;
using vxLinear::Point;
using vxLinear::Vector;

namespace {

// Marks the curls of a rejected face; the two calculate functions return 0 to their callers
// instead.
constexpr double kLargestFloat = static_cast<double>(FLT_MAX);

void halfEdgesOf(TopoMeshFace f, TopoMeshEdge h[3]) {
    h[0] = f->edge();
    h[1] = h[0]->next();
    h[2] = h[1]->next();
}

// The parity of i carries meaning: even stays on a's axis, odd moves to b's. The callers test
// index % 2 to decide whether an edge's two variables are exchanged.
Vector candidate(Vector const& a, Vector const& b, int i) {
    switch (i) {
    case 0: return a;
    case 1: return b;
    case 2: return -a;
    default: return -b;
    }
}

// The candidates of one edge's direction: the best one and, when there is one, the tie.
struct Match {
    Normal dir[2];
    // index[1] is -1 when there is no tie. In the degenerate case both are 0, so count() is 2 and
    // the same candidate is tried twice, which cannot change the choice.
    int index[2] = {0, 0};
    int count() const { return index[1] == -1 ? 1 : 2; }
};

Match match(Vector const& d, Vector const& a, Vector const& b) {
    Match m;
    matchCrossDirection(d, a, b, m.dir[0], m.dir[1], m.index[0], m.index[1]);
    return m;
}

// The choice among the candidates of the two other edges with the smallest |curl|.
void chooseCombination(TopoMeshFace f, Normal const& X, Normal const& Y, int s, int i1, int i2, Normal const& ref,
                       Match const& m1, Match const& m2, Vector out[3], int& index1, int& index2, double& curl) {
    // Up to 2 x 2 combinations are tried. The strict comparison keeps the earlier one on equal
    // |curl|, and `first` admits the first combination whatever its curl.
    double bestAbs = 0.0;
    bool first = true;
    for (int c1 = 0; c1 < m1.count(); ++c1) {
        for (int c2 = 0; c2 < m2.count(); ++c2) {
            Vector dirs[3];
            // Directions sit at their half-edge positions, not in matching order, because faceCurl
            // takes them for half-edges 0, 1, 2.
            dirs[s] = ref;
            dirs[i1] = m1.dir[c1];
            dirs[i2] = m2.dir[c2];
            double const c = faceCurl(f, X, Y, dirs[0], dirs[1], dirs[2]);
            if (first || std::fabs(c) < bestAbs) {
                first = false;
                bestAbs = std::fabs(c);
                curl = c;
                index1 = m1.index[c1];
                index2 = m2.index[c2];
                for (int k = 0; k < 3; ++k) out[k] = dirs[k];
            }
        }
    }
}

Normal perpendicularOfMean(Vector const d[3]) {
    Normal const mean((d[0] + d[1] + d[2]) / 3.0);
    return Normal(-mean.y, mean.x, 0.0);
}

} // namespace

void faceFrame(TopoMeshFace f, Point& centroid, Normal& X, Normal& Y, Normal& N) {
    TopoMeshEdge h[3];
    halfEdgesOf(f, h);
    Vector const E[3] = {h[0]->vector(), h[1]->vector(), h[2]->vector()};
    int longest = 0;
    for (int k = 1; k < 3; ++k)
        if (E[k].length() > E[longest].length()) longest = k;
    // Without any length there is no direction to build X from, so fixed axes are returned before
    // the normal is computed.
    if (E[0].length() == 0.0 && E[1].length() == 0.0 && E[2].length() == 0.0) {
        X = Normal(1.0, 0.0, 0.0);
        Y = Normal(0.0, 1.0, 0.0);
        N = Normal(0.0, 0.0, 1.0);
        centroid = h[0]->origin()->point();
        return;
    }
    X = E[longest];
    N = robustFaceNormal(f);
    Y = cross(N.asVector(), X.asVector());
    Point const& a = h[0]->origin()->point();
    Point const& b = h[1]->origin()->point();
    Point const& c = h[2]->origin()->point();
    centroid = Point((a.x + b.x + c.x) / 3.0, (a.y + b.y + c.y) / 3.0, (a.z + b.z + c.z) / 3.0);
}

void matchCrossDirection(Vector const& d, Vector const& a, Vector const& b, Normal& bestDirection,
                         Normal& tieDirection, int& best, int& tie) {
    // Rounding to float lets dots that differ only by double rounding noise compare equal, so the
    // lower index wins. For a = (1, 0, 0), b = (0, 1, 0), d = (0.6, 0.8, 0) the dots are 0.6, 0.8,
    // -0.6, -0.8: best = 1 and, with the next dot 0.2 away, tie = -1.
    float dots[4];
    for (int i = 0; i < 4; ++i) dots[i] = static_cast<float>(dot(d, candidate(a, b, i)));
    best = 0;
    float bestDot = -1.0f;
    for (int i = 0; i < 4; ++i)
        if (dots[i] > bestDot) {
            bestDot = dots[i];
            best = i;
        }
    // For unit d in the plane of perpendicular unit a and b the best dot is at least about 0.707,
    // so this catches degenerate input. If all four dots are NaN, bestDot stays -1 and ends here
    // too.
    if (bestDot < 1e-6f) {
        best = tie = 0;
        bestDirection = a;
        tieDirection = a;
        return;
    }
    tie = -1;
    float tieDot = -1.0f;
    for (int i = 0; i < 4; ++i) {
        if (i == best) continue;
        if (dots[i] > tieDot && std::fabs(bestDot - dots[i]) < 1e-5f) {
            tieDot = dots[i];
            tie = i;
        }
    }
    bestDirection = candidate(a, b, best);
    tieDirection = candidate(a, b, tie == -1 ? best : tie);
}

bool analyzeFaceField(TopoMeshFace f, Normal const& X, Normal const& Y, Normal const& N, int columns[6],
                      double& curl1, double& curl2, Normal& perp1, Normal& perp2, int s, int& p1x, int& p1y,
                      int& p2x, int& p2y, bool logLine) {
    (void)N;
    TopoMeshEdge h[3];
    halfEdgesOf(f, h);

    // 1. Variables and crosses.
    bool valid = true;
    int labels[3];
    Normal e[3], q[3];
    for (int k = 0; k < 3; ++k) {
        labels[k] = getEdgeLabel(h[k]);
        columns[2 * k] = 2 * labels[k];
        columns[2 * k + 1] = 2 * labels[k] + 1;
        Vector K, M;
        getEdgeDirections(h[k], K.x, K.y, K.z, M.x, M.y, M.z);
        // Written as a negated "less than" so that a NaN length also fails. The loop goes on
        // regardless, because the columns must be filled for rejected faces too.
        if (!(std::fabs(K.length() - 1.0) < 1e-6) || !(std::fabs(M.length() - 1.0) < 1e-6)) valid = false;
        // 2. In-plane directions; the kmin direction is the quarter turn of the kmax one.
        e[k] = Normal(dot(K, X.asVector()), dot(K, Y.asVector()), 0.0);
        // The stored M serves only the length check above; the kmin direction used from here on is
        // derived from the projected K.
        q[k] = Normal(-e[k].y, e[k].x, 0.0);
    }

    // 3. Candidates of the two other edges.
    s = ((s % 3) + 3) % 3;
    // s has been wrapped into 0 to 2, negative values included: s = -1 becomes 2, giving i1 = 0
    // and i2 = 1.
    int const i1 = (s + 1) % 3;
    int const i2 = (s + 2) % 3;
    Match const max1 = match(e[s], e[i1], q[i1]);
    // The quarter turn of the candidates (e, q) is (q, -e), so an odd index here means the
    // reference kmin runs along this edge's kmax axis.
    Match const min1 = match(q[s], q[i1], -e[i1]);
    Match const max2 = match(e[s], e[i2], q[i2]);
    Match const min2 = match(q[s], q[i2], -e[i2]);

    // 4, 5. The combinations with the smallest |curl|.
    Vector kmaxDirs[3], kminDirs[3];
    // The two fields are settled separately, so when candidates tie, the kmax and kmin indices of
    // an edge may differ.
    chooseCombination(f, X, Y, s, i1, i2, e[s], max1, max2, kmaxDirs, p1x, p2x, curl1);
    chooseCombination(f, X, Y, s, i1, i2, q[s], min1, min2, kminDirs, p1y, p2y, curl2);

    // 6. Perpendiculars of the mean directions.
    perp1 = perpendicularOfMean(kmaxDirs);
    perp2 = perpendicularOfMean(kminDirs);

    // Logged before the checks below, so a face that is then rejected still shows its computed
    // indices and curls.
    if (logLine)
        logMessage("face id = %d, p1x = %d, p1y = %d, p2x = %d, p2y = %d, c1T = %f, c2T = %f\n", getFaceLabel(f), p1x,
                   p1y, p2x, p2y, curl1, curl2);

    // 8. Variables of the other edges that go with the reference edge's kmax and kmin.
    if (p1x % 2 == 1) columns[2 * i1] = 2 * labels[i1] + 1;
    // Example for an edge with label 5, whose columns start as 10 and 11: with p1x and p1y both 3
    // they become 11 and 10. Index 2 only reverses the direction and leaves the columns alone.
    if (p1y % 2 == 1) columns[2 * i1 + 1] = 2 * labels[i1];
    if (p2x % 2 == 1) columns[2 * i2] = 2 * labels[i2] + 1;
    if (p2y % 2 == 1) columns[2 * i2 + 1] = 2 * labels[i2];

    // 9. Result.
    if (!valid) {
        curl1 = curl2 = kLargestFloat;
        perp1 = Normal(1.0, 0.0, 0.0);
        perp2 = Normal(0.0, 1.0, 0.0);
        p1x = p1y = p2x = p2y = 0;
        return false;
    }
    // Only the curls are replaced here; the perpendiculars and indices keep their computed values,
    // unlike for invalid crosses.
    if (triFaceArea(f) < 1e-6f || isSlimTriangle(f)) {
        curl1 = curl2 = kLargestFloat;
        return false;
    }
    return true;
}

bool calculateFaceFieldCurls(TopoMeshFace f, double& curl1, double& curl2) {
    Point centroid;
    Normal X, Y, N, perp1, perp2;
    int columns[6];
    int p1x, p1y, p2x, p2y;
    faceFrame(f, centroid, X, Y, N);
    if (!analyzeFaceField(f, X, Y, N, columns, curl1, curl2, perp1, perp2, 0, p1x, p1y, p2x, p2y, false)) {
        curl1 = curl2 = 0.0;
        return false;
    }
    return true;
}

bool calculateFaceWaveCurl(TopoMeshFace f, double& r1, double& r2) {
    // Set before the analysis so that the early return leaves both residuals at 0.
    r1 = r2 = 0.0;
    Point centroid;
    Normal X, Y, N, P1, P2;
    faceFrame(f, centroid, X, Y, N);
    int columns[6];
    int p1x, p1y, p2x, p2y;
    double curl1, curl2;
    if (!analyzeFaceField(f, X, Y, N, columns, curl1, curl2, P1, P2, 0, p1x, p1y, p2x, p2y, false)) return false;

    TopoMeshEdge h[3];
    halfEdgesOf(f, h);
    double W[3], V[3];
    for (int k = 0; k < 3; ++k) getEdgeWaveLengths(h[k], W[k], V[k]);
    // Edge 0 is the reference and keeps its own order, so the p1 indices belong to edge 1 and the
    // p2 indices to edge 2. With W[1] = 3, V[1] = 5 and p1x = p1y = 1, a[1] is 5 and b[1] is 3.
    double const a[3] = {W[0], p1x % 2 == 1 ? V[1] : W[1], p2x % 2 == 1 ? V[2] : W[2]};
    double const b[3] = {V[0], p1y % 2 == 1 ? W[1] : V[1], p2y % 2 == 1 ? W[2] : V[2]};
    Vector g[3];
    midpointBasisGradients(f, X, Y, g[0], g[1], g[2]);
    double flux1 = 0.0, flux2 = 0.0;
    // The sums are the derivatives, along P1 and P2, of the wave lengths interpolated from the
    // three edges.
    for (int k = 0; k < 3; ++k) {
        flux1 += a[k] * dot(g[k], P1.asVector());
        flux2 += b[k] * dot(g[k], P2.asVector());
    }
    r1 = (a[0] + a[1] + a[2]) / 3.0 * curl1 - flux1;
    r2 = (b[0] + b[1] + b[2]) / 3.0 * curl2 - flux2;
    return true;
}
