#include "RemeshInput.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numeric>
#include <unordered_map>

#include "bedrock/Filename.h"
#include "formwork/files/MeshFileObj.h"
#include "lattix/CompactMesh.h"

namespace {

// Formats one line of text (bounded; the host's own texts only).
template <class... Args> std::string format(char const* pattern, Args... args) {
    char text[512];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

// The face lines of an OBJ file as its reader takes them: the keyword "f" followed by a blank,
// then corners "i", "i/t", "i//n" or "i/t/n" up to the first item that does not begin with a
// number. Finds the first face line the reader drops (fewer than three corners, or a corner
// outside 1 .. numPositions) and counts the face lines.
struct FaceLineScan {
    long long faceLines = 0;
    long long badLine = 0; // line number of the first dropped face line, 0 when none
    std::string problem;
};

bool startsNumber(char const* p) {
    if (*p == '+' || *p == '-') ++p;
    return *p >= '0' && *p <= '9';
}

FaceLineScan scanFaceLines(std::string const& path, long long numPositions) {
    FaceLineScan scan;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    long long lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        char const* p = line.c_str();
        while (*p == ' ' || *p == '\t') ++p;
        if (p[0] != 'f' || (p[1] != ' ' && p[1] != '\t')) continue;
        ++scan.faceLines;
        if (scan.badLine) continue;
        p += 2;
        int corners = 0;
        for (;;) {
            while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
            if (!startsNumber(p)) break;
            char* end = nullptr;
            errno = 0;
            long long const index = std::strtoll(p, &end, 10);
            ++corners;
            if (index < 1 || index > numPositions || errno == ERANGE) {
                scan.badLine = lineNumber;
                if (index < 1)
                    scan.problem = format("corner %d names vertex %lld; vertices are numbered from 1 (relative "
                                          "indices are not supported)",
                                          corners, index);
                else
                    scan.problem = format("corner %d names vertex %lld, but the file has %lld vertices", corners,
                                          index, numPositions);
                break;
            }
            p = end;
            // Skip the texture and normal indices of the corner.
            while (*p && *p != ' ' && *p != '\t' && *p != '\r') ++p;
        }
        if (!scan.badLine && corners < 3) {
            scan.badLine = lineNumber;
            scan.problem = format("a face has %d corners; it needs at least 3", corners);
        }
    }
    return scan;
}

std::uint64_t edgeKey(int a, int b) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) | static_cast<std::uint32_t>(b);
}

// Union-find over the corners of one vertex.
int findRoot(std::vector<int>& parent, int i) {
    while (parent[std::size_t(i)] != i) {
        parent[std::size_t(i)] = parent[std::size_t(parent[std::size_t(i)])];
        i = parent[std::size_t(i)];
    }
    return i;
}

} // namespace

