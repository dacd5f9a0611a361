/*
 * Turns laid-out pages into a PDF in a temporary file and passes it to a CUPS queue. The steps
 * depend on their order: the PDF is painted and flushed first, since CUPS opens it by path, and
 * the job options take their paper size from the same pages. A failure at any step returns false
 * with a message for the user.
 */
#include "print/PrintQueue.h"

#include <QDir>
#include <QPdfWriter>
#include <QPrinterInfo>
#include <QTemporaryFile>
#include <cmath>
#include <cups/cups.h>

namespace PrintQueue {

namespace {

// One decimal at most, with a bare ".0" dropped: 88.5 stays "88.5" and 180 becomes "180".
QString mm(double v) {
    return QString::number(std::round(v * 10) / 10, 'f', 1).remove(QStringLiteral(".0"));
}

} // namespace

bool exists(const QString& printer) {
    return !printer.isEmpty() && !QPrinterInfo::printerInfo(printer).isNull();
}

QString mediaName(const QList<report::Page>& pages) {
    if (pages.isEmpty())
        return QString();
    // The first page speaks for the whole job, because a job carries a single media option.
    const QSizeF s = pages.first().paperMm;
    // Sizes are doubles, so A4 is matched within 0.05 mm instead of by equality.
    if (std::abs(s.width() - 210) < 0.05 && std::abs(s.height() - 297) < 0.05)
        return QStringLiteral("A4");
    return QStringLiteral("Custom.%1x%2mm").arg(mm(s.width()), mm(s.height()));
}

// `error` must point to a string: each failure writes to it, success leaves it alone. An empty
// page list fails too, as report::print refuses it.
bool submit(const QString& printer, const QList<report::Page>& pages, const QString& title,
            int copies, QString* error) {
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/quarvel-print-XXXXXX.pdf"));
    if (!file.open()) {
        *error = QStringLiteral("Не удалось создать временный файл для печати.");
        return false;
    }
    {
        // The inner scope ends the writer before the file is flushed.
        QPdfWriter writer(&file);
        writer.setResolution(1200);
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("Quarvel"));
        if (!report::print(pages, writer)) {
            *error = QStringLiteral("Не удалось подготовить документ к печати.");
            return false;
        }
    }
    // CUPS reads the file by name, so whatever is still in Qt's buffer has to reach the disk
    // first.
    if (!file.flush()) {
        *error = QStringLiteral("Не удалось подготовить документ к печати.");
        return false;
    }

    cups_option_t* options = nullptr;
    int count = 0;
    const QByteArray media = mediaName(pages).toUtf8();
    // cupsAddOption may reallocate the array and returns the new count, so both are carried from
    // call to call.
    count = cupsAddOption("media", media.constData(), count, &options);
    const QByteArray copiesText = QByteArray::number(qMax(1, copies));
    count = cupsAddOption("copies", copiesText.constData(), count, &options);
    // The paper is already laid out: the queue must not scale it onto another size.
    count = cupsAddOption("fit-to-page", "false", count, &options);
    // Queues that go through PostScript keep the text readable (searchable, copyable) when the
    // page is converted by cairo; the default converter turns Cyrillic glyphs into pictures.
    count = cupsAddOption("pdftops-renderer", "pdftocairo", count, &options);
    const QByteArray name = printer.toUtf8();
    const QByteArray path = QFile::encodeName(file.fileName());
    const QByteArray jobTitle = title.toUtf8();
    const int job =
        cupsPrintFile(name.constData(), path.constData(), jobTitle.constData(), count, options);
    // The options are released before the result is tested, so both outcomes free them. A job
    // number of 0 means the job was not accepted.
    cupsFreeOptions(count, options);
    if (job == 0) {
        *error = QString::fromUtf8(cupsLastErrorString());
        return false;
    }
    return true;
}

} // namespace PrintQueue
