/*
 * Holds the thumbnails of one sheet and runs the sheet's commands on them: sorting, opening,
 * saving, deleting, panoramas and picture information. The sheet owns the objects in m_thumbnails,
 * and their order there is what the cells show, since a cell knows only an index. Sorting
 * therefore just updates the views, while adding or removing goes through RebuildViews. m_nKind
 * tells a folder sheet (1) from a camera sheet (0), where an erased picture lowers the numbers
 * behind it and the sheet must follow. Thumbnails also link to open picture documents and
 * information windows, which the commands close, reuse or rename along with them.
 */
#include "CThumbDoc.h"

#include <QApplication>
#include <QFileInfo>
#include <QString>
#include <optional>
#include <set>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <sys/stat.h>

#include "CDirDialogs.h"
#include "COverwriteDlg.h"
#include "CPanoDlg.h"
#include "ErrorReport.h"
#include "Image/CComException.h"
#include "Image/CComFile.h"
#include "CPhotoDoc.h"
#include "CPhotoDocTemplate.h"
#include "CPictureInfoDlg.h"
#include "CProgressDlg.h"
#include "CQLApp.h"
#include "CQLThumbnail.h"
#include "CSaveTargetCheck.h"
#include "CThumbView.h"
#include "PictureHelpers.h"
#include "UQLCamera.h"
#include "Util.h"
#include "Win32/AfxFormat.h"
#include "Win32/CCmdUI.h"
#include "Win32/CMDIChildWnd.h"
#include "Win32/CResourceLibrary.h"

// Pairs the commands with update handlers that work out their state from the thumbnails when
// asked, so no command has to switch menu items itself. The two sort commands show a check mark by
// m_nSortOrder: 2 is by name, 1 by date.
CThumbDoc::CThumbDoc()
{
    OnUpdateCommand(32809, [this](CCmdUI* ui) {
        ui->Enable(!m_thumbnails.empty());
        ui->SetCheck(m_nSortOrder == 2);
    });
    OnCommand(32809, [this] { OnSortByName(); });
    OnUpdateCommand(32810, [this](CCmdUI* ui) {
        ui->Enable(!m_thumbnails.empty());
        ui->SetCheck(m_nSortOrder == 1);
    });
    OnCommand(32810, [this] { OnSortByDate(); });
    OnUpdateCommand(32814, [this](CCmdUI* ui) {
        ui->Enable(CanMakePanorama());
        ui->SetCheck(0);
    });
    OnCommand(32814, [this] { OnPanorama(); });
    OnUpdateCommand(32784, [this](CCmdUI* ui) { ui->Enable(HasSelection()); });
    OnCommand(32784, [this] { OnDeleteSelected(); });
    OnUpdateCommand(32773, [this](CCmdUI* ui) { ui->Enable(HasSelection()); });
    OnCommand(32773, [this] { OnSaveSelected(); });
    OnUpdateCommand(57603, [](CCmdUI* ui) { ui->Enable(FALSE); });
    OnUpdateCommand(32775, [this](CCmdUI* ui) { ui->Enable(HasSelection()); });
    OnCommand(32775, [this] { OnPictureInfo(); });
    OnUpdateCommand(32785, [](CCmdUI* ui) { ui->Enable(TRUE); });
    OnCommand(32785, [this] { OnDeleteAll(); });
}

CThumbDoc::~CThumbDoc() { DeleteThumbnails(); }

// Deletes the thumbnails the sheet owns and empties the list, so no dangling pointer stays behind
// and a second call finds nothing to do.
void CThumbDoc::DeleteThumbnails()
{
    for (CQLThumbnail* t : m_thumbnails)
        delete t;
    m_thumbnails.clear();
}

std::vector<std::string> CThumbDoc::ListFolderFiles(const std::string& path)
{
    // Folders are outside input: only regular files are listed (a link counts by itself, not
    // by its target), so nothing outside the folder is read as one of its pictures.
    std::vector<std::string> files;
    DIR* dir = opendir(path.c_str());
    // A folder that cannot be opened gives the same empty list as a folder without files, so the
    // caller shows one message for both.
    if (!dir)
        return files;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // The name is appended directly, so the path must end with a slash: "/pics/" and "a.jpg"
        // give "/pics/a.jpg".
        const std::string full = path + name;
        struct stat st {};
        if (lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        files.push_back(full);
    }
    closedir(dir);
    return files;
}

