/*
 * Renders the scene in software with QPainter. RenderScene paints the background and an optional
 * floor grid, has collectFaces project the faces of visible geometry through the current camera,
 * then fills them from far to near, since there is no depth buffer. The finished canvas is copied
 * into a new Image, and DrawFrame keeps that as the last frame before firing FrameEvent. Without a
 * kernel or scene nothing but the background is drawn.
 */
#include "kelvane/ViewPort.h"

#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

#include "Describe.h"
#include "kelvane/Kernel.h"

namespace kelvane {

QImage Image::ToQImage() const {
    QImage image(m_width, m_height, QImage::Format_RGBA8888);
    for (int y = 0; y < m_height; ++y)
        std::copy_n(m_pixels.data() + std::size_t(y) * m_width * 4, std::size_t(m_width) * 4, image.scanLine(y));
    return image;
}

void Image::MultiplyRGBByAlpha_uc4(unsigned char* pixels, int count) {
    for (int i = 0; i < count; ++i) {
        unsigned char* p = pixels + std::size_t(i) * 4;
        unsigned const a = p[3];
        // Adding 127 rounds to the nearest value: colour 200 with alpha 127 gives 25527 / 255 =
        // 100, where plain division would give 99. Alpha 255 leaves a colour unchanged.
        for (int c = 0; c < 3; ++c) p[c] = static_cast<unsigned char>((p[c] * a + 127) / 255);
    }
}

KELVANE_DESCRIBE(ViewPort, Node::StaticClass(), "ViewPort", nullptr)

ViewPort::ViewPort() { FrameEvent.SetVisible(false); }

void ViewPort::SetSize(int width, int height) {
    m_width = std::max(width, 1);
    m_height = std::max(height, 1);
}

namespace {

struct ScreenFace {
    QPolygonF polygon;
    float depth;
    float shade;
};

// Projects a world point through the camera; false when it lies behind the near plane.
bool project(Camera const& camera, Vector const& world, float focal, int width, int height, QPointF& out, float& depth) {
    Vector const d = world - camera.Position();
    // Axis(0) points from the scene back to the eye, hence the minus sign: depth grows away from
    // the camera.
    depth = -d.Dot(camera.Axis(0));
    if (depth <= 1.0f) return false;
    // Screen y grows downwards, so the up component is subtracted: with height 200 and focal 100,
    // a point 50 up at depth 100 lands at y = 100 - 50 = 50.
    out = QPointF(width * 0.5 + focal * d.Dot(camera.Axis(2)) / depth, height * 0.5 - focal * d.Dot(camera.Axis(1)) / depth);
    return true;
}

void collectFaces(Geometry const& g, Camera const& camera, float focal, int width, int height, std::vector<ScreenFace>& faces) {
    SubdivisionLevel const* level = g.ActiveLevel();
    if (!level || !level->Visible()) return;
    Matrix const m = g.Transformation();
    Topology const& t = level->GetTopology();
    int const corners = t.CornersPerFace();
    std::uint32_t const nv = static_cast<std::uint32_t>(level->VertexCount());
    for (int f = 0; f < t.FaceCount(); ++f) {
        ScreenFace face{QPolygonF(), 0.0f, 0.0f};
        Vector world[4];
        bool visible = true;
        for (int c = 0; c < corners && visible; ++c) {
            std::uint32_t const v = t.Index(f, c);
            if (v >= nv) {
                visible = false;
                break;
            }
            world[c] = m.Transform(level->VertexPosition(v), 1.0f);
            QPointF p;
            float depth = 0.0f;
            // One corner at or behind the near plane drops the whole face, as nothing is clipped.
            visible = project(camera, world[c], focal, width, height, p, depth);
            face.polygon << p;
            face.depth += depth / corners;
        }
        if (!visible) continue;
        // A quad uses its two diagonals, so all four corners shape the normal even when they are
        // not in one plane; a triangle uses two edges from corner 0.
        Vector const normal = (world[corners == 4 ? 2 : 1] - world[0]).Cross(world[corners == 4 ? 3 : 2] - world[corners == 4 ? 1 : 0]).Normalized();
        // Head light: faces turned toward the eye are brightest, either side lit.
        face.shade = 0.25f + 0.75f * std::abs(normal.Dot(camera.Axis(0)));
        faces.push_back(std::move(face));
    }
}

}  // namespace

// The caller owns the returned Image.
Image* ViewPort::RenderScene(int width, int height, int format, bool withBackground) const {
    width = std::max(width, 1);
    height = std::max(height, 1);
    QImage canvas(width, height, QImage::Format_RGBA8888);
    // A new QImage holds uninitialised pixels, and without a background these must read as
    // transparent.
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing, false);
        if (withBackground) {
            QLinearGradient gradient(0, 0, 0, height);
            gradient.setColorAt(0.0, m_backgroundTop);
            gradient.setColorAt(1.0, m_backgroundBottom);
            painter.setCompositionMode(QPainter::CompositionMode_Source);  // a translucent background stays so
            painter.fillRect(canvas.rect(), gradient);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        Application const* kernel = Kernel();
        Scene const* scene = kernel ? kernel->Scene() : nullptr;
        if (scene) {
            Camera const& camera = *scene->CurrentCamera();
            m_renders.push_back({width, height, camera.Position(), {camera.Axis(0), camera.Axis(1), camera.Axis(2)}});
            // Focal length in pixels from the vertical field of view in degrees: height 200 at 90
            // degrees gives 100 / tan(45) = 100.
            float const focal = static_cast<float>(height * 0.5 / std::tan(camera.FieldOfView() * 0.5 * M_PI / 180.0));
            // The floor grid lies under the geometry.
            if (kernel->Preferences()->RenderOverlays().Value()) {
                painter.setPen(QPen(QColor(255, 255, 255, 60), 0));
                QPointF a, b;
                float da = 0.0f, db = 0.0f;
                for (int k = -5; k <= 5; ++k) {
                    float const x = k * 100.0f;
                    // A grid line is drawn only when both ends lie in front of the near plane.
                    if (project(camera, {x, 0, -500}, focal, width, height, a, da) && project(camera, {x, 0, 500}, focal, width, height, b, db))
                        painter.drawLine(a, b);
                    if (project(camera, {-500, 0, x}, focal, width, height, a, da) && project(camera, {500, 0, x}, focal, width, height, b, db))
                        painter.drawLine(a, b);
                }
            }
            std::vector<ScreenFace> faces;
            for (int i = 0; i < scene->GeometryCount(); ++i) {
                Geometry const* g = scene->GetGeometry(i);
                if (g->Visible()) collectFaces(*g, camera, focal, width, height, faces);
            }
            // Sorted by mean corner depth, farthest first, so nearer faces paint over them; faces
            // of equal depth keep the order they were collected in.
            std::stable_sort(faces.begin(), faces.end(), [](ScreenFace const& a, ScreenFace const& b) { return a.depth > b.depth; });
            painter.setPen(Qt::NoPen);
            for (ScreenFace const& face : faces) {
                // A face seen edge on has shade 0.25, so s = 64 and red = 64 * 200 / 255 = 50; one
                // seen head on gets 200, 190, 175.
                int const s = static_cast<int>(std::lround(face.shade * 255.0f));
                painter.setBrush(QColor(s * 200 / 255, s * 190 / 255, s * 175 / 255));
                painter.drawPolygon(face.polygon);
            }
        }
    }
    auto* image = new Image(width, height);
    for (int y = 0; y < height; ++y) std::copy_n(canvas.constScanLine(y), std::size_t(width) * 4, image->Pixels() + std::size_t(y) * width * 4);
    return image;
}

void ViewPort::DrawFrame() {
    m_lastFrame.reset(RenderScene(m_width, m_height, 0, true));
    FrameEvent.Fire();
}

}  // namespace kelvane
