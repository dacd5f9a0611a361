#include "data/MaterialSearch.h"

#include "data/ServerSearch.h"

#include "db/ScalarCall.h"

#include "db/Dataset.h"
#include "db/DbConnection.h"
#include "db/DbError.h"
#include "db/SqlDialect.h"

#include <QChar>
#include <QSet>
#include <QSqlQuery>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// ---------- UTF-8 folding, done on bytes: it runs for every candidate row ----------

// Decodes one code point at s[i]; advances i. Invalid bytes come back as themselves.
char32_t decode(std::string_view s, size_t& i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        ++i;
        return c;
    }
    int extra = 0;
    char32_t cp = 0;
    if ((c & 0xE0) == 0xC0) {
        extra = 1;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3;
        cp = c & 0x07;
    } else {
        ++i;
        return c;
    }
    if (i + static_cast<size_t>(extra) >= s.size()) {
        ++i;
        return c;
    }
    for (int k = 1; k <= extra; ++k) {
        const unsigned char n = static_cast<unsigned char>(s[i + k]);
        if ((n & 0xC0) != 0x80) {
            ++i;
            return c;
        }
        cp = (cp << 6) | (n & 0x3F);
    }
    i += extra + 1;
    return cp;
}

void encode(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

char32_t foldCp(char32_t cp) {
    if (cp < 0x80)
        return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
    if (cp >= 0x410 && cp <= 0x42F) // А..Я
        return cp + 0x20;
    if (cp >= 0x400 && cp <= 0x40F) // Ѐ..Џ, Ё -> ё (never е)
        return cp + 0x50;
    if (cp >= 0x430 && cp <= 0x45F)
        return cp;
    return QChar::toLower(static_cast<char32_t>(cp));
}

// The forgiving fold: ё is е as well (the way most people type it).
char32_t foldCpYo(char32_t cp) {
    const char32_t f = foldCp(cp);
    return f == 0x451 ? char32_t(0x435) : f;
}

std::string foldUtf8(std::string_view s, bool yo = false) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out += static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c);
            ++i;
            continue;
        }
        const char32_t cp = decode(s, i);
        encode(yo ? foldCpYo(cp) : foldCp(cp), out);
    }
    return out;
}

constexpr char Separator = '\x01';
constexpr int64_t KeyScale = int64_t(1) << 31;
// The index key packs (article, id) into one 64-bit rowid: articles in [MinKeyArt, MaxKeyArt]
// and ids in [0, KeyScale) keep their order exactly. Values outside are clamped (so the key
// never overflows), and a catalog holding any of them is searched by the plain statement.
constexpr int64_t MinKeyArt = -(int64_t(1) << 32);
constexpr int64_t MaxKeyArt = (int64_t(1) << 32) - 1;

// qv_fold(text); qv_fold_yo(text) takes ё for е as well, as the n-gram indexes and their
// queries (qv_phrase, qv_bigram_query) do.
template <bool Yo> void fnFold(ScalarCall& call) {
    if (call.isNull(0)) {
        call.setNull();
        return;
    }
    call.setText(foldUtf8(call.text(0), Yo));
}

// The needle of qv_contains as a statement keeps it: folded, and the raw spellings of its first
// character (every code point that folds to it, in UTF-8), so that a row holding none of them is
// refused without folding the row. Empty `first` when that set is not known exactly.
struct ContainsNeedle {
    std::string folded;
    std::u32string points; // `folded` as code points
    std::string first[4];
    int firstCount = 0;
};

ContainsNeedle makeNeedle(std::string_view text, bool yo) {
    ContainsNeedle n;
    n.folded = foldUtf8(text, yo);
    if (n.folded.empty())
        return n;
    for (size_t at = 0; at < n.folded.size();)
        n.points += decode(n.folded, at);
    const char32_t cp = n.points.front();
    auto add = [&n](char32_t c) { encode(c, n.first[n.firstCount++]); };
    if (cp < 0x80) {
        // 'k' is also the fold of the Kelvin sign (U+212A), and 'i' that of U+0130 in some
        // case tables: those two get no shortcut.
        if (cp >= 'a' && cp <= 'z') {
            if (cp != 'i' && cp != 'k') {
                add(cp);
                add(cp - 32);
            }
        } else {
            add(cp);
        }
    } else if (cp >= 0x430 && cp <= 0x44F) { // а..я: and А..Я
        add(cp);
        add(cp - 0x20);
        if (yo && cp == 0x435) { // е finds ё and Ё as well
            add(0x451);
            add(0x401);
        }
    } else if (cp >= 0x450 && cp <= 0x45F) { // ѐ..џ (ё among them): and Ѐ..Џ
        add(cp);
        add(cp - 0x50);
    }
    return n;
}

// The folded code point at `i` of `s` (as foldUtf8 folds it); advances `i`.
template <bool Yo> char32_t foldedAt(std::string_view s, size_t& i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        ++i;
        return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    }
    const char32_t cp = decode(s, i);
    return Yo ? foldCpYo(cp) : foldCp(cp);
}

