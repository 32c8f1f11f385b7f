#pragma once

#include <QWidget>

class QPushButton;
class QLabel;
class CThumbView;
class CQLThumbnail;

// One cell of a thumbnail sheet (128 x 120): the name on top, the picture in a sunken 80 x 60
// box, the date below, a selection ring, and at the right the protect button and the
// resolution and panorama marks. It knows only its index and paints whatever thumbnail of the
// sheet has that index.
class CThumbCell : public QWidget {
public:
    explicit CThumbCell(CThumbView* view);
    ~CThumbCell() override;

    CQLThumbnail* Thumbnail() const;
    void InvalidateSelection();
    void InvalidatePicture();
    void UpdateIndicators();
    void OnProtectClicked();

    int m_nIndex = -1;
    QPushButton* m_pProtectButton = nullptr;
    QLabel* m_pResolutionIcon = nullptr;
    QLabel* m_pPanoramaIcon = nullptr;
    // Icon numbers shown by the three indicators (for the user's eyes and the tests).
    unsigned m_nProtectIcon = 0;
    unsigned m_nResolutionIcon = 0;
    unsigned m_nPanoramaIcon = 0;

    static QRect PictureBox() { return QRect(11, 25, 80, 60); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    CThumbView* m_pView;
};
