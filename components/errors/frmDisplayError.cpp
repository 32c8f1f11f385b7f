/*
 * Shows one error at a time in a modal window with a fixed layout and two views. Showing or
 * reactivating the window runs activate(), which takes the public Source, Description and Number
 * into the widgets, fits the layout and rebuilds the call chain list. A button click goes out as
 * cmdActionClicked and comes back to handleAction(), so outside listeners see the same index. Both
 * ways of closing, unload() and closeEvent(), ask queryUnload(), whose answer is ok_: set by a
 * click on button 0, cleared by each activate().
 */
#include "frmDisplayError.h"

#include "CUserErr.h"
#include "FormsRuntime.h"
#include "ResourceLocalizer.h"

#include <algorithm>

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

namespace zel {
namespace {

// Places a control at a position and size given in twips.
template <class W>
W* place(W* w, const char* name, double left, double top, double width, double height) {
    // Twips become pixels by division, and int() drops the fraction: at 15 twips per pixel a left
    // of 120 gives 8 pixels and a height of 735 gives 49.
    double tx = forms::twipsPerPixelX(w), ty = forms::twipsPerPixelY(w);
    w->setObjectName(name);
    w->setGeometry(int(left / tx), int(top / ty), int(width / tx), int(height / ty));
    return w;
}

// An id that is not in the table gives an empty string, not an error.
QString ownText(int id) { return QString::fromStdString(zelErrOwnTable().find(id).value_or("")); }

} // namespace

frmDisplayError::frmDisplayError(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint) {
    setObjectName("frmDisplayError");
    setProperty("borderStyle", 3);
    forms::setTag(this, "17");
    setWindowTitle("Error");
    setModal(true);
    double tx = forms::twipsPerPixelX(this), ty = forms::twipsPerPixelY(this);
    setFixedSize(int(6450 / tx), int(2205 / ty));

    lbl_ = place(new QLabel(this), "lbl", 120, 360, 6255, 735);
    lbl_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lbl_->setWordWrap(true);
    lblENTitle_ = place(new QLabel("Error number -", this), "lblENTitle", 1440, 1200, 1695, 255);
    lblENTitle_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    forms::setTag(lblENTitle_, "19");
    lblErrorNumber_ = place(new QLabel(this), "lblErrorNumber", 3360, 1200, 2055, 255);
    lv_ = place(new QListWidget(this), "lv", 120, 240, 6135, 1230);
    lv_->hide();
    const double lefts[3] = {840, 2520, 4200};
    const char* tags[3] = {"18", "", "20"};
    for (int i = 0; i < 3; ++i) {
        cmdAction_[i] = place(new QPushButton(this), "cmdAction", lefts[i], 1680, 1575, 375);
        cmdAction_[i]->setProperty("index", i);
        cmdAction_[i]->setAutoDefault(false);
        if (*tags[i]) forms::setTag(cmdAction_[i], tags[i]);
        // ok_ has to be set before the signal goes out. The signal reaches handleAction(0) within
        // the emit, and unload() there reads ok_ at once; set afterwards, the click on OK would be
        // refused.
        connect(cmdAction_[i], &QPushButton::clicked, this, [this, i] {
            if (i == 0) ok_ = true;
            emit cmdActionClicked(i);
        });
    }
    cmdAction_[0]->setText("OK");
    cmdAction_[0]->setDefault(true);
    cmdAction_[2]->setText("Copy");
    connect(this, &frmDisplayError::cmdActionClicked, this, &frmDisplayError::handleAction);
}

// The signal is sent from this destructor because the QObject base, destroyed later, is what drops
// the connections; listeners still receive this last message.
frmDisplayError::~frmDisplayError() { emit LogMessage("frmDisplayError", "terminated"); }

void frmDisplayError::setViewButtonCaption(const QString& caption) { cmdAction_[1]->setText(caption); }

void frmDisplayError::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    activate();
}

bool frmDisplayError::event(QEvent* e) {
    // Losing the activation arms the next refresh. While activated_ is set, as after showEvent(),
    // a further WindowActivate is skipped, so it does not throw the user back from the chain to
    // the description.
    if (e->type() == QEvent::WindowDeactivate) activated_ = false;
    if (e->type() == QEvent::WindowActivate && !activated_) activate();
    return QDialog::event(e);
}

