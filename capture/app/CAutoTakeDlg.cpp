/*
 * Takes a series of pictures at a fixed interval, saving each under a numbered name and optionally
 * running a command on it. The dialog is a small state machine of idle, running and paused: the
 * buttons ask for a state, SetState applies it, and OnTimer does the work while running. One
 * picture passes through the view in a fixed order: take, rotate, save, run the command. Messages
 * are pumped between these steps, so a click can arrive in the middle of a picture; RequestState
 * then parks it in m_pending until that picture is finished. Failures before the save go to
 * PictureFailure, which retries and finally pauses.
 */
#include "app/CAutoTakeDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>
#include <sys/stat.h>
#include <utility>

#include "FormsRuntime.h"
#include "app/CClockTimer.h"
#include "app/CDownloadAllDlg.h"
#include "app/CKorTakeDoc.h"
#include "app/CKorTakeView.h"
#include "app/CRegKeyHolder.h"
#include "app/CreateDirectoryPath.h"
#include "app/ShowHelp.h"
#include "automation/Clock.h"
#include "camera/CCamera.h"
#include "errors/ReportError.h"
#include "errors/_kor_take_error.h"

namespace dravik {
namespace {

// Memory that ran out is reported as not enough memory, another exception in its own words.
void Report(const std::exception_ptr& error) { ReportException(error); }

// Monotonic time keeps the schedule in m_next unaffected when the system's date or time is changed
// during a run.
std::int64_t NowMs() { return zel::Clock::current().monotonicMs(); }

// The last line of the box of a picture that could not be saved.
constexpr char kHeldUnsaved[] =
    "Auto Take stopped. The picture is held in Dravik unsaved; it is no longer on the camera.";

// The id becomes the object name, by which the constructor and EnableInputs later find the label
// with findChild.
QLabel* Label(const QString& text, int id, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::number(id));
    return label;
}

QFrame* Separator(int id, QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setObjectName(QString::number(id));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

}  // namespace

CAutoTakeDlg::CAutoTakeDlg(CCamera* camera, CKorTakeView* view) : QDialog(view), m_camera(camera), m_view(view) {
    setObjectName(QStringLiteral("CAutoTakeDlg"));
    setWindowTitle(QStringLiteral("Auto Take Pictures"));
    setModal(true);
    m_timer = new CClockTimer(this, [this] { OnTimer(); });
    // The clock's now() is used as a count of days from 30 December 1899 whose fraction is the
    // time of day; floor drops the fraction, so 1.5 gives 31 December 1899.
    const QDate today = QDate(1899, 12, 30).addDays(static_cast<qint64>(std::floor(zel::Clock::current().now())));
    char prefix[16];
    // Month and day are padded to two digits, so 12 June gives "A0612".
    std::snprintf(prefix, sizeof prefix, "A%02d%02d", today.month(), today.day());
    m_prefix = prefix;

    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    auto spin = [this](int id) {
        auto* s = new QSpinBox(this);
        s->setObjectName(QString::number(id));
        s->setRange(1, 10000);
        s->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
        // Making the box only as wide as it is high leaves little more than the arrows; the number
        // itself is shown in the edit field beside it.
        s->setFixedWidth(s->sizeHint().height());
        return s;
    };
    auto edit = [this](int id, int max) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::number(id));
        e->setMaxLength(max);
        return e;
    };
    // Six characters are just enough for the highest count TakeValues accepts, 999999, as seven
    // are for the interval's 9999999.
    m_countEdit = edit(1003, 6);
    m_countSpin = spin(1065);
    m_intervalEdit = edit(1067, 7);
    m_intervalSpin = spin(1069);
    // Values flow one way, from the arrows to the field. A typed number does not move the spin
    // box, and TakeValues reads only the field, so numbers above the spin box's 10000 can be
    // typed.
    connect(m_countSpin, &QSpinBox::valueChanged, this, [this](int v) { m_countEdit->setText(QString::number(v)); });
    connect(m_intervalSpin, &QSpinBox::valueChanged, this, [this](int v) { m_intervalEdit->setText(QString::number(v)); });
    grid->addWidget(Label(QStringLiteral("&Number of pictures:"), 1078, this), 0, 0);
    grid->addWidget(m_countEdit, 0, 1);
    grid->addWidget(m_countSpin, 0, 2);
    grid->addWidget(Label(QStringLiteral("&Interval (seconds):"), 1079, this), 1, 0);
    grid->addWidget(m_intervalEdit, 1, 1);
    grid->addWidget(m_intervalSpin, 1, 2);
    m_rotationBox = new QComboBox(this);
    m_rotationBox->setObjectName(QStringLiteral("1095"));
    m_rotationBox->addItems({QStringLiteral("Do not rotate"), QStringLiteral("Clockwise"), QStringLiteral("Counterclockwise")});
    grid->addWidget(Label(QStringLiteral("&Rotate:"), 1096, this), 2, 0);
    grid->addWidget(m_rotationBox, 2, 1, 1, 2);
    m_folderEdit = edit(1073, 260);
    m_browse = new QPushButton(QStringLiteral("..."), this);
    m_browse->setObjectName(QStringLiteral("1074"));
    m_browse->setAutoDefault(false);
    grid->addWidget(Label(QStringLiteral("Save pictures to &folder:"), 1080, this), 3, 0);
    grid->addWidget(m_folderEdit, 3, 1);
    grid->addWidget(m_browse, 3, 2);
    m_prefixEdit = edit(1076, 256);
    grid->addWidget(Label(QStringLiteral("File name &prefix:"), 1081, this), 4, 0);
    grid->addWidget(m_prefixEdit, 4, 1, 1, 2);
    layout->addLayout(grid);
    layout->addWidget(Label(QStringLiteral("Pictures are named <prefix><number>, e.g. A0612000.JPG."), 1084, this));
    m_separator1117 = Separator(1117, this);
    layout->addWidget(m_separator1117);

    m_moreSection = new QWidget(this);
    auto* more = new QVBoxLayout(m_moreSection);
    more->setContentsMargins(0, 0, 0, 0);
    m_commandLabel = Label(QStringLiteral("&Command line to run on every picture (%s is the picture file):"), 1119, m_moreSection);
    m_commandEdit = edit(1064, 260);
    // edit() makes the dialog the parent; moving the field into the section lets OnMoreLess hide
    // it with the rest.
    m_commandEdit->setParent(m_moreSection);
    m_overwriteBox = new QCheckBox(QStringLiteral("&Overwrite previous pictures (do not increment counter in file name)"),
                                   m_moreSection);
    m_overwriteBox->setObjectName(QStringLiteral("1116"));
    more->addWidget(m_commandLabel);
    more->addWidget(m_commandEdit);
    more->addWidget(m_overwriteBox);
    m_separator1118 = Separator(1118, m_moreSection);
    more->addWidget(m_separator1118);
    layout->addWidget(m_moreSection);

    m_status = Label(QString(), 1077, this);
    m_status->setTextFormat(Qt::PlainText);
    layout->addWidget(m_status);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("1075"));
    m_progress->setTextVisible(false);
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    layout->addWidget(m_progress);
    auto* info = new QHBoxLayout;
    m_warning = Label(QStringLiteral("WARNING: Time interval requested is too short"), 1107, this);
    m_warning->hide();
    m_countdown = Label(QString(), 1106, this);
    m_countdown->hide();
    info->addWidget(m_warning);
    info->addStretch();
    info->addWidget(m_countdown);
    layout->addLayout(info);

    auto* row = new QHBoxLayout;
    m_moreLess = new QPushButton(QStringLiteral("&Less"), this);
    m_moreLess->setObjectName(QStringLiteral("1115"));
    m_moreLess->setAutoDefault(false);
    m_ok = new QPushButton(QStringLiteral("&Start"), this);
    m_ok->setObjectName(QStringLiteral("1"));
    m_ok->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("2"));
    m_cancel->setAutoDefault(false);
    auto* help = new QPushButton(QStringLiteral("&Help"), this);
    help->setObjectName(QStringLiteral("1083"));
    help->setAutoDefault(false);
    row->addWidget(m_moreLess);
    row->addStretch();
    row->addWidget(m_ok);
    row->addWidget(m_cancel);
    row->addWidget(help);
    layout->addLayout(row);
    // Labels with "&" keys lead to their fields.
    const std::pair<int, QWidget*> buddies[] = {{1078, m_countEdit}, {1079, m_intervalEdit}, {1096, m_rotationBox},
                                                {1080, m_folderEdit}, {1081, m_prefixEdit}, {1119, m_commandEdit}};
    // Runs once all fields exist. findChild searches nested children too, so it also reaches label
    // 1119 inside the section.
    for (const auto& [id, field] : buddies)
        if (auto* label = findChild<QLabel*>(QString::number(id))) label->setBuddy(field);
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    connect(m_browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
    connect(help, &QPushButton::clicked, this, [this] { OnHelp(); });
    connect(m_moreLess, &QPushButton::clicked, this, [this] { OnMoreLess(); });
    // Comes last because it fills the widgets made above and may toggle the section. A constructor
    // cannot return a refusal, so the result is kept for exec().
    m_initOk = OnInitDialog();
}

