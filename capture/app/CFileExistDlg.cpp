/*
 * Builds the question shown when a picture's file name is taken and turns the click on a button
 * into the result of the dialog. The buttons, and the reject() path in the header, end in Finish,
 * which stores the check box state before it closes the dialog. The caller can therefore read
 * GetApplyToAll once exec() returns.
 */
#include "app/CFileExistDlg.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace dravik {

CFileExistDlg::CFileExistDlg(const std::string& fileName, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CFileExistDlg"));
    setWindowTitle(QStringLiteral("File Exist"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    // The name is cut at one path's length, as the dialog's buffer holds.
    const QString name = QString::fromStdString(fileName).left(4095);
    auto* text = new QLabel(QStringLiteral("File with the same name (%1) exists in the destination folder. ").arg(name), this);
    text->setObjectName(QStringLiteral("1091"));
    text->setWordWrap(true);
    // Plain text keeps a name that contains markup characters from being rendered as rich text.
    text->setTextFormat(Qt::PlainText);
    layout->addWidget(text);
    layout->addWidget(new QLabel(QStringLiteral("Select one of the folliwing actions:"), this));
    m_applyBox = new QCheckBox(QStringLiteral("Apply to all &remaining pictures"), this);
    m_applyBox->setObjectName(QStringLiteral("1089"));
    layout->addWidget(m_applyBox);
    auto* row = new QHBoxLayout;
    const struct {
        const char* text;
        int id;
    } buttons[] = {{"&Overwrite", 1086}, {"&Skip", 1087}, {"Save &As", 1088}, {"Cancel", 2}};
    for (const auto& b : buttons) {
        auto* button = new QPushButton(QString::fromUtf8(b.text), this);
        button->setObjectName(QString::number(b.id));
        // Without auto-default, Enter presses Overwrite even while Skip has the focus.
        button->setAutoDefault(false);
        // The number is copied because the button table is gone when the constructor ends, long
        // before a click.
        const int id = b.id;
        connect(button, &QPushButton::clicked, this, [this, id] { Finish(id); });
        row->addWidget(button);
        if (id == 1086) button->setDefault(true);
    }
    layout->addLayout(row);
}

void CFileExistDlg::Finish(int result) {
    // Cancel ends without reading the check box.
    if (result != 2) m_applyToAll = m_applyBox->isChecked();
    done(result);
}

}  // namespace dravik
