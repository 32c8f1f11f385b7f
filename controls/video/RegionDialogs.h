#pragma once
// The two region dialogs of the video control.
//
// CRegionPropDlg, "Lumawatch Region Properties": a region's name, colour threshold and
// motion threshold. OK checks the colour threshold (a whole number 1-16777215), then the
// motion threshold (a number 0-100), then the name (at most 255 characters); a field that
// fails shows a message and the dialog stays open on it.
//
// CRegionStatsDlg, "Detection Region Statistics": a region's name, largest and average
// changed share and number of samples, fixed when it opens. "Done", Escape and the close
// box leave the statistics as they are; only "&Reset" ends it with kReset, on which the
// caller clears them.

#include <QDialog>
#include <QString>

#include <cstdint>

class QLineEdit;

class CRegionPropDlg : public QDialog {
    Q_OBJECT
public:
    explicit CRegionPropDlg(QWidget* parent = nullptr);

    QString m_strName;
    std::int32_t m_nColorThreshold = 20;
    double m_dMotionThreshold = 50.0;

    int exec() override;
    void accept() override;

private:
    bool fail(QLineEdit* field, const QString& text);

    QLineEdit* txtName_;
    QLineEdit* txtColorThreshold_;
    QLineEdit* txtMotionThreshold_;
};

class CRegionStatsDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kReset = 2;

    CRegionStatsDlg(QWidget* parent, const QString& name, double sumRatio, double maxRatio, double samples);

    QString m_strName, m_strAverage, m_strMax, m_strSamples;

    void reject() override { accept(); }  // Escape and the close box are "Done"
};
