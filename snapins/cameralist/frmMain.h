#pragma once
// The supported-camera finder window: the devices present now with their product ids, and
// the Add button that appends the selected camera's id to the current user's supported-camera
// list (Type_S). Modeless; Done raises Unload (onUnload) and the snap-in class drops the
// window; the close box only unloads it (the rows go, the object stays).
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QPushButton;
class QTreeWidget;

namespace zel {
class CUserErr;
}

namespace findkor {

class frmMain : public QWidget {
public:
    // keys: the device key texts present now (read afresh on every refresh).
    frmMain(zel::CUserErr& err, std::function<std::vector<std::string>()> keys);

    // Shows the window modeless; a window not loaded is loaded first (texts, list).
    void ShowModeless();
    bool Loaded() const { return m_loaded; }

    void RefreshLV();
    void cmdAction_Click(int index);

    std::function<void()> onUnload;

    QTreeWidget* lv() const { return m_lv; }
    QPushButton* cmdAction(int index) const { return m_buttons[index]; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Form_Load();
    void AddTypeS();

    zel::CUserErr& m_err;
    std::function<std::vector<std::string>()> m_keys;
    QTreeWidget* m_lv;
    QPushButton* m_buttons[3];
    bool m_loaded = false;
};

// The current user's supported-camera list: key and value.
inline constexpr const char* kSupportedCameraKey = "Software\\Korvath\\Yarv\\SupportedCamera";
inline constexpr const char* kTypeS = "Type_S";

}  // namespace findkor
