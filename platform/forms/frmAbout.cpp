/*
 * Builds the about box from a VersionInfo and starts the system information program named in the
 * registry. The constructor lays out the texts and buttons once and fixes the size; after that the
 * System Info button drives the rest. StartSysInfo asks systemInfoPath for a path, which reads up
 * to two registry values through GetKeyValue. Failed reads are reported through the showError_
 * callback and then come back as an empty string, so "missing" and "unreadable" take the same way
 * on. Whether a path may be started is decided in StartSysInfo, not where it is read.
 */
#include "frmAbout.h"

#include <QApplication>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>

#include "FormsRuntime.h"
#include "registry/RegKey.h"

namespace zel::forms {

namespace {

QLabel* label(QWidget* parent, const char* name, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    // The box has a fixed size, so a long description or notice has to wrap within its column.
    l->setWordWrap(true);
    return l;
}

QFrame* line(QWidget* parent) {
    auto* f = new QFrame(parent);
    f->setFrameShape(QFrame::HLine);
    f->setFrameShadow(QFrame::Sunken);
    return f;
}

} // namespace

// info is read only while the box is being built, so later changes to it do not show. The child
// widgets belong to the dialog through their Qt parent.
frmAbout::frmAbout(const VersionInfo& info, QWidget* owner, std::function<void(const ErrorRecord&)> showError)
    : QDialog(owner), showError_(std::move(showError))
{
    setObjectName("frmAbout");
    setProperty("borderStyle", 3);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    const QString title = QString::fromStdString(info.title);
    setWindowTitle("About " + title);
    // A program that set no window icon gets the style's computer icon, so picIcon is not left
    // blank for want of one.
    const QIcon icon = QApplication::windowIcon().isNull() ? style()->standardIcon(QStyle::SP_ComputerIcon)
                                                           : QApplication::windowIcon();
    setWindowIcon(icon);

    auto* picIcon = new QLabel(this);
    picIcon->setObjectName("picIcon");
    picIcon->setPixmap(icon.pixmap(32, 32));
    picIcon->setAlignment(Qt::AlignTop);
    auto* lblTitle = label(this, "lblTitle", title);
    QFont big = lblTitle->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    lblTitle->setFont(big);
    auto* lblVersion = label(this, "lblVersion",
                             QString("Version %1.%2.%3").arg(info.major).arg(info.minor).arg(info.revision));
    auto* lblDescription = label(this, "lblDescription", QString::fromStdString(info.description));
    auto* lblDisclaimer = label(this, "lblDisclaimer", QString::fromStdString(info.notice));
    QFont small = lblDisclaimer->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    lblDisclaimer->setFont(small);

    auto* cmdOK = new QPushButton("OK", this);
    cmdOK->setObjectName("cmdOK");
    cmdOK->setDefault(true);
    auto* cmdSysInfo = new QPushButton("&System Info...", this);
    cmdSysInfo->setObjectName("cmdSysInfo");
    // Push buttons in a QDialog are auto-default, and one with the focus would take Enter. With
    // this off, Enter still presses OK while System Info has the focus.
    cmdSysInfo->setAutoDefault(false);

    // Three columns: the icon beside the title, version and description in rows 0 to 2, two rules
    // across the full width, then the notice with the buttons at its right. Column 1 takes the
    // spare width.
    auto* grid = new QGridLayout(this);
    grid->addWidget(picIcon, 0, 0, 3, 1);
    grid->addWidget(lblTitle, 0, 1);
    grid->addWidget(lblVersion, 1, 1);
    grid->addWidget(lblDescription, 2, 1);
    grid->addWidget(line(this), 3, 0, 1, 3);
    grid->addWidget(line(this), 4, 0, 1, 3);
    grid->addWidget(lblDisclaimer, 5, 0, 1, 2);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdSysInfo);
    buttons->addStretch();
    grid->addLayout(buttons, 5, 2);
    grid->setColumnStretch(1, 1);

    // 5730 x 3555 twips, the box's designed size.
    setFixedSize(static_cast<int>(std::lround(5730 / twipsPerPixelX(this))),
                 static_cast<int>(std::lround(3555 / twipsPerPixelY(this))));

    // OK is both the default and the cancel button: Enter and Esc close the box too.
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(cmdSysInfo, &QPushButton::clicked, this, [this] { StartSysInfo(); });
}

// Returns an empty string for a missing key, a missing value and a failed read alike. Only the
// failed read calls showError_. The throws stay inside the try so that opening and reading share
// one handler.
std::string frmAbout::GetKeyValue(const std::string& key, const std::string& valueName) const
{
    try {
        RegKey k;
        const auto rc = k.Open(HKEY_LOCAL_MACHINE, key, KEY_READ);
        if (rc == ERROR_FILE_NOT_FOUND)
            return {};
        if (rc != ERROR_SUCCESS)
            throw ErrorRecord(static_cast<std::int32_t>(rc), "RegKey.Open", "Registry read failed");
        std::string value;
        const auto vrc = k.GetString(valueName, value);
        if (vrc == ERROR_FILE_NOT_FOUND)
            return {};
        if (vrc != ERROR_SUCCESS)
            throw ErrorRecord(static_cast<std::int32_t>(vrc), "RegKey.GetString", "Registry read failed");
        return value;
    } catch (ErrorRecord& e) {
        e.addCaller("frmAbout.GetKeyValue");
        if (showError_)
            showError_(e);
        return {};
    }
}

// A PATH value that is not empty wins without any check here, even if it names nothing that can be
// started; the second key is then not looked at.
std::string frmAbout::systemInfoPath() const
{
    std::string path = GetKeyValue("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO", "PATH");
    if (!path.empty())
        return path;
    std::string folder = GetKeyValue("SOFTWARE\\Microsoft\\Shared Tools Location", "MSINFO");
    if (folder.empty())
        return {};
    // The folder may be recorded with or without trailing separators: "/opt/info\" becomes
    // "/opt/info" and gives "/opt/info/MSINFO32". A plain "/" is trimmed to nothing and gives
    // "/MSINFO32".
    while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\'))
        folder.pop_back();
    path = folder + "/MSINFO32";
    return QFileInfo::exists(QString::fromStdString(path)) ? path : std::string();
}

void frmAbout::StartSysInfo()
{
    bool started = false;
    try {
        const QString path = QString::fromStdString(systemInfoPath());
        const QFileInfo file(path);
        // The whole value is taken as one file name and is never split at spaces, so a command
        // line with arguments fails isFile unless a file has exactly that name. The empty list
        // passes no arguments.
        if (!path.isEmpty() && file.isAbsolute() && file.isFile() && file.isExecutable())
            started = QProcess::startDetached(path, {});
    } catch (const ErrorRecord&) {
        // GetKeyValue handles the errors of its own reads, but an ErrorRecord thrown by the
        // showError_ callback would still arrive here.
        started = false;
    }
    if (!started)
        messageBox(kUnavailable, windowTitle(), 0, this);
}

} // namespace zel::forms
