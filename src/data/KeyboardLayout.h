#pragma once

#include <QString>

// Text typed with the Latin keyboard layout on by mistake, read back as the Russian (ЙЦУКЕН)
// layout would have typed it with the same keys: "wtvtyn" is "цемент", "RHFCRF" is "КРАСКА".
namespace KeyboardLayout {

// The Russian reading of `text`, or empty when there is none to offer: the text has no Latin
// letter, or it already holds Cyrillic (then it was typed in the Russian layout).
QString cyrillicOf(const QString& text);

} // namespace KeyboardLayout
