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

#include "VertexOrigin.h"
#include "bedrock/Containers.h"
#include "bedrock/Linear.h"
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
// With a guideline, a fan opens only when the splits along its spokes would add more vertices
// beyond what its area asks for than this share of what the whole mesh's area asks for.
constexpr double kFanWasteShare = 0.05;

// Opens every flat fan about an inner vertex of more than kFlatFanEdges edges whose faces are
// triangles whose normals lie within a few degrees of their mean and whose edges are plain
// (curve type 0): its triangles become wedges of at most kFanWedgeDegrees at the hub. Returns the
// number of hubs opened.
// The wedges' inner edges cross the input's triangles, so no input face lies under every corner of
// the working triangles made there, which the origin records and the mapping need. So with a
// guideline length > 0 a fan opens only where halving its spokes would cost much: when the
// vertices the splits would put on its spokes (spoke length / length, less one, on each), less the
// vertices its area asks for (area / (length^2 / 2)), exceed kFanWasteShare of what the whole
// mesh's area asks for. Without a guideline (length <= 0 or not finite) every such fan opens.
int openFlatFans(vxGeom::TopoMesh& mesh, double length = 0.0);

// The input's triangles of one opened fan, in their order round the hub: each with its far corners
// and the three corners' origin records on its input face (the hub's first), and the angle at
// which it starts round the hub (from the first spoke, in the fan's turning sense).
struct OpenedFan {
    vxLinear::Point hub;
    vxLinear::Vector normal, axis, across; // the fan's mean normal and two directions in its plane
    double reach = 0.0;                     // the longest spoke
    struct Triangle {
        vxLinear::Point corner[3];
        VertexOrigin record[3];
        double startAngle = 0.0;
    };
    vx::vector<Triangle> triangles;
};
using OpenedFans = vx::vector<OpenedFan>;

// openFlatFans that also keeps the input's triangles of every fan it opens (whose three corners
// have records on one input face) in opened, in hub order.
int openFlatFans(vxGeom::TopoMesh& mesh, double length, OpenedFans& opened);

// The vertices that the cuts and splits put inside an opened fan lie between corners of different
// input triangles, with no input face under both, and get no origin records. Gives every vertex
// without records that lies in the plane of an opened fan's triangle and inside it (within the
// fan's flatness) the records of that triangle's corners blended by its weights there. Returns the
// number of vertices given records. Does not look at the origin switch.
int restoreOpenedFanOrigins(vxGeom::TopoMesh& mesh, OpenedFans const& opened);

// Cuts the large flat faces into pieces of about the guideline's size and triangulates the
// pieces. Returns the number of chords cut. length <= 0 or not finite does nothing.
int cutLargeFaces(vxGeom::TopoMesh& mesh, double length);

} // namespace tess
