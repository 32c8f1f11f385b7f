/*
 * Lets the user pick a camera type, asks about devices the program does not know, and shows the
 * notice to owners. The selection dialog fills its list from the known-camera table and the
 * cameras found, with the type text behind each entry, and OK creates a camera of that type in the
 * caller's slot. Devices still unknown are asked about one by one after the dialog opens, and a
 * device the user accepts joins the same list. The slot is a reference, so a camera replaced or
 * deleted here changes at once for the caller.
 */
#include "app/CameraDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <strings.h>

#include "app/CreateCamera.h"
#include "app/ShowHelp.h"
#include "app/StatusText.h"
#include "camera/CCamera.h"
#include "camera/KnownCameras.h"
#include "errors/ReportError.h"
#include "errors/_kor_take_error.h"
#include "registry/RegKey.h"

namespace dravik {
namespace {

QPushButton* Button(const QString& text, const char* number, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(number));
    return b;
}

QLabel* Text(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    return l;
}

// Compares without regard to case and needs the entry to start with the whole name: "abc 10"
// matches "ABC 100", but "abc 100" does not match "ABC 10". An empty name matches nothing; without
// that check it would match the first entry of the list.
bool BeginsWith(const std::string& entry, const std::string& name) {
    return !name.empty() && entry.size() >= name.size() && strncasecmp(entry.c_str(), name.c_str(), name.size()) == 0;
}

}  // namespace

// --- Select Camera Type ---

CSelectCameraTypeDlg::CSelectCameraTypeDlg(int dialogId, const std::string& type, CCamera*& slot, QWidget* parent,
                                           IStatusText* status)
    : QDialog(parent), m_dialogId(dialogId), m_type(type), m_slot(slot), m_parent(parent), m_status(status) {
    setObjectName(QStringLiteral("CSelectCameraTypeDlg"));
    setWindowTitle(QStringLiteral("Select Camera Type"));
    setMinimumWidth(380);
    auto* layout = new QVBoxLayout(this);
    switch (dialogId) {
    case 141:
        layout->addWidget(Text(QStringLiteral("Welcome to Dravik."), this));
        layout->addWidget(Text(QStringLiteral("Dravik needs to know which camera you use. Connect the camera to the "
                                              "computer, turn it on and select its type."),
                               this));
        break;
    case 143:
        layout->addWidget(Text(QStringLiteral("Cannot connect to the camera."), this));
        layout->addWidget(Text(QStringLiteral("Make sure the camera is connected to the computer, turned on and set "
                                              "to PC mode (if needed), or select another camera type."),
                               this));
        break;
    default:
        layout->addWidget(Text(QStringLiteral("Select the type of the camera connected to the computer."), this));
        break;
    }
    m_list = new QComboBox(this);
    m_list->setObjectName(QStringLiteral("1098"));
    layout->addWidget(m_list);
    auto* buttons = new QHBoxLayout;
    m_ok = Button(QStringLiteral("OK"), "1", this);
    m_ok->setDefault(true);
    auto* cancel = Button(QStringLiteral("Cancel"), "2", this);
    auto* help = Button(QStringLiteral("&Help"), "1099", this);
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);
    buttons->addWidget(help);
    layout->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, [this] { ShowHelp(this, "Dravik.htm#PREPARING_CAMERA"); });

    // The chosen name: the stored one for the menu command and after a failed connection.
    if (dialogId != 141) {
        // If the key cannot be opened, the name stays empty and so selects nothing further down.
        zel::RegKey key;
        if (key.Open(zel::HKEY_CURRENT_USER, kDravikKey) == zel::ERROR_SUCCESS) key.GetString("LastUsedCamera", m_name);
    }

    setCursor(Qt::WaitCursor);
    // The item text is for the user and for finding an entry by name; the item data is the type
    // that accept() reads back and hands to CreateCamera.
    for (const auto& row : GetKnownCameraTable())
        m_list->addItem(QString::fromUtf8(row.displayName), QString::fromLatin1(kSerialCameraType));
    // A camera without a display name is listed under its id, so that no entry is blank.
    for (const auto& cam : BuildCameraList())
        m_list->addItem(QString::fromStdString(cam.displayName.empty() ? cam.cameraId : cam.displayName),
                        QString::fromLatin1(kUsbCameraType));
    // A combo box selects its first item by itself when it is filled. Clearing that keeps a camera
    // nobody chose from being taken with OK.
    m_list->setCurrentIndex(-1);

    bool selected = false;
    // A camera already in the slot takes precedence over the stored name. If it fails to give its
    // name it is deleted and the slot set to null, so the caller must not keep its own copy of the
    // old pointer across this constructor.
    if (m_slot) {
        try {
            m_name = m_slot->GetDisplayName();
            selected = SelectByName(m_name);
        } catch (...) {
            // Memory that ran out as not enough memory, another exception in its own words.
            delete m_slot;
            m_slot = nullptr;
            Status("Error.");
            ReportException(std::current_exception());
        }
    }
    // The second search runs when there was no camera, when it failed, or when its name is not in
    // the list. On a first start without a camera the name is empty, so nothing is selected and OK
    // stays disabled until the user picks an entry.
    if (!selected && !SelectByName(m_name)) m_ok->setEnabled(false);
    connect(m_list, &QComboBox::currentIndexChanged, this, [this](int index) { m_ok->setEnabled(index >= 0); });
    unsetCursor();
    // The unknown-camera check runs once the dialog is on the screen.
    QTimer::singleShot(0, this, [this] { CheckUnknownCameras(); });
}