// Loads the folder's files one by one into a local list and hands it to SetThumbnails only if
// something was loaded. On failure the sheet's present thumbnails are left as they were.
BOOL CThumbDoc::OnOpenDocument(const std::string& path)
{
    const std::vector<std::string> files = ListFolderFiles(path);
    if (files.empty()) {
        ShowMessage(406);
        return FALSE;
    }
    CQLApp* app = QLGetApp();
    CProgressDlg* progress = app ? app->m_pProgressDlg : nullptr;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct CursorBack {
        ~CursorBack() { QApplication::restoreOverrideCursor(); }
    } cursorBack;
    const int n = static_cast<int>(files.size());
    if (progress) {
        progress->SetStep(1);
        progress->SetRange(0, n);
        progress->ResetPos();
    }
    // Cleared before the loop, so a stop left over from an earlier operation does not end this
    // one.
    if (app)
        app->m_bStopFlag = false;
    CThumbnailList list;
    for (int i = 1; i <= n; ++i) {
        if (progress)
            progress->SetText(AfxFormatNumbers2(AfxLoadString(712), i, n));
        CQLImage* picture = LoadPictureFromFile(files[i - 1], 0, false, false);
        // Only thumbnails are kept. An image of another class is deleted here, since nobody else
        // would own it, and deleting null for a file that gave nothing has no effect.
        auto* thumbnail = dynamic_cast<CQLThumbnail*>(picture);
        if (thumbnail)
            list.push_back(thumbnail);
        else
            delete picture;
        if (!thumbnail && app && app->m_bStopFlag)
            break;
        if (progress) {
            // Cancelling stops the reading but does not discard it: the thumbnails loaded so far
            // still make up the sheet.
            if (progress->CheckCancel()) {
                progress->EndDialog(2);
                break;
            }
            progress->SetPos(i);
        }
    }
    if (progress)
        progress->FillPos();
    if (list.empty()) {
        ShowMessage(406);
        return FALSE;
    }
    SetThumbnails(list);
    SetModifiedFlag(FALSE);
    m_nKind = 1;
    return TRUE;
}

void CThumbDoc::SetPathName(const std::string& path, BOOL)
{
    // The path is stored first because the title of a folder sheet is built from it.
    CDocument::SetPathName(path, FALSE);
    UpdateTitle();
}

BOOL CThumbDoc::InitFromThumbnails(CThumbnailList& list)
{
    // If this fails the list is still full and its thumbnails still belong to the caller; after
    // success the list is empty.
    if (!OnNewDocument())
        return FALSE;
    SetThumbnails(list);
    return TRUE;
}

// Takes over the thumbnails and empties the caller's list, so each has one owner. The list must
// not be the sheet's own, which is cleared first. Groups are marked after sorting because they are
// found by comparing neighbours.
void CThumbDoc::SetThumbnails(CThumbnailList& list)
{
    DeleteThumbnails();
    m_thumbnails = list;
    list.clear();
    OnSortByName();
    MarkPanoramaGroups();
}

// The comparison must be strict. If it were true for equal thumbnails, two of them would swap in
// every pass and the loop would not end. For 3, 1, 2 the first pass gives 1, 2, 3 and the second
// swaps nothing.
template <class Greater> void CThumbDoc::BubbleSort(Greater greater)
{
    // Adjacent swaps until a pass swaps nothing: equal thumbnails keep their order.
    for (bool swapped = true; swapped;) {
        swapped = false;
        // Written as i + 1 < size, because size - 1 would wrap around to a huge number for an
        // empty list.
        for (size_t i = 0; i + 1 < m_thumbnails.size(); ++i)
            if (greater(m_thumbnails[i], m_thumbnails[i + 1])) {
                std::swap(m_thumbnails[i], m_thumbnails[i + 1]);
                swapped = true;
            }
    }
}

void CThumbDoc::OnSortByName()
{
    m_nSortOrder = 2;
    // Names are compared as text without regard to case, so "10" comes before "2".
    BubbleSort([](const CQLThumbnail* a, const CQLThumbnail* b) {
        return QString::fromStdString(a->GetName()).compare(QString::fromStdString(b->GetName()),
                                                            Qt::CaseInsensitive) > 0;
    });
    UpdateAllViews(nullptr);
}

void CThumbDoc::OnSortByDate()
{
    m_nSortOrder = 1;
    // The lowest time comes first. Thumbnails with equal times keep the order they had before, for
    // example by name.
    BubbleSort([](const CQLThumbnail* a, const CQLThumbnail* b) { return a->GetTime() > b->GetTime(); });
    UpdateAllViews(nullptr);
}

