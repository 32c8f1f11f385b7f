#pragma once
// The camera dialogs: the camera-type selection (141 first start, 142 menu command, 143 after
// a failed connection), the unknown-camera question (154) and the notice (152, 153) with its
// link. Windows are named by their class and controls by their numbers ("1" OK, "2" Cancel,
// "1098" the camera list), so scripted answers reach them.

#include <QDialog>
#include <QLabel>
#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace dravik {

class CCamera;
class IStatusText;

class CSelectCameraTypeDlg : public QDialog {
public:
    // dialogId 141, 142 or 143; type: the chosen type text (empty for none); slot: the caller's
    // camera, which the dialog may replace.
    CSelectCameraTypeDlg(int dialogId, const std::string& type, CCamera*& slot, QWidget* parent,
                         IStatusText* status = nullptr);

    std::string GetCameraType() const { return m_type; }
    std::string GetCameraName() const { return m_name; }
    // Runs the unknown-camera check now (it runs queued once the dialog is shown).
    void CheckUnknownCameras();

protected:
    void accept() override;

private:
    void Status(const char* text);
    bool SelectByName(const std::string& name);

    int m_dialogId;
    std::string m_type;
    std::string m_name;
    CCamera*& m_slot;
    QWidget* m_parent;
    IStatusText* m_status;
    QComboBox* m_list;
    QPushButton* m_ok;
};

class CUnknownCameraDlg : public QDialog {
public:
    explicit CUnknownCameraDlg(const std::string& cameraString, QWidget* parent = nullptr);

    bool UseCamera() const { return m_use; }
    bool NeverRemind() const { return m_never; }
    std::string GetDescription() const { return m_description; }

private:
    void ReadData();
    void Finish(bool use);

    std::string m_camera;
    std::string m_description;
    bool m_never = false;
    bool m_use = true;
    QLineEdit* m_descriptionEdit;
    QCheckBox* m_neverBox;
    QPushButton* m_useButton;
};

// A static text that opens a web page in the user's browser when clicked.
class CHyperlinkStatic : public QLabel {
public:
    CHyperlinkStatic(const QString& text, const QString& url, QWidget* parent = nullptr);
    const QString& Url() const { return m_url; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_url;
};

class CNoticeDlg : public QDialog {
public:
    // dialogId 152 (with the closing remarks) or 153.
    CNoticeDlg(int dialogId, QWidget* parent = nullptr);
    static constexpr const char* kContactAddress = "quarnel-owners@dravik.example";
    static constexpr const char* kContributionUrl = "https://www.dravik.example/quarnel-contribution";
};

}  // namespace dravik
