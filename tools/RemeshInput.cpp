/*
 * Loads the host's polygon mesh, checks it, and works out how finely the engine should cut it.
 * readInputMesh fills a HostMesh and finishes with checkManifold; dropUnusedVertices and
 * normaliseToEngineScale then change that mesh in place, so areas, face sizes and densities have
 * to be computed after them, in engine units. budgetedWorkingDensity builds on
 * workingEdgeLengthRatio for the wanted ratio and on estimatedWorkingVertices for its cost, and
 * searches for a coarser ratio when the cost is above the ceiling. The functions keep no state
 * between calls; all that passes between them is the mesh and the returned numbers.
 */
#include "RemeshInput.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <unordered_map>

#include "bedrock/Filename.h"
#include "formwork/files/MeshFileObj.h"
#include "InputAssembly.h"
#include "lattix/BoundingBox.h"
#include "lattix/CompactMesh.h"

namespace {

// Formats one line of text (bounded; the host's own texts only).
template <class... Args> std::string format(char const* pattern, Args... args) {
    // A longer message is cut at 511 characters, because snprintf never writes past the buffer and
    // always ends the text.
    char text[512];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

// The key keeps the direction: (1, 2) gives 0x100000002 and (2, 1) gives 0x200000001. Going
// through uint32 first stops a negative number from spreading its sign bits over the other half.
std::uint64_t edgeKey(int a, int b) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) | static_cast<std::uint32_t>(b);
}

// Union-find over the corners of one vertex.
int findRoot(std::vector<int>& parent, int i) {
    while (parent[std::size_t(i)] != i) {
        // Each step hangs the corner on its grandparent, so paths shorten while they are walked
        // and later lookups stay quick.
        parent[std::size_t(i)] = parent[std::size_t(parent[std::size_t(i)])];
        i = parent[std::size_t(i)];
    }
    return i;
}

} // namespace

