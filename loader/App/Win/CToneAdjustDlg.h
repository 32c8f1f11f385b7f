#pragma once

#include "CImageDisplay.h"
#include "Win32/CDialog.h"
#include "Win32/WinGdi.h"

class CDC;
class CImagePalette;
class CPreviewStatic;
class CQLImage;
class QSlider;

// The tone preview's display: the engine over the picture's image and the adjusted rectangle.
class CAdjustDisplay : public CImageDisplay {
public:
    CAdjustDisplay(CQLImage* picture, const RECT& rect);
    void Draw(CDC* dc, const RECT& rect);
    // The engine's palette, or the shared default palette while it has none.
    CImagePalette* GetPalette() const;
};

// Chooses the strength (0..16) of one of the three tone presets (dialog 135, caption string
// 148, 149 or 150 by preset) while a preview of the adjusted rectangle follows the track bar
// (1006): each position only recolours the preview's colour table.
class CToneAdjustDlg : public CDialog {
public:
    explicit CToneAdjustDlg(QWidget* parent = nullptr);
    ~CToneAdjustDlg() override;

    void SetParams(int preset, CQLImage* picture, const RECT& rect);
    BOOL OnInitDialog() override;
    void DoDataExchange(bool save) override;
    void OnHScroll();

    CPreviewStatic* m_preview = nullptr;
    QSlider* m_slider = nullptr;
    int m_nPreset = 0;
    CQLImage* m_pPicture = nullptr;
    RECT m_rcTarget{};
    CAdjustDisplay* m_pDisplay = nullptr;
    int m_nStrength = 0;
    int m_nMin = 0;
    int m_nMax = 0;
};
