#pragma once

#include <QImage>
#include <QString>

// QR symbols (ISO/IEC 18004) drawn as pictures for printed documents.
namespace QrCode {

// The text as the symbol carries it: ISO-8859-1 when every character has a form there, UTF-8
// (without a byte-order mark) otherwise.
QByteArray payload(const QString& text);

// The symbol of `text` at error-correction level L with a quiet zone of 4 modules, drawn
// `pixelsPerModule` pixels per module: a monochrome picture, white background, dark modules
// black, the quiet zone included in its size. Throws std::runtime_error when the text cannot
// be encoded.
QImage picture(const QString& text, int pixelsPerModule = 10);

} // namespace QrCode
