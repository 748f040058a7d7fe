/*
 * Measures how well a quad remesh follows its input mesh and prints the result as labelled text or
 * one JSON object. The command line is parsed first, both OBJ files are then read into PolygonMesh
 * values, and measureRemesh fills a QualityReport that one of the two formatters turns into text.
 * Shape figures need only the remesh's own faces and edges; the distance and normal figures build
 * a closest-point surface from a mesh cut into triangle fans. NaN stands for a figure that could
 * not be measured and is passed on as such to the formatters.
 */
#include "RemeshQuality.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <utility>

#include "ReportNumbers.h"
#include "formwork/files/MeshFileObj.h"
#include "formwork/spatial/MeshClosestPoint.h"
#include "formwork/spatial/OctreeFill.h"
#include "lattix/BoundingBox.h"
#include "lattix/CompactMesh.h"
#include "lattix/MeshCoord.h"
#include "lattix/Octree.h"

namespace remeshquality {

namespace {

using vxLinear::Point;
using vxLinear::Vector;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// 180 / pi, to turn the radians of atan2 into degrees.
constexpr double kDegrees = 57.29577951308232;

// The area vector of a face (half the sum of its fan's cross products): its normal times its
// area for a planar face.
Vector areaVector(PolygonMesh const& mesh, std::vector<int> const& face) {
    // The unit square has two fan triangles with cross products (0, 0, 1) each, so the result is
    // (0, 0, 1). Signed contributions also make a concave planar face come out right. The face
    // needs at least one corner; with fewer than three the result is the zero vector.
    Vector sum(0.0, 0.0, 0.0);
    Point const& a = mesh.positions[std::size_t(face[0])];
    for (std::size_t i = 1; i + 1 < face.size(); ++i)
        sum += vxLinear::cross(mesh.positions[std::size_t(face[i])] - a, mesh.positions[std::size_t(face[i + 1])] - a);
    return sum * 0.5;
}

// The surface of a polygon mesh for closest-point queries: the faces split into fans, an octree
// over the vertices with its triangle lists, and the triangle-to-face map. The query object holds
// references to the members, so the object stays where it was built.
class Surface {
  public:
    // Fills the mesh before the octree and the octree before the query, since each later object is
    // built on the earlier ones. Positions are narrowed to float here.
    explicit Surface(PolygonMesh const& polygons) {
        std::vector<vxGeom::MeshVertex> vertices;
        vertices.reserve(polygons.positions.size());
        for (Point const& p : polygons.positions) vertices.emplace_back(float(p.x), float(p.y), float(p.z));
        std::vector<int> corners;
        for (std::size_t f = 0; f < polygons.faces.size(); ++f) {
            std::vector<int> const& face = polygons.faces[f];
            for (std::size_t i = 1; i + 1 < face.size(); ++i) {
                corners.insert(corners.end(), {face[0], face[i], face[i + 1]});
                // One entry per fan triangle: a quad as face 0 and a triangle as face 1 give 0, 0,
                // 1, which leads a triangle index back to its polygon.
                m_triangleFace.push_back(int(f));
            }
        }
        // Leaves m_query null, which is why callers test empty() before they call distance().
        if (m_triangleFace.empty()) return;
        m_mesh.copyVertices(vertices.data(), int(vertices.size()));
        m_mesh.copyTriangles(corners.data(), int(m_triangleFace.size()));
        vxGeom::BoundingBox box;
        for (vxGeom::MeshVertex const& v : vertices) box.extend(v.asPointFlt());
        // The octree gets the vertices held by m_mesh, not the local vector, which ends with the
        // constructor. The cast passes them as plain floats and so depends on the memory layout of
        // MeshVertex.
        m_octree = std::make_unique<vxGeom::Octree>(m_mesh.getNumVertices(),
                                                    reinterpret_cast<float const*>(m_mesh.getVertices()), box, true, 16);
        vxGeom::computeOctreeTris(m_mesh, *m_octree, m_tris);
        m_query = std::make_unique<vxGeom::MeshClosestPoint>(m_mesh, *m_octree, m_tris);
    }
    // Deleting the copy also rules out an implicit move; in either case the query would go on
    // referring to the members of the source object.
    Surface(Surface const&) = delete;
    Surface& operator=(Surface const&) = delete;