// Whether the folded `raw` contains `needle` (folded code points, not empty), folding `raw` as
// it goes: the same answer as foldUtf8(raw).find(...), without building the folded text.
template <bool Yo> bool foldedContains(std::string_view raw, const std::u32string& needle) {
    size_t i = 0;
    while (i < raw.size()) {
        const char32_t cp = foldedAt<Yo>(raw, i);
        if (cp != needle.front())
            continue;
        size_t j = i;
        size_t k = 1;
        while (k < needle.size() && j < raw.size() && foldedAt<Yo>(raw, j) == needle[k])
            ++k;
        if (k == needle.size())
            return true;
    }
    return false;
}

// qv_contains(haystack, needle): folded containment, needle literal; empty needle matches.
// A list scanned row by row (the clients' search) calls it once per row. qv_contains_yo: the
// same with ё and е taken for one letter.
template <bool Yo> void fnContains(ScalarCall& call) {
    auto* needle = static_cast<ContainsNeedle*>(call.auxData(1));
    ContainsNeedle once;
    if (!needle) {
        call.setAuxData(1, new ContainsNeedle(makeNeedle(call.text(1), Yo)),
                        [](void* p) { delete static_cast<ContainsNeedle*>(p); });
        needle = static_cast<ContainsNeedle*>(call.auxData(1));
        if (!needle) { // not kept (out of memory): made for this call only
            once = makeNeedle(call.text(1), Yo);
            needle = &once;
        }
    }
    if (needle->folded.empty()) {
        call.setInt64(1);
        return;
    }
    if (call.isNull(0)) {
        call.setInt64(0);
        return;
    }
    const std::string_view raw = call.text(0);
    if (needle->firstCount > 0) {
        bool candidate = false;
        for (int k = 0; k < needle->firstCount && !candidate; ++k)
            candidate = raw.find(needle->first[k]) != std::string_view::npos;
        if (!candidate) {
            call.setInt64(0);
            return;
        }
    }
    call.setInt64(foldedContains<Yo>(raw, needle->points) ? 1 : 0);
}

// qv_skey(name, art): what the n-gram indexes hold for a material. The index folds ё to е, so
// that its candidates serve both the forgiving and the exact search (the row check decides).
void fnSkey(ScalarCall& call) {
    std::string s = foldUtf8(call.text(0), true);
    s += Separator;
    s += call.text(1);
    call.setText(s);
}

// qv_gkey(art, id): index key ordered like (article, id).
void fnGkey(ScalarCall& call) {
    const int64_t art = std::clamp(call.int64(0), MinKeyArt, MaxKeyArt);
    const int64_t id = std::clamp(call.int64(1), int64_t(0), KeyScale - 1);
    call.setInt64(art * KeyScale + id);
}

// qv_keyid(key): the material id inside an index key.
void fnKeyId(ScalarCall& call) {
    const int64_t k = call.int64(0);
    int64_t id = k % KeyScale;
    if (id < 0)
        id += KeyScale;
    call.setInt64(id);
}

void appendHex(char32_t cp, std::string& out) {
    static const char digits[] = "0123456789abcdef";
    for (int shift = 20; shift >= 0; shift -= 4)
        out += digits[(cp >> shift) & 0xF];
}

std::string bigramToken(char32_t a, char32_t b) {
    std::string t = "b";
    appendHex(a, t);
    appendHex(b, t);
    return t;
}

// qv_bigrams(skey): one ASCII token per adjacent pair of characters (not across the separator).
void fnBigrams(ScalarCall& call) {
    const std::string_view s = call.text(0);
    std::string out;
    out.reserve(s.size() * 8);
    size_t i = 0;
    bool havePrev = false;
    char32_t prev = 0;
    while (i < s.size()) {
        const char32_t cp = decode(s, i);
        if (cp == static_cast<char32_t>(Separator)) {
            havePrev = false;
            continue;
        }
        if (havePrev) {
            if (!out.empty())
                out += ' ';
            out += bigramToken(prev, cp);
        }
        prev = cp;
        havePrev = true;
    }
    call.setText(out);
}

void appendQuoted(std::string_view token, std::string& q) {
    q += '"';
    for (char c : token) {
        if (c == '"')
            q += '"';
        q += c;
    }
    q += '"';
}

// Byte offsets of the code points of `s`, and its size at the end.
std::vector<size_t> codePointOffsets(std::string_view s) {
    std::vector<size_t> at;
    for (size_t i = 0; i < s.size();) {
        at.push_back(i);
        decode(s, i);
    }
    at.push_back(s.size());
    return at;
}

// qv_phrase(term): the FTS5 query of a term of three characters or more (see ftsQuery).
void fnPhrase(ScalarCall& call) {
    const std::string f = foldUtf8(call.text(0), true);
    const auto* search = static_cast<const MaterialSearch*>(call.userData());
    call.setText(search ? search->ftsQuery(f) : MaterialSearch::phraseQuery(f));
}

// qv_bigram_query(term): the token of a two-character term.
void fnBigramQuery(ScalarCall& call) {
    const std::string f = foldUtf8(call.text(0), true);
    size_t i = 0;
    if (f.empty()) {
        call.setText("b");
        return;
    }
    const char32_t a = decode(f, i);
    const char32_t b = i < f.size() ? decode(f, i) : 0;
    call.setText(bigramToken(a, b));
}

const char* const IndexDdl[] = {
    "CREATE TABLE IF NOT EXISTS _MAT_SKEY (_ID INTEGER PRIMARY KEY, _KEY INTEGER NOT NULL,"
    " _SKEY TEXT NOT NULL)",
    "CREATE VIRTUAL TABLE IF NOT EXISTS _MAT_TRI USING fts5(t, content='',"
    " tokenize='trigram case_sensitive 1')",
    "CREATE VIRTUAL TABLE IF NOT EXISTS _MAT_BIG USING fts5(t, content='', tokenize='ascii',"
    " detail='none')",
};