void CThumbDoc::UpdateTitle()
{
    if (m_nKind == 1) {
        const std::string format = AfxLoadString(702);
        char text[1024];
        // The format comes from the string resources, so its placeholders are checked before it
        // reaches snprintf; arguments that do not match would be undefined behaviour. Any other
        // format is shown as plain text. A long title is cut to fit the buffer.
        if (AfxFormatKinds(format) == "sd")
            std::snprintf(text, sizeof text, format.c_str(), GetPathName().c_str(),
                          static_cast<int>(m_thumbnails.size()));
        else
            std::snprintf(text, sizeof text, "%s", format.c_str());
        SetTitle(text);
    } else {
        // The camera title uses the camera's own count, which CountNewPicture and the deletions
        // keep up to date, and not the length of the list.
        SetTitle(AfxFormatString1(AfxLoadString(701), m_nCameraCount));
    }
}

BOOL CThumbDoc::HasSelection() const { return SelectedCount() > 0; }

int CThumbDoc::SelectedCount() const
{
    int n = 0;
    for (const CQLThumbnail* t : m_thumbnails)
        n += t->m_bSelected ? 1 : 0;
    return n;
}

// Returns the picture's document, opening it if needed. If it is open already, the first frame
// found among its views is activated instead of opening a second window. Null means a bad index,
// no application or template, or a failed opening.
CPhotoDoc* CThumbDoc::OpenPicture(int index)
{
    if (index < 0 || index >= static_cast<int>(m_thumbnails.size()))
        return nullptr;
    CQLThumbnail* thumbnail = m_thumbnails[index];
    if (thumbnail->m_pPhotoDoc) {
        for (CView* view : thumbnail->m_pPhotoDoc->Views())
            if (CMDIChildWnd* frame = view->GetParentFrame()) {
                frame->ActivateFrame();
                break;
            }
        return thumbnail->m_pPhotoDoc;
    }
    CQLApp* app = QLGetApp();
    if (!app || !app->m_pPhotoTemplate)
        return nullptr;
    // The file may have changed since the sheet was read.
    if (thumbnail->m_nSource == 1)
        thumbnail->Refresh();
    CPhotoDoc* doc = app->OpenThumbnailPicture(thumbnail, TRUE, nullptr);
    if (doc) {
        // The thumbnail's information window now belongs to the picture window (editable);
        // a picture window that has one already keeps its own.
        if (CPictureInfoDlg* w = thumbnail->m_pInfoDlg) {
            // The link from the thumbnail is cut first, so the window has one holder at a time
            // when the document takes it.
            thumbnail->m_pInfoDlg = nullptr;
            w->SetThumbnail(nullptr);
            if (!doc->m_pInfoDlg) {
                doc->SetInfoDlg(w);
                w->SetDocument(doc);
            } else {
                w->close();
            }
        }
    }
    return doc;
}

// Cells are thrown away and made again because the number of thumbnails has changed. Only the
// first view is rebuilt, and only if it is a thumbnail view.
void CThumbDoc::RebuildViews()
{
    if (!Views().empty())
        if (auto* view = dynamic_cast<CThumbView*>(Views().front())) {
            view->ScrollToTop();
            view->RemoveAllCells();
            view->CreateCells();
        }
    UpdateAllViews(nullptr);
}

// Takes ownership of the thumbnail. It goes to the end of the list, whatever the sort order.
void CThumbDoc::AddThumbnail(CQLThumbnail* thumbnail)
{
    m_thumbnails.push_back(thumbnail);
    RebuildViews();
}

void CThumbDoc::CountNewPicture()
{
    ++m_nCameraCount;
    --m_nCameraFree;
    UpdateTitle();
}

// Walks the list once and compares each thumbnail with the one before it. Two belong together when
// both are full colour with the same resolution and the same direction from 1 to 4, and their
// positions follow each other. Positions 1, 2, 3, 1, 2 give the groups 1, 1, 1, 2, 2; a picture
// that fits neither neighbour gets 0.
void CThumbDoc::MarkPanoramaGroups()
{
    const CQLThumbnail* previous = nullptr;
    ::PictureSummary before{};
    bool beforeFound = false;
    bool previousFull = false;
    bool previousJoined = false;
    int group = 0;
    for (CQLThumbnail* t : m_thumbnails) {
        ::PictureSummary values{};
        const bool found = t->GetPictureValues(&values) != 0;
        const bool full = t->IsTrueColor();
        bool joins = false;
        if (previous && found && beforeFound && previousFull && full) {
            const int index = PanoramaIndex(values);
            const int previousIndex = PanoramaIndex(before);
            joins = previousIndex > 0 && index > 0 && values.resolution == before.resolution &&
                    values.signedMark == before.signedMark && before.signedMark >= 1 &&
                    before.signedMark <= 4 && index == previousIndex + 1;
        }
        if (joins) {
            // A new group number is taken only at the second picture of a series; later ones reuse
            // it.
            if (!previousJoined)
                ++group;
            // The previous thumbnail was set to 0 in its own turn, because its follower was not
            // yet known. The first of a series gets its number here.
            const_cast<CQLThumbnail*>(previous)->m_nPanoramaGroup = group;
            t->m_nPanoramaGroup = group;
        } else {
            t->m_nPanoramaGroup = 0;
        }
        previous = t;
        before = values;
        beforeFound = found;
        previousFull = full;
        previousJoined = joins;
    }
}