// Every corner must already lie in 0 .. numVertices - 1, since the numbers index arrays here
// without a check. The tests run from simple to costly, and the fan test relies on the directed
// edges being unique.
bool checkManifold(std::vector<std::vector<int>> const& faces, int numVertices, std::string& error) {
    // Faces that use a vertex twice.
    std::vector<int> seenIn(std::size_t(std::max(numVertices, 0)), -1);
    for (std::size_t f = 0; f < faces.size(); ++f) {
        for (int v : faces[f]) {
            // seenIn holds the last face that used each vertex, so it needs no clearing between
            // faces.
            if (seenIn[std::size_t(v)] == int(f)) {
                error = format("non-manifold input: face %zu uses vertex %d twice", f + 1, v + 1);
                return false;
            }
            seenIn[std::size_t(v)] = int(f);
        }
    }

    // Directed edges: each at most once; an undirected edge in at most two faces.
    std::unordered_map<std::uint64_t, int> directed; // (from, to) -> face
    // A face has as many directed edges as corners, so this sum sizes both the edge map and the
    // corner table below.
    std::size_t numCorners = 0;
    for (std::vector<int> const& corners : faces) numCorners += corners.size();
    directed.reserve(numCorners);
    for (std::size_t f = 0; f < faces.size(); ++f) {
        std::vector<int> const& c = faces[f];
        for (std::size_t k = 0; k < c.size(); ++k) {
            int const a = c[k];
            int const b = c[(k + 1) % c.size()];
            // On a duplicate, emplace leaves the first entry alone, so it->second still names the
            // earlier face. Two well-oriented neighbours run along (a, b) and (b, a); a third face
            // on the edge must repeat one of these, so this one test also finds edges with more
            // than two faces.
            auto [it, inserted] = directed.emplace(edgeKey(a, b), int(f));
            if (!inserted) {
                error = format("non-manifold input: faces %d and %zu both run along the edge from vertex %d to "
                               "vertex %d (an edge shared by more than two faces, or neighbouring faces of "
                               "opposite orientation)",
                               it->second + 1, f + 1, a + 1, b + 1);
                return false;
            }
        }
    }

    // The corners around each vertex must make one fan: two corners at v are neighbours when the
    // edge leaving v in one face arrives at v in the other.
    std::vector<int> start(std::size_t(numVertices) + 1, 0);
    // Counts go one slot ahead, so that after the running sum the corners of v lie at start[v] ..
    // start[v + 1] - 1. Vertices with 2, 0 and 3 corners give start = 0, 2, 2, 5.
    for (std::vector<int> const& c : faces)
        for (int v : c) ++start[std::size_t(v) + 1];
    std::partial_sum(start.begin(), start.end(), start.begin());
    struct Corner {
        int face;
        int prev;
        int next;
    };
    std::vector<Corner> corners(numCorners);
    // A copy that serves as write positions and moves on with each corner; start itself must stay
    // as it is for the loop below.
    std::vector<int> fill(start.begin(), start.end() - 1);
    for (std::size_t f = 0; f < faces.size(); ++f) {
        std::vector<int> const& c = faces[f];
        std::size_t const n = c.size();
        // Adding n before subtracting 1 keeps the unsigned index from wrapping at k = 0.
        for (std::size_t k = 0; k < n; ++k)
            corners[std::size_t(fill[std::size_t(c[k])]++)] = {int(f), c[(k + n - 1) % n], c[(k + 1) % n]};
    }
    std::vector<int> parent;
    std::vector<std::pair<int, int>> byPrev; // (prev vertex, corner)
    for (int v = 0; v < numVertices; ++v) {
        int const first = start[std::size_t(v)];
        int const count = start[std::size_t(v) + 1] - first;
        // An unused vertex or a single corner cannot fall into separate fans.
        if (count <= 1) continue;
        parent.resize(std::size_t(count));
        std::iota(parent.begin(), parent.end(), 0);
        byPrev.clear();
        for (int i = 0; i < count; ++i) byPrev.emplace_back(corners[std::size_t(first + i)].prev, i);
        std::sort(byPrev.begin(), byPrev.end());
        // Starts with every corner on its own and drops by one for each real join, so what is left
        // is the number of fans.
        int components = count;
        for (int i = 0; i < count; ++i) {
            int const next = corners[std::size_t(first + i)].next;
            // The partner -1 sorts before every corner index, so the search lands on the first
            // corner whose prev is `next`.
            auto it = std::lower_bound(byPrev.begin(), byPrev.end(), std::make_pair(next, -1));
            for (; it != byPrev.end() && it->first == next; ++it) {
                int const a = findRoot(parent, i);
                int const b = findRoot(parent, it->second);
                // In a closed fan the last link joins corners that are already together and must
                // not count: four corners have four links but three joins, which leaves one
                // component. Two such fans meeting at a tip have eight corners and six joins,
                // which leaves two.
                if (a != b) {
                    parent[std::size_t(a)] = b;
                    --components;
                }
            }
        }
        if (components > 1) {
            error = format("non-manifold input: the faces around vertex %d form %d separate fans (the surface "
                           "touches itself at that vertex)",
                           v + 1, components);
            return false;
        }
    }
    return true;
}

// The mesh is untouched when the reader fails, but it is already filled when a later check fails,
// so the caller has to go by the return value.
bool readInputMesh(std::string const& path, HostMesh& mesh, std::string& error) {
    // The reader refuses every face it cannot take whole and says where and why.
    vxGeom::CompactMesh read;
    vxGeom::MeshFileProblem problem;
    if (!vxGeom::meshReadObj(read, vxOS::Filename(path), &problem, vxGeom::ObjBrokenFaces::Refuse)) {
        error = problem.text();
        return false;
    }
    int const numPositions = read.getNumVertices();
    mesh.positions.clear();
    mesh.faces.clear();
    vxGeom::MeshVertex const* positions = read.getVertices();
    mesh.positions.reserve(std::size_t(numPositions));
    for (int i = 0; i < numPositions; ++i) {
        vxGeom::MeshVertex const& p = positions[i];
        mesh.positions.emplace_back(p.x, p.y, p.z);
    }

    // Polygons are kept whole where the reader has them; triangles are the fallback.
    if (read.hasPolygons()) {
        int const* counts = read.getPolygonCounts();
        int const* corners = read.getPolygonCorners();
        mesh.faces.reserve(std::size_t(read.getNumPolygons()));
        // The corners of all polygons lie in one flat array, so the pointer moves on by each
        // polygon's count.
        for (int f = 0; f < read.getNumPolygons(); ++f) {
            mesh.faces.emplace_back(corners, corners + counts[f]);
            corners += counts[f];
        }
    } else {
        vxGeom::MeshTriangle const* triangles = read.getTriangles();
        mesh.faces.reserve(std::size_t(read.getNumTriangles()));
        for (int t = 0; t < read.getNumTriangles(); ++t)
            mesh.faces.push_back({triangles[t][0], triangles[t][1], triangles[t][2]});
    }

    // Tested here because checkManifold accepts an empty face list.
    if (mesh.faces.empty()) {
        error = "the input file has no faces";
        return false;
    }
    return checkManifold(mesh.faces, numPositions, error);
}

