// .xlsx workbooks read from their XML parts (libzip, QXmlStreamReader).

#include "exchange/core/Workbook.h"

#include <QDir>
#include <QHash>
#include <QXmlStreamReader>
#include <zip.h>

namespace Workbook {

namespace {

// Spreadsheet programs cap a workbook at 64 000 cell formats.
constexpr qsizetype MaxStyles = 65536;

// Owns the libzip handle for one workbook, and unpacks parts on demand into memory. It keeps a
// reference to the budget, so the budget must outlive it too, and even the const part() charges
// that shared budget.
class Archive {
public:
    // `file` must outlive the archive: it is read in place.
    Archive(const QByteArray& file, const QString& path, qint64 maxPartBytes, Budget& budget)
        : m_path(QDir::toNativeSeparators(path)), m_maxPartBytes(maxPartBytes), m_budget(budget) {
        zip_error_t err;
        zip_error_init(&err);
        // The 0 tells libzip not to free the buffer, since the bytes still belong to the caller's
        // QByteArray.
        zip_source_t* src =
            zip_source_buffer_create(file.constData(), zip_uint64_t(file.size()), 0, &err);
        if (src) {
            // On success the archive takes over the source and releases it when closed. On failure
            // the source stays with the caller, hence the explicit zip_source_free below.
            m_zip = zip_open_from_source(src, ZIP_RDONLY, &err);
            if (!m_zip)
                zip_source_free(src);
        }
        zip_error_fini(&err);
        // Throwing here skips the destructor, which leaks nothing because m_zip is null and the
        // source has already been freed.
        if (!m_zip)
            throw Error(
                QStringLiteral("Файл \"%1\" не читается как книга Excel (.xlsx).").arg(m_path));
    }
    ~Archive() {
        // zip_discard closes the archive without trying to write changes, which suits a read-only
        // handle.
        if (m_zip)
            zip_discard(m_zip);
    }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    bool has(const QString& name) const { return index(name) >= 0; }
    const QString& path() const { return m_path; }

    // The unpacked part; never more than the cap, whatever the archive claims.
    QByteArray part(const QString& name) const {
        const zip_int64_t i = index(name);
        if (i < 0)
            throw Error(QStringLiteral("В книге \"%1\" нет части %2.").arg(m_path, name));
        zip_file_t* f = zip_fopen_index(m_zip, zip_uint64_t(i), 0);
        if (!f)
            throw Error(QStringLiteral("Часть %1 книги \"%2\" не читается.").arg(name, m_path));
        QByteArray out;
        char buf[65536];
        for (;;) {
            const zip_int64_t n = zip_fread(f, buf, sizeof buf);
            if (n < 0) {
                zip_fclose(f);
                throw Error(QStringLiteral("Часть %1 книги \"%2\" повреждена.").arg(name, m_path));
            }
            if (n == 0)
                break;
            // The size is checked before the chunk is appended, so out never grows past the cap.
            // It counts bytes actually unpacked, not the size recorded in the zip directory.
            if (out.size() + n > m_maxPartBytes) {
                zip_fclose(f);
                throw Error(QStringLiteral("Часть %1 книги \"%2\" слишком велика после распаковки.")
                                .arg(name, m_path));
            }
            // Each chunk is also charged to the budget shared by all parts. The C handle has no
            // destructor, so it must be closed by hand before the exception travels on.
            try {
                m_budget.unpacked(n);
            } catch (...) {
                zip_fclose(f);
                throw;
            }
            out.append(buf, qsizetype(n));
        }
        zip_fclose(f);
        return out;
    }

private:
    // Tries the exact name first and ignores case only when that fails, so an exact match wins
    // over one that differs in case. A negative result means the part is absent.
    zip_int64_t index(const QString& name) const {
        const QByteArray n = name.toUtf8();
        zip_int64_t i = zip_name_locate(m_zip, n.constData(), 0);
        if (i < 0)
            i = zip_name_locate(m_zip, n.constData(), ZIP_FL_NOCASE);
        return i;
    }

