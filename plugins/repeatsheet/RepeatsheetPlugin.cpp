// Registration of the Repeatsheet plug-in, its preferences and the "Tiling Plane..." command.
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QSpinBox>

#include <algorithm>
#include <cmath>

#include "Repeatsheet.h"
#include "TileablePlane.h"
#include "TileablePlaneDialog.h"

using namespace kelvane;

namespace {

QString tr(char const* text) { return QCoreApplication::translate("TileablePlane", text); }

char const* const kCategory = "Tiling Plane";

// These hold the values of the last accepted dialog and refill the next one. The initial values
// describe 3 x 3 tiles of 4 x 4 quads, a plane of 12 x 12 quads.
Preferences::Bool createTargetPreference("Create Target", kCategory, "Create Target", kCategory, true, true);
Preferences::Integer hDensityPreference("HDensity", kCategory, "HDensity", kCategory, 4, true);
Preferences::Integer vDensityPreference("VDensity", kCategory, "VDensity", kCategory, 4, true);
Preferences::Enum orientationPreference("Orientation", kCategory, "Orientation", kCategory, 0, true);
Preferences::Integer hRepeatPreference("HRepeat", kCategory, "HRepeat", kCategory, 3, true);
Preferences::Integer vRepeatPreference("VRepeat", kCategory, "VRepeat", kCategory, 3, true);

Plugin const repeatsheetPlugin("Repeatsheet", "Tiling plane for sculpting and painting", "Quillon",
                               REPEATSHEET_WEB_ADDRESS, __DATE__ " " __TIME__, &InitializeTileablePlanePlugin);

// Orientations are the combo box's indices 0 (XY), 1 (XZ), 2 (YZ).
int clampOrientation(int o) { return std::clamp(o, 0, 2); }

// Finds a child by type and object name, so the names used below must equal those set in the
// dialog. The answer is null when either differs, and each caller handles that.
template <class W> W* widget(QObject const& dialog, char const* name) { return dialog.findChild<W*>(name); }

// A missing box counts as 1, the smallest count BuildTileGridGeometry accepts.
int spinValue(QObject const& dialog, char const* name) {
    QSpinBox const* box = widget<QSpinBox>(dialog, name);
    return box ? box->value() : 1;
}

// A combo box without a selection reports index -1, which the clamp turns into 0 (XY), the same
// answer as for a missing box.
int orientationValue(QObject const& dialog) {
    QComboBox const* box = widget<QComboBox>(dialog, "Orientation");
    return clampOrientation(box ? box->currentIndex() : 0);
}

bool targetValue(QObject const& dialog) {
    QCheckBox const* box = widget<QCheckBox>(dialog, "CreateTarget");
    return box && box->isChecked();
}

// Copies the preferences into the widgets. The stored orientation is clamped first, so a value of
// 5 would select index 2 (YZ) instead of clearing the selection.
void fillWidgets(QObject const& dialog) {
    auto setSpin = [&](char const* name, int value) {
        if (QSpinBox* box = widget<QSpinBox>(dialog, name)) box->setValue(value);
    };
    setSpin("HDensity", hDensityPreference.Value());
    setSpin("VDensity", vDensityPreference.Value());
    if (QComboBox* box = widget<QComboBox>(dialog, "Orientation"))
        box->setCurrentIndex(clampOrientation(orientationPreference.Value()));
    setSpin("HRepeat", hRepeatPreference.Value());
    setSpin("VRepeat", vRepeatPreference.Value());
    if (QCheckBox* box = widget<QCheckBox>(dialog, "CreateTarget")) box->setChecked(createTargetPreference.Value());
}

}  // namespace

void InitializeTileablePlanePlugin() {
    Application* kernel = Kernel();
    if (!kernel) return;
    int position = -1, group = -1;
    kernel->Interface()->AddCallbackMenuItem(Interface::menuCreate, "", tr("Tiling Plane..."), &CreateTileablePlaneCommand,
                                             "Create Tiling Plane", position, group, false, 0);
    // The order of the items defines the orientation numbers used by the dialog, the hint and the
    // plane builder.
    orientationPreference.SetItems({"XY", "XZ", "YZ"});
    for (Attribute* a : std::initializer_list<Attribute*>{&createTargetPreference, &hDensityPreference, &vDensityPreference,
                                                          &orientationPreference, &hRepeatPreference, &vRepeatPreference})
        a->SetVisible(false);
}