void frmDisplayError::activate() {
    activated_ = true;
    ok_ = false;
    // The error's own texts go in after localizing, so whatever localizing does to these two
    // labels is overwritten.
    localizeOwnWindow(this);
    lbl_->setText(QString::fromStdString(Description));
    fitDescription();
    lblErrorNumber_->setText(QString::number(Number));
    lbl_->show();
    lblENTitle_->show();
    lblErrorNumber_->show();
    lv_->hide();
    loadCallChain();
}

void frmDisplayError::fitDescription() {
    // The window keeps its designed size while the description fits its three lines; a longer
    // one (a component's reason on a second line, say) makes the description taller and moves
    // the number and the buttons down by as much, so that nothing of it is cut.
    const double ty = forms::twipsPerPixelY(this);
    const int designed = int(735 / ty);
    // Every size is worked out from the design values, not from the current ones, so repeated
    // calls do not add up and a shorter error shrinks the window again. At 15 twips per pixel the
    // label is designed 49 pixels high; if the text needs 80, extra is 31, the buttons move from
    // 112 to 143 and the window grows from 147 to 178.
    const int extra = std::max(0, lbl_->heightForWidth(lbl_->width()) - designed);
    lbl_->resize(lbl_->width(), designed + extra);
    lblENTitle_->move(lblENTitle_->x(), int(1200 / ty) + extra);
    lblErrorNumber_->move(lblErrorNumber_->x(), int(1200 / ty) + extra);
    lv_->resize(lv_->width(), int(1230 / ty) + extra);
    for (QPushButton* b : cmdAction_) b->move(b->x(), int(1680 / ty) + extra);
    setFixedSize(width(), int(2205 / ty) + extra);
}

void frmDisplayError::loadCallChain() {
    lv_->clear();
    // Source names the outermost procedure first, so the list is built backwards. "A!B!" splits
    // into "A", "B" and an empty part; the empty one is skipped, B becomes "thrown by" and A
    // "called by".
    QStringList parts = QString::fromStdString(Source).split('!');
    bool first = true;
    for (auto it = parts.crbegin(); it != parts.crend(); ++it) {
        if (it->trimmed().isEmpty()) continue;
        lv_->addItem((first ? "thrown by - " : "called by - ") + *it);
        first = false;
    }
}

void frmDisplayError::handleAction(int index) {
    switch (index) {
    case 0:
        unload();
        break;
    case 1: {
        QString caption = cmdAction_[1]->text();
        // The button's caption is the only record of which view is on. It must therefore match
        // text 15 or 16 exactly; with another caption the click changes nothing.
        if (caption == ownText(15)) {
            lv_->show();
            lbl_->hide();
            lblENTitle_->hide();
            lblErrorNumber_->hide();
            cmdAction_[1]->setText(ownText(16));
        } else if (caption == ownText(16)) {
            lv_->hide();
            lbl_->show();
            lblENTitle_->show();
            lblErrorNumber_->show();
            cmdAction_[1]->setText(ownText(15));
        }
        break;
    }
    case 2: {
        // The text is read from the widgets, hidden or not, so a copy holds the description and
        // the whole chain in either view.
        QString text = "Number: " + lblErrorNumber_->text() + "\r\nDescription: " + lbl_->text();
        for (int i = 0; i < lv_->count(); ++i) text += "\r\n" + lv_->item(i)->text();
        forms::setClipboardText(text);
        break;
    }
    default:
        break;
    }
}

bool frmDisplayError::queryUnload(int mode) {
    // The mode goes into the log and has no influence on the answer.
    emit LogMessage("frmDisplayError", "Form_QueryUnload," + QString::number(mode));
    return ok_;
}

void frmDisplayError::unload() {
    if (queryUnload(1)) done(QDialog::Accepted);
}

void frmDisplayError::closeEvent(QCloseEvent* e) {
    // A close that did not come through OK is refused (the window has no control box).
    if (queryUnload(0)) {
        e->accept();
        done(QDialog::Accepted);
    } else {
        e->ignore();
    }
}

void frmDisplayError::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        cmdAction_[2]->click();   // the cancel button is Copy
        return;
    }
    QDialog::keyPressEvent(e);
}

void frmDisplayError::reject() {
    // Escape and other cancel paths never close this window.
}

} // namespace zel