int CThumbDoc::PanoramaIndex(const ::PictureSummary& values)
{
    // The position in the series is a signed byte of the picture information.
    return static_cast<int8_t>(values.unsignedMark);
}

// True for two or more selected thumbnails that lie side by side and share one group.
BOOL CThumbDoc::CanMakePanorama() const
{
    int selected = 0;
    int lastIndex = -1;
    int lastGroup = 0;
    for (int i = 0; i < static_cast<int>(m_thumbnails.size()); ++i) {
        const CQLThumbnail* t = m_thumbnails[i];
        if (!t->m_bSelected)
            continue;
        if (t->m_nPanoramaGroup == 0)
            return FALSE;
        // Sorting by date can pull a group apart, so the indexes must be consecutive as well: 2,
        // 3, 4 pass, but 2, 4 fails because 4 is not 2 + 1.
        if (selected > 0 && (i != lastIndex + 1 || t->m_nPanoramaGroup != lastGroup))
            return FALSE;
        ++selected;
        lastIndex = i;
        lastGroup = t->m_nPanoramaGroup;
    }
    return selected >= 2;
}

void CThumbDoc::OnPanorama()
{
    std::vector<CPanoSelectionItem> items;
    for (const CQLThumbnail* t : m_thumbnails) {
        if (!t->m_bSelected)
            continue;
        if (t->m_nSource == 1) {
            items.push_back(PanoramaItemForFile(t->m_strPath));
        } else {
            CPanoSelectionItem item;
            item.fromFile = 0;
            item.cameraNumber = t->m_nPictureNumber;
            ::PictureSummary values{};
            // A mark of -1, or a picture without values, leaves the item's default direction.
            if (t->GetPictureValues(&values) && values.signedMark != -1)
                item.panoramaDirection = values.signedMark;
            items.push_back(item);
        }
    }
    // The pointers are collected only once the items are complete, since a growing vector may move
    // its elements. The items stay alive until MakePanorama has returned.
    CPanoSelection selection;
    for (const CPanoSelectionItem& item : items)
        selection.push_back(&item);
    MakePanorama(selection);
}

// Removes and deletes one thumbnail without touching the picture itself. On a camera sheet the
// list must be in camera number order, because everything from the index on is counted down:
// removing the second of 1, 2, 3, 4 turns 3 and 4 into 2 and 3.
void CThumbDoc::RemoveThumbnail(int index)
{
    if (index < 0 || index >= static_cast<int>(m_thumbnails.size()))
        return;
    CQLThumbnail* removed = m_thumbnails[index];
    m_thumbnails.erase(m_thumbnails.begin() + index);
    delete removed;
    if (m_nKind == 0)
        for (int i = static_cast<int>(m_thumbnails.size()) - 1; i >= index; --i) {
            // The camera moved every later picture down one number.
            --m_thumbnails[i]->m_nPictureNumber;
            Renumbered(m_thumbnails[i]);
        }
    RebuildViews();
}

