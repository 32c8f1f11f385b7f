#include "app/CDravikApp.h"

#include "app/CKorTakeDoc.h"
#include "app/CKorTakeView.h"
#include "app/CMainFrame.h"
#include "app/CameraToolViewAdapter.h"
#include "FormsRuntime.h"
#include "registry/Registry.h"

namespace dravik {

bool CDravikApp::InitInstance(int argc, char** argv) {
    // A settings store that cannot be used is named with its reason; the program goes on
    // with its defaults and keeps nothing, and says so.
    const std::string storeProblem = zel::Registry::DefaultStoreProblem();
    if (!storeProblem.empty())
        zel::forms::messageBox(QString::fromStdString(storeProblem + " Dravik goes on without saving its settings."),
                               QStringLiteral("Dravik"), 48);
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
