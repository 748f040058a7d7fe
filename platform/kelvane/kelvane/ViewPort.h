#pragma once
// The 3D view: its size, the current camera's picture of the scene and the per-frame event.
//
// RenderScene draws the scene in software: every visible geometry's current level, transformed
// by its transformation and projected in perspective through the scene's current camera, faces
// flat-shaded by the angle to the viewing direction and painted far to near. Redraw asks for a new
// frame; DrawFrame (which the host's event loop would call) draws it and fires FrameEvent.
//
// Every RenderScene call is logged with its size and the camera it saw, so tests can tell what a
// plug-in rendered and from where.

#include <QColor>
#include <QImage>

#include <cstdint>
#include <memory>
#include <vector>

#include "kelvane/Node.h"
#include "kelvane/Types.h"

namespace kelvane {

// An RGBA image, 8 bits per channel, rows top to bottom.
class GL_EXPORT Image {
  public:
    Image(int width, int height) : m_width(width), m_height(height), m_pixels(std::size_t(width) * height * 4) {}
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    unsigned char* Pixels() { return m_pixels.data(); }
    unsigned char const* Pixels() const { return m_pixels.data(); }
    // A copy as a QImage (RGBA8888).
    QImage ToQImage() const;
    // Multiplies the three colour channels of `count` RGBA pixels by their alpha, in place.
    static void MultiplyRGBByAlpha_uc4(unsigned char* pixels, int count);

  private:
    int m_width, m_height;
    std::vector<unsigned char> m_pixels;
};

class GL_EXPORT ViewPort : public Node {
  public:
    ViewPort();
    static ClassDesc const* StaticClass();
    ClassDesc const* RuntimeClass() const override;

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // Sizes below 1 count as 1.
    void SetSize(int width, int height);

    // A new image of the scene at width x height (at least 1 x 1), owned by the caller. Format 0
    // is RGBA; `withBackground` paints the background gradient (else it stays transparent).
    Image* RenderScene(int width, int height, int format, bool withBackground) const;

    // The background gradient, top to bottom (opaque greys unless set; alpha is kept).
    QColor BackgroundTop() const { return m_backgroundTop; }
    QColor BackgroundBottom() const { return m_backgroundBottom; }
    void SetBackground(QColor const& top, QColor const& bottom) {
        m_backgroundTop = top;
        m_backgroundBottom = bottom;
    }

    // One logged RenderScene call: the size rendered and the current camera's pose at the time.
    struct Render {
        int width, height;
        Vector position;
        Vector axes[3];
    };
    std::vector<Render> const& RenderLog() const { return m_renders; }
    void ClearRenderLog() { m_renders.clear(); }

    // Asks for a new frame.
    void Redraw(int type, int a, int b, int c, int d) { ++m_redraws; }
    int RedrawRequests() const { return m_redraws; }
    // Draws a frame at the view's size and fires FrameEvent.
    void DrawFrame();
    Image const* LastFrame() const { return m_lastFrame.get(); }

    EventGate FrameEvent{this, "FrameEvent"};

  private:
    int m_width = 640, m_height = 480;
    int m_redraws = 0;
    std::unique_ptr<Image> m_lastFrame;
    QColor m_backgroundTop{92, 96, 104}, m_backgroundBottom{32, 34, 38};
    mutable std::vector<Render> m_renders;
};

}  // namespace kelvane