// Deletes the selected pictures that are not protected, together with their thumbnails. All
// questions, including those about unsaved changes, come before the first deletion. If one is
// refused no picture is deleted, though windows closed by then stay closed.
void CThumbDoc::OnDeleteSelected()
{
    const bool camera = m_nKind == 0;
    if (camera) {
        // A missing or protected memory is told before anything is asked.
        try {
            UQLCamera::CheckMemory(TRUE);
        } catch (CComException* e) {
            CExceptionHolder hold(e);
            ReportComException(*e);
            return;
        }
    }
    if (!AskYesNo(301))
        return;
    // Runs over a copy of the list, so that closing a document cannot disturb the loop.
    for (CQLThumbnail* t : std::vector<CQLThumbnail*>(m_thumbnails))
        if (t->m_bSelected && !t->m_bProtected && t->m_pPhotoDoc) {
            if (!t->m_pPhotoDoc->SaveModified())
                return;
            t->m_pPhotoDoc->OnCloseDocument();
        }
    const int total = SelectedCount();
    if (camera) {
        // The camera numbers the pictures behind an erased one one lower: the highest go first.
        SortByCameraNumber();
        UpdateAllViews(nullptr);
    }
    int deleted = 0;
    CProgressDlg progress(156);
    progress.Create(nullptr);
    const std::string format = AfxLoadString(716);
    int k = 0;
    bool ended = false;
    try {
        // Going from the end, RemoveThumbnail(i) moves only entries already visited. On a camera
        // sheet, erasing 4 before 2 also leaves number 2 valid.
        for (int i = static_cast<int>(m_thumbnails.size()) - 1; i >= 0; --i) {
            CQLThumbnail* t = m_thumbnails[i];
            if (t->m_bSelected && !t->m_bProtected) {
                ++k;
                char text[1024];
                if (AfxFormatKinds(format) == "sdd")
                    std::snprintf(text, sizeof text, format.c_str(), t->GetName().c_str(), k, total);
                else
                    std::snprintf(text, sizeof text, "%s", format.c_str());
                progress.SetText(std::string(text));
                progress.ResetPos();
                if (m_nKind == 1) {
                    // Without a stream there is no file to remove. The exception ends the loop
                    // through the handler below, and what was deleted before stays deleted.
                    if (!t->m_pStream)
                        throw new CComException(-2, -1, "", "ThumDoc", __LINE__);
                    t->m_pStream->Remove();
                } else {
                    // The camera reports to this window only during the call.
                    SetCameraProgress(&progress, false);
                    UQLCamera::DeleteImage(t->m_nPictureNumber);
                    SetCameraProgress(nullptr, false);
                }
                progress.FillPos();
                // The thumbnail goes only after the picture has been erased; if that throws, it
                // stays on the sheet.
                RemoveThumbnail(i);
                ++deleted;
            }
            if (progress.CheckCancel()) {
                progress.EndDialog(2);
                ended = true;
                break;
            }
        }
    } catch (CComException* e) {
        // An exception skips the reset after the camera call, so it is repeated here. Otherwise
        // the camera would keep a pointer to a progress window that is about to go.
        SetCameraProgress(nullptr, false);
        CExceptionHolder hold(e);
        ReportComException(*e);
    } catch (CException* e) {
        SetCameraProgress(nullptr, false);
        CExceptionHolder hold(e);
        e->ReportError();
    }
    if (!ended)
        progress.EndDialog(1);
    progress.DestroyWindow();
    if (camera) {
        // Counts what was really erased, so the numbers are also right after an error or a cancel.
        m_nCameraCount -= deleted;
        m_nCameraFree += deleted;
    }
    UpdateTitle();
    if (m_thumbnails.empty()) {
        // An empty sheet closes itself. The method returns at once, because the document may not
        // outlive this call.
        OnCloseDocument();
        return;
    }
    // Brings back the user's order, which sorting by camera number has replaced, and updates the
    // views.
    if (m_nSortOrder == 1)
        OnSortByDate();
    else
        OnSortByName();
}

// Closes the sheet's open picture documents first, each after asking about its changes. One
// refusal keeps the sheet open, although pictures closed before it stay closed.
void CThumbDoc::OnCloseDocument()
{
    for (CQLThumbnail* t : m_thumbnails)
        if (t->m_pPhotoDoc) {
            CPhotoDoc* doc = t->m_pPhotoDoc;
            if (!doc->SaveModified())
                return;
            doc->OnCloseDocument();
        }
    CDocument::OnCloseDocument();
}

std::string CThumbDoc::SaveName(const CQLThumbnail& thumbnail, const std::string& extension)
{
    std::string base = thumbnail.m_nSource == 1 ? thumbnail.GetFileName() : thumbnail.GetName();
    // Cuts at the first dot, so "a.1.jpg" and "a.2.jpg" both become "a". A name without a dot is
    // kept whole. The extension must bring its own dot.
    base = base.substr(0, base.find('.'));
    return base + extension;
}

// The folder must end with a separator, since the name is appended directly. Without a chosen file
// type the thumbnail's own type gives the extension.
std::string CThumbDoc::SaveTarget(const CQLThumbnail& thumbnail, const std::string& folder, const int* fileType)
{
    return folder + SaveName(thumbnail, GetFileTypeExtension(fileType ? *fileType : static_cast<int>(thumbnail.GetFileType())));
}

