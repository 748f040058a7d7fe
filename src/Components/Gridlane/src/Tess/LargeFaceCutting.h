#pragma once
// Large flat faces and fans, made ready for the length-driven tessellation (namespace tess).
//
// The tessellation halves every edge that is long against the guideline. A face of many corners
// triangulated as it stands gives long slivers across the whole face, and halving those gives
// points much closer together than the guideline along every sliver: a disc of 10,000 outline
// corners became 380,000 working vertices where 30,000 do. A fan of thin triangles about one hub
// does the same along its spokes. These passes hand the splitter pieces about the guideline's size
// instead:
//
// - tess::openFlatFans turns the fan of triangles about a vertex of very many edges whose faces
//   lie in one plane into a few wedge faces (the hub keeps kFanWedgesKept or so of its spokes).
// - tess::cutLargeFaces cuts every flat face of many corners that is wide against the guideline
//   in two along a chord between two of its corners, through new vertices spaced at most the
//   guideline apart, and again until every piece is at most kPieceWidthFactor guidelines wide;
//   then it triangulates the pieces.
//
// Preconditions: a twinned half-edge mesh (the working mesh of the tessellation stage); length is
// the tessellation's edge-length guideline. New vertices get origin records like every split
// (tess::subdivideEdge); new edges get the attributes of initializeEdgeMetadata. Both passes
// leave every vertex of the mesh in place, and they leave alone what they cannot treat safely
// (a face that is not flat, a chord that would leave the face, a fan with a feature edge).
// Time and memory grow as O(n log n) with the corner count.
// Single-threaded.

#include "bedrock/Containers.h"
#include "lattix/TopoMesh.h"

namespace tess {

// Faces of more corners than this may be cut.
constexpr int kLargeFaceCorners = 8;
// A piece is cut again while it is wider than this many guidelines along its main axis.
constexpr double kPieceWidthFactor = 2.5;
// Hubs of more edges than this may be opened.
constexpr int kFlatFanEdges = 32;
// The largest angle (degrees) a wedge spans at its hub.
constexpr double kFanWedgeDegrees = 60.0;

// Opens every flat fan about an inner vertex of more than kFlatFanEdges edges whose faces are
// triangles whose normals lie within a few degrees of their mean and whose edges are plain
// (curve type 0): its triangles become wedges of at most kFanWedgeDegrees at the hub. Returns the
// number of hubs opened.
int openFlatFans(vxGeom::TopoMesh& mesh);

// Cuts the large flat faces into pieces of about the guideline's size and triangulates the
// pieces. Returns the number of chords cut. length <= 0 or not finite does nothing.
int cutLargeFaces(vxGeom::TopoMesh& mesh, double length);

} // namespace tess
