#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Image/CImageJob.h"
#include "Win32/CDialog.h"

class CComFile;
class CComImage;
class QLabel;

// What the panorama command reads of each selected thumbnail: camera picture or file, the
// camera picture number or the file path, and (of the first one only) the panorama direction
// of its picture information. The thumbnail sheet fills one per selected thumbnail, in sheet
// order.
struct CPanoSelectionItem {
    int fromFile = 1;
    int cameraNumber = -1;
    std::string path;
    int panoramaDirection = -1;
};
using CPanoSelection = std::vector<const CPanoSelectionItem*>;
// The pictures' streams in joining order, owned by the command.
using CPanoStreamList = std::vector<CComFile*>;

// The selection item of a picture file, its direction read from the file's picture
// information (-1 when it has none).
CPanoSelectionItem PanoramaItemForFile(const std::string& path);

// Until the camera session serves downloads to the application, the command reaches the
// camera through this hook: download picture number into the stream, with the progress
// callback; errors are thrown. Without a hook a camera picture is an internal failure.
using PanoCameraDownload = std::function<void(int pictureNumber, CComFile* stream, ProgressFn progress, void* data)>;
void SetPanoramaCameraDownload(PanoCameraDownload download);
// Until the application opens untitled picture windows, the full panorama is handed to this
// hook, which takes over the image and its stream. Without a hook the panorama is dropped.
using PanoWindowOpener = std::function<void(CComImage* image, CComFile* stream)>;
void SetPanoramaWindowOpener(PanoWindowOpener opener);

// Why a build gave no panorama.
enum class PanoFailure { None, Engine, Cancelled, Image, Other };
struct PanoBuildResult {
    PanoFailure failure = PanoFailure::None;
    int engineCode = 0;  // the engine's result code for PanoFailure::Engine
    int imageCode = 0;   // the library's error code for PanoFailure::Image
    // A panorama wider than the library's pictures hold: its width and the widest there is.
    int64_t imageWidth = 0, imageWidthLimit = 0;
    // PanoFailure::Other: the failure's own words, shown after "The panorama could not be
    // built." (none when it has none).
    std::string words;
};

// The thumbnail sheet's panorama command: fetches the pictures, shows the quick panorama in the
// panorama dialog and, on OK, opens the full panorama in a new untitled picture window.
// A failed build shows one message naming the reason; a cancel stays silent. Returns 1.
int MakePanorama(const CPanoSelection& selection);
// Fills the list (joining order; for directions 3 and 4 each picture turned a quarter
// clockwise into a TIFF memory stream). Throws on failure.
void LoadPanoramaPictures(const CPanoSelection& selection, CPanoStreamList* list);
// The panorama of the list's pictures as a new 24-bit BMP image in memory, or null on any
// failure (never throws); why it failed goes to result when given.
CComImage* BuildPanorama(CPanoStreamList* list, int quick, PanoBuildResult* result = nullptr);
// Turns a negative engine result code into an exception; 0 or more return.
void ThrowPanoramaError(int code);
void DeletePanoramaStreams(CPanoStreamList* list);

// The panorama dialog (203): the quick panorama in the preview (control 1090), fitted into
// it; OK builds the full one.
class CPanoDlg : public CDialog {
public:
    explicit CPanoDlg(QWidget* parent = nullptr);
    ~CPanoDlg() override;

    // Takes over the image (the one held before is deleted).
    void SetImage(CComImage* image);
    CComImage* GetImage() const { return m_pImage; }
    void DoDataExchange(bool save) override;
    BOOL OnInitDialog() override;

    QLabel* m_pPreview = nullptr;

private:
    void ShowPreview();
    CComImage* m_pImage = nullptr;
};