// The timer's callback captures this dialog, so ticks have to end before its members go.
CAutoTakeDlg::~CAutoTakeDlg() { m_timer->Stop(); }

// When initialisation failed, the user has already seen a message, and the dialog is never shown.
int CAutoTakeDlg::exec() {
    if (!m_initOk) return QDialog::Rejected;
    return QDialog::exec();
}

// Loads the stored settings into members and widgets, then asks the camera for its picture type.
// An unsupported type or an exception returns false, which makes exec() refuse.
bool CAutoTakeDlg::OnInitDialog() {
    m_count = 1;
    m_interval = 1;
    CRegKeyHolder key;
    std::uint32_t mode = 0, same = 0;
    if (!key.ReadDword("WebCamMode", mode)) mode = 0;
    if (!key.ReadDword("CheckSameFileName", same)) same = 0;
    m_more = mode != 0;
    m_command = key.ReadString("WebCamApp");
    m_overwrite = same != 0;
    m_folder = key.ReadString("LastAutoTakePicsDir");
    if (m_folder.empty()) m_folder = MyDocumentsPath();
    // The spin boxes already stand at 1, raised by their range before the signals were connected,
    // so setValue(1) reports no change and the fields need their text set here.
    m_countEdit->setText(QStringLiteral("1"));
    m_intervalEdit->setText(QStringLiteral("1"));
    m_countSpin->setValue(1);
    m_intervalSpin->setValue(1);
    m_rotationBox->setCurrentIndex(0);
    m_folderEdit->setText(QString::fromStdString(m_folder));
    m_prefixEdit->setText(QString::fromStdString(m_prefix));
    m_commandEdit->setText(QString::fromStdString(m_command));
    m_overwriteBox->setChecked(m_overwrite);
    try {
        const int type = m_camera->GetPictureType();
        if (type == 1) {
            m_extension = ".JPG";
        } else if (type == 2) {
            m_extension = ".TIF";
        } else {
            zel::forms::messageBox(QStringLiteral("Unsupported image format. Only JPEG and TIFF are currently supported."),
                                   QStringLiteral("Dravik"), 16, this);
            return false;
        }
    } catch (...) {
        Report(std::current_exception());
        return false;
    }
    m_sectionHeight = m_moreSection->sizeHint().height();
    // The widgets are built in the expanded form. Setting m_more to true first makes the toggle in
    // OnMoreLess end at false, with the section hidden and the button reading "More".
    if (!m_more) {
        m_more = true;
        OnMoreLess();
    }
    return true;
}

