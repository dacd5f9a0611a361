#pragma once

#include "data/Materials.h"

#include <QString>

class Dataset;

// The question of the quantity box ("Укажите кол-во:") with what the person answering needs to
// see about the material (a title bar is easily overlooked): its name, unit, the retail price a
// line takes and the stock. Lines whose value is missing or empty are left out, and the question
// stays the last line.
namespace QuantityPrompt {

QString text(const Materials::Summary& material);
// Read from the row's _ID, _NAME, _dimension, _PRICE_ROZN and _COUNT.
Materials::Summary summary(const Dataset& materials, int row);
QString text(const Dataset& materials, int row);
// The current row.
QString text(const Dataset& materials);

} // namespace QuantityPrompt
