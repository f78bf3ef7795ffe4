#pragma once
// Every setting of the desktop program in one dialog; "确定" writes them to
// the settings file, "取消" leaves it as it was.
#include <QDialog>

class QCheckBox;
class QDialogButtonBox;
class QLineEdit;
class QSpinBox;

namespace rongfan {

class AppSettings;

class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    SettingsDialog(AppSettings& settings, QWidget* parent = nullptr);

    QLineEdit* ReportFolder() const { return m_reportFolder; }
    QCheckBox* OpenFolder() const { return m_openFolder; }
    QCheckBox* StayLoggedIn() const { return m_stayLoggedIn; }
    QSpinBox* Jobs() const { return m_jobs; }
    QCheckBox* Thumbnails() const { return m_thumbnails; }
    QSpinBox* PictureCache() const { return m_pictureCache; }
    QDialogButtonBox* Buttons() const { return m_buttons; }

    void accept() override;

private:
    AppSettings& m_settings;
    QLineEdit* m_reportFolder;
    QCheckBox* m_openFolder;
    QCheckBox* m_stayLoggedIn;
    QSpinBox* m_jobs;
    QCheckBox* m_thumbnails;
    QSpinBox* m_pictureCache;
    QDialogButtonBox* m_buttons;
};

}  // namespace rongfan