    bool empty() const { return m_triangleFace.empty(); }

    // The distance from p to the surface; `face` (when given) receives the face of the nearest
    // point. Only for a surface that is not empty.
    double distance(Point const& p, int* face = nullptr) {
        vxGeom::MeshCoord coord;
        double const d = m_query->compute(p, &coord);
        // A result without a valid triangle is reported as -1, which featureNormalAngles skips.
        if (face) *face = coord.valid() ? m_triangleFace[std::size_t(coord.triangle)] : -1;
        return d;
    }

  private:
    vxGeom::CompactMesh m_mesh;
    std::vector<int> m_triangleFace;
    std::unique_ptr<vxGeom::Octree> m_octree;
    vxGeom::OctreeTris m_tris;
    // Being declared last, it is destroyed first, before the mesh, octree and triangle lists it
    // refers to.
    std::unique_ptr<vxGeom::MeshClosestPoint> m_query;
};

// The largest distance from the samples of `from` to the surface of `to`.
double oneSidedDistance(PolygonMesh const& from, Surface& to, double spacing) {
    // A maximum over samples can fall short of the true one-sided distance where the worst point
    // lies between them.
    double worst = 0.0;
    for (Point const& p : surfaceSamples(from, spacing)) worst = std::max(worst, to.distance(p));
    return worst;
}

// The corners of a quad face.
void quadCorners(PolygonMesh const& mesh, std::vector<int> const& face, Point p[4]) {
    // Reads four indices without a check; callers test for size 4 first.
    for (int k = 0; k < 4; ++k) p[k] = mesh.positions[std::size_t(face[std::size_t(k)])];
}

} // namespace

// `mesh` is assigned only on success, so a failed read leaves the caller's mesh as it was and puts
// the path and reason in `error`.
bool readPolygonMesh(std::string const& path, PolygonMesh& mesh, std::string& error) {
    vxGeom::CompactMesh read;
    vxGeom::MeshFileProblem problem;
    if (!vxGeom::meshReadObj(read, vxOS::Filename(path), &problem, vxGeom::ObjBrokenFaces::Refuse)) {
        error = path + ": " + problem.text();
        return false;
    }
    PolygonMesh result;
    result.positions.reserve(std::size_t(read.getNumVertices()));
    for (int v = 0; v < read.getNumVertices(); ++v) result.positions.push_back(read.getVertices()[v].asPoint());
    if (read.hasPolygons()) {
        // The corner indices of all polygons lie end to end, so the pointer moves on by each
        // count: with counts 4 and 3 the faces take entries 0 to 3 and 4 to 6.
        int const* corner = read.getPolygonCorners();
        for (int f = 0; f < read.getNumPolygons(); ++f) {
            int const n = read.getPolygonCounts()[f];
            result.faces.emplace_back(corner, corner + n);
            corner += n;
        }
    } else {
        for (int t = 0; t < read.getNumTriangles(); ++t) {
            vxGeom::MeshTriangle const& tri = read.getTriangles()[t];
            result.faces.push_back({tri[0], tri[1], tri[2]});
        }
    }
    if (result.faces.empty()) {
        error = path + ": the file holds no face";
        return false;
    }
    mesh = std::move(result);
    return true;
}

// Sums the cross products at the corners into a common normal, then takes the smallest projection
// of a corner onto it, divided by its edge lengths. In a parallelogram with sides 1 and 2 at 30
// degrees each cross product has length 1 and each length product is 2, so the result is 0.5.
double quadScaledJacobian(Point const p[4]) {
    Vector corner[4];
    double lengths[4];
    Vector normal(0.0, 0.0, 0.0);
    double areaSum = 0.0;
    for (int i = 0; i < 4; ++i) {
        // (i + 3) % 4 is the previous corner without a negative index: 3 for i = 0.
        Vector const e1 = p[(i + 1) % 4] - p[i], e2 = p[(i + 3) % 4] - p[i];
        corner[i] = vxLinear::cross(e1, e2);
        lengths[i] = e1.length() * e2.length();
        normal += corner[i];
        // Magnitudes cannot cancel, while the summed normal can, and comparing the two makes the
        // fold test independent of scale. The crossed quad (0,0), (1,1), (1,0), (0,1) has corner
        // products 1, -1, -1, 1: areaSum is 4 and the normal zero, so it returns -1.
        areaSum += corner[i].length();
    }
    // No corner spans any area. The result 0 marks the quad as degenerate but not as folded, which
    // takes a value below 0.
    if (areaSum == 0.0) return 0.0;
    // Corner normals that cancel out leave no direction to measure against: a folded quad.
    if (normal.normalize() <= 1e-12 * areaSum) return -1.0;
    // No corner can exceed 1, so 1 is a neutral start. A corner with a zero-length edge counts as
    // 0 instead of dividing by zero.
    double worst = 1.0;
    for (int i = 0; i < 4; ++i)
        worst = std::min(worst, lengths[i] > 0.0 ? vxLinear::dot(corner[i], normal) / lengths[i] : 0.0);
    return worst;
}

// Other faces are skipped, so positions in the list do not match face indices, and its size is the
// number of quads, as measureRemesh uses it.
std::vector<double> quadScaledJacobians(PolygonMesh const& mesh) {
    std::vector<double> values;
    for (std::vector<int> const& face : mesh.faces) {
        if (face.size() != 4) continue;
        Point p[4];
        quadCorners(mesh, face, p);
        values.push_back(quadScaledJacobian(p));
    }
    return values;
}

namespace {

// Every edge as (lower, higher) vertex once per face that uses it, sorted.
std::vector<std::pair<int, int>> faceEdges(PolygonMesh const& mesh) {
    std::vector<std::pair<int, int>> edges;
    for (std::vector<int> const& face : mesh.faces)
        for (std::size_t i = 0; i < face.size(); ++i) {
            int const a = face[i], b = face[(i + 1) % face.size()];
            // Ordering the pair makes faces that walk a shared edge in opposite directions yield
            // the same entry: 5 to 2 and 2 to 5 both become (2, 5). Sorting then makes equal
            // entries adjacent, which both callers depend on.
            edges.emplace_back(std::min(a, b), std::max(a, b));
        }
    std::sort(edges.begin(), edges.end());
    return edges;
}

} // namespace

// Each edge counts once however many faces share it. Lengths 1 and 3 give mean 2, variance 10 / 2
// - 4 = 1 and a result of 0.5.
double edgeLengthVariation(PolygonMesh const& mesh) {
    std::vector<std::pair<int, int>> edges = faceEdges(mesh);
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    double sum = 0.0, sum2 = 0.0;
    for (auto const& [a, b] : edges) {
        double const length = (mesh.positions[std::size_t(a)] - mesh.positions[std::size_t(b)]).length();
        sum += length;
        sum2 += length * length;
    }
    // With all lengths zero the mean would be a zero divisor. The negated comparison also catches
    // a NaN sum.
    if (edges.empty() || !(sum > 0.0)) return kNaN;
    double const n = double(edges.size());
    double const mean = sum / n;
    // Rounding can push the difference just below zero when the lengths are nearly equal, and the
    // square root would then be NaN.
    return std::sqrt(std::max(0.0, sum2 / n - mean * mean)) / mean;
}

double quadShare(PolygonMesh const& mesh) {
    if (mesh.faces.empty()) return 0.0;
    auto const quads = std::count_if(mesh.faces.begin(), mesh.faces.end(), [](auto const& f) { return f.size() == 4; });
    return double(quads) / double(mesh.faces.size());
}

// Walks the sorted edges in runs of equal entries; a run is one edge and its length the number of
// faces using it. On a closed cube each vertex has three edges and no run has length 1, so all 8
// vertices count as irregular.
int countIrregularInteriorVertices(PolygonMesh const& mesh) {
    std::vector<std::pair<int, int>> const edges = faceEdges(mesh);
    std::vector<int> valence(mesh.positions.size(), 0);
    std::vector<char> boundary(mesh.positions.size(), 0);
    for (std::size_t i = 0; i < edges.size();) {
        std::size_t j = i;
        while (j < edges.size() && edges[j] == edges[i]) ++j;
        auto const [a, b] = edges[i];
        ++valence[std::size_t(a)];
        ++valence[std::size_t(b)];
        // An edge used by a single face lies on the boundary and marks both its ends, whatever
        // their other edges are.
        if (j - i == 1) boundary[std::size_t(a)] = boundary[std::size_t(b)] = 1;
        i = j;
    }
    int irregular = 0;
    // Valence 0 means that no face uses the vertex, so it is not counted.
    for (std::size_t v = 0; v < valence.size(); ++v) irregular += valence[v] > 0 && !boundary[v] && valence[v] != 4;
    return irregular;
}

// Corner angles are unsigned, from 0 to 180 degrees. A parallelogram with angles of 60 and 120
// deviates by 30 at each corner, so its mean is 30.
double meanQuadAngleDeviation(PolygonMesh const& mesh) {
    double sum = 0.0;
    long count = 0;
    for (std::vector<int> const& face : mesh.faces) {
        if (face.size() != 4) continue;
        Point p[4];
        quadCorners(mesh, face, p);
        for (int i = 0; i < 4; ++i) {
            Vector const e1 = p[(i + 1) % 4] - p[i], e2 = p[(i + 3) % 4] - p[i];
            // Such a corner has no angle; atan2(0, 0) would give 0 and add a false deviation of 90
            // degrees.
            if (e1.length2() == 0.0 || e2.length2() == 0.0) continue;
            double const angle = std::atan2(vxLinear::cross(e1, e2).length(), vxLinear::dot(e1, e2)) * kDegrees;
            sum += std::abs(angle - 90.0);
            ++count;
        }
    }
    return count > 0 ? sum / double(count) : 0.0;
}

double boundingBoxDiagonal(PolygonMesh const& mesh) {
    if (mesh.positions.empty()) return 0.0;
    // Starting from a real vertex keeps the origin out of the box. Vertices that no face uses
    // widen it too.
    Point lo = mesh.positions.front(), hi = lo;
    for (Point const& p : mesh.positions)
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], p[k]);
            hi[k] = std::max(hi[k], p[k]);
        }
    return (hi - lo).length();
}

