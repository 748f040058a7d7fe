#include "formwork/analysis/MeshExtract.h"

#include <algorithm>

#include "bedrock/StopWatch.h"
#include "formwork/analysis/MeshSelect.h"
#include "lattix/DebugChannel.h"
#include "lattix/MeshModification.h"

namespace vxGeom {

bool meshExtract(CompactMesh& destination, CompactMesh const& source, MeshSubset const& subset) {
    int const n = subset.getNumVertices();
    int const numTris = subset.getNumTriangles();
    int const srcVerts = source.getNumVertices(), srcTris = source.getNumTriangles();
    debugChannel().print("MeshExtract:  extracting %d(%d) vertices, %d(%d) triangles\n", n, srcVerts, numTris, srcTris);
    vxOS::StopWatch watch;

    // Check everything before writing anything.
    vx::vector<int> table(std::size_t(srcVerts), -1);
    for (int i = 0; i < n; ++i) {
        int const v = subset.getVertex(i);
        if (v < 0 || v >= srcVerts) return false;
        table[std::size_t(v)] = i;
    }
    MeshTriangle const* tris = source.getTriangles();
    for (int i = 0; i < numTris; ++i) {
        int const t = subset.getTriangle(i);
        if (t < 0 || t >= srcTris) return false;
        for (int c : tris[t].v)
            if (c < 0 || c >= srcVerts || table[std::size_t(c)] < 0) return false;
    }

    MeshModification mod(destination, MeshModification::IndicesChanged);
    destination.setNumVertices(n);
    for (int a = 0; a < source.getNumAttributes(); ++a) {
        MeshAttributes const* from = source.getAttributes(a);
        MeshAttributes* to = nullptr;
        if (from->getName() == vxString::CString(PointMesh::VerticesName)) {
            to = destination.getAttributes(0);
        } else {
            destination.deleteAttributes(from->getName());
            to = destination.allocAttributes(from->getName(), from->getNumComponents());
            mod.vertexAttribsModified(from->getName());
        }
        int const nc = from->getNumComponents();
        for (int i = 0; i < n; ++i) std::copy_n(from->element(subset.getVertex(i)), nc, to->element(i));
    }
    destination.setNumTriangles(numTris);
    MeshTriangle* out = destination.getTriangles();
    for (int i = 0; i < numTris; ++i)
        for (int k = 0; k < 3; ++k) out[i].v[k] = table[std::size_t(tris[subset.getTriangle(i)].v[k])];
    destination.modified(mod);
    debugChannel().print("  copied triangles: %f s\n", watch.stop());
    return true;
}

bool meshExtract(CompactMesh& destination, CompactMesh const& source) {
    BitVector vertices = source.getSelectedVertices();
    meshSelectCorners(source, source.getSelectedTriangles(), vertices);
    // meshSelectCorners skips corners outside the vertex range; such a triangle must still be
    // refused rather than extracted with a missing corner, which the subset form checks.
    vx::Reference<MeshSubset> const subset = meshSubsetFromSelection(source, source.getSelectedTriangles(), vertices);
    return meshExtract(destination, source, *subset);
}

namespace {

// Segments of every strip of the mesh's line strips, closing each when asked.
void segmentsFromStrips(CompactMesh& mesh, bool closed) {
    MeshSequence const& strips = mesh.getLineStrips();
    int total = 0;
    for (int s = 0; s < strips.size(); ++s) total += strips.getLength(s) - (closed ? 0 : 1);
    mesh.setNumLines(total);
    MeshLine* lines = mesh.getLines();
    int at = 0;
    for (int s = 0; s < strips.size(); ++s) {
        int const m = strips.getLength(s);
        int const* row = strips.getSequence(s);
        for (int k = 1; k < m; ++k) lines[at++] = MeshLine(row[k - 1], row[k]);
        if (closed) lines[at++] = MeshLine(row[m - 1], row[0]);
    }
}

// Copies the chosen rows (first .. last - 1) as the new mesh's strips, renumbered by first
// appearance, with the used positions. Null when a row is empty or an index lies outside.
vx::Reference<CompactMesh> extractRows(CompactMesh const& source, MeshSequence const& lines, int first, int last,
                                       bool closed) {
    int const srcVerts = source.getNumVertices();
    vx::vector<int> table(std::size_t(srcVerts), -1);
    vx::vector<int> used;
    std::vector<std::vector<int>> rows;
    for (int r = first; r < last; ++r) {
        int const m = lines.getLength(r);
        if (m < 1) return {};
        int const* row = lines.getSequence(r);
        rows.emplace_back();
        for (int k = 0; k < m; ++k) {
            int const v = row[k];
            if (v < 0 || v >= srcVerts) return {};
            if (table[std::size_t(v)] < 0) {
                table[std::size_t(v)] = int(used.size());
                used.push_back(v);
            }
            rows.back().push_back(table[std::size_t(v)]);
        }
    }
    vx::Reference<CompactMesh> out(new CompactMesh(int(used.size()), 0));
    for (std::size_t i = 0; i < used.size(); ++i) out->getVertices()[i] = source.getVertices()[used[i]];
    out->getLineStrips().assign(rows);
    segmentsFromStrips(*out, closed);
    return out;
}

} // namespace

vx::Reference<CompactMesh> meshExtractLine(CompactMesh const& source, MeshCurve const& curve) {
    int const n = curve.size();
    if (n < 1) return {};
    vx::Reference<CompactMesh> out(new CompactMesh(n, 0));
    for (int j = 0; j < n; ++j) {
        MeshCoord const& c = curve[j];
        if (c.triangle < 0 || c.triangle >= source.getNumTriangles()) return {};
        out->getVertices()[j] = MeshVertex(c.evaluate(source));
    }
    std::vector<int> strip(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) strip[std::size_t(j)] = j;
    out->getLineStrips().assign({strip});
    segmentsFromStrips(*out, curve.isClosed());
    return out;
}

vx::Reference<CompactMesh> meshExtractLine(CompactMesh const& source, MeshSequence const& lines, int row, bool closed) {
    if (row < 0 || row >= lines.size()) return {};
    return extractRows(source, lines, row, row + 1, closed);
}

vx::Reference<CompactMesh> meshExtractLines(CompactMesh const& source, MeshSequence const& lines, bool closed) {
    return extractRows(source, lines, 0, lines.size(), closed);
}

vx::Reference<MeshCurve> meshConvertLine(CompactMesh const& source, MeshAdjTris const& adjacency,
                                         MeshSequence const& lines, int row) {
    if (row < 0 || row >= lines.size()) return {};
    std::deque<MeshCoord> points;
    int const* r = lines.getSequence(row);
    for (int k = 0; k < lines.getLength(row); ++k) {
        int const v = r[k];
        if (v < 0 || v >= adjacency.numVertices() || adjacency.numTris(v) == 0) return {};
        int const t = adjacency.triIndices(v)[0];
        MeshTriangle const& tri = source.getTriangles()[t];
        points.push_back(tri[0] == v ? MeshCoord(t, 1, 0, 0) : tri[1] == v ? MeshCoord(t, 0, 1, 0) : MeshCoord(t, 0, 0, 1));
    }
    return vx::Reference<MeshCurve>(new MeshCurve(std::move(points), true));
}

} // namespace vxGeom
