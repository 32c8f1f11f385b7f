/*
 * Shows how far a run of picture downloads has got: each BeforeDownloadPic call rewrites the label
 * and the bar, while a click on the button only calls onCancel and leaves the window open.
 */
#include "StandInDownloadProgress.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

StandInDownloadProgress::StandInDownloadProgress(const QString& caption, const QString& text231,
                                                 const QString& cancel, std::function<void()> onCancel,
                                                 QWidget* parent)
    : QDialog(parent), text231_(text231) {
  setObjectName("frmDownloadProgress");
  setWindowTitle(caption);
  lblStatus_ = new QLabel(this);
  lblStatus_->setObjectName("lblStatus");
  progress_ = new QProgressBar(this);
  progress_->setObjectName("pbProgress");
  auto* cmdAction = new QPushButton(cancel, this);
  cmdAction->setObjectName("cmdAction");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblStatus_);
  layout->addWidget(progress_);
  layout->addWidget(cmdAction);
  // Called without a test, so onCancel must hold a function.
  connect(cmdAction, &QPushButton::clicked, this, [onCancel] { onCancel(); });
}

void StandInDownloadProgress::BeforeDownloadPic(std::int32_t n, std::int32_t total, const std::string&) {
  // The number shown rises as n falls: with total 5, n 5 gives 1 and n 1 gives 5.
  const int done = total - n + 1;
  QString text = text231_;
  // Each value takes the first % still left: done, then total.
  for (int value : {done, total}) {
    const qsizetype at = text.indexOf('%');
    if (at >= 0) text.replace(at, 1, QString::number(value));
  }
  lblStatus_->setText(text);
  // Lets a waiting click on the button be handled between pictures.
  QApplication::processEvents();
  progress_->setMaximum(total);
  progress_->setValue(done);
}