// Both numbers are checked before any member is stored, so a refused entry leaves the earlier
// values whole. Empty or non-numeric text fails the conversion and is refused like a number out of
// range.
bool CAutoTakeDlg::TakeValues() {
    bool ok = false;
    const qlonglong count = m_countEdit->text().trimmed().toLongLong(&ok);
    if (!ok || count < 1 || count > 999999) {
        zel::forms::messageBox(QStringLiteral("Please enter an integer between 1 and 999999."), QStringLiteral("Dravik"), 48, this);
        m_countEdit->setFocus();
        return false;
    }
    const qlonglong interval = m_intervalEdit->text().trimmed().toLongLong(&ok);
    if (!ok || interval < 1 || interval > 9999999) {
        zel::forms::messageBox(QStringLiteral("Please enter an integer between 1 and 9999999."), QStringLiteral("Dravik"), 48, this);
        m_intervalEdit->setFocus();
        return false;
    }
    m_count = static_cast<int>(count);
    m_interval = static_cast<int>(interval);
    m_folder = m_folderEdit->text().toStdString();
    m_prefix = m_prefixEdit->text().toStdString();
    m_command = m_commandEdit->text().toStdString();
    m_overwrite = m_overwriteBox->isChecked();
    return true;
}

// Handlers may run inside this call, so m_state can differ afterwards; MayOverwrite and the end of
// OnTimer test it again for that reason.
void CAutoTakeDlg::Pump() { m_view->GetDocument()->PumpMessages(); }

