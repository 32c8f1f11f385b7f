/*
 * Shows how far a download has come and lets the user stop it. The constructor builds label, bar
 * and button with resource numbers as captions, then hands the finished form to
 * LoadResStringsForm. Each BeforeDownloadPic call updates the label, lets waiting events run and
 * then moves the bar. A click on the button is handled during that event pass, inside the
 * download's own call, and sets Abort on oApp.
 */
#include "frmDownloadProgress.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "CApplication.h"
#include "WindowHandlers.h"
#include "automation/SafeArray.h"

frmDownloadProgress::frmDownloadProgress(zel::CUserErr& err, QWidget* owner) : QDialog(owner), err_(err) {
  setObjectName("frmDownloadProgress");
  setProperty("borderStyle", 3);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setWindowTitle("230");
  lbl_ = new QLabel("231", this);
  lbl_->setObjectName("lbl");
  lbl_->setAlignment(Qt::AlignCenter);
  lbl_->setMinimumWidth(300);
  pb_ = new QProgressBar(this);
  pb_->setObjectName("pb");
  pb_->setValue(0);
  auto* cmdAction = new QPushButton("232", this);
  cmdAction->setObjectName("cmdAction");
  cmdAction->setDefault(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lbl_);
  layout->addWidget(pb_);
  layout->addWidget(cmdAction, 0, Qt::AlignHCenter);
  zel::runHandler(err_, "frmDownloadProgress.Form_Load", [&] { err_.LoadResStringsForm(this); });
  connect(cmdAction, &QPushButton::clicked, this, [this] { cmdAction_Click(); });
}

void frmDownloadProgress::BeforeDownloadPic(std::int32_t n, std::int32_t total, const std::string&) {
  zel::runHandler(err_, "frmDownloadProgress.oApp_BeforeDownloadPic", [&] {
    // The picture number counts down while the display counts up: with 200 pictures, n = 200 gives
    // 1 and n = 1 gives 200.
    const std::int32_t done = total - n + 1;
    zel::SafeArray data = zel::SafeArray::of(zel::VT_VARIANT, {zel::Variant(done), zel::Variant(total)});
    lbl_->setText(QString::fromStdString(err_.FormatMessage(231, zel::Variant(data))));
    // Pending window messages run, so that a click on Cancel is handled.
    QApplication::processEvents();
    // QProgressBar ignores a value outside its range, which starts as 0 to 100, so the maximum
    // goes first.
    pb_->setMaximum(total);
    pb_->setValue(done);
  });
}

void frmDownloadProgress::cmdAction_Click() {
  zel::runHandler(err_, "frmDownloadProgress.cmdAction_Click", [&] {
    if (!oApp) throw zel::ErrorRecord::objectNotSet();
    oApp->Abort(true);
  });
}