// Lays a triangular grid of (n + 1)(n + 2) / 2 points on each fan triangle; n = 2 gives 6, the
// corners and edge midpoints. Points on shared edges repeat, which does not change a maximum.
std::vector<Point> surfaceSamples(PolygonMesh const& mesh, double spacing) {
    std::vector<Point> samples;
    for (std::vector<int> const& face : mesh.faces) {
        Point const& a = mesh.positions[std::size_t(face[0])];
        for (std::size_t i = 1; i + 1 < face.size(); ++i) {
            Point const& b = mesh.positions[std::size_t(face[i])];
            Point const& c = mesh.positions[std::size_t(face[i + 1])];
            double const longest = std::max({(b - a).length(), (c - b).length(), (a - c).length()});
            int n = 2;
            // Doubling a rounded-up half count keeps n even, so edge midpoints are on the grid. A
            // longest edge of 0.9 at spacing 0.1 gives 4.5, rounded up to 5, so n = 10 and steps
            // of 0.09. The cap of 32 comes before the conversion to int, which a tiny spacing
            // could otherwise overflow.
            if (spacing > 0.0) n = 2 * int(std::ceil(std::min(32.0, longest / (2.0 * spacing))));
            n = std::clamp(n, 2, 64);
            for (int j = 0; j <= n; ++j)
                for (int k = 0; j + k <= n; ++k) {
                    double const u = double(j) / n, v = double(k) / n;
                    samples.push_back(a + (b - a) * u + (c - a) * v);
                }
        }
    }
    return samples;
}

