#pragma once
// The component's modal error window: description and number, or the source chain as a list
// from the procedure that threw the error outwards; OK closes it, the view button switches
// between the two views, Copy (also Escape) puts the error on the clipboard.
#include <QDialog>

#include <cstdint>
#include <string>

class QLabel;
class QListWidget;
class QPushButton;

namespace zel {

class frmDisplayError : public QDialog {
    Q_OBJECT
public:
    explicit frmDisplayError(QWidget* parent = nullptr);
    ~frmDisplayError() override;

    // Set before the window is shown.
    std::string Source;
    std::string Description;
    std::int32_t Number = 0;

    QPushButton* cmdAction(int index) const { return cmdAction_[index]; }
    QLabel* lbl() const { return lbl_; }
    QLabel* lblErrorNumber() const { return lblErrorNumber_; }
    QListWidget* lv() const { return lv_; }
    bool okClicked() const { return ok_; }

    void setViewButtonCaption(const QString& caption);
    // Shows Source, Description and Number in the description view and clears the OK flag:
    // at each activation, and when a second error takes the place of the one shown.
    void activate();
    // The error object's answer to a button: 0 unloads, 1 switches the view, 2 copies.
    void handleAction(int index);
    // Closes the window from the program (close mode 1); refused unless OK was clicked.
    void unload();

signals:
    void cmdActionClicked(int index);
    void LogMessage(const QString& source, const QString& message);

protected:
    void showEvent(QShowEvent* e) override;
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void reject() override;

private:
    void loadCallChain();
    void fitDescription();
    bool queryUnload(int mode);

    QLabel* lbl_;
    QLabel* lblENTitle_;
    QLabel* lblErrorNumber_;
    QListWidget* lv_;
    QPushButton* cmdAction_[3];
    bool ok_ = false;
    bool activated_ = false;
    int closeMode_ = 0;
};

} // namespace zel
