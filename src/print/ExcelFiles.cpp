/*
 * Turns free text into workbook names and paths, and looks after the folder and the viewer around
 * them. The invoice export cleans its title with safeFileName, passes the result and invoiceFolder
 * to freePath, and ends with openOrShowPath. freePath only looks at the disk, so a name is not
 * reserved until the caller creates the file.
 */
#include "print/ExcelFiles.h"

#include "data/AppPaths.h"
#include "print/ExcelSheet.h"
#include "widgets/Dialogs.h"

#include <QDir>
#include <QFileInfo>

namespace ExcelFiles {

QString safeFileName(const QString& userText, const QString& fallback) {
    static const QString forbidden = QStringLiteral("/\\:*?\"<>|");
    QString out;
    out.reserve(userText.size());
    bool blank = false;
    for (QChar ch : userText) {
        const bool bad = ch.category() == QChar::Other_Control ||
                         ch.category() == QChar::Other_Format || forbidden.contains(ch) ||
                         ch.isSpace();
        if (bad) {
            blank = true;
            continue;
        }
        // The pending blank is written only once a kept character follows, so "a / b" gives "a b"
        // and neither end gains a space.
        if (blank && !out.isEmpty())
            out += QLatin1Char(' ');
        blank = false;
        out += ch;
    }
    while (out.startsWith(QLatin1Char('.')) || out.startsWith(QLatin1Char(' ')))
        out.remove(0, 1);
    // The cut counts UTF-16 units and can split a surrogate pair; the orphaned first half then
    // goes too, leaving 99 units.
    if (out.size() > kMaxNameLength) {
        out.truncate(kMaxNameLength);
        if (out.at(out.size() - 1).isHighSurrogate())
            out.chop(1);
    }
    // Runs after the cut, which can leave a dot or space at the new end.
    while (out.endsWith(QLatin1Char('.')) || out.endsWith(QLatin1Char(' ')))
        out.chop(1);
    return out.isEmpty() ? fallback : out;
}

QString withXlsxSuffix(const QString& path) {
    if (path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        return path;
    if (path.endsWith(QLatin1String(".xls"), Qt::CaseInsensitive))
        return path.left(path.size() - 4) + QStringLiteral(".xlsx");
    return path + QStringLiteral(".xlsx");
}

QString freePath(const QString& folder, const QString& name) {
    const QDir dir(folder);
    QString path = dir.filePath(name + QStringLiteral(".xlsx"));
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = dir.filePath(QStringLiteral("%1 (%2).xlsx").arg(name).arg(n));
    return path;
}

QString invoiceFolder() {
    const QString folder = AppPaths::appDir() + QStringLiteral("Excel");
    if (!QDir().mkpath(folder))
        throw xl::WriteError(
            QStringLiteral("Не удалось создать папку \"%1\".").arg(folder).toStdString());
    return folder;
}

void openOrShowPath(QWidget* parent, const QString& path) {
    if (Dialogs::instance().openDocument(parent, path))
        return;
    Dialogs::instance().info(
        parent, QStringLiteral("Не найдена программа для просмотра файлов Excel. Файл - ") + path);
}

} // namespace ExcelFiles