bool CThumbDoc::SaveTargetKnownBefore(const CQLThumbnail& thumbnail, bool convert)
{
    return thumbnail.m_nSource == 1 || convert;
}

// Saves the selected pictures in two stages. First the folder dialog is repeated until the targets
// known so far are acceptable, then the pictures are written one by one. A camera picture kept
// unchanged is downloaded straight to its file; the others go through a picture document.
void CThumbDoc::OnSaveSelected()
{
    std::string folder;
    bool convert = false, changePixel = false, resize = false;
    int fileType = 0, quality = 0, pixelType = 0, width = 0, height = 0;
    // Runs the folder dialog; false when it was not answered with OK. What it chooses holds
    // for the pictures not yet begun.
    auto choose = [&]() {
        CDirSaveDlg dlg;
        dlg.SetTitle(137);
        if (dlg.DoModal() != 1)
            return false;
        folder = dlg.GetFolder();
        convert = dlg.GetConvert(&fileType, &quality);
        changePixel = dlg.GetPixelType(&pixelType);
        resize = dlg.GetResize(&width, &height);
        return true;
    };
    // The targets whose names are known now are checked before anything is written. A camera
    // picture kept in its own format is named by what it is, which only its bytes tell: its
    // target is checked just before it is written, as every target is once a folder has been
    // chosen again.
    bool replaceExisting = false;
    // A read-only target or the answer 7 leads back to the folder dialog; the answer 2 gives up.
    // The loop ends when there is no clash or the answer is 1.
    for (;;) {
        if (!choose())
            return;
        std::vector<std::string> targets;
        for (const CQLThumbnail* t : m_thumbnails)
            if (t->m_bSelected && SaveTargetKnownBefore(*t, convert))
                targets.push_back(SaveTarget(*t, folder, convert ? &fileType : nullptr));
        bool again = false;
        for (const std::string& target : targets)
            if (QFileInfo::exists(QString::fromStdString(target)) && IsReadOnlyForSave(target)) {
                ShowMessageArg(415, target);
                again = true;
                break;
            }
        if (again)
            continue;
        // An existing file, or a target that an earlier picture of this selection writes too,
        // is asked about before anything is replaced.
        std::set<std::string> seen;
        // Stays 0 when nothing clashes. Only the first clash is asked about, and its answer holds
        // for the whole selection.
        int answer = 0;
        for (const std::string& target : targets) {
            // The set catches two pictures of the selection that end up with the same name, such
            // as "a.1.jpg" and "a.2.jpg" when both are saved as "a.jpg", even if no such file
            // exists yet.
            const bool clash = QFileInfo::exists(QString::fromStdString(target)) || seen.count(target);
            seen.insert(target);
            if (!clash)
                continue;
            COverwriteDlg ask;
            ask.m_strMessage = AfxFormatString1(AfxLoadString(304), QFileInfo(QString::fromStdString(target)).fileName().toStdString());
            answer = ask.DoModal();
            break;
        }
        if (answer == 2)
            return;
        if (answer == 7)
            continue;
        replaceExisting = answer == 1;
        break;
    }
    // The check can open the folder dialog again through this callback and learns the new folder
    // from its result; no value means the dialog was cancelled.
    CSaveTargetCheck check(folder, replaceExisting, [&]() -> std::optional<std::string> {
        if (!choose())
            return std::nullopt;
        return folder;
    }, true);
    const int total = SelectedCount();
    CProgressDlg progress(137);
    progress.Create(nullptr);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct CursorBack {
        ~CursorBack() { QApplication::restoreOverrideCursor(); }
    } cursorBack;
    CQLApp* app = QLGetApp();
    int k = 0;
    for (CQLThumbnail* t : std::vector<CQLThumbnail*>(m_thumbnails)) {
        if (!t->m_bSelected)
            continue;
        ++k;
        progress.SetText(AfxFormatNumbers2(AfxLoadString(712), k, total));
        progress.ResetPos();
        // This picture is saved as the settings stand now, also when its target sends the user
        // back to the folder dialog.
        const bool convertNow = convert, changePixelNow = changePixel, resizeNow = resize;
        const int fileTypeNow = fileType, qualityNow = quality, pixelTypeNow = pixelType;
        const ImageRect rect{0, 0, width, height};
        CPhotoDoc* doc = t->m_pPhotoDoc;
        const bool wasOpen = doc != nullptr;
        // The direct way is taken only if the picture is not open and nothing about it is to be
        // changed, so no image has to be decoded and written anew.
        if (!doc && t->m_nSource == 0 && !convertNow && !changePixelNow && !resizeNow) {
            // The camera's file is written as it stands, named by what it is.
            std::string written;
            try {
                written = DownloadPictureToFile(t->m_nPictureNumber, check, GetFileTypeExtension(t->GetFileType()));
            } catch (CComException* e) {
                // Code -6 skips this picture and goes on with the next. Any other error leaves the
                // method, and the cursor is restored on the way out.
                if (e->GetCode() != -6)
                    throw;
                e->Delete();
                continue;
            }
            // No name means no target was settled, which ends the saving.
            if (written.empty())
                break;
            progress.FillPos();
            if (progress.CheckCancel()) {
                progress.EndDialog(2);
                break;
            }
            continue;
        }
        // A picture that is not open gets a document just for saving. wasOpen remembers this, so
        // only documents opened here are closed again and the user's own windows stay.
        if (!doc && app && app->m_pPhotoTemplate) {
            if (t->m_nSource == 1)
                doc = dynamic_cast<CPhotoDoc*>(app->m_pPhotoTemplate->OpenPicture(t->m_strPath, nullptr, FALSE));
            else
                doc = app->OpenThumbnailPicture(t, FALSE, nullptr);
        }
        if (!doc || !doc->m_pImage)
            break;
        progress.FillPos();
        // Without a file type chosen the picture keeps the format of the picture in its window
        // (a camera picture's need not be its thumbnail's), and its name says it.
        const std::string target = check.Settle(SaveName(
            *t, SavedPictureExtension(doc->m_pImage->m_pStream, convertNow ? &fileTypeNow : nullptr,
                                      GetFileTypeExtension(t->GetFileType()))));
        if (target.empty()) {
            if (!wasOpen)
                doc->OnCloseDocument();
            break;
        }
        progress.SetText(AfxFormatNumbers2(AfxLoadString(714), k, total));
        progress.ResetPos();
        // Settings that were not chosen are passed as null, not as the zeros their variables start
        // with.
        const BOOL ok = doc->SaveTo(target, TRUE, convertNow ? &fileTypeNow : nullptr, convertNow ? &qualityNow : nullptr,
                                    changePixelNow ? &pixelTypeNow : nullptr, resizeNow ? &rect : nullptr);
        if (!wasOpen)
            doc->OnCloseDocument();
        if (!ok)
            break;
        progress.FillPos();
        // Cancel takes effect between pictures, after the current one has been written.
        if (progress.CheckCancel()) {
            progress.EndDialog(2);
            break;
        }
    }
    progress.DestroyWindow();
}

