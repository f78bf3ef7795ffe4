/*
 * Builds a Chinese reason for a failed write from what the file system shows about the path and
 * its folder. The system's own detail follows it in brackets.
 */
#include "app/WriteProblem.h"

#include <QFileInfo>
#include <QString>

namespace rongfan {

std::string WriteProblem(const std::string& path, const std::string& detail) {
    const QFileInfo file(QString::fromStdString(path));
    const QFileInfo folder(file.absolutePath());
    QString why;
    // The checks run from most to least specific: a folder at the path, a missing parent folder,
    // or no write permission on the folder or on an existing file. Anything else is reported as a
    // plain write failure.
    if (file.isDir())
        why = QStringLiteral("这是一个文件夹，不是文件");
    else if (!folder.exists())
        why = QStringLiteral("文件夹“%1”不存在").arg(folder.absoluteFilePath());
    else if (!folder.isWritable() || (file.exists() && !file.isWritable()))
        why = QStringLiteral("没有写入权限");
    else
        why = QStringLiteral("写入失败");
    return QStringLiteral("%1（%2）").arg(why, QString::fromStdString(detail)).toStdString();
}

}  // namespace rongfan
