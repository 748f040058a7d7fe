#pragma once
// Iterators over the index data of meshes in the forms that are rendered and picked: triangles
// from a plain index array or from triangle strips of 16-bit indices, and the vertices of a
// mesh's line segments and line strips. The triangle iterators are reference counted and cloned,
// so that each worker of a threaded walk steps through its own share.

#include <memory>

#include "bedrock/Containers.h"
#include "lattix/CompactMesh.h"
#include "lattix/MeshSequence.h"

namespace vxGeom {

// The current triangle of a triangle iterator as unsigned indices.
template <class Iterator> void getAsUnsigned(Iterator const& it, unsigned& a, unsigned& b, unsigned& c) {
    int x, y, z;
    it.get(x, y, z);
    a = unsigned(x);
    b = unsigned(y);
    c = unsigned(z);
}

// Triangles of a plain array of three vertex indices each (not owned).
class GL_EXPORT RawTriIterator : public vx::RefCounted {
  public:
    RawTriIterator(int numTriangles, int const* indices)
        : m_indices(indices), m_count(numTriangles > 0 ? numTriangles : 0) {}
    RawTriIterator(RawTriIterator const&) = default;
    ~RawTriIterator() override = default;

    bool valid() const { return m_current < m_count; }
    void next() { ++m_current; }
    void get(int& a, int& b, int& c) const {
        int const* t = m_indices + 3 * static_cast<long long>(m_current);
        a = t[0];
        b = t[1];
        c = t[2];
    }
    void get(unsigned& a, unsigned& b, unsigned& c) const { getAsUnsigned(*this, a, b, c); }
    int numTri() const { return m_count; }
    // Moves to triangle t; a t outside 0 .. numTri() - 1 leaves the iterator not valid.
    void seek(int t) { m_current = (t >= 0 && t < m_count) ? t : m_count; }
    vx::Reference<RawTriIterator> clone() const { return vx::Reference<RawTriIterator>(new RawTriIterator(*this)); }

  private:
    int const* m_indices;
    int m_count;
    int m_current = 0;
};

// Triangles of triangle strips of 16-bit indices (the caller's sequence, not owned). A strip of L
// indices holds L - 2 triangles; every triangle keeps the strip's winding (the first two indices
// of odd triangles are swapped). Strips of fewer than 3 indices hold no triangle and are skipped.
class GL_EXPORT ShortTriStripIterator : public vx::RefCounted {
  public:
    explicit ShortTriStripIterator(MeshSequenceShort const& strips);
    ShortTriStripIterator(ShortTriStripIterator const&) = default;
    ~ShortTriStripIterator() override = default;

    bool valid() const { return m_strip < m_numStrips; }
    void next();
    void get(int& a, int& b, int& c) const;
    void get(unsigned& a, unsigned& b, unsigned& c) const { getAsUnsigned(*this, a, b, c); }
    int numTri() const { return m_layout->firstTriangle.back(); }
    // Moves to triangle t (counted over all strips); a t outside 0 .. numTri() - 1 leaves the
    // iterator not valid.
    void seek(int t);
    vx::Reference<ShortTriStripIterator> clone() const {
        return vx::Reference<ShortTriStripIterator>(new ShortTriStripIterator(*this));
    }

  private:
    // Per strip: the offset of its first index and the number of its first triangle (one entry
    // more than strips, holding the totals). Shared by clones.
    struct Layout {
        vx::vector<int> start;
        vx::vector<int> firstTriangle;
    };
    // Enters the first strip at or after s that holds a triangle (or ends the walk).
    void enterStrip(int s);

    MeshSequenceShort const* m_sequence;
    std::uint16_t const* m_indices;
    std::shared_ptr<Layout const> m_layout;
    int m_numStrips;
    int m_strip = 0;
    int m_stripEnd = 0;
    int m_position = 0;
    bool m_parity = false;
};

// The vertices of a mesh's line segments: first and second vertex of line 0, of line 1, and so on.
class GL_EXPORT LineVertexIterator {
  public:
    explicit LineVertexIterator(CompactMesh const& mesh);
    bool valid() const { return m_line < m_count; }
    int index() const { return m_lines[m_line][m_end]; }
    // Whether the current vertex joins the previous one by a segment: always on a line's second
    // vertex; on a first vertex when it equals the previous vertex (for the very first vertex, the
    // last line's second vertex, so a closed chain reports its start as connected).
    bool connected() const { return m_end == 1 || index() == m_previous; }
    void next();

  private:
    MeshLine const* m_lines;
    int m_count;
    int m_line = 0;
    int m_end = 0;
    int m_previous = 0;
};

// The vertices of a mesh's line strips, strip after strip (empty strips yield nothing).
class GL_EXPORT LineStripVertexIterator {
  public:
    explicit LineStripVertexIterator(CompactMesh const& mesh);
    bool valid() const { return m_strip < m_numStrips; }
    int index() const { return m_first[m_position]; }
    // True after a strip's first point; at a first point, when it equals the last point of the
    // mesh's final strip.
    bool connected() const { return m_position > 0 || index() == m_lastPoint; }
    void next();

  private:
    void start();
    void nextStrip();
    // Skips empty strips from the current one on.
    void skipEmpty();

    int const* m_points;
    int const* m_lengths;
    int m_numStrips;
    int m_strip = 0;
    int m_offset = 0;
    int const* m_first = nullptr;
    int m_length = 0;
    int m_position = 0;
    int m_lastPoint = -1;
};

} // namespace vxGeom
