// The turntable dialog: presets, typed sizes, rates, the preview's render and the Create button.
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>

#include "TurntableFixture.h"

namespace {

// The pointers belong to the dialog, so a Widgets value must not be used after its dialog is gone.
struct Widgets {
    QComboBox *preset, *rate, *format;
    QLineEdit *width, *height, *frames;
    QCheckBox* antialias;
    QLabel* picture;
    QPushButton* create;
};

// The children are found by object name, so the dialog has to keep these names. A wrong name gives
// a null pointer, not an error at this point.
Widgets widgetsOf(TurntableDialog& d) {
    return {d.findChild<QComboBox*>("Preset"), d.findChild<QComboBox*>("Rate"),     d.findChild<QComboBox*>("Format"),
            d.findChild<QLineEdit*>("Width"),  d.findChild<QLineEdit*>("Height"),   d.findChild<QLineEdit*>("Frames"),
            d.findChild<QCheckBox*>("Antialias"), d.findChild<QLabel*>("Picture"),
            d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)};
}

// An empty log gives an invalid size, which is equal to no real render size.
QSize lastRender() {
    auto const& log = kelvane::Kernel()->ViewPort()->RenderLog();
    return log.empty() ? QSize() : QSize(log.back().width, log.back().height);
}

}  // namespace

TEST_F(TurntableTest, DialogStartsFromItsArgumentsAndOffersThePresetsRatesAndFormats) {
    // After the parent come preset, width, height, frames, rate, antialiasing and format. The size
    // matches preset 4, 640x480.
    TurntableDialog dialog(nullptr, 4, 640, 480, 60, 24, true, 1);
    Widgets const w = widgetsOf(dialog);
    EXPECT_EQ(dialog.windowTitle(), "Create Turntable Movie");
    QStringList presets;
    for (int i = 0; i < w.preset->count(); ++i) presets << w.preset->itemText(i);
    EXPECT_EQ(presets, (QStringList{"Actual Size", "320x240", "480x360 YouTube HQ", "640x360 YouTube HQ Wide", "640x480",
                                    "720x480 NTSC", "852x480", "720x576 PAL", "1280x720 YouTube HD 720",
                                    "1920x1080 YouTube HD 1080", "Custom"}));
    EXPECT_EQ(w.preset->currentIndex(), 4);
    EXPECT_EQ(w.width->text(), "640");
    EXPECT_EQ(w.frames->text(), "60");
    EXPECT_EQ(w.rate->count(), 5);
    EXPECT_EQ(w.rate->itemText(0), "30 frame(s)/second");
    // The list starts with 30 at index 0, and the 24 passed in is found at index 1.
    EXPECT_EQ(w.rate->currentIndex(), 1);
    EXPECT_TRUE(w.antialias->isChecked());
    QStringList formats;
    for (int i = 0; i < w.format->count(); ++i) formats << w.format->itemText(i);
    EXPECT_EQ(formats, (QStringList{"Adobe Flash (.flv) - Kelvane Community", "Small Web Format (.swf)",
                                    "QuickTime Movie (.mov)", "File Sequence"}));
    EXPECT_EQ(dialog.FormatIndex(), 1);
    EXPECT_EQ(w.create->text(), "Create...");
    EXPECT_TRUE(w.create->isEnabled());
    auto* help = dialog.findChild<kelvane::HelpButton*>();
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->HelpID(), "CreateTurntableHelp");
    EXPECT_EQ(help->text(), "Help...");
    // The preview: a 202 x 202 picture with the view inside a black border.
    QImage const picture = w.picture->pixmap().toImage();
    EXPECT_EQ(picture.size(), QSize(202, 202));
    // 640 x 480 fitted to a width of 200 is 150 high, and (202 - 150) / 2 = 26. Column 0 is the
    // one-pixel border beside the picture's first row.
    EXPECT_EQ(picture.pixelColor(0, 26), QColor(Qt::black));  // 200 x 150 picture from y = 26
    EXPECT_NE(picture.pixelColor(100, 100), QColor(Qt::black));
}

