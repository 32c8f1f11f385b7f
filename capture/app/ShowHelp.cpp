/*
 * Finds the help page and its anchor and passes both to the forms layer, which owns the windows.
 * The folder is looked up on each call, so a change by SetHelpFolder applies to the next one.
 */
#include "app/ShowHelp.h"

#include <QFileInfo>

#include "HelpViewer.h"
#include "StringTable.h"

namespace dravik {
namespace {
std::string& Folder() {
    static std::string folder;
    return folder;
}
}  // namespace

void SetHelpFolder(const std::string& folder) { Folder() = folder; }

QWidget* HelpWindow(const QWidget* owner) { return zel::forms::helpWindow(owner); }

int ShowHelp(QWidget* owner, const char* topic) {
    QString folder = QString::fromStdString(Folder());
    if (folder.isEmpty()) folder = QFileInfo(QString::fromStdString(zel::programFile())).absolutePath();
    const QString path = folder + QStringLiteral("/Dravik.htm");
    QString anchor;
    // Only the part after "#" counts: "Dravik.htm#AUTO_TAKE" gives "AUTO_TAKE", while a topic
    // without "#" or with nothing after it opens at "TOP".
    if (topic) {
        const QString t = QString::fromUtf8(topic);
        const qsizetype hash = t.indexOf('#');
        if (hash >= 0) anchor = t.mid(hash + 1);
    }
    // No help file: no window and no message, as without the help system.
    return zel::forms::showHelpPage(path, anchor.isEmpty() ? QStringLiteral("TOP") : anchor, owner) ? 1 : 0;
}

void CHtmlHelpOwner::CloseAll() { zel::forms::closeHelpWindows(); }

}  // namespace dravik
