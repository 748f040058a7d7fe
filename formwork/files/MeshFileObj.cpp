#include "formwork/files/MeshFileObj.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <cstdio>
#include <memory>
#include <tuple>
#include <vector>

#include "formwork/files/MeshFileSupport.h"

namespace vxGeom {

using namespace meshfile;

namespace {

// Significant digits of a default-formatted stream.
constexpr int kDigits = 6;
// Room of each list before it grows.
constexpr std::size_t kInitialRoom = 1024;

// How a face corner is written, by what the mesh has per vertex.
enum class CornerForm { Plain, Uv, Normal, UvNormal };

CornerForm cornerForm(CompactMesh const& mesh) {
    bool const n = mesh.hasNormals(), t = mesh.hasUVs();
    return n && t ? CornerForm::UvNormal : n ? CornerForm::Normal : t ? CornerForm::Uv : CornerForm::Plain;
}

void writeVertexLines(BlockWriter& out, CompactMesh const& mesh) {
    int const n = mesh.getNumVertices();
    MeshVertex const* v = mesh.getVertices();
    for (int i = 0; i < n; ++i) {
        char* p = out.room(3 * 32 + 5);
        *p++ = 'v';
        *p++ = ' ';
        p = putGeneral(p, double(v[i].x), kDigits);
        *p++ = ' ';
        p = putGeneral(p, double(v[i].y), kDigits);
        *p++ = ' ';
        p = putGeneral(p, double(v[i].z), kDigits);
        *p++ = '\n';
        out.commit(p);
    }
    if (MeshNormal const* vn = mesh.getNormals()) {
        for (int i = 0; i < n; ++i) {
            char* p = out.room(3 * 32 + 6);
            p = putText(p, "vn ");
            p = putGeneral(p, double(vn[i].x), kDigits);
            *p++ = ' ';
            p = putGeneral(p, double(vn[i].y), kDigits);
            *p++ = ' ';
            p = putGeneral(p, double(vn[i].z), kDigits);
            *p++ = '\n';
            out.commit(p);
        }
    }
    if (MeshUV const* vt = mesh.getUVs()) {
        for (int i = 0; i < n; ++i) {
            char* p = out.room(2 * 32 + 5);
            p = putText(p, "vt ");
            p = putGeneral(p, double(vt[i].u), kDigits);
            *p++ = ' ';
            p = putGeneral(p, double(vt[i].v), kDigits);
            *p++ = '\n';
            out.commit(p);
        }
    }
}

// One "f" line. Vertex, texture and normal index are the same 1-based number; the plain form
// closes every corner with a blank and separates corners with one more ("f 1  2  3 ").
void writeFaceLine(BlockWriter& out, MeshTriangle const& t, CornerForm form) {
    char* p = out.room(3 * 3 * 12 + 16);
    *p++ = 'f';
    *p++ = ' ';
    for (int k = 0; k < 3; ++k) {
        // Widened: the index plus one must not overflow for the largest int.
        long long const i = static_cast<long long>(t[k]) + 1;
        auto put = [&p, i] { p = std::to_chars(p, p + 24, i).ptr; };
        put();
        switch (form) {
        case CornerForm::Plain:
            *p++ = ' ';
            break;
        case CornerForm::Uv:
            *p++ = '/';
            put();
            break;
        case CornerForm::Normal:
            *p++ = '/';
            *p++ = '/';
            put();
            break;
        case CornerForm::UvNormal:
            *p++ = '/';
            put();
            *p++ = '/';
            put();
            break;
        }
        if (k < 2) *p++ = ' ';
    }
    *p++ = '\n';
    out.commit(p);
}

void writeMaterials(vxOS::Filename const& file, vx::list<vxUtil::Color> const& colours) {
    std::FILE* f = std::fopen(file.multibyte().c_str(), "w");
    if (!f) return;
    BlockWriter out(f);
    int k = 0;
    for (vxUtil::Color const& c : colours) {
        char* p = out.room(256);
        p = putText(p, "newmtl mat");
        p = putInt(p, k++);
        p = putText(p, "\nNs 100.0\nd 1.0\nillum 2\nKd ");
        p = putGeneral(p, double(c.r), kDigits);
        *p++ = ' ';
        p = putGeneral(p, double(c.g), kDigits);
        *p++ = ' ';
        p = putGeneral(p, double(c.b), kDigits);
        p = putText(p, "\nKa 1.0 1.0 1.0\nKs 1.0 1.0 1.0\nKe 0.0 0.0 0.0\n\n");
        out.commit(p);
    }
    out.close();
}

// ---------------------------------------------------------------------------------------------
// Reading.

bool isKeywordEnd(char c) { return c == ' ' || c == '\t'; }

// The three coordinates after the keyword. False when one of them cannot be read or is not
// finite; what follows them (a weight, a colour) is passed over.
bool readPosition(char const* p, char const* end, MeshVertex& out) {
    float xyz[3] = {0.0f, 0.0f, 0.0f};
    for (float& c : xyz) {
        p = skipBlanks(p, end);
        char const* q = parseFloat(p, end, c);
        if (!q || !std::isfinite(c)) return false;
        p = q;
    }
    out = {xyz[0], xyz[1], xyz[2]};
    return true;
}

// The corners of an "f" line: vertex[/texture[/normal]] or vertex//normal, whitespace between
// corners. Only the vertex indices are kept (texture and normal indices do not reach the mesh);
// a texture or normal index that cannot be read still keeps its corner but ends the line, and
// anything that does not start a corner ends it as well.
struct CornerScan {
    int count = 0;              // corners appended
    char const* bad = nullptr;  // the first item that is not a whole corner; null when none
};

// The texture and normal numbers of a face's corners (0 where a corner has none), kept by a
// strict read to check them against the file's "vt" and "vn" lines once it is read.
struct CornerExtras {
    std::vector<int>* texture = nullptr;
    std::vector<int>* normal = nullptr;
};

CornerScan readCorners(char const* p, char const* end, std::vector<int>& corners, CornerExtras extras = {}) {
    CornerScan scan;
    for (;;) {
        p = skipBlanks(p, end);
        char const* const item = p;
        int v = 0;
        char const* q = parseInt(p, end, v);
        if (!q) {
            if (p < end && !scan.bad) scan.bad = item;
            break;
        }
        p = q;
        bool stop = false;
        int texture = 0, normal = 0;
        if (p < end && *p == '/') {
            ++p;
            if (!(p < end && *p == '/')) {
                q = parseInt(skipBlanks(p, end), end, texture);
                if (q) p = q;
                else stop = true;
            }
            if (!stop && p < end && *p == '/') {
                ++p;
                q = parseInt(skipBlanks(p, end), end, normal);
                if (q) p = q;
                else stop = true;
            }
        }
        corners.push_back(v);
        if (extras.texture) extras.texture->push_back(texture);
        if (extras.normal) extras.normal->push_back(normal);
        ++scan.count;
        if ((stop || (p < end && !isBlank(*p))) && !scan.bad) scan.bad = item;
        if (stop) break;
    }
    return scan;
}

// The item at p up to the next blank, cut to a length fit for a message.
std::string itemText(char const* p, char const* end) {
    char const* q = p;
    while (q < end && !isBlank(*q) && q - p < 40) ++q;
    return std::string(p, q);
}

// Gives false after noting why the file is refused (when the caller asked).
bool refuse(MeshFileProblem* problem, long long line, std::string reason) {
    if (problem) {
        problem->line = line;
        problem->reason = std::move(reason);
    }
    return false;
}

} // namespace

bool meshWriteObj(CompactMesh const& mesh, vxOS::Filename const& file) {
    std::FILE* f = std::fopen(file.multibyte().c_str(), "w");
    if (!f) return false;
    BlockWriter out(f);
    writeVertexLines(out, mesh);
    CornerForm const form = cornerForm(mesh);
    MeshTriangle const* t = mesh.getTriangles();
    for (int i = 0, n = mesh.getNumTriangles(); i < n; ++i) writeFaceLine(out, t[i], form);
    return out.close();
}

bool meshWriteObj(CompactMesh const& mesh, vx::list<vx::Reference<MeshSubset>> const& subsets,
                  vx::list<vxUtil::Color> const& colours, vxOS::Filename const& file) {
    // Beside the OBJ file: its folder, its name without the extension, ".mtl".
    vxOS::Filename const mtlFile(file.dirname() + file.baseTrunk() + ".mtl");
    // Writing the materials must not replace the OBJ file itself.
    if (mtlFile == file) return false;
    int const numTriangles = mesh.getNumTriangles();
    for (auto const& s : subsets) {
        if (!s) continue;
        for (int i = 0, n = s->getNumTriangles(); i < n; ++i)
            if (s->getTriangle(i) < 0 || s->getTriangle(i) >= numTriangles) return false;
    }

    std::FILE* f = std::fopen(file.multibyte().c_str(), "w");
    if (!f) return false;
    BlockWriter out(f);
    out.put("mtllib ");
    out.put(mtlFile.basename().str());
    out.put("\n");
    writeVertexLines(out, mesh);
    CornerForm const form = cornerForm(mesh);
    MeshTriangle const* t = mesh.getTriangles();
    int k = 0;
    for (auto const& s : subsets) {
        char* p = out.room(32);
        p = putText(p, "usemtl mat");
        p = putInt(p, k++);
        *p++ = '\n';
        out.commit(p);
        if (!s) continue;
        for (int i = 0, n = s->getNumTriangles(); i < n; ++i) writeFaceLine(out, t[s->getTriangle(i)], form);
    }
    bool const ok = out.close();
    writeMaterials(mtlFile, colours);
    return ok;
}

bool meshReadObj(CompactMesh& mesh, vxOS::Filename const& file, MeshFileProblem* problem, ObjBrokenFaces broken) {
    FilePtr f(std::fopen(file.multibyte().c_str(), "r"));
    if (!f) return refuse(problem, 0, std::string("cannot open the file: ") + std::strerror(errno));
    bool const strict = broken == ObjBrokenFaces::Refuse;

    std::vector<MeshVertex> positions;
    positions.reserve(kInitialRoom);
    // Normals and texture coordinates are read past: they do not reach the mesh.
    std::vector<int> faceSizes;
    std::vector<int> corners;
    std::vector<long long> faceLines; // the line of each face, for the messages of a strict read
    std::vector<int> textures, normals; // per corner, for a strict read
    long long numTextures = 0, numNormals = 0;
    CornerExtras const extras = strict ? CornerExtras{&textures, &normals} : CornerExtras{};
    auto corners3 = [](int count) {
        return "a face has " + (count == 0 ? std::string("no corners") : count == 1 ? std::string("1 corner")
                                                                               : std::to_string(count) + " corners") +
               "; it needs at least 3";
    };

    LineReader lines(f.get(), fileSize(f.get()));
    std::string_view line;
    while (lines.next(line)) {
        char const* end = line.data() + line.size();
        char const* p = skipBlanks(line.data(), end);
        // A face keyword alone is a face without corners.
        if (strict && end - p >= 1 && p[0] == 'f' && (end - p == 1 || isBlank(p[1])) &&
            skipBlanks(p + 1, end) == end)
            return refuse(problem, lines.lineNumber(), corners3(0));
        if (end - p < 2) continue; // empty, or a keyword alone
        if (p[0] == 'v' && p[1] == 't' && (end - p == 2 || isKeywordEnd(p[2]))) ++numTextures;
        if (p[0] == 'v' && p[1] == 'n' && (end - p == 2 || isKeywordEnd(p[2]))) ++numNormals;
        if (p[0] == 'v' && isKeywordEnd(p[1])) {
            if (positions.size() >= static_cast<std::size_t>(INT_MAX))
                return refuse(problem, lines.lineNumber(), "more vertices than a mesh can count");
            MeshVertex x;
            if (!readPosition(p + 2, end, x))
                return refuse(problem, lines.lineNumber(),
                              "vertex " + std::to_string(positions.size() + 1) +
                                  " needs three coordinates that are finite numbers");
            positions.push_back(x);
        } else if (p[0] == 'f' && isKeywordEnd(p[1])) {
            CornerScan const scan = readCorners(p + 2, end, corners, extras);
            if (strict && scan.bad)
                return refuse(problem, lines.lineNumber(),
                              "'" + itemText(scan.bad, end) +
                                  "' is not a corner (a vertex number, optionally with texture and normal numbers)");
            if (strict && scan.count < 3) return refuse(problem, lines.lineNumber(), corners3(scan.count));
            if (scan.count > 2) {
                faceSizes.push_back(scan.count);
                if (strict) faceLines.push_back(lines.lineNumber());
            } else {
                corners.resize(corners.size() - static_cast<std::size_t>(scan.count));
            }
            if (corners.size() > static_cast<std::size_t>(INT_MAX))
                return refuse(problem, lines.lineNumber(), "more face corners than a mesh can count");
        }
        // "vn", "vt", comments ("#", "$") and every other line are passed over.
    }
    if (lines.failed()) return refuse(problem, 0, "the file cannot be read");

    // Drop the faces that name a vertex outside 1 .. position count; make the rest 0-based.
    long long const numPositions = static_cast<long long>(positions.size());
    std::size_t in = 0, out = 0, kept = 0;
    for (std::size_t face = 0; face < faceSizes.size(); ++face) {
        int const size = faceSizes[face];
        bool valid = true;
        for (int k = 0; k < size && strict; ++k) {
            // Texture and normal numbers do not reach the mesh, but one that names nothing means the
            // file is not what it claims to be.
            std::size_t const at = in + static_cast<std::size_t>(k);
            for (auto [number, count, what, keyword] :
                 {std::tuple{textures[at], numTextures, "texture coordinate", "vt"},
                  std::tuple{normals[at], numNormals, "normal", "vn"}}) {
                if (number == 0 || (number > 0 && number <= count)) continue;
                std::string const corner = "corner " + std::to_string(k + 1) + " names " + what + " " +
                                           std::to_string(number);
                return refuse(problem, faceLines[face],
                              number < 0 ? corner + "; they are numbered from 1 (relative indices are not supported)"
                                         : corner + ", but the file has " + std::to_string(count) + " \"" +
                                               keyword + "\" lines");
            }
        }
        for (int k = 0; k < size; ++k) {
            int const v = corners[in + static_cast<std::size_t>(k)];
            if (v > 0 && v <= numPositions) continue;
            valid = false;
            if (!strict) continue;
            std::string const corner = "corner " + std::to_string(k + 1) + " names vertex " + std::to_string(v);
            return refuse(problem, faceLines[face],
                          v <= 0 ? corner + "; vertices are numbered from 1 (relative indices are not supported)"
                                 : corner + ", but the file has " + std::to_string(numPositions) + " vertices");
        }
        if (valid) {
            for (int k = 0; k < size; ++k) corners[out++] = corners[in + static_cast<std::size_t>(k)] - 1;
            faceSizes[kept++] = size;
        }
        in += static_cast<std::size_t>(size);
    }
    corners.resize(out);
    faceSizes.resize(kept);
    bool anyPolygon = false;
    for (int size : faceSizes) anyPolygon = anyPolygon || size > 3;

    CompactMesh read;
    read.copyVertices(positions.data(), static_cast<int>(positions.size()));
    if (anyPolygon) {
        if (!read.setPolygons(static_cast<int>(faceSizes.size()), faceSizes.data(), corners.data()))
            return refuse(problem, 0, "the faces cannot be held by a mesh");
    } else {
        read.copyTriangles(corners.data(), static_cast<int>(faceSizes.size()));
    }
    // Only now does the caller's mesh change: its data is exchanged, its observers stay.
    mesh.swap(read);
    mesh.modified(MeshModification(mesh, MeshModification::IndicesChanged));
    return true;
}

} // namespace vxGeom
