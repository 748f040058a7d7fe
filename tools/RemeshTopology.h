#pragma once
// The topology of a polygon mesh, and the check that a remesh kept the topology of its input.
//
// A quad mesh stands for the surface it was made from: it must be a manifold with the input's
// Euler characteristic and number of boundary loops (a closed input stays closed, a hole neither
// appears nor disappears). The host measures the input before the run and the engine's final mesh
// after it, and writes nothing when the two differ.

#include <string>
#include <vector>

namespace Gridlane {
class Interface;
}

struct MeshTopology {
    long vertices = 0;      // vertices that some face uses
    long edges = 0;         // undirected edges
    long faces = 0;
    long boundaryLoops = 0; // closed chains of boundary edges
    // Empty for a manifold, consistently oriented mesh; otherwise what breaks it, one line, with
    // one-based vertex and face numbers as in an OBJ file.
    std::string nonManifold;

    long eulerCharacteristic() const { return vertices - edges + faces; }
    bool manifold() const { return nonManifold.empty(); }
};

// Measures faces given as zero-based corner lists over numVertices vertices. Corners must be valid
// vertex numbers. Vertices no face uses are not counted. The boundary loops are counted only on a
// manifold mesh (0 otherwise).
MeshTopology measureTopology(std::vector<std::vector<int>> const& faces, int numVertices);

// Measures the engine's exported mesh (its current vertices and faces).
MeshTopology measureTopology(Gridlane::Interface const& engine);

// True when `result` is manifold and has the Euler characteristic and the boundary loop count of
// `input`; otherwise false with one line in `error` that says what differs.
bool keepsTopology(MeshTopology const& input, MeshTopology const& result, std::string& error);