double hausdorffDistance(PolygonMesh const& a, PolygonMesh const& b, double spacing) {
    Surface surfaceA(a), surfaceB(b);
    if (surfaceA.empty() || surfaceB.empty()) return 0.0;
    // One direction alone can miss a gap: a remesh covering half the input lies on it, yet the
    // input's other half is far from the remesh.
    return std::max(oneSidedDistance(a, surfaceB, spacing), oneSidedDistance(b, surfaceA, spacing));
}

// Compares each remesh face with the input face nearest to the mean of its corners. The angle is
// unsigned, so a face turned over gives 180 degrees. Faces without area or without a match are
// left out.
std::vector<double> featureNormalAngles(PolygonMesh const& remesh, PolygonMesh const& input) {
    std::vector<double> angles;
    Surface surface(input);
    if (surface.empty()) return angles;
    for (std::vector<int> const& face : remesh.faces) {
        Vector const normal = areaVector(remesh, face);
        if (normal.length2() == 0.0) continue;
        Point centre(0.0, 0.0, 0.0);
        for (int v : face) centre += remesh.positions[std::size_t(v)];
        int nearest = -1;
        surface.distance(centre / double(face.size()), &nearest);
        if (nearest < 0) continue;
        Vector const other = areaVector(input, input.faces[std::size_t(nearest)]);
        if (other.length2() == 0.0) continue;
        angles.push_back(std::atan2(vxLinear::cross(normal, other).length(), vxLinear::dot(normal, other)) * kDegrees);
    }
    return angles;
}

