#pragma once

#include "data/Photos.h"

#include <QByteArray>
#include <QString>

// Photos that come as files beside an imported workbook or export file. A name read from such a
// file is trusted for nothing: it must be a bare file name of a regular file inside the folder,
// and what it holds must be a picture; otherwise the photo counts as missing.
namespace PhotoFiles {

constexpr qint64 MaxFileBytes = Photos::MaxFileBytes;

struct Loaded {
    enum Result { Ok, Missing, Refused } result = Missing;
    QString path;     // the file that was tried (folder + name), for the journal
    QByteArray bytes; // what to store (Ok)
    QString name;     // its content-derived name (Ok)
    QString error;    // why a file that exists was refused (Refused)
};

// `folder` without trailing separator.
Loaded load(const QString& folder, const QString& fileName);

} // namespace PhotoFiles
