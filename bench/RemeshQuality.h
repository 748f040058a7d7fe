#pragma once
// The figures by which users judge a quad remesh against its input: the share of quads, the face
// count against the target, the scaled Jacobian and the corner angles of the quads, the irregular
// interior vertices, the two-sided Hausdorff distance between the two surfaces and, where feature
// curves were asked for, how well the faces keep the input's normals. `remeshQualityMain` is the
// program remesh-quality over two OBJ files.
//
// Faces of more than three corners are taken as they are for the per-face figures; where a
// surface is needed (distances, closest points) each face is split into the fan of triangles
// from its first corner.

#include <cstdio>
#include <string>
#include <vector>

#include "bedrock/Linear.h"

namespace remeshquality {

// A polygon mesh as an OBJ file holds it: positions and, per face, its corners (zero-based
// vertex numbers, in the file's order). The measures below expect every face to have at least
// three corners, each a valid vertex number (readPolygonMesh makes sure of both).
struct PolygonMesh {
    std::vector<vxLinear::Point> positions;
    std::vector<std::vector<int>> faces;
};

// Reads an OBJ file through Formwork's reader, refusing broken faces. False, with one line in
// `error` that names the problem (and the file's line where there is one), when the file cannot
// be read, is malformed or holds no face.
bool readPolygonMesh(std::string const& path, PolygonMesh& mesh, std::string& error);

// The scaled Jacobian of a quad with corners p[0] .. p[3] in order: the minimum over the four
// corners of (e1 x e2) . n / (|e1| |e2|), with e1 and e2 the edges from the corner to the next
// and to the previous corner and n the quad's average normal (the normalised sum of the four
// corner cross products). 1 for a rectangle, sin(a) for a parallelogram of angle a, <= 0 at a
// reflex or folded corner. A corner with a zero-length edge gives 0; a quad whose corner normals
// cancel out (folded onto itself) gives -1, one without any area 0.
double quadScaledJacobian(vxLinear::Point const p[4]);

// The coefficient of variation (standard deviation over mean) of the lengths of the mesh's edges,
// each edge counted once; NaN without edges or when every edge has length 0.
double edgeLengthVariation(PolygonMesh const& mesh);

// The scaled Jacobian of every face with four corners, in face order (empty without quads).
std::vector<double> quadScaledJacobians(PolygonMesh const& mesh);

// The share (0 .. 1) of the faces that have four corners; 0 for a mesh without faces.
double quadShare(PolygonMesh const& mesh);

// The number of interior vertices whose valence (the number of distinct edges at the vertex)
// is not 4. A vertex on an edge that only one face uses is a boundary vertex and not counted,
// nor is a vertex that no face uses.
int countIrregularInteriorVertices(PolygonMesh const& mesh);

// The mean over all corners of the faces with four corners of |corner angle - 90| in degrees
// (corner angles between 0 and 180). Corners with a zero-length edge have no angle and are
// left out; 0 when no corner is left.
double meanQuadAngleDeviation(PolygonMesh const& mesh);

// The diagonal of the bounding box of all positions (0 for fewer than two distinct ones).
double boundingBoxDiagonal(PolygonMesh const& mesh);

// Points spread over the faces: on every triangle of each face's fan a barycentric grid of n
// steps per side, n the smallest even number (at least 2, at most 64) that keeps the steps along
// the triangle's longest edge within `spacing`. The grids hold the vertices, the edge midpoints
// and points inside every face.
std::vector<vxLinear::Point> surfaceSamples(PolygonMesh const& mesh, double spacing);

// The two-sided Hausdorff distance between the two surfaces: the largest distance from a sample
// of either (surfaceSamples with `spacing`) to the other's surface, with exact point-to-triangle
// distances through an octree. 0 when either mesh has no face.
double hausdorffDistance(PolygonMesh const& a, PolygonMesh const& b, double spacing);

// For every face of `remesh` the angle in degrees (0 .. 180) between its normal and the normal of
// the face of `input` nearest to its centre (the mean of its corners), both normals being the
// faces' area vectors. Faces without area on either side are left out; empty when either mesh
// has no face.
std::vector<double> featureNormalAngles(PolygonMesh const& remesh, PolygonMesh const& input);

// The p-th percentile (0 .. 100) of the values, interpolated linearly between the two nearest
// ranks; NaN for no value.
double percentile(std::vector<double> values, double p);

// Every figure of the report. Figures that cannot be measured (no quad, no target, features not
// asked for) are NaN.
struct QualityReport {
    int faces = 0;
    int quads = 0;
    int target = 0;
    double quadPercent = 0.0;
    double faceDifferencePercent = 0.0; // (faces - target) / target in %
    double minJacobian = 0.0;
    double p1Jacobian = 0.0;
    int irregularVertices = 0;
    int foldedQuads = 0;            // quads with a negative scaled Jacobian
    double edgeLengthCV = 0.0;      // standard deviation / mean of the edge lengths
    double angleDeviation = 0.0;    // degrees
    double hausdorffPercent = 0.0;  // of the input's bounding-box diagonal
    double featureNormalP95 = 0.0;  // degrees
};

// Measures `remesh` against `input` for a target face count (> 0); the feature normal figure
// only when `features` is set. The Hausdorff samples are spaced by a 400th of the input's
// bounding-box diagonal.
QualityReport measureRemesh(PolygonMesh const& input, PolygonMesh const& remesh, int target, bool features);

// The report as one labelled figure per line, or as one JSON object (NaN figures as null).
std::string formatReport(QualityReport const& report);
std::string formatReportJson(QualityReport const& report);

// The program: remesh-quality INPUT.obj REMESH.obj --target N [--features] [--json]. Prints the
// report to `out`; a bad command line or a file that cannot be read gives one line on `err` and
// a non-zero status (2 for the command line, 1 for a file), as does a remesh without faces.
int remeshQualityMain(int argc, char const* const* argv, std::FILE* out, std::FILE* err);

} // namespace remeshquality
