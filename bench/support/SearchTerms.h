#pragma once

// The catalog search's query set, shared by the benchmarks of the file and of the server.
namespace SearchTerms {

inline const char* const Queries[] = {
    "цемент",      // frequent
    "Шпатлёвка",   // frequent, with ё
    "ёрш",         // rare
    "KNAUF",       // Latin, upper case
    "пцемен",      // no match
    "zzzq",        // no match, Latin
    "це",          // two characters, frequent
    "ъё",          // two characters, no match
    "125",         // digits (articles and sizes)
    "12.5мм",      // size
    "9.5мм кnauf", // mixed scripts, no match
    "белый 25",    // phrase across words
    "100%",        // literal percent
};

// The forgiving search: е that finds ё, and words typed in the Latin layout by mistake, which find
// nothing and are searched again as the Russian layout reads the keys (one keystroke each).
inline const char* const Forgiving[] = {
    "шпатлевка", // е finds ё
    "wtvtyn",    // цемент
    "igfnktdrf", // шпатлевка
    "rktq",      // клей
    "udjplm",    // гвоздь
};

// Phrases of common words that are rare together (or never together): the index lists of
// their trigrams are long and grow with the catalog, their results short.
inline const char* const RarePhrases[] = {
    "Knauf белый 12.5мм",
    "строительный Ceresit белый",
    "Гвоздь строительный Knauf",
    "Цемент Волма белый",
    "универсальный 25 кг",
    "Штукатурка Волма серый",
    "белый 12.5мм",
    "ый М500 25 кг",
    "ый ПЦ",
    "ая М5",
    "т Knauf б",
    "ая для внутренних работ",
};

} // namespace SearchTerms
