#include "data/ServerSearch.h"

#include "db/DbConnection.h"

#include <QStringList>

namespace {

// Made only when missing: a function an index is built on is never replaced under it, and two
// counters starting at once do not race to replace the same definitions (the loser of a
// concurrent creation finds everything made by the winner, whose transaction it waited for).
//   qv_fold_yo(t)        folded as the catalog folds (lower case, ё as е);
//   qv_contains_yo(h, n) the forgiving "contains" (ё and е one letter), needle literal;
//   qv_skey(name, art)   a material's search key: folded name, separator, article;
//   qv_grams(key)        the key's distinct bigrams and trigrams (none across the separator).
const char* const kObjects =
    "DO $qv$ BEGIN"
    " IF to_regprocedure('qv_fold_yo(text)') IS NULL THEN CREATE FUNCTION qv_fold_yo(t text)"
    " RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE AS"
    " $f$ SELECT replace(lower(t), 'ё', 'е') $f$; END IF;"
    " IF to_regprocedure('qv_contains_yo(text,text)') IS NULL THEN CREATE FUNCTION"
    " qv_contains_yo(h text, n text) RETURNS integer LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $f$"
    " SELECT CASE WHEN COALESCE(n, '') = '' THEN 1 WHEN h IS NULL THEN 0"
    " WHEN strpos(qv_fold_yo(h), qv_fold_yo(n)) > 0 THEN 1 ELSE 0 END $f$; END IF;"
    " IF to_regprocedure('qv_skey(text,bigint)') IS NULL THEN CREATE FUNCTION"
    " qv_skey(name text, art bigint) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $f$"
    " SELECT qv_fold_yo(COALESCE(name, '')) || chr(1) || COALESCE(art::text, '') $f$; END IF;"
    " IF to_regprocedure('qv_grams(text)') IS NULL THEN CREATE FUNCTION qv_grams(t text)"
    " RETURNS text[] LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $f$"
    " SELECT COALESCE(array_agg(DISTINCT g), '{}') FROM (SELECT substr(t, i, n) AS g"
    " FROM generate_series(2, 3) AS n, generate_series(1, length(t) - n + 1) AS i) AS grams"
    " WHERE strpos(g, chr(1)) = 0 $f$; END IF;"
    // Materials: the key in the grid's order, kept by the server whoever writes the row.
    " CREATE TABLE IF NOT EXISTS _mat_search (_id bigint PRIMARY KEY, _art bigint,"
    " _skey text NOT NULL);"
    // The walk reads the key from the index itself (no visit of the table per key).
    " CREATE INDEX IF NOT EXISTS ix_mat_search_walk ON _mat_search (_art, _id) INCLUDE (_skey);"
    " IF to_regprocedure('qv_mat_search_row()') IS NULL THEN"
    " CREATE FUNCTION qv_mat_search_row() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN"
    "  IF TG_OP = 'UPDATE' THEN"
    "   IF NOT (NEW._id IS DISTINCT FROM OLD._id OR NEW._art IS DISTINCT FROM OLD._art"
    "       OR NEW._name IS DISTINCT FROM OLD._name) THEN RETURN NULL; END IF;"
    "  END IF;"
    "  IF TG_OP <> 'INSERT' THEN DELETE FROM _mat_search WHERE _id = OLD._id; END IF;"
    "  IF TG_OP <> 'DELETE' THEN"
    "   INSERT INTO _mat_search (_id, _art, _skey) VALUES (NEW._id, NEW._art,"
    "    qv_skey(NEW._name, NEW._art)) ON CONFLICT (_id) DO UPDATE"
    "    SET _art = EXCLUDED._art, _skey = EXCLUDED._skey;"
    "  END IF;"
    "  RETURN NULL; END $f$;"
    " END IF;"
    " IF to_regprocedure('qv_mat_search_clear()') IS NULL THEN"
    " CREATE FUNCTION qv_mat_search_clear() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN"
    "  DELETE FROM _mat_search; RETURN NULL; END $f$;"
    " END IF;"
    " IF NOT EXISTS (SELECT 1 FROM pg_trigger WHERE tgname = 'qv_mat_search'"
    "   AND tgrelid = '_materials'::regclass) THEN"
    "  CREATE TRIGGER qv_mat_search AFTER DELETE OR UPDATE OF _id, _name, _art OR INSERT"
    "  ON _materials FOR EACH ROW EXECUTE FUNCTION qv_mat_search_row();"
    " END IF;"
    " IF NOT EXISTS (SELECT 1 FROM pg_trigger WHERE tgname = 'qv_mat_search_clear'"
    "   AND tgrelid = '_materials'::regclass) THEN"
    "  CREATE TRIGGER qv_mat_search_clear AFTER TRUNCATE ON _materials"
    "  FOR EACH STATEMENT EXECUTE FUNCTION qv_mat_search_clear();"
    " END IF;"
    // Clients: the folded name by id, the order of the client lists.
    " CREATE TABLE IF NOT EXISTS _client_search (_id bigint PRIMARY KEY, _skey text NOT NULL);"
    " IF to_regprocedure('qv_client_search_row()') IS NULL THEN"
    " CREATE FUNCTION qv_client_search_row() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN"
    "  IF TG_OP = 'UPDATE' THEN"
    "   IF NOT (NEW._id IS DISTINCT FROM OLD._id OR NEW._user IS DISTINCT FROM OLD._user)"
    "   THEN RETURN NULL; END IF;"
    "  END IF;"
    "  IF TG_OP <> 'INSERT' THEN DELETE FROM _client_search WHERE _id = OLD._id; END IF;"
    "  IF TG_OP <> 'DELETE' THEN"
    "   INSERT INTO _client_search (_id, _skey) VALUES (NEW._id, qv_fold_yo(COALESCE(NEW._user,"
    "    ''))) ON CONFLICT (_id) DO UPDATE SET _skey = EXCLUDED._skey;"
    "  END IF;"
    "  RETURN NULL; END $f$;"
    " END IF;"
    " IF to_regprocedure('qv_client_search_clear()') IS NULL THEN"
    " CREATE FUNCTION qv_client_search_clear() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN"
    "  DELETE FROM _client_search; RETURN NULL; END $f$;"
    " END IF;"
    " IF NOT EXISTS (SELECT 1 FROM pg_trigger WHERE tgname = 'qv_client_search'"
    "   AND tgrelid = '_clients'::regclass) THEN"
    "  CREATE TRIGGER qv_client_search AFTER DELETE OR UPDATE OF _id, _user OR INSERT"
    "  ON _clients FOR EACH ROW EXECUTE FUNCTION qv_client_search_row();"
    " END IF;"
    " IF NOT EXISTS (SELECT 1 FROM pg_trigger WHERE tgname = 'qv_client_search_clear'"
    "   AND tgrelid = '_clients'::regclass) THEN"
    "  CREATE TRIGGER qv_client_search_clear AFTER TRUNCATE ON _clients"
    "  FOR EACH STATEMENT EXECUTE FUNCTION qv_client_search_clear();"
    " END IF;"
    " EXCEPTION WHEN duplicate_object OR duplicate_table OR duplicate_function OR"
    " unique_violation THEN NULL;"
    " END $qv$";

// The gram indexes come after the keys are filled: built once over a full table, they cost a
// fraction of what a row-by-row fill of an existing index costs. Without the pending list of
// fast updates a search never reads unmerged entries.
const char* const kGramIndex =
    "DO $qv$ BEGIN"
    " CREATE INDEX IF NOT EXISTS ix_%1_grams ON _%1 USING gin (qv_grams(_skey))"
    " WITH (fastupdate = off);"
    " EXCEPTION WHEN duplicate_object OR duplicate_table OR unique_violation THEN NULL;"
    " END $qv$";

int count(DbConnection& c, const QString& modifying) {
    return c.scalar("WITH changed AS (" + modifying + " RETURNING 1) SELECT count(*) FROM changed")
        .toInt();
}

} // namespace

