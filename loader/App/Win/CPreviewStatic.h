#pragma once

#include <QLabel>

class CAdjustDisplay;
class CDialog;
class CQLImage;

// A static control that paints a picture preview fitted into its client area two pixels
// inside the edge, its shape kept. Modes: 0 and 3 the picture over the face colour, never
// enlarged; 1 the camera's live preview scaled to the area (also enlarged) over the face
// colour, or without one the resource library's empty-preview bitmap (184); 2 a tone
// adjustment display, never enlarged. The owner sets and deletes picture and display.
class CPreviewStatic : public QLabel {
public:
    explicit CPreviewStatic(QWidget* parent = nullptr);
    ~CPreviewStatic() override;

    void SetMode(int mode);
    int GetMode() const { return m_nPaintMode; }
    // Takes the place of the dialog's control of that number (its geometry and name).
    bool SubclassDlgItem(unsigned id, CDialog* dialog);

    CQLImage* m_pPicture = nullptr;
    CAdjustDisplay* m_pDisplay = nullptr;
    int m_nPaintMode = 1;
    // Mode 1 only: the screen is true colour, so the halftone palette is only a mark.
    bool m_bHalftonePalette = false;

protected:
    void paintEvent(QPaintEvent* event) override;
};
