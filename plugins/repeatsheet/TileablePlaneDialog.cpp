/*
 * Collects the settings of a tiling plane and draws a small sketch of the result. A changed spin
 * box just schedules a repaint; the paint handler then reads the four counts from the dialog, lets
 * Compute turn them into fractions of a unit square, and converts those to pixels with X and Y.
 * The preview stores no counts of its own, so the widgets are the one source of state. The pixel
 * conversion depends on the area that the last resize event stored.
 */
#include "TileablePlaneDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QSpacerItem>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

#include "kelvane/Kelvane.h"

namespace {

constexpr Qt::Alignment kCentredTop = Qt::Alignment(0xa4);

// The object name is the key by which SpinBoxValue finds the box again. The range is set before
// the value because setValue clamps to the range in force.
QSpinBox* makeSpinBox(QWidget* parent, char const* name, int value, int maximum, QString const& tip) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(name);
    box->setRange(1, maximum);
    box->setValue(value);
    box->setToolTip(tip);
    return box;
}

// A group box whose grid sits between two expanding spacers.
QGridLayout* centredGrid(QGroupBox* group) {
    auto* row = new QHBoxLayout(group);
    auto* grid = new QGridLayout;
    row->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    row->addLayout(grid);
    row->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    return grid;
}

// One grid row: a label, the widget and (when given) a unit label.
void addRow(QGridLayout* grid, int row, QString const& label, QWidget* widget, QString const& unit) {
    QWidget* owner = widget->parentWidget();
    grid->addWidget(new QLabel(label, owner), row, 0);
    grid->addWidget(widget, row, 1);
    if (!unit.isEmpty()) grid->addWidget(new QLabel(unit, owner), row, 2);
}

}  // namespace

