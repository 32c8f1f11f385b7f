#pragma once
// What the camera tool dialogs (focus, zoom, LCD brightness, camera information, capture
// properties, capability detection and the test center) need of the capture view, its
// document and the main frame. The view implements it and hands itself to the dialogs.

#include <string>

class QWidget;

namespace dravik {

class CSeriesPicture;

class ICameraToolView {
public:
    virtual ~ICameraToolView() = default;

    // The window that owns the dialogs (the view); none in some tests.
    virtual QWidget* Window() = 0;

    // The main frame's status bar: pane 0, the picture counter of pane 2 ("Picture %d of %d",
    // a total of 0 empties it) and the camera state of pane 3 (focus mode 1 auto, 2 macro,
    // 3 manual with its position).
    virtual void SetStatusText(const std::string& text) = 0;
    virtual void SetPictureCounter(int number, int total) = 0;
    virtual void SetFocusStatus(int mode, int position, bool redraw) = 0;
    virtual void SetZoomStatus(int zoom, bool redraw) = 0;
    virtual void SetLcdStatus(bool on, bool redraw) = 0;

    // The view's Take Picture command run now; true when a picture was appended to the series.
    virtual bool TakePicture() = 0;
    // The document's take, the picture shown at this reduction (1, 2 or 4).
    virtual bool TakePictureAt(int reduction) = 0;
    // Posts the Take Picture command to the main frame (it runs once the caller returns).
    virtual void PostTakePicture() = 0;
    // The modeless capture properties dialog asks to be closed (posted: the view may delete it).
    virtual void CapturePropertiesClosed() = 0;
    // Opens the program's help on a topic ("Dravik.htm#...") in the help window of `owner`
    // (the asking dialog, so that its modality does not block its help; none: the view).
    virtual void ShowHelp(QWidget* owner, const char* topic) = 0;

    // The document's series of pictures (0-based, oldest first).
    virtual int GetPictureCount() = 0;
    virtual CSeriesPicture* GetPicture(int index) = 0;
    virtual bool DeletePicture(int index) = 0;
    // Deletes the series pictures and the focus samples and repaints the view at once. Asks
    // first when pictures of the series were not saved; false (nothing deleted) when the user
    // keeps them.
    virtual bool ClearSeriesAndFocusSamples() = 0;
    virtual void ClearFocusSamples() = 0;
    // One focus sample at this focus value (-2 auto, -1 macro, else the position); false when
    // none was taken (a failure is reported once, by the document).
    virtual bool TakeFocusSample(int focus, int index) = 0;
    // Empties the picture counter and shows "Ready".
    virtual void ClearPictureCounter() = 0;
};

}  // namespace dravik