// Removes the index entries of the materials selected by `where` (over _MAT_SKEY), then indexes
// the materials selected by `matWhere` (over _MATERIALS).
QStringList reindexStatements(const QString& where, const QString& matWhere) {
    return {
        "INSERT INTO _MAT_TRI(_MAT_TRI, rowid, t) SELECT 'delete', _KEY, _SKEY FROM _MAT_SKEY "
        "WHERE " +
            where,
        "INSERT INTO _MAT_BIG(_MAT_BIG, rowid, t) SELECT 'delete', _KEY, qv_bigrams(_SKEY) FROM "
        "_MAT_SKEY"
        " WHERE " +
            where,
        "DELETE FROM _MAT_SKEY WHERE " + where,
        "INSERT INTO _MAT_SKEY(_ID, _KEY, _SKEY) SELECT _ID, qv_gkey(_ART, _ID), qv_skey(_NAME, "
        "_ART)"
        " FROM _MATERIALS WHERE " +
            matWhere,
        "INSERT INTO _MAT_TRI(rowid, t) SELECT _KEY, _SKEY FROM _MAT_SKEY WHERE " + where,
        "INSERT INTO _MAT_BIG(rowid, t) SELECT _KEY, qv_bigrams(_SKEY) FROM _MAT_SKEY WHERE " +
            where,
    };
}

QString triggerBody(const QString& idExpr, bool withInsert) {
    QString body;
    body += "INSERT INTO _MAT_TRI(_MAT_TRI, rowid, t) SELECT 'delete', _KEY, _SKEY FROM _MAT_SKEY "
            "WHERE _ID = " +
            idExpr + ";";
    body += "INSERT INTO _MAT_BIG(_MAT_BIG, rowid, t) SELECT 'delete', _KEY, qv_bigrams(_SKEY) "
            "FROM _MAT_SKEY"
            " WHERE _ID = " +
            idExpr + ";";
    body += "DELETE FROM _MAT_SKEY WHERE _ID = " + idExpr + ";";
    if (withInsert) {
        body +=
            "INSERT INTO _MAT_SKEY(_ID, _KEY, _SKEY) VALUES (new._ID, qv_gkey(new._ART, new._ID),"
            " qv_skey(new._NAME, new._ART));";
        body +=
            "INSERT INTO _MAT_TRI(rowid, t) SELECT _KEY, _SKEY FROM _MAT_SKEY WHERE _ID = new._ID;";
        body += "INSERT INTO _MAT_BIG(rowid, t) SELECT _KEY, qv_bigrams(_SKEY) FROM _MAT_SKEY "
                "WHERE _ID = new._ID;";
    }
    return body;
}

int codePoints(const QString& s) {
    return static_cast<int>(s.toUcs4().size());
}

const QString FromMaterials =
    QStringLiteral(" FROM _MATERIALS m LEFT JOIN _DIMENSIONS d ON d._ID = m._ID_DIMENSION");
const QString Listed = QStringLiteral(" m._ACTIVE = 1 AND m._ID_PARENT > 0");

} // namespace

MaterialSearch::MaterialSearch(DbConnection* c) : m_c(c) {}

MaterialSearch::~MaterialSearch() {
    // The connection may outlive this search: its trigram query must not call back into it.
    if (m_indexed && m_c && !m_server) {
        try {
            m_c->addFunction("qv_phrase", 1, fnPhrase);
        } catch (const DbError&) {
        }
    }
}

QString MaterialSearch::fold(const QString& text) {
    const QByteArray u = text.toUtf8();
    const std::string f = foldUtf8(std::string_view(u.constData(), static_cast<size_t>(u.size())));
    return QString::fromUtf8(f.data(), static_cast<qsizetype>(f.size()));
}

namespace {
[[noreturn]] void cannotRegister(const DbError& e) {
    throw DbError(QStringLiteral("Не удалось зарегистрировать функцию поиска: ") + e.message(),
                  e.code(), e.kind(), e.sqliteCode());
}
} // namespace

bool MaterialSearch::registerFunctions(DbConnection& c) {
    struct Fn {
        const char* name;
        int args;
        DbConnection::ScalarFunction fn;
    };
    static const Fn fns[] = {
        {"qv_fold", 1, fnFold<false>},
        {"qv_fold_yo", 1, fnFold<true>},
        {"qv_contains", 2, fnContains<false>},
        {"qv_contains_yo", 2, fnContains<true>},
        {"qv_skey", 2, fnSkey},
        {"qv_gkey", 2, fnGkey},
        {"qv_keyid", 1, fnKeyId},
        {"qv_bigrams", 1, fnBigrams},
        {"qv_phrase", 1, fnPhrase},
        {"qv_bigram_query", 1, fnBigramQuery},
    };
    try {
        for (const Fn& f : fns)
            if (!c.addFunction(f.name, f.args, f.fn))
                return false;
    } catch (const DbError& e) {
        cannotRegister(e);
    }
    return true;
}

