/*
 * Edits a copy of the camera's settings and writes it back on OK. SetSettings and SetCameraTime
 * fill the members first, OnInitDialog moves them into the controls, and every slider change goes
 * through OnHScroll, which reads the controls, snaps the power-down times and writes the texts
 * again. m_bExchanging is the flag they share: while it is set, slider signals caused by the code
 * itself are ignored. The clock runs separately on a timer, which each way of closing the dialog
 * stops.
 */
#include "CCameraSettingsDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSlider>
#include <cstdio>

#include "CProgressDlg.h"
#include "Camera/CameraTime.h"
#include "ErrorReport.h"
#include "Image/CComException.h"
#include "Util.h"
#include "Win32/CException.h"
#include "Win32/CResourceLibrary.h"
#include "Win32/UResource.h"

namespace {
constexpr UINT kClockTimer = 1107;
// Runs parallel to kDateFormatCodes: entry i is the text for code i. The code travels as the combo
// item's data, so the order of the list can change without changing what is written to the camera.
constexpr unsigned kDateFormatStrings[] = {0x351, 0x34E, 0x34F, 0x350};
constexpr int kDateFormatCodes[] = {0, 1, 2, 3};
constexpr UINT kLcdControls[] = {1070, 1071, 1058, 1072, 1021, 1073, 1062, 1074, 1056};
constexpr UINT kCompressionControls[] = {1108, 1109, 1110, 1081};

std::string Decimal(int v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", v);
    return buf;
}

// Qt keeps override cursors on a stack, so each set needs one restore; the destructor supplies it
// when an exception leaves the block too.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// A failure of a camera call: camera and serial-link errors through the application's
// reporter, anything else with its own box.
void ReportFailure(CException* e)
{
    if (const auto* com = dynamic_cast<const CComException*>(e))
        ReportComException(*com);
    else
        e->ReportError();
    // The exception is freed here, so a caller must not touch it after ReportFailure returns.
    e->Delete();
}
}  // namespace

CCameraSettingsDlg::CCameraSettingsDlg(QWidget* parent) : CDialog(0x95, parent, "CCameraSettingsDlg") {}

CCameraSettingsDlg::~CCameraSettingsDlg() = default;

// The scale is reversed: compression 1 gives position 4 and compression 4 gives position 1. A
// value outside 1 to 4 falls back to position 2.
int CCameraSettingsDlg::CompressionToPosition(int compression)
{
    return compression >= 1 && compression <= 4 ? 5 - compression : 2;
}

// Inverse of CompressionToPosition for 1 to 4, so position 2 gives compression 3; any other
// position gives 0.
int CCameraSettingsDlg::PositionToCompression(int position)
{
    return position >= 1 && position <= 4 ? 5 - position : 0;
}

// 45 leaves a remainder of 15 and goes down to 30, while 46 leaves 16 and goes up to 60.
int CCameraSettingsDlg::SnapPowerDown(int value)
{
    const int r = value % 30;
    return r > 15 ? value - r + 30 : value - r;
}

// Fills members only. Call it before the dialog opens, because the controls take their values from
// these members in OnInitDialog.
void CCameraSettingsDlg::SetSettings(const CameraSettings& settings)
{
    m_bHasCompression = settings.hasCompression;
    m_bHasLcd = settings.hasLcd;
    m_nCompressionPos = CompressionToPosition(settings.compression);
    m_strId = settings.id;
    m_nDateFormat = settings.lcdDateFormat;
    m_nLcdBrightness = settings.lcdBrightness;
    m_nFieldPowerDown = settings.fieldPowerDown;
    m_nAttachedPowerDown = settings.attachedPowerDown;
    m_nLcdPowerDown = settings.lcdPowerDown;
}

// Can also be called while the dialog is open, as OnSetClock does; the next timer tick shows the
// new time.
void CCameraSettingsDlg::SetCameraTime(long cameraTime) { m_clock = CameraTimeToTime(cameraTime); }

QSlider* CCameraSettingsDlg::Slider(UINT id) const { return qobject_cast<QSlider*>(GetDlgItem(id)); }

void CCameraSettingsDlg::DoDataExchange(bool save)
{
    // The old state is put back at the end rather than false, because OnInitDialog, OnHScroll and
    // OnDefaults run this exchange with the flag already set and need it to stay set.
    const bool was = m_bExchanging;
    m_bExchanging = true;
    auto text = [&](UINT id, std::string& value, int limit) {
        auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(id));
        if (!edit)
            return;
        edit->setMaxLength(limit);
        // Text is written only when it differs, since setText moves the cursor to the end and
        // clears the selection and the undo history.
        if (save)
            value = edit->text().toStdString();
        else if (edit->text().toStdString() != value)
            edit->setText(QString::fromStdString(value));
    };
    text(1012, m_strId, 31);
    text(1060, m_strFieldPowerDown, 3);
    text(1061, m_strAttachedPowerDown, 3);
    text(1062, m_strLcdPowerDown, 3);
    m_bExchanging = was;
}