namespace ServerSearch {

void install(DbConnection& c) {
    c.exec(QString::fromUtf8(kObjects));
}

void indexGrams(DbConnection& c, bool materials) {
    c.exec(QString::fromUtf8(kGramIndex)
               .arg(materials ? QStringLiteral("mat_search") : QStringLiteral("client_search")));
}

int healMaterials(DbConnection& c) {
    DbConnection::Transaction t(c);
    // New, changed and gone rows; written in the grid's order, so that a table filled here is
    // laid out the way its walk reads it.
    int fixed =
        count(c, QStringLiteral("INSERT INTO _mat_search (_id, _art, _skey)"
                                " SELECT m._id, m._art, qv_skey(m._name, m._art) FROM _materials m"
                                " LEFT JOIN _mat_search s ON s._id = m._id WHERE s._id IS NULL"
                                " OR s._art IS DISTINCT FROM m._art"
                                " OR s._skey IS DISTINCT FROM qv_skey(m._name, m._art)"
                                " ORDER BY m._art, m._id ON CONFLICT (_id) DO UPDATE"
                                " SET _art = EXCLUDED._art, _skey = EXCLUDED._skey"));
    fixed += count(c, QStringLiteral("DELETE FROM _mat_search s WHERE NOT EXISTS"
                                     " (SELECT 1 FROM _materials m WHERE m._id = s._id)"));
    t.commit();
    return fixed;
}

void rebuildMaterials(DbConnection& c) {
    DbConnection::Transaction t(c);
    c.exec(QStringLiteral("DELETE FROM _mat_search"));
    c.exec(QStringLiteral("INSERT INTO _mat_search (_id, _art, _skey) SELECT _id, _art,"
                          " qv_skey(_name, _art) FROM _materials ORDER BY _art, _id"));
    t.commit();
}

bool healClients(DbConnection& c) {
    DbConnection::Transaction t(c);
    int fixed =
        count(c, QStringLiteral("INSERT INTO _client_search (_id, _skey)"
                                " SELECT k._id, qv_fold_yo(COALESCE(k._user, '')) FROM _clients k"
                                " LEFT JOIN _client_search s ON s._id = k._id WHERE s._id IS NULL"
                                " OR s._skey IS DISTINCT FROM qv_fold_yo(COALESCE(k._user, ''))"
                                " ORDER BY k._id ON CONFLICT (_id) DO UPDATE"
                                " SET _skey = EXCLUDED._skey"));
    fixed += count(c, QStringLiteral("DELETE FROM _client_search s WHERE NOT EXISTS"
                                     " (SELECT 1 FROM _clients k WHERE k._id = s._id)"));
    t.commit();
    return fixed > 0;
}

void rebuildClients(DbConnection& c) {
    DbConnection::Transaction t(c);
    c.exec(QStringLiteral("DELETE FROM _client_search"));
    c.exec(QStringLiteral("INSERT INTO _client_search (_id, _skey) SELECT _id,"
                          " qv_fold_yo(COALESCE(_user, '')) FROM _clients ORDER BY _id"));
    t.commit();
}

namespace {
// qv_fold_yo as the statement writes it.
QString foldedYo(const QString& expr) {
    return QStringLiteral("replace(lower(%1), 'ё', 'е')").arg(expr);
}
} // namespace

QString keyContains(const QString& alias, const QString& param) {
    return QStringLiteral("strpos(%1._skey, %2) > 0").arg(alias, foldedYo(param));
}

QString nameOrArticleContains(const QString& name, const QString& art, const QString& param,
                              bool yo) {
    const QString inName =
        yo ? QStringLiteral("strpos(%1, %2) > 0").arg(foldedYo(name), foldedYo(param))
           : QStringLiteral("strpos(lower(%1), lower(%2)) > 0").arg(name, param);
    return QStringLiteral("(%1 OR strpos(CAST(%2 AS TEXT), %3) > 0)").arg(inName, art, param);
}

QString gramCondition(const QString& alias, const QString& param, const std::vector<int>& positions,
                      int length) {
    QStringList grams;
    for (const int at : positions)
        grams << QStringLiteral("substr(%1, %2, %3)").arg(foldedYo(param)).arg(at).arg(length);
    // Written as the index is: qv_grams(<alias>._skey).
    return QStringLiteral("qv_grams(%1._skey) @> ARRAY[%2]::text[] AND ")
               .arg(alias, grams.join(QStringLiteral(", "))) +
           keyContains(alias, param);
}

} // namespace ServerSearch
