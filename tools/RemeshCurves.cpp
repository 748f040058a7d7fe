/*
 * Gathers feature curves as chains of vertex indices and gives each of their points a face and
 * local coordinates. Curves come from a text file, checked step by step against the mesh's edges,
 * or from chaining the edges where the surface bends sharply. Both sources append to the caller's
 * list, so their results can be combined, and both rest on one table of undirected edges.
 * Placement comes last and indexes the mesh without range checks, so curves read before vertices
 * were dropped must be renumbered first.
 */
#include "RemeshCurves.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace {

// Text beyond 511 characters is cut off. The arguments go straight to snprintf, so their types
// must match the pattern, and a std::string has to be passed as c_str().
template <class... Args> std::string format(char const* pattern, Args... args) {
    char text[512];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

// The smaller index goes into the upper 32 bits, so (7, 3) and (3, 7) both give 3 << 32 | 7.
// appendCreaseCurves unpacks the key again and relies on this layout.
std::uint64_t undirectedKey(int a, int b) {
    if (a > b) std::swap(a, b);
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) | static_cast<std::uint32_t>(b);
}

// The undirected edges of the mesh, each with the faces on its sides.
struct EdgeFaces {
    int first = -1;
    int second = -1;
    // Counts every face side on the edge, while first and second keep just the first two: 1 means
    // a boundary edge, 2 an ordinary inner edge, and more an edge where several sheets meet.
    int count = 0;
};
std::unordered_map<std::uint64_t, EdgeFaces> meshEdges(HostMesh const& mesh) {
    std::unordered_map<std::uint64_t, EdgeFaces> edges;
    for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
        std::vector<int> const& c = mesh.faces[f];
        for (std::size_t k = 0; k < c.size(); ++k) {
            // The modulo joins the last corner back to the first, and a new key starts with an
            // empty record.
            EdgeFaces& e = edges[undirectedKey(c[k], c[(k + 1) % c.size()])];
            if (e.count == 0)
                e.first = int(f);
            else if (e.count == 1)
                e.second = int(f);
            ++e.count;
        }
    }
    return edges;
}

// The unit normal of a polygon (Newell's rule); false for a face without area.
bool faceNormal(HostMesh const& mesh, std::vector<int> const& c, double n[3]) {
    // The sum over the sides is a vector twice as long as the area, and it also works for concave
    // or slightly bent polygons. For the unit square (0,0), (1,0), (1,1), (0,1) only the third
    // side adds to n[2]: (1 - 0) * (1 + 1) = 2.
    n[0] = n[1] = n[2] = 0.0;
    for (std::size_t k = 0; k < c.size(); ++k) {
        vxLinear::PointFlt const& p = mesh.positions[std::size_t(c[k])];
        vxLinear::PointFlt const& q = mesh.positions[std::size_t(c[(k + 1) % c.size()])];
        n[0] += (double(p.y) - double(q.y)) * (double(p.z) + double(q.z));
        n[1] += (double(p.z) - double(q.z)) * (double(p.x) + double(q.x));
        n[2] += (double(p.x) - double(q.x)) * (double(p.y) + double(q.y));
    }
    double const length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // Written as a negation so that a NaN length is refused too. On false, n holds the undivided
    // sum and must not be used.
    if (!(length > 1e-20)) return false;
    for (int i = 0; i < 3; ++i) n[i] /= length;
    return true;
}

// Up to 40 characters of the text at p, up to the next blank, for a message: bytes that are not
// printable ASCII are shown as \xNN, so that a binary file does not reach the terminal raw.
std::string printableExcerpt(char const* p) {
    std::string out;
    // n counts bytes read, not characters written: 40 unprintable bytes give 160 characters, which
    // still fit the message buffer of format.
    for (int n = 0; *p && *p != ' ' && *p != '\t' && n < 40; ++p, ++n) {
        unsigned char const c = static_cast<unsigned char>(*p);
        // The backslash is escaped as well, so a \x in the message always stands for an escaped
        // byte.
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += char(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", unsigned(c));
            out += hex;
        }
    }
    if (*p && *p != ' ' && *p != '\t') out += "...";
    return out;
}

// Reads one whole number; false when the text there is not one.
bool readNumber(char const*& p, long long& value) {
    char* end = nullptr;
    // strtoll sets errno on overflow but never clears it, so an old ERANGE would make a good
    // number fail.
    errno = 0;
    value = std::strtoll(p, &end, 10);
    if (end == p || errno == ERANGE) return false;
    // Refuses a number with something attached, such as "12abc" or "3.5". p moves only on success,
    // so the caller can still quote the offending text from it.
    if (*end && *end != ' ' && *end != '\t' && *end != '\r') return false;
    p = end;
    return true;
}

} // namespace