void MaterialSearch::attach() {
    m_indexed = false;
    m_sampled = false;
    m_server = m_c->engine() == DbEngine::Postgres;
    if (m_server) {
        ServerSearch::install(*m_c);
        m_indexed = true;
        heal();
        ServerSearch::indexGrams(*m_c, true);
        return;
    }
    if (!registerFunctions(*m_c))
        return;
    // The trigram query of this connection picks its tokens from this catalog's sample.
    try {
        m_c->addFunction("qv_phrase", 1, fnPhrase, this);
    } catch (const DbError& e) {
        cannotRegister(e);
    }
    {
        DbConnection::Transaction t(*m_c);
        for (const char* st : IndexDdl)
            m_c->exec(QString::fromLatin1(st));
        t.commit();
    }
    installTriggers();
    m_indexed = true;
    heal();
}

void MaterialSearch::dropTriggers() {
    m_c->exec(QStringLiteral("DROP TRIGGER IF EXISTS temp.qv_mat_ai"));
    m_c->exec(QStringLiteral("DROP TRIGGER IF EXISTS temp.qv_mat_au"));
    m_c->exec(QStringLiteral("DROP TRIGGER IF EXISTS temp.qv_mat_ad"));
}

void MaterialSearch::installTriggers() {
    m_c->exec(QStringLiteral("DROP TRIGGER IF EXISTS temp.qv_mat_ai"));
    m_c->exec(QStringLiteral("DROP TRIGGER IF EXISTS temp.qv_mat_au"));
    m_c->exec(QStringLiteral("DROP TRIGGER IF EXISTS temp.qv_mat_ad"));
    m_c->exec("CREATE TEMP TRIGGER qv_mat_ai AFTER INSERT ON main._MATERIALS BEGIN " +
              triggerBody(QStringLiteral("new._ID"), true) + " END");
    m_c->exec("CREATE TEMP TRIGGER qv_mat_au AFTER UPDATE OF _NAME, _ART, _ID ON main._MATERIALS"
              " WHEN " +
              SqlDialect::differs(QStringLiteral("old._NAME"), QStringLiteral("new._NAME")) +
              " OR " + SqlDialect::differs(QStringLiteral("old._ART"), QStringLiteral("new._ART")) +
              " OR " + SqlDialect::differs(QStringLiteral("old._ID"), QStringLiteral("new._ID")) +
              " BEGIN " + triggerBody(QStringLiteral("old._ID"), false) +
              triggerBody(QStringLiteral("new._ID"), true) + " END");
    m_c->exec("CREATE TEMP TRIGGER qv_mat_ad AFTER DELETE ON main._MATERIALS BEGIN " +
              triggerBody(QStringLiteral("old._ID"), false) + " END");
}

void MaterialSearch::bulkWrite(const std::function<void()>& write) {
    DbConnection::Transaction t(*m_c);
    // Inside another bulk write (an import clearing the catalog first) the outer one rebuilds.
    // A server's keys follow every row through its own triggers, which stay for other counters.
    if (!m_indexed || m_bulkDepth > 0 || m_server) {
        write();
        t.commit();
        return;
    }
    ++m_bulkDepth;
    struct Leave {
        int& depth;
        ~Leave() { --depth; }
    } leave{m_bulkDepth};
    // Contentless FTS5 rows are deleted one token list at a time: row by row, emptying a big
    // catalog costs seconds, while a rebuild from the table afterwards costs a fraction of that.
    // A catalog replaced by much the same one (an export read back) keeps the index rows of the
    // materials whose id, name and article came back unchanged: only the others are indexed
    // again, or everything when they are many.
    dropTriggers();
    try {
        write();
    } catch (...) {
        installTriggers();
        throw;
    }
    heal();
    // The usual merging, whether or not the index was refilled (a refill turns it off while
    // it runs): every later write would otherwise add a segment for good.
    for (const char* table : {"_MAT_TRI", "_MAT_BIG"})
        m_c->exec(QStringLiteral("INSERT INTO %1(%1, rank) VALUES ('automerge', 4)")
                      .arg(QLatin1String(table)));
    installTriggers();
    t.commit();
}

