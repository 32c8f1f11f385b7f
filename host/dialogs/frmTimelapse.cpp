/*
 * Builds the timelapse window from twip positions and converts between its text boxes and date
 * values. The constructor creates the controls with resource numbers as captions, has the real
 * texts loaded, then fits the sizes and fills in the dates. The table boxes_ drives the checking:
 * a box reaching its full length (boxChanged) and a box losing the focus (eventFilter) both end in
 * checkBox. Two flags, boolLoading_ and rewriting_, keep text written by the code from being taken
 * for typing. The buttons end the dialog through accept or reject, with boolCancel set beforehand.
 */
#include "frmTimelapse.h"

#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "CUserErr.h"
#include "DialogSupport.h"
#include "FormsRuntime.h"
#include "WindowHandlers.h"
#include "automation/AutomationDate.h"

using zel::dialogs::place;
using zel::settingstexts::BoxKind;

namespace {

// A null name leaves the label without an object name, as for the separators between boxes.
QLabel* label(QWidget* parent, const char* name, const char* text, double left, double top) {
  auto* l = new QLabel(text, parent);
  if (name) l->setObjectName(name);
  place(l, left, top);
  return l;
}

QCheckBox* check(QWidget* parent, const char* name, const char* caption, double left, double top) {
  auto* c = new QCheckBox(caption, parent);
  c->setObjectName(name);
  place(c, left, top);
  return c;
}

// A negative index marks a single box and sets no "index" property; boxes of a row carry their
// position from 0.
QLineEdit* box(QWidget* parent, const char* name, int index, double left, double top, double width) {
  auto* t = new QLineEdit(parent);
  t->setObjectName(name);
  if (index >= 0) t->setProperty("index", index);
  place(t, left, top, width, 315);
  return t;
}

}  // namespace

