#pragma once
// The dialog in which the user lays out a tiling plane, and the preview frame inside it that
// draws the tiles and quads. The creation command fills and reads the widgets by object name:
// "HDensity", "VDensity", "HRepeat", "VRepeat" (spin boxes), "Orientation" (combo box) and
// "CreateTarget" (check box).

#include <QDialog>
#include <QFrame>
#include <QImage>

#include <vector>

class GL_EXPORT TileablePlaneDialog : public QDialog {
    Q_OBJECT
  public:
    explicit TileablePlaneDialog(QWidget* parent);

    // The spin boxes' values (1 when a spin box is missing).
    int HDensity() const { return SpinBoxValue("HDensity"); }
    int VDensity() const { return SpinBoxValue("VDensity"); }
    int HRepeat() const { return SpinBoxValue("HRepeat"); }
    int VRepeat() const { return SpinBoxValue("VRepeat"); }

  private:
    int SpinBoxValue(char const* objectName) const;
};

// Where the preview draws, as fractions of its square: the plane's box, the grid lines and the
// tile boundaries (HRepeat + 1 columns, VRepeat + 1 rows).
struct GL_EXPORT TilePreviewLayout {
    float left = 0.0f, right = 1.0f, top = 0.0f, bottom = 1.0f;
    std::vector<float> horizontalLines, verticalLines;
    std::vector<float> rowBoundaries, columnBoundaries;

    static TilePreviewLayout Compute(int hRepeat, int vRepeat, int hDensity, int vDensity);
};

class GL_EXPORT TileablePlanePreview : public QFrame {
    Q_OBJECT
  public:
    // `parent` is the dialog whose spin boxes the preview reads.
    explicit TileablePlanePreview(QWidget* parent);

    // Pixel position of a fraction of the centred square.
    int X(float x) const;
    int Y(float y) const;
    bool HasPicture() const { return !m_picture.isNull(); }

  public slots:
    void SpinBoxUpdated(int);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    TileablePlaneDialog* m_dialog;
    int m_areaWidth = 0;
    int m_areaHeight = 0;
    QImage m_picture;  // the tile picture, loaded once
};
