#pragma once
// Qt's own texts (the standard buttons of message boxes and dialogs, the file
// dialog) in Chinese, like every text of the program: Qt's translations as the
// system installed them.
class QCoreApplication;

namespace rongfan {

// Loads qtbase_zh_CN into `app`; false when the system has no such file.
bool InstallChineseTranslations(QCoreApplication& app);

}  // namespace rongfan
