#pragma once

#include <QString>

class QCoreApplication;

// Icon buttons carry no text, so a screen reader would find them nameless. Once installed,
// every button without text and without a name of its own is named after its tooltip, less the
// key in brackets ("Новый товар (Ctrl+N)" -> "Новый товар"), and follows the tooltip when it
// changes.
namespace AccessibleNames {

void install(QCoreApplication* app);

// The name a tooltip gives: the text before " (" of a key, else the whole tooltip.
QString fromToolTip(const QString& tip);

} // namespace AccessibleNames
