/*
 * Turns the parts of an .xlsx archive into a map of cells that tests query by address. One call to
 * open() does all the parsing, in an order that matters: shared strings and styles come first,
 * because each worksheet cell refers to them by index and is resolved as soon as it is read. The
 * lookups then work only on the stored maps. An address goes through parseAddress to a (row,
 * column) key, and addresses() goes back through colName. An absent cell gives an empty or NaN
 * answer, not an error.
 */
#include "support/XlsxReader.h"

#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <cmath>
#include <zip.h>

namespace {

// The buffer is sized from the archive's directory entry, and the read counts as good only if
// exactly that many bytes arrive. A missing entry returns false and leaves the output untouched.
bool readEntry(zip_t* z, const char* name, QByteArray* out) {
    zip_stat_t st;
    if (zip_stat(z, name, 0, &st) != 0)
        return false;
    zip_file_t* f = zip_fopen(z, name, 0);
    if (!f)
        return false;
    out->resize(qsizetype(st.size));
    const zip_int64_t n = zip_fread(f, out->data(), st.size);
    zip_fclose(f);
    return n == zip_int64_t(st.size);
}

// Letters are read as base 26 with digits 1 to 26, so "AB12" gives column 1 * 26 + 2 = 28 and row
// 12. Lower case is accepted; ranges and "$" signs are not, and the outputs are then left as they
// were.
bool parseAddress(const QString& a, int* row, int* col) {
    static const QRegularExpression re(QStringLiteral("^([A-Z]+)([0-9]+)$"));
    const auto m = re.match(a.toUpper());
    if (!m.hasMatch())
        return false;
    int c = 0;
    for (QChar ch : m.captured(1))
        c = c * 26 + (ch.unicode() - u'A' + 1);
    *col = c;
    *row = m.captured(2).toInt();
    return true;
}

// Inverse of the letter half of parseAddress. The digits have no zero, hence the col - 1 in both
// steps: 28 gives 27 % 26 = 1, "B", then 27 / 26 = 1, "A", so "AB". Zero or less gives an empty
// string.
QString colName(int col) {
    QString s;
    while (col > 0) {
        s.prepend(QChar(u'A' + (col - 1) % 26));
        col = (col - 1) / 26;
    }
    return s;
}

// An absent attribute is false, while one present with an empty value counts as true.
bool attrTrue(const QXmlStreamAttributes& a, const char* name) {
    if (!a.hasAttribute(QLatin1String(name)))
        return false;
    const auto v = a.value(QLatin1String(name));
    return v.isEmpty() || v == QLatin1String("1") || v == QLatin1String("true");
}

} // namespace

