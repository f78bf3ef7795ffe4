/*
 * Lets the user edit AppSettings: each control is filled from the settings when the dialog is
 * built, and nothing is written back until accept, so Cancel leaves the settings untouched. The
 * object names let the controls be found by name.
 */
#include "app/SettingsDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/AppSettings.h"

namespace rongfan {

// Every control has the dialog as its parent and is deleted with it.
SettingsDialog::SettingsDialog(AppSettings& settings, QWidget* parent)
    : QDialog(parent), m_settings(settings), m_reportFolder(new QLineEdit(this)), m_openFolder(new QCheckBox(this)),
      m_stayLoggedIn(new QCheckBox(this)), m_jobs(new QSpinBox(this)), m_thumbnails(new QCheckBox(this)),
      m_pictureCache(new QSpinBox(this)),
      m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this)) {
    setObjectName(QStringLiteral("SettingsDialog"));
    setWindowTitle(QStringLiteral("设置"));
    auto* form = new QFormLayout;

    m_reportFolder->setObjectName(QStringLiteral("ReportFolderEdit"));
    m_reportFolder->setText(settings.ReportFolder());
    m_reportFolder->setMinimumWidth(320);
    auto* browse = new QPushButton(QStringLiteral("浏览…"), this);
    // The folder chooser starts at the typed folder; when it returns an empty text, the field
    // keeps what it had.
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString chosen =
            QFileDialog::getExistingDirectory(this, QStringLiteral("选择报告文件夹"), m_reportFolder->text());
        if (!chosen.isEmpty()) m_reportFolder->setText(chosen);
    });
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(m_reportFolder, 1);
    folderRow->addWidget(browse);
    form->addRow(QStringLiteral("报告保存到："), folderRow);

    m_openFolder->setObjectName(QStringLiteral("OpenFolderBox"));
    m_openFolder->setText(QStringLiteral("保存后打开所在文件夹"));
    m_openFolder->setChecked(settings.OpenFolderAfterSaving());
    // An empty label puts the box under the fields rather than under the labels.
    form->addRow(QString(), m_openFolder);

    m_stayLoggedIn->setObjectName(QStringLiteral("StayLoggedInBox"));
    m_stayLoggedIn->setText(QStringLiteral("搜索之间保持登录（关闭时每次搜索都重新登录）"));
    m_stayLoggedIn->setChecked(settings.StayLoggedIn());
    form->addRow(QString(), m_stayLoggedIn);

    m_jobs->setObjectName(QStringLiteral("JobsBox"));
    // The box cannot go outside 1 to AppSettings::MaxJobs.
    m_jobs->setRange(1, AppSettings::MaxJobs);
    m_jobs->setValue(settings.Jobs());
    m_jobs->setToolTip(QStringLiteral("同时采集的商品数；数值越大越快，对店铺的访问也越密集"));
    form->addRow(QStringLiteral("同时采集商品数："), m_jobs);

    m_thumbnails->setObjectName(QStringLiteral("ThumbnailsBox"));
    m_thumbnails->setText(QStringLiteral("在列表中显示商品主图"));
    m_thumbnails->setChecked(settings.Thumbnails());
    form->addRow(QString(), m_thumbnails);

    m_pictureCache->setObjectName(QStringLiteral("PictureCacheBox"));
    // The cache limit is kept between 1 and 4096 MB.
    m_pictureCache->setRange(1, 4096);
    m_pictureCache->setSuffix(QStringLiteral(" MB"));
    m_pictureCache->setValue(settings.PictureCacheMegabytes());
    form->addRow(QStringLiteral("图片缓存上限："), m_pictureCache);

    // The settings file's path can be selected, so it can be copied.
    auto* where = new QLabel(QStringLiteral("设置保存在 %1").arg(settings.FilePath()), this);
    where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    where->setWordWrap(true);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(where);
    layout->addWidget(m_buttons);
    // OK reaches the overridden accept, which writes the settings; Cancel only closes.
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void SettingsDialog::accept() {
    // Spaces around the folder are dropped; an empty folder is passed on as it is.
    const QString folder = m_reportFolder->text().trimmed();
    m_settings.SetReportFolder(folder);
    m_settings.SetOpenFolderAfterSaving(m_openFolder->isChecked());
    m_settings.SetStayLoggedIn(m_stayLoggedIn->isChecked());
    m_settings.SetJobs(m_jobs->value());
    m_settings.SetThumbnails(m_thumbnails->isChecked());
    m_settings.SetPictureCacheMegabytes(m_pictureCache->value());
    // The dialog closes as accepted only after every setting is written.
    QDialog::accept();
}

}  // namespace rongfan