// Takes the values by copy because it sorts them, and interpolates between neighbours. For 1, 2, 4
// and p = 75 the rank is 0.75 * 2 = 1.5, so the result is 2 + 2 * 0.5 = 3.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return kNaN;
    std::sort(values.begin(), values.end());
    double const rank = std::clamp(p, 0.0, 100.0) / 100.0 * double(values.size() - 1);
    std::size_t const below = std::size_t(std::floor(rank));
    // At p = 100 `below` is already the last index, so `above` must not go past it.
    std::size_t const above = std::min(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (rank - double(below));
}

QualityReport measureRemesh(PolygonMesh const& input, PolygonMesh const& remesh, int target, bool features) {
    QualityReport r;
    r.faces = int(remesh.faces.size());
    std::vector<double> const jacobians = quadScaledJacobians(remesh);
    r.quads = int(jacobians.size());
    r.target = target;
    r.quadPercent = 100.0 * quadShare(remesh);
    // Signed: 1050 faces for a target of 1000 give 5, and 950 give -5.
    r.faceDifferencePercent = target > 0 ? 100.0 * (double(r.faces) - double(target)) / double(target) : kNaN;
    r.minJacobian = percentile(jacobians, 0.0);
    r.p1Jacobian = percentile(jacobians, 1.0);
    r.irregularVertices = countIrregularInteriorVertices(remesh);
    r.foldedQuads = int(std::count_if(jacobians.begin(), jacobians.end(), [](double j) { return j < 0.0; }));
    r.edgeLengthCV = edgeLengthVariation(remesh);
    // meanQuadAngleDeviation returns 0 when it measured nothing, which would read as perfect
    // corners, so a remesh without quads gets NaN here.
    r.angleDeviation = jacobians.empty() ? kNaN : meanQuadAngleDeviation(remesh);
    double const diagonal = boundingBoxDiagonal(input);
    // Both the spacing and the result scale with the input's diagonal, so the figure does not
    // depend on the mesh's units.
    r.hausdorffPercent =
        diagonal > 0.0 ? 100.0 * hausdorffDistance(input, remesh, diagonal / 400.0) / diagonal : kNaN;
    r.featureNormalP95 = features ? percentile(featureNormalAngles(remesh, input), 95.0) : kNaN;
    return r;
}