// Queuing makes OnTimer start from the event loop instead of inside its caller, so retries and
// late pictures do not nest, and clicks get their turn in between.
void CAutoTakeDlg::PostTimer() {
    QPointer<CAutoTakeDlg> self(this);
    QMetaObject::invokeMethod(this, [self] { if (self) self->OnTimer(); }, Qt::QueuedConnection);
}

// The command field and the overwrite box are not in this list. Changes to them reach the members
// only when OnOK calls TakeValues.
void CAutoTakeDlg::EnableInputs(bool on) {
    for (QWidget* w : std::initializer_list<QWidget*>{m_countEdit, m_countSpin, m_intervalEdit, m_intervalSpin, m_folderEdit,
                                                      m_browse, m_prefixEdit, m_rotationBox, m_moreLess})
        w->setEnabled(on);
    for (int id : {1078, 1079, 1080, 1081, 1084, 1096})
        if (auto* label = findChild<QLabel*>(QString::number(id))) label->setEnabled(on);
}

// Returns the path without extension: folder "/pics", prefix "A0612" and number 7 give
// "/pics/A0612007". Three digits are a minimum, so number 1000 is written in full. MayOverwrite
// appends m_extension itself, while OnSave and RunCommandLine receive the bare name.
std::string CAutoTakeDlg::NumberedName(int number) const {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%03d", number);
    return m_folder + "/" + m_prefix + digits;
}

// Applies a state at once, so it must not be called while m_inPicture is set; clicks go through
// RequestState where that is possible. Entering kRunning starts no timer: the caller has to follow
// with PostTimer.
void CAutoTakeDlg::SetState(State state) {
    m_state = state;
    m_ok->setEnabled(true);
    m_cancel->setEnabled(true);
    switch (state) {
    case kIdle:
        m_timer->Stop();
        m_ok->setText(QStringLiteral("&Start"));
        m_cancel->setText(QStringLiteral("Cancel"));
        m_status->clear();
        EnableInputs(true);
        m_progress->setValue(0);
        m_countdown->clear();
        m_countdown->hide();
        break;
    case kRunning:
        m_ok->setText(QStringLiteral("Stop"));
        m_cancel->setText(QStringLiteral("Pause"));
        // Makes a picture due immediately, both at the start and after Continue, instead of
        // catching up on the time spent paused.
        m_next = NowMs();
        break;
    case kPaused:
        m_timer->Stop();
        m_ok->setText(QStringLiteral("Stop"));
        m_cancel->setText(QStringLiteral("Continue"));
        m_countdown->clear();
        m_countdown->hide();
        break;
    default:
        break;
    }
    // Any parked request is settled by now; leaving it would apply it again after the next
    // picture.
    m_pending = kNone;
    Pump();
}

// During a picture, both buttons are disabled until SetState enables them again, so the first
// request stands.
void CAutoTakeDlg::RequestState(State state) {
    if (m_inPicture) {
        m_pending = state;
        m_ok->setEnabled(false);
        m_cancel->setEnabled(false);
    } else {
        SetState(state);
    }
}