// Takes the first entry that begins with the name, so the order of the list decides between
// several matches: with "ABC 100" ahead of "ABC 10", the name "ABC 10" selects "ABC 100". When
// nothing matches, the present selection is left as it was.
bool CSelectCameraTypeDlg::SelectByName(const std::string& name) {
    for (int i = 0; i < m_list->count(); ++i) {
        if (BeginsWith(m_list->itemText(i).toStdString(), name)) {
            m_list->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

void CSelectCameraTypeDlg::Status(const char* text) {
    if (m_status) m_status->SetStatusText(text);
}

void CSelectCameraTypeDlg::CheckUnknownCameras() {
    const std::vector<CKnownCamera>* found = FindUnknownCameras();
    if (!found) return;
    const std::vector<CKnownCamera> unknown = *found;  // the list is replaced by the next search
    for (const auto& device : unknown) {
        // The description starts out as the device's id, so the user can accept it unchanged.
        CUnknownCameraDlg ask(device.cameraId, this);
        // Cancel skips this device without storing anything and goes on to the next. This check
        // has to come before UseCamera(), whose value starts as true and is not changed by Cancel.
        if (ask.exec() != QDialog::Accepted) continue;
        if (ask.UseCamera()) {
            m_list->addItem(QString::fromStdString(ask.GetDescription()), QString::fromLatin1(kUsbCameraType));
            // The device just accepted becomes the selection, so with several accepted in a row
            // the last one stays selected.
            m_list->setCurrentIndex(m_list->count() - 1);
            m_ok->setEnabled(true);
            WriteCameraEntry(device.cameraId, ask.GetDescription(), true);
        } else if (ask.NeverRemind()) {
            // Stored as not to be used. A plain refusal without the check box writes no entry at
            // all.
            WriteCameraEntry(device.cameraId, ask.GetDescription(), false);
        }
    }
}

// Closes the dialog only once a camera has been created. If CreateCamera gives null, the dialog
// stays open with the old camera still in the slot, and the user can choose again.
void CSelectCameraTypeDlg::accept() {
    const int index = m_list->currentIndex();
    if (index < 0) return;
    setCursor(Qt::WaitCursor);
    m_type = m_list->itemData(index).toString().toStdString();
    try {
        CCamera* camera = CreateCamera(m_parent, m_type.c_str(), false, m_status);
        if (camera) {
            // The new camera exists before the old one is deleted, so a null result costs the
            // caller nothing. The slot is set right after the delete so that it does not point to
            // a deleted camera when the calls below run.
            delete m_slot;
            m_slot = camera;
            m_name = camera->GetDisplayName();
            Status("Ready.");
            unsetCursor();
            QDialog::accept();
            return;
        }
    } catch (...) {
        // A control's own failure (a dispatch error of its connect) is the unknown error in its
        // own words; memory that ran out is not enough memory.
        delete m_slot;
        // The slot holds the old camera if CreateCamera threw, or the new one if a later call did.
        // Either way the camera is deleted and the slot emptied, and the dialog stays open for
        // another try.
        m_slot = nullptr;
        Status("Error.");
        unsetCursor();
        ReportException(std::current_exception());
        return;
    }
    unsetCursor();
}

// --- Unknown Camera ---

CUnknownCameraDlg::CUnknownCameraDlg(const std::string& cameraString, QWidget* parent)
    : QDialog(parent), m_camera(cameraString), m_description(cameraString) {
    setObjectName(QStringLiteral("CUnknownCameraDlg"));
    setWindowTitle(QStringLiteral("Unknown Camera"));
    setMinimumWidth(380);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Text(QStringLiteral("Dravik found something that looks like a camera that it does not know about."), this));
    layout->addWidget(Text(QStringLiteral("Camera:"), this));
    auto* camera = new QLineEdit(QString::fromStdString(cameraString), this);
    camera->setObjectName(QStringLiteral("1064"));
    camera->setReadOnly(true);
    layout->addWidget(camera);
    layout->addWidget(Text(QStringLiteral("Description:"), this));
    m_descriptionEdit = new QLineEdit(QString::fromStdString(cameraString), this);
    m_descriptionEdit->setObjectName(QStringLiteral("1067"));
    layout->addWidget(m_descriptionEdit);
    m_neverBox = new QCheckBox(QStringLiteral("&Never remind me about this thing again"), this);
    m_neverBox->setObjectName(QStringLiteral("1128"));
    layout->addWidget(m_neverBox);
    auto* buttons = new QHBoxLayout;
    m_useButton = Button(QStringLiteral("&Use"), "1", this);
    m_useButton->setDefault(true);
    auto* dontUse = Button(QStringLiteral("&Do not Use"), "1129", this);
    auto* cancel = Button(QStringLiteral("Cancel"), "2", this);
    buttons->addStretch();
    buttons->addWidget(m_useButton);
    buttons->addWidget(dontUse);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    // Both answers end the dialog as accepted; UseCamera() tells them apart, and a rejected result
    // means that the question was not answered.
    connect(m_useButton, &QPushButton::clicked, this, [this] { Finish(true); });
    connect(dontUse, &QPushButton::clicked, this, [this] { Finish(false); });
    connect(cancel, &QPushButton::clicked, this, [this] {
        ReadData();
        reject();
    });
    // Using a device and never being reminded of it exclude each other, so ticking the box
    // disables Use and clearing it enables Use again.
    connect(m_neverBox, &QCheckBox::toggled, this, [this](bool on) {
        ReadData();
        m_useButton->setEnabled(!on);
    });
    m_descriptionEdit->setFocus();
    m_descriptionEdit->selectAll();
}

// Copies the controls into the members, since the getters read the members and not the widgets. It
// has to run before the dialog closes for the caller to see the last edits.
void CUnknownCameraDlg::ReadData() {
    m_description = m_descriptionEdit->text().toStdString();
    m_never = m_neverBox->isChecked();
}

void CUnknownCameraDlg::Finish(bool use) {
    m_use = use;
    ReadData();
    // A description the user emptied falls back to the device's id, so the entry the caller lists
    // and stores keeps a readable text.
    if (m_description.empty()) m_description = m_camera;
    accept();
}

// --- notice ---

CHyperlinkStatic::CHyperlinkStatic(const QString& text, const QString& url, QWidget* parent)
    : QLabel(text, parent), m_url(url) {
    setWordWrap(true);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
}

// The widget that took the press also gets the release, even when the mouse has moved off it. The
// rectangle check lets the user drag away from the link to cancel the click.
void CHyperlinkStatic::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        QDesktopServices::openUrl(QUrl(m_url));
    QLabel::mouseReleaseEvent(event);
}

CNoticeDlg::CNoticeDlg(int dialogId, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CNoticeDlg"));
    setWindowTitle(QStringLiteral("To owners of Quarnel Zoom/Sevrin Zoom"));
    setMinimumWidth(420);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Text(QStringLiteral("Dravik drives your camera with the settings the maker published for its "
                                          "models. For the Quarnel Zoom and the Sevrin Zoom some settings could not "
                                          "be checked on a real camera yet."),
                           this));
    layout->addWidget(Text(QStringLiteral("If something does not work as it should, please write to:"), this));
    // A read-only field rather than a label, so the text can be selected and copied.
    auto* contact = new QLineEdit(QString::fromLatin1(kContactAddress), this);
    contact->setObjectName(QStringLiteral("1064"));
    contact->setReadOnly(true);
    layout->addWidget(contact);
    auto* link = new CHyperlinkStatic(QStringLiteral("You can also help by lending a camera or contributing to its "
                                                     "testing: click here to learn how."),
                                      QString::fromLatin1(kContributionUrl), this);
    link->setObjectName(QStringLiteral("1126"));
    layout->addWidget(link);
    // The remark about showing the notice once belongs to 152; 153 has the same content without
    // it.
    if (dialogId == 152)
        layout->addWidget(Text(QStringLiteral("This notice is shown once. You can read it again from the Help menu "
                                              "(To owners of QuarnelZ/SevrinZ...)."),
                               this));
    auto* ok = Button(QStringLiteral("OK"), "1", this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    layout->addLayout(buttons);
}

}  // namespace dravik
