/*
 * Turns polygon arrays into a twinned half-edge mesh whose vertices remember the input corners
 * they came from. assembleInputMesh first runs checkInput, which ends in hasArea, so the building
 * steps can use corner indices without tests of their own. It then numbers the used vertices,
 * creates them in the mesh, adds the faces while filling one origin list per vertex, and twins the
 * half-edges. Locals hold all of this until the end, when the results move out and the inputs are
 * emptied. The origin lists pass to the mesh's vertices, so the mesh has to be freed through
 * destroyWorkingMesh.
 */
#include "InputAssembly.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "Log.h"
#include "formwork/topology/MeshTwin.h"

namespace {

// Logs the fault, makes it the failure reason and hands the same text to the caller.
bool refuse(std::string* error, char const* text) {
    // The text goes through %s, so a percent sign in it is printed and not read as a format.
    logFailure("%s\n", text);
    if (error) *error = text;
    return false;
}

bool isFinite(vxLinear::Point const& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Twice the vector area of the face (Newell's rule): zero for corners on a line or at one point.
vxLinear::Vector areaVector(vx::vector<vxLinear::Point> const& vertices, vx::vector<int> const& corners) {
    vxLinear::Vector sum;
    std::size_t const n = corners.size();
    // Measuring from corner 0 keeps a small face far from the coordinate origin from losing its
    // area in the difference of large products. The face needs at least one corner, which
    // checkInput has made sure of by then.
    vxLinear::Point const& origin = vertices[std::size_t(corners[0])];
    for (std::size_t k = 0; k < n; ++k) {
        // The terms for k = 0 and k = n - 1 are zero, as one arm is then corner 0 itself. For the
        // unit square the two others give 1 each: length 2 for an area of 1.
        vxLinear::Vector const a = vertices[std::size_t(corners[k])] - origin;
        vxLinear::Vector const b = vertices[std::size_t(corners[(k + 1) % n])] - origin;
        sum += vxLinear::cross(a, b);
    }
    return sum;
}

// True when there are no faces or some face has an area above rounding noise for the size of the input. Input whose
// faces all lie on lines or points has no surface to remesh: every later stage would work on
// slivers (and the curvature estimate on tens of thousands of them along one line).
bool hasArea(vx::vector<vxLinear::Point> const& vertices, vx::vector<vx::vector<int>> const& faces,
             std::string* error) {
    if (faces.empty()) return true;
    // The box is built from face corners only, so a stray vertex that no face uses cannot raise
    // the threshold.
    vxGeom::BoundingBox box;
    for (vx::vector<int> const& corners : faces)
        for (int c : corners) {
            vxLinear::Point const& p = vertices[std::size_t(c)];
            box.extend(float(p.x), float(p.y), float(p.z));
        }
    // The threshold below grows with the square of the diagonal, as areas do: a diagonal of 10
    // gives 1e-8, held against twice a face's area.
    double const diagonal = box.isEmpty() ? 0.0 : double(box.diagonalLength());
    // Positions come in single precision: an area below this is rounding.
    double const noise = 1e-10 * diagonal * diagonal;
    // One face above the threshold is enough, so flat faces among sound ones pass; the search
    // below runs only to word the refusal.
    for (vx::vector<int> const& corners : faces)
        if (areaVector(vertices, corners).length() > noise) return true;
    char text[256];
    // A face whose corners do not lie on a line but whose area cancels out crosses itself.
    for (std::size_t f = 0; f < faces.size(); ++f) {
        vx::vector<int> const& c = faces[f];
        vxLinear::Point const& origin = vertices[std::size_t(c[0])];
        // Looks at the fan triangles one at a time, where areaVector sums them. The corners (0,0),
        // (1,1), (1,0), (0,1) give -1 and then +1: the sum is zero, but the first triangle already
        // exceeds the noise, so the face is reported as crossing itself.
        for (std::size_t k = 1; k + 1 < c.size(); ++k) {
            vxLinear::Vector const a = vertices[std::size_t(c[k])] - origin;
            vxLinear::Vector const b = vertices[std::size_t(c[k + 1])] - origin;
            if (vxLinear::cross(a, b).length() <= noise) continue;
            std::snprintf(text, sizeof text,
                          "Input face %zu crosses itself: its corners do not lie on a line, but its sides cross so "
                          "that its area cancels out",
                          f);
            return refuse(error, text);
        }
    }
    std::snprintf(text, sizeof text,
                  "The input has no area: each of its %zu faces has its corners on a line or at one point",
                  faces.size());
    return refuse(error, text);
}

// Checks what the build relies on; true when the input can be built. Nothing is changed.
bool checkInput(vx::vector<vxLinear::Point> const& vertices, vx::vector<vx::vector<int>> const& faces,
                std::string* error) {
    char text[256];
    long long const numVertices = static_cast<long long>(vertices.size());
    for (std::size_t f = 0; f < faces.size(); ++f) {
        vx::vector<int> const& corners = faces[f];
        int const n = static_cast<int>(corners.size());
        // Tested before anything else about the face, because hasArea reads corner 0 without
        // asking whether it exists.
        if (n < 3) {
            std::snprintf(text, sizeof text, "Input face %zu has %d corners; a face needs at least 3", f, n);
            return refuse(error, text);
        }
        for (int k = 0; k < n; ++k) {
            int const c = corners[std::size_t(k)];
            if (c < 0 || c >= numVertices) {
                if (numVertices == 0)
                    std::snprintf(text, sizeof text, "Input face %zu corner %d names vertex %d; there are no vertices",
                                  f, k, c);
                else
                    std::snprintf(text, sizeof text,
                                  "Input face %zu corner %d names vertex %d; the vertices are numbered 0 to %lld", f,
                                  k, c, numVertices - 1);
                return refuse(error, text);
            }
        }
        for (int k = 0; k < n; ++k) {
            // The remainder joins the last corner to the first: corners 5, 6, 5 are refused with k
            // = 2 and next = 0.
            int const next = (k + 1) % n;
            if (corners[std::size_t(k)] == corners[std::size_t(next)]) {
                std::snprintf(text, sizeof text, "Input face %zu names vertex %d at neighbouring corners %d and %d",
                              f, corners[std::size_t(k)], k, next);
                return refuse(error, text);
            }
        }
        // A pass of its own after the range check, since it looks up positions by corner index.
        // Vertices that no face names are not looked at, so a position that is not finite does no
        // harm there.
        for (int k = 0; k < n; ++k) {
            int const c = corners[std::size_t(k)];
            if (!isFinite(vertices[std::size_t(c)])) {
                std::snprintf(text, sizeof text, "Input vertex %d, used by face %zu, has a position that is not finite",
                              c, f);
                return refuse(error, text);
            }
        }
    }
    // Comes last because it needs valid indices and finite positions for all faces.
    return hasArea(vertices, faces, error);
}

} // namespace

void destroyWorkingMesh(vxGeom::TopoMesh*& mesh) {
    if (!mesh) return;
    // The lists are reached through the mesh's vertices, so they have to go before the mesh does.
    freeAllVertexOriginLists(*mesh);
    delete mesh;
    mesh = nullptr;
}

float characteristicSizeOf(vxGeom::BoundingBox const& bounds) {
    if (bounds.isEmpty()) return 0.0f;
    double const sx = double(bounds[3]) - double(bounds[0]);
    double const sy = double(bounds[4]) - double(bounds[1]);
    double const sz = double(bounds[5]) - double(bounds[2]);
    double const largest = std::max(sx, std::max(sy, sz));
    // A box of 3 by 2 by 1 gives c = -2.4 and a size of (6 - 2.4) * 2/3 = 2.4.
    float const c = float(-0.8 * largest);
    return float(((sx + sy + sz) + double(c)) * 2.0 / 3.0);
}

CornerLayout chooseCornerLayout(int minCorners, int maxCorners) {
    // Both ends of the range must agree: a mesh mixing triangles and quads (3 and 4) falls through
    // to Circle, and so does one without faces, for which the caller passes 100 and 0.
    if (minCorners == 4 && maxCorners == 4) return CornerLayout::UnitSquare;
    if (minCorners == 3 && maxCorners == 3) return CornerLayout::UnitTriangle;
    return CornerLayout::Circle;
}

vxLinear::Vector2Flt cornerLocalCoordinates(CornerLayout layout, int k, int n) {
    switch (layout) {
    case CornerLayout::UnitSquare: {
        // Masking k with 3 keeps the index inside the table whatever k is.
        static constexpr float square[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        return {square[k & 3][0], square[k & 3][1]};
    }
    case CornerLayout::UnitTriangle: {
        static constexpr float triangle[3][2] = {{0, 0}, {1, 0}, {0, 1}};
        return {triangle[k % 3][0], triangle[k % 3][1]};
    }
    case CornerLayout::Circle:
    default: {
        // n must not be zero. For a hexagon the step is pi/3, which puts corner 1 at about (0.5,
        // 0.866).
        float const step = float(2.0 * std::numbers::pi / double(n));
        float const angle = float(k) * step;
        return {std::cos(angle), std::sin(angle)};
    }
    }
}

bool assembleInputMesh(vx::vector<vxLinear::Point>& vertices, vx::vector<bool>& vertexMarked,
                       vx::vector<vx::vector<int>>& faces, vxGeom::BoundingBox const& bounds,
                       AssembledInputMesh& result, std::string* error) {
    // Runs before the first write to an argument, so a refusal leaves the caller's arrays and
    // result as they were.
    if (!checkInput(vertices, faces, error)) return false;

    std::size_t const numInput = vertices.size();

    // Reference counts (a vertex used twice by one face counts twice), then the new numbers.
    vx::vector<int> uses(numInput, 0);
    for (vx::vector<int> const& corners : faces)
        for (int c : corners) ++uses[std::size_t(c)];
    // Uses of 2, 0, 1, 1 give the numbers 0, -1, 1, 2.
    vx::vector<int> inputToWorking(numInput, -1);
    int numWorking = 0;
    for (std::size_t j = 0; j < numInput; ++j)
        if (uses[j] != 0) inputToWorking[j] = numWorking++;
    vxGeom::BoundingBox usedBounds = bounds;
    if (numWorking > 0 && std::size_t(numWorking) != numInput) {
        // Starts from an empty box, since extending the host's box would keep the dropped vertices
        // inside it.
        usedBounds = vxGeom::BoundingBox();
        for (std::size_t j = 0; j < numInput; ++j)
            if (uses[j] != 0)
                usedBounds.extend(float(vertices[j].x), float(vertices[j].y), float(vertices[j].z));
    }

    // The working mesh: one vertex per referenced input vertex, in input order, each with a list.
    WorkingMeshPtr mesh(new vxGeom::TopoMesh());
    vx::vector<vxGeom::TopoMeshVertex> handles(static_cast<std::size_t>(numWorking));
    // The lists stay owned here while they are filled; the mesh's vertices get them only after the
    // last face.
    vx::vector<std::unique_ptr<VertexOriginList>> lists(static_cast<std::size_t>(numWorking));
    vx::vector<bool> marked(std::size_t(numWorking), false);
    for (std::size_t j = 0; j < numInput; ++j) {
        int const a = inputToWorking[j];
        if (a < 0) continue;
        // Vertices are created in ascending working number, the order assembledVertexPlaces counts
        // on when it turns creation serials back into working numbers.
        handles[std::size_t(a)] = mesh->allocVertex(vertices[j]);
        lists[std::size_t(a)] = std::make_unique<VertexOriginList>();
        // The flag array may be shorter than the vertex array; vertices beyond its end count as
        // not marked.
        marked[std::size_t(a)] = j < vertexMarked.size() && vertexMarked[j];
    }

    // One corner layout for the whole mesh.
    int minCorners = 100;
    // The starting minimum of 100 also stands when all faces have more corners than that, which
    // does not matter: the choice only asks whether both counts are 3 or both are 4.
    int maxCorners = 0;
    for (vx::vector<int> const& corners : faces) {
        int const n = static_cast<int>(corners.size());
        minCorners = std::min(minCorners, n);
        maxCorners = std::max(maxCorners, n);
    }
    CornerLayout const layout = chooseCornerLayout(minCorners, maxCorners);

    vx::vector<vxGeom::TopoMeshVertex> cornerHandles;
    for (std::size_t f = 0; f < faces.size(); ++f) {
        vx::vector<int> const& corners = faces[f];
        int const n = static_cast<int>(corners.size());
        cornerHandles.clear();
        for (int c : corners) cornerHandles.push_back(handles[std::size_t(inputToWorking[std::size_t(c)])]);
        mesh->allocFace(cornerHandles);
        // Adds one record per corner, so a vertex shared by four quads ends with four, in face
        // order. A vertex named twice by one face gets two records with the same face number and
        // different local coordinates.
        for (int k = 0; k < n; ++k) {
            std::size_t const a = std::size_t(inputToWorking[std::size_t(corners[std::size_t(k)])]);
            vxLinear::Vector2Flt const uv = cornerLocalCoordinates(layout, k, n);
            vxLinear::Point const& p = handles[a]->point();
            VertexOrigin o;
            // The face number is the index in the input array, which stays meaningful to the
            // caller after faces is emptied.
            o.point.face = static_cast<int>(f);
            o.point.u = double(uv.x);
            o.point.v = double(uv.y);
            o.point.x = p.x;
            o.point.y = p.y;
            o.point.z = p.z;
            o.marked = marked[a];
            lists[a]->push_back(o);
        }
    }

    // Hand each list to its vertex, in vertex order.
    for (std::size_t a = 0; a < handles.size(); ++a) setVertexOriginList(handles[a], lists[a].release());

    // Comes after the last allocFace so that the half-edges of all faces take part in the pairing.
    vxGeom::meshTwin(*mesh);

    // Commit: nothing below can fail.
    result.characteristicSize = characteristicSizeOf(usedBounds);
    result.bounds = usedBounds;
    result.numWorkingVertices = numWorking;
    result.inputToWorking = std::move(inputToWorking);
    // If result already held a mesh, this assignment frees it along with its origin lists; raw
    // pointers into it are dangling from here on.
    result.mesh = std::move(mesh);
    vertexMarked = std::move(marked);
    vertices.clear();
    faces.clear();
    return true;
}

vx::vector<int> assembledVertexPlaces(vxGeom::TopoMesh const& mesh, std::uint64_t firstSerial, int count) {
    // A count of zero or less gives an empty result, and entries start at -1 so that removed
    // vertices need no handling.
    vx::vector<int> places(count > 0 ? std::size_t(count) : 0, -1);
    int place = 0;
    for (vxGeom::TopoMeshVertex v : mesh.vertices()) {
        std::uint64_t const s = v.serial();
        // The first test has to precede the subtraction, which would wrap for a smaller unsigned
        // serial. With firstSerial 10, count 4 and serials 10, 12, 13, 20 in the list, the result
        // is 0, -1, 1, 2.
        if (s >= firstSerial && s - firstSerial < std::uint64_t(places.size())) places[std::size_t(s - firstSerial)] = place;
        // Counts vertices outside the serial range too, because a place refers to the mesh's whole
        // list.
        ++place;
    }
    return places;
}