// The table first marks used vertices with 0 and then gives them rising numbers. With four
// vertices of which 1 is unused, it goes from 0, -1, 0, 0 to 0, -1, 1, 2.
std::vector<int> dropUnusedVertices(HostMesh& mesh) {
    std::vector<int> renumbered(mesh.positions.size(), -1);
    for (std::vector<int> const& corners : mesh.faces)
        for (int v : corners) renumbered[std::size_t(v)] = 0;
    int kept = 0;
    for (int& n : renumbered)
        if (n == 0) n = kept++;
    // With nothing left out the new numbers equal the old ones, so the faces need no change.
    if (std::size_t(kept) == mesh.positions.size()) return {};
    // A new number is never above the old one, so copying forwards in place never overwrites a
    // position still to be read.
    for (std::size_t v = 0; v < renumbered.size(); ++v)
        if (renumbered[v] >= 0) mesh.positions[std::size_t(renumbered[v])] = mesh.positions[v];
    mesh.positions.resize(std::size_t(kept));
    mesh.positions.shrink_to_fit();
    for (std::vector<int>& corners : mesh.faces)
        for (int& v : corners) v = renumbered[std::size_t(v)];
    return renumbered;
}

// For a box of 30 by 40 by 0 the diagonal is 50 and the scale 0.5, so the engine gets a box of 60
// by 80 with the diagonal 100.
ModelFrame normaliseToEngineScale(HostMesh& mesh) {
    ModelFrame frame;
    if (mesh.positions.empty()) return frame;
    double lo[3], hi[3];
    for (int axis = 0; axis < 3; ++axis) {
        lo[axis] = hi[axis] = double(mesh.positions[0][axis]);
    }
    for (vxLinear::PointFlt const& p : mesh.positions)
        for (int axis = 0; axis < 3; ++axis) {
            lo[axis] = std::min(lo[axis], double(p[axis]));
            hi[axis] = std::max(hi[axis], double(p[axis]));
        }
    double squared = 0.0;
    for (int axis = 0; axis < 3; ++axis) {
        frame.centre[axis] = 0.5 * (lo[axis] + hi[axis]);
        squared += (hi[axis] - lo[axis]) * (hi[axis] - lo[axis]);
    }
    double const diagonal = std::sqrt(squared);
    // For a diagonal of zero or one that is not finite the scale stays 1, which keeps the division
    // below defined.
    if (diagonal > 0.0 && std::isfinite(diagonal)) frame.scale = diagonal / kEngineModelDiagonal;
    // The arithmetic is in double and rounded once at the end, so a model far from the origin does
    // not lose further digits when the centre is subtracted.
    for (vxLinear::PointFlt& p : mesh.positions)
        for (int axis = 0; axis < 3; ++axis)
            p[axis] = static_cast<float>((double(p[axis]) - frame.centre[axis]) / frame.scale);
    return frame;
}

double surfaceArea(HostMesh const& mesh) {
    double area = 0.0;
    for (std::vector<int> const& face : mesh.faces) {
        if (face.size() < 3) continue;
        // Half the length of the face's vector area.
        vxLinear::Point const p0(mesh.positions[std::size_t(face[0])]);
        // The cross products are added as vectors before the length is taken, so fan triangles
        // that lie outside a concave polygon cancel out.
        vxLinear::Vector sum(0.0, 0.0, 0.0);
        for (std::size_t k = 1; k + 1 < face.size(); ++k)
            sum += vxLinear::cross(vxLinear::Point(mesh.positions[std::size_t(face[k])]) - p0,
                                   vxLinear::Point(mesh.positions[std::size_t(face[k + 1])]) - p0);
        area += 0.5 * sum.length();
    }
    return area;
}