BOOL CCameraSettingsDlg::OnInitDialog()
{
    m_bExchanging = true;
    CDialog::OnInitDialog();
    if (QSlider* s = Slider(1081)) {
        s->setSingleStep(1);
        s->setPageStep(1);
        s->setRange(2, 3);
        s->setValue(m_nCompressionPos);
    }
    if (!m_bHasCompression)
        for (UINT id : kCompressionControls)
            if (QWidget* w = GetDlgItem(id))
                w->setEnabled(false);
    if (m_nTimer == 0)
        m_nTimer = SetTimer(kClockTimer, 1000);
    ShowClock();
    if (QSlider* s = Slider(1058)) {
        s->setRange(1, 7);
        s->setSingleStep(1);
        s->setPageStep(1);
        s->setValue(m_nLcdBrightness);
    }
    if (auto* combo = qobject_cast<QComboBox*>(GetDlgItem(1021))) {
        for (int i = 0; i < 4; ++i)
            combo->addItem(QString::fromStdString(AfxLoadString(kDateFormatStrings[i])), kDateFormatCodes[i]);
        SelectDateFormat(m_nDateFormat);
    }
    struct PowerDown {
        UINT slider;
        int high;
        int* value;
        std::string* text;
    };
    const PowerDown sliders[] = {{1054, 180, &m_nFieldPowerDown, &m_strFieldPowerDown},
                                 {1055, 600, &m_nAttachedPowerDown, &m_strAttachedPowerDown},
                                 {1056, 180, &m_nLcdPowerDown, &m_strLcdPowerDown}};
    // The texts come from the members, not the sliders. A stored 45 is therefore shown as 45 until
    // a slider moves, when OnHScroll snaps all three values.
    for (const PowerDown& p : sliders) {
        *p.text = Decimal(*p.value);
        if (QSlider* s = Slider(p.slider)) {
            s->setRange(30, p.high);
            s->setSingleStep(30);
            s->setPageStep(30);
            s->setValue(*p.value);
        }
    }
    UpdateData(FALSE);
    if (!m_bHasLcd)
        for (UINT id : kLcdControls)
            if (QWidget* w = GetDlgItem(id))
                w->setEnabled(false);
    const std::pair<UINT, UINT> icons[] = {{1077, 191}, {1078, 193}};
    for (const auto& [control, icon] : icons)
        if (auto* label = qobject_cast<QLabel*>(GetDlgItem(control))) {
            label->setAlignment(Qt::AlignCenter);
            label->setPixmap(LoadIconResource(icon, 16, 0).pixmap(16, 16));
        }
    // Connected last, after the start values are in place, so filling the controls does not count
    // as a change by the user.
    for (UINT id : {1081u, 1058u, 1054u, 1055u, 1056u})
        if (QSlider* s = Slider(id))
            QObject::connect(s, &QSlider::valueChanged, this, [this] {
                if (!m_bExchanging)
                    OnHScroll();
            });
    m_bExchanging = false;
    return TRUE;
}

void CCameraSettingsDlg::SelectDateFormat(int code)
{
    auto* combo = qobject_cast<QComboBox*>(GetDlgItem(1021));
    if (!combo)
        return;
    combo->setCurrentIndex(combo->findData(code));  // -1: no item selected
}

void CCameraSettingsDlg::ShowClock()
{
    // The text stays empty when m_clock is 0 or below, which clears the field.
    std::string text;
    if (m_clock > 0) {
        const QDateTime local = QDateTime::fromSecsSinceEpoch(m_clock);
        const std::string date = QLocale().toString(local.date(), QLocale::ShortFormat).left(64).toStdString();
        char clock[128] = {};
        std::tm parts{};
        const std::time_t t = m_clock;
        const std::string format = AfxLoadString(0x2C2);
        // strftime returns 0 for an empty result or one that does not fit the buffer; the date is
        // then shown alone.
        if (localtime_r(&t, &parts) && std::strftime(clock, sizeof clock, format.c_str(), &parts) > 0)
            text = date + "  " + clock;
        else
            text = date + "  ";
    }
    if (GetDlgItemText(1042) != text)
        SetDlgItemText(1042, text);
}

void CCameraSettingsDlg::OnTimer(UINT)
{
    // Advances the camera's own time by one second per tick instead of reading the PC clock, so a
    // difference between the two stays visible.
    if (m_clock > 0)
        ++m_clock;
    ShowClock();
}