    QString m_path;
    qint64 m_maxPartBytes;
    Budget& m_budget;
    zip_t* m_zip = nullptr;
};

// A reader that refuses document type declarations (entity tricks) and reports XML errors.
class Xml {
public:
    Xml(const QByteArray& data, const QString& what) : m_r(data), m_what(what) {}
    // Moves to the next token and returns false only at the end of the document. Truncated XML
    // arrives as an Invalid token, so it throws instead of looking like a normal end.
    bool next() {
        if (m_r.atEnd())
            return false;
        const QXmlStreamReader::TokenType t = m_r.readNext();
        if (t == QXmlStreamReader::DTD || t == QXmlStreamReader::EntityReference)
            throw Error(
                QStringLiteral("Часть %1 книги содержит недопустимое описание DTD.").arg(m_what));
        if (t == QXmlStreamReader::Invalid)
            throw Error(QStringLiteral("Часть %1 книги повреждена (ошибка XML в строке %2).")
                            .arg(m_what)
                            .arg(m_r.lineNumber()));
        return true;
    }
    bool isStart(const char* name) const {
        return m_r.isStartElement() && m_r.name() == QLatin1String(name);
    }
    bool isEnd(const char* name) const {
        return m_r.isEndElement() && m_r.name() == QLatin1String(name);
    }
    // Compares local names without the namespace prefix, so attr("id") finds "r:id". A missing
    // attribute gives a null string, which callers detect through a failed toInt or isEmpty.
    QString attr(const char* name) const {
        for (const QXmlStreamAttribute& a : m_r.attributes()) {
            if (a.name() == QLatin1String(name))
                return a.value().toString();
        }
        return QString();
    }
    // The text of the current element up to its end (nested markup skipped).
    QString text() {
        QString out;
        int depth = 1;
        while (depth > 0 && next()) {
            if (m_r.isStartElement())
                ++depth;
            else if (m_r.isEndElement())
                --depth;
            else if (m_r.isCharacters())
                out += m_r.text();
        }
        return out;
    }
    QXmlStreamReader& r() { return m_r; }

private:
    QXmlStreamReader m_r;
    QString m_what;
};

// "BC12" -> column 55, row 12; false when it is no cell reference.
bool parseRef(const QString& ref, int* row, int* column) {
    int c = 0;
    int i = 0;
    while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128) {
        c = c * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
        // 16384 is column XFD: 24*676 + 6*26 + 4. Stopping inside the loop also keeps a long run
        // of letters from overflowing c.
        if (c > 16384)
            return false;
        ++i;
    }
    bool ok = false;
    const int r = ref.mid(i).toInt(&ok);
    // Refuses references without letters ("12"), without a number ("BC"), with trailing text
    // ("A1:B2") or with row 0.
    if (c == 0 || !ok || r < 1)
        return false;
    *row = r;
    *column = c;
    return true;
}

// Cells refer to these strings by position, so the list must keep the order and number of the <si>
// items. A workbook without this part gives an empty list.
QStringList sharedStrings(const Archive& zip) {
    QStringList out;
    if (!zip.has(QStringLiteral("xl/sharedStrings.xml")))
        return out;
    Xml x(zip.part(QStringLiteral("xl/sharedStrings.xml")), QStringLiteral("sharedStrings"));
    QString current;
    bool inItem = false;
    while (x.next()) {
        if (x.isStart("si")) {
            inItem = true;
            current.clear();
        } else if (x.isEnd("si")) {
            if (out.size() >= MaxCells)
                throw Error(QStringLiteral("Книга \"%1\" слишком большая: в ней больше %2 строк "
                                           "текста.")
                                .arg(zip.path())
                                .arg(MaxCells));
            // Empty items are appended as well; skipping one would shift the index of every later
            // string.
            out.append(current);
            inItem = false;
        } else if (inItem && x.isStart("rPh")) {
            // Consuming the whole element here keeps the <t> inside it from reaching the branch
            // below.
            x.text(); // phonetic hints are not part of the text
        } else if (inItem && x.isStart("t")) {
            // Formatted text is split into runs with a <t> each, so the pieces are joined until
            // </si>.
            current += x.text();
        }
    }
    return out;
}

// Which cell styles (indexes into cellXfs, the cells' "s") show their number as a date or time.
QVector<bool> dateStyles(const Archive& zip) {
    QVector<bool> out;
    if (!zip.has(QStringLiteral("xl/styles.xml")))
        return out;
    Xml x(zip.part(QStringLiteral("xl/styles.xml")), QStringLiteral("styles"));
    // Number format ids defined by the workbook itself, each mapped to whether its code shows a
    // date.
    QHash<int, bool> customDate;
    bool inCellXfs = false;
    while (x.next()) {
        if (x.isStart("numFmt")) {
            bool ok = false;
            const int id = x.attr("numFmtId").toInt(&ok);
            if (ok)
                customDate.insert(id, isDateFormatCode(x.attr("formatCode")));
        } else if (x.isStart("cellXfs")) {
            inCellXfs = true;
        } else if (x.isEnd("cellXfs")) {
            inCellXfs = false;
        } else if (inCellXfs && x.isStart("xf")) {
            // Only <xf> inside cellXfs counts: cellStyleXfs holds <xf> elements too, and including
            // them would shift the indexes that cells use.
            bool ok = false;
            const int id = x.attr("numFmtId").toInt(&ok);
            // A format defined in the workbook takes precedence over the built-in meaning of its
            // id. An unreadable id still adds an entry, false, to keep later positions right.
            out.append(ok && customDate.value(id, isDateFormatId(id)));
            if (out.size() > MaxStyles)
                throw Error(QStringLiteral("Часть styles книги содержит слишком много стилей."));
        }
    }
    return out;
}

// Turns a relationship target into a name inside the archive, with relative targets starting from
// xl/. "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml", "/xl/a.xml" becomes "xl/a.xml"
// and "../a.xml" becomes "a.xml".
QString resolveTarget(const QString& target) {
    if (target.startsWith(QLatin1Char('/')))
        return target.mid(1);
    QString t = target;
    QString base = QStringLiteral("xl/");
    while (t.startsWith(QLatin1String("../"))) {
        t = t.mid(3);
        base.clear();
    }
    return base + t;
}

struct Styles {
    QVector<bool> dates; // by the cells' "s"
    // Selects the workbook's date base when serial numbers are turned into text; filled from
    // workbookPr.
    bool from1904 = false;
};

// Walks the sheet once, carrying the position, type and date flag from each <c> to the <v> or <is>
// inside it. Formulas are not evaluated: <f> is passed over and the stored <v> is used.
Sheet readSheet(const Archive& zip, const QString& part, const QStringList& strings,
                const Styles& styles, Budget& budget) {
    Sheet sheet;
    Xml x(zip.part(part), part);
    int nextRow = 0;
    int row = 0;
    int column = 0;
    QString type;
    bool date = false;
    while (x.next()) {
        if (x.isStart("row")) {
            bool ok = false;
            const int r = x.attr("r").toInt(&ok);
            // A row without a usable number follows the previous one: after row 5 comes 6, and the
            // first is 1. Despite its name, nextRow holds the number of the latest row element.
            row = ok && r > 0 ? r : nextRow + 1;
            nextRow = row;
            column = 0;
        } else if (x.isStart("c")) {
            int r = 0;
            int c = 0;
            // The cell's own reference overrides the position counted so far. Without one, the
            // cell goes one column to the right, so a cell after B3 lands in C3.
            if (parseRef(x.attr("r"), &r, &c)) {
                row = r;
                column = c;
            } else {
                ++column;
            }
            type = x.attr("t");
            bool ok = false;
            const int style = x.attr("s").toInt(&ok);
            // The style index comes from the file, so it is checked against the list before use; a
            // cell without a style is not a date.
            date = ok && style >= 0 && style < styles.dates.size() && styles.dates[style];
        } else if (x.isStart("v")) {
            const QString v = x.text();
            QString text;
            if (type == QLatin1String("s")) {
                bool ok = false;
                const int i = v.trimmed().toInt(&ok);
                // An index outside the shared strings leaves the text empty.
                if (ok && i >= 0 && i < strings.size())
                    text = strings[i];
            } else if (type == QLatin1String("d")) {
                text = isoDateText(v);
            } else if (type == QLatin1String("str") || type == QLatin1String("e") ||
                       type == QLatin1String("inlineStr")) {
                text = v;
            } else if (type == QLatin1String("b")) {
                text = v.trimmed() == QLatin1String("1") ? QStringLiteral("True")
                                                         : QStringLiteral("False");
            } else {
                bool ok = false;
                const double d = v.trimmed().toDouble(&ok);
                // Only untyped and numeric cells get here, so the date flag has no effect on other
                // types. A value that does not parse is kept as written.
                text = !ok ? v : date ? serialDateText(d, styles.from1904) : numberText(d);
            }
            budget.set(sheet, row, column, text);
        } else if (x.isStart("is")) {
            QString text;
            // Inline strings are joined from their runs like shared ones. This inner loop consumes
            // </is> itself.
            while (x.next() && !x.isEnd("is")) {
                if (x.isStart("rPh"))
                    x.text();
                else if (x.isStart("t"))
                    text += x.text();
            }
            budget.set(sheet, row, column, text);
        }
    }
    return sheet;
}

} // namespace

