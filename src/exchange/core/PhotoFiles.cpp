#include "exchange/core/PhotoFiles.h"

#include "data/OutsideFile.h"
#include "data/Photos.h"

#include <QDir>
#include <QFileInfo>

namespace PhotoFiles {

namespace {

// The journal line names the file already: only the reason follows it.
QString reason(const OutsideFile::Check& c) {
    switch (c.problem) {
    case OutsideFile::Problem::NotRegular:
        return QStringLiteral("это не обычный файл (канал, устройство или сокет)");
    case OutsideFile::Problem::Empty:
        return QStringLiteral("файл пуст");
    case OutsideFile::Problem::TooLarge:
        return QStringLiteral("файл слишком велик");
    case OutsideFile::Problem::Folder:
        return QStringLiteral("это папка");
    default:
        return c.message;
    }
}

} // namespace

Loaded load(const QString& folder, const QString& fileName) {
    Loaded out;
    out.path = folder + QLatin1Char('/') + fileName;
    if (fileName.isEmpty() || !Photos::isBareFileName(fileName))
        return out;
    const QFileInfo info(out.path);
    // A link could lead anywhere on the disk: only a file of the folder itself counts.
    if (!info.exists() || info.isSymLink() || info.isDir())
        return out;
    OutsideFile::Reader file(out.path, MaxFileBytes);
    const QByteArray raw = file.ok() ? file.readAll() : QByteArray();
    if (!file.ok()) {
        out.result = file.check().problem == OutsideFile::Problem::NotFound ? Loaded::Missing
                                                                            : Loaded::Refused;
        out.error = reason(file.check());
        return out;
    }
    Photos::Accepted a = Photos::accept(raw);
    if (!a.ok) {
        out.result = Loaded::Refused;
        out.error = a.error;
        return out;
    }
    out.result = Loaded::Ok;
    out.bytes = std::move(a.bytes);
    out.name = a.name;
    return out;
}

} // namespace PhotoFiles
