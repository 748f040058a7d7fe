/*
 * Copies vertex positions and layer vectors from one geometry to another, corner by corner.
 * TransferDetails logs the call, chooses the target levels and hands each to transferLevel, which
 * prepares the level's mapping and sends every eligible face corner through it. Values are taken
 * only where the mapping leads to a level of the given source. A result of true means that both
 * geometries were given, not that anything was copied.
 */
#include "hostplugins/Reprojector.h"

#include <algorithm>

#include "hostplugins/Bakehouse.h"
#include "hostplugins/CallLog.h"

using namespace kelvane;

namespace reprojector {

namespace {

// Face coordinates of a face's corners (quads bilinear, triangles by the weights of corners 1, 2).
constexpr float kQuadCorner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
constexpr float kTriangleCorner[3][2] = {{0, 0}, {1, 0}, {0, 1}};

float const* cornerCoordinates(Topology const& t, int c) {
    return t.CornersPerFace() == 4 ? kQuadCorner[c] : kTriangleCorner[c];
}

// The corner of `face` that lies at (x, y), or -1.
int cornerAt(Topology const& t, float x, float y) {
    // The comparison is exact, so a point has to hit a corner precisely. (0.5, 0) gives -1, and
    // the caller skips that target corner.
    for (int c = 0; c < t.CornersPerFace(); ++c)
        if (cornerCoordinates(t, c)[0] == x && cornerCoordinates(t, c)[1] == y) return c;
    return -1;
}

void transferLevel(Geometry& source, Geometry& target, SubdivisionLevel& level, bool selectedOnly, int flags) {
    auto* mapping = static_cast<bakehousemodules::Mapping*>(
        level.ChildByClass(bakehousemodules::Mapping::StaticClass(), false));
    if (!mapping) return;
    mapping->Prepare();
    // Null when there is no mapped mesh or it isn't a subdivision level; the copying is then
    // skipped, but a requested cleanup still runs.
    auto* from = dynamic_cast<SubdivisionLevel*>(mapping->MappedMesh());
    if (from && from->Geometry() == &source) {
        Topology const& t = level.GetTopology();
        Topology const& ft = from->GetTopology();
        // Layers are paired by index, so with 3 and 5 layers the first 3 are copied.
        int const layers = std::min(source.LayerCount(), target.LayerCount());
        for (int f = 0; f < t.FaceCount(); ++f) {
            if (selectedOnly && !t.IsFaceSelected(f)) continue;
            // A vertex shared by several faces is reached once from each, and the last corner that
            // maps successfully decides its value.
            for (int c = 0; c < t.CornersPerFace(); ++c) {
                SurfacePoint in, out;
                in.Fill(&level, static_cast<std::uint32_t>(f), cornerCoordinates(t, c)[0], cornerCoordinates(t, c)[1]);
                if (!mapping->MapSurfacePoint(out, in) || out.GetMesh() != from ||
                    out.Face() >= static_cast<std::uint32_t>(ft.FaceCount()))
                    continue;
                float x, y;
                out.FaceCoordinates(x, y);
                int const fc = cornerAt(ft, x, y);
                if (fc < 0) continue;
                std::uint32_t const tv = t.Index(f, c), sv = ft.Index(static_cast<int>(out.Face()), fc);
                if (tv >= static_cast<std::uint32_t>(level.VertexCount()) || sv >= static_cast<std::uint32_t>(from->VertexCount()))
                    continue;
                if (flags & Reprojector::flagPositions) level.SetVertexPosition(tv, from->VertexPosition(sv));
                if (!(flags & Reprojector::flagLayers)) continue;
                for (int l = 0; l < layers; ++l) {
                    LayerMeshData* sd = source.LayerData(l, from);
                    LayerMeshData* td = target.LayerData(l, &level);
                    int const e = sd->Find(sv, false);
                    // A negative index means the source layer has no entry for this vertex. The
                    // target's entry is then removed, so that old detail doesn't remain.
                    if (e < 0) td->Remove(tv);
                    else td->SetEntry(td->Find(tv, true), tv, sd->EntryVector(e), false);
                }
            }
        }
        // Derived data is refreshed once per level, after all corners have been written.
        level.UpdateNormals(false);
        level.UpdateDerived(true, false);
        level.IncreaseStamp();
    }
    if (flags & Reprojector::flagCleanUp) mapping->CleanUp();
}

}  // namespace

bool Reprojector::TransferDetails(Geometry* source, Geometry* target, bool selectedOnly, int flags) {
    hostplugins::CallLog() << QString("Reprojector::TransferDetails %1 %2 %3 %4")
                                  .arg(source ? source->StringID() : "-", target ? target->StringID() : "-",
                                       selectedOnly ? "true" : "false")
                                  .arg(flags);
    // Checked after logging, so a call with a missing geometry still appears, with a dash for its
    // ID.
    if (!source || !target) return false;
    if (flags & flagAllLevels) {
        for (int i = 0; i < target->LevelCount(); ++i) transferLevel(*source, *target, *target->Level(i), selectedOnly, flags);
    } else if (SubdivisionLevel* active = target->ActiveLevel()) {
        transferLevel(*source, *target, *active, selectedOnly, flags);
    }
    return true;
}

}  // namespace reprojector