TEST_F(TurntableTest, PresetsSetTheFieldsTypingSwitchesToCustomAndThePreviewFollowsTheAspect) {
    kernel.ViewPort()->SetSize(500, 300);
    TurntableDialog dialog(nullptr, 0, 500, 300, 60, 15, false, 2);
    Widgets const w = widgetsOf(dialog);
    // The longer side of the preview render is 800, and the other follows the aspect: 800 x 300 /
    // 500 = 480.
    EXPECT_EQ(lastRender(), QSize(800, 480));

    struct Case {
        int preset, width, height;
        // Worked out as above, with the fraction dropped: 852 x 480 gives 800 x 480 / 852 = 450.7,
        // so 450 is expected.
        QSize render;
    } const presets[] = {
        {7, 720, 576, {800, 640}},   {1, 320, 240, {800, 600}},  {9, 1920, 1080, {800, 450}},
        {3, 640, 360, {800, 450}},   {6, 852, 480, {800, 450}},
    };
    for (Case const& c : presets) {
        // Choosing a preset changes both size fields from code. That must not be mistaken for
        // typing, which would switch the box to Custom.
        w.preset->setCurrentIndex(c.preset);
        EXPECT_EQ(w.preset->currentIndex(), c.preset);  // not switched to Custom
        EXPECT_EQ(w.width->text().toInt(), c.width);
        EXPECT_EQ(w.height->text().toInt(), c.height);
        EXPECT_EQ(dialog.Width(), c.width);
        EXPECT_EQ(lastRender(), c.render) << c.preset;
    }
    // "Actual Size" takes the view's size each time it is chosen.
    kernel.ViewPort()->SetSize(400, 500);
    w.preset->setCurrentIndex(0);
    EXPECT_EQ(dialog.Width(), 400);
    EXPECT_EQ(w.height->text(), "500");
    // Here the height is the longer side, so the width is reduced: 800 x 400 / 500 = 640.
    EXPECT_EQ(lastRender(), QSize(640, 800));  // tall: 800 high

    // Typing a size is "Custom" and renders the preview again.
    std::size_t const renders = kernel.ViewPort()->RenderLog().size();
    // The digits arrive one key at a time, so several renders may follow. The checks therefore ask
    // for more renders, not for an exact number.
    typeInto(*w.width, "1000");
    EXPECT_EQ(w.preset->currentIndex(), TurntableDialog::kCustomPreset);
    EXPECT_EQ(dialog.Width(), 1000);
    EXPECT_GT(kernel.ViewPort()->RenderLog().size(), renders);
    // The height is still 500 from the view: 800 x 500 / 1000 = 400.
    EXPECT_EQ(lastRender(), QSize(800, 400));
    typeInto(*w.height, "1000");
    EXPECT_EQ(lastRender(), QSize(800, 800));
    // Choosing Custom keeps the fields.
    w.preset->setCurrentIndex(1);
    // Preset 1 has just filled in 320 x 240, and moving to Custom must leave those numbers alone.
    w.preset->setCurrentIndex(TurntableDialog::kCustomPreset);
    EXPECT_EQ(w.width->text(), "320");
}

TEST_F(TurntableTest, AnUnlistedRateShowsTheLastEntryAndIsKeptUntilAnotherIsChosen) {
    TurntableDialog dialog(nullptr, 1, 320, 240, 60, 12, false, 2);
    Widgets const w = widgetsOf(dialog);
    // 12 is not among the five rates, so the box shows its last entry while Rate() still returns
    // 12. The shown text is therefore not a reliable source for the rate until the user picks an
    // entry.
    EXPECT_EQ(w.rate->currentIndex(), 4);
    EXPECT_EQ(w.rate->currentText(), "5 frame(s)/second");
    EXPECT_EQ(dialog.Rate(), 12);
    w.rate->setCurrentIndex(0);
    EXPECT_EQ(dialog.Rate(), 30);
    typeInto(*w.frames, "120");
    EXPECT_EQ(dialog.Frames(), 120);
    w.antialias->setChecked(true);
    EXPECT_TRUE(dialog.Antialias());
}

TEST_F(TurntableTest, CreateIsEnabledOnlyWhileEveryFieldHoldsAnAcceptableValue) {
    // All fields start out acceptable, so each case below depends on the one field it changes.
    TurntableDialog dialog(nullptr, 1, 320, 240, 60, 15, false, 2);
    Widgets const w = widgetsOf(dialog);
    struct Case {
        QLineEdit* field;
        QString typed;
        QString shown;  // what the validator let through
        bool enabled;
    } const cases[] = {
        {w.frames, "5", "5", false},  // below 8: intermediate
        {w.frames, "1001", "1001", false},  // above the range: never acceptable
        {w.frames, "8", "8", true},
        {w.width, "", "", false},
        {w.width, "50", "50", false},
        {w.width, "15001", "15001", false},
        {w.width, "15000", "15000", true},
        {w.height, "99", "99", false},
        {w.height, "100", "100", true},
    };
    // The cases share one dialog and their order matters. The last case for each field leaves a
    // valid value (8, 15000, 100), so it cannot keep the button disabled during the next field's
    // cases.
    for (Case const& c : cases) {
        typeInto(*c.field, c.typed);
        EXPECT_EQ(c.field->text(), c.shown) << c.field->objectName().toStdString() << " " << c.typed.toStdString();
        EXPECT_EQ(w.create->isEnabled(), c.enabled) << c.field->objectName().toStdString() << " " << c.typed.toStdString();
    }
    // An empty or zero size renders no preview below 1 x 1.
    typeInto(*w.width, "");
    // Empty text reads as 0, which is what holds back the preview.
    EXPECT_EQ(dialog.Width(), 0);
    std::size_t const renders = kernel.ViewPort()->RenderLog().size();
    typeInto(*w.height, "0");
    EXPECT_EQ(kernel.ViewPort()->RenderLog().size(), renders);
    // The picture keeps its full size even with nothing to render, so the label does not shrink.
    EXPECT_EQ(w.picture->pixmap().size(), QSize(202, 202));
    // A preset makes everything acceptable again.
    w.preset->setCurrentIndex(2);
    // Preset 2 overwrites both the empty width and the height of 0, and the button follows the new
    // values.
    EXPECT_TRUE(w.create->isEnabled());
}
