/*
 * Joins several placed meshes into one destination mesh. meshConcatenate first turns the
 * placements into a list of Source records, totals the sizes and settles which attributes every
 * source can supply. It then clears and sizes the destination, and walks the sources once with
 * running vertex and triangle offsets. Strips and fans are gathered in local arrays and stored
 * after that walk, and the change notice goes out last, when all the data is in place.
 * testDeterminants produces marks that can be passed in as the `mirrored` argument.
 */
#include "formwork/editing/MeshConcatenate.h"

#include <algorithm>
#include <cstring>

#include "bedrock/Tolerance.h"
#include "formwork/editing/MeshTransform.h"

namespace vxGeom {

namespace {

using vxString::CString;

// One placement that has a mesh. The mark is stored here because placements without a mesh are
// skipped, so positions in this list need not match positions in the caller's marks.
struct Source {
    CompactMesh const* mesh;
    vxLinear::AffineMatrixFlt transform;
    bool mirrored;
};

// The attribute names to carry: those asked for (or, without a list, the first mesh's) that every
// mesh has with the first mesh's component count.
vx::vector<CString> carriedNames(vx::vector<Source> const& sources, vx::set<CString> const* names) {
    vx::vector<CString> candidates;
    // Needs at least one source; meshConcatenate returns before this call when there is none.
    CompactMesh const& first = *sources.front().mesh;
    if (names) {
        candidates.assign(names->begin(), names->end());
    } else {
        for (int i = 0; i < first.getNumAttributes(); ++i) candidates.push_back(first.getAttributes(i)->getName());
    }
    vx::vector<CString> out;
    for (CString const& name : candidates) {
        MeshAttributes const* a = first.getAttributes(name);
        bool everywhere = a != nullptr;
        // Starts at 1 because the first mesh is the reference that the others are compared with.
        for (std::size_t s = 1; everywhere && s < sources.size(); ++s) {
            MeshAttributes const* b = sources[s].mesh->getAttributes(name);
            everywhere = b && b->getNumComponents() == a->getNumComponents();
        }
        if (everywhere) out.push_back(name);
    }
    return out;
}

// Appends the lists of `in` to `out` (at the running offsets), indices shifted by `offset`; a
// mirrored list is reversed in winding (see the header).
void appendSequence(MeshSequence const& in, int offset, bool mirrored, bool fan, vx::vector<int>& lengths,
                    vx::vector<int>& indices) {
    for (int s = 0; s < in.size(); ++s) {
        int const n = in.getLength(s);
        int const* p = in.getSequence(s);
        // Lists of fewer than two points have no winding to reverse. The test also keeps p[0] and
        // p[n - 1] below from being read on an empty list.
        if (!mirrored || n < 2) {
            for (int k = 0; k < n; ++k) indices.push_back(p[k] + offset);
            lengths.push_back(n);
        } else if (fan) {
            // Hub 0 with rim 1, 2, 3 becomes 0, 3, 2, 1, so (0,1,2) and (0,2,3) come out as
            // (0,3,2) and (0,2,1).
            indices.push_back(p[0] + offset);
            for (int k = n - 1; k >= 1; --k) indices.push_back(p[k] + offset);
            lengths.push_back(n);
        } else {
            // Points 0 1 2 3 become 3 3 2 1 0 with length 5. The doubled 3 shifts the alternation
            // by one, so (0,1,2) comes out as (2,1,0). An odd list such as 0 1 2 needs no extra
            // point and becomes 2 1 0.
            if (n % 2 == 0) indices.push_back(p[n - 1] + offset);
            for (int k = n - 1; k >= 0; --k) indices.push_back(p[k] + offset);
            lengths.push_back(n % 2 == 0 ? n + 1 : n);
        }
    }
}

void assignSequence(MeshSequence& out, vx::vector<int> const& lengths, vx::vector<int> const& indices) {
    out.clear();
    out.lengths.resize(int(lengths.size()));
    std::copy(lengths.begin(), lengths.end(), out.lengths.data());
    out.indices.resize(int(indices.size()));
    std::copy(indices.begin(), indices.end(), out.indices.data());
}

void writeNormals(float* normals, int n, Source const& src) {
    // Two flips can cancel: a marked placement whose transform also has a negative determinant
    // ends with sign +1, and the normals keep the direction the transform gave them.
    float sign = src.mirrored ? -1.0f : 1.0f;
    if (!vxLinear::equivalent(src.transform, vxLinear::AffineMatrixFlt(), vxLinear::epsilonTolFlt)) {
        vxLinear::AffineMatrix const m(src.transform);
        vxLinear::AffineMatrix normalMatrix;
        // Returning here also skips the negation below, so a marked placement with a singular
        // transform keeps its normals as copied.
        if (!m.normalMatrix(normalMatrix)) return;
        meshTransformNormals(normals, n, src.transform);
        if (m.det3x3() < 0.0) sign = -sign;
    }
    if (sign < 0.0f)
        for (int k = 0; k < 3 * n; ++k) normals[k] = -normals[k];
}

} // namespace

void testDeterminants(vx::list<MeshPlacement> const& placements, vx::vector<bool>& mirrored) {
    // One mark per placement, including those without a mesh, which is the indexing
    // meshConcatenate expects. A zero determinant counts as not mirrored.
    mirrored.assign(placements.size(), false);
    std::size_t i = 0;
    for (MeshPlacement const& p : placements)
        mirrored[i++] = static_cast<vxLinear::AffineMatrix>(p.transform).det3x3() < 0.0;
}

bool meshConcatenate(CompactMesh& destination, vx::list<MeshPlacement> const& placements,
                     vx::set<CString> const* names, vx::vector<bool> const* mirrored) {
    vx::vector<Source> sources;
    std::size_t i = 0;
    for (MeshPlacement const& p : placements) {
        // Checked before anything is written, since clearing the destination would also empty a
        // source that is the same mesh.
        if (p.mesh == &destination) return false;
        bool const m = mirrored && i < mirrored->size() && (*mirrored)[i];
        // Counted before the mesh test so that marks stay aligned: with placements A, null, B, the
        // mark for B is entry 2.
        ++i;
        if (p.mesh) sources.push_back({p.mesh, p.transform, m});
    }
    // Comes before the clear, so a list whose placements all lack a mesh leaves the destination's
    // old content alone.
    if (sources.empty()) return true;

    int numVertices = 0, numTriangles = 0;
    bool copySequences = true;
    for (Source const& s : sources) {
        numVertices += s.mesh->getNumVertices();
        numTriangles += s.mesh->getNumTriangles();
        copySequences = copySequences && s.mesh->hasStripsOrFans();
    }
    vx::vector<CString> const carried = carriedNames(sources, names);
    // Must be read before clear(), or strips that are dropped without replacement would go
    // unreported.
    bool const hadSequences = destination.hasStripsOrFans();

    destination.clear();
    destination.setNumVertices(numVertices);
    destination.setNumTriangles(numTriangles);
    MeshModification mod(destination, MeshModification::IndicesChanged);
    CompactMesh const& first = *sources.front().mesh;
    for (CString const& name : carried) {
        mod.vertexAttribsModified(name);
        // Positions are marked as modified but not allocated, because setNumVertices already
        // provides their array.
        if (name == PointMesh::VerticesName) continue;
        MeshAttributes const* a = first.getAttributes(name);
        destination.allocAttributes(name, a->getNumComponents())->setStoreable(a->isStoreable());
    }
    if (std::find(carried.begin(), carried.end(), CString(PointMesh::NormalsName)) != carried.end())
        mod.normalsModified();
    if (std::find(carried.begin(), carried.end(), CString(PointMesh::UVsName)) != carried.end()) mod.uvsModified();
    if (std::find(carried.begin(), carried.end(), CString(PointMesh::ColorsName)) != carried.end())
        mod.colorsModified();

    vx::vector<int> stripLengths, stripIndices, fanLengths, fanIndices;
    int vertexOffset = 0, triangleOffset = 0;
    // Taken after both counts are set; nothing below resizes these arrays, so the pointers hold
    // for the whole loop.
    MeshTriangle* tris = destination.getTriangles();
    MeshVertex* verts = destination.getVertices();
    for (Source const& s : sources) {
        CompactMesh const& mesh = *s.mesh;
        int const nv = mesh.getNumVertices(), nt = mesh.getNumTriangles();
        MeshTriangle const* in = mesh.getTriangles();
        for (int t = 0; t < nt; ++t) {
            MeshTriangle const& a = in[t];
            // With offset 10, triangle (0,1,2) becomes (10,11,12), or (12,11,10) when mirrored.
            tris[triangleOffset + t] =
                s.mirrored ? MeshTriangle(a[2] + vertexOffset, a[1] + vertexOffset, a[0] + vertexOffset)
                           : MeshTriangle(a[0] + vertexOffset, a[1] + vertexOffset, a[2] + vertexOffset);
        }
        if (copySequences) {
            appendSequence(mesh.getStrips(), vertexOffset, s.mirrored, false, stripLengths, stripIndices);
            appendSequence(mesh.getFans(), vertexOffset, s.mirrored, true, fanLengths, fanIndices);
        }
        if (nv > 0) {
            // Copied first and then transformed in place, so the source mesh is not altered.
            std::memcpy(verts + vertexOffset, mesh.getVertices(), sizeof(MeshVertex) * std::size_t(nv));
            meshTransform(reinterpret_cast<float*>(verts + vertexOffset), nv, s.transform);
        }
        for (CString const& name : carried) {
            if (name == PointMesh::VerticesName || nv == 0) continue;
            MeshAttributes const* from = mesh.getAttributes(name);
            MeshAttributes* to = destination.getAttributes(name);
            int const c = from->getNumComponents();
            // Offsets count vertices while the data counts floats: vertex offset 10 with 2
            // components starts at float 20.
            float* at = to->getData() + std::size_t(vertexOffset) * std::size_t(c);
            std::memcpy(at, from->getData(), sizeof(float) * std::size_t(nv) * std::size_t(c));
            if (name == PointMesh::NormalsName && c == 3) writeNormals(at, nv, s);
        }
        vertexOffset += nv;
        triangleOffset += nt;
    }
    if (copySequences) {
        assignSequence(destination.getStrips(), stripLengths, stripIndices);
        assignSequence(destination.getFans(), fanLengths, fanIndices);
    }
    if (copySequences || hadSequences) mod.stripsAndFansModified();
    destination.modified(mod);
    return true;
}

} // namespace vxGeom