TileablePlaneDialog::TileablePlaneDialog(QWidget* parent) : QDialog(parent) {
    auto* layout = new QVBoxLayout(this);

    auto* intro = new QLabel(tr("Any painting or sculpting you do on this plane will be automatically repeated in each tile."), this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto* previewGroup = new QGroupBox(tr("Preview"), this);
    previewGroup->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    previewGroup->setContentsMargins(20, 20, 20, 20);
    auto* previewLayout = new QHBoxLayout(previewGroup);
    // The dialog must be the parent passed here, because the preview casts it to reach the spin
    // boxes. Adding the preview to the group's layout then moves it under the group box, so it
    // can't ask its parent later.
    auto* preview = new TileablePlanePreview(this);
    previewLayout->addWidget(preview);
    layout->addWidget(previewGroup);

    auto* properties = new QGroupBox(tr("Plane Properties"), this);
    QGridLayout* grid = centredGrid(properties);
    auto* hDensity = makeSpinBox(properties, "HDensity", 4, 99, tr("The number of polygon quads across the width of the plane."));
    auto* vDensity = makeSpinBox(properties, "VDensity", 4, 99, tr("The number of polygon quads across the height of the plane."));
    auto* orientation = new QComboBox(properties);
    orientation->setObjectName("Orientation");
    orientation->addItems({tr("XY"), tr("XZ"), tr("YZ")});
    orientation->setCurrentIndex(0);
    orientation->setToolTip(tr("The plane will always be created parallel to two of the X, Y, and Z planes."));
    addRow(grid, 0, tr("Horizontal"), hDensity, tr("quads"));
    addRow(grid, 1, tr("Vertical"), vDensity, tr("quads"));
    addRow(grid, 2, tr("Orientation"), orientation, QString());
    layout->addWidget(properties);

    auto* tiles = new QGroupBox(tr("Repeating Tiles"), this);
    tiles->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    grid = centredGrid(tiles);
    auto* hRepeat = makeSpinBox(tiles, "HRepeat", 3, 7, tr("The number of times the pattern repeats horizontally."));
    auto* vRepeat = makeSpinBox(tiles, "VRepeat", 3, 7, tr("The number of times the pattern repeats vertically."));
    addRow(grid, 0, tr("Horizontal"), hRepeat, tr("repeats"));
    addRow(grid, 1, tr("Vertical"), vRepeat, tr("repeats"));
    layout->addWidget(tiles);

    auto* target = new QCheckBox(tr("Create Target for Extraction"), this);
    target->setObjectName("CreateTarget");
    target->setChecked(false);
    target->setToolTip(tr("Check this on if you are planning to extract displacement, normal, bump, or vector displacement map from the tiling plane."));
    layout->addWidget(target, 0, kCentredTop);

    auto* buttons = new QWidget(this);
    buttons->setContentsMargins(0, 0, 0, 0);
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto* create = new QPushButton(tr("Create Tiling Plane"), buttons);
    auto* cancel = new QPushButton(tr("Cancel"), buttons);
    buttonRow->addWidget(create);
    buttonRow->addWidget(cancel);
    layout->addWidget(buttons, 0, kCentredTop);
    connect(create, &QPushButton::pressed, this, &QDialog::accept);
    connect(cancel, &QPushButton::pressed, this, &QDialog::reject);

    // The orientation has no connection because the sketch looks the same in the three planes.
    for (QSpinBox* box : {hDensity, vDensity, hRepeat, vRepeat})
        connect(box, &QSpinBox::valueChanged, preview, &TileablePlanePreview::SpinBoxUpdated);

    setWindowTitle(tr("Create Tiling Plane"));
    resize(425, 675);
}

// findChild searches the whole widget tree below the dialog, which is needed because the boxes sit
// inside group boxes.
int TileablePlaneDialog::SpinBoxValue(char const* objectName) const {
    auto const* box = findChild<QSpinBox*>(objectName);
    return box ? box->value() : 1;
}

// Fits the grid into a unit square with square quads: the smaller of the two quad sides is used in
// both directions and the other axis shrinks around the centre. With 3 x 3 repeats, 4 quads across
// and 2 down, qh is 1/12 and qv is 1/6, so quads become 1/12 high, a tile 1/6 high, and the box
// runs from 0.25 to 0.75. Equal sides leave the full square.
TilePreviewLayout TilePreviewLayout::Compute(int hRepeat, int vRepeat, int hDensity, int vDensity) {
    TilePreviewLayout l;
    // A count of zero would divide by zero, and a negative one would make the loops below step
    // backwards.
    hRepeat = std::max(hRepeat, 1);
    vRepeat = std::max(vRepeat, 1);
    hDensity = std::max(hDensity, 1);
    vDensity = std::max(vDensity, 1);
    float tileW = 1.0f / static_cast<float>(hRepeat);
    float tileH = 1.0f / static_cast<float>(vRepeat);
    float const qh = tileW / static_cast<float>(hDensity);
    float const qv = tileH / static_cast<float>(vDensity);
    float stepX = qh, stepY = qv;
    // Quads stay square and the box centred.
    if (qv > qh) {
        stepY = qh;
        tileH = static_cast<float>(vDensity) * qh;
        double const half = vRepeat * vDensity * 0.5 * qh;
        l.top = static_cast<float>(0.5 - half);
        l.bottom = static_cast<float>(0.5 + half);
    } else if (qh > qv) {
        stepX = qv;
        tileW = static_cast<float>(hDensity) * qv;
        double const half = hRepeat * hDensity * 0.5 * qv;
        l.left = static_cast<float>(0.5 - half);
        l.right = static_cast<float>(0.5 + half);
    }
    // The quarter-tile allowance records exactly one boundary per tile edge despite rounding.
    for (float y = l.top; y <= tileH * 0.25f + l.bottom;) {
        // In the example the boundaries are 0.25, 0.417, 0.583 and 0.75. The limit is 0.75 plus a
        // quarter of 1/6, about 0.792, so the last one still counts and the next, 0.917, does not.
        l.rowBoundaries.push_back(y);
        float const next = y + tileH;
        for (; y <= next && y <= l.bottom; y += stepY) l.horizontalLines.push_back(y);
        // Restarting at the tile edge keeps the rounding errors of the small steps out of the next
        // tile. A line on an inner edge can be listed twice, as the end of one tile and the start
        // of the next.
        y = next;
    }
    for (float x = l.left; x <= tileW * 0.25f + l.right;) {
        l.columnBoundaries.push_back(x);
        float const next = x + tileW;
        for (; x <= next && x <= l.right; x += stepX) l.verticalLines.push_back(x);
        x = next;
    }
    return l;
}

// With another kind of parent m_dialog is null and the sketch is not painted; without the host's
// kernel the picture stays null and the tiles show just their grid.
TileablePlanePreview::TileablePlanePreview(QWidget* parent)
    : QFrame(parent), m_dialog(qobject_cast<TileablePlaneDialog*>(parent)) {
    setFrameStyle(0);
    setMinimumSize(200, 200);
    if (kelvane::Application* kernel = kelvane::Kernel())
        m_picture.load(QDir(kernel->DataDirectory()).filePath("Icons/TilingGraphic.png"));
}

void TileablePlanePreview::SpinBoxUpdated(int) { update(); }

void TileablePlanePreview::resizeEvent(QResizeEvent* event) {
    // X and Y add half of this margin back on the left and top, so the three must change together.
    int const frame = 2 * (lineWidth() + midLineWidth());
    m_areaWidth = event->size().width() - frame;
    m_areaHeight = event->size().height() - frame;
}

// The square's side is the shorter side of the area, and spare width is split evenly. For an area
// of 398 x 298 with a one-pixel margin the offset is 1 + 50, so 0.5 gives 51 + 149 = 200, the
// middle.
int TileablePlanePreview::X(float x) const {
    int const w = m_areaWidth, h = m_areaHeight;
    int const offset = lineWidth() + midLineWidth() + (w > h ? (w - h) / 2 : 0);
    return static_cast<int>(static_cast<float>(offset) + static_cast<float>(std::min(w, h)) * x);
}

int TileablePlanePreview::Y(float y) const {
    int const w = m_areaWidth, h = m_areaHeight;
    int const offset = lineWidth() + midLineWidth() + (h > w ? (h - w) / 2 : 0);
    return static_cast<int>(static_cast<float>(offset) + static_cast<float>(std::min(w, h)) * y);
}

void TileablePlanePreview::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    if (!m_dialog) return;
    QPainter painter(this);
    QPen const outline(QColor(255, 255, 255, 255), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    QPen const gridPen(QColor(255, 255, 255, 255), 0, Qt::DotLine, Qt::SquareCap, Qt::BevelJoin);

    int const vRepeat = m_dialog->VRepeat(), hRepeat = m_dialog->HRepeat();
    TilePreviewLayout const l = TilePreviewLayout::Compute(hRepeat, vRepeat, m_dialog->HDensity(), m_dialog->VDensity());
    // Width and height are differences of converted edges, not converted lengths, so truncation
    // puts the box edges on the same pixels as the grid lines' ends.
    QRect const box(X(l.left), Y(l.top), X(l.right) - X(l.left), Y(l.bottom) - Y(l.top));
    painter.fillRect(box, QColor(193, 158, 132, 255));
    painter.setPen(outline);
    painter.drawRect(box);

    painter.setPen(gridPen);
    for (float y : l.horizontalLines) painter.drawLine(X(l.left), Y(y), X(l.right), Y(y));
    for (float x : l.verticalLines) painter.drawLine(X(x), Y(l.top), X(x), Y(l.bottom));

    if (m_picture.isNull()) return;
    // The loops read the boundary after each tile as well, so the tile count may not exceed the
    // number of boundaries less one.
    int const columns = std::min<int>(hRepeat, static_cast<int>(l.columnBoundaries.size()) - 1);
    int const rows = std::min<int>(vRepeat, static_cast<int>(l.rowBoundaries.size()) - 1);
    for (int i = 1; i <= columns; ++i)
        for (int j = 1; j <= rows; ++j) {
            // A QRect made from two points includes both, so neighbouring tiles share a line of
            // pixels and leave no gap. The picture is stretched to the tile's shape.
            QRect const tile(QPoint(X(l.columnBoundaries[i - 1]), Y(l.rowBoundaries[j - 1])),
                             QPoint(X(l.columnBoundaries[i]), Y(l.rowBoundaries[j])));
            painter.drawImage(tile, m_picture);
        }
}
