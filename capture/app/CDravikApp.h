#pragma once
// The capture program's application object: start-up makes the main window with its document
// and view, takes a capture profile from the command line, shows the window and starts the
// view's first update (which connects the camera shortly after).

namespace dravik {

class CMainFrame;

class CDravikApp {
public:
    // arguments: the program's arguments after its name; the first names a capture profile.
    bool InitInstance(int argc, char** argv);
    CMainFrame* MainFrame() const { return m_frame; }

private:
    CMainFrame* m_frame = nullptr;
};

}  // namespace dravik