namespace {

// A figure with `decimals` digits after the point, "n/a" when it could not be measured.
std::string figure(double value, int decimals, bool sign = false) { return reportnumbers::fixed(value, decimals, sign); }

std::string jsonNumber(double value) { return reportnumbers::json(value); }

constexpr char const* kProgram = "remesh-quality";

void printUsage(std::FILE* out) {
    // The text is a printf format: literal percent signs must be doubled, and the single %s takes
    // kProgram.
    std::fprintf(out,
                 "Usage: %s INPUT.obj REMESH.obj --target N [--features] [--json]\n"
                 "\n"
                 "Measures the quad remesh REMESH.obj of INPUT.obj made for a target of N faces and prints\n"
                 "one labelled figure per line:\n"
                 "  - the faces of the remesh, the target and their difference in %% of the target;\n"
                 "  - the share of quads among the faces;\n"
                 "  - the minimum and the 1st percentile of the quads' scaled Jacobian. Per quad it is the\n"
                 "    minimum over its four corners of (e1 x e2) . n / (|e1| |e2|), e1 and e2 the edges\n"
                 "    from the corner to the next and the previous corner, n the quad's average normal\n"
                 "    (the normalised sum of the four corner cross products): 1 for a rectangle, sin(a)\n"
                 "    for a parallelogram of angle a, 0 or less for a quad with a reflex or folded corner\n"
                 "    (-1 when its corner normals cancel out), 0 at a corner with a zero-length edge;\n"
                 "  - the folded quads: those whose scaled Jacobian is below 0;\n"
                 "  - the irregular interior vertices: valence (edges at the vertex) other than 4;\n"
                 "    vertices on the boundary are not counted;\n"
                 "  - the mean absolute deviation of the quads' corner angles from 90 degrees;\n"
                 "  - the spread of the edge lengths: their standard deviation over their mean;\n"
                 "  - the two-sided Hausdorff distance between the two surfaces in %% of the bounding-box\n"
                 "    diagonal of INPUT.obj: exact distances to the other surface from the vertices, the\n"
                 "    edge midpoints and a grid of points on every face of each (a 400th of the diagonal\n"
                 "    apart, at most 64 steps per edge of a face's triangle);\n"
                 "  - with --features, the 95th percentile of the angle between each face's normal and the\n"
                 "    normal of the input face nearest to the face's centre.\n"
                 "Faces of more than three corners are split into the fan from their first corner where a\n"
                 "surface is needed.\n"
                 "\n"
                 "Options:\n"
                 "  --target N   the target face count the remesh was made for (required, N > 0)\n"
                 "  --features   also measure how the faces keep the input's normals\n"
                 "  --json       print one JSON object instead (figures that cannot be measured: null)\n"
                 "  -h, --help   show this text and exit\n"
                 "\n"
                 "Exit status: 0 done, 1 a file cannot be read or is malformed, 2 bad command line.\n",
                 kProgram);
}

} // namespace

std::string formatReport(QualityReport const& r) {
    std::string text;
    auto line = [&](char const* label, std::string const& value) { text += std::string(label) + ": " + value + "\n"; };
    line("faces", std::to_string(r.faces));
    line("target faces", std::to_string(r.target));
    line("faces against target (%)", figure(r.faceDifferencePercent, 2, true));
    line("quads (%)", figure(r.quadPercent, 2));
    line("min scaled Jacobian", figure(r.minJacobian, 4));
    line("p1 scaled Jacobian", figure(r.p1Jacobian, 4));
    line("folded quads", std::to_string(r.foldedQuads));
    line("irregular interior vertices", std::to_string(r.irregularVertices));
    line("mean corner angle deviation (degrees)", figure(r.angleDeviation, 2));
    line("edge length variation (std / mean)", figure(r.edgeLengthCV, 3));
    line("Hausdorff distance (% of input diagonal)", figure(r.hausdorffPercent, 3));
    line("feature normal angle p95 (degrees)", figure(r.featureNormalP95, 2));
    return text;
}