FaceTarget faceTargetOf(double area, double faces, bool facesGiven, double faceSize) {
    FaceTarget t;
    t.faces = faces;
    t.faceSize = faceSize;
    // Without a usable size or area the request goes back unchanged. The negated tests also catch
    // NaN.
    if (!(faceSize > 0.0) || !(area > 0.0)) return t;
    // An area of 400 and a size of 2 give 100 faces.
    if (!facesGiven) t.faces = std::clamp(std::round(area / (faceSize * faceSize)), 1.0, 1.0e9);
    // The count is cut to a whole number as in workingEdgeLengthRatio, and the lower bound of 1
    // avoids a division by zero.
    double const side = std::sqrt(area / std::max(1.0, std::trunc(t.faces)));
    // With an area of 400, 100 faces and a size of 3, the side is 2: the size is cut to 2 and
    // flagged. A count derived from the size can also trim it slightly through rounding, but that
    // is not flagged.
    t.clamped = facesGiven && faceSize > side;
    t.faceSize = std::min(faceSize, side);
    return t;
}

namespace {
// The engine's characteristic size of the mesh's bounding box.
double characteristicSizeOfMesh(HostMesh const& mesh) {
    vxGeom::BoundingBox box;
    for (vxLinear::PointFlt const& p : mesh.positions) box.extend(p.x, p.y, p.z);
    return double(characteristicSizeOf(box));
}
} // namespace

double workingEdgeGuideline(HostMesh const& mesh, float edgeLengthRatio) {
    return characteristicSizeOfMesh(mesh) * double(edgeLengthRatio);
}

float workingEdgeLengthRatio(HostMesh const& mesh, double targetFaces, float defaultRatio,
                             WorkingDensityRule const& rule) {
    if (!(targetFaces >= 1.0) || mesh.positions.empty()) return defaultRatio;
    double const size = characteristicSizeOfMesh(mesh);
    double const area = surfaceArea(mesh);
    if (!(size > 0.0) || !(area > 0.0)) return defaultRatio;
    double const edges = std::clamp(rule.edgesPerFaceSide, kFewestAskedWorkingEdges, kMostAskedWorkingEdges);
    // With an area of 10000, 2500 faces, 3 edges per side and a size of 100, the side is 2 and the
    // ratio 2 / 3 / 100, about 0.0067.
    double const ratio = std::sqrt(area / std::trunc(targetFaces)) / edges / size;
    if (!(ratio < double(defaultRatio))) return rule.atMostDefaultGuideline ? defaultRatio : static_cast<float>(ratio);
    return static_cast<float>(std::max(ratio, double(defaultRatio) / kFinestEdgeFactor));
}

namespace {
// The pieces the engine's tessellation cuts an edge of this length into at the guideline: halved
// until each piece is shorter than the guideline (the same float steps as the engine's levels).
double edgePieces(vxLinear::PointFlt const& a, vxLinear::PointFlt const& b, double guideline) {
    double const length = (vxLinear::Point(b) - vxLinear::Point(a)).length();
    // An edge without length is one piece; dividing by it would be undefined.
    if (!(length > 1e-10)) return 1.0;
    float r = static_cast<float>(guideline / length);
    double pieces = 1.0;
    // A length of 10 at a guideline of 3 goes 0.3, 0.6, 1.2 and gives 4 pieces of 2.5. An edge
    // exactly as long as the guideline is still halved. The level limit ends the loop when the
    // ratio has underflowed to zero.
    for (int level = 0; r <= 1.0f && level < 40; ++level) {
        r *= 2.0f;
        pieces *= 2.0;
    }
    return pieces;
}

// The triangles a triangle becomes when its sides are cut into p1, p2, p3 pieces: p^2 when all are
// alike, a strip of about 2 p for a sliver with two long sides of p pieces, p for one long side.
double trianglePieces(double p1, double p2, double p3) {
    // Pieces 4, 4, 4 give 16 triangles, 1, 4, 4 give 7 and 1, 1, 4 give 4.
    double const low = std::min({p1, p2, p3}), high = std::max({p1, p2, p3});
    double const mid = p1 + p2 + p3 - low - high;
    return low * (mid + high - low);
}
} // namespace