// Looks for existing files among the names the run will use, at most the first 100, so a large
// count does not hold up the start. It also returns false when the run was stopped during the
// search.
bool CAutoTakeDlg::MayOverwrite() {
    for (int i = 0; i < m_count && i < 100 && m_state == kRunning; ++i) {
        // When overwriting, each picture is saved as number 0, so only that name matters.
        if (m_overwrite && i > 0) break;
        const std::string candidate = NumberedName(i) + m_extension;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return true;
        Pump();
    }
    return false;
}

void CAutoTakeDlg::OnOK() {
    if (!TakeValues()) return;
    // The same button reads Stop while running or paused. A pause has no picture under way, so
    // that case can call SetState directly.
    if (m_state == kRunning) {
        RequestState(kIdle);
        return;
    }
    if (m_state == kPaused) {
        SetState(kIdle);
        return;
    }
    CKorTakeDoc* doc = m_view->GetDocument();
    if (doc->IsBusy() || doc->InCameraCall()) return;
    m_folder = TrimTrailingSeparator(m_folder);
    m_folderEdit->setText(QString::fromStdString(m_folder));
    if (!EnsureTargetFolder(this, m_folderEdit, m_folder)) return;
    m_rotation = m_rotationBox->currentIndex();
    m_ok->setText(QStringLiteral("Stop"));
    EnableInputs(false);
    Pump();
    // Five steps per picture plus one for the start: 3 pictures give a range up to 16, and the bar
    // goes 1, 6, 11, 16.
    m_progress->setRange(0, 5 * m_count + 1);
    m_progress->setValue(1);
    // Must come before MayOverwrite, whose loop runs only in kRunning. No OnTimer call is queued
    // yet, so no picture is taken before the question is answered.
    SetState(kRunning);
    if (MayOverwrite() &&
        zel::forms::messageBox(QStringLiteral("This may overwrite one or more files.\n\nContinue?"), QStringLiteral("Dravik"),
                               1 | 32, this) != 1) {
        SetState(kIdle);
        return;
    }
    m_done = 0;
    m_failures = 0;
    CRegKeyHolder key;
    key.WriteString("LastAutoTakePicsDir", m_folder);
    key.WriteDword("WebCamMode", m_more ? 1 : 0);
    if (m_more) {
        key.WriteString("WebCamApp", m_command);
        key.WriteDword("CheckSameFileName", m_overwrite ? 1 : 0);
    }
    // If Stop was pressed during the search, the state is idle by now and OnTimer returns without
    // doing anything.
    PostTimer();
}

void CAutoTakeDlg::OnCancel() {
    switch (m_state) {
    case kRunning: RequestState(kPaused); break;
    case kIdle: QDialog::reject(); break;
    case kPaused:
        SetState(kRunning);
        PostTimer();
        break;
    default: break;
    }
}