QVector<Sheet> readXlsx(const QByteArray& file, const QString& path, qint64 maxPartBytes) {
    // Declared before the archive, which refers to it, so it is destroyed after it. One budget
    // covers all parts and sheets of the workbook.
    Budget budget(path);
    Archive zip(file, path, maxPartBytes, budget);
    QHash<QString, QString> targets;
    if (zip.has(QStringLiteral("xl/_rels/workbook.xml.rels"))) {
        Xml rels(zip.part(QStringLiteral("xl/_rels/workbook.xml.rels")),
                 QStringLiteral("workbook.xml.rels"));
        while (rels.next()) {
            if (rels.isStart("Relationship"))
                targets.insert(rels.attr("Id"), resolveTarget(rels.attr("Target")));
        }
    }
    // Strings and styles must be loaded before any sheet, since cells hold only indexes into them.
    const QStringList strings = sharedStrings(zip);
    Styles styles;
    styles.dates = dateStyles(zip);
    Xml wb(zip.part(QStringLiteral("xl/workbook.xml")), QStringLiteral("workbook"));
    QVector<Sheet> sheets;
    int n = 0;
    while (wb.next()) {
        if (wb.isStart("workbookPr")) {
            const QString v = wb.attr("date1904");
            // Sheets are read as soon as their element is met, so the date base applies to those
            // listed after workbookPr.
            styles.from1904 = v == QLatin1String("1") || v == QLatin1String("true");
        }
        if (!wb.isStart("sheet"))
            continue;
        // Counts every listed sheet, including those with a known target, so the fallback name
        // below follows workbook order: the third sheet gives sheet3.xml.
        ++n;
        budget.sheet();
        // Looks up the sheet's "r:id" among the relationships. If the fallback part does not exist
        // either, part() throws and the whole read fails.
        QString part = targets.value(wb.attr("id"));
        if (part.isEmpty())
            part = QStringLiteral("xl/worksheets/sheet%1.xml").arg(n);
        const QString name = wb.attr("name");
        Sheet s = readSheet(zip, part, strings, styles, budget);
        s.name = name;
        sheets.append(s);
    }
    if (sheets.isEmpty())
        throw Error(
            QStringLiteral("В книге \"%1\" не найдены листы.").arg(QDir::toNativeSeparators(path)));
    return sheets;
}

} // namespace Workbook
