#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <functional>
#include <string>
#include <vector>

class Dataset;
class DbConnection;

// The "contains" search of the catalog. SQLite folds ASCII only, so the connection gets its own
// folding functions (Cyrillic and Latin case, ё kept apart from е unless the forgiving variant
// is asked for, the typed text taken literally), and the materials get n-gram indexes that find
// a term without reading the whole catalog:
//   _MAT_SKEY   what is indexed for every material: the folded name (ё as е) and article, and
//               the index key (article, id) that keeps index order equal to the list's order;
//   _MAT_TRI    FTS5 trigram index over the folded key (terms of three characters and more);
//   _MAT_BIG    FTS5 index of encoded bigram tokens (two-character terms).
// Both indexes are contentless and keyed by article order, so a search walks them in the order
// the grid shows and stops after the first 100 rows; candidates are checked against the real
// row, so the result is exactly what a plain scan would give.
//
// The indexes are maintained by TEMP triggers that live on this connection only: other SQLite
// clients writing the file need neither the functions nor the triggers, and what they wrote is
// found again by heal(), run at every start.
//
// On a database server the same design runs on the server's own objects (ServerSearch): key
// tables kept by the server's triggers, a gram index over them and a walk in the grid's order;
// which of the two a term takes is chosen from a sample of the keys.
class MaterialSearch {
public:
    enum class Plan { All, Category, Trigram, Bigram, Scan };

    explicit MaterialSearch(DbConnection* c);
    // The connection outlives the search: its trigram query no longer points here.
    ~MaterialSearch();
    MaterialSearch(const MaterialSearch&) = delete;
    MaterialSearch& operator=(const MaterialSearch&) = delete;

    // Registers the functions (qv_fold, qv_contains, ...) on the current connection handle.
    // Needed after every (re)connect, before any statement that uses them.
    static bool registerFunctions(DbConnection& c);
    // Functions, index tables, TEMP triggers, then heal(). Called after every connect.
    void attach();
    // Whether the index and triggers are in place on the current connection handle.
    bool isAttached() const { return m_indexed; }
    // The connection closed: a new handle needs attach() again.
    void detach() { m_indexed = false; }
    // Brings the index in line with _MATERIALS: adds missing rows, re-indexes rows whose name
    // or article changed behind our back, drops rows that are gone. Returns rows fixed.
    int heal();
    // Drops and rebuilds both indexes from _MATERIALS.
    void rebuild();
    // Runs `write` (many materials added or removed) in one transaction without the per-row
    // index triggers, then brings the indexes in line once (heal()). A failure rolls
    // everything back.
    void bulkWrite(const std::function<void()>& write);

    // Folding used everywhere: lower case for every script, ё stays ё.
    static QString fold(const QString& text);

    // Q_Materials statement for the dataset's current parameters (str, master source, and yo:
    // false keeps ё apart from е; unset or true lets each find the other).
    QString materialsSql(const Dataset& ds) const;
    // Q_EditMaterials statement for its parameter str and master source: every active material
    // (whatever its category) whose name or article contains the term, without a row limit, in
    // category order, with these columns of _MATERIALS m. Outside a category the n-gram indexes
    // pick the candidates, so a rare term never reads the whole catalog.
    QString editorSql(const Dataset& ds, const QString& columns) const;
    // SELECT of the ids of the materials (active or not) whose name contains the term bound to
    // `param` (a ":name"): through the n-gram indexes when the term allows, so a keystroke of
    // another list's search (the arrivals journal) does not fold every material's name.
    // With `candidatesOnly` the names are not checked: a superset, as cheap as the index walk.
    QString nameContainsIds(const QString& term, const QString& param,
                            bool candidatesOnly = false) const;
    // Which plan a term and master state lead to (benchmarks and tests look at it).
    Plan planFor(const QString& term, bool categoryLinked) const;

    // SQL condition: `column` contains `param` (a ":name"), folded; an empty or null parameter
    // accepts every row.
    static QString containsCondition(const QString& column, const QString& param);
    // The same for a material: name contains the term or the article's text contains it; with
    // `yo` the name's ё and е are one letter.
    static QString materialCondition(const QString& nameColumn, const QString& artColumn,
                                     const QString& param, bool yo = false);

    // Columns of the materials grid (lazy picture and description are read separately).
    static QString materialColumns();

    static constexpr int SearchLimit = 100;
    // Candidates of an editor search read by id and sorted; beyond, the list order is walked.
    static constexpr int EditorSortLimit = 400;

    // The FTS5 query of the trigram index for a folded term of three characters or more.
    std::string ftsQuery(const std::string& folded) const;
    // The phrase of all the term's trigrams.
    static std::string phraseQuery(const std::string& folded);

private:
    // How a term is looked up on a server: walking the keys in the grid's order (a frequent
    // term: the walk ends at the first screen), or through the gram index (`positions`: its
    // rarest grams, 1-based, each `length` characters).
    struct ServerPlan {
        bool walk = false;
        std::vector<int> positions;
        int length = 3;
    };
    ServerPlan serverPlan(const QString& term) const;
    void sampleServerKeys() const;
    // The server's Q_Materials statement of an indexed plan.
    QString serverMaterialsSql(const QString& term, bool yo) const;

    void dropTriggers();
    void installTriggers();
    // Whether every material's article and id fit the index key exactly (they do unless another
    // client wrote articles beyond 32 bits, text articles or negative ids).
    bool keysExact() const;

    // Trigram counts of a sample of the catalog (taken at the first long search).
    void sampleTrigrams() const;
    static constexpr int SampleRows = 4000;
    static constexpr size_t QueryTrigrams = 3; // rare trigrams asked for
    static constexpr int RareShare = 50;       // rare: in at most 1 row of 50
    static constexpr size_t PieceLength = 5;   // characters of a piece of a common term
    static constexpr double WalkCost = 6;      // a key from the gram index against one walked
    // Grams the server's index intersects: its lists are compressed and cheap to intersect,
    // while every key it lets through is read from the table.
    static constexpr size_t ServerGrams = 6;

    DbConnection* m_c;
    mutable QHash<QByteArray, int> m_sample;
    mutable int m_sampleSize = 0;
    mutable bool m_sampled = false;
    // On a server: the sampled keys, how many of them hold each bigram and trigram, and how
    // many keys there are.
    mutable std::vector<std::string> m_keys;
    mutable QHash<QByteArray, int> m_grams;
    mutable qint64 m_keyRows = 0;
    bool m_server = false;  // the connection is a database server's
    bool m_indexed = false; // index tables and triggers are in place on this connection
    int m_bulkDepth = 0;    // bulkWrite calls under way
};
