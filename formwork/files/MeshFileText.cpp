#include "formwork/files/MeshFileText.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <type_traits>
#include <vector>

#include "formwork/files/MeshFileSupport.h"
#include "formwork/topology/MeshTwin.h"

namespace vxGeom {

using namespace meshfile;

namespace {

// Shortest lines the writer can produce: "0 0 0" and "3 0 0 0", each with its line feed.
constexpr long long kMinVertexLine = 6;
constexpr long long kMinFaceLine = 8;
// Entries reserved up front when the file's size is unknown (a pipe); beyond that, arrays grow
// with what is actually read.
constexpr int kBlindReserve = 1 << 16;

// The next line holding anything but blanks, as [p, end).
bool nextFilledLine(LineReader& lines, char const*& p, char const*& end) {
    std::string_view line;
    while (lines.next(line)) {
        end = line.data() + line.size();
        p = skipBlanks(line.data(), end);
        if (p < end) return true;
    }
    return false;
}

// One whitespace-separated number; it must end at a blank or the line's end.
template <class Number> bool token(char const*& p, char const* end, Number& value) {
    p = skipBlanks(p, end);
    char const* q;
    if constexpr (std::is_same_v<Number, int>) q = parseInt(p, end, value);
    else q = parseFloat(p, end, value);
    if (!q || (q < end && !isBlank(*q))) return false;
    p = q;
    return true;
}
bool intToken(char const*& p, char const* end, int& value) { return token(p, end, value); }
bool onlyBlanksLeft(char const* p, char const* end) { return skipBlanks(p, end) == end; }

// Gives false after noting why the file is refused (when the caller asked) on the reader's line.
bool refuse(MeshFileProblem* problem, long long line, std::string reason) {
    if (problem) {
        problem->line = line;
        problem->reason = std::move(reason);
    }
    return false;
}

// The next filled line as [p, end); false, noting what was missing, at the end of the file.
bool expectLine(LineReader& lines, char const*& p, char const*& end, MeshFileProblem* problem, char const* what,
                int number) {
    if (nextFilledLine(lines, p, end)) return true;
    if (lines.failed()) return refuse(problem, 0, "the file cannot be read");
    return refuse(problem, lines.lineNumber() + 1,
                  "the file ends before " + std::string(what) + " " + std::to_string(number));
}

// Reads the header line; false unless it holds exactly two counts of at least 0 that a file of
// `size` bytes (negative: unknown) can hold.
bool readHeader(LineReader& lines, long long size, int& numVertices, int& numFaces, MeshFileProblem* problem) {
    char const* p = nullptr;
    char const* end = nullptr;
    if (!nextFilledLine(lines, p, end)) return refuse(problem, 1, "the file has no header line");
    if (!intToken(p, end, numVertices) || !intToken(p, end, numFaces) || !onlyBlanksLeft(p, end))
        return refuse(problem, lines.lineNumber(), "the header must hold the vertex count and the face count");
    if (numVertices < 0 || numFaces < 0) return refuse(problem, lines.lineNumber(), "a count is negative");
    // A file too short for its counts is refused before anything is allocated for them.
    if (size >= 0 && numVertices * kMinVertexLine + numFaces * kMinFaceLine > size + 1)
        return refuse(problem, lines.lineNumber(), "the file is too short for the counts of its header");
    return true;
}

// Room to reserve for n entries: all of them when the file's size bounds the count, a modest
// amount when the size is unknown (the arrays then grow with what is actually read).
std::size_t reserveFor(long long size, int n) {
    return static_cast<std::size_t>(size >= 0 ? n : std::min(n, kBlindReserve));
}

// Reads n vertex lines of exactly three finite numbers each into positions with x, y and z
// members.
template <class Position>
bool readPositions(LineReader& lines, long long size, int n, std::vector<Position>& positions,
                   MeshFileProblem* problem) {
    char const* p = nullptr;
    char const* end = nullptr;
    positions.reserve(reserveFor(size, n));
    for (int i = 0; i < n; ++i) {
        Position x{};
        if (!expectLine(lines, p, end, problem, "vertex", i)) return false;
        if (!token(p, end, x.x) || !token(p, end, x.y) || !token(p, end, x.z) || !onlyBlanksLeft(p, end))
            return refuse(problem, lines.lineNumber(), "vertex " + std::to_string(i) + " needs three numbers");
        if (!std::isfinite(x.x) || !std::isfinite(x.y) || !std::isfinite(x.z))
            return refuse(problem, lines.lineNumber(),
                          "vertex " + std::to_string(i) + " has a coordinate that is not a finite number");
        positions.push_back(x);
    }
    return true;
}

// The message for a face corner outside the vertices.
std::string outsideVertices(int face, int index, int numVertices) {
    return "face " + std::to_string(face) + " names vertex " + std::to_string(index) + ", but the file has " +
           std::to_string(numVertices) + " vertices (numbered from 0)";
}

// The header line: the vertex and the face count.
void putHeaderLine(BlockWriter& out, int numVertices, int numFaces) {
    char* p = out.room(32);
    p = putInt(p, numVertices);
    *p++ = ' ';
    p = putInt(p, numFaces);
    *p++ = '\n';
    out.commit(p);
}

// A vertex line: the position, each coordinate to ten significant digits ("%.10g").
void putPositionLine(BlockWriter& out, double x, double y, double z) {
    char* p = out.room(3 * 32 + 3);
    p = putGeneral(p, x, 10);
    *p++ = ' ';
    p = putGeneral(p, y, 10);
    *p++ = ' ';
    p = putGeneral(p, z, 10);
    *p++ = '\n';
    out.commit(p);
}

} // namespace

bool meshWrite(CompactMesh const& mesh, vxOS::Filename const& file) {
    FILE* f = std::fopen(file.multibyte().c_str(), "w");
    if (!f) return false;
    BlockWriter out(f);

    int const numVertices = mesh.getNumVertices();
    int const numTriangles = mesh.getNumTriangles();
    putHeaderLine(out, numVertices, numTriangles);

    // Positions widened to double.
    MeshVertex const* v = mesh.getVertices();
    for (int i = 0; i < numVertices; ++i) putPositionLine(out, double(v[i].x), double(v[i].y), double(v[i].z));
    MeshTriangle const* t = mesh.getTriangles();
    for (int i = 0; i < numTriangles; ++i) {
        char* p = out.room(3 * 12 + 5);
        *p++ = '3';
        for (int k = 0; k < 3; ++k) {
            *p++ = ' ';
            p = putInt(p, t[i][k]);
        }
        *p++ = '\n';
        out.commit(p);
    }
    return out.close();
}

bool meshRead(CompactMesh& mesh, vxOS::Filename const& file, MeshFileProblem* problem) {
    FilePtr f(std::fopen(file.multibyte().c_str(), "r"));
    if (!f) return refuse(problem, 0, std::string("cannot open the file: ") + std::strerror(errno));
    long long const size = fileSize(f.get());
    LineReader lines(f.get(), size);
    char const* p = nullptr;
    char const* end = nullptr;

    int numVertices = 0, numFaces = 0;
    if (!readHeader(lines, size, numVertices, numFaces, problem)) return false;

    std::vector<MeshVertex> vertices;
    if (!readPositions(lines, size, numVertices, vertices, problem)) return false;

    std::vector<MeshTriangle> triangles;
    triangles.reserve(reserveFor(size, numFaces));
    for (int i = 0; i < numFaces; ++i) {
        int count = 0;
        MeshTriangle t;
        if (!expectLine(lines, p, end, problem, "face", i)) return false;
        if (!intToken(p, end, count) || !intToken(p, end, t[0]) || !intToken(p, end, t[1]) ||
            !intToken(p, end, t[2]) || !onlyBlanksLeft(p, end))
            return refuse(problem, lines.lineNumber(),
                          "face " + std::to_string(i) + " needs the corner count 3 and three vertex numbers");
        if (count != 3)
            return refuse(problem, lines.lineNumber(),
                          "face " + std::to_string(i) + " has the corner count " + std::to_string(count) +
                              "; this file holds triangles only");
        for (int k = 0; k < 3; ++k)
            if (t[k] < 0 || t[k] >= numVertices)
                return refuse(problem, lines.lineNumber(), outsideVertices(i, t[k], numVertices));
        triangles.push_back(t);
    }
    if (lines.failed()) return refuse(problem, 0, "the file cannot be read");

    CompactMesh read;
    read.copyVertices(vertices.data(), numVertices);
    read.copyTriangles(triangles.data(), numFaces);
    // Only now does the caller's mesh change: its data is exchanged, its observers stay.
    mesh.swap(read);
    mesh.modified(MeshModification(mesh, MeshModification::IndicesChanged));
    return true;
}

bool meshWrite(TopoMesh const& mesh, vxOS::Filename const& file) {
    FILE* f = std::fopen(file.multibyte().c_str(), "w");
    if (!f) return false;
    BlockWriter out(f);

    putHeaderLine(out, mesh.numVertices(), mesh.numFaces());

    // Vertices are numbered 0, 1, 2 ... in list order.
    vx::hash_map<TopoMeshVertex, int> number;
    number.reserve(static_cast<std::size_t>(mesh.numVertices()));
    int next = 0;
    for (TopoMeshVertex v : mesh.vertices()) {
        number.emplace(v, next++);
        vxLinear::Point const& x = v->point();
        putPositionLine(out, x.x, x.y, x.z);
    }
    for (TopoMeshFace face : mesh.faces()) {
        char* p = out.room(13);
        p = putInt(p, face->numVertices());
        out.commit(p);
        TopoMeshEdge const first = face->edge();
        TopoMeshEdge h = first;
        do {
            p = out.room(13);
            *p++ = ' ';
            p = putInt(p, number.at(h->origin()));
            out.commit(p);
            h = h->next();
        } while (h != first);
        p = out.room(1);
        *p++ = '\n';
        out.commit(p);
    }
    return out.close();
}

bool meshRead(TopoMesh& mesh, vxOS::Filename const& file, MeshFileProblem* problem) {
    FilePtr f(std::fopen(file.multibyte().c_str(), "r"));
    if (!f) return refuse(problem, 0, std::string("cannot open the file: ") + std::strerror(errno));
    long long const size = fileSize(f.get());
    LineReader lines(f.get(), size);
    char const* p = nullptr;
    char const* end = nullptr;

    int numVertices = 0, numFaces = 0;
    if (!readHeader(lines, size, numVertices, numFaces, problem)) return false;

    std::vector<vxLinear::Point> points;
    if (!readPositions(lines, size, numVertices, points, problem)) return false;

    // Faces as corner counts and concatenated corners; every count is bounded by its own line.
    std::vector<int> counts;
    std::vector<int> corners;
    // lastFace[v] = 1 + the last face that named vertex v, to catch a vertex named twice.
    std::vector<int> lastFace(static_cast<std::size_t>(numVertices), 0);
    counts.reserve(reserveFor(size, numFaces));
    for (int i = 0; i < numFaces; ++i) {
        int count = 0;
        if (!expectLine(lines, p, end, problem, "face", i)) return false;
        long long const line = lines.lineNumber();
        std::string const face = "face " + std::to_string(i);
        if (!intToken(p, end, count) || count < 3 || count > (end - p) / 2)
            return refuse(problem, line, face + " needs a corner count of at least 3 and as many vertex numbers");
        for (int k = 0; k < count; ++k) {
            int index = 0;
            if (!intToken(p, end, index))
                return refuse(problem, line, face + " needs " + std::to_string(count) + " vertex numbers");
            if (index < 0 || index >= numVertices) return refuse(problem, line, outsideVertices(i, index, numVertices));
            int& seen = lastFace[static_cast<std::size_t>(index)];
            if (seen == i + 1) return refuse(problem, line, face + " names vertex " + std::to_string(index) + " twice");
            seen = i + 1;
            corners.push_back(index);
        }
        if (!onlyBlanksLeft(p, end))
            return refuse(problem, line, face + " has more vertex numbers than its corner count");
        counts.push_back(count);
    }
    if (lines.failed()) return refuse(problem, 0, "the file cannot be read");

    // Two faces that run the same way along one edge (opposite orientations, or three faces on
    // an edge) cannot be held by a half-edge mesh: such a file is refused too.
    {
        std::vector<std::uint64_t> sides;
        sides.reserve(corners.size());
        std::size_t first = 0;
        for (int count : counts) {
            for (int k = 0; k < count; ++k) {
                auto const a = static_cast<std::uint32_t>(corners[first + static_cast<std::size_t>(k)]);
                auto const b = static_cast<std::uint32_t>(corners[first + static_cast<std::size_t>((k + 1) % count)]);
                sides.push_back(std::uint64_t(a) << 32 | b);
            }
            first += static_cast<std::size_t>(count);
        }
        std::sort(sides.begin(), sides.end());
        auto const twice = std::adjacent_find(sides.begin(), sides.end());
        if (twice != sides.end())
            return refuse(problem, 0,
                          "two faces run the same way along the edge from vertex " + std::to_string(*twice >> 32) +
                              " to vertex " + std::to_string(*twice & 0xffffffffu) +
                              " (opposite orientations, or an edge of three faces)");
    }

    // The file is sound: only now does the mesh grow.
    std::vector<TopoMeshVertex> handles;
    handles.reserve(points.size());
    for (vxLinear::Point const& x : points) handles.push_back(mesh.allocVertex(x));
    std::vector<TopoMeshVertex> face;
    std::size_t at = 0;
    for (int count : counts) {
        face.clear();
        for (int k = 0; k < count; ++k) face.push_back(handles[static_cast<std::size_t>(corners[at++])]);
        mesh.allocFace(face.data(), count);
    }
    meshTwin(mesh);
    mesh.modified(TopoMeshModification{&mesh, TopoMeshModification::Connectivity});
    return true;
}

} // namespace vxGeom