// Shows one information window for each selected picture. A window that exists already is brought
// to the front, an open picture document shows its own, and only otherwise is a new one made.
void CThumbDoc::OnPictureInfo()
{
    // Start at 0 for each command and are shared by the windows it places.
    int dx = 0, dy = 0, column = 0;
    for (CQLThumbnail* t : m_thumbnails) {
        if (!t->m_bSelected)
            continue;
        if (CPictureInfoDlg* w = t->m_pInfoDlg) {
            w->showNormal();
            w->raise();
            w->activateWindow();
            continue;
        }
        if (t->m_pPhotoDoc) {
            t->m_pPhotoDoc->ShowPictureInfo();
            continue;
        }
        CQLImage::PictureSummary summary;
        t->GetSummary(summary);
        auto* w = new CPictureInfoDlg(nullptr);
        // Remembered in the thumbnail, so the next command finds this window instead of making
        // another.
        t->m_pInfoDlg = w;
        w->SetThumbnail(t);
        w->SetPictureInfo(summary, TRUE);
        w->PlaceAndShow(dx, dy, column, true);
    }
}

// Lowest number first, the order that the renumbering after a deletion relies on. m_nSortOrder is
// left alone, so the caller can return to the user's order.
void CThumbDoc::SortByCameraNumber()
{
    BubbleSort([](const CQLThumbnail* a, const CQLThumbnail* b) { return b->m_nPictureNumber < a->m_nPictureNumber; });
}

// To be called after m_nPictureNumber has changed. The name is made first because the windows
// updated below read it from the thumbnail.
void CThumbDoc::Renumbered(CQLThumbnail* thumbnail)
{
    thumbnail->MakeName();
    // An information window opened from the sheet shows the new name and camera number.
    if (CPictureInfoDlg* w = thumbnail->m_pInfoDlg) {
        CQLImage::PictureSummary summary;
        thumbnail->GetSummary(summary);
        w->SetPictureInfo(summary, FALSE);
    }
    if (CPhotoDoc* doc = thumbnail->m_pPhotoDoc) {
        if (doc->m_pImage) {
            // The open picture holds its own copy of the number and name, which would otherwise
            // still point to the old place in the camera.
            doc->m_pImage->m_nPictureNumber = thumbnail->m_nPictureNumber;
            doc->m_pImage->m_strPath = thumbnail->GetName();
        }
        doc->UpdateTitle();
        doc->RefreshInfoDlg(FALSE);
    }
}

