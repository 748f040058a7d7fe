#pragma once
// Incremental processing of a stream of 2D points: points are added one at a time and the caller
// pulls out points spaced evenly along the path, optionally after smoothing.
//
// - FltInterpolate2D walks the polyline of the added points;
// - Smooth2D smooths a stream with a second-order filter that emits n samples per input point
//   (none for the first);
// - SmoothInterpolate2D chains that filter into any Interpolate2D (a FltInterpolate2D by default).
//
// A stream has no end call: the caller alternates add_point and pulling until the pull fails,
// then adds the next point. The first pull after two points hands out the first point itself.

#include "bedrock/Containers.h"
#include "bedrock/Linear.h"

namespace vxGeom {

class GL_EXPORT Interpolate2D : public vx::RefCounted {
  public:
    ~Interpolate2D() override = default;
    virtual void add_point(vxLinear::Point2Flt const& p) = 0;
    // Jumps to the end of the current segment; false when there is nothing left to hand out.
    virtual bool interpolate(vxLinear::Point2Flt& out, float* fraction) = 0;
    // Advances by `step` along the path; false when the path so far is too short. The optional
    // fraction receives the progress along the current segment (or input point).
    virtual bool interpolate(float step, vxLinear::Point2Flt& out, float* fraction) = 0;
    // The current unit direction; false when undefined.
    virtual bool dir(vxLinear::Vector2Flt& d) = 0;
    // The last point handed out; false before the first point.
    virtual bool current(vxLinear::Point2Flt& p) = 0;
};

class GL_EXPORT FltInterpolate2D : public Interpolate2D {
  public:
    // followPath: the walker keeps its distance along the path across corners; otherwise each new
    // segment starts where the walker stopped, cutting off the rest of the previous segment.
    explicit FltInterpolate2D(bool followPath = true) : m_followPath(followPath) {}

    void add_point(vxLinear::Point2Flt const& p) override;
    bool interpolate(vxLinear::Point2Flt& out, float* fraction) override;
    bool interpolate(float step, vxLinear::Point2Flt& out, float* fraction) override;
    bool dir(vxLinear::Vector2Flt& d) override;
    bool current(vxLinear::Point2Flt& p) override;

  private:
    void writeOut(vxLinear::Point2Flt& out, float* fraction) const;

    int m_count = 0;
    vxLinear::Point2Flt m_start, m_last, m_walker;
    float m_length = 0.0f, m_invLength = 0.0f, m_remaining = 0.0f;
    vxLinear::Vector2Flt m_dir;
    float m_carried = 0.0f;
    bool m_firstOutput = true;
    bool m_followPath;
};

// The second-order smoothing filter of one axis.
struct GL_EXPORT SmoothingFilter {
    float k = 0.0f;   // 1 / the first parameter, 0 when it is 0
    float b = 0.0f;   // damping
    float V = 0.0f, A = 0.0f, P = 0.0f;
    bool started = false;

    SmoothingFilter(float p1, float damping) : k(p1 != 0.0f ? 1.0f / p1 : 0.0f), b(damping) {}
    // Feeds x; writes n samples (none for the first value, or for n <= 0) and returns their number.
    int feed(float x, int n, float* samples);
};

class GL_EXPORT Smooth2D : public vx::RefCounted {
  public:
    // n samples per input point (negative counts as 0).
    explicit Smooth2D(float p1 = 0.9f, float damping = 0.921f, int n = 6);

    void add_point(vxLinear::Point2Flt const& p);
    // The next sample; false when none is left.
    bool interpolate(vxLinear::Point2Flt& out);

  private:
    SmoothingFilter m_x, m_y;
    int m_n;
    vx::vector<float> m_xs, m_ys;
    int m_read = 0;
    int m_available = 0;
};

class GL_EXPORT SmoothInterpolate2D : public Interpolate2D {
  public:
    SmoothInterpolate2D(int n = 6, float p1 = 0.9f, float damping = 0.921f);
    SmoothInterpolate2D(int n, float p1, float damping, vx::Reference<Interpolate2D> inner);

    void add_point(vxLinear::Point2Flt const& p) override;
    bool interpolate(vxLinear::Point2Flt& out, float* fraction) override;
    bool interpolate(float step, vxLinear::Point2Flt& out, float* fraction) override;
    bool dir(vxLinear::Vector2Flt& d) override;
    bool current(vxLinear::Point2Flt& p) override;

  private:
    template <class Pull> bool pull(vxLinear::Point2Flt& out, float* fraction, Pull innerPull);

    SmoothingFilter m_x, m_y;
    int m_n;
    vx::vector<float> m_xs, m_ys;
    int m_read = 0;
    int m_available = 0;
    float m_invN = 0.0f;
    vx::Reference<Interpolate2D> m_inner;
    vxLinear::Point2Flt m_current;
    bool m_hasPoint = false;
};

} // namespace vxGeom