double estimatedWorkingVertices(HostMesh const& mesh, double guideline) {
    if (!(guideline > 0.0)) return double(mesh.positions.size());
    double triangles = 0.0;
    auto at = [&mesh](int corner) -> vxLinear::PointFlt const& { return mesh.positions[std::size_t(corner)]; };
    for (std::vector<int> const& face : mesh.faces) {
        std::size_t const n = face.size();
        if (n < 3) continue;
        if (n == 4) {
            double const p = 0.5 * (edgePieces(at(face[0]), at(face[1]), guideline) +
                                    edgePieces(at(face[2]), at(face[3]), guideline));
            double const q = 0.5 * (edgePieces(at(face[1]), at(face[2]), guideline) +
                                    edgePieces(at(face[3]), at(face[0]), guideline));
            // The quad becomes a grid of p by q small quads, each cut into two triangles; where that
            // diagonal is still as long as the guideline about half of them are split too (the
            // relaxation between the rounds shortens the others).
            auto side = [&](int i, int j) { return (vxLinear::Point(at(face[j])) - vxLinear::Point(at(face[i]))).length(); };
            // The sides of one small quad. A 10 by 10 quad gets 4 by 4 cells of 2.5 with a
            // diagonal of 3.54: 48 triangles at a guideline of 3, but 32 at a guideline of 4.
            double const a = 0.5 * (side(0, 1) + side(2, 3)) / p;
            double const b = 0.5 * (side(1, 2) + side(3, 0)) / q;
            triangles += (std::sqrt(a * a + b * b) >= guideline ? 3.0 : 2.0) * p * q;
            continue;
        }
        // A fan from the first corner; its inner sides are cut like edges of their length.
        for (std::size_t k = 1; k + 1 < n; ++k)
            triangles += trianglePieces(edgePieces(at(face[0]), at(face[k]), guideline),
                                        edgePieces(at(face[k]), at(face[k + 1]), guideline),
                                        edgePieces(at(face[k + 1]), at(face[0]), guideline));
    }
    // Cutting never removes vertices, so the mesh's own count is the least possible.
    return std::max(0.5 * triangles, double(mesh.positions.size()));
}

WorkingDensity budgetedWorkingDensity(HostMesh const& mesh, double targetFaces, float defaultRatio,
                                      double maxWorkingVertices, WorkingDensityRule const& rule) {
    WorkingDensity d;
    // Both sets of fields start equal, so a caller sees the rule's own density when the ceiling
    // does not bind.
    d.ratio = d.unboundedRatio = workingEdgeLengthRatio(mesh, targetFaces, defaultRatio, rule);
    double const size = characteristicSizeOfMesh(mesh);
    d.guideline = size * double(d.ratio);
    d.vertices = d.unboundedVertices = estimatedWorkingVertices(mesh, d.guideline);
    double const area = surfaceArea(mesh);
    double const side = targetFaces >= 1.0 && area > 0.0 ? std::sqrt(area / std::trunc(targetFaces)) : 0.0;
    if (side > 0.0 && d.guideline > 0.0) d.edgesPerFaceSide = side / d.guideline;
    if (!(d.vertices > maxWorkingVertices) || !(side > 0.0) || !(size > 0.0)) return d;

    // The coarsest guideline the budget allows; the estimate only falls as the guideline grows.
    double const coarsest = rule.atMostDefaultGuideline
                                ? std::min(side / kFewestWorkingEdgesPerFaceSide, size * double(defaultRatio))
                                : side / kFewestWorkingEdgesPerFaceSide;
    if (!(coarsest > d.guideline)) return d;
    // The ratio is rounded to float just as the stored one is, so the search judges the very value
    // the engine will get.
    auto verticesAt = [&](double ratio) {
        return estimatedWorkingVertices(mesh, size * double(static_cast<float>(ratio)));
    };
    // From here on lo is over the ceiling; hi is the coarsest guideline, and the bisection runs
    // only if that one fits.
    double lo = d.guideline / size, hi = coarsest / size;
    if (verticesAt(hi) > maxWorkingVertices) {
        d.overBudget = true;
    } else {
        // The estimate moves in jumps because edges are halved, so the search closes in on a jump
        // rather than on an exact count. It stops when the gap is near float resolution.
        for (int step = 0; step < 60 && hi - lo > 1e-7 * hi; ++step) {
            double const mid = 0.5 * (lo + hi);
            (verticesAt(mid) > maxWorkingVertices ? lo : hi) = mid;
        }
    }
    // hi and not lo, because hi is the end known to fit; over budget it is still the coarsest
    // guideline.
    d.ratio = static_cast<float>(hi);
    d.bounded = true;
    d.guideline = size * double(d.ratio);
    d.vertices = estimatedWorkingVertices(mesh, d.guideline);
    d.edgesPerFaceSide = side / d.guideline;
    return d;
}
