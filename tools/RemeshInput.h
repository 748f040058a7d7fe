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

// Where the model the engine works on sits in the user's model: user position = centre +
// scale * engine position.
struct ModelFrame {
    double centre[3] = {0.0, 0.0, 0.0};
    double scale = 1.0;

    double toUser(int axis, float v) const { return centre[axis] + scale * double(v); }
};

// The bounding-box diagonal of the model the engine is given. The engine's geometric tolerances
// are absolute (lengths of 1e-6 to 1e-5, areas of 1e-6): at this size its working triangles have
// edges of about 1 (edges of a hundredth of the diagonal at the default density, a tenth of that
// and areas of 1e-3 at the finest), so that every such tolerance stays far below the geometry it
// judges. At a diagonal of 1 the working triangles' areas are about 1e-5, and the tests of the
// curl energy dropped nine faces in ten.
constexpr double kEngineModelDiagonal = 100.0;

// Moves and scales the positions so that their bounding box is centred at the origin with a
// diagonal of kEngineModelDiagonal, and returns the frame that maps them back: the engine's result
// is then the same, scaled, whatever the model's unit. A mesh without extent (every position the
// same) is only moved.
ModelFrame normaliseToEngineScale(HostMesh& mesh);

// Working edges along the side of a target face: the density of the engine's working mesh that the
// wave field needs to resolve its waves at the target face count (one wave per face).
constexpr double kWorkingEdgesPerFaceSide = 3.0;

// The finest working edges the host asks for, against the engine's default guideline: a target
// far beyond what the model's size asks of the default (small parts far apart in a large box) gets
// at most this many times shorter edges, so at most about its square times the triangles.
constexpr double kFinestEdgeFactor = 8.0;

// The range of working edges per face side the user may ask for (--working-edges).
constexpr double kFewestAskedWorkingEdges = 2.0;
constexpr double kMostAskedWorkingEdges = 6.0;

// How dense the host asks the working mesh to be: the working edges along the side of a target
// face, and whether the working edges are kept at most as long as the engine's default guideline
// (a low target then gets more working edges per face side than it needs).
struct WorkingDensityRule {
    double edgesPerFaceSide = kWorkingEdgesPerFaceSide;
    bool atMostDefaultGuideline = true;
};

// The edge-length ratio to hand the engine (Parameters::edgeLengthRatio: its working edge-length
// guideline as a fraction of its characteristic size of the model): `defaultRatio`, lowered where
// the target face count needs finer working triangles, so that a side of a face of the target
// size, sqrt(area / targetFaces), has rule.edgesPerFaceSide working edges, but not below
// defaultRatio / kFinestEdgeFactor. Without rule.atMostDefaultGuideline the ratio is that of the
// edges per face side also where it is above defaultRatio. The mesh is the one the engine gets
// (after normaliseToEngineScale).
float workingEdgeLengthRatio(HostMesh const& mesh, double targetFaces, float defaultRatio,
                             WorkingDensityRule const& rule = {});

// ---- The working-mesh budget. The engine keeps about kWorkingBytesPerVertex of memory per vertex
// of its working mesh, and a high target on a large model asks for millions of them (the torus of
// 100,000 triangles at 64,000 faces: 1.7 million, about 14 GB). The host therefore bounds the
// working mesh: where the density rule above would make more working vertices than the ceiling,
// the working edges grow until the estimate fits, but never beyond
// kFewestWorkingEdgesPerFaceSide along the side of a target face.

// The engine's peak memory per working vertex over a whole run (measured on the main job and on
// the torus at 10,000 faces).
constexpr double kWorkingBytesPerVertex = 7.6e3;

// The working vertices a run may have unless the user allows more (--max-working-vertices): about
// 7.6 GB of engine memory.
constexpr double kDefaultMaxWorkingVertices = 1.0e6;

// The fewest working edges per side of a target face that the budget may lower the density to.
constexpr double kFewestWorkingEdgesPerFaceSide = 2.0;

// The working vertices the engine's uniform tessellation makes of the mesh at the guideline: it
// halves every edge until its pieces are shorter than the guideline and subdivides each face
// alike, so a triangle whose sides get p1 <= p2 <= p3 pieces becomes about p1 (p2 + p3 - p1)
// triangles and a quad with p pieces on two opposite sides and q on the others about 2 p q, or
// 3 p q where the small quads' diagonals are still as long as the guideline (other polygons as a fan
// of triangles); a closed mesh has about half as many vertices as triangles. The
// later refinements by the wave-length bounds and by the waves themselves come on top.
double estimatedWorkingVertices(HostMesh const& mesh, double guideline);

// The density of the working mesh for a target, within the budget.
struct WorkingDensity {
    float ratio = 0.0f;              // Parameters::edgeLengthRatio to hand the engine
    float unboundedRatio = 0.0f;     // what workingEdgeLengthRatio asks for
    double guideline = 0.0;          // the engine's working-edge guideline at `ratio`
    double vertices = 0.0;           // estimated working vertices at `ratio`
    double unboundedVertices = 0.0;  // and at `unboundedRatio`
    double edgesPerFaceSide = 0.0;   // guidelines along the side of a target face at `ratio` (0: no target)
    bool bounded = false;            // the ceiling made the working mesh coarser than the rule asks
    bool overBudget = false;         // even at the fewest edges per face side the estimate is above the ceiling
};

// workingEdgeLengthRatio, then, when its estimated working vertices are above maxWorkingVertices,
// the finest guideline whose estimate fits, but no coarser than kFewestWorkingEdgesPerFaceSide
// edges per face side (nor than defaultRatio, unless the rule lets the guideline above it). Where
// the ceiling does not bind, the ratio is exactly workingEdgeLengthRatio's.
WorkingDensity budgetedWorkingDensity(HostMesh const& mesh, double targetFaces, float defaultRatio,
                                      double maxWorkingVertices, WorkingDensityRule const& rule = {});

// The engine's own working-edge guideline for the mesh: its characteristic size times the ratio.
double workingEdgeGuideline(HostMesh const& mesh, float edgeLengthRatio);

// The area of the mesh's faces (each polygon's vector area, so a planar polygon counts its own
// area whatever its triangulation).
double surfaceArea(HostMesh const& mesh);

// The face count and the face size handed to the engine, both in the engine's frame. The engine
// makes its working edges half the face size long when that is longer than its own guideline, so
// a face size above the side of a face of the target count, sqrt(area / faces), leaves the working
// mesh coarser than the quads it is to carry (the wave field then folds into a complex of
// hundreds of irregular nodes and holes). A face size given without a face count decides the
// count, area / size^2; given with one, it is at most the side of a face of that count. (The host
// then also keeps it within twice the working-edge guideline, see workingEdgeGuideline: the face
// size shapes the feature constraints, never a working mesh coarser than the count needs.)
struct FaceTarget {
    double faces = 0.0;
    double faceSize = 0.0;
    bool clamped = false; // a face count was given and the face size asked for is above its side
};
FaceTarget faceTargetOf(double area, double faces, bool facesGiven, double faceSize);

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
