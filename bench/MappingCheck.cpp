/*
 * Asks a mapping for points on each quad and along each shared edge, and gathers the counts,
 * maxima and worst samples in one Figures that the formatters turn into text or JSON. checkMapping
 * first measures the quad sizes, which both of its passes divide by, then walks the quad grids,
 * then pairs up quad sides and compares the two answers along them. hostFrameOf and mapFunctionOf
 * turn an engine mapping into the function checkMapping asks. The answers must already be in the
 * remesh's frame, because they are compared directly with its corners.
 */
#include "MappingCheck.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "Interface.h"
#include "ReportNumbers.h"
#include "RemeshInput.h"
#include "formwork/spatial/Predicates.h"

namespace mappingcheck {

using vxLinear::Point;

namespace {

// Corner k of the unit square of a quad.
constexpr double kSquare[4][2] = {{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}, {0.0, 1.0}};

// Averages the four side lengths, with the last side closing back to corner 0: a 2 x 1 rectangle
// gives (2 + 1 + 2 + 1) / 4 = 1.5.
double quadSize(QuadMesh const& m, std::array<int, 4> const& q) {
    double s = 0.0;
    for (int k = 0; k < 4; ++k)
        s += (m.positions[std::size_t(q[std::size_t((k + 1) % 4)])] - m.positions[std::size_t(q[std::size_t(k)])]).length();
    return s / 4.0;
}

// Splits the quad along the diagonal from corner 0 to corner 2 and takes the nearer triangle, so a
// quad that is not flat is measured as two triangles folded on that diagonal.
double distanceToQuad(QuadMesh const& m, std::array<int, 4> const& q, Point const& p) {
    Point const c[4] = {m.positions[std::size_t(q[0])], m.positions[std::size_t(q[1])], m.positions[std::size_t(q[2])],
                        m.positions[std::size_t(q[3])]};
    double const a = (vxGeom::closestPointOnTriangle(p, c[0], c[1], c[2]) - p).length();
    double const b = (vxGeom::closestPointOnTriangle(p, c[0], c[2], c[3]) - p).length();
    return std::min(a, b);
}

// The position means something only when mapped is true.
struct Answer {
    bool mapped = false;
    Point at;
};

} // namespace

Figures checkMapping(QuadMesh const& remesh, MapFunction const& map, InputDistance const& onInput, int n, int keep, double inset) {
    // The sample steps divide by n - 1, so a smaller n would divide by zero.
    n = std::max(n, 2);
    Figures f;
    // Indexed by Finding::Kind, so a new kind needs another list here and another label in
    // formatFigures.
    std::vector<Finding> kept[3];
    // Keeps the largest amounts in a bounded list: with keep = 2 and amounts 1.2, 3.0 and 2.0
    // arriving in turn, 2.0 replaces 1.2. Samples that map nowhere all have amount 0, so the first
    // ones simply stay.
    auto note = [&](Finding const& finding) {
        std::vector<Finding>& list = kept[finding.kind];
        // Must come before the search for the smallest entry, which would otherwise dereference
        // the end of an empty list.
        if (keep <= 0) return;
        if (int(list.size()) < keep) {
            list.push_back(finding);
        } else if (finding.kind != Finding::eUnmapped) {
            auto smallest = std::min_element(list.begin(), list.end(),
                                             [](Finding const& a, Finding const& b) { return a.amount < b.amount; });
            if (smallest->amount < finding.amount) *smallest = finding;
        }
    };
    f.quads = int(remesh.quads.size());
    std::vector<double> size(remesh.quads.size());
    for (std::size_t i = 0; i < remesh.quads.size(); ++i) size[i] = quadSize(remesh, remesh.quads[i]);

    // The grid's samples are judged for where they land; the edges' (asked again) only for how the
    // two sides agree.
    auto ask = [&](int face, double u, double v, bool judge) {
        Answer a;
        int inputFace = -1;
        if (!map(face, u, v, inputFace, a.at)) return a;
        a.mapped = true;
        // Edge queries stop here, so offInput, far and their maxima count grid samples only.
        if (!judge) return a;
        double const s = size[std::size_t(face)];
        if (onInput) {
            double const off = onInput(inputFace, a.at);
            // A negative distance means the named input face does not exist; turning it into
            // infinity makes the sample count as off its face instead of passing the threshold.
            double const relative = off < 0.0 ? HUGE_VAL : off / s;
            if (relative > 1e-3) ++f.offInput;
            f.maxOffInput = std::max(f.maxOffInput, relative);
        }
        // Relative to the quad's own size: an answer 0.6 away from a quad of size 0.5 gives 1.2
        // and counts as far.
        double const d = distanceToQuad(remesh, remesh.quads[std::size_t(face)], a.at) / s;
        f.maxDistance = std::max(f.maxDistance, d);
        if (d > 1.0) {
            ++f.far;
            note({Finding::eFar, face, u, v, -1, d});
        }
        return a;
    };

    for (int face = 0; face < f.quads; ++face)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                ++f.samples;
                // The first and last steps give exactly 0 and 1, so neighbouring quads are both
                // sampled on their common side; with n = 7, i = 3 gives 0.5.
                double const u = double(i) / (n - 1), v = double(j) / (n - 1);
                if (ask(face, u, v, true).mapped) continue;
                ++f.unmapped;
                note({Finding::eUnmapped, face, u, v, -1, 0.0});
            }