bool checkManifold(std::vector<std::vector<int>> const& faces, int numVertices, std::string& error) {
    // Faces that use a vertex twice.
    std::vector<int> seenIn(std::size_t(std::max(numVertices, 0)), -1);
    for (std::size_t f = 0; f < faces.size(); ++f) {
        for (int v : faces[f]) {
            if (seenIn[std::size_t(v)] == int(f)) {
                error = format("non-manifold input: face %zu uses vertex %d twice", f + 1, v + 1);
                return false;
            }
            seenIn[std::size_t(v)] = int(f);
        }
    }

    // Directed edges: each at most once; an undirected edge in at most two faces.
    std::unordered_map<std::uint64_t, int> directed; // (from, to) -> face
    std::size_t numCorners = 0;
    for (std::vector<int> const& corners : faces) numCorners += corners.size();
    directed.reserve(numCorners);
    for (std::size_t f = 0; f < faces.size(); ++f) {
        std::vector<int> const& c = faces[f];
        for (std::size_t k = 0; k < c.size(); ++k) {
            int const a = c[k];
            int const b = c[(k + 1) % c.size()];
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
    for (std::vector<int> const& c : faces)
        for (int v : c) ++start[std::size_t(v) + 1];
    std::partial_sum(start.begin(), start.end(), start.begin());
    struct Corner {
        int face;
        int prev;
        int next;
    };
    std::vector<Corner> corners(numCorners);
    std::vector<int> fill(start.begin(), start.end() - 1);
    for (std::size_t f = 0; f < faces.size(); ++f) {
        std::vector<int> const& c = faces[f];
        std::size_t const n = c.size();
        for (std::size_t k = 0; k < n; ++k)
            corners[std::size_t(fill[std::size_t(c[k])]++)] = {int(f), c[(k + n - 1) % n], c[(k + 1) % n]};
    }
    std::vector<int> parent;
    std::vector<std::pair<int, int>> byPrev; // (prev vertex, corner)
    for (int v = 0; v < numVertices; ++v) {
        int const first = start[std::size_t(v)];
        int const count = start[std::size_t(v) + 1] - first;
        if (count <= 1) continue;
        parent.resize(std::size_t(count));
        std::iota(parent.begin(), parent.end(), 0);
        byPrev.clear();
        for (int i = 0; i < count; ++i) byPrev.emplace_back(corners[std::size_t(first + i)].prev, i);
        std::sort(byPrev.begin(), byPrev.end());
        int components = count;
        for (int i = 0; i < count; ++i) {
            int const next = corners[std::size_t(first + i)].next;
            auto it = std::lower_bound(byPrev.begin(), byPrev.end(), std::make_pair(next, -1));
            for (; it != byPrev.end() && it->first == next; ++it) {
                int const a = findRoot(parent, i);
                int const b = findRoot(parent, it->second);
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

bool readInputMesh(std::string const& path, HostMesh& mesh, std::string& error) {
    // Open it once here to tell a missing or unreadable file from a broken one.
    if (std::FILE* probe = std::fopen(path.c_str(), "rb")) {
        std::fclose(probe);
    } else {
        int const code = errno;
        error = format("cannot open the input file: %s", std::strerror(code));
        return false;
    }

    vxGeom::CompactMesh read;
    if (!vxGeom::meshReadObj(read, vxOS::Filename(path))) {
        error = "cannot read the input file as an OBJ mesh";
        return false;
    }

    int const numPositions = read.getNumVertices();
    FaceLineScan const scan = scanFaceLines(path, numPositions);
    if (scan.badLine) {
        error = format("line %lld: %s", scan.badLine, scan.problem.c_str());
        return false;
    }

    mesh.positions.clear();
    mesh.faces.clear();
    vxGeom::MeshVertex const* positions = read.getVertices();
    mesh.positions.reserve(std::size_t(numPositions));
    for (int i = 0; i < numPositions; ++i) {
        vxGeom::MeshVertex const& p = positions[i];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
            error = format("vertex %d has a coordinate that is not a finite number", i + 1);
            return false;
        }
        mesh.positions.emplace_back(p.x, p.y, p.z);
    }

    if (read.hasPolygons()) {
        int const* counts = read.getPolygonCounts();
        int const* corners = read.getPolygonCorners();
        mesh.faces.reserve(std::size_t(read.getNumPolygons()));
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

    if (mesh.faces.empty()) {
        error = "the input file has no faces";
        return false;
    }
    if (static_cast<long long>(mesh.faces.size()) != scan.faceLines) {
        error = format("%lld of the file's %lld faces could not be read", scan.faceLines - (long long)mesh.faces.size(),
                       scan.faceLines);
        return false;
    }
    for (std::vector<int> const& c : mesh.faces)
        for (int v : c)
            if (v < 0 || v >= numPositions) {
                error = format("a face names vertex %d, but the file has %d vertices", v + 1, numPositions);
                return false;
            }
    return checkManifold(mesh.faces, numPositions, error);
}
