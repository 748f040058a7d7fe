/*
 * Steps through triangle strips, line segments and line strips one triangle or vertex at a time.
 * The strip triangle walk sums the strip lengths once, in its constructor, and both stepping and
 * seeking read those totals. The two line walks hold a remembered vertex that lets connected()
 * tell a joined vertex from a fresh start. All of them read index arrays they do not own, so the
 * mesh data must stay in place during a walk.
 */
#include "formwork/spatial/IndexIterators.h"

#include <algorithm>

namespace vxGeom {

ShortTriStripIterator::ShortTriStripIterator(MeshSequenceShort const& strips)
    : m_sequence(&strips), m_indices(strips.indices.data()), m_numStrips(strips.size()) {
    auto layout = std::make_shared<Layout>();
    // The loop fills only entries s + 1 and relies on entry 0 being zero. Lengths 4, 2, 5 give
    // start 0, 4, 6, 11 and firstTriangle 0, 2, 2, 5.
    layout->start.resize(static_cast<std::size_t>(m_numStrips) + 1);
    layout->firstTriangle.resize(static_cast<std::size_t>(m_numStrips) + 1);
    for (int s = 0; s < m_numStrips; ++s) {
        int const length = strips.lengths[s];
        layout->start[s + 1] = layout->start[s] + length;
        layout->firstTriangle[s + 1] = layout->firstTriangle[s] + std::max(0, length - 2);
    }
    m_layout = std::move(layout);
    enterStrip(0);
}

void ShortTriStripIterator::enterStrip(int s) {
    Layout const& l = *m_layout;
    while (s < m_numStrips && l.firstTriangle[s + 1] == l.firstTriangle[s]) ++s;
    // Set even when no strip is left: m_strip == m_numStrips is what makes valid() false.
    m_strip = s;
    if (s >= m_numStrips) return;
    // m_position is the place of the triangle's last corner, hence the 2.
    m_position = l.start[s] + 2;
    m_stripEnd = l.start[s + 1];
    m_parity = false;
}

void ShortTriStripIterator::next() {
    if (++m_position == m_stripEnd) enterStrip(m_strip + 1);
    else m_parity = !m_parity;
}

void ShortTriStripIterator::get(int& a, int& b, int& c) const {
    // In a strip 10, 11, 12, 13 the first triangle is 10, 11, 12 and the second, with parity set,
    // is 12, 11, 13.
    c = m_indices[m_position];
    a = m_indices[m_position - (m_parity ? 1 : 2)];
    b = m_indices[m_position - (m_parity ? 2 : 1)];
}

void ShortTriStripIterator::seek(int t) {
    Layout const& l = *m_layout;
    if (t < 0 || t >= numTri()) {
        m_strip = m_numStrips;
        return;
    }
    // The strip s with firstTriangle[s] <= t < firstTriangle[s + 1].
    int const s = int(std::upper_bound(l.firstTriangle.begin(), l.firstTriangle.end(), t) - l.firstTriangle.begin()) - 1;
    // An empty strip repeats its neighbour's number, and upper_bound passes over it: with 0, 2, 2,
    // 5, triangle 3 falls in strip 2 with k = 1, an odd triangle.
    int const k = t - l.firstTriangle[s];
    m_strip = s;
    m_position = l.start[s] + 2 + k;
    m_stripEnd = l.start[s + 1];
    m_parity = (k & 1) != 0;
}

// ---------------------------------------------------------------------------------------------
LineVertexIterator::LineVertexIterator(CompactMesh const& mesh)
    : m_lines(mesh.getLines()), m_count(mesh.getNumLines()) {
    m_previous = m_count > 0 ? m_lines[m_count - 1][1] : 0;
}

void LineVertexIterator::next() {
    // Must be read before the line or end moves on.
    m_previous = index();
    if (m_end == 1) {
        ++m_line;
        m_end = 0;
    } else {
        m_end = 1;
    }
}

// ---------------------------------------------------------------------------------------------
LineStripVertexIterator::LineStripVertexIterator(CompactMesh const& mesh)
    : m_points(mesh.getLineStrips().indices.data()), m_lengths(mesh.getLineStrips().lengths.data()),
      m_numStrips(mesh.getLineStrips().size()) {
    int offset = 0;
    for (int s = 0; s < m_numStrips; ++s) {
        // Later strips overwrite this, so trailing empty strips leave the last real point; it
        // stays -1 when there is none.
        if (m_lengths[s] > 0) m_lastPoint = m_points[offset + m_lengths[s] - 1];
        offset += m_lengths[s];
    }
    start();
}

void LineStripVertexIterator::start() {
    m_strip = 0;
    m_offset = 0;
    m_position = 0;
    m_first = m_points;
    m_length = m_numStrips > 0 ? m_lengths[0] : 0;
    skipEmpty();
}

void LineStripVertexIterator::skipEmpty() {
    while (m_strip < m_numStrips && m_length <= 0) {
        ++m_strip;
        if (m_strip < m_numStrips) {
            m_offset += std::max(0, m_lengths[m_strip - 1]);
            m_first = m_points + m_offset;
            m_length = m_lengths[m_strip];
        }
    }
}

void LineStripVertexIterator::nextStrip() {
    ++m_strip;
    m_position = 0;
    if (m_strip < m_numStrips) {
        // m_length still belongs to the strip being left here, so the offset must be advanced
        // before it is replaced.
        m_offset += m_length;
        m_first = m_points + m_offset;
        m_length = m_lengths[m_strip];
        skipEmpty();
    }
}

void LineStripVertexIterator::next() {
    if (m_position + 1 >= m_length) nextStrip();
    else ++m_position;
}

} // namespace vxGeom