// Takes the plane's normal, +Z, +Y or +X for orientations 0, 1 and 2, and compares its dot product
// with the axis to cos(1.2566), about 0.309. For a unit axis that means a hint beyond about 72
// degrees: looking straight at the front gives 1 and no hint, edge-on gives 0 and from behind -1,
// both with a hint.
bool TilingPlaneNeedsRotateHint(Vector const& axis, int orientation) {
    Vector const normal(orientation == 2 ? 1.0f : 0.0f, orientation == 1 ? 1.0f : 0.0f, orientation == 0 ? 1.0f : 0.0f);
    double const dot = static_cast<double>(axis.Dot(normal));
    return std::cos(1.2566370801612687) > dot;
}

void CreateTileablePlaneCommand() {
    Application* kernel = Kernel();
    if (!kernel || !kernel->Interface()->MainWindow()) return;  // no dialog without a user interface
    auto* dialog = new TileablePlaneDialog(kernel->Interface()->MainWindow());
    // Modal from the moment it shows (exec on a dialog that is already visible would not make it
    // modal any more).
    dialog->setModal(true);
    dialog->show();
    // Filled after show, so the preferences replace whatever the widgets held by then.
    fillWidgets(*dialog);
    if (dialog->exec() != QDialog::Accepted) {
        delete dialog;
        return;
    }

    // The cast relies on the class descriptor, whose factory creates TileablePlane nodes.
    auto* plane = static_cast<TileablePlane*>(kernel->CreateClassInstance(TileablePlane::StaticClass()));
    int orientation = orientationValue(*dialog);
    int vDensity = spinValue(*dialog, "VDensity"), hDensity = spinValue(*dialog, "HDensity");
    int vRepeat = spinValue(*dialog, "VRepeat"), hRepeat = spinValue(*dialog, "HRepeat");
    plane->Setup("Tiling plane", hRepeat, vRepeat, hDensity, vDensity, orientation);
    // Setup gives the node a parent only after the geometry was built. Without one the node is
    // still owned here and has to be deleted.
    if (!plane->Parent()) delete plane;  // the plane could not be built

    // The target is a second, separate grid from the same dialog values, with texture coordinates
    // on its centre tile only.
    if (targetValue(*dialog)) {
        orientation = orientationValue(*dialog);
        vDensity = spinValue(*dialog, "VDensity"), hDensity = spinValue(*dialog, "HDensity");
        vRepeat = spinValue(*dialog, "VRepeat"), hRepeat = spinValue(*dialog, "HRepeat");
        Mesh* target = BuildTileGridGeometry("Extraction Target", hRepeat, vRepeat, hDensity, vDensity, orientation, true);
        // A null target means the builder refused the counts, and there is nothing to hide or
        // lock.
        if (Geometry* geometry = target ? target->Geometry() : nullptr) {
            target->SetVisible(false);
            geometry->SetVisible(false);
            geometry->SetLocked(true);
        }
    }

    // Reached only after acceptance, so a cancelled dialog leaves the preferences alone. The
    // values come from the widgets, which is why the dialog is deleted last.
    createTargetPreference.SetValue(targetValue(*dialog));
    hDensityPreference.SetValue(spinValue(*dialog, "HDensity"));
    vDensityPreference.SetValue(spinValue(*dialog, "VDensity"));
    orientationPreference.SetValue(orientationValue(*dialog));
    hRepeatPreference.SetValue(spinValue(*dialog, "HRepeat"));
    vRepeatPreference.SetValue(spinValue(*dialog, "VRepeat"));

    if (TilingPlaneNeedsRotateHint(kernel->Scene()->CurrentCamera()->Axis(0), orientation))
        kernel->Interface()->HUDMessageShow(tr("Rotate the view to see the front of the new Tiling Plane"), 1);
    delete dialog;
}
