#pragma once

class QTableView;

// What a screen reader finds in a BoundGrid: a table of the columns the grid shows, in the order
// it shows them, headed by their captions, each cell named by the text it shows ("1 079,54 ₽",
// a date as the grid writes it). The dataset model behind the view holds every field of the
// statement under its field name, so Qt's own table interface would read out "_PRICE_OPT_H",
// raw doubles and the hidden key columns.
namespace GridAccessible {

// Registers the interface with Qt's accessibility (once per process; BoundGrid calls it).
void install();

} // namespace GridAccessible
