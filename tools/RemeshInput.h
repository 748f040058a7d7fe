#pragma once
// Reading and checking the host's input mesh: an OBJ file of polygons that the engine can take.

#include <string>
#include <vector>

#include "bedrock/Linear.h"

struct HostMesh {
    std::vector<vxLinear::PointFlt> positions;
    // Corner lists, zero-based, in the file's face order.
    std::vector<std::vector<int>> faces;
};

// Where the host's unit-diagonal model sits in the user's model: user position = centre +
// scale * model position.
struct ModelFrame {
    double centre[3] = {0.0, 0.0, 0.0};
    double scale = 1.0;

    double toUser(int axis, float v) const { return centre[axis] + scale * double(v); }
};

// Moves and scales the positions so that their bounding box is centred at the origin with a
// diagonal of 1, and returns the frame that maps them back. The engine's tolerances are absolute,
// so this makes its result the same, scaled, whatever the model's unit. A mesh without extent
// (every position the same) is only moved.
ModelFrame normaliseToUnitDiagonal(HostMesh& mesh);

// Leaves out the vertices that no face uses and renumbers the face corners to the vertices that
// stay (in their order). Returns the new number of every old vertex (-1 for one left out), or an
// empty vector when every vertex is used and nothing changed.
std::vector<int> dropUnusedVertices(HostMesh& mesh);

// Reads the OBJ file. False, with one line saying what is wrong in `error`, when the file cannot
// be read, holds no face, names a vertex it does not have, has a face of fewer than three corners
// or a position that is not a finite number, or fails checkManifold.
bool readInputMesh(std::string const& path, HostMesh& mesh, std::string& error);

// Checks that the faces make a manifold, consistently oriented surface the half-edge mesh can
// hold: no face uses a vertex twice, no edge is used twice in the same direction or by more than
// two faces, and the faces around every vertex form one fan. Vertex and face numbers in the
// message are one-based, as in an OBJ file. False with the first problem found in `error`.
bool checkManifold(std::vector<std::vector<int>> const& faces, int numVertices, std::string& error);