// Curves are appended line by line, so after a failure the list still holds those of the lines
// before the bad one.
bool readCurveFile(std::string const& path, HostMesh const& mesh, std::vector<HostCurve>& curves, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = format("cannot open the curve file: %s", std::strerror(errno));
        return false;
    }
    std::unordered_map<std::uint64_t, EdgeFaces> const edges = meshEdges(mesh);
    long long const numVertices = static_cast<long long>(mesh.positions.size());
    std::string line;
    long long lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        char const* p = line.c_str();
        while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
        if (!*p || *p == '#') continue;

        HostCurve curve;
        while (*p) {
            long long number = 0;
            if (!readNumber(p, number)) {
                error = format("line %lld: a curve is a list of vertex numbers; '%s' is not one", lineNumber,
                               printableExcerpt(p).c_str());
                return false;
            }
            // Checked while the number is still a long long; the narrowing to int below could
            // otherwise turn a huge number into a valid index.
            if (number < 1 || number > numVertices) {
                error = format("line %lld: vertex %lld does not exist; the mesh has vertices 1 to %lld", lineNumber,
                               number, numVertices);
                return false;
            }
            int const v = static_cast<int>(number - 1);
            if (!curve.vertices.empty()) {
                int const previous = curve.vertices.back();
                if (previous == v) {
                    error = format("line %lld: vertex %d follows itself", lineNumber, v + 1);
                    return false;
                }
                if (!edges.count(undirectedKey(previous, v))) {
                    error = format("line %lld: vertices %d and %d are not joined by an edge of the mesh", lineNumber,
                                   previous + 1, v + 1);
                    return false;
                }
            }
            curve.vertices.push_back(v);
            while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
        }
        if (curve.vertices.size() < 2) {
            error = format("line %lld: a curve needs at least two vertices", lineNumber);
            return false;
        }
        curve.closed = curve.vertices.size() > 3 && curve.vertices.front() == curve.vertices.back();
        curves.push_back(std::move(curve));
    }
    // getline ends the loop at the end of the file and on a read error alike; bad() tells the two
    // apart.
    if (in.bad()) {
        error = "cannot read the curve file";
        return false;
    }
    return true;
}

// newIndex is indexed by the old vertex number and must cover every vertex named. Both ends of a
// closed curve get the same new number, so its closed flag stays true.
void renumberCurveVertices(std::vector<HostCurve>& curves, std::vector<int> const& newIndex) {
    for (HostCurve& curve : curves)
        for (int& v : curve.vertices) v = newIndex[std::size_t(v)];
}

void appendCreaseCurves(HostMesh const& mesh, double angleDegrees, std::vector<HostCurve>& curves) {
    std::vector<std::array<double, 3>> normals(mesh.faces.size());
    std::vector<bool> hasNormal(mesh.faces.size());
    for (std::size_t f = 0; f < mesh.faces.size(); ++f) hasNormal[f] = faceNormal(mesh, mesh.faces[f], normals[f].data());

    // The crease edges, as neighbour lists per vertex (sorted, so the chains come in a fixed order).
    double const limit = std::cos(angleDegrees * M_PI / 180.0);
    std::size_t const numVertices = mesh.positions.size();
    std::vector<std::vector<int>> neighbours(numVertices);
    for (auto const& [key, e] : meshEdges(mesh)) {
        // Edges with three or more faces are left out as well, since there is no single pair of
        // normals to compare.
        if (e.count != 2 || !hasNormal[std::size_t(e.first)] || !hasNormal[std::size_t(e.second)]) continue;
        std::array<double, 3> const& a = normals[std::size_t(e.first)];
        std::array<double, 3> const& b = normals[std::size_t(e.second)];
        double const cosine = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
        if (!(cosine < limit)) continue;
        int const u = static_cast<int>(key >> 32);
        int const v = static_cast<int>(key & 0xFFFFFFFFu);
        neighbours[std::size_t(u)].push_back(v);
        neighbours[std::size_t(v)].push_back(u);
    }
    // The edge map is walked in no defined order; sorting here is what makes the curves the same
    // from run to run.
    for (std::vector<int>& n : neighbours) std::sort(n.begin(), n.end());

    // Shared by both passes below, so each crease edge ends up in exactly one curve.
    std::unordered_set<std::uint64_t> used;
    // Walks from v along the unused crease edge to w, through vertices where two crease edges
    // meet, and returns the chain.
    auto walk = [&](int v, int w) {
        HostCurve curve;
        curve.vertices.push_back(v);
        used.insert(undirectedKey(v, w));
        int previous = v;
        int current = w;
        for (;;) {
            curve.vertices.push_back(current);
            std::vector<int> const& around = neighbours[std::size_t(current)];
            // A chain stops at a loose end (one crease edge) or a junction (three or more), after
            // that vertex has been added.
            if (around.size() != 2) break;
            int const next = around[0] == previous ? around[1] : around[0];
            // Ends a closed loop. With creases 0-1, 1-2 and 2-0 the walk from 0 to 1 adds 1, 2 and
            // 0 again, then finds 0-1 used and stops with 0, 1, 2, 0, the first vertex repeated as
            // a closed curve requires.
            if (used.count(undirectedKey(current, next))) break;
            used.insert(undirectedKey(current, next));
            previous = current;
            current = next;
        }
        curve.closed = curve.vertices.size() > 3 && curve.vertices.front() == curve.vertices.back();
        return curve;
    };
    // Chains between vertices where the number of crease edges is not two...
    for (std::size_t v = 0; v < numVertices; ++v) {
        // This pass has to come first: starting at a vertex in the middle of an open chain would
        // split the chain into two curves.
        if (neighbours[v].size() == 2) continue;
        for (int w : neighbours[v])
            if (!used.count(undirectedKey(int(v), w))) curves.push_back(walk(int(v), w));
    }
    // ... then the closed loops through vertices of two crease edges only.
    for (std::size_t v = 0; v < numVertices; ++v)
        for (int w : neighbours[v])
            if (!used.count(undirectedKey(int(v), w))) curves.push_back(walk(int(v), w));
}

