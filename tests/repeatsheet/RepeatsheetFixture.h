#pragma once
// A kernel with the Repeatsheet plug-in loaded, helpers to drive its dialog, and a geometric
// oracle for edit propagation.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "Repeatsheet.h"
#include "TileablePlane.h"
#include "TileablePlaneDialog.h"
#include "kelvane_support/KelvaneTestSupport.h"

struct DialogValues {
    int hRepeat, vRepeat, hDensity, vDensity, orientation;
    bool target;
};

class RepeatsheetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        kelvanetest::app();
        kernel.SetDataDirectory(REPEATSHEET_DATA_DIR);
        kelvane::Preferences::ResetAll();
        ASSERT_EQ(kernel.LoadPlugin(REPEATSHEET_PLUGIN_PATH), kelvane::Result::Ok);
    }

    kelvane::Scene& scene() { return *kernel.Scene(); }

    // Runs the menu command; `drive` gets the modal dialog once it runs and ends it.
    void runCommand(std::function<void(QDialog&)> drive) {
        bool driven = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            driven = true;
            drive(*dialog);
        });
        ASSERT_EQ(kernel.Interface()->InvokeMenuItem("Create Tiling Plane"), kelvane::Result::Ok);
        ASSERT_TRUE(driven);
    }

    static void setWidgets(QDialog& d, DialogValues const& v) {
        d.findChild<QSpinBox*>("HRepeat")->setValue(v.hRepeat);
        d.findChild<QSpinBox*>("VRepeat")->setValue(v.vRepeat);
        d.findChild<QSpinBox*>("HDensity")->setValue(v.hDensity);
        d.findChild<QSpinBox*>("VDensity")->setValue(v.vDensity);
        d.findChild<QComboBox*>("Orientation")->setCurrentIndex(v.orientation);
        d.findChild<QCheckBox*>("CreateTarget")->setChecked(v.target);
    }

    static void press(QDialog& d, QString const& label) {
        for (QPushButton* b : d.findChildren<QPushButton*>())
            if (b->text() == label) {
                b->click();
                return;
            }
        ADD_FAILURE() << "no button " << label.toStdString();
    }

    // A plane set up directly (as the command does after its dialog), XY.
    TileablePlane* makePlane(int hRepeat, int vRepeat, int hDensity, int vDensity) {
        auto* plane = static_cast<TileablePlane*>(kernel.CreateClassInstance(TileablePlane::StaticClass()));
        plane->Setup("Tiling plane", hRepeat, vRepeat, hDensity, vDensity, 0);
        return plane;
    }

    kelvane::Application kernel;
};

inline std::vector<kelvane::Vector> positions(kelvane::Mesh const& m) {
    std::vector<kelvane::Vector> p;
    for (int v = 0; v < m.VertexCount(); ++v) p.push_back(m.VertexPosition(v));
    return p;
}

// Moves one vertex (or its active-layer entry) as a sculpting stroke would: one mesh change.
inline void sculpt(kelvane::Mesh& mesh, std::uint32_t v, kelvane::Vector const& d, bool onLayer = false) {
    kelvane::MeshChange* change = mesh.StartChange();
    change->Add(v, 0);
    if (onLayer) {
        kelvane::LayerMeshData* layer = mesh.CurrentLayerData();
        int const e = layer->Find(v, true);
        layer->SetEntry(e, v, layer->EntryVector(e) + d, false);
    } else {
        mesh.AddVertexPosition(v, d);
    }
    change->Finish(true, true);
}

// What a plane of H x V tiles should look like after `moved` moved by d, for tiles one `stepH`
// apart across and one `stepV` apart down (world vectors along the plane's two axes): each vertex
// that sits a whole number of tiles away from the moved one, in another tile of the plane, moved
// by d once; every other vertex unchanged.
inline std::vector<kelvane::Vector> expectedAfterEdit(std::vector<kelvane::Vector> const& before, std::uint32_t moved,
                                                      kelvane::Vector const& d, int H, int V, kelvane::Vector const& stepH,
                                                      kelvane::Vector const& stepV) {
    std::vector<kelvane::Vector> out = before;
    kelvane::Vector const origin = before[moved];
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (i == moved) {
            out[i] = before[i] + d;
            continue;
        }
        kelvane::Vector const offset = before[i] - origin;  // the steps lie in the plane
        float const tx = offset.Dot(stepH) / stepH.Dot(stepH), ty = offset.Dot(stepV) / stepV.Dot(stepV);
        long const rx = std::lround(tx), ry = std::lround(ty);
        // Only the place on the grid counts, not how far earlier edits lifted either vertex.
        bool const copy = std::abs(tx - float(rx)) < 1e-4f && std::abs(ty - float(ry)) < 1e-4f && (rx != 0 || ry != 0) &&
                          std::abs(rx) < H && std::abs(ry) < V;
        if (copy) out[i] = before[i] + d;
    }
    return out;
}

// The same for an XY plane (tiles 200 wide and 200 v / h tall).
inline std::vector<kelvane::Vector> expectedAfterEdit(std::vector<kelvane::Vector> const& before, std::uint32_t moved,
                                                      kelvane::Vector const& d, int H, int V, int h, int v) {
    return expectedAfterEdit(before, moved, d, H, V, {200.0f, 0.0f, 0.0f},
                             {0.0f, 200.0f * static_cast<float>(v) / static_cast<float>(h), 0.0f});
}
