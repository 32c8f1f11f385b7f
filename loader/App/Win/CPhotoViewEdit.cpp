// The picture view's edit commands: each runs one edit of the document's picture under the
// progress window, shows one box when it fails, and after a success refreshes the view, the
// document, the Edit menu (Undo offered) and the document's information window.
#include "CPhotoDoc.h"
#include "CPhotoView.h"
#include "CProgressDlg.h"
#include "CQLImage.h"
#include "CResizeDlg.h"
#include "CToneAdjustDlg.h"
#include "ErrorReport.h"
#include "Image/CImageException.h"
#include "Win32/CCmdUI.h"
#include "Win32/CException.h"
#include "Win32/CForeignException.h"

namespace {
// String shown inside the progress window for every edit; only the caption differs between them.
constexpr unsigned kWaitMessage = 0x2cd;
}  // namespace

void CPhotoView::RegisterEditCommands()
{
    auto hasPicture = [this](CCmdUI* ui) { ui->Enable(Picture() != nullptr); };
    // The turn range also covers 32787 and 32788, which name no turn: they stay disabled.
    for (UINT id = 32786; id <= 32790; ++id) {
        // The id is captured by value, since the loop variable has moved on by the time the
        // command runs.
        OnCommand(id, [this, id] { OnTurn(id); });
        if (id == 32787 || id == 32788)
            OnUpdateCommand(id, [](CCmdUI* ui) { ui->Enable(FALSE); });
        else
            OnUpdateCommand(id, hasPicture);
    }
    for (UINT id = 32791; id <= 32792; ++id) {
        OnCommand(id, [this, id] { OnMirror(id); });
        OnUpdateCommand(id, hasPicture);
    }
    OnCommand(32793, [this] { OnResizePicture(); });
    OnUpdateCommand(32793, hasPicture);
    OnCommand(32796, [this] { OnCropPicture(); });
    OnUpdateCommand(32796, [this](CCmdUI* ui) { ui->Enable(HasSelection()); });
    // Colour modes 1, 4, 5, 6, 7 and 8; the picture's own mode is not offered.
    static constexpr int kModes[] = {1, 4, 5, 6, 7, 8};
    for (UINT id = 32797; id <= 32802; ++id) {
        // The id's place in the range picks the mode: 32799 is index 2, mode 5. OnColorMode holds
        // the same table, and the two have to stay alike or the wrong item is greyed.
        const int mode = kModes[id - 32797];
        OnCommand(id, [this, id] { OnColorMode(id); });
        OnUpdateCommand(id, [this, mode](CCmdUI* ui) {
            CQLImage* picture = Picture();
            ui->Enable(picture && picture->GetColorMode() != mode);
        });
    }
    // The tone adjustments take RGB pictures only.
    for (UINT id = 32804; id <= 32806; ++id) {
        OnCommand(id, [this, id] { OnAdjustTone(id); });
        OnUpdateCommand(id, [this](CCmdUI* ui) {
            CQLImage* picture = Picture();
            // Mode 9 counts here too, although no colour command converts to it.
            ui->Enable(picture && (picture->GetColorMode() == 8 || picture->GetColorMode() == 9));
        });
    }
}

