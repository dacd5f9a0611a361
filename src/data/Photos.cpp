#include "data/Photos.h"

#include "data/OutsideFile.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

namespace Photos {

namespace {

constexpr int JpegQuality = 85;

} // namespace

Accepted accept(const QByteArray& bytes) {
    Accepted out;
    if (bytes.isEmpty()) {
        out.error = QStringLiteral("Файл фото пуст.");
        return out;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // A header claiming a gigantic picture is refused before anything is allocated for it.
    if (size.isValid() && qint64(size.width()) * size.height() > qint64(100) * 1000 * 1000) {
        out.error = QStringLiteral("Фото слишком большое (%1 × %2 точек).")
                        .arg(size.width())
                        .arg(size.height());
        return out;
    }
    // The stored name's extension says JPEG or PNG: a picture of any other format (BMP, GIF...)
    // is stored re-encoded as JPEG.
    const QByteArray format = reader.format();
    const bool keptFormat = format == "jpeg" || format == "png";
    // A picture stored as it came has only to decode. A JPEG decodes every coefficient of its
    // data at an eighth of its size as well, for a fraction of the work of the whole picture
    // (most of an import of many photos): what refuses it at full size refuses it so too.
    if (keptFormat && size.isValid() && size.width() <= MaxSide && size.height() <= MaxSide &&
        bytes.size() <= MaxStoredBytes) {
        if (format == "jpeg") {
            reader.setAutoTransform(false);
            reader.setQuality(0);
            reader.setScaledSize(
                QSize(qMax(1, (size.width() + 7) / 8), qMax(1, (size.height() + 7) / 8)));
        }
        if (reader.read().isNull()) {
            out.error = QStringLiteral("Файл не является изображением или повреждён.");
            return out;
        }
        out.ok = true;
        out.bytes = bytes;
        out.name = imageName(bytes);
        return out;
    }
    QImage image = reader.read();
    if (image.isNull()) {
        out.error = QStringLiteral("Файл не является изображением или повреждён.");
        return out;
    }
    const bool tooWide = image.width() > MaxSide || image.height() > MaxSide;
    if (keptFormat && !tooWide && bytes.size() <= MaxStoredBytes) {
        out.ok = true;
        out.bytes = bytes;
        out.name = imageName(bytes);
        return out;
    }
    if (tooWide)
        image = image.scaled(MaxSide, MaxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (image.hasAlphaChannel()) {
        // JPEG has no transparency: put the picture on white as a viewer would show it.
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
        painter.end();
        image = flat;
    }
    QByteArray encoded;
    QBuffer target(&encoded);
    target.open(QIODevice::WriteOnly);
    QImageWriter writer(&target, "jpg");
    writer.setQuality(JpegQuality);
    if (!writer.write(image)) {
        out.error = QStringLiteral("Не удалось сжать фото (%1).").arg(writer.errorString());
        return out;
    }
    out.ok = true;
    out.bytes = encoded;
    out.name = imageName(encoded);
    return out;
}

QString imageName(const QByteArray& bytes) {
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex())
            .toUpper();
    QString name;
    for (int i = 2; i <= 10; ++i)
        name += digest.at(32 / i - 1);
    // The extension tells the picture's real format to whoever opens the exported file: PNG
    // bytes (the one other format stored as it came) are named ".png", everything else is
    // JPEG, kept or re-encoded.
    static const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);
    return name.toLower() +
           (bytes.startsWith(pngSignature) ? QStringLiteral(".png") : QStringLiteral(".jpg"));
}

bool isBareFileName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    if (name.toUtf8().size() > 255)
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') ||
            c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return false;
    }
    return !name.contains(QLatin1String(".."));
}

Accepted acceptFile(const QString& path) {
    const OutsideFile::Contents file = OutsideFile::read(path, MaxFileBytes);
    if (!file.ok()) {
        Accepted refused;
        refused.error = file.message;
        return refused;
    }
    return accept(file.bytes);
}

} // namespace Photos
