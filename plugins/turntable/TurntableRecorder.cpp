// The frame recorder: the camera circles the vertical axis and every frame of the view is saved
// as a PNG file.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstring>
#include <memory>

#include "Turntable.h"
#include "TurntableText.h"

using namespace kelvane;

namespace {

QString frameName(int i) { return QString("frame_%1.png").arg(i, 4, 10, QChar('0')); }

// Puts the camera, the render preference and the progress back however the recording ends.
class RecordingScope {
  public:
    RecordingScope(Application& kernel, Camera& camera) : m_kernel(kernel), m_camera(camera) {
        for (int k = 0; k < 3; ++k) m_axes[k] = camera.Axis(k);
        m_position = camera.Position();
        Preferences::Bool& overlays = kernel.Preferences()->RenderOverlays();
        if (overlays.Value()) {
            overlays.SetValue(false);
            m_overlaysWereOn = true;
        }
    }
    ~RecordingScope() {
        m_kernel.Interface()->ProgressEnd();
        m_camera.SetPosition(m_position);
        m_camera.SetAxes(m_axes[0], m_axes[1], m_axes[2]);
        if (m_overlaysWereOn) m_kernel.Preferences()->RenderOverlays().SetValue(true);
    }
    RecordingScope(RecordingScope const&) = delete;
    RecordingScope& operator=(RecordingScope const&) = delete;

    Vector Axis(int k) const { return m_axes[k]; }
    Vector Position() const { return m_position; }

  private:
    Application& m_kernel;
    Camera& m_camera;
    Vector m_axes[3];
    Vector m_position;
    bool m_overlaysWereOn = false;
};

// One frame: the view rendered at the work image's size, made premultiplied, laid over black and,
// when the work image is larger than the frame, scaled down smoothly. Null when an image could
// not be made.
QImage renderFrame(ViewPort const& view, QImage& work, int width, int height) {
    std::unique_ptr<Image> rendered(view.RenderScene(work.width(), work.height(), 0, true));
    if (!rendered || rendered->Width() != work.width() || rendered->Height() != work.height()) return {};
    QImage const copy = TurntablePremultipliedImage(*rendered);
    if (copy.isNull()) return {};
    rendered.reset();
    work.fill(Qt::black);
    {
        QPainter painter(&work);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawImage(0, 0, copy);
    }
    if (work.width() == width && work.height() == height) return work;
    return work.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

QImage TurntablePremultipliedImage(Image const& rendered) {
    // The view hands over straight alpha; premultiplied, every pixel composes correctly.
    QImage copy(rendered.Width(), rendered.Height(), QImage::Format_RGBA8888_Premultiplied);
    if (copy.isNull()) return {};
    std::size_t const rowBytes = std::size_t(rendered.Width()) * 4;
    for (int y = 0; y < copy.height(); ++y) {
        unsigned char* row = copy.scanLine(y);
        std::memcpy(row, rendered.Pixels() + rowBytes * y, rowBytes);
        Image::MultiplyRGBByAlpha_uc4(row, rendered.Width());
    }
    return copy;
}

Vector RotateAboutYAxis(Vector const& v, float angle) {
    float const c = std::cos(angle), s = std::sin(angle);
    return {s * v.z + c * v.x, v.y, c * v.z - s * v.x};
}

void DeleteTurntableFrames(QString const& folder, int count, bool removeFolder) {
    QDir const dir(folder);
    if (folder.isEmpty() || !dir.exists()) return;
    for (int i = 0; i < count; ++i) QFile::remove(dir.filePath(frameName(i)));
    if (removeFolder) QDir().rmdir(dir.absolutePath());  // only when nothing else is in it
}

bool RecordTurntableFrames(int width, int height, int frames, bool antialias, QString const& folder, int* written) {
    if (written) *written = 0;
    Application* kernel = Kernel();
    if (!kernel) return false;
    Interface* ui = kernel->Interface();
    width = std::max(width, 1);
    height = std::max(height, 1);
    frames = std::max(frames, 1);
    if (!TurntableFrameSizeAllowed(width, height, antialias)) {
        ui->HUDMessageShow(turntableFrameTooLargeText(width, height, antialias), 1);
        return false;
    }

    Camera& camera = *kernel->Scene()->CurrentCamera();
    RecordingScope scope(*kernel, camera);
    Vector const p = scope.Position(), a0 = scope.Axis(0);

    // The pivot: where the line of sight reaches the Y axis (at the eye's horizontal distance).
    float const c = std::sqrt(p.z * p.z + p.x * p.x);
    float const e = std::sqrt(a0.z * a0.z + a0.x * a0.x);
    float y0 = 0.0f;
    Vector const up(0.0f, 1.0f, 0.0f);
    if (e > 0.0f) {
        y0 = static_cast<float>(double(p.y) - double(c) / double(e) * double(a0.y));
        camera.Aim({0.0f, y0, 0.0f}, up);
    }

    ui->ProgressStart(turntableText("Saving frames..."), frames, 1.0f, 0);
    int const k = antialias ? 4 : 1;
    QImage work(k * width, k * height, QImage::Format_ARGB32_Premultiplied);
    double const step = 6.283185307 / frames;
    QDir const dir(folder);
    int saved = 0;
    bool cancelled = false, failed = work.isNull() || !dir.exists();
    for (int i = 0; i < frames && !failed; ++i) {
        if (ui->ProgressCancelled()) {
            cancelled = true;
            break;
        }
        ui->ProgressStep();
        QImage const frame = renderFrame(*kernel->ViewPort(), work, width, height);
        if (frame.isNull() || !frame.save(dir.filePath(frameName(i)), "png", -1)) {
            failed = true;
            break;
        }
        saved = i + 1;
        // Every position comes from the start position: no error builds up over the turn.
        float const angle = static_cast<float>(static_cast<double>(static_cast<float>(i + 1)) * step);
        camera.SetPosition(RotateAboutYAxis(p, angle));
        camera.Aim({0.0f, y0, 0.0f}, up);
    }

    if (!cancelled && !failed) {
        ui->HUDMessageShow(turntableText("Turntable frames have been saved."), 1);
        if (written) *written = saved;
        return true;
    }
    if (cancelled) ui->HUDMessageShow(turntableText("Turntable creation cancelled"), 1);
    else ui->HUDMessageShow(turntableText("Turntable frame %1 could not be saved.").arg(dir.filePath(frameName(saved)).toHtmlEscaped()), 1);
    DeleteTurntableFrames(folder, saved, false);
    return false;
}
