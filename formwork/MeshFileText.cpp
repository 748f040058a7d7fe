#include "formwork/MeshFileText.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>
#include <vector>

#include "formwork/MeshFileSupport.h"

namespace vxGeom {

using namespace meshfile;

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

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
bool intToken(char const*& p, char const* end, int& value) {
    p = skipBlanks(p, end);
    char const* q = parseInt(p, end, value);
    if (!q || (q < end && !isBlank(*q))) return false;
    p = q;
    return true;
}
bool floatToken(char const*& p, char const* end, float& value) {
    p = skipBlanks(p, end);
    char const* q = parseFloat(p, end, value);
    if (!q || (q < end && !isBlank(*q))) return false;
    p = q;
    return true;
}
bool onlyBlanksLeft(char const* p, char const* end) { return skipBlanks(p, end) == end; }

} // namespace

bool meshWrite(CompactMesh const& mesh, vxOS::Filename const& file) {
    FILE* f = std::fopen(file.multibyte().c_str(), "w");
    if (!f) return false;
    BlockWriter out(f);

    int const numVertices = mesh.getNumVertices();
    int const numTriangles = mesh.getNumTriangles();
    char* p = out.room(32);
    p = putInt(p, numVertices);
    *p++ = ' ';
    p = putInt(p, numTriangles);
    *p++ = '\n';
    out.commit(p);

    // Positions widened to double, up to ten significant digits ("%.10g").
    MeshVertex const* v = mesh.getVertices();
    for (int i = 0; i < numVertices; ++i) {
        p = out.room(3 * 32 + 3);
        p = putGeneral(p, double(v[i].x), 10);
        *p++ = ' ';
        p = putGeneral(p, double(v[i].y), 10);
        *p++ = ' ';
        p = putGeneral(p, double(v[i].z), 10);
        *p++ = '\n';
        out.commit(p);
    }
    MeshTriangle const* t = mesh.getTriangles();
    for (int i = 0; i < numTriangles; ++i) {
        p = out.room(3 * 12 + 5);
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

bool meshRead(CompactMesh& mesh, vxOS::Filename const& file) {
    FilePtr f(std::fopen(file.multibyte().c_str(), "r"));
    if (!f) return false;
    long long const size = fileSize(f.get());
    LineReader lines(f.get(), size);
    char const* p = nullptr;
    char const* end = nullptr;

    int numVertices = 0, numFaces = 0;
    if (!nextFilledLine(lines, p, end) || !intToken(p, end, numVertices) || !intToken(p, end, numFaces) ||
        !onlyBlanksLeft(p, end))
        return false;
    if (numVertices < 0 || numFaces < 0) return false;
    // A file too short for its counts is refused before anything is allocated for them.
    if (size >= 0 && numVertices * kMinVertexLine + numFaces * kMinFaceLine > size + 1) return false;

    std::vector<MeshVertex> vertices;
    vertices.reserve(static_cast<std::size_t>(size >= 0 ? numVertices : std::min(numVertices, kBlindReserve)));
    for (int i = 0; i < numVertices; ++i) {
        MeshVertex v;
        if (!nextFilledLine(lines, p, end) || !floatToken(p, end, v.x) || !floatToken(p, end, v.y) ||
            !floatToken(p, end, v.z) || !onlyBlanksLeft(p, end))
            return false;
        vertices.push_back(v);
    }

    std::vector<MeshTriangle> triangles;
    triangles.reserve(static_cast<std::size_t>(size >= 0 ? numFaces : std::min(numFaces, kBlindReserve)));
    for (int i = 0; i < numFaces; ++i) {
        int count = 0;
        MeshTriangle t;
        // The count is read and not checked: every face is a triangle.
        if (!nextFilledLine(lines, p, end) || !intToken(p, end, count) || !intToken(p, end, t[0]) ||
            !intToken(p, end, t[1]) || !intToken(p, end, t[2]) || !onlyBlanksLeft(p, end))
            return false;
        for (int k = 0; k < 3; ++k)
            if (t[k] < 0 || t[k] >= numVertices) return false;
        triangles.push_back(t);
    }
    if (lines.failed()) return false;

    CompactMesh read;
    read.copyVertices(vertices.data(), numVertices);
    read.copyTriangles(triangles.data(), numFaces);
    // Only now does the caller's mesh change: its data is exchanged, its observers stay.
    mesh.swap(read);
    mesh.modified(MeshModification(mesh, MeshModification::IndicesChanged));
    return true;
}

} // namespace vxGeom