void CAutoTakeDlg::OnTimer() {
    // Drops calls that were queued before a stop or pause, and calls that arrive through Pump
    // while a picture is being handled.
    if (m_state != kRunning || m_inPicture) return;
    const std::int64_t now = NowMs();
    if (now < m_next) {
        // Rounds up to whole seconds for the display: 2500 ms left shows 3, and 400 ms left shows
        // 1.
        m_countdown->setText(QString::number((m_next - now) / 1000 + 1));
        m_countdown->show();
        if (!m_timer->IsRunning()) m_timer->Start(100);
        return;
    }
    m_countdown->hide();
    m_inPicture = true;
    m_timer->Stop();
    // Clears the flag on every way out. The exits below also clear it by hand first, because
    // SetState pumps messages, and a click handled there with the flag still set would be parked
    // with nothing left to apply it.
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{m_inPicture};
    try {
        if (!m_camera->IsReady()) {
            m_inPicture = false;
            PictureFailure("Camera is not ready.\n\nTry increasing the time interval.", nullptr);
            return;
        }
        char status[600];
        // Counting starts at 1 for the reader but at 0 in the name: the first of 5 shows "Picture
        // 1 of 5" with number 000.
        std::snprintf(status, sizeof status, "Picture %d of %d    (%s%03d%s)", m_done + 1, m_count, m_prefix.c_str(), m_done,
                      m_extension.c_str());
        m_status->setText(QString::fromStdString(status));
        if (!m_view->OnTakePicture()) {
            m_inPicture = false;
            PictureFailure("Some error happened when taking picture. Aborting.", nullptr);
            return;
        }
        Pump();
        if (m_rotation == 1) m_view->OnRotateClockwise();
        if (m_rotation == 2) m_view->OnRotateCounterclockwise();
        const std::string name = NumberedName(m_overwrite ? 0 : m_done);
        if (!m_view->OnSave(name.c_str(), kHeldUnsaved)) {
            // The picture already left the card: the run stops before another one does.
            m_inPicture = false;
            SetState(kIdle);
            return;
        }
        Pump();
        if (m_more && !m_command.empty()) m_view->RunCommandLine(m_command, name, m_overwrite);
        ++m_done;
        m_progress->setValue(5 * m_done + 1);
        // Only failures in a row count towards the limit in PictureFailure.
        m_failures = 0;
        if (m_done >= m_count) {
            m_inPicture = false;
            m_timer->Stop();
            accept();
            return;
        }
    } catch (...) {
        m_inPicture = false;
        PictureFailure(nullptr, std::current_exception());
        return;
    }
    m_inPicture = false;
    // Adds to the planned time, not to the present one, so time spent on a picture does not
    // stretch the interval. The 64-bit cast is needed because the longest interval, 9999999 s, is
    // 9999999000 ms and exceeds a 32-bit int.
    m_next += static_cast<std::int64_t>(m_interval) * 1000;
    Pump();
    // Applies a Stop or Pause that was clicked while the picture was being handled.
    if (m_pending != kNone) {
        SetState(m_pending);
        return;
    }
    if (m_state != kRunning) return;
    // With a 1 s interval and a picture that took 3 s, m_next is already 2 s past: the warning
    // appears and the next picture follows without waiting.
    if (NowMs() < m_next) {
        m_warning->hide();
        m_timer->Start(100);
    } else {
        m_warning->show();
        PostTimer();
    }
}

// Retries at once for nine failures in a row and pauses on the tenth. m_done is not advanced, so a
// retry uses the same number. Callers pass either a message or an exception and clear m_inPicture
// first.
void CAutoTakeDlg::PictureFailure(const char* message, std::exception_ptr error) {
    ++m_failures;
    if (m_failures < 10) {
        m_next = NowMs();
        // A waiting Stop or Pause takes precedence over another retry.
        if (m_pending != kNone) {
            SetState(m_pending);
            return;
        }
        PostTimer();
        return;
    }
    if (message) zel::forms::messageBox(QString::fromUtf8(message), QStringLiteral("Dravik"), 16, this);
    SetState(kPaused);
    // Gives Continue a fresh set of ten attempts.
    m_failures = 0;
    if (error) Report(error);
}

void CAutoTakeDlg::OnBrowse() {
    m_folder = m_folderEdit->text().toStdString();
    const QString chosen = zel::forms::browseForFolder(this, QStringLiteral("Select folder where pictures will be saved"),
                                                       QString::fromStdString(m_folder));
    // An empty result means no folder was chosen, so the field keeps its text.
    if (chosen.isEmpty()) return;
    m_folder = chosen.toStdString();
    m_folderEdit->setText(chosen);
}

void CAutoTakeDlg::OnHelp() { ShowHelp(this, "Dravik.htm#AUTO_TAKE"); }

void CAutoTakeDlg::OnMoreLess() {
    m_more = !m_more;
    m_moreLess->setText(m_more ? QStringLiteral("&Less") : QStringLiteral("&More"));
    m_moreSection->setVisible(m_more);
    // The window grows and shrinks by the section's height.
    adjustSize();
}

// Does nothing without a camera. The dialog lives on the stack and uses the document's camera
// pointer for as long as exec() runs; the result is not needed, since the pictures are saved
// during the run.
void CKorTakeView::OnAutoTake() {
    if (!m_doc->GetCamera()) return;
    CAutoTakeDlg dialog(m_doc->GetCamera(), this);
    dialog.exec();
}

}  // namespace dravik