// Figures that may be NaN go through jsonNumber, since JSON has no NaN and the usage text promises
// null; the integer counts can use std::to_string.
std::string formatReportJson(QualityReport const& r) {
    return "{\"faces\": " + std::to_string(r.faces) + ", \"target\": " + std::to_string(r.target) +
           ", \"face_difference_percent\": " + jsonNumber(r.faceDifferencePercent) +
           ", \"quads\": " + std::to_string(r.quads) + ", \"quad_percent\": " + jsonNumber(r.quadPercent) +
           ", \"min_jacobian\": " + jsonNumber(r.minJacobian) + ", \"p1_jacobian\": " + jsonNumber(r.p1Jacobian) +
           ", \"folded_quads\": " + std::to_string(r.foldedQuads) +
           ", \"irregular_vertices\": " + std::to_string(r.irregularVertices) +
           ", \"edge_length_cv\": " + jsonNumber(r.edgeLengthCV) +
           ", \"angle_deviation_degrees\": " + jsonNumber(r.angleDeviation) +
           ", \"hausdorff_percent\": " + jsonNumber(r.hausdorffPercent) +
           ", \"feature_normal_p95_degrees\": " + jsonNumber(r.featureNormalP95) + "}\n";
}

// Returns the exit status: 0 after a report or the help text, 1 when a mesh cannot be read, 2 for
// a bad command line. The report goes to `out` and errors to `err`, so `out` holds nothing but the
// report or help.
int remeshQualityMain(int argc, char const* const* argv, std::FILE* out, std::FILE* err) {
    auto usageError = [&](std::string const& text) {
        std::fprintf(err, "%s: %s (try '%s --help')\n", kProgram, text.c_str(), kProgram);
        return 2;
    };
    std::vector<std::string> files;
    long target = 0;
    bool features = false, json = false;
    for (int i = 1; i < argc; ++i) {
        std::string const arg = argv[i];
        // Help ends parsing at once, so later arguments are not looked at, but a bad one before it
        // is still reported.
        if (arg == "-h" || arg == "--help") {
            printUsage(out);
            return 0;
        } else if (arg == "--features") {
            features = true;
        } else if (arg == "--json") {
            json = true;
        } else if (arg == "--target" || arg.rfind("--target=", 0) == 0) {
            std::string value;
            if (arg != "--target") {
                value = arg.substr(arg.find('=') + 1);
            } else if (i + 1 < argc) {
                // Takes the next argument whatever it looks like and moves past it, so it is not
                // read again as an option or file.
                value = argv[++i];
            } else {
                return usageError("--target needs a face count");
            }
            char* end = nullptr;
            // strtol sets errno on overflow but does not clear it, so an old value would look like
            // a failure.
            errno = 0;
            target = std::strtol(value.c_str(), &end, 10);
            // An empty value needs its own test, as strtol also stops at the terminator there. The
            // *end test refuses "12x", and the upper bound keeps the later cast to int exact.
            if (value.empty() || errno != 0 || *end != '\0' || target <= 0 || target > std::numeric_limits<int>::max())
                return usageError("--target needs a positive whole number of faces, not '" + value + "'");
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usageError("unknown option '" + arg + "'");
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() != 2) return usageError("needs two files, INPUT.obj and REMESH.obj");
    // 0 can only mean that the option was not given, because parsing refuses targets below 1.
    if (target == 0) return usageError("needs --target N, the face count the remesh was made for");

    PolygonMesh input, remesh;
    std::string error;
    // The remesh is not opened when the input fails, so `error` holds the first failure.
    if (!readPolygonMesh(files[0], input, error) || !readPolygonMesh(files[1], remesh, error)) {
        std::fprintf(err, "%s: error: %s\n", kProgram, error.c_str());
        return 1;
    }
    QualityReport const report = measureRemesh(input, remesh, int(target), features);
    std::string const text = json ? formatReportJson(report) : formatReport(report);
    std::fputs(text.c_str(), out);
    return 0;
}

} // namespace remeshquality
