/*
 * Finds the lines of a line mesh that pass strictly within a tolerance of a vertex, either as one
 * table for the whole mesh or one query at a time. Both paths walk octree leaves through
 * forEachCandidate, drop repeats with visit stamps, skip lines ending in the query vertex, discard
 * distant lines by a cheap test and settle the rest in closeBySegment. The table must be computed
 * before its sets are read, and the strip comparison works from it. The single-query path shares
 * its prepared line data between callers and writes to the caller's Context.
 */
#include "formwork/spatial/MeshLineProximity.h"

#include <algorithm>
#include <cmath>

#include "bedrock/Linear.h"
#include "lattix/BitVector.h"

namespace vxGeom {

namespace {

// Squared distance in double from p to the segment a-b (the foot clamped to the segment).
double segmentDistance2(vxLinear::Point const& p, vxLinear::Point const& a, vxLinear::Point const& b) {
    vxLinear::Vector const ab = b - a;
    double const l2 = vxLinear::dot(ab, ab);
    // A line of zero length has l2 = 0; s then stays 0 and the result is the distance to a, with
    // no division by zero.
    double s = l2 > 0.0 ? vxLinear::dot(p - a, ab) / l2 : 0.0;
    s = s < 0.0 ? 0.0 : (s > 1.0 ? 1.0 : s);
    return vxLinear::distance2(p, a + ab * s);
}

float distance2f(MeshVertex const& a, MeshVertex const& b) {
    float const dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

BoundingBox boxAround(MeshVertex const& p, float t) {
    return BoundingBox(p.x - t, p.y - t, p.z - t, p.x + t, p.y + t, p.z + t);
}

// Both end points beyond the same face of the box.
bool beyondOneFace(MeshVertex const& a, MeshVertex const& b, BoundingBox const& box) {
    // A true answer proves that the whole segment stays outside the box, because it lies on the
    // outer side of one face. A false answer proves nothing: a line cutting diagonally past a
    // corner still needs the exact test.
    for (int k = 0; k < 3; ++k) {
        if (a[k] < box[k] && b[k] < box[k]) return true;
        if (a[k] > box[k + 3] && b[k] > box[k + 3]) return true;
    }
    return false;
}

// The exact part shared by both tests: an end point strictly within t, else the segment distance.
bool closeBySegment(MeshVertex const& p, MeshVertex const& a, MeshVertex const& b, float t2) {
    // The end tests in single precision accept early; the projection in double decides for lines
    // whose interior passes near p. Both compare with <, so with t2 = 4 a squared distance of
    // exactly 4 is rejected.
    if (distance2f(a, p) < t2 || distance2f(b, p) < t2) return true;
    return segmentDistance2(p.asPoint(), a.asPoint(), b.asPoint()) < double(t2);
}

// The longest line of the mesh (single precision).
float longestLine(MeshVertex const* vertices, MeshLine const* lines, int numLines) {
    // Squares are compared and one root is taken at the end; a mesh without lines gives 0.
    float longest2 = 0.0f;
    for (int l = 0; l < numLines; ++l) longest2 = std::max(longest2, distance2f(vertices[lines[l][0]], vertices[lines[l][1]]));
    return std::sqrt(longest2);
}

// Calls f(line) for every line listed under a leaf that holds vertices and meets the box of
// half-width t + longest around p. A line within t of p has an end point within t + longest of p,
// so it is listed under that end point's leaf, which this walk visits: leaves without vertices
// add nothing. (Lines lying in the face plane of an empty leaf are listed under it too; on flat
// curves, whose plane is a split plane of the octree, such leaves list whole quadrants.)
template <class F>
void forEachCandidate(OctreeBBoxIntersectIt& it, Octree const& octree, OctreeLines const& octreeLines,
                      MeshVertex const& p, float t, float longest, F&& f) {
    // With t = 1 and longest = 4 the box reaches 5 to each side: the nearest point of a close line
    // is within 1 of p, and an end point is at most 4 further along that line.
    BoundingBox const box = boxAround(p, t + longest);
    int const numLeaves = octreeLines.getNumLeaves();
    for (it.reset(box); it.valid(); it.next()) {
        int const leaf = it.get().getLeafIndex();
        if (leaf < 0 || leaf >= numLeaves || octree.getLeafNumVertices(leaf) == 0) continue;
        int const* leafLines = octreeLines.firstLine(leaf);
        int const n = octreeLines.numLines(leaf);
        // A line filed under several visited leaves reaches f once per leaf, so the caller has to
        // drop the repeats.
        for (int k = 0; k < n; ++k) f(leafLines[k]);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
MeshLineProximity::MeshLineProximity(CompactMesh const& mesh, Octree const& octree, OctreeLines const& octreeLines)
    : m_mesh(&mesh), m_octree(&octree), m_octreeLines(&octreeLines) {}

// Works in two passes: the first appends one record per vertex to a single buffer, in the order
// the vertices turn up in the lines; the second lays the sets out by vertex number.
void MeshLineProximity::compute(double tolerance) {
    int const numVertices = m_mesh->getNumVertices();
    int const numLines = m_mesh->getNumLines();
    MeshVertex const* vertices = m_mesh->getVertices();
    MeshLine const* lines = m_mesh->getLines();
    float const t = float(tolerance);
    float const t2 = float(tolerance * tolerance);

    BitVector visited(numVertices);
    VisitStamps stamps(numLines);
    OctreeBBoxIntersectIt it(*m_octree);
    // (vertex, count, lines ...) records, one per processed vertex.
    vx::vector<int> buffer;
    vx::vector<int> counts(static_cast<std::size_t>(numVertices), 0);
    float const longest = longestLine(vertices, lines, numLines);

    for (int l = 0; l < numLines; ++l) {
        for (int end = 0; end < 2; ++end) {
            int const v = lines[l][end];
            // A vertex on a loop belongs to two lines; the bit lets it through the first time it
            // is met, so it gets a single record.
            if (v < 0 || v >= numVertices || !visited.testAndSetBit(v)) continue;
            buffer.push_back(v);
            // The slot is kept as an index, because the pushes below may reallocate the buffer and
            // would invalidate a pointer.
            std::size_t const placeholder = buffer.size();
            buffer.push_back(0);
            MeshVertex const& p = vertices[v];
            BoundingBox const box = boxAround(p, t);
            // Starts a fresh round of marks, so lines seen for the previous vertex can be found
            // again for this one.
            stamps.advance();
            int count = 0;
            forEachCandidate(it, *m_octree, *m_octreeLines, p, t, longest, [&](int line) {
                if (!stamps.testAndMark(line)) return;
                int const a = lines[line][0], b = lines[line][1];
                if (a == v || b == v) return;
                // This box has half-width t, without the longest line added, so it rejects many
                // candidates of the wider walk before the distance is computed.
                if (beyondOneFace(vertices[a], vertices[b], box)) return;
                if (!closeBySegment(p, vertices[a], vertices[b], t2)) return;
                buffer.push_back(line);
                ++count;
            });
            buffer[placeholder] = count;
            counts[static_cast<std::size_t>(v)] = count;
        }
    }

    // Running sums of the counts give the start of each set: counts 2, 0, 3 become offsets 0, 2,
    // 2, 5, and the last entry is the total.
    Array<int> offsets(numVertices + 1);
    int total = 0;
    for (int v = 0; v < numVertices; ++v) {
        offsets[v] = total;
        total += counts[static_cast<std::size_t>(v)];
    }
    offsets[numVertices] = total;
    Array<int> members(total);
    // Records lie in the order of discovery, so each is copied to the offset of its own vertex. A
    // record with 3 lines takes 5 entries: vertex, count and the lines.
    for (std::size_t at = 0; at < buffer.size();) {
        int const v = buffer[at];
        int const count = buffer[at + 1];
        std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(at + 2),
                  buffer.begin() + static_cast<std::ptrdiff_t>(at + 2 + static_cast<std::size_t>(count)),
                  members.data() + offsets[v]);
        at += 2 + static_cast<std::size_t>(count);
    }
    m_closeLines.swapArrays(offsets, members);
}

int MeshLineProximity::numLines(int vertex) const {
    if (vertex < 0 || vertex >= m_closeLines.numSets()) return 0;
    return m_closeLines.setSize(vertex);
}

int const* MeshLineProximity::lineIndices(int vertex) const {
    if (vertex < 0 || vertex >= m_closeLines.numSets()) return nullptr;
    return m_closeLines.members(vertex);
}

// Both directions are needed. For a short strip beside part of a long one, the short strip's
// vertices all find the long one, but the long strip's far vertices find nothing close.
bool MeshLineProximity::checkLineStripsClose(int stripA, int stripB) const {
    return checkClose(stripA, stripB) && checkClose(stripB, stripA);
}

bool MeshLineProximity::checkClose(int stripA, int stripB) const {
    MeshSequence const& strips = m_mesh->getLineStrips();
    if (stripA < 0 || stripB < 0 || stripA >= strips.size() || stripB >= strips.size()) return false;
    int const numVertices = m_mesh->getNumVertices();
    // Marks the vertices of A once, so that membership is a bit test for each close line below.
    BitVector inA(numVertices);
    int const* a = strips.getSequence(stripA);
    for (int k = 0; k < strips.getLength(stripA); ++k)
        if (a[k] >= 0 && a[k] < numVertices) inA.setBit(a[k]);
    MeshLine const* lines = m_mesh->getLines();
    int const* b = strips.getSequence(stripB);
    for (int k = 0; k < strips.getLength(stripB); ++k) {
        // A vertex outside the table has 0 lines and so makes the whole check fail. An empty strip
        // B passes, as no vertex can fail.
        int const n = numLines(b[k]);
        int const* close = lineIndices(b[k]);
        bool found = false;
        for (int i = 0; i < n && !found; ++i) {
            int const first = lines[close[i]][0];
            found = first >= 0 && first < numVertices && inA.testBit(first);
        }
        if (!found) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
MeshLineProximity2::Context::Context(int numLines, Octree const& octree)
    : m_stamps(numLines), m_result(numLines), m_it(octree) {}

MeshLineProximity2::Context::~Context() = default;

MeshLineProximity2::Alg::Alg(CompactMesh const& mesh, Octree const& octree, OctreeLines const& octreeLines)
    : m_mesh(&mesh), m_octree(&octree), m_octreeLines(&octreeLines) {}

// Keeps raw pointers into the mesh's arrays along with their sizes, so it has to run again after
// the mesh changes.
void MeshLineProximity2::Alg::compute(float tolerance) {
    m_vertices = m_mesh->getVertices();
    m_lines = m_mesh->getLines();
    m_numVertices = m_mesh->getNumVertices();
    m_numLines = m_mesh->getNumLines();
    m_lineData.assign(static_cast<std::size_t>(m_numLines) * 4, 0.0f);
    for (int i = 0; i < m_numLines; ++i) {
        MeshVertex const& p0 = m_vertices[m_lines[i][0]];
        MeshVertex const& p1 = m_vertices[m_lines[i][1]];
        float* d = m_lineData.data() + 4 * static_cast<std::size_t>(i);
        d[0] = 0.5f * p0.x + 0.5f * p1.x;
        d[1] = 0.5f * p0.y + 0.5f * p1.y;
        d[2] = 0.5f * p0.z + 0.5f * p1.z;
        d[3] = std::sqrt(distance2f(p0, p1));
    }
    m_tolerance = tolerance;
    m_tolerance2 = tolerance * tolerance;
    m_longest = longestLine(m_vertices, m_lines, m_numLines);
    m_computed = true;
}

vx::Reference<MeshLineProximity2::Context> MeshLineProximity2::Alg::allocContext() const {
    return vx::Reference<Context>(new Context(m_numLines, *m_octree));
}

int MeshLineProximity2::Alg::getCloseLines(Context& context, int vertex, int const*& lines) const {
    lines = nullptr;
    if (!m_computed || vertex < 0 || vertex >= m_numVertices) return 0;
    // A context made before a compute that found more lines grows to the current count.
    context.m_stamps.ensureSize(m_numLines);
    // Each line is stored at most once per query thanks to the stamps, so m_numLines entries are
    // enough for the unchecked writes below.
    if (context.m_result.size() < m_numLines) context.m_result.resize(m_numLines);
    MeshVertex const& p = m_vertices[vertex];
    float const t = m_tolerance;
    context.m_stamps.advance();
    int found = 0;
    forEachCandidate(context.m_it, *m_octree, *m_octreeLines, p, t, m_longest, [&](int line) {
        // The stamps, the result array and m_lineData are sized by the line count of the last
        // compute, so a larger index from the octree lists must be stopped before it is used.
        if (line >= m_numLines || !context.m_stamps.testAndMark(line)) return;
        int const a = m_lines[line][0], b = m_lines[line][1];
        if (a == vertex || b == vertex) return;
        float const* d = m_lineData.data() + 4 * static_cast<std::size_t>(line);
        float const mx = d[0] - p.x, my = d[1] - p.y, mz = d[2] - p.z;
        // Bounding sphere test around the midpoint. The radius uses the full length, though no
        // point of the line is further than half of it from the midpoint, so the test is generous
        // and drops no close line: length 4 and t = 1 give a reach of 5 where 3 would do.
        float const reach = t + d[3];
        if (mx * mx + my * my + mz * mz > reach * reach) return;
        if (!closeBySegment(p, m_vertices[a], m_vertices[b], m_tolerance2)) return;
        context.m_result[found++] = line;
    });
    lines = context.m_result.data();
    return found;
}

} // namespace vxGeom