bool XlsxReader::open(const QString& path) {
    // Dropping the earlier results lets one reader open several files in turn; it also ends the
    // life of pointers handed out by cell().
    m_cells.clear();
    m_merges.clear();
    m_widths.clear();
    m_lastRow = 0;
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    if (!z) {
        m_error = QStringLiteral("not a zip (%1)").arg(err);
        return false;
    }
    QByteArray shared, sheet, styles;
    // The results of these two reads are ignored: without the parts the string and style lists
    // stay empty, and cells keep default looks. Only the worksheet is required.
    readEntry(z, "xl/sharedStrings.xml", &shared);
    readEntry(z, "xl/styles.xml", &styles);
    const bool haveSheet = readEntry(z, "xl/worksheets/sheet1.xml", &sheet);
    zip_close(z);
    if (!haveSheet) {
        m_error = QStringLiteral("no first worksheet");
        return false;
    }

    QStringList strings;
    {
        QXmlStreamReader x(shared);
        QString current;
        bool inSi = false;
        while (!x.atEnd()) {
            x.readNext();
            if (x.isStartElement() && x.name() == QLatin1String("si")) {
                inSi = true;
                current.clear();
            } else if (x.isStartElement() && x.name() == QLatin1String("t") && inSi) {
                // A string with mixed formatting is split into several "t" runs, so they are
                // joined until "si" closes. An entry is appended even when empty, because cells
                // refer to strings by position.
                current += x.readElementText();
            } else if (x.isEndElement() && x.name() == QLatin1String("si")) {
                strings << current;
                inSi = false;
            }
        }
    }

    QList<Style> fonts, borders, xfs;
    {
        QXmlStreamReader x(styles);
        // The enclosing list decides what an element means: "xf" also occurs under cellStyleXfs,
        // and fonts or borders can occur outside their main lists. Counting those would shift the
        // indexes that cells use.
        QString section;
        Style cur;
        QString side;
        while (!x.atEnd()) {
            x.readNext();
            const auto n = x.name();
            if (x.isStartElement()) {
                if (n == QLatin1String("fonts") || n == QLatin1String("borders") ||
                    n == QLatin1String("cellXfs") || n == QLatin1String("cellStyleXfs"))
                    section = n.toString();
                else if ((n == QLatin1String("font") && section == QLatin1String("fonts")) ||
                         (n == QLatin1String("border") && section == QLatin1String("borders")))
                    cur = Style();
                else if (section == QLatin1String("fonts") && n == QLatin1String("b"))
                    cur.bold = !x.attributes().hasAttribute(QLatin1String("val")) ||
                               attrTrue(x.attributes(), "val");
                else if (section == QLatin1String("fonts") && n == QLatin1String("sz"))
                    cur.size = x.attributes().value(QLatin1String("val")).toDouble();
                else if (section == QLatin1String("fonts") && n == QLatin1String("u"))
                    cur.underline =
                        x.attributes().value(QLatin1String("val")) != QLatin1String("none");
                else if (section == QLatin1String("borders") &&
                         (n == QLatin1String("left") || n == QLatin1String("right") ||
                          n == QLatin1String("top") || n == QLatin1String("bottom"))) {
                    const QString style = x.attributes().value(QLatin1String("style")).toString();
                    if (n == QLatin1String("left"))
                        cur.left = style;
                    else if (n == QLatin1String("right"))
                        cur.right = style;
                    else if (n == QLatin1String("top"))
                        cur.top = style;
                    else
                        cur.bottom = style;
                } else if (section == QLatin1String("cellXfs") && n == QLatin1String("xf")) {
                    const auto a = x.attributes();
                    Style s;
                    // Fonts and borders precede cellXfs in the styles part, so their ids can be
                    // resolved here at once. An id out of range leaves the defaults.
                    const int font = a.value(QLatin1String("fontId")).toInt();
                    const int border = a.value(QLatin1String("borderId")).toInt();
                    if (font >= 0 && font < fonts.size()) {
                        s.bold = fonts[font].bold;
                        s.size = fonts[font].size;
                        s.underline = fonts[font].underline;
                    }
                    if (border >= 0 && border < borders.size()) {
                        s.left = borders[border].left;
                        s.right = borders[border].right;
                        s.top = borders[border].top;
                        s.bottom = borders[border].bottom;
                    }
                    xfs << s;
                } else if (section == QLatin1String("cellXfs") && n == QLatin1String("alignment") &&
                           !xfs.isEmpty()) {
                    // The alignment is a child of the "xf" just appended, so it belongs to the
                    // last entry.
                    const auto a = x.attributes();
                    xfs.last().hAlign = a.value(QLatin1String("horizontal")).toString();
                    // Overwritten only when given, to keep the "bottom" default.
                    if (a.hasAttribute(QLatin1String("vertical")))
                        xfs.last().vAlign = a.value(QLatin1String("vertical")).toString();
                    xfs.last().wrap = attrTrue(a, "wrapText");
                }
            } else if (x.isEndElement()) {
                if (n == QLatin1String("font") && section == QLatin1String("fonts"))
                    fonts << cur;
                else if (n == QLatin1String("border") && section == QLatin1String("borders"))
                    borders << cur;
                else if (n == section)
                    section.clear();
            }
        }
    }

    QXmlStreamReader x(sheet);
    while (!x.atEnd()) {
        x.readNext();
        if (!x.isStartElement())
            continue;
        const auto n = x.name();
        if (n == QLatin1String("col")) {
            const auto a = x.attributes();
            const int from = a.value(QLatin1String("min")).toInt();
            const int to = a.value(QLatin1String("max")).toInt();
            // One element can describe a run of columns: min 2 and max 4 set the same width for 2,
            // 3 and 4.
            for (int c = from; c <= to; ++c)
                m_widths[c] = a.value(QLatin1String("width")).toDouble();
        } else if (n == QLatin1String("mergeCell")) {
            m_merges << x.attributes().value(QLatin1String("ref")).toString();
        } else if (n == QLatin1String("c")) {
            const auto a = x.attributes();
            int row = 0, col = 0;
            if (!parseAddress(a.value(QLatin1String("r")).toString(), &row, &col)) {
                m_error = QStringLiteral("bad cell address");
                return false;
            }
            const QString type = a.value(QLatin1String("t")).toString();
            Cell c;
            // A missing style attribute converts to 0 and so selects the first format.
            const int s = a.value(QLatin1String("s")).toInt();
            if (s >= 0 && s < xfs.size()) {
                const Style& st = xfs[s];
                c.bold = st.bold;
                c.size = st.size;
                c.underline = st.underline;
                c.hAlign = st.hAlign;
                c.vAlign = st.vAlign;
                c.wrap = st.wrap;
                c.left = st.left;
                c.right = st.right;
                c.top = st.top;
                c.bottom = st.bottom;
            }
            QString v;
            // Consumes the whole cell, leaving the reader on its end tag; the atEnd() test stops
            // the loop on truncated XML.
            while (!(x.isEndElement() && x.name() == QLatin1String("c")) && !x.atEnd()) {
                x.readNext();
                if (x.isStartElement() && x.name() == QLatin1String("f"))
                    c.formula = x.readElementText();
                else if (x.isStartElement() && x.name() == QLatin1String("v"))
                    v = x.readElementText();
                else if (x.isStartElement() && x.name() == QLatin1String("t"))
                    c.text += x.readElementText(); // inline string
            }
            // For a shared string the value is an index, and one out of range yields empty text.
            // Inline text was already gathered above. A cell with no value stays a non-number, so
            // number() gives NaN for it and not 0.
            if (type == QLatin1String("s"))
                c.text = strings.value(v.toInt());
            else if (type == QLatin1String("str"))
                c.text = v;
            else if (type != QLatin1String("inlineStr") && !v.isEmpty()) {
                c.isNumber = true;
                c.number = v.toDouble();
            }
            // Row comes first in the key, so the map's sorted order is row by row. Cells holding
            // only formatting are stored too and count towards the last row.
            m_cells[qMakePair(row, col)] = c;
            m_lastRow = qMax(m_lastRow, row);
        }
    }
    // Malformed XML ends the loop like a normal end, so only this check tells them apart. Cells
    // read before the error remain stored.
    if (x.hasError()) {
        m_error = x.errorString();
        return false;
    }
    return true;
}