bool placeCurvePoints(HostMesh const& mesh, std::vector<HostCurve> const& curves,
                      std::vector<std::vector<CurvePointPlacement>>& out, std::string& error) {
    // Earlier results are dropped even when there are no curves. After a failure further down, out
    // is only partly filled.
    out.clear();
    if (curves.empty()) return true;
    bool allQuads = true;
    for (std::vector<int> const& c : mesh.faces)
        if (c.size() != 4) allQuads = false;

    // For every vertex the face its points go on: the first triangle holding it, else the first
    // quad; -1 for none.
    std::vector<int> chosen(mesh.positions.size(), -1);
    for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
        std::size_t const n = mesh.faces[f].size();
        if (n > 4) continue;
        for (int v : mesh.faces[f]) {
            int& best = chosen[std::size_t(v)];
            // A triangle replaces a quad but never another triangle. For a vertex on quad 0 and
            // triangles 2 and 5 the choice goes from 0 to 2 and stays there.
            if (best < 0 || (n == 3 && mesh.faces[std::size_t(best)].size() == 4)) best = int(f);
        }
    }

    out.resize(curves.size());
    for (std::size_t c = 0; c < curves.size(); ++c) {
        std::vector<CurvePointPlacement>& points = out[c];
        points.reserve(curves[c].vertices.size());
        for (int v : curves[c].vertices) {
            int const best = chosen[std::size_t(v)];
            if (best < 0) {
                error = format("feature curve vertex %d lies on no triangle or quad; the engine cannot place it", v + 1);
                return false;
            }
            std::vector<int> const& corners = mesh.faces[std::size_t(best)];
            // The search always succeeds, because chosen names only faces that hold the vertex;
            // corner is therefore a valid index into the tables below.
            int const corner = static_cast<int>(std::find(corners.begin(), corners.end(), v) - corners.begin());
            CurvePointPlacement p;
            p.face = static_cast<unsigned>(best);
            // A single face of another size anywhere in the mesh, even one with five corners,
            // switches every quad to the half-based form below.
            if (corners.size() == 4 && allQuads) {
                static constexpr float kU[4] = {0, 1, 1, 0};
                static constexpr float kV[4] = {0, 0, 1, 1};
                p.a = kU[corner];
                p.b = kV[corner];
            } else if (corners.size() == 4) {
                // Halves of a quad in a mixed mesh: 0 = corners 0, 1, 2; 1 = corners 0, 2, 3.
                static constexpr unsigned kHalf[4] = {0, 0, 0, 1};
                static constexpr float kA[4] = {0, 1, 0, 0};
                static constexpr float kB[4] = {0, 0, 1, 1};
                // Corners 0 and 2 belong to both halves and are given on half 0; only corner 3
                // needs half 1.
                p.second = kHalf[corner];
                p.a = kA[corner];
                p.b = kB[corner];
            } else {
                static constexpr float kA[3] = {0, 1, 0};
                static constexpr float kB[3] = {0, 0, 1};
                p.a = kA[corner];
                p.b = kB[corner];
            }
            vxLinear::PointFlt const& position = mesh.positions[std::size_t(v)];
            p.x = position.x;
            p.y = position.y;
            p.z = position.z;
            points.push_back(p);
        }
    }
    return true;
}
