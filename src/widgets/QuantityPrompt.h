#pragma once

#include <QString>

class Dataset;

// The question of the quantity box ("Укажите кол-во:") with what the person answering needs to
// see about the material (a title bar is easily overlooked): its name, unit, the retail price a
// line takes and the stock. Read from the row's _NAME, _dimension, _PRICE_ROZN and _COUNT;
// lines whose field is missing or empty are left out, and the question stays the last line.
namespace QuantityPrompt {

QString text(const Dataset& materials, int row);
// The current row.
QString text(const Dataset& materials);

} // namespace QuantityPrompt