void CCameraSettingsDlg::OnHScroll()
{
    // setValue below emits valueChanged again when snapping moves a slider; without the flag that
    // would call this method from inside itself.
    m_bExchanging = true;
    // Typed text must be fetched before the UpdateData(FALSE) at the end, which would otherwise
    // replace a camera ID being edited with the old one.
    UpdateData(TRUE);
    if (QSlider* s = Slider(1081))
        m_nCompressionPos = s->value();
    if (QSlider* s = Slider(1058))
        m_nLcdBrightness = s->value();
    const std::tuple<UINT, int*, std::string*> sliders[] = {{1054, &m_nFieldPowerDown, &m_strFieldPowerDown},
                                                             {1055, &m_nAttachedPowerDown, &m_strAttachedPowerDown},
                                                             {1056, &m_nLcdPowerDown, &m_strLcdPowerDown}};
    for (const auto& [id, value, text] : sliders) {
        QSlider* s = Slider(id);
        if (!s)
            continue;
        s->setValue(SnapPowerDown(s->value()));
        *value = s->value();
        *text = Decimal(*value);
    }
    UpdateData(FALSE);
    m_bExchanging = false;
}

void CCameraSettingsDlg::OnButton(UINT id)
{
    if (id == 1053)
        OnSetClock();
    else if (id == 1057)
        OnDefaults();
}

void CCameraSettingsDlg::OnDefaults()
{
    m_bExchanging = true;
    // Keeps the camera ID the user has typed: it has no default, and the write back to the
    // controls below would overwrite it.
    UpdateData(TRUE);
    m_nCompressionPos = 2;
    if (QSlider* s = Slider(1081))
        s->setValue(2);
    m_nLcdBrightness = 4;
    if (QSlider* s = Slider(1058))
        s->setValue(4);
    m_nDateFormat = 2;
    SelectDateFormat(2);
    const std::pair<UINT, std::pair<int*, std::string*>> sliders[] = {
        {1054, {&m_nFieldPowerDown, &m_strFieldPowerDown}},
        {1055, {&m_nAttachedPowerDown, &m_strAttachedPowerDown}},
        {1056, {&m_nLcdPowerDown, &m_strLcdPowerDown}}};
    for (const auto& [id, member] : sliders) {
        *member.first = 180;
        *member.second = Decimal(180);
        if (QSlider* s = Slider(id))
            s->setValue(180);
    }
    UpdateData(FALSE);
    m_bExchanging = false;
}

void CCameraSettingsDlg::OnSetClock()
{
    if (!AskYesNo(0x132))
        return;
    try {
        // The cursor and the session guard live inside the try block, so both are already released
        // when the handler shows its message.
        WaitCursor wait;
        CCamSessionGuard guard(TRUE);
        UQLCamera::SetClockTime();
        // The time is read back from the camera, so the dialog shows what the camera now holds and
        // not what was sent.
        SetCameraTime(UQLCamera::GetClockTime());
    } catch (CException* e) {
        ReportFailure(e);
    }
}

void CCameraSettingsDlg::OnOK()
{
    UpdateData(TRUE);
    // With no date format chosen the previous value stays (the combo box's -1 would be
    // written to the camera as a format code).
    if (auto* combo = qobject_cast<QComboBox*>(GetDlgItem(1021)); combo && combo->currentIndex() >= 0)
        m_nDateFormat = combo->currentData().toInt();
    bool failed = false;
    {
        CProgressDlg progress(0x9B);
        progress.Create(this);
        progress.SetText(0x2D3);
        // The number of steps depends on the LCD: 6 with one, 3 without.
        progress.SetRange(0, m_bHasLcd ? 6 : 3);
        CameraSettings record;
        record.id = m_strId;
        record.lcdBrightness = m_nLcdBrightness;
        record.lcdDateFormat = m_nDateFormat;
        record.attachedPowerDown = m_nAttachedPowerDown;
        record.fieldPowerDown = m_nFieldPowerDown;
        record.lcdPowerDown = m_nLcdPowerDown;
        record.compression = PositionToCompression(m_nCompressionPos);
        try {
            UQLCamera::SetCallbacks(nullptr, nullptr, 0);
            UQLCamera::SetSetting(record);
        } catch (CException* e) {
            failed = true;
            ReportFailure(e);
        }
        // The progress window goes in either case, before the decision whether the dialog closes.
        if (progress.IsWindowCreated())
            progress.DestroyWindow();
    }
    // After a failed write the dialog stays open with its values and its clock still running, so
    // the user can try again or cancel.
    if (failed)
        return;
    KillClockTimer();
    EndDialog(1);
}

void CCameraSettingsDlg::KillClockTimer()
{
    // Clearing the id makes a second call harmless, and lets OnInitDialog start a new timer if the
    // dialog is opened again.
    if (m_nTimer != 0) {
        KillTimer(m_nTimer);
        m_nTimer = 0;
    }
}

void CCameraSettingsDlg::OnCancel()
{
    KillClockTimer();
    CDialog::OnCancel();
}

void CCameraSettingsDlg::OnClose()
{
    KillClockTimer();
    CDialog::OnCancel();
}

// Closing the window takes the same way out as Cancel: the timer stops and nothing is written to
// the camera.
void CCameraSettingsDlg::closeEvent(QCloseEvent* event)
{
    OnClose();
    event->accept();
}
