#pragma once

#include <ctime>
#include <string>

#include "CQLImage.h"

class CPhotoDoc;
class CPictureInfoDlg;

// One picture of a thumbnail sheet: the picture object loaded as a thumbnail (the camera's
// small picture, or the one embedded in a file), with its cell's name, two-line date text and
// marks, and its links to the picture window and the information window opened from it.
class CQLThumbnail : public CQLImage {
public:
    CQLThumbnail();
    CQLThumbnail(int nSource, int nMode);
    ~CQLThumbnail() override;

    const char* GetRuntimeClassName() const override { return "CQLThumbnail"; }
    // The cell's name (the base gives the file name).
    std::string GetTitle() const override { return m_strName; }
    int Open(const std::string& path, int bNoThumbnail) override;
    int Load(int nPictureNumber, CComFile* pStream) override;

    void MakeName();
    void ReadPictureInfo();
    // Reads a file thumbnail again (after its file changed); reports its own errors.
    void Refresh();
    // The values of the picture's information block (its window's picture first); 0 when it
    // has none or cannot be read, never an error.
    int GetPictureValues(::PictureSummary* out) const;
    std::string GetDisplayName() const { return m_strName; }
    bool HasImage() const { return m_pImage != nullptr; }
    const std::string& GetName() const { return m_strName; }
    const std::string& GetDateText() const { return m_strDateText; }
    time_t GetTime() const { return m_time; }

    std::string m_strName;
    int m_bProtected = 0;
    std::string m_strDateText;
    int m_nPanoramaGroup = 0;
    int m_bSelected = 0;
    CPhotoDoc* m_pPhotoDoc = nullptr;
    time_t m_time = 0;
    CPictureInfoDlg* m_pInfoDlg = nullptr;
};
