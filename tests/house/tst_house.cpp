// The rules of the source tree that the compiler alone cannot keep: which folder may include
// which, that windows reach each other only through the composition root, that SQL and the
// database engine stay in their libraries, and that money has one text.
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

namespace {

// QV_SOURCE_DIR must come from the build as a string literal, because it is joined to "/src" by
// the compiler. The checks read the sources themselves from that tree at run time.
const QString kSrc = QStringLiteral(QV_SOURCE_DIR "/src");

// One source file, read whole into memory. The checks work on this text with patterns; nothing is
// parsed as C++.
struct Source {
    QString path;   // relative to src/, e.g. "sales/TFormSales.cpp"
    // Empty for a file that lies directly in src/, which the layering check uses to pass over it.
    QString folder; // the library folder: "sales", "exchange/core"
    QString text;
};

// Takes the path of a source or an include as written, so that both sides of a layering rule are
// named the same way. "sales/TFormSales.cpp" gives "sales", "exchange/core/X.h" gives
// "exchange/core", and a name without a slash gives an empty string.
QString libraryFolder(const QString& relPath) {
    // Must come before the cut at the first slash, which would turn "exchange/core/X.h" into
    // "exchange" and merge two layers that have different rules.
    if (relPath.startsWith(QLatin1String("exchange/core/")))
        return QStringLiteral("exchange/core");
    const int slash = relPath.indexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : relPath.left(slash);
}

// The tree is read on the first call and kept until the program ends, so all checks share one list
// and references into it stay valid.
const QList<Source>& sources() {
    static const QList<Source> all = [] {
        QList<Source> list;
        QDirIterator it(kSrc, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString abs = it.next();
            QFile f(abs);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            Source s;
            s.path = QDir(kSrc).relativeFilePath(abs);
            s.folder = libraryFolder(s.path);
            s.text = QString::fromUtf8(f.readAll());
            list << s;
        }
        // QDirIterator promises no order. Sorting by path makes the violations come out in the
        // same order on each run and machine.
        std::sort(list.begin(), list.end(),
                  [](const Source& a, const Source& b) { return a.path < b.path; });
        return list;
    }();
    return all;
}

// What each library folder may include besides itself: the layering of the program, from the
// database layer up to the composition root.
const QHash<QString, QSet<QString>>& allowedIncludes() {
    // Each set is built from the sets below it plus the folder's own name, so permission to
    // include passes upwards: "print" may include base, db, data, widgets and itself. A folder
    // added to a lower set becomes visible in every set built on it. The base and db folders stand
    // alone and may not include each other.
    static const QHash<QString, QSet<QString>> rules = [] {
        const QSet<QString> base{QStringLiteral("base")};
        const QSet<QString> db{QStringLiteral("db")};
        const QSet<QString> data = base + db + QSet<QString>{QStringLiteral("data")};
        const QSet<QString> widgets = data + QSet<QString>{QStringLiteral("widgets")};
        const QSet<QString> print = widgets + QSet<QString>{QStringLiteral("print")};
        const QSet<QString> sales = print + QSet<QString>{QStringLiteral("sales")};
        // Built on widgets, not on print or sales, so catalog and sales cannot include each other,
        // and catalog cannot include print.
        const QSet<QString> catalog = widgets + QSet<QString>{QStringLiteral("catalog")};
        // Built on data alone: the exchange core stays free of widgets, while the exchange folder
        // above it gets both.
        const QSet<QString> exchangeCore = data + QSet<QString>{QStringLiteral("exchange/core")};
        const QSet<QString> exchange =
            widgets + exchangeCore + QSet<QString>{QStringLiteral("exchange")};
        const QSet<QString> app = sales + catalog + exchange + QSet<QString>{QStringLiteral("app")};
        return QHash<QString, QSet<QString>>{
            {QStringLiteral("base"), base},         {QStringLiteral("db"), db},
            {QStringLiteral("data"), data},         {QStringLiteral("widgets"), widgets},
            {QStringLiteral("print"), print},       {QStringLiteral("sales"), sales},
            {QStringLiteral("catalog"), catalog},   {QStringLiteral("exchange/core"), exchangeCore},
            {QStringLiteral("exchange"), exchange}, {QStringLiteral("app"), app},
        };
    }();
    return rules;
}

// The quoted includes of a file, one per line as written.
QStringList quotedIncludes(const QString& text) {
    // MultilineOption lets ^ match at the start of each line; without it only an include at the
    // very top of the text would be found. Includes in angle brackets do not match. The raw string
    // needs its own delimiter because the pattern itself contains a parenthesis followed by a
    // quote.
    static const QRegularExpression re(QStringLiteral(R"re(^\s*#\s*include\s*"([^"]+)")re"),
                                       QRegularExpression::MultilineOption);
    QStringList out;
    for (auto m = re.globalMatch(text); m.hasNext();)
        out << m.next().captured(1);
    return out;
}

// The string literals of a file joined per statement: adjacent literals ("SELECT " "x") belong
// together, which is how the shop library writes its statements.
QStringList stringLiterals(const QString& text) {
    // A backslash is consumed together with the character after it, so an escaped quote does not
    // end the literal. A bare line break is excluded, so a lone quote cannot pair with one on a
    // later line.
    static const QRegularExpression re(QStringLiteral(R"re("((?:[^"\\\n]|\\.)*)")re"));
    QStringList out;
    // Stays -1 until the first literal is found. That one is therefore never taken as adjacent,
    // and out.last() is never called on an empty list.
    qsizetype lastEnd = -1;
    for (auto it = re.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        // Adjacent means that only white space, line breaks included, lies between the two.
        // "SELECT a " followed on the next line by "FROM t" becomes one entry, "SELECT a FROM t";
        // a comma, a plus sign or a comment in between starts a new entry.
        const bool adjacent =
            lastEnd >= 0 && text.mid(lastEnd, m.capturedStart() - lastEnd).trimmed().isEmpty();
        if (adjacent)
            out.last() += m.captured(1);
        else
            out << m.captured(1);
        lastEnd = m.capturedEnd();
    }
    return out;
}

// Files that may see every window: they create the windows and install the calls between them.
bool isCompositionRoot(const QString& path) {
    // Prefixes of paths relative to src/. The closing dot covers both the header and the source
    // file, yet keeps out a longer name such as "app/StartupOther.cpp".
    static const QStringList roots{QStringLiteral("app/Composition."),
                                   QStringLiteral("app/Startup."), QStringLiteral("app/AppHost."),
                                   QStringLiteral("main.cpp")};
    for (const QString& r : roots)
        if (path.startsWith(r))
            return true;
    return false;
}

// "sales/TFormSales.cpp" gives "TFormSales". Without a slash lastIndexOf returns -1, so the cut
// starts at 0 and the whole name is kept; includes without a folder work too.
QString baseName(const QString& path) {
    const QString file = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    return file.left(file.lastIndexOf(QLatin1Char('.')));
}

// QFAIL returns from this helper only, not from the test that called it, so each check calls it as
// its last statement. Collecting first means one run lists all violations instead of stopping at
// the first.
void failOn(const QStringList& violations) {
    if (!violations.isEmpty())
        QFAIL(qPrintable(QStringLiteral("\n  ") + violations.join(QStringLiteral("\n  "))));
}

} // namespace

// Apart from the first, the tests share one pattern: walk the sources, gather a line for each
// violation, and hand the list to failOn. They keep no state between them, so their order does not
// matter.
class TestHouse : public QObject {
    Q_OBJECT
private slots:
    // Guards the other checks: with a wrong source path the list would be empty and each of them
    // would pass without looking at anything. The message shows the folder searched.
    void sourcesFound() { QVERIFY2(sources().size() > 50, qPrintable(kSrc)); }

    void includesFollowTheLayers() {
        QStringList violations;
        for (const Source& s : sources()) {
            if (s.folder.isEmpty())
                continue; // main.cpp links everything
            const auto rule = allowedIncludes().find(s.folder);
            // A folder missing from the table is itself a violation, so a new library folder has
            // to be given its place in allowedIncludes() first.
            if (rule == allowedIncludes().end()) {
                violations << s.path + QStringLiteral(": folder without a layering rule");
                continue;
            }
            for (const QString& inc : quotedIncludes(s.text)) {
                // The first part of such a path is "..", which names no library folder, so it is
                // reported here instead of being looked up.
                if (inc.contains(QLatin1String(".."))) {
                    violations << s.path + QStringLiteral(": relative include ") + inc;
                    continue;
                }
                if (!inc.contains(QLatin1Char('/')))
                    continue; // a header of the same folder
                // From a file in data, "widgets/BoundGrid.h" gives "widgets", which is not in the
                // set {base, db, data}, and is reported. The same include from sales passes.
                const QString target = libraryFolder(inc);
                if (!rule->contains(target))
                    violations << s.path + QStringLiteral(" includes ") + inc;
            }
        }
        failOn(violations);
    }

    void windowsMeetOnlyInTheCompositionRoot() {
        QStringList violations;
        for (const Source& s : sources()) {
            if (isCompositionRoot(s.path))
                continue;
            for (const QString& inc : quotedIncludes(s.text)) {
                const QString target = baseName(inc);
                // A window's own source may include its own header: the base names are compared,
                // so the folder and the extension play no part.
                if (target.startsWith(QLatin1String("TForm")) && target != baseName(s.path))
                    violations << s.path + QStringLiteral(" includes the window ") + inc;
            }
        }
        failOn(violations);
    }

    void sqlLivesInTheShopLibrary() {
        // Matches capitals only, so a message such as "select a row from the list" does not count
        // as SQL.
        static const QRegularExpression sql(
            QStringLiteral(R"(\b(SELECT\s.+\sFROM|INSERT\s+(OR\s+\w+\s+)?INTO|UPDATE\s+\w+\s+SET|)"
                           R"(DELETE\s+FROM|CREATE\s+(TABLE|INDEX|TRIGGER|VIEW)|ALTER\s+TABLE|)"
                           R"(DROP\s+(TABLE|INDEX|TRIGGER))\b)"));
        QStringList violations;
        for (const Source& s : sources()) {
            if (s.folder == QLatin1String("data") || s.folder == QLatin1String("db"))
                continue;
            // The literals are joined first because SELECT and FROM often stand in different
            // pieces of one statement, and the pattern needs both in one string.
            for (const QString& lit : stringLiterals(s.text))
                if (sql.match(lit).hasMatch())
                    violations << s.path + QStringLiteral(": \"") + lit.left(60) + '"';
        }
        failOn(violations);
    }

    void statementsOfTheShopLibraryRunOnEveryEngine() {
        // What only SQLite understands is said through the database layer's dialect (SqlDialect,
        // SchemaInfo, RawDatabase, Transaction) or in a form every engine knows.
        struct Form {
            // Both the text of the report and the key looked up in the exemptions below, so the
            // spelling must be the same in both places.
            const char* name;
            QRegularExpression re;
        };
        static const QList<Form> forms = [] {
            const auto ci = QRegularExpression::CaseInsensitiveOption;
            auto form = [ci](const char* name, const char* re) {
                return Form{name, QRegularExpression(QString::fromLatin1(re), ci)};
            };
            // Several patterns are narrowed to spare the portable use of a word. "a IS NOT NULL"
            // passes while "a IS NOT b" is caught; "max(a)" passes while "max(a, b)" is caught.
            // The transaction pattern is anchored at both ends, so only a literal that is nothing
            // but the statement matches, as "COMMIT;" does.
            return QList<Form>{
                form("IS NOT (null-safe inequality)", R"(\bIS\s+NOT\b(?!\s+NULL\b))"),
                form("INSERT OR", R"(\bINSERT\s+OR\s+\w+)"),
                form("REPLACE INTO", R"(\bREPLACE\s+INTO\b)"),
                form("instr", R"(\binstr\s*\()"),
                form("WHERE 0", R"(\bWHERE\s+0\b)"),
                form("rowid", R"(\b(rowid|_rowid_|oid)\b)"),
                form("BEGIN IMMEDIATE", R"(\bBEGIN\s+(IMMEDIATE|EXCLUSIVE|DEFERRED)\b)"),
                form("transaction statement",
                     R"(^(BEGIN(\s+TRANSACTION)?|COMMIT|ROLLBACK|END\s+TRANSACTION|)"
                     R"(SAVEPOINT\s+\w+|RELEASE\s+\w+);?$)"),
                form("PRAGMA", R"(\bPRAGMA\b)"),
                form("sqlite_ tables", R"(\bsqlite_\w+)"),
                form("ifnull", R"(\bifnull\s*\()"),
                form("last_insert_rowid", R"(\blast_insert_rowid\b)"),
                form("changes()", R"(\b(total_)?changes\s*\()"),
                form("typeof", R"(\btypeof\s*\()"),
                form("GLOB", R"(\bGLOB\b)"),
                form("iif", R"(\biif\s*\()"),
                form("group_concat", R"(\bgroup_concat\s*\()"),
                form("date functions",
                     R"(\b(strftime|julianday|unixepoch|datetime|date|time)\s*\(|'now')"),
                form("two-argument min/max", R"(\b(min|max)\s*\([^()]*,)"),
                form("LIMIT a, b", R"(\bLIMIT\s+(\d+|:\w+)\s*,)"),
                form("COLLATE NOCASE", R"(\bCOLLATE\s+NOCASE\b)"),
                form("AUTOINCREMENT", R"(\bAUTOINCREMENT\b)"),
                form("INDEXED BY", R"(\bINDEXED\s+BY\b)"),
                form("full-text tables", R"(\bMATCH\b|\bfts5\b|\bVIRTUAL\s+TABLE\b)"),
                form("schema main/temp", R"(\b(main|temp)\.\w)"),
            };
        }();
        // The embedded shop's catalog and client search indexes: full-text tables keyed by
        // rowid, kept by temporary triggers of the connection and walked by a named index. A
        // server keeps an index of its own kind.
        static const QHash<QString, QSet<QString>> allowed{
            {QStringLiteral("data/MaterialSearch.cpp"),
             {QStringLiteral("rowid"), QStringLiteral("INDEXED BY"),
              QStringLiteral("full-text tables"), QStringLiteral("schema main/temp")}},
            {QStringLiteral("data/ClientSearch.cpp"),
             {QStringLiteral("rowid"), QStringLiteral("IS NOT (null-safe inequality)"),
              QStringLiteral("full-text tables"), QStringLiteral("schema main/temp")}},
        };
        // A subquery in FROM needs a name on a server.
        static const QRegularExpression subquery(QStringLiteral(R"(\bFROM\s*\(\s*SELECT\b)"),
                                                 QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression named(QStringLiteral(R"(^\s*(AS\s+)?\w)"));
        // A keyword right after the closing parenthesis also looks like a word to the pattern
        // above, so it has to be ruled out as a name.
        static const QRegularExpression notAName(
            QStringLiteral(R"(^\s*(WHERE|GROUP|ORDER|LIMIT|UNION|JOIN|LEFT|CROSS|ON)\b)"),
            QRegularExpression::CaseInsensitiveOption);
        // Finds the parenthesis that closes the subquery and looks at what follows. In "FROM
        // (SELECT MAX(a) FROM t) ORDER BY 1" the depth runs 1, 2, 1, 0 and the rest begins with
        // ORDER, so the subquery has no name. With ") q ORDER BY 1" it has one.
        auto unnamedSubquery = [](const QString& lit) {
            for (auto it = subquery.globalMatch(lit); it.hasNext();) {
                const auto m = it.next();
                // The match begins at FROM, so the first parenthesis from there opens the
                // subquery. Starting on it brings the depth to 1 at once, and 0 is next reached at
                // its partner.
                qsizetype at = lit.indexOf(QLatin1Char('('), m.capturedStart());
                int depth = 0;
                for (; at < lit.size(); ++at) {
                    depth += lit[at] == QLatin1Char('(') ? 1 : lit[at] == QLatin1Char(')') ? -1 : 0;
                    if (depth == 0)
                        break;
                }
                if (at >= lit.size())
                    continue; // closed in another part of the statement
                const QString after = lit.mid(at + 1);
                if (!named.match(after).hasMatch() || notAName.match(after).hasMatch())
                    return true;
            }
            return false;
        };
        QStringList violations;
        for (const Source& s : sources()) {
            if (s.folder != QLatin1String("data"))
                continue;
            // Empty for a file that is not listed. A listed file is excused only from the forms
            // named for it, and never from the subquery rule.
            const QSet<QString> exempt = allowed.value(s.path);
            for (const QString& lit : stringLiterals(s.text)) {
                // A literal is tested against each form and may be reported more than once:
                // "INSERT OR REPLACE INTO T" breaks both "INSERT OR" and "REPLACE INTO".
                for (const Form& f : forms)
                    if (!exempt.contains(QLatin1String(f.name)) && f.re.match(lit).hasMatch())
                        violations << s.path + QStringLiteral(" (") + QLatin1String(f.name) +
                                          QStringLiteral("): \"") + lit.left(70) + '"';
                if (unnamedSubquery(lit))
                    violations << s.path + QStringLiteral(" (subquery without a name): \"") +
                                      lit.left(70) + '"';
            }
        }
        failOn(violations);
    }

    void theEngineStaysInItsFiles() {
        // Searched in the whole text, so includes and comments count as well as calls. The case
        // matters: a class name beginning with "Sqlite" is not a match.
        static const QRegularExpression engine(QStringLiteral(R"(\bsqlite3\w*|\bSQLITE_\w+)"));
        QStringList violations;
        for (const Source& s : sources()) {
            // Both conditions are needed; a file with such a name outside db is still checked.
            const bool engineFile = s.folder == QLatin1String("db") &&
                                    baseName(s.path).startsWith(QLatin1String("Sqlite"));
            if (!engineFile && engine.match(s.text).hasMatch())
                violations << s.path + QStringLiteral(": ") + engine.match(s.text).captured(0);
        }
        failOn(violations);
    }

    void theServerEngineStaysInItsFiles() {
        // A PQ name counts only with a lower-case letter after it and an opening parenthesis, as
        // in a libpq call like PQexec(.
        static const QRegularExpression engine(
            QStringLiteral(R"(libpq-fe\.h|\bPQ[a-z]\w*\s*\(|\bPG(conn|result)\b)"));
        QStringList violations;
        for (const Source& s : sources()) {
            const bool engineFile =
                s.folder == QLatin1String("db") && baseName(s.path).startsWith(QLatin1String("Pg"));
            if (!engineFile && engine.match(s.text).hasMatch())
                violations << s.path + QStringLiteral(": ") + engine.match(s.text).captured(0);
        }
        failOn(violations);
    }

    void moneyHasOneText() {
        static const QRegularExpression currency(
            QStringLiteral(R"(\btoCurrencyString\b|\bcurrencySymbol\b)"));
        QStringList violations;
        for (const Source& s : sources()) {
            // Goes by the base name alone, so it covers header and source in whichever folder they
            // lie.
            if (baseName(s.path) == QLatin1String("Money"))
                continue;
            if (currency.match(s.text).hasMatch())
                violations << s.path + QStringLiteral(": ") + currency.match(s.text).captured(0);
        }
        failOn(violations);
    }

    void paymentTypesAreNamed() {
        // A payment type written as a number inside a statement hides which one it is and
        // escapes the enum: bind it, or build the text from the enum.
        static const QRegularExpression bare(
            QStringLiteral(R"(_TYPE_PAY\s*(=|<>|!=|<|>|IN\s*\()\s*\d)"),
            QRegularExpression::CaseInsensitiveOption);
        QStringList violations;
        // No folder is exempt, data included. "_TYPE_PAY = 2" and "_TYPE_PAY IN (1, 2)" are
        // caught; "_TYPE_PAY = :type" and "_TYPE_PAY = %1" pass, since no digit follows the
        // operator.
        for (const Source& s : sources())
            for (const QString& lit : stringLiterals(s.text))
                if (bare.match(lit).hasMatch())
                    violations << s.path + QStringLiteral(": \"") + lit.left(70) + '"';
        failOn(violations);
    }
};

// No application object is created: the checks use only files, strings and patterns, which need no
// event loop.
QTEST_APPLESS_MAIN(TestHouse)
#include "tst_house.moc"