int MaterialSearch::heal() {
    if (!m_indexed)
        return 0;
    m_sampled = false; // the catalog may have changed a lot: sample it again when needed
    if (m_server)
        return ServerSearch::healMaterials(*m_c);
    DbConnection::Transaction t(*m_c);
    m_c->exec(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS qv_heal (_ID INTEGER PRIMARY KEY)"));
    m_c->exec(QStringLiteral("DELETE FROM temp.qv_heal"));
    // Rows written by a client without our triggers: new rows, changed names or articles, and
    // rows that are gone.
    m_c->exec(
        QStringLiteral("INSERT INTO temp.qv_heal (_ID)"
                       " SELECT m._ID FROM _MATERIALS m LEFT JOIN _MAT_SKEY s ON s._ID = m._ID"
                       " WHERE s._ID IS NULL OR s._KEY <> qv_gkey(m._ART, m._ID) OR s._SKEY <> "
                       "qv_skey(m._NAME, m._ART)"
                       " UNION ALL SELECT s._ID FROM _MAT_SKEY s WHERE NOT EXISTS"
                       " (SELECT 1 FROM _MATERIALS m WHERE m._ID = s._ID)"
                       " ON CONFLICT DO NOTHING"));
    const int stale = m_c->scalar(QStringLiteral("SELECT count(*) FROM temp.qv_heal")).toInt();
    if (stale > 0) {
        const int indexed = m_c->scalar(QStringLiteral("SELECT count(*) FROM _MAT_SKEY")).toInt();
        if (stale * 4 > indexed) {
            rebuild();
        } else {
            const QString where = QStringLiteral("_ID IN (SELECT _ID FROM temp.qv_heal)");
            for (const QString& st : reindexStatements(where, where))
                m_c->exec(st);
        }
    }
    m_c->exec(QStringLiteral("DELETE FROM temp.qv_heal"));
    t.commit();
    return stale;
}

void MaterialSearch::rebuild() {
    if (!m_indexed)
        return;
    m_sampled = false;
    if (m_server) {
        ServerSearch::rebuildMaterials(*m_c);
        return;
    }
    DbConnection::Transaction t(*m_c);
    m_c->exec(QStringLiteral("INSERT INTO _MAT_TRI(_MAT_TRI) VALUES ('delete-all')"));
    m_c->exec(QStringLiteral("INSERT INTO _MAT_BIG(_MAT_BIG) VALUES ('delete-all')"));
    m_c->exec(QStringLiteral("DELETE FROM _MAT_SKEY"));
    m_c->exec(
        QStringLiteral("INSERT INTO _MAT_SKEY(_ID, _KEY, _SKEY)"
                       " SELECT _ID, qv_gkey(_ART, _ID), qv_skey(_NAME, _ART) FROM _MATERIALS"));
    // The one merge of 'optimize' at the end replaces the incremental merges of the refill
    // (about a quarter of its time); the usual merging is back for the writes that follow.
    for (const char* table : {"_MAT_TRI", "_MAT_BIG"})
        m_c->exec(QStringLiteral("INSERT INTO %1(%1, rank) VALUES ('automerge', 0)")
                      .arg(QLatin1String(table)));
    m_c->exec(QStringLiteral(
        "INSERT INTO _MAT_TRI(rowid, t) SELECT _KEY, _SKEY FROM _MAT_SKEY ORDER BY _KEY"));
    m_c->exec(QStringLiteral("INSERT INTO _MAT_BIG(rowid, t) SELECT _KEY, qv_bigrams(_SKEY) FROM "
                             "_MAT_SKEY ORDER BY _KEY"));
    m_c->exec(QStringLiteral("INSERT INTO _MAT_TRI(_MAT_TRI) VALUES ('optimize')"));
    m_c->exec(QStringLiteral("INSERT INTO _MAT_BIG(_MAT_BIG) VALUES ('optimize')"));
    for (const char* table : {"_MAT_TRI", "_MAT_BIG"})
        m_c->exec(QStringLiteral("INSERT INTO %1(%1, rank) VALUES ('automerge', 4)")
                      .arg(QLatin1String(table)));
    t.commit();
}

QString MaterialSearch::containsCondition(const QString& column, const QString& param) {
    return QStringLiteral("(COALESCE(%2, '') = '' OR qv_contains(%1, %2) = 1)").arg(column, param);
}

QString MaterialSearch::materialCondition(const QString& nameColumn, const QString& artColumn,
                                          const QString& param, bool yo) {
    const QString inArticle =
        SqlDialect::textPosition("CAST(" + artColumn + " AS TEXT)", param) + " > 0";
    return QStringLiteral("(COALESCE(%2, '') = '' OR %4(%1, %2) = 1 OR %3)")
        .arg(nameColumn, param, inArticle,
             yo ? QStringLiteral("qv_contains_yo") : QStringLiteral("qv_contains"));
}

QString MaterialSearch::materialColumns() {
    return QStringLiteral(
        "m._ID, m._ART, m._NAME, m._PRICE_OPT_H, m._PRICE_OPT_V, m._PRICE_ROZN, m._COUNT,"
        " m._ACTIVE, m._ID_DIMENSION, d._DIMENSION AS _dimension");
}

QString MaterialSearch::editorSql(const Dataset& ds, const QString& columns) const {
    const QString term = ds.param(QStringLiteral("str")).toString();
    const QString head = "SELECT " + columns + " FROM _MATERIALS m";
    const QString active = QStringLiteral(" WHERE m._ACTIVE = 1");
    // (category, article, id) is the order of ix_materials_parent_art, whose entries end with
    // the row id: the list can be walked in that index without sorting.
    const QString order = QStringLiteral(" /*MASTER*/ ORDER BY m._ID_PARENT, m._ART, m._ID");
    if (term.isEmpty())
        return head + active + order;
    const QString cond = materialCondition(QStringLiteral("m._NAME"), QStringLiteral("m._ART"),
                                           QStringLiteral(":str"));
    const Plan plan = planFor(term, ds.masterSource() != nullptr);
    if (plan != Plan::Trigram && plan != Plan::Bigram)
        return head + active + " AND " + cond + order;
    if (m_server) {
        // No row limit here: a frequent term reads the list as the plain statement does.
        const ServerPlan p = serverPlan(term);
        if (p.walk)
            return head + active + " AND " + cond + order;
        return head + active + " AND m._ID IN (SELECT s._id FROM _mat_search s WHERE " +
               ServerSearch::gramCondition(QStringLiteral("s"), QStringLiteral(":str"), p.positions,
                                           p.length) +
               ") AND " + cond + order;
    }
    const QString match =
        plan == Plan::Trigram
            ? QStringLiteral("_MAT_TRI WHERE _MAT_TRI MATCH qv_phrase(:str)")
            : QStringLiteral("_MAT_BIG WHERE _MAT_BIG MATCH qv_bigram_query(:str)");
    const QString candidates = " m._ID IN (SELECT qv_keyid(rowid) FROM " + match + ")";
    // Few candidates are read by id and sorted; a frequent term is found walking the catalog in
    // list order, which stops at the first screen instead of reading and sorting every
    // candidate.
    const int probe = m_c->scalar("SELECT COUNT(*) FROM (SELECT 1 FROM " + match + " LIMIT " +
                                      QString::number(EditorSortLimit) + ") AS probe",
                                  {{QStringLiteral("str"), term}})
                          .toInt();
    if (probe < EditorSortLimit)
        return head + active + " AND" + candidates + " AND " + cond + order;
    // The walk reads only the index (category, article, id) until a candidate comes; the row
    // itself is read for candidates only.
    const QString walk = "SELECT o._ID AS _OID, o._ID_PARENT AS _OPARENT, o._ART AS _OART"
                         " FROM _MATERIALS o INDEXED BY ix_materials_parent_art WHERE o._ID IN"
                         " (SELECT qv_keyid(rowid) FROM " +
                         match + ")";
    return "SELECT " + columns + " FROM (" + walk +
           ") AS w CROSS JOIN _MATERIALS m ON m._ID ="
           " w._OID" +
           active + " AND " + cond + " /*MASTER*/ ORDER BY w._OPARENT, w._OART, w._OID";
}

QString MaterialSearch::nameContainsIds(const QString& term, const QString& param,
                                        bool candidatesOnly) const {
    const QString check = containsCondition(QStringLiteral("m._NAME"), param);
    const Plan plan = planFor(term, false);
    if (plan != Plan::Trigram && plan != Plan::Bigram)
        return candidatesOnly ? QStringLiteral("SELECT m._ID FROM _MATERIALS m")
                              : "SELECT m._ID FROM _MATERIALS m WHERE " + check;
    if (m_server) {
        const ServerPlan p = serverPlan(term);
        const QString keys =
            p.walk ? ServerSearch::keyContains(QStringLiteral("s"), param)
                   : ServerSearch::gramCondition(QStringLiteral("s"), param, p.positions, p.length);
        if (candidatesOnly)
            return "SELECT s._id FROM _mat_search s WHERE " + keys;
        return "SELECT m._ID FROM _mat_search s JOIN _MATERIALS m ON m._ID = s._id WHERE " + keys +
               " AND " + check;
    }
    const QString table =
        plan == Plan::Trigram ? QStringLiteral("_MAT_TRI") : QStringLiteral("_MAT_BIG");
    const QString query = plan == Plan::Trigram ? QStringLiteral("qv_phrase(%1)")
                                                : QStringLiteral("qv_bigram_query(%1)");
    if (candidatesOnly)
        return "SELECT qv_keyid(rowid) FROM " + table + " WHERE " + table + " MATCH " +
               query.arg(param);
    // The index holds the name and the article: the check keeps the names.
    return "SELECT m._ID FROM " + table + " CROSS JOIN _MATERIALS m ON m._ID = qv_keyid(" + table +
           ".rowid) WHERE " + table + " MATCH " + query.arg(param) + " AND " + check;
}

MaterialSearch::Plan MaterialSearch::planFor(const QString& term, bool categoryLinked) const {
    if (term.isEmpty())
        return Plan::All;
    if (categoryLinked)
        return Plan::Category;
    const QString f = fold(term);
    // The n-gram indexes cannot hold a term with the separator or U+0000 (FTS5 reads a query up
    // to its first NUL).
    if (!m_indexed || f.contains(QChar(Separator)) || f.contains(QChar(0)) ||
        (!m_server && !keysExact()))
        return Plan::Scan;
    const int n = codePoints(f);
    if (n >= 3)
        return Plan::Trigram;
    if (n == 2)
        return Plan::Bigram;
    return Plan::Scan;
}

std::string MaterialSearch::phraseQuery(const std::string& folded) {
    std::string q;
    appendQuoted(folded, q);
    return q;
}

void MaterialSearch::sampleTrigrams() const {
    m_sampled = true;
    m_sample.clear();
    m_sampleSize = 0;
    // The first materials of the catalog stand for all of it: the counts only choose which
    // tokens to ask the index for, so a stale or rough sample costs time, never a row.
    QSqlQuery q = m_c->exec(
        QStringLiteral("SELECT _SKEY FROM _MAT_SKEY ORDER BY _ID LIMIT %1").arg(SampleRows));
    while (q.next()) {
        const QByteArray k = q.value(0).toString().toUtf8();
        const std::string_view key(k.constData(), size_t(k.size()));
        const std::vector<size_t> at = codePointOffsets(key);
        const size_t n = at.size() - 1;
        QSet<QByteArray> seen; // rows holding the trigram, not occurrences
        for (size_t i = 0; i + 3 <= n; ++i)
            seen.insert(QByteArray(key.data() + at[i], qsizetype(at[i + 3] - at[i])));
        for (const QByteArray& t : seen)
            ++m_sample[t];
        ++m_sampleSize;
    }
}

std::string MaterialSearch::ftsQuery(const std::string& folded) const {
    const std::vector<size_t> at = codePointOffsets(folded);
    const size_t n = at.size() - 1;
    // Up to three trigrams: the phrase itself, cheap to check.
    if (n <= 5)
        return phraseQuery(folded);
    if (!m_sampled)
        sampleTrigrams();
    // Any set of the term's trigrams (or of its pieces) finds every row that contains the term;
    // the row check of the statement keeps only those. A phrase of all trigrams of a long term
    // costs FTS5 a position check of every token in every row holding them all, which grows with
    // the catalog; so:
    // - a term with a rare trigram asks for its rarest trigrams, each on its own: the index
    //   walks only their short lists;
    // - a term made of common trigrams only (a rare combination of common words) is cut into
    //   phrases of five characters (the last ends with the term), all required.
    struct Tri {
        QByteArray text;
        int rows;
    };
    std::vector<Tri> tris;
    for (size_t i = 0; i + 3 <= n; ++i) {
        QByteArray t(folded.data() + at[i], qsizetype(at[i + 3] - at[i]));
        bool seen = false;
        for (const Tri& x : tris)
            seen = seen || x.text == t;
        if (!seen)
            tris.push_back({t, m_sample.value(t, 0)});
    }
    std::stable_sort(tris.begin(), tris.end(),
                     [](const Tri& a, const Tri& b) { return a.rows < b.rows; });
    std::string q;
    auto add = [&q](std::string_view token) {
        if (!q.empty())
            q += ' ';
        appendQuoted(token, q);
    };
    if (m_sampleSize == 0 || tris.front().rows * RareShare <= m_sampleSize) {
        for (size_t k = 0; k < tris.size() && k < QueryTrigrams; ++k)
            add(std::string_view(tris[k].text.constData(), size_t(tris[k].text.size())));
        return q;
    }
    auto piece = [&](size_t from) {
        add(std::string_view(folded).substr(at[from], at[from + PieceLength] - at[from]));
    };
    for (size_t k = 0; k + PieceLength <= n; k += PieceLength)
        piece(k);
    if (n % PieceLength != 0)
        piece(n - PieceLength);
    return q;
}

bool MaterialSearch::keysExact() const {
    // Four index probes (min and max of the article index and of the rowid): microseconds.
    const QVariant wide =
        m_c->scalar(QStringLiteral("SELECT (SELECT max(_ART) FROM _MATERIALS) > %1"
                                   " OR (SELECT min(_ART) FROM _MATERIALS) < %2"
                                   " OR (SELECT min(_ID) FROM _MATERIALS) < 0"
                                   " OR (SELECT max(_ID) FROM _MATERIALS) >= %3")
                        .arg(MaxKeyArt)
                        .arg(MinKeyArt)
                        .arg(KeyScale));
    return !wide.toBool();
}

QString MaterialSearch::materialsSql(const Dataset& ds) const {
    const QString term = ds.param(QStringLiteral("str")).toString();
    const QString cols = materialColumns();
    // "е" finds "ё" unless the list was told otherwise.
    const QVariant yo = ds.param(QStringLiteral("yo"));
    const QString cond = materialCondition(QStringLiteral("m._NAME"), QStringLiteral("m._ART"),
                                           QStringLiteral(":str"), !yo.isValid() || yo.toBool());
    const QString limit = SqlDialect::limit(SearchLimit);
    switch (planFor(term, ds.masterSource() != nullptr)) {
    case Plan::All:
        return "SELECT " + cols + FromMaterials + " WHERE" + Listed +
               " /*MASTER*/ ORDER BY m._ART, m._ID";
    case Plan::Category:
    case Plan::Scan:
        return "SELECT " + cols + FromMaterials + " WHERE" + Listed + " AND " + cond +
               " /*MASTER*/ ORDER BY m._ART, m._ID" + limit;
    case Plan::Trigram:
    case Plan::Bigram: {
        if (m_server)
            return serverMaterialsSql(term, !yo.isValid() || yo.toBool());
        const bool tri = planFor(term, false) == Plan::Trigram;
        const QString table = tri ? QStringLiteral("_MAT_TRI") : QStringLiteral("_MAT_BIG");
        const QString query =
            tri ? QStringLiteral("qv_phrase(:str)") : QStringLiteral("qv_bigram_query(:str)");
        // The index is walked in (article, id) order; the join checks every candidate against
        // the row itself, and the walk stops at the limit.
        return "SELECT " + cols + " FROM " + table +
               " CROSS JOIN _MATERIALS m ON m._ID = qv_keyid(" + table +
               ".rowid) LEFT JOIN _DIMENSIONS d ON d._ID = m._ID_DIMENSION WHERE " + table +
               " MATCH " + query + " AND" + Listed + " AND " + cond + " /*MASTER*/ ORDER BY " +
               table + ".rowid" + limit;
    }
    }
    return QString();
}

void MaterialSearch::sampleServerKeys() const {
    m_sampled = true;
    m_keys.clear();
    m_grams.clear();
    m_keyRows = m_c->scalar(QStringLiteral("SELECT count(*) FROM _mat_search")).toLongLong();
    // As on the file: the first materials stand for the catalog; the counts only choose the
    // plan and the grams asked for, never which rows are found.
    QSqlQuery q = m_c->exec(
        QStringLiteral("SELECT _skey FROM _mat_search ORDER BY _id LIMIT %1").arg(SampleRows));
    while (q.next()) {
        const QByteArray k = q.value(0).toString().toUtf8();
        std::string key(k.constData(), size_t(k.size()));
        const std::vector<size_t> at = codePointOffsets(key);
        const size_t n = at.size() - 1;
        QSet<QByteArray> seen;
        for (size_t len = 2; len <= 3; ++len)
            for (size_t i = 0; i + len <= n; ++i) {
                QByteArray g(key.data() + at[i], qsizetype(at[i + len] - at[i]));
                if (!g.contains(Separator))
                    seen.insert(g);
            }
        for (const QByteArray& g : seen)
            ++m_grams[g];
        m_keys.push_back(std::move(key));
    }
}

MaterialSearch::ServerPlan MaterialSearch::serverPlan(const QString& term) const {
    if (!m_sampled)
        sampleServerKeys();
    const QByteArray u = term.toUtf8();
    const std::string folded = foldUtf8(std::string_view(u.constData(), size_t(u.size())), true);
    const std::vector<size_t> at = codePointOffsets(folded);
    const size_t n = at.size() - 1;
    ServerPlan plan;
    plan.length = n >= 3 ? 3 : 2;
    struct Gram {
        QByteArray text;
        int position;
        int rows;
    };
    std::vector<Gram> grams;
    for (size_t i = 0; i + size_t(plan.length) <= n; ++i) {
        QByteArray g(folded.data() + at[i], qsizetype(at[i + size_t(plan.length)] - at[i]));
        bool seen = false;
        for (const Gram& x : grams)
            seen = seen || x.text == g;
        if (!seen)
            grams.push_back({g, int(i) + 1, m_grams.value(g, 0)});
    }
    // Rarest first: the index intersects the shortest lists.
    std::stable_sort(grams.begin(), grams.end(),
                     [](const Gram& a, const Gram& b) { return a.rows < b.rows; });
    // The grams of one word come together (every key holding "уни" holds "нив"): rarest first,
    // but none overlapping one taken, so that the grams taken cover the term's different words.
    for (const Gram& g : grams) {
        bool overlaps = false;
        for (const int taken : plan.positions)
            overlaps = overlaps || std::abs(taken - g.position) < plan.length;
        if (!overlaps)
            plan.positions.push_back(g.position);
        if (plan.positions.size() == ServerGrams)
            break;
    }
    const double sample = double(m_keys.size());
    if (sample == 0 || grams.empty())
        return plan;
    // Rows each plan reads, scaled to the catalog: the walk reads keys in the grid's order
    // until a screen of rows is found, from the index alone; the gram index gives every key
    // holding the rarest grams, each read from the table where it lies and sorted, at about
    // WalkCost times the cost of a key of the walk (measured at 100,000 materials).
    // Keys of the sample holding the term, counted until the walk is known to win.
    const double rows = std::max(double(m_keyRows), sample);
    const double listed = rows * grams.front().rows / sample;
    const double enough = WalkCost * listed > 0 ? SearchLimit * sample / (WalkCost * listed) : 0;
    double hits = 0;
    for (const std::string& key : m_keys) {
        if (memmem(key.data(), key.size(), folded.data(), folded.size()))
            ++hits;
        if (enough > 0 && hits > enough)
            break;
    }
    const double walked = hits > 0 ? std::min(rows, SearchLimit * sample / hits) : rows;
    plan.walk = walked < listed * WalkCost;
    return plan;
}

QString MaterialSearch::serverMaterialsSql(const QString& term, bool yo) const {
    const ServerPlan p = serverPlan(term);
    // The row check of the plain statement (qv_contains / qv_contains_yo and the article's text)
    // in the server's built-in words, which it plans without inlining a function each time.
    const QString cond = ServerSearch::nameOrArticleContains(
        QStringLiteral("m._NAME"), QStringLiteral("m._ART"), QStringLiteral(":str"), yo);
    const QString tail = " AND" + Listed + " AND " + cond + " /*MASTER*/ ORDER BY ";
    if (p.walk) {
        // The keys are read in the grid's order (the B-tree over article and id), each checked
        // against its row; the read stops at the limit.
        return "SELECT " + materialColumns() +
               " FROM _mat_search s JOIN _MATERIALS m ON m._ID = s._id"
               " LEFT JOIN _DIMENSIONS d ON d._ID = m._ID_DIMENSION WHERE " +
               ServerSearch::keyContains(QStringLiteral("s"), QStringLiteral(":str")) + tail +
               "s._art, s._id" + SqlDialect::limit(SearchLimit);
    }
    // The index gives every key holding the rarest grams; they are sorted into the grid's order
    // (OFFSET 0 keeps the server from merging the subquery into the join), and the rows are
    // checked in that order until the limit.
    return "SELECT " + materialColumns() +
           " FROM (SELECT s._id AS _kid, s._art AS _kart FROM _mat_search s WHERE " +
           ServerSearch::gramCondition(QStringLiteral("s"), QStringLiteral(":str"), p.positions,
                                       p.length) +
           " ORDER BY s._art, s._id OFFSET 0) AS k JOIN _MATERIALS m ON m._ID = k._kid"
           " LEFT JOIN _DIMENSIONS d ON d._ID = m._ID_DIMENSION WHERE 1 = 1" +
           tail + "k._kart, k._kid" + SqlDialect::limit(SearchLimit);
}