void CThumbDoc::OnDeleteAll()
{
    // On a folder sheet the command belongs to the application; only a camera sheet deletes its
    // own pictures.
    if (m_nKind != 0) {
        if (CQLApp* app = QLGetApp())
            app->OnDeleteAll();
        return;
    }
    DeleteAllPictures();
}

// Erases the camera's unprotected pictures and brings the sheet into line. It checks the memory
// and counts, asks, closes the affected picture windows, erases, and then drops and renumbers
// thumbnails. A camera error before or during erasing leaves the thumbnails as they are.
void CThumbDoc::DeleteAllPictures()
{
    int n = 0;
    try {
        CProgressDlg progress(157);
        progress.Create(nullptr);
        SetCameraProgress(&progress, false);
        // The guard and the progress window end with this block, so neither is held while the
        // question below is waiting for an answer.
        CCamSessionGuard guard(TRUE);
        UQLCamera::CheckMemory(TRUE);
        n = UQLCamera::CountImage();
        SetCameraProgress(nullptr, false);
    } catch (CComException* e) {
        SetCameraProgress(nullptr, false);
        CExceptionHolder hold(e);
        ReportComException(*e);
        return;
    }
    if (n == 0) {
        ShowMessage(401);
        return;
    }
    if (!AskYesNoArg(300, n))
        return;
    // Protected pictures survive the command, so their windows stay open. Refusing to close one of
    // the others stops everything before the camera erases.
    for (CQLThumbnail* t : std::vector<CQLThumbnail*>(m_thumbnails))
        if (!t->m_bProtected && t->m_pPhotoDoc) {
            if (!t->m_pPhotoDoc->SaveModified())
                return;
            t->m_pPhotoDoc->OnCloseDocument();
        }
    int remaining = 0;
    try {
        CProgressDlg progress(157);
        progress.Create(nullptr);
        progress.SetText(715);
        SetCameraProgress(&progress, true);
        UQLCamera::DeleteAllImages();
        // The camera is asked again how many pictures are left, and the renumbering and the title
        // use its answer.
        remaining = UQLCamera::CountImage();
        SetCameraProgress(nullptr, false);
        progress.FillPos();
    } catch (CComException* e) {
        SetCameraProgress(nullptr, false);
        CExceptionHolder hold(e);
        ReportComException(*e);
        return;
    }
    // The steps below compare a thumbnail's position with its number, which needs the list in
    // camera order.
    SortByCameraNumber();
    UpdateAllViews(nullptr);
    int removed = 0;
    // Going from the end, an erase does not move entries still to be visited. The views are
    // rebuilt once after the loop, not for each thumbnail.
    for (int i = static_cast<int>(m_thumbnails.size()) - 1; i >= 0; --i)
        if (!m_thumbnails[i]->m_bProtected) {
            CQLThumbnail* gone = m_thumbnails[i];
            m_thumbnails.erase(m_thumbnails.begin() + i);
            delete gone;
            ++removed;
        }
    // The protected pictures that stay are numbered from 1 in the camera.
    int k = -1;
    for (int i = 0; i < static_cast<int>(m_thumbnails.size()); ++i)
        if (m_thumbnails[i]->m_nPictureNumber != i + 1) {
            k = i;
            break;
        }
    if (k >= 0) {
        // Numbers are given out from the end, starting with the count left in the camera. If 2 and
        // 4 of five pictures were protected, two remain: k is 0, the old 4 becomes 2 and the old 2
        // becomes 1.
        int number = remaining;
        for (int i = static_cast<int>(m_thumbnails.size()) - 1; i >= k; --i) {
            m_thumbnails[i]->m_nPictureNumber = number--;
            Renumbered(m_thumbnails[i]);
        }
    }
    RebuildViews();
    m_nCameraCount = remaining;
    m_nCameraFree += removed;
    UpdateTitle();
    // With no protected picture left the sheet closes, and nothing of it is used afterwards.
    if (m_thumbnails.empty()) {
        OnCloseDocument();
        return;
    }
    // The camera order was needed only for renumbering, so the user's choice is applied again.
    if (m_nSortOrder == 1)
        OnSortByDate();
    else
        OnSortByName();
}
