#pragma once
// How well a mapping takes a quad remesh back onto its input: every quad is sampled on a grid of
// n x n points (its corners and sides included) and each point is asked of the mapping. The
// figures: the share of points that map nowhere, the points whose answer lies off the input face
// it names, how far the answers land from their quad, and, along every edge two quads share, how
// far apart the answers for the same point of the edge asked from either side lie.
// The program mapping-check (MappingCheckMain.cpp) measures them over an input OBJ, the remesh OBJ
// and the mapping file that gridlane-remesh --mapping wrote.
//
// Lengths are measured in quad sizes: a quad's size is the mean length of its four edges, an
// edge's the mean of the sizes of its two quads.

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "bedrock/Linear.h"

namespace Gridlane {
class Mapping;
} // namespace Gridlane

namespace mappingcheck {

// A mesh of quads (zero-based corners), as the final mesh of a remesh; a query (face, u, v) of the
// mapping names a point of quad `face` at (u, v) in its unit square, corner k of the quad at
// (0, 0), (1, 0), (1, 1), (0, 1) for k = 0..3.
struct QuadMesh {
    std::vector<vxLinear::Point> positions;
    std::vector<std::array<int, 4>> quads;
};

// The answer of a mapping for a point of the quad mesh: the input face and the point on it, both
// in the quad mesh's frame. False when the point maps nowhere.
using MapFunction = std::function<bool(int face, double u, double v, int& inputFace, vxLinear::Point& onInput)>;

// The distance of a point from input face `face` (the fan of triangles from its first corner);
// negative when there is no such face.
using InputDistance = std::function<double(int face, vxLinear::Point const& p)>;

// A sample that fails: where it is asked and by how much (quad sizes; 0 for one that maps nowhere).
struct Finding {
    enum Kind { eUnmapped, eFar, eJump } kind = eUnmapped;
    int face = -1;
    double u = 0.0, v = 0.0;
    int otherFace = -1; // eJump: the quad on the other side of the edge
    double amount = 0.0;
};

struct Figures {
    int quads = 0;
    long samples = 0;        // n x n per quad
    long unmapped = 0;       // samples that map nowhere
    long offInput = 0;       // mapped samples farther than 1e-3 quad sizes from the input face they name
    double maxOffInput = 0;  // the largest such distance, in quad sizes
    double maxDistance = 0;  // the largest distance of a mapped sample from its quad (its two triangles)
    long far = 0;            // mapped samples more than one quad size from their quad
    long edgeSamples = 0;    // n per shared edge, asked from both quads
    long edgeOneSided = 0;   // edge samples that map from one side only
    long edgeApart = 0;      // mapped from both sides, the answers more than 1e-3 edge sizes apart
    long edgeJumps = 0;      // ... more than a quarter of the edge's size apart
    double maxJump = 0;      // the largest distance between the two answers, in edge sizes
    std::vector<Finding> worst; // of each kind, the `keep` largest (any `keep` that map nowhere)

    double unmappedShare() const { return samples ? double(unmapped) / double(samples) : 0.0; }
    double jumpShare() const { return edgeSamples ? double(edgeJumps) / double(edgeSamples) : 0.0; }
    double apartShare() const { return edgeSamples ? double(edgeApart) / double(edgeSamples) : 0.0; }
    // Every sample maps onto the input face it names, within one quad size of its quad, and the
    // two sides of every shared edge agree within 1e-3 of its size.
    bool sound() const { return unmapped == 0 && offInput == 0 && far == 0 && edgeOneSided == 0 && edgeApart == 0; }
};

// Samples every quad on the grid (i / (n - 1), j / (n - 1)), i, j = 0 .. n - 1 (n at least 2), and
// every edge that two quads share at the same n steps from each side. `onInput` may be empty (no
// off-input figures).
// `keep` findings of each kind are kept in `worst`. With `inset` above 0 the edge samples are asked
// that far (a fraction of the square) inside each of the two quads instead of on the edge: two
// answers then lie about 2 * inset edge sizes apart where the mapping runs on continuously, and
// farther where a quad's answers jump just inside its side.
Figures checkMapping(QuadMesh const& remesh, MapFunction const& map, InputDistance const& onInput, int n = 7,
                     int keep = 0, double inset = 0.0);

// Where the host put the input for the engine: its bounding box centred at the origin with the
// diagonal the host gives the engine (kEngineModelDiagonal); toInput takes the mapping's positions
// back to the input's frame.
struct Frame {
    vxLinear::Point inputCentre;
    double scale = 1.0;
    vxLinear::Point toInput(vxLinear::Point const& p) const {
        return inputCentre + (p - vxLinear::Point(0.0, 0.0, 0.0)) * scale;
    }
};
Frame hostFrameOf(std::vector<vxLinear::Point> const& inputPositions);

// The mapping's answers in the input's frame; the mapping must outlive the function.
MapFunction mapFunctionOf(Gridlane::Mapping const& mapping, Frame const& frame);

// One labelled figure per line, then one line per kept finding.
std::string formatFigures(Figures const& f);
std::string formatFiguresJson(Figures const& f);

} // namespace mappingcheck
