#include "exchange/core/PhotoFiles.h"

#include "data/DatabaseFiles.h"
#include "data/Photos.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace PhotoFiles {

Loaded load(const QString& folder, const QString& fileName) {
    Loaded out;
    out.path = folder + QLatin1Char('/') + fileName;
    if (fileName.isEmpty() || !Photos::isBareFileName(fileName))
        return out;
    const QFileInfo info(out.path);
    // A link could lead anywhere on the disk: only a regular file of the folder itself counts.
    if (!info.exists() || info.isSymLink() || !info.isFile())
        return out;
    if (DatabaseFiles::isHeld(out.path)) {
        out.result = Loaded::Refused;
        out.error = DatabaseFiles::refusalText(out.path);
        return out;
    }
    if (info.size() > MaxFileBytes) {
        out.result = Loaded::Refused;
        out.error = QStringLiteral("файл слишком велик");
        return out;
    }
    QFile f(out.path);
    if (!f.open(QIODevice::ReadOnly)) {
        out.result = Loaded::Refused;
        out.error = f.errorString();
        return out;
    }
    // The size was checked above; a file growing meanwhile is still read no further than this.
    const QByteArray raw = f.read(qMin(MaxFileBytes, info.size()) + 1);
    if (raw.size() > MaxFileBytes) {
        out.result = Loaded::Refused;
        out.error = QStringLiteral("файл слишком велик");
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
