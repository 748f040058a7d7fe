/*
 * Moves or copies the per-vertex floats of a point mesh, and its selection when vertices are
 * renumbered. The remap reads the old arrays and selection into local buffers, then resizes the
 * mesh and writes the buffers back. The copy works in place on one vertex and leaves the vertex
 * count alone.
 */
#include "formwork/analysis/VertexArrays.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace vxGeom {

void meshRemapVertexArrays(PointMesh& mesh, Remap const& map) {
    int const n = mesh.getNumVertices();
    int const d = map.getRangeSize();
    int const numAttribs = mesh.getNumAttributes();

    // Build everything first.
    std::vector<std::vector<float>> scratch(static_cast<std::size_t>(numAttribs));
    for (int a = 0; a < numAttribs; ++a) {
        MeshAttributes const* attr = mesh.getAttributes(a);
        int const c = attr->getNumComponents();
        std::vector<float>& out = scratch[static_cast<std::size_t>(a)];
        out.assign(static_cast<std::size_t>(d) * static_cast<std::size_t>(c), 0.0f);
        float const* in = attr->getData();
        // Ascending i lets a later old vertex overwrite an earlier one at the same j. With c = 3,
        // i = 5 and map(5) = 2, floats 15 to 17 land at 6 to 8.
        for (int i = 0; i < n; ++i) {
            int const j = map(i);
            if (j < 0 || j >= d) continue;
            std::copy_n(in + static_cast<std::size_t>(i) * c, c, out.data() + static_cast<std::size_t>(j) * c);
        }
    }
    BitVector const& oldSel = mesh.getSelectedVertices();
    BitVector sel;
    // An unsized selection stays empty, while a sized one with no bit set becomes d clear bits.
    if (oldSel.count() > 0) {
        sel.resize(d);
        int const end = std::min(n, oldSel.size());
        for (int i = 0; i < end; ++i) {
            int const j = map(i);
            if (j >= 0 && j < d && oldSel.testBit(i)) sel.setBit(j);
        }
    } else if (!oldSel.empty()) {
        sel.resize(d);
    }

    // Commit: shrinking or growing keeps the arrays (and their order), then every array is
    // overwritten with its scratch copy.
    mesh.setNumVertices(d);
    // The data pointers are fetched again because the resize may have moved the storage.
    for (int a = 0; a < numAttribs; ++a) {
        std::vector<float> const& in = scratch[static_cast<std::size_t>(a)];
        std::copy(in.begin(), in.end(), mesh.getAttributes(a)->getData());
    }
    mesh.getSelectedVertices().swap(sel);
}

void meshCopyVertexData(PointMesh& mesh, int from, int to) {
    for (int a = 0; a < mesh.getNumAttributes(); ++a) {
        MeshAttributes* attr = mesh.getAttributes(a);
        float const* src = attr->element(from);
        std::copy_n(src, attr->getNumComponents(), attr->element(to));
    }
}

} // namespace vxGeom
