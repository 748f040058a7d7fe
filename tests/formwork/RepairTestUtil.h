#pragma once
// Helpers of the welding, deletion, manifold, orientation and duplicate tests: a recorder of change
// notices and bit-exact comparison of per-vertex values.

#include <cstring>
#include <vector>

#include "lattix/PointMesh.h"

namespace repairtest {

struct NoticeLog {
    explicit NoticeLog(vxGeom::PointMesh& m) : mesh(m) { m.modifiedSignal().connect(this, &NoticeLog::onModified); }
    ~NoticeLog() { mesh.disconnect(this); }
    NoticeLog(NoticeLog const&) = delete;
    NoticeLog& operator=(NoticeLog const&) = delete;
    void onModified(vxGeom::MeshModification const& mod) {
        ++count;
        type = mod.getType();
        hasVertexMap = mod.getRemap() && mod.getRemap()->getVertexMap();
        hasTriangleMap = mod.getRemap() && mod.getRemap()->getTriangleMap();
        modified = mod.getModifiedFlags();
        valid = mod.getValidFlags();
    }
    vxGeom::PointMesh& mesh;
    int count = 0;
    int type = -1;
    bool hasVertexMap = false;
    bool hasTriangleMap = false;
    unsigned modified = 0;
    unsigned valid = 0;
};

// The raw bits of every per-vertex value of vertex i, attribute after attribute.
inline std::vector<unsigned char> vertexBits(vxGeom::PointMesh const& m, int i) {
    std::vector<unsigned char> out;
    for (int a = 0; a < m.getNumAttributes(); ++a) {
        vxGeom::MeshAttributes const* attr = m.getAttributes(a);
        auto const* p = reinterpret_cast<unsigned char const*>(attr->element(i));
        out.insert(out.end(), p, p + sizeof(float) * static_cast<std::size_t>(attr->getNumComponents()));
    }
    return out;
}

} // namespace repairtest