    // Shared edges: (smaller corner, larger corner) -> the (quad, side) places that have it.
    std::map<std::pair<int, int>, std::vector<std::pair<int, int>>> edges;
    for (int face = 0; face < f.quads; ++face)
        for (int k = 0; k < 4; ++k) {
            int const a = remesh.quads[std::size_t(face)][std::size_t(k)];
            int const b = remesh.quads[std::size_t(face)][std::size_t((k + 1) % 4)];
            // Sorting the two corners gives both quads the same key whichever way they walk the
            // edge: sides 4 to 9 and 9 to 4 both go under (4, 9).
            edges[{std::min(a, b), std::max(a, b)}].push_back({face, k});
        }
    for (auto const& [ends, places] : edges) {
        // A border edge has one place and an edge where three or more quads meet has no single
        // pair to compare, so both are left out of the edge figures.
        if (places.size() != 2) continue;
        auto [fa, ka] = places[0];
        auto [fb, kb] = places[1];
        // Side k of a quad runs from its corner k to corner k + 1; the same point from the other
        // quad is at the other end's fraction when the two walk the edge in opposite directions.
        bool const opposite = remesh.quads[std::size_t(fa)][std::size_t(ka)] != remesh.quads[std::size_t(fb)][std::size_t(kb)];
        double const s = 0.5 * (size[std::size_t(fa)] + size[std::size_t(fb)]);
        for (int i = 0; i < n; ++i) {
            // With n = 7 and i = 2, t is 1/3; a quad that walks the edge the other way is asked at
            // 2/3, which is the same point of the edge.
            double const t = double(i) / (n - 1), tb = opposite ? 1.0 - t : t;
            // Gives the point at fraction t_ of side k, moved inwards at a right angle to the
            // side. With inset 0.01, the middle of side 1 moves from (1, 0.5) to (0.99, 0.5).
            auto along = [inset](int k, double t_, double& u, double& v) {
                double const* p = kSquare[k];
                double const* q = kSquare[(k + 1) % 4];
                u = p[0] + t_ * (q[0] - p[0]);
                v = p[1] + t_ * (q[1] - p[1]);
                // Inwards: the square turns counter-clockwise, its inside is to the left of a side.
                u -= inset * (q[1] - p[1]);
                v += inset * (q[0] - p[0]);
            };
            double ua, va, ub, vb;
            along(ka, t, ua, va);
            along(kb, tb, ub, vb);
            Answer const a = ask(fa, ua, va, false), b = ask(fb, ub, vb, false);
            ++f.edgeSamples;
            if (a.mapped != b.mapped) ++f.edgeOneSided;
            // A distance needs both answers. Samples lost here still count in edgeSamples, so they
            // remain in the denominator of the shares.
            if (!a.mapped || !b.mapped) continue;
            double const apart = (a.at - b.at).length() / s;
            f.maxJump = std::max(f.maxJump, apart);
            // The two thresholds are nested: a gap of 0.3 counts both as apart and as a jump, one
            // of 0.1 only as apart.
            if (apart > 1e-3) ++f.edgeApart;
            if (apart > 0.25) ++f.edgeJumps;
            // The finding holds the query of the first quad, inset included, so it can be asked
            // again as it stands.
            if (apart > 1e-3) note({Finding::eJump, fa, ua, va, fb, apart});
        }
    }
    for (std::vector<Finding>& list : kept) {
        // Largest first within a kind; the kinds follow one another in the order of the enum.
        // Samples that map nowhere tie at 0, so their order among themselves is unspecified.
        std::sort(list.begin(), list.end(), [](Finding const& a, Finding const& b) { return a.amount > b.amount; });
        f.worst.insert(f.worst.end(), list.begin(), list.end());
    }
    return f;
}

using reportnumbers::fixed;
using reportnumbers::json;

