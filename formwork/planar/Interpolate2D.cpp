/*
 * Turns a stream of points into positions stepped along the path through them, with an optional
 * smoothing stage in front. Without smoothing, each added point becomes the segment that a walker
 * then advances over. With smoothing, each input coordinate passes through its own filter into a
 * small sample buffer, and pulling feeds those samples one by one to an inner interpolator until
 * it can answer. Callers pull until false before adding the next point, because adding one
 * replaces the current segment or the unread samples.
 */
#include "formwork/planar/Interpolate2D.h"

#include <algorithm>
#include <cmath>

namespace vxGeom {

using vxLinear::Point2Flt;
using vxLinear::Vector2Flt;

// ---------------------------------------------------------------------------------------------
// FltInterpolate2D

void FltInterpolate2D::add_point(Point2Flt const& p) {
    ++m_count;
    if (m_count == 1) {
        m_last = m_walker = p;
        return;
    }
    if (m_followPath) {
        // The unwalked rest of the old segment is kept as a debt, and the new segment starts at
        // the corner, not at the walker.
        m_carried = m_remaining;
        m_walker = m_last;
    }
    m_start = m_walker;
    m_last = p;
    m_length = (p - m_start).length();
    if (m_length > 0.0f) {
        m_invLength = 1.0f / m_length;
        m_dir = (p - m_start) / m_length;
    } else {
        m_length = m_invLength = 0.0f;
        m_dir = Vector2Flt();
    }
    if (m_followPath) {
        // The walker is set back behind the corner on the new segment's line, so a plain advance
        // covers the debt too. With (0,0), (10,0) and step 4 it stops at (8,0) with 2 left; adding
        // (10,10) puts it at (10,-2), and the next step yields (10,2).
        m_walker = m_start - m_dir * m_carried;
        m_remaining = m_carried + m_length;
    } else {
        m_remaining = m_length;
    }
}

void FltInterpolate2D::writeOut(Point2Flt& out, float* fraction) const {
    out = m_walker;
    if (fraction) *fraction = m_length == 0.0f ? 0.0f : 1.0f - m_remaining / m_length;
}

bool FltInterpolate2D::interpolate(float step, Point2Flt& out, float* fraction) {
    if (m_count < 2) return false;
    if (m_firstOutput) {
        m_firstOutput = false;
    } else {
        // Written as a negation so that a NaN step is refused too.
        if (!(step <= m_remaining)) return false;
        // A step shorter than the debt is lengthened to reach the corner, since the set-back
        // position is not on the real path.
        if (step < m_carried) step = m_carried;
        m_carried = 0.0f;
        m_walker += m_dir * step;
        m_remaining -= step;
    }
    writeOut(out, fraction);
    return true;
}

bool FltInterpolate2D::interpolate(Point2Flt& out, float* fraction) {
    if (m_count < 2) return false;
    if (m_firstOutput) {
        m_firstOutput = false;
        out = m_walker;
        if (fraction) *fraction = 0.0f;
        return true;
    }
    if (!(m_remaining > 0.0f)) return false;
    m_walker = m_last;
    m_remaining = 0.0f;
    out = m_walker;
    if (fraction) *fraction = 1.0f;
    return true;
}

bool FltInterpolate2D::dir(Vector2Flt& d) {
    // A repeated point gives a zero-length segment, which has no direction; d is then left
    // untouched.
    if (m_count < 2 || m_length == 0.0f) return false;
    d = m_dir;
    return true;
}

bool FltInterpolate2D::current(Point2Flt& p) {
    p = m_walker;
    return m_count > 0;
}

// ---------------------------------------------------------------------------------------------
// Smoothing

int SmoothingFilter::feed(float x, int n, float* samples) {
    if (!started) {
        P = x;
        started = true;
        return 0;
    }
    if (n <= 0) return 0;
    // c is the constant change of A that brings V, after n samples, to (1 - b) * ((x - P) * k +
    // V), because n rounds add n * A + c * n(n + 1) / 2 to V. With n = 2, k = 1, b = 0.5, x = 6
    // and zero state, c is 1, the samples are 1 and 4, and V ends at 3.
    float const c = ((1.0f - b) * ((x - P) * k + V) - V - float(n) * A) / (float(n) * float(n + 1) / 2.0f);
    for (int i = 0; i < n; ++i) {
        A += c;
        V += A;
        P += V;
        samples[i] = P;
    }
    return n;
}

Smooth2D::Smooth2D(float p1, float damping, int n)
    : m_x(p1, damping), m_y(p1, damping), m_n(std::max(n, 0)), m_xs(std::size_t(m_n)), m_ys(std::size_t(m_n)) {}

void Smooth2D::add_point(Point2Flt const& p) {
    m_x.feed(p.x, m_n, m_xs.data());
    m_available = m_y.feed(p.y, m_n, m_ys.data());
    // When the filter wrote nothing, the read index starts at the end, so the buffer counts as
    // empty.
    m_read = m_n - m_available;
}

bool Smooth2D::interpolate(Point2Flt& out) {
    if (m_read >= m_n) return false;
    out = Point2Flt(m_xs[std::size_t(m_read)], m_ys[std::size_t(m_read)]);
    ++m_read;
    return true;
}

SmoothInterpolate2D::SmoothInterpolate2D(int n, float p1, float damping)
    : SmoothInterpolate2D(n, p1, damping, vx::Reference<Interpolate2D>(new FltInterpolate2D(true))) {}

SmoothInterpolate2D::SmoothInterpolate2D(int n, float p1, float damping, vx::Reference<Interpolate2D> inner)
    : m_x(p1, damping), m_y(p1, damping), m_n(std::max(n, 0)), m_xs(std::size_t(m_n)), m_ys(std::size_t(m_n)),
      m_inner(std::move(inner)) {}

void SmoothInterpolate2D::add_point(Point2Flt const& p) {
    if (m_n > 0) m_invN = 1.0f / float(m_n);
    m_x.feed(p.x, m_n, m_xs.data());
    m_available = m_y.feed(p.y, m_n, m_ys.data());
    m_read = m_n - m_available;
    if (!m_hasPoint) {
        m_current = p;
        m_hasPoint = true;
    }
}

template <class Pull> bool SmoothInterpolate2D::pull(Point2Flt& out, float* fraction, Pull innerPull) {
    if (!m_inner) return false;
    float f = 0.0f;
    // The inner interpolator is asked before it gets another sample, so what it still holds comes
    // out first. It sees only filtered samples, not the raw input.
    while (!innerPull(out, &f)) {
        if (m_read >= m_n) return false;
        m_inner->add_point(Point2Flt(m_xs[std::size_t(m_read)], m_ys[std::size_t(m_read)]));
        ++m_read;
    }
    // Each sample covers 1/n of the input point: with n = 6, three samples read and f = 0.5, the
    // result is 2.5 / 6. The clamp covers output drawn before any sample of the new batch is read.
    if (fraction) *fraction = std::max(0.0f, (float(m_read - 1) + f) * m_invN);
    m_current = out;
    return true;
}

bool SmoothInterpolate2D::interpolate(float step, Point2Flt& out, float* fraction) {
    return pull(out, fraction, [&](Point2Flt& o, float* f) { return m_inner->interpolate(step, o, f); });
}

bool SmoothInterpolate2D::interpolate(Point2Flt& out, float* fraction) {
    return pull(out, fraction, [&](Point2Flt& o, float* f) { return m_inner->interpolate(o, f); });
}

bool SmoothInterpolate2D::dir(Vector2Flt& d) { return m_inner && m_inner->dir(d); }

bool SmoothInterpolate2D::current(Point2Flt& p) {
    p = m_current;
    return m_hasPoint;
}

} // namespace vxGeom
