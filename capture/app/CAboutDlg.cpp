/*
 * Builds a modal box with an icon on the left, a column of text lines in the middle and an OK
 * button on the right. Everything is set up in the constructor, and the only action afterwards is
 * OK, which closes the box through QDialog::accept.
 */
#include "app/CAboutDlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace dravik {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CAboutDlg"));
    setWindowTitle(QStringLiteral("About Dravik"));
    setModal(true);
    auto* row = new QHBoxLayout(this);
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
    row->addWidget(icon, 0, Qt::AlignTop);
    // Made without a parent because row->addLayout takes ownership of it below. The labels name
    // the dialog as their parent, so Qt deletes them together with it.
    auto* texts = new QVBoxLayout;
    auto* version = new QLabel(QStringLiteral("Dravik Version "), this);
    version->setObjectName(QStringLiteral("1123"));
    version->setText(version->text() + QStringLiteral("2.2.0.25"));
    texts->addWidget(version);
    texts->addWidget(new QLabel(QStringLiteral("Korvath Digital Camera control application.\n Allows to take pictures quickly into the computer."), this));
    auto* notice = new QLabel(this);
    notice->setObjectName(QStringLiteral("1124"));
    notice->setText(QStringLiteral("Copyright (C) Orvelle. All rights reserved."));
    texts->addWidget(notice);
    texts->addWidget(new QLabel(QStringLiteral("This software is based in part of JPEG manipulation on the work of the Independent JPEG Group"), this));
    row->addLayout(texts);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, Qt::Vertical, this);
    // button() finds the button here because Ok was requested in the constructor call above.
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("1"));
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    row->addWidget(buttons, 0, Qt::AlignTop);
}

}  // namespace dravik
