/*
 * Lets the user choose the size, length, rate and format of a turntable movie and shows a still of
 * the view in the chosen proportions. The constructor fills the widgets from the caller's values,
 * connects the slots, then sets the Create button and the preview itself. From there the slots
 * copy user input into the members, and the size slots render the preview again. Size flows both
 * ways: a preset fills the two fields, and typing in a field turns the preset to Custom.
 */
#include "TurntableDialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "Turntable.h"

namespace {

constexpr int kPreviewRender = 800;  // the longer side of the preview's render
constexpr int kPreviewFit = 200;     // the picture's box
constexpr int kPreviewFrame = 202;   // the box with a one-pixel black border

// The field doesn't take ownership of the validator, so the callers parent it to the dialog and
// one can serve two fields. A validator restrains typing but not text set by code: a starting
// value out of range is shown as it is.
QLineEdit* makeField(QWidget* parent, char const* name, int value, QIntValidator* validator) {
    auto* field = new QLineEdit(QString::number(value), parent);
    field->setObjectName(name);
    field->resize(100, field->height());
    field->setValidator(validator);
    return field;
}

QLabel* rightAligned(QString const& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// A grid whose first column stays empty and at least 100 pixels wide.
QGridLayout* indentedGrid() {
    auto* grid = new QGridLayout;
    grid->setColumnMinimumWidth(0, 100);
    return grid;
}

}  // namespace

// The caller must pass the width and height that belong to `preset`, since nothing is looked up
// while building. The position in m_presets is the preset index; the 0 x 0 of the first and last
// entries is not used as a size. A new entry means changing the array's length and, as Custom
// comes last, kCustomPreset.
TurntableDialog::TurntableDialog(QWidget* parent, int preset, int width, int height, int frames, int rate,
                                 bool antialias, int format)
    : QDialog(parent), m_width(width), m_height(height), m_frames(frames), m_rate(rate), m_antialias(antialias),
      m_presets{{{0, 0, tr("Actual Size")},
                 {320, 240, tr("320x240")},
                 {480, 360, tr("480x360 YouTube HQ")},
                 {640, 360, tr("640x360 YouTube HQ Wide")},
                 {640, 480, tr("640x480")},
                 {720, 480, tr("720x480 NTSC")},
                 {852, 480, tr("852x480")},
                 {720, 576, tr("720x576 PAL")},
                 {1280, 720, tr("1280x720 YouTube HD 720")},
                 {1920, 1080, tr("1920x1080 YouTube HD 1080")},
                 {0, 0, tr("Custom")}}} {
    for (int fps : {30, 24, 15, 10, 5}) m_rates.append({fps, tr("%n frame(s)/second", "", fps)});
    setWindowTitle(tr("Create Turntable Movie"));

    auto* layout = new QVBoxLayout(this);
    auto* body = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    body->addLayout(left);
    body->addLayout(right);
    layout->addLayout(body);

    // Size
    auto* sizeGroup = new QGroupBox(tr("Size"), this);
    auto* sizeLayout = new QVBoxLayout(sizeGroup);
    auto* presetRow = new QHBoxLayout;
    auto* presetLabel = new QLabel(tr("Presets: "), sizeGroup);
    m_presetBox = new QComboBox(sizeGroup);
    m_presetBox->setObjectName("Preset");
    for (TurntableSizePreset const& p : m_presets) m_presetBox->addItem(p.label);
    m_presetBox->setCurrentIndex(std::clamp(preset, 0, kCustomPreset));
    presetLabel->setBuddy(m_presetBox);
    presetRow->addWidget(presetLabel, 2);
    presetRow->addWidget(m_presetBox, 0);
    sizeLayout->addLayout(presetRow);
    auto* sizeValidator = new QIntValidator(100, 15000, this);
    m_widthField = makeField(sizeGroup, "Width", width, sizeValidator);
    m_heightField = makeField(sizeGroup, "Height", height, sizeValidator);
    QGridLayout* sizeGrid = indentedGrid();
    sizeGrid->addWidget(rightAligned(tr("Width:"), sizeGroup), 0, 1);
    sizeGrid->addWidget(m_widthField, 0, 2, Qt::AlignLeft);
    sizeGrid->addWidget(new QLabel(tr("pixels"), sizeGroup), 0, 3, Qt::AlignLeft);
    sizeGrid->addWidget(rightAligned(tr("Height:"), sizeGroup), 1, 1);
    sizeGrid->addWidget(m_heightField, 1, 2, Qt::AlignLeft);
    sizeGrid->addWidget(new QLabel(tr("pixels"), sizeGroup), 1, 3, Qt::AlignLeft);
    sizeLayout->addLayout(sizeGrid);
    left->addWidget(sizeGroup);

    // Timing
    auto* timingGroup = new QGroupBox(tr("Timing"), this);
    auto* timingLayout = new QVBoxLayout(timingGroup);
    QGridLayout* timingGrid = indentedGrid();
    m_framesField = makeField(timingGroup, "Frames", frames, new QIntValidator(8, 1000, this));
    m_rateBox = new QComboBox(timingGroup);
    m_rateBox->setObjectName("Rate");
    int rateIndex = static_cast<int>(m_rates.size()) - 1;  // an unknown rate shows the last entry
    // Box entries and m_rates share their order, so playbackRateChanged can use the box index
    // directly; a rate of 15 selects index 2.
    for (int i = 0; i < m_rates.size(); ++i) {
        m_rateBox->addItem(m_rates[i].label);
        if (m_rates[i].fps == rate) rateIndex = i;
    }
    m_rateBox->setCurrentIndex(rateIndex);
    timingGrid->addWidget(rightAligned(tr("Number of Frames:"), timingGroup), 0, 1);
    timingGrid->addWidget(m_framesField, 0, 2);
    timingGrid->addWidget(rightAligned(tr("Playback at:"), timingGroup), 1, 1);
    timingGrid->addWidget(m_rateBox, 1, 2);
    timingLayout->addLayout(timingGrid);
    left->addWidget(timingGroup);

    // Movie format
    auto* formatGroup = new QGroupBox(tr("Movie Format"), this);
    auto* formatGrid = new QGridLayout(formatGroup);
    m_antialiasBox = new QCheckBox(tr("Antialias (better quality but slower)"), formatGroup);
    m_antialiasBox->setObjectName("Antialias");
    m_antialiasBox->setChecked(antialias);
    formatGrid->addWidget(m_antialiasBox, 0, 0, 1, 2, Qt::Alignment(0x84));
    m_formatBox = new QComboBox(formatGroup);
    m_formatBox->setObjectName("Format");
    // The order must follow TurntableSettings::Format, because FormatIndex hands out the bare box
    // index: QuickTime is 2 in both.
    m_formatBox->addItems({tr("Adobe Flash (.flv) - Kelvane Community"), tr("Small Web Format (.swf)"),
                           tr("QuickTime Movie (.mov)"), tr("File Sequence")});
    m_formatBox->setCurrentIndex(std::clamp(format, 0, 3));
    formatGrid->addWidget(rightAligned(tr("Movie Format:"), formatGroup), 1, 0);
    formatGrid->addWidget(m_formatBox, 1, 1, Qt::AlignLeft);
    left->addWidget(formatGroup);

    // Preview
    right->addWidget(new QLabel(tr("Preview"), this));
    m_picture = new QLabel(this);
    m_picture->setObjectName("Picture");
    m_picture->setFrameShape(QFrame::NoFrame);
    right->addWidget(m_picture);
    right->addStretch();

    // Buttons
    auto* buttonRow = new QHBoxLayout;
    m_helpButton = new kelvane::HelpButton(this, "CreateTurntableHelp", QCoreApplication::translate("HelpButton", "Help..."));
    m_helpButton->setFixedWidth(80);
    buttonRow->addWidget(m_helpButton, 1);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    m_buttons->button(QDialogButtonBox::Ok)->setText(tr("Create..."));
    buttonRow->addWidget(m_buttons, 0);
    layout->addLayout(buttonRow);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Connected once the initial values stand, so that building the dialog runs no slot.
    connect(m_presetBox, &QComboBox::currentIndexChanged, this, &TurntableDialog::sizePresetChanged);
    // textEdited comes from typing and not from setText. With textChanged, a preset filling in the
    // fields would run widthChanged and turn the preset straight back to Custom.
    connect(m_widthField, &QLineEdit::textEdited, this, &TurntableDialog::widthChanged);
    connect(m_heightField, &QLineEdit::textEdited, this, &TurntableDialog::heightChanged);
    connect(m_framesField, &QLineEdit::textEdited, this, &TurntableDialog::framesChanged);
    connect(m_rateBox, &QComboBox::currentIndexChanged, this, &TurntableDialog::playbackRateChanged);
    connect(m_antialiasBox, &QCheckBox::toggled, this, &TurntableDialog::antialiasChanged);
    // textChanged is needed here, as sizes filled in by a preset must be checked too.
    for (QLineEdit* field : {m_widthField, m_heightField, m_framesField})
        connect(field, &QLineEdit::textChanged, this, &TurntableDialog::updateCreateButton);
    updateCreateButton();

    UpdatePreview();
}

TurntableDialog::~TurntableDialog() = default;

// Preset and format have no member copy; they are read live from their boxes, so the format needs
// no slot.
int TurntableDialog::PresetIndex() const { return m_presetBox->currentIndex(); }
int TurntableDialog::FormatIndex() const { return m_formatBox->currentIndex(); }

// Custom and an index of -1 (no selection) leave the size alone and just redraw. Entry 0 takes the
// view's size at this moment, and without a kernel the former size stays; entry 3 gives 640 x 360.
void TurntableDialog::sizePresetChanged(int index) {
    if (index != kCustomPreset && index >= 0) {
        if (index == 0) {
            kelvane::Application* kernel = kelvane::Kernel();
            if (kernel) {
                m_width = kernel->ViewPort()->Width();
                m_height = kernel->ViewPort()->Height();
            }
        } else {
            m_width = m_presets[index].width;
            m_height = m_presets[index].height;
        }
        m_widthField->setText(QString::number(m_width));  // not a user edit
        m_heightField->setText(QString::number(m_height));
    }
    UpdatePreview();
}

void TurntableDialog::widthChanged(QString const& text) {
    // An empty field gives 0, which UpdatePreview shows as an empty frame. The member is set
    // before the preset because changing the preset runs sizePresetChanged at once, and that
    // already renders with m_width.
    m_width = text.toInt();
    m_presetBox->setCurrentIndex(kCustomPreset);
    // If the box showed Custom before, setCurrentIndex raises no signal, and this call is what
    // redraws.
    UpdatePreview();
}

void TurntableDialog::heightChanged(QString const& text) {
    m_height = text.toInt();
    m_presetBox->setCurrentIndex(kCustomPreset);
    UpdatePreview();
}

void TurntableDialog::framesChanged(QString const& text) { m_frames = text.toInt(); }

void TurntableDialog::playbackRateChanged(int index) {
    if (index >= 0 && index < m_rates.size()) m_rate = m_rates[index].fps;
}

void TurntableDialog::antialiasChanged(bool on) { m_antialias = on; }

// The ranges are 100 to 15000 for the sides and 8 to 1000 for the frames. A half-typed 64 on the
// way to 640 may stand in the field but isn't acceptable. A view smaller than 100 pixels disables
// Create under Actual Size too.
void TurntableDialog::updateCreateButton() {
    bool const acceptable =
        m_widthField->hasAcceptableInput() && m_heightField->hasAcceptableInput() && m_framesField->hasAcceptableInput();
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(acceptable);
}

void TurntableDialog::UpdatePreview() {
    if (!m_picture) return;
    QImage frame(kPreviewFrame, kPreviewFrame, QImage::Format_ARGB32);
    QPainter painter(&frame);
    // A new QImage holds undefined pixels; Source mode overwrites them instead of blending. It
    // also copies the picture's alpha over the black rectangle, so transparent parts don't turn
    // black.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(frame.rect(), palette().color(QPalette::Active, QPalette::Window));

    kelvane::Application* kernel = kelvane::Kernel();
    // A field that holds no size yet shows the empty frame: nothing is rendered below 1 x 1.
    if (kernel && m_width >= 1 && m_height >= 1) {
        // The longer side is rendered at 800: 1000 x 500 gives a = 2 and 800 x 400. The lower
        // limit of 1 matters for extreme shapes, such as 1 x 15000 while typing, where a * 800
        // truncates to 0.
        float const a = static_cast<float>(m_width) / static_cast<float>(m_height);
        int const w = a > 1.0f ? kPreviewRender : std::max(1, static_cast<int>(a * kPreviewRender));
        int const h = a > 1.0f ? std::max(1, static_cast<int>(kPreviewRender / a)) : kPreviewRender;
        // The unique_ptr owns the rendered image; a null render or a failed conversion leaves the
        // empty frame.
        std::unique_ptr<kelvane::Image> rendered(kernel->ViewPort()->RenderScene(w, h, 0, true));
        QImage const picture = rendered ? TurntablePremultipliedImage(*rendered) : QImage();
        if (!picture.isNull()) {
            QImage const scaled = picture.scaled(kPreviewFit, kPreviewFit, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            // An 800 x 400 render scales to 200 x 100, placed at (1, 51). The rectangle includes
            // both corner points, so it runs from (0, 50) to (201, 151), one pixel beyond the
            // picture on each side; it must be drawn before the picture.
            int const x = (kPreviewFrame - scaled.width()) / 2, y = (kPreviewFrame - scaled.height()) / 2;
            painter.fillRect(QRect(QPoint(x - 1, y - 1), QPoint(x + scaled.width(), y + scaled.height())), Qt::black);
            painter.drawImage(x, y, scaled);
        }
    }
    // The painter must let go of the frame before it is converted to a pixmap.
    painter.end();
    m_picture->setPixmap(QPixmap::fromImage(frame));
}
