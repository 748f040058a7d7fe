// turntable-example [INPUT.obj] [OUTPUT.mov]: records a QuickTime turntable movie of a mesh (the
// bundled bunny by default) through the framework stand-in, without a display. The Turntable
// plug-in is loaded like the host would, its command runs from the Render menu, its dialog is
// accepted with the remembered settings, and the save chooser answers OUTPUT. The ffmpeg program
// is taken from the PATH; the movie is not opened, its location is printed instead.
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>

#include "Turntable.h"
#include "formwork/files/MeshFileObj.h"
#include "kelvane/Kelvane.h"

namespace {

class UrlPrinter : public QObject {
    Q_OBJECT
  public Q_SLOTS:
    void open(QUrl const& url) { std::printf("movie: %s\n", qPrintable(url.toLocalFile())); }
};

// The mesh as a triangle geometry of the scene, centred on the origin and 400 units tall.
bool addMesh(kelvane::Scene& scene, QString const& path) {
    vxGeom::CompactMesh mesh;
    if (!vxGeom::meshReadObj(mesh, vxOS::Filename(path.toStdString())) || mesh.getNumTriangles() == 0) return false;
    vxGeom::MeshVertex const* v = mesh.getVertices();
    kelvane::Vector lo(v[0].x, v[0].y, v[0].z), hi = lo;
    for (int i = 0; i < mesh.getNumVertices(); ++i)
        for (int k = 0; k < 3; ++k) {
            float const c = k == 0 ? v[i].x : k == 1 ? v[i].y : v[i].z;
            lo[k] = std::min(lo[k], c);
            hi[k] = std::max(hi[k], c);
        }
    float const scale = 400.0f / std::max(hi.y - lo.y, 1e-6f);
    kelvane::Vector const centre = (lo + hi) * 0.5f;

    auto* level = new kelvane::SubdivisionLevel;
    level->SetVertexCount(mesh.getNumVertices());
    for (int i = 0; i < mesh.getNumVertices(); ++i)
        level->SetVertexPosition(i, (kelvane::Vector(v[i].x, v[i].y, v[i].z) - centre) * scale);
    kelvane::Topology& t = level->GetTopology();
    t.SetType(kelvane::Topology::typeTriangles);
    t.SetFaceCount(mesh.getNumTriangles());
    for (int f = 0; f < mesh.getNumTriangles(); ++f)
        for (int c = 0; c < 3; ++c) t.SetIndex(f, c, static_cast<std::uint32_t>(mesh.getTriangles()[f].v[c]));
    level->UpdateNormals(false);
    auto* geometry = new kelvane::Geometry;
    geometry->SetName(QFileInfo(path).completeBaseName());
    geometry->AddLevel(level, false);
    geometry->SetActiveLevel(level);
    scene.AddGeometry(geometry, false);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList const args = app.arguments();
    QString const input = args.value(1).isEmpty() ? QString(EXAMPLE_MESH) : args.value(1);
    QString const output = QFileInfo(args.value(2).isEmpty() ? QString("turntable.mov") : args.value(2)).absoluteFilePath();

    QString const ffmpeg = QStandardPaths::findExecutable("ffmpeg");
    if (ffmpeg.isEmpty()) {
        std::fprintf(stderr, "turntable-example: ffmpeg is not on the PATH\n");
        return 1;
    }
    kelvane::Application kernel;
    kernel.SetApplicationDirectory(QFileInfo(ffmpeg).absolutePath());
    if (!addMesh(*kernel.Scene(), input)) {
        std::fprintf(stderr, "turntable-example: cannot read %s\n", qPrintable(input));
        return 1;
    }
    kelvane::Camera& camera = *kernel.Scene()->CurrentCamera();
    camera.SetPosition({0, 350, 1000});
    camera.Aim({0, 0, 0}, {0, 1, 0});
    if (kernel.LoadPlugin(TURNTABLE_PLUGIN_PATH) != kelvane::Result::Ok) {
        std::fprintf(stderr, "turntable-example: cannot load the Turntable plug-in\n");
        return 1;
    }

    // What the dialog opens with: 640 x 480, 36 frames at 15 per second, antialiased, QuickTime.
    TurntableSettings& s = TurntableRememberedSettings();
    s.frames = 36;
    s.rate = 15;
    s.format = TurntableSettings::formatQuickTime;
    s.preset = 4;
    s.width = 640;
    s.height = 480;
    s.antialias = true;
    UrlPrinter printer;
    QDesktopServices::setUrlHandler("file", &printer, "open");
    kernel.Interface()->ScriptChooserAnswer(output);
    QTimer::singleShot(0, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->accept();
    });
    kernel.Interface()->InvokeMenuItem("Create Turntable Movie");
    QDesktopServices::unsetUrlHandler("file");

    for (auto const& m : kernel.Interface()->HUDLog()) std::printf("%s\n", qPrintable(QString(m.text).replace("<br>", "\n  ")));
    auto const& log = kernel.Interface()->HUDLog();
    return !log.empty() && log.back().text == "Movie file was created successfully." ? 0 : 1;
}

#include "TurntableExample.moc"