// Shared path of all edits: the callback changes the picture and returns nonzero on success. On
// zero or a reported error it returns before anything is refreshed, so selection, modified flag
// and menu stay as they were.
BOOL CPhotoView::RunEditCommand(unsigned caption, const std::function<int(CQLImage&)>& edit, bool layoutChanges,
                                bool reportOtherErrors)
{
    CQLImage* picture = Picture();
    if (!picture)
        return FALSE;
    CProgressDlg progress(caption);
    progress.Create(nullptr);
    progress.SetText(kWaitMessage);
    int result = FALSE;
    try {
        result = edit(*picture);
    } catch (CImageException* e) {
        CExceptionHolder hold(e);
        ReportImageError(*e);
        result = FALSE;
    } catch (CException* e) {
        CExceptionHolder hold(e);
        e->ReportError();
        result = FALSE;
    } catch (...) {
        if (!reportOtherErrors) {
            // The rethrow skips the common close below, so the progress window is closed here
            // first.
            progress.DestroyWindow();
            throw;
        }
        // The resize's failures of no kind of the library are said too: memory that ran out
        // (a large new size) as "Out of memory.", another in its own words.
        CExceptionHolder hold(CForeignException::Of(std::current_exception()));
        hold->ReportError();
        result = FALSE;
    }
    progress.DestroyWindow();
    if (!result)
        return FALSE;
    // Needed when an edit can change the picture's size: a 300 by 200 picture turned sideways is
    // 200 by 300, and the old selection may reach outside it. Colour and tone edits pass false and
    // keep the selection.
    if (layoutChanges) {
        ClearSelection(false);
        UpdateLayout();
    }
    CPhotoDoc* doc = GetDocument();
    if (doc) {
        doc->SetModifiedFlag(TRUE);
        doc->UpdateAllViews(nullptr);
    }
    update();
    SelectForegroundPalette();
    // Puts Undo back in the menu, also when an earlier undo had turned the item into Redo.
    SetUndoMenuItem(true);
    if (doc)
        doc->RefreshInfoDlg(FALSE);
    return TRUE;
}

void CPhotoView::OnTurn(UINT id)
{
    int direction;
    switch (id) {
    case 32786: direction = 0; break;
    case 32789: direction = 1; break;
    case 32790: direction = 2; break;
    // Ids in the range that name no turn end here, before a progress window opens.
    default: return;
    }
    RunEditCommand(0x8e, [direction](CQLImage& p) { return p.Rotate(direction); }, true);
}

void CPhotoView::OnMirror(UINT id)
{
    const int direction = id == 32791 ? 0 : 1;
    RunEditCommand(0x8f, [direction](CQLImage& p) { return p.Flip(direction); }, true);
}

void CPhotoView::OnResizePicture()
{
    if (!Picture())
        return;
    RECT size{};
    {
        CResizeDlg dlg(nullptr);
        dlg.SetPictureRect(m_rcPicture);
        if (dlg.DoModal() != 1)
            return;
        dlg.GetNewRect(&size);
    }
    // The rectangle starts at 0,0, so right and bottom are the new width and height.
    const ImageRect r{0, 0, int32_t(size.right), int32_t(size.bottom)};
    RunEditCommand(0x90, [r](CQLImage& p) { return p.Resize(r); }, true, true);
}

void CPhotoView::OnCropPicture()
{
    if (!HasSelection())
        return;
    // The selection is already in picture pixels and needs no zoom conversion. After a successful
    // crop it is cleared, as its coordinates belong to the old picture.
    const ImageRect r{int32_t(m_rcSelection.left), int32_t(m_rcSelection.top), int32_t(m_rcSelection.right),
                      int32_t(m_rcSelection.bottom)};
    RunEditCommand(0x91, [r](CQLImage& p) { return p.Crop(r); }, true);
}

void CPhotoView::OnColorMode(UINT id)
{
    static constexpr int kModes[] = {1, 4, 5, 6, 7, 8};
    if (id < 32797 || id > 32802)
        return;
    const int mode = kModes[id - 32797];
    RunEditCommand(0x92, [mode](CQLImage& p) { return p.ConvertColors(mode); }, false);
}

void CPhotoView::OnAdjustTone(UINT id)
{
    if (id < 32804 || id > 32806 || !Picture())
        return;
    const int preset = int(id - 32804);
    // Taken once, before the dialog, so that the dialog and the edit work on the same area;
    // without a selection that is the whole picture.
    const RECT target = GetSelectionOrPicture();
    int strength = 0;
    {
        CToneAdjustDlg dlg(nullptr);
        dlg.SetParams(preset, Picture(), target);
        // Any result but 1 leaves the picture untouched.
        if (dlg.DoModal() != 1)
            return;
        strength = dlg.m_nStrength;
    }
    const ImageRect r{int32_t(target.left), int32_t(target.top), int32_t(target.right), int32_t(target.bottom)};
    // The caption follows the preset: 32805 gives preset 1 and string 0x95. As the size stays the
    // same, the selection survives and a second adjustment can hit the same area.
    RunEditCommand(0x94 + unsigned(preset), [preset, strength, r](CQLImage& p) { return p.AdjustTone(preset, strength, r); },
                   false);
}
