#include "app/ShowHelp.h"

#include <QFileInfo>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>

#include "StringTable.h"

namespace dravik {
namespace {
QPointer<QTextBrowser>& Window() {
    static QPointer<QTextBrowser> window;
    return window;
}
std::string& Folder() {
    static std::string folder;
    return folder;
}
}  // namespace

void SetHelpFolder(const std::string& folder) { Folder() = folder; }

QWidget* HelpWindow() { return Window().data(); }

int ShowHelp(QWidget* owner, const char* topic) {
    QString folder = QString::fromStdString(Folder());
    if (folder.isEmpty()) folder = QFileInfo(QString::fromStdString(zel::programFile())).absolutePath();
    const QString path = folder + QStringLiteral("/Dravik.htm");
    if (!QFileInfo(path).isFile()) return 0;
    QString anchor;
    if (topic) {
        const QString t = QString::fromUtf8(topic);
        const qsizetype hash = t.indexOf('#');
        if (hash >= 0) anchor = t.mid(hash + 1);
    }
    QPointer<QTextBrowser>& window = Window();
    if (!window) {
        // A window of its own (not a child of the owner), as the system's help viewer.
        window = new QTextBrowser;
        window->setObjectName(QStringLiteral("DravikHelp"));
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowTitle(QStringLiteral("Dravik Help"));
        window->resize(640, 520);
        window->setOpenExternalLinks(false);
    }
    (void)owner;
    // The topic's anchor is part of the address the window shows.
    QUrl url = QUrl::fromLocalFile(path);
    if (!anchor.isEmpty()) url.setFragment(anchor);
    if (window->source() != url) window->setSource(url);
    if (anchor.isEmpty())
        window->scrollToAnchor(QStringLiteral("TOP"));
    else
        window->scrollToAnchor(anchor);
    window->show();
    window->raise();
    return 1;
}

void CHtmlHelpOwner::CloseAll() {
    if (QPointer<QTextBrowser>& window = Window()) window->close();
}

}  // namespace dravik
