#pragma once

#include <string>
#include <vector>

#include "Win32/CDocument.h"

class CQLThumbnail;
class CPhotoDoc;
class CCmdUI;
struct PictureSummary;

// The sheet's thumbnails in display order; the sheet owns every element.
using CThumbnailList = std::vector<CQLThumbnail*>;

// The thumbnail sheet of a folder (kind 1) or of the camera (kind 0): its thumbnails in display
// order, their sorting and panorama series, and the commands on the selected thumbnails.
class CThumbDoc : public CDocument {
public:
    CThumbDoc();
    ~CThumbDoc() override;

    // A folder sheet: one thumbnail per picture file of the folder (path ends with "/").
    BOOL OnOpenDocument(const std::string& path) override;
    // A folder is never added to the recent files; the title names it with its count.
    void SetPathName(const std::string& path, BOOL addToMRU = TRUE) override;
    // A camera sheet over a ready list (taken over; the caller's list is emptied).
    BOOL InitFromThumbnails(CThumbnailList& list);
    void SetThumbnails(CThumbnailList& list);
    // The regular files of a folder (path ends with "/"), as path + name, in directory order.
    static std::vector<std::string> ListFolderFiles(const std::string& path);

    void OnSortByName();
    void OnSortByDate();
    void UpdateTitle();
    BOOL HasSelection() const;
    int SelectedCount() const;
    // Opens thumbnail index in a picture window (or brings its open window forward).
    CPhotoDoc* OpenPicture(int index);
    void AddThumbnail(CQLThumbnail* thumbnail);
    void CountNewPicture();
    void MarkPanoramaGroups();
    void RemoveThumbnail(int index);
    // Saves the selected pictures into a chosen folder, converted as the dialog says; a
    // picture kept in its own format is named by what it is.
    void OnSaveSelected();
    // The file name a thumbnail's picture is saved under: its base name (cut before its first
    // ".") and the extension.
    static std::string SaveName(const CQLThumbnail& thumbnail, const std::string& extension);
    // The target of a thumbnail in folder, named by the conversion's type, or by the
    // thumbnail's own type without one (a file's; a camera thumbnail's own type is not its
    // picture's).
    static std::string SaveTarget(const CQLThumbnail& thumbnail, const std::string& folder, const int* fileType);
    // Whether a thumbnail's target is known before its picture is read: a file's is, and any
    // picture's when a file type is chosen; a camera picture kept in its own format is named
    // by what its bytes are.
    static bool SaveTargetKnownBefore(const CQLThumbnail& thumbnail, bool convert);
    // Deletes the selected pictures (protected ones stay) after asking.
    void OnDeleteSelected();
    // Command 32785: a camera sheet deletes all camera pictures itself; a folder sheet hands
    // it to the application.
    void OnDeleteAll();
    // Deletes every unprotected picture of the camera after asking with the count; the
    // thumbnails follow the camera's new numbering.
    void DeleteAllPictures();
    // Closes the picture windows opened from the thumbnails first; a refused save keeps all.
    void OnCloseDocument() override;
    // Enabled for two or more selected thumbnails that follow each other in one series.
    BOOL CanMakePanorama() const;
    void OnPanorama();
    // Shows the information of every selected thumbnail: its own window, its picture window's,
    // or a new read-only window placed off the others.
    void OnPictureInfo();
    static int PanoramaIndex(const ::PictureSummary& values);

    CThumbnailList m_thumbnails;
    // 0 camera sheet, 1 folder sheet; 2 until the template or the folder scan sets it.
    int m_nKind = 2;
    short m_nSortOrder = 0;
    int m_nCameraCount = 0;
    int m_nCameraFree = 0;

private:
    void DeleteThumbnails();
    void SortByCameraNumber();
    // A thumbnail took a new camera number: its name and its picture window follow.
    void Renumbered(CQLThumbnail* thumbnail);
    void RebuildViews();
    template <class Greater> void BubbleSort(Greater greater);
};