// Rebuilds the placement from the bounding box of all positions, whether or not a face uses them.
// An empty input keeps the default frame.
Frame hostFrameOf(std::vector<Point> const& inputPositions) {
    Frame frame;
    if (inputPositions.empty()) return frame;
    Point lo = inputPositions[0], hi = inputPositions[0];
    for (Point const& p : inputPositions) {
        lo = Point(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
        hi = Point(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    }
    frame.inputCentre = Point(0.5 * (lo.x + hi.x), 0.5 * (lo.y + hi.y), 0.5 * (lo.z + hi.z));
    double const diagonal = (hi - lo).length();
    // The factor leads from the engine's model back to the input: an input diagonal twice the
    // engine's gives 2. A zero or non-finite diagonal keeps scale 1, so that toInput neither
    // collapses nor spoils the answers.
    if (diagonal > 0.0 && std::isfinite(diagonal)) frame.scale = diagonal / kEngineModelDiagonal;
    return frame;
}

// The mapping is captured by reference but the frame by copy, so a temporary frame may be passed.
MapFunction mapFunctionOf(Gridlane::Mapping const& mapping, Frame const& frame) {
    return [&mapping, frame](int face, double u, double v, int& inputFace, Point& onInput) {
        Gridlane::SurfacePoint in, answer;
        in.face = face;
        in.u = u;
        in.v = v;
        // On failure both outputs keep what the caller put in them.
        if (!mapping.mapLocation(in, answer)) return false;
        inputFace = answer.face;
        onInput = frame.toInput(Point(answer.x, answer.y, answer.z));
        return true;
    };
}

// Shares are printed as percentages with the raw count in brackets, so a tiny share that rounds to
// zero still shows.
std::string formatFigures(Figures const& f) {
    std::string text;
    auto line = [&](char const* label, std::string const& value) { text += std::string(label) + ": " + value + "\n"; };
    line("quads", std::to_string(f.quads));
    line("samples", std::to_string(f.samples));
    line("unmapped samples (%)", fixed(100.0 * f.unmappedShare(), 3) + " (" + std::to_string(f.unmapped) + ")");
    line("samples off their input face", std::to_string(f.offInput));
    line("max distance off the input face (quad sizes)", fixed(f.maxOffInput, 4));
    line("max distance from the quad (quad sizes)", fixed(f.maxDistance, 3));
    line("samples more than a quad size away", std::to_string(f.far));
    line("edge samples", std::to_string(f.edgeSamples));
    line("edge samples mapped from one side only", std::to_string(f.edgeOneSided));
    line("edge samples apart > 1e-3 (%)", fixed(100.0 * f.apartShare(), 3) + " (" + std::to_string(f.edgeApart) + ")");
    line("edge samples apart > 1/4 (%)", fixed(100.0 * f.jumpShare(), 3) + " (" + std::to_string(f.edgeJumps) + ")");
    line("max jump across an edge (quad sizes)", fixed(f.maxJump, 4));
    for (Finding const& w : f.worst) {
        // The order must match Finding::Kind, whose value is the index.
        static char const* const kKind[3] = {"maps nowhere", "far from its quad", "apart across the edge to quad"};
        char place[160];
        std::snprintf(place, sizeof place, "quad %d at (%.3f, %.3f) %s", w.face, w.u, w.v, kKind[w.kind]);
        std::string item = place;
        // Only a jump names a second quad, and a sample that maps nowhere has no amount. A jump
        // reads "quad 12 at (0.500, 0.000) apart across the edge to quad 13", followed by its
        // amount.
        if (w.kind == Finding::eJump) item.append(" ").append(std::to_string(w.otherFace));
        if (w.kind != Finding::eUnmapped) item.append(": ").append(fixed(w.amount, 4));
        text.append(item).append("\n");
    }
    return text;
}

// Unlike the text, the shares here are fractions from 0 to 1, and the kept findings are left out.
std::string formatFiguresJson(Figures const& f) {
    return "{\"quads\": " + std::to_string(f.quads) + ", \"samples\": " + std::to_string(f.samples) +
           ", \"unmapped\": " + std::to_string(f.unmapped) + ", \"unmapped_share\": " + json(f.unmappedShare()) +
           ", \"off_input\": " + std::to_string(f.offInput) + ", \"max_off_input\": " + json(f.maxOffInput) +
           ", \"max_distance\": " + json(f.maxDistance) + ", \"far\": " + std::to_string(f.far) +
           ", \"edge_samples\": " + std::to_string(f.edgeSamples) +
           ", \"edge_one_sided\": " + std::to_string(f.edgeOneSided) + ", \"edge_apart\": " + std::to_string(f.edgeApart) +
           ", \"edge_jumps\": " + std::to_string(f.edgeJumps) + ", \"jump_share\": " + json(f.jumpShare()) +
           ", \"max_jump\": " + json(f.maxJump) + "}\n";
}

} // namespace mappingcheck
