#pragma once

#include <QIcon>
#include <QLabel>

// A static control that shows one icon of the resource library at its top left corner, at the
// system's standard icon size (32 pixels). The icon is shared and never destroyed.
class CIconStatic : public QLabel {
public:
    explicit CIconStatic(QWidget* parent = nullptr) : QLabel(parent) {}
    // The icon of that number; a missing icon leaves the control empty.
    void SetIcon(unsigned iconId);

    QIcon m_hIcon;

protected:
    void paintEvent(QPaintEvent* event) override;
};
