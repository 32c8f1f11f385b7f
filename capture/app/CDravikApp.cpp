#include "app/CDravikApp.h"

#include "app/CKorTakeDoc.h"
#include "app/CKorTakeView.h"
#include "app/CMainFrame.h"
#include "app/CameraToolViewAdapter.h"

namespace dravik {

bool CDravikApp::InitInstance(int argc, char** argv) {
    RegisterCameraToolDialogs();
    m_frame = new CMainFrame();
    m_frame->setAttribute(Qt::WA_DeleteOnClose);
    if (argc > 1 && argv[1][0] != '\0') {
        // The whole argument is the path (blanks included); it is applied once the camera is
        // connected.
        if (!m_frame->GetDocument()->OnOpenDocument(argv[1])) return false;
    }
    m_frame->show();
    m_frame->GetView()->OnInitialUpdate();
    return true;
}

}  // namespace dravik
