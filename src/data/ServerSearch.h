#pragma once

#include <QString>
#include <vector>

class DbConnection;

// The catalog's and the clients' "contains" search on a database server. The server holds, per
// material and per client, its search key (the name folded with ё as е; a material's article
// after a separator) in a key table of its own, kept by the server's own triggers whoever writes
// the row (every counter, any other client), with two indexes:
//   - a GIN index over the key's distinct bigrams and trigrams (core arrays: no extension and no
//     rights beyond creating tables), which intersects the lists of a term's rarest grams;
//   - for the materials, a B-tree in the grid's order (article, id), walked with the key checked,
//     so a frequent term stops at the first screen.
// Every candidate is checked against the row itself with the plain statement's condition, so the
// rows and their order are those of a plain scan.
namespace ServerSearch {

// Functions, key tables and their triggers, as far as they are missing. Several counters may
// start at once.
void install(DbConnection& c);
// The gram index of the materials' keys (or the clients'), when missing: made after the keys
// are filled.
void indexGrams(DbConnection& c, bool materials);

// Brings the material keys in line with _MATERIALS (rows added, changed or removed while the
// triggers were not there); returns the keys fixed.
int healMaterials(DbConnection& c);
// Every material key written afresh, in the grid's order.
void rebuildMaterials(DbConnection& c);
// The same for the clients; true when any key was fixed.
bool healClients(DbConnection& c);
void rebuildClients(DbConnection& c);

// Condition over a key table row `alias`: its key holds the grams of the folded text of `param`
// that start at `positions` (1-based, in characters), each `length` characters long, and the
// key contains the whole folded text. A row holding the text meets it; rows that only meet it
// are refused by the statement's check of the row.
QString gramCondition(const QString& alias, const QString& param, const std::vector<int>& positions,
                      int length);
// Condition over a key table row `alias`: its key contains the folded text of `param`.
QString keyContains(const QString& alias, const QString& param);
// The materials' row check for a text that is not empty: the name contains it (folded; with
// `yo` ё and е are one letter) or the article's text does. The same answer as qv_contains or
// qv_contains_yo with instr, in built-in functions only.
QString nameOrArticleContains(const QString& name, const QString& art, const QString& param,
                              bool yo);

} // namespace ServerSearch
