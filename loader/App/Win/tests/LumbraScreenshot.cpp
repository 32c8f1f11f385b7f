// lumbra on a real X11 display (run under Xvfb): the started program's main frame with a
// picture named on the command line open in its picture window, the About box and a progress
// window beside it; the screen is grabbed into the PNG named by the
// first argument and checked: each window is on the screen and shows more than a plain
// background, and the picture window shows the picture's own colours (its red and blue halves).
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <unistd.h>

#include "CAboutBoxDlg.h"
#include "CMainFrame.h"
#include "CPhotoView.h"
#include "CProgressDlg.h"
#include "CQLApp.h"
#include "Win32/CQtApplication.h"
#include "testing/CtestEnvironment.h"

namespace {

bool Drawn(const QImage& shot, const QRect& r)
{
    std::set<QRgb> colours;
    for (int y = r.top(); y < r.bottom(); y += 2)
        for (int x = r.left(); x < r.right(); x += 2)
            colours.insert(shot.pixel(x, y));
    return colours.size() > 3;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string build = zel::testing::ctestVariableInMain("ZEL_BUILD_DIR");
    if (build.empty())
        return 2;
    char folder[] = "/tmp/lumbra-shot-XXXXXX";
    if (!::mkdtemp(folder))
        return 2;
    ::setenv("XDG_RUNTIME_DIR", folder, 1);
    ::setenv("ZEL_REGISTRY", (std::string(folder) + "/registry.db").c_str(), 1);
    CQtApplication qt(argc, argv);
    if (QGuiApplication::platformName() != "xcb") {
        std::fprintf(stderr, "not on X11 but on %s\n", qPrintable(QGuiApplication::platformName()));
        return 3;
    }
    CQLApp app;
    app.m_strResourcePath = build + "/bin/libLumbraRes.so";
    app.m_bShowSplash = false;
    // The picture of the command line: a red and a blue half.
    const std::string picture = std::string(folder) + "/pic.jpg";
    if (std::system(("convert -size 100x150 xc:'#e01010' -size 100x150 xc:'#1020e0' +append -quality 95 '" + picture +
                     "'").c_str()) != 0)
        return 2;
    app.m_argv = {argv[0], picture};
    if (!app.InitInstance())
        return 1;
    CMainFrame* frame = app.m_pMainFrame;
    frame->setGeometry(20, 40, 560, 420);
    CAboutBoxDlg about(0);
    about.BuildFromTemplate();
    about.OnInitDialog();
    about.move(600, 40);
    about.show();
    CProgressDlg progress(0x84);
    progress.Create(nullptr);
    progress.SetText("Reading P0001.JPG");
    progress.SetRange(0, 100);
    progress.SetPos(40);
    progress.move(600, 360);

    int rc = 1;
    QTimer::singleShot(1500, [&] {
        frame->UpdateCommandUI();
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
        shot.save(QString::fromLocal8Bit(argv[1]));
        bool ok = true;
        for (QWidget* w : {static_cast<QWidget*>(frame), static_cast<QWidget*>(&about), static_cast<QWidget*>(&progress)}) {
            const bool here = w->isVisible() && shot.rect().contains(w->frameGeometry()) && Drawn(shot, w->geometry());
            if (!here)
                std::fprintf(stderr, "%s not seen\n", qPrintable(w->objectName()));
            ok = ok && here;
        }
        // The picture window with the picture's colours.
        CPhotoView* view = frame->findChild<CPhotoView*>();
        bool shown = false;
        if (view && view->isVisible()) {
            const QRect r(view->mapToGlobal(QPoint(0, 0)), view->size());
            const QColor left = shot.pixelColor(r.left() + 50, r.top() + 75);
            const QColor right = shot.pixelColor(r.left() + 150, r.top() + 75);
            shown = left.red() > 180 && left.blue() < 80 && right.blue() > 180 && right.red() < 80;
            std::printf("picture window at %d,%d: left %s right %s\n", r.left(), r.top(), qPrintable(left.name()),
                        qPrintable(right.name()));
        }
        if (!shown)
            std::fprintf(stderr, "the picture window does not show the picture\n");
        ok = ok && shown;
        std::printf("screenshot %s: %s\n", argv[1], ok ? "checked" : "FAILED");
        rc = ok ? 0 : 1;
        progress.DestroyWindow();
        about.hide();
        frame->close();
        QApplication::quit();
    });
    QApplication::exec();
    app.ExitInstance();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return rc;
}
