#pragma once
// Stand-in of the Reprojector plug-in's detail transfer: carries the vertex positions (and sculpt
// layer vectors) of one geometry onto another of the same levels, through the Bakehouse mapping
// that each target level holds as a child. Every corner of every face of a target level is mapped
// onto the mapping's mesh; the source corner at the mapped point gives its value to the target
// corner's vertex.

#include "kelvane/Kelvane.h"

namespace reprojector {

class GL_EXPORT Reprojector {
  public:
    enum Flags {
        flagPositions = 1,    // copy vertex positions
        flagAllLevels = 2,    // every level of the target, else only its active level
        flagTexture = 4,      // kept for the host; the stand-in copies no texture coordinates
        flagLayers = 8,       // copy sculpt-layer vectors of the layers both geometries have
        flagCleanUp = 16,     // clean each mapping up once its level is done
    };

    // Carries `source`'s detail onto `target` (logged with both string IDs, the flag and the
    // flags). Each mapping is prepared before use. A level without a mapping, a mapping onto no
    // mesh, and corners that map nowhere are left as they are. With `selectedOnly`, only the
    // target's selected faces take part. False when either geometry is missing.
    bool TransferDetails(kelvane::Geometry* source, kelvane::Geometry* target, bool selectedOnly, int flags);

    // Two optional overrides (a source and a target mesh instead of the geometries' levels) and
    // whether to work without progress; callers leave them at their defaults.
    kelvane::Mesh* sourceMesh = nullptr;
    kelvane::Mesh* targetMesh = nullptr;
    bool quiet = true;
};

}  // namespace reprojector
