#pragma once

#include <QByteArray>
#include <QString>

// Every way a photo enters the shop (a file chosen in the editor, a new product, a workbook, a
// .jsn file, the catalog server) goes through these checks, so the database only ever holds
// pictures that decode, of a size a list can carry, under a name derived from their bytes.
namespace Photos {

// Pictures above either limit are re-encoded as JPEG before they are stored.
constexpr qint64 MaxStoredBytes = 2 * 1024 * 1024;
constexpr int MaxSide = 2000;
// Photo files larger than this are not read (the stored copy is capped far below it anyway).
constexpr qint64 MaxFileBytes = 64LL * 1024 * 1024;

struct Accepted {
    bool ok = false;
    QByteArray bytes; // what to store: the input, or its JPEG re-encoding
    QString name;     // imageName(bytes)
    QString error;    // why it was refused, in Russian; empty when ok
};

// Refuses what is not a decodable picture; scales pictures beyond MaxSide down to it and
// re-encodes them, any picture above MaxStoredBytes and any that is neither JPEG nor PNG as
// JPEG (upright, as its orientation tag shows it).
Accepted accept(const QByteArray& bytes);

// A picture file the user chose: refused with the Russian reason when it is no regular file,
// empty, too large or unreadable, then as accept().
Accepted acceptFile(const QString& path);

// The content-derived 13-character file name of a picture: nine characters picked from the
// upper-case hexadecimal MD5 digest at positions 32 div i (i = 2..10), lower-cased, plus ".png"
// for PNG bytes and ".jpg" for anything else.
QString imageName(const QByteArray& bytes);

// A photo name read from a file, a workbook or a server may name only a file inside its own
// folder: a bare name, no separators, no "." or "..", no control characters, at most 255 bytes.
bool isBareFileName(const QString& name);

} // namespace Photos
