#pragma once
// The modal dialog of the "Create Turntable Movie..." command: frame size (presets or free width
// and height), number of frames, playback rate, antialiasing and movie format, with a small preview
// of the view in the chosen proportions. It keeps its own copies of the values while it is open;
// the command reads them back after Create, which is enabled only while every field holds an
// acceptable value.
//
// Widgets carry object names for the host's scripting and the tests: "Preset", "Width",
// "Height", "Frames", "Rate", "Antialias", "Format" and "Picture".

#include <QDialog>
#include <QList>
#include <QString>

#include <array>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;

struct TurntableSizePreset {
    int width;
    int height;
    QString label;
};

struct TurntablePlaybackRate {
    int fps;
    QString label;
};

class GL_EXPORT TurntableDialog : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kCustomPreset = 10;

    TurntableDialog(QWidget* parent, int preset, int width, int height, int frames, int rate, bool antialias, int format);
    ~TurntableDialog() override;

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int Frames() const { return m_frames; }
    int Rate() const { return m_rate; }
    bool Antialias() const { return m_antialias; }
    int PresetIndex() const;
    int FormatIndex() const;

    // Renders the view in the frame's proportions into the picture label.
    void UpdatePreview();

  private slots:
    void sizePresetChanged(int index);
    void widthChanged(QString const& text);
    void heightChanged(QString const& text);
    void framesChanged(QString const& text);
    void playbackRateChanged(int index);
    void antialiasChanged(bool on);
    void updateCreateButton();

  private:
    int m_width, m_height, m_frames, m_rate;
    bool m_antialias;
    std::array<TurntableSizePreset, 11> m_presets;
    QList<TurntablePlaybackRate> m_rates;
    QComboBox* m_presetBox = nullptr;
    QLineEdit* m_widthField = nullptr;
    QLineEdit* m_heightField = nullptr;
    QLineEdit* m_framesField = nullptr;
    QComboBox* m_rateBox = nullptr;
    QCheckBox* m_antialiasBox = nullptr;
    QComboBox* m_formatBox = nullptr;
    QLabel* m_picture = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
    QPushButton* m_helpButton = nullptr;
};