// The pointer refers into the map and holds only until the next open(). A malformed address gives
// nullptr, just like an absent cell.
const XlsxReader::Cell* XlsxReader::cell(const QString& address) const {
    int row = 0, col = 0;
    if (!parseAddress(address, &row, &col))
        return nullptr;
    const auto it = m_cells.constFind(qMakePair(row, col));
    return it == m_cells.constEnd() ? nullptr : &*it;
}

// Empty for absent and numeric cells alike; use cell() to tell them apart.
QString XlsxReader::text(const QString& address) const {
    const Cell* c = cell(address);
    return c ? c->text : QString();
}

// NaN compares unequal to everything, itself included, so a plain comparison with a missing number
// fails.
double XlsxReader::number(const QString& address) const {
    const Cell* c = cell(address);
    return c && c->isNumber ? c->number : std::nan("");
}

QString XlsxReader::formula(const QString& address) const {
    const Cell* c = cell(address);
    return c ? c->formula : QString();
}

double XlsxReader::columnWidth(int col) const {
    return m_widths.value(col, -1);
}

double XlsxReader::columnChars(int col) const {
    const double w = columnWidth(col);
    if (w < 0)
        return -1;
    // The width is rounded to whole pixels before the padding comes off: 10.7109375 * 7 is about
    // 74.98, which rounds to 75, less 5 is 70, and 70 / 7 gives 10 characters.
    const double pixels = std::floor(w * 7 + 0.5) - 5;
    return std::round(pixels / 7 * 100) / 100;
}

QStringList XlsxReader::addresses() const {
    QStringList out;
    for (auto it = m_cells.cbegin(); it != m_cells.cend(); ++it)
        out << colName(it.key().second) + QString::number(it.key().first);
    return out;
}
