/*
 * Builds the modal camera information window in code and answers its three buttons. The
 * constructor creates the controls with numbers as captions, lays them out and, as its last step,
 * has the strings loaded and puts the camera's clock on show. The other fields stay blank for the
 * opener to fill. cmdAction_Click and reject set Cancel before the dialog ends, so the opener can
 * read it afterwards to learn whether the edits are to be written back.
 */
#include "frmViewCameraInfo.h"

#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "CApplication.h"
#include "CUserErr.h"
#include "FormsRuntime.h"
#include "WindowHandlers.h"
#include "automation/AutomationDate.h"

frmViewCameraInfo::frmViewCameraInfo(zel::CUserErr& err, zel::CApplication& app, QWidget* owner, zel::Clock& clock)
    : QDialog(owner), err_(err), app_(app), clock_(clock) {
  setObjectName("frmViewCameraInfo");
  setProperty("borderStyle", 3);
  setWindowTitle("271");
  zel::forms::setTag(this, "271");
  setModal(true);

  auto edit = [this](const char* name) {
    auto* e = new QLineEdit(this);
    e->setObjectName(name);
    return e;
  };
  auto label = [this](const char* name, const char* caption) {
    auto* l = new QLabel(caption, this);
    l->setObjectName(name);
    return l;
  };
  txtCameraTimeout = edit("txtCameraTimeout");
  txtCameraTimeoutHost = edit("txtCameraTimeoutHost");
  txtCameraTimeoutLCD = edit("txtCameraTimeoutLCD");
  txtCameraID = edit("txtCameraID");
  sldrLCDBrightness = new QSlider(Qt::Horizontal, this);
  sldrLCDBrightness->setObjectName("sldrLCDBrightness");
  sldrLCDBrightness->setRange(1, 7);
  sldrLCDBrightness->setSingleStep(1);
  sldrLCDBrightness->setPageStep(3);
  sldrLCDBrightness->setTickInterval(1);
  sldrLCDBrightness->setTickPosition(QSlider::TicksBelow);

  const char* captions[3] = {"269", "270", "385"};
  for (int i = 0; i < 3; ++i) {
    auto* b = new QPushButton(captions[i], this);
    b->setObjectName("cmdAction");
    b->setProperty("index", i);
    zel::forms::setTag(b, captions[i]);
    // Auto-default is switched off because QDialog would otherwise make a focused button the
    // default, and Enter would then press that one instead of button 0.
    b->setDefault(i == 0);
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, [this, i] { cmdAction_Click(i); });
    cmdAction[i] = b;
  }

  auto* grid = new QGridLayout;
  grid->addWidget(label("lblCameraTimeout", "266"), 0, 0);
  grid->addWidget(txtCameraTimeout, 1, 0);
  grid->addWidget(label("lblCameraTimeoutHost", "267"), 0, 1);
  grid->addWidget(txtCameraTimeoutHost, 1, 1);
  grid->addWidget(label("lblCameraTimeoutLCD", "268"), 0, 2);
  grid->addWidget(txtCameraTimeoutLCD, 1, 2);
  auto* side = new QVBoxLayout;
  side->addWidget(cmdAction[0]);
  side->addWidget(cmdAction[1]);
  side->addStretch();
  auto* top = new QHBoxLayout;
  top->addLayout(grid, 1);
  top->addLayout(side);

  auto* frame = new QGroupBox("393", this);
  frame->setObjectName("fraCameraTime");
  lblCameraTime = new QLabel(frame);
  lblCameraTime->setObjectName("lblCameraTime");
  auto* frameLayout = new QHBoxLayout(frame);
  frameLayout->addWidget(lblCameraTime, 1);
  // The button was created as a child of the dialog. The frame takes it over so that it is placed,
  // shown and hidden with the frame.
  cmdAction[2]->setParent(frame);
  frameLayout->addWidget(cmdAction[2]);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(label("lblCameraID", "265"));
  layout->addWidget(txtCameraID);
  layout->addWidget(label("lblLCDBrightness", "273"));
  layout->addWidget(sldrLCDBrightness);
  layout->addStretch();
  layout->addWidget(frame);
  // Integer arithmetic gives 298 by 280 pixels.
  resize(4470 / 15, 4620 / 15 - 28);

  // Comes last because the string loading takes the whole form, so the controls must exist. The
  // strings go before the clock: a camera that refuses its clock still leaves the captions loaded.
  zel::runHandler(err_, "frmViewCameraInfo.Form_Load", [&] {
    err_.LoadResStringsForm(this);
    lblCameraTime->setText(GeneralDate(app_.CameraTime().days));
  });
}

QString frmViewCameraInfo::GeneralDate(double date) {
  const auto p = zel::AutomationDate::toParts(date);
  const QLocale locale = QLocale::system();
  QStringList parts;
  // The whole part of the number is the day: 0.25 gives 06:00 without a date, 46000.0 a date
  // without a time, and 0 an empty text.
  if (std::trunc(date) != 0) parts << locale.toString(QDate(p.year, p.month, p.day), QLocale::ShortFormat);
  if (p.hour || p.minute || p.second) parts << locale.toString(QTime(p.hour, p.minute, p.second), QLocale::LongFormat);
  return parts.join(' ');
}

void frmViewCameraInfo::cmdAction_Click(int index) {
  zel::runHandler(err_, "frmViewCameraInfo.cmdAction_Click", [&] {
    switch (index) {
      case 0:
        Cancel = false;
        accept();
        break;
      case 1:
        Cancel = true;
        QDialog::reject();
        break;
      case 2:
        // At once; the window stays open and "Done" does not undo it.
        app_.CameraTime(zel::Date{clock_.now()});
        break;
    }
  });
}

// QDialog calls this for Esc and for the title-bar close. Cancel starts out false, so without the
// override a window closed that way would look to the opener like one confirmed with button 0.
void frmViewCameraInfo::reject() {
  Cancel = true;
  QDialog::reject();
}