frmTimelapse::frmTimelapse(zel::CUserErr& err, QWidget* owner, zel::Clock& clock)
    : QDialog(owner), err_(err), clock_(clock) {
  setObjectName("frmTimelapse");
  setProperty("borderStyle", 4);
  setWindowFlags(Qt::Dialog | Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowTitle("138");
  zel::forms::setTag(this, "138");
  setModal(true);

  auto* Frame1 = new QGroupBox("295", this);
  Frame1->setObjectName("Frame1");
  place(Frame1, 120, 240, 4095, 1455);
  chkIncludeCaptureTime = check(Frame1, "chkIncludeCaptureTime", "178", 120, 360);
  chkWebCam = check(Frame1, "chkWebCam", "217", 120, 720);
  chkLocalWebCam = check(Frame1, "chkLocalWebCam", "194", 360, 1080);
  chkLocalWebCam->setToolTip("195");

  auto* Frame2 = new QGroupBox("296", this);
  Frame2->setObjectName("Frame2");
  place(Frame2, 120, 1800, 4095, 4095);
  label(Frame2, "Label1", "139", 120, 360);
  txtInterval = box(Frame2, "txtInterval", -1, 120, 600, 855);

  // Month, day, year, hour, minute, second: "/", "/", blank, ":", ":" between them.
  const char* separators[5] = {"/", "/", "", ":", ":"};
  // Appends six boxes in the order that LoadTime and UnloadTime rely on, so a box's index is also
  // its place in the vector. A separator stands 45 twips past its box: the start month at 120 is
  // 375 wide, so its "/" goes to 540, before the day box at 660.
  auto dateRow = [&](Boxes& boxes, const char* name, const double lefts[6], double top) {
    for (int i = 0; i < 6; ++i) {
      // The year box is a little wider than 495 twips, so four digits show in any style.
      const double width = i == 2 ? 615 : 375;
      boxes.push_back(box(Frame2, name, i, lefts[i], top, width));
      if (i < 5 && *separators[i]) label(Frame2, nullptr, separators[i], lefts[i] + width + 45, top + 30);
    }
  };
  label(Frame2, "Label2", "297", 120, 960);
  const double startLefts[6] = {120, 660, 1200, 1860, 2400, 2940};
  dateRow(txtStartTime, "txtStartTime", startLefts, 1200);
  chkStopAt = check(Frame2, "chkStopAt", "298", 120, 1740);
  const double stopLefts[6] = {480, 1020, 1680, 2340, 2880, 3420};
  dateRow(txtStopTime, "txtStopTime", stopLefts, 2040);
  chkStopAfter = check(Frame2, "chkStopAfter", "299", 120, 2520);
  txtStopAfterPhotos = box(Frame2, "txtStopAfterPhotos", -1, 480, 2835, 615);
  label(Frame2, "Label7", "301", 1200, 2880);
  label(Frame2, "Label12", "300", 120, 3300);
  txtPeriodStart = {box(Frame2, "txtPeriodStart", 0, 480, 3600, 375), box(Frame2, "txtPeriodStart", 1, 1020, 3600, 375)};
  label(Frame2, nullptr, ":", 900, 3630);
  label(Frame2, "Label14", "302", 1500, 3630);
  txtPeriodStop = {box(Frame2, "txtPeriodStop", 0, 1800, 3600, 375), box(Frame2, "txtPeriodStop", 1, 2400, 3600, 375)};
  label(Frame2, nullptr, ":", 2220, 3630);

  const char* captions[2] = {"140", "141"};
  const double lefts[2] = {840, 2160};
  for (int i = 0; i < 2; ++i) {
    auto* b = new QPushButton(captions[i], this);
    b->setObjectName("cmdAction");
    b->setProperty("index", i);
    zel::forms::setTag(b, captions[i]);
    // With auto-default off, button 0 stays the default even while the other button has the focus.
    b->setDefault(i == 0);
    b->setAutoDefault(false);
    place(b, lefts[i], 6000, 1215, 375);
    connect(b, &QPushButton::clicked, this, [this, i] { cmdAction_Click(i); });
    cmdAction[i] = b;
  }
  // At 15 twips per pixel this gives 288 x 430 pixels. The size is fixed, so widenToTexts has to
  // set it anew when the texts need more room.
  setFixedSize(static_cast<int>(4320 / zel::forms::twipsPerPixelX(this)),
               static_cast<int>(6450 / zel::forms::twipsPerPixelY(this)));

  // Where the focus goes from a full box that passed its check.
  const BoxKind dateKinds[6] = {BoxKind::Month, BoxKind::Day, BoxKind::Year, BoxKind::Hour, BoxKind::Minute, BoxKind::Second};
  // Each entry holds the address of a member vector and plain box pointers, so the table is filled
  // only after all rows exist. The last start box leads on to the first stop box; a null next
  // leaves the focus where it is.
  for (int i = 0; i < 6; ++i) {
    boxes_.push_back({txtStartTime[i], {&txtStartTime, i, dateKinds[i], "frmTime.txtStartTime",
                                        i < 5 ? txtStartTime[i + 1] : txtStopTime[0]}});
    boxes_.push_back({txtStopTime[i], {&txtStopTime, i, dateKinds[i], "frmTime.txtStopTime",
                                       i < 5 ? txtStopTime[i + 1] : nullptr}});
  }
  boxes_.push_back({txtPeriodStart[0], {&txtPeriodStart, 0, BoxKind::PeriodHour, "frmTime.txtPeriodStart", txtPeriodStart[1]}});
  boxes_.push_back({txtPeriodStart[1], {&txtPeriodStart, 1, BoxKind::PeriodMinute, "frmTime.txtPeriodStart", txtPeriodStop[0]}});
  boxes_.push_back({txtPeriodStop[0], {&txtPeriodStop, 0, BoxKind::PeriodHour, "frmTime.txtPeriodStop", txtPeriodStop[1]}});
  boxes_.push_back({txtPeriodStop[1], {&txtPeriodStop, 1, BoxKind::PeriodMinute, "frmTime.txtPeriodStop", nullptr}});
  for (auto& [b, i] : boxes_) {
    b->installEventFilter(this);
    // A plain pointer copy for the lambda to capture by value, so the connection does not depend
    // on the table entry.
    QLineEdit* edit = b;
    connect(edit, &QLineEdit::textChanged, this, [this, edit] { boxChanged(edit); });
  }
  // These two are not in boxes_, so they get no full-length check. The filter selects their text
  // on focus, and checks txtInterval through checkInterval.
  txtInterval->installEventFilter(this);
  txtStopAfterPhotos->installEventFilter(this);
  connect(chkWebCam, &QCheckBox::stateChanged, this, [this] {
    // Disabling does not clear the tick of chkLocalWebCam, so that tick counts only together with
    // chkWebCam.
    zel::runHandler(err_, "frmTimelapse.chkWebCam_Click", [&] { chkLocalWebCam->setEnabled(chkWebCam->isChecked()); });
  });

  zel::runHandler(err_, "frmTimelapse.Form_Load", [&] {
    err_.LoadResStringsForm(this);
    // Labels and check boxes take the size of their texts.
    for (QLabel* l : findChildren<QLabel*>()) l->adjustSize();
    for (QCheckBox* c : findChildren<QCheckBox*>()) c->adjustSize();
    // Must follow the size adjustments above, since it measures the finished label and check box
    // widths.
    widenToTexts();
    boolCancel = false;
    // The clock is read once, so the stop time is exactly one day (1.0) after the start time.
    const double now = clock_.now();
    LoadTime(txtStartTime, zel::Date{now});
    LoadTime(txtStopTime, zel::Date{now + 1});
  });
}

void frmTimelapse::widenToTexts() {
  // The frames were drawn for a narrower font: a text that would run past its frame's inner
  // edge (the margin the frame keeps on the left) widens both frames and the window, and the
  // buttons stay in the middle.
  const int margin = static_cast<int>(120 / zel::forms::twipsPerPixelX(this));
  const auto frames = findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly);
  int grow = 0;
  // Child positions are relative to their frame, so only direct children compare with its width.
  // With a margin of 8 and a frame of 273 pixels, a text whose right() is 279 gives 279 + 1 + 8 -
  // 273 = 15: frames and window grow by 15, the buttons move by 7.
  for (QGroupBox* frame : frames)
    for (QWidget* c : frame->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      grow = std::max(grow, c->geometry().right() + 1 + margin - frame->width());
  if (grow <= 0) return;
  for (QGroupBox* frame : frames) frame->resize(frame->width() + grow, frame->height());
  for (QPushButton* b : cmdAction) b->move(b->x() + grow / 2, b->y());
  setFixedSize(width() + grow, height());
}

// Returns null for a control outside the table, which the callers take as "no such check". The
// pointer goes into boxes_ and stays valid because only the constructor adds entries.
const frmTimelapse::BoxInfo* frmTimelapse::info(QObject* box) const {
  for (const auto& [b, i] : boxes_)
    if (b == box) return &i;
  return nullptr;
}

void frmTimelapse::LoadTime(const Boxes& txt, zel::Date dateTime) {
  // Each text written below has its box's full length, so without the flag boxChanged would check
  // it and move the focus along the row.
  boolLoading_ = true;
  zel::runHandler(err_, "frmTime.LoadTime", [&] {
    const auto p = zel::AutomationDate::toParts(dateTime.days);
    const int values[6] = {p.month, p.day, p.year, p.hour, p.minute, p.second};
    for (int i = 0; i < 6; ++i) txt.at(i)->setText(QString::asprintf(i == 2 ? "%04d" : "%02d", values[i]));
  });
  // Cleared also after an error, so the boxes' own checks keep working afterwards.
  boolLoading_ = false;
}

void frmTimelapse::LoadShortTimeFromString(const Boxes& txt, const std::string& sHHMM) {
  boolLoading_ = true;
  zel::runHandler(err_, "frmTime.LoadShortTimeFromString", [&] {
    const auto t = zel::settingstexts::ParseShortTime(sHHMM);
    // Raised before either box is written, so a refused string leaves both texts as they were.
    if (t.error) err_.Raise(t.error, "", "", "", 0, zel::dialogs::messageData(sHHMM));
    txt.at(0)->setText(QString::fromStdString(t.hours));
    txt.at(1)->setText(QString::fromStdString(t.minutes));
  });
  boolLoading_ = false;
}

zel::Date frmTimelapse::UnloadTime(const Boxes& txt) {
  zel::Date out;
  zel::runHandler(err_, "frmTime.UnloadTime", [&] {
    std::array<std::string, 6> parts;
    for (int i = 0; i < 6; ++i) parts[i] = txt.at(i)->text().toStdString();
    const auto d = zel::settingstexts::DateFromBoxes(parts);
    // Reports the year text, parts[2], with the error. The last test takes every other nonzero
    // code as an overflow, so the specific codes must come first.
    if (d.error == 1018) err_.Raise(1018, "", "", "", 0, zel::dialogs::messageData(parts[2]));
    if (d.error == 13) throw zel::ErrorRecord::typeMismatch();
    if (d.error) throw zel::ErrorRecord::overflow();
    out.days = d.days;
  });
  return out;
}

zel::Date frmTimelapse::UnloadShortTime(const Boxes& txt) {
  zel::Date out;
  zel::runHandler(err_, "frmTime.UnloadShortime", [&] {
    const double h = zel::Variant(txt.at(0)->text().toStdString()).toDouble();
    const double m = zel::Variant(txt.at(1)->text().toStdString()).toDouble();
    // The whole part of now is today's midnight, and the time is added as a fraction of a day:
    // 13:30 gives 13/24 + 30/1440 = 0.5625. No range is checked here; hour 24 would give the next
    // midnight.
    out.days = std::floor(clock_.now()) + h / 24.0 + m / 1440.0;
  });
  return out;
}

// Joins the texts as they stand, without padding: "7" and "05" give "7:05".
std::string frmTimelapse::UnloadShortTimeAsString(const Boxes& txt) {
  std::string out;
  zel::runHandler(err_, "frmTime.UnloadShorTimeAsString",
                  [&] { out = txt.at(0)->text().toStdString() + ":" + txt.at(1)->text().toStdString(); });
  return out;
}

// Returns true when the box passes or has no entry in the table. ok is set last, so an error
// raised on the way leaves it false.
bool frmTimelapse::checkBox(QLineEdit* box) {
  const BoxInfo* i = info(box);
  if (!i) return true;
  bool ok = false;
  zel::runHandler(err_, (std::string(i->procedure) + "_Validate").c_str(), [&] {
    const std::string text = box->text().toStdString();
    const auto r = zel::settingstexts::CheckBox(i->kind, text);
    if (r.error) err_.Raise(r.error, "", "", "", 0, zel::dialogs::messageData(text));
    if (box->text() != QString::fromStdString(r.text)) {
      // Padding "7" to "07" makes the box full and fires textChanged; the flag stops boxChanged
      // from running this check again and moving the focus.
      rewriting_ = true;
      box->setText(QString::fromStdString(r.text));
      rewriting_ = false;
    }
    ok = true;
  });
  return ok;
}

bool frmTimelapse::checkInterval() {
  bool ok = false;
  zel::runHandler(err_, "frmTimelapse.txtInterval_Validate", [&] {
    // A nonzero result means the interval is refused.
    if (zel::settingstexts::CheckInterval(txtInterval->text().toStdString()))
      err_.Raise(1004, "frmTimeLapse.txtInterval_Validate");
    ok = true;
  });
  return ok;
}

void frmTimelapse::boxChanged(QLineEdit* box) {
  if (boolLoading_ || rewriting_) return;
  const BoxInfo* i = info(box);
  if (!i) return;
  // Typing "12" as a month does nothing at "1" and runs the check at "2". A shorter text waits
  // until the box loses the focus.
  const int full = i->kind == BoxKind::Year ? 4 : 2;
  if (box->text().size() != full) return;
  if (checkBox(box) && i->next) i->next->setFocus(Qt::TabFocusReason);
}

bool frmTimelapse::eventFilter(QObject* o, QEvent* e) {
  auto* edit = qobject_cast<QLineEdit*>(o);
  // The selection is delayed by one turn of the event loop, because the mouse press that brought
  // the focus would otherwise place the cursor and clear it.
  if (edit && e->type() == QEvent::FocusIn) {
    // Getting the focus selects the whole text.
    QTimer::singleShot(0, edit, [edit] { edit->selectAll(); });
  } else if (edit && e->type() == QEvent::FocusOut && isVisible()) {
    // A box is checked when the user leaves it for another control of this dialog (not when
    // another window, such as the error dialog, takes the focus); a refused text keeps the
    // focus in the box.
    const auto reason = static_cast<QFocusEvent*>(e)->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
      bool ok = true;
      if (edit == txtInterval) ok = checkInterval();
      else if (info(edit)) ok = checkBox(edit);
      // The focus is still moving to the other control during this event, so it is taken back only
      // once the event loop runs again.
      if (!ok) QTimer::singleShot(0, edit, [edit] { edit->setFocus(Qt::OtherFocusReason); });
    }
  }
  return QDialog::eventFilter(o, e);
}

void frmTimelapse::cmdAction_Click(int index) {
  zel::runHandler(err_, "frmTimelapse.cmdAction_Click", [&] {
    // Cancel is handled before the interval is read, so an unreadable interval cannot keep the
    // dialog open.
    if (index == 1) {
      boolCancel = true;
      QDialog::reject();
      return;
    }
    const std::int32_t interval = zel::Variant(txtInterval->text().toStdString()).toI4();
    // Asks only when the capture time counts into a short interval: 59 with the box ticked asks,
    // 60 does not. Answer 7 returns to the interval box and leaves the dialog open; other answers
    // go on to accept.
    if (interval < 60 && chkIncludeCaptureTime->isChecked()) {
      const int answer = zel::forms::messageBox(QString::fromStdString(err_.GetStringResource(188)),
                                                QApplication::applicationName(), 4, this);
      if (answer == 7) {
        txtInterval->setFocus();
        return;
      }
    }
    // Reset here because an earlier cancel of the same dialog object leaves it true.
    boolCancel = false;
    accept();
  });
}

void frmTimelapse::reject() {
  // Set before the base call, which hides the dialog and ends a running exec(), so the caller
  // already finds the flag.
  boolCancel = true;
  QDialog::reject();
}
