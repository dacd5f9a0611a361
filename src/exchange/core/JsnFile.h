#pragma once

#include "data/OutsideFile.h"
#include "exchange/core/MessageError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

// The catalog export file (".jsn"): one compact JSON object, pure ASCII (everything else as \u
// escapes), no byte-order mark, holding the arrays "Materials" and "Catalog" of objects whose
// values are all strings.
namespace JsnFile {

constexpr qint64 MaxFileBytes = 512LL * 1024 * 1024;

// A file that is not a readable export; the message is for the user (Russian).
class Error : public MessageError {
public:
    using MessageError::MessageError;
};

// Keys of a material object and of a category object, in the order the rows hold them.
const QStringList& materialKeys();
const QStringList& categoryKeys();

struct Content {
    // One list per object, its values in the order of the keys above ("" for a missing key;
    // numbers, booleans and null written by other programs taken as their text).
    QVector<QStringList> materials;
    QVector<QStringList> catalog;
};

// The file's text as UTF-8: FF FE / FE FF open UTF-16, EF BB BF is dropped, anything else must
// be valid UTF-8. Throws Error for text that is not valid in its encoding.
QByteArray toUtf8(const QByteArray& raw);
// Parses strict JSON; throws Error when it is not an object with both arrays.
Content parse(const QByteArray& raw);
// Reads and parses a file (its size capped); throws Error.
Content read(const QString& path);

// What a file holds, handed over one object at a time as the file is read (values in the order
// of the keys above). A callback may throw: the reading stops and the exception comes out of
// read().
struct Rows {
    std::function<void(const QStringList& values)> material;
    std::function<void(const QStringList& values)> category;
};
// Reads a file as a stream (its size capped, any of the encodings of toUtf8()), never holding
// more than a piece of it and the current object; throws Error as read(path) does, after the
// objects before the fault have been handed over.
void read(const QString& path, const Rows& rows);

// A JSON string literal of `text` in pure ASCII.
QByteArray quote(const QString& text);

// Writes an export file as it goes; the file appears (replacing one of that name) only when
// finish() succeeds, so a failed export leaves the old file or none.
class Writer {
public:
    explicit Writer(const QString& path);
    // Opens an array of the top object ("Materials", then "Catalog").
    void beginArray(const char* key);
    // One object of the open array: values in the order of `keys`.
    void object(const QStringList& keys, const QStringList& values);
    void endArray();
    void finish();

private:
    void flush();
    OutsideFile::ReplacingWriter m_file;
    QByteArray m_buffer;
    bool m_firstArray = true;
    bool m_firstObject = true;
};

} // namespace JsnFile
