/*
 * Keeps a worksheet in memory as a sparse map of styled cells and saves it through libxlsxwriter.
 * Addresses such as "B7" or "A1:F1" are parsed into rows and columns counted from 1, and
 * writeWorkbook subtracts one for the library. WorkbookFile looks after the file itself: it builds
 * under a temporary name beside the target, and commit moves the result into place. Code that uses
 * WorkbookFile directly passes each library result to check and calls commit last; without commit
 * the destructor discards the work.
 */
#include "print/ExcelSheet.h"

#include "db/DatabaseFiles.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <clocale>
#include <cstdio>
#include <map>
#include <tuple>
#include <xlsxwriter.h>

namespace xl {

namespace {

// Ordering and equality both use this tuple, so they cannot disagree in the format map. A new
// Style property must be added here, or two styles that differ only in it would share one format.
auto key(const Style& s) {
    return std::make_tuple(s.bold, s.size, s.underline, int(s.h), int(s.v), s.wrap, s.box,
                           int(s.bottom));
}

QString fileMessage(const QString& path, const QString& reason) {
    return QStringLiteral("Не удалось записать файл Excel \"%1\": %2").arg(path, reason);
}

} // namespace

bool Style::operator<(const Style& o) const {
    return key(*this) < key(o);
}
bool Style::operator==(const Style& o) const {
    return key(*this) == key(o);
}

// Letters are found from the right in a base 26 that has no zero, hence the col - 1. For 28, 27 %
// 26 gives B and 27 / 26 leaves 1, which gives A, so the name is "AB". Zero or less gives an empty
// text.
QString columnName(int col) {
    QString s;
    while (col > 0) {
        const int r = (col - 1) % 26;
        s.prepend(QChar(u'A' + r));
        col = (col - 1) / 26;
    }
    return s;
}

// Accepts one cell or a range from top left to bottom right, in either letter case, and throws
// std::invalid_argument for anything else. A single cell comes back as a range with equal corners.
Range range(const QString& address) {
    static const QRegularExpression re(
        QStringLiteral("^([A-Za-z]{1,3})([0-9]+)(?::([A-Za-z]{1,3})([0-9]+))?$"));
    const auto m = re.match(address);
    if (!m.hasMatch())
        throw std::invalid_argument("bad cell address");
    // The reverse of columnName: "AB" is 1, then 1 * 26 + 2 = 28.
    auto col = [](const QString& letters) {
        int c = 0;
        for (QChar ch : letters)
            c = c * 26 + (ch.toUpper().unicode() - u'A' + 1);
        return c;
    };
    Range r;
    r.col1 = col(m.captured(1));
    r.row1 = m.captured(2).toInt();
    r.col2 = m.captured(3).isEmpty() ? r.col1 : col(m.captured(3));
    r.row2 = m.captured(4).isEmpty() ? r.row1 : m.captured(4).toInt();
    // The pattern lets row 0 through, and toInt gives 0 for a number too large for int; both are
    // rejected here.
    if (r.row1 < 1 || r.row2 < r.row1 || r.col2 < r.col1)
        throw std::invalid_argument("bad cell range");
    return r;
}

Cell& Sheet::at(int row, int col) {
    return m_cells[qMakePair(row, col)];
}

// The setters write to the top left cell of the address and leave its style alone, so text and
// format may be set in either order.
void Sheet::setText(const QString& address, const QString& text) {
    const Range r = range(address);
    Cell& c = at(r.row1, r.col1);
    c.kind = Cell::Kind::Text;
    c.text = text;
}

void Sheet::setNumber(const QString& address, double value) {
    const Range r = range(address);
    Cell& c = at(r.row1, r.col1);
    c.kind = Cell::Kind::Number;
    c.number = value;
    c.text.clear();
}

void Sheet::setFormula(const QString& address, const QString& formula, double value) {
    const Range r = range(address);
    Cell& c = at(r.row1, r.col1);
    c.kind = Cell::Kind::Formula;
    c.text = formula;
    c.number = value;
}

// Visiting a cell creates it when missing, so a range can carry borders or alignment without any
// content.
void Sheet::format(const QString& address, const std::function<void(Style&)>& change) {
    const Range r = range(address);
    for (int row = r.row1; row <= r.row2; ++row)
        for (int col = r.col1; col <= r.col2; ++col)
            change(at(row, col).style);
}

// Merging the same range again changes nothing, since Excel does not accept overlapping merges in
// a file.
void Sheet::merge(const QString& address) {
    const Range r = range(address);
    for (const Range& m : m_merges)
        if (m.row1 == r.row1 && m.col1 == r.col1 && m.row2 == r.row2 && m.col2 == r.col2)
            return;
    m_merges.append(r);
    // A merged range is written cell by cell, so every one of its cells exists.
    format(address, [](Style&) {});
}

void Sheet::setColumnWidth(int col, double width) {
    m_widths[col] = width;
}

// Returns null for a cell that no setter or format has touched. The pointer leads into the sheet's
// own map, so use it before changing the sheet.
const Cell* Sheet::cell(const QString& address) const {
    const Range r = range(address);
    const auto it = m_cells.constFind(qMakePair(r.row1, r.col1));
    return it == m_cells.constEnd() ? nullptr : &*it;
}

// Number formatting in the C library follows LC_NUMERIC, and under a locale with a decimal comma a
// width of 3.57 could reach the XML as 3,57. The old name is copied first, because a later
// setlocale call may overwrite its buffer. The setting is process-wide until the destructor
// restores it.
WorkbookFile::CNumbers::CNumbers() {
    if (const char* now = std::setlocale(LC_NUMERIC, nullptr))
        saved = now;
    std::setlocale(LC_NUMERIC, "C");
}

WorkbookFile::CNumbers::~CNumbers() {
    if (!saved.isEmpty())
        std::setlocale(LC_NUMERIC, saved.constData());
}

WorkbookFile::WorkbookFile(const QString& target, bool constantMemory) : m_target(target) {
    const QFileInfo info(target);
    // The refusals come before the workbook is created, so a rejected target leaves nothing on
    // disk.
    if (DatabaseFiles::isHeld(target))
        throw WriteError(DatabaseFiles::refusalText(target).toStdString());
    if (!info.absoluteDir().exists())
        throw WriteError(fileMessage(target, QStringLiteral("папка не существует.")).toStdString());
    // The temporary file sits in the target's folder so that the final rename stays within one
    // file system. Eight random hex digits keep parallel exports of the same name apart, and the
    // base name is cut to 40 characters to limit the length.
    m_temp = info.absoluteDir().filePath(
        QStringLiteral(".%1.%2.tmp")
            .arg(info.completeBaseName().left(40))
            .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
    lxw_workbook_options opt{};
    opt.constant_memory = constantMemory ? LXW_TRUE : LXW_FALSE;
    // Held in a variable because the options carry only a pointer, which must stay valid during
    // the call below.
    QByteArray tmpdir = QFile::encodeName(QDir::tempPath());
    opt.tmpdir = tmpdir.data();
    m_wb = workbook_new_opt(QFile::encodeName(m_temp).constData(), &opt);
    if (!m_wb)
        throw WriteError(fileMessage(target, QStringLiteral("нет памяти.")).toStdString());
}

// After a successful commit both members are cleared and this does nothing. In other cases it
// frees the workbook if still open and removes the temporary file.
WorkbookFile::~WorkbookFile() {
    if (m_wb)
        lxw_workbook_free(m_wb); // abandoned: nothing was written
    if (!m_temp.isEmpty())
        QFile::remove(m_temp);
}

void WorkbookFile::check(int lxwError) const {
    if (lxwError != LXW_NO_ERROR)
        throw WriteError(fileMessage(m_target, QString::fromUtf8(lxw_strerror(lxw_error(lxwError))))
                             .toStdString());
}

// Call it once, after the last cell: closing is what assembles the file, and the workbook cannot
// be used afterwards. If closing or renaming fails, the temporary file is removed and WriteError
// is thrown.
void WorkbookFile::commit() {
    lxw_workbook* wb = m_wb;
    m_wb = nullptr; // workbook_close frees it, whatever it returns
    const lxw_error err = workbook_close(wb);
    if (err != LXW_NO_ERROR) {
        QFile::remove(m_temp);
        throw WriteError(fileMessage(m_target, QString::fromUtf8(lxw_strerror(err))).toStdString());
    }
    // rename() replaces an existing file in one step: readers see the old or the new file.
    if (std::rename(QFile::encodeName(m_temp).constData(),
                    QFile::encodeName(m_target).constData()) != 0) {
        QFile::remove(m_temp);
        throw WriteError(
            fileMessage(m_target, QStringLiteral("файл занят или папка закрыта для записи."))
                .toStdString());
    }
    // Marks the file as delivered, so the destructor has nothing left to remove.
    m_temp.clear();
}

void writeWorkbook(const QString& path, const Sheet& sheet) {
    WorkbookFile file(path);
    lxw_workbook* wb = file.workbook();
    lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
    std::map<Style, lxw_format*> formats;
    // Makes one library format for each distinct style and reuses it for later cells. The formats
    // belong to the workbook and are freed with it, so the map holds plain pointers. A default
    // style needs none and gives null.
    auto formatOf = [&](const Style& s) -> lxw_format* {
        if (s == Style())
            return nullptr;
        auto it = formats.find(s);
        if (it != formats.end())
            return it->second;
        lxw_format* f = workbook_add_format(wb);
        if (s.bold)
            format_set_bold(f);
        if (s.size > 0)
            format_set_font_size(f, s.size);
        if (s.underline)
            format_set_underline(f, LXW_UNDERLINE_SINGLE);
        if (s.h == HAlign::Center)
            format_set_align(f, LXW_ALIGN_CENTER);
        else if (s.h == HAlign::Left)
            format_set_align(f, LXW_ALIGN_LEFT);
        if (s.v == VAlign::Center)
            format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
        else if (s.v == VAlign::Bottom)
            format_set_align(f, LXW_ALIGN_VERTICAL_BOTTOM);
        if (s.wrap)
            format_set_text_wrap(f);
        // The box goes first because it sets all four edges; a bottom line set afterwards replaces
        // the lower one.
        if (s.box)
            format_set_border(f, LXW_BORDER_THIN);
        if (s.bottom == Line::Thin)
            format_set_bottom(f, LXW_BORDER_THIN);
        else if (s.bottom == Line::Thick)
            format_set_bottom(f, LXW_BORDER_THICK);
        formats.emplace(s, f);
        return f;
    };
    const auto check = [&file](lxw_error e) { file.check(e); };

    for (auto it = sheet.columnWidths().cbegin(); it != sheet.columnWidths().cend(); ++it)
        check(worksheet_set_column(ws, lxw_col_t(it.key() - 1), lxw_col_t(it.key() - 1), it.value(),
                                   nullptr));
    for (const Range& m : sheet.merges()) {
        // The library fills the whole merged area with the format given here, so the first cell's
        // style is used. The cells written later replace it where they have their own text or
        // style.
        const Cell* first = sheet.cell(columnName(m.col1) + QString::number(m.row1));
        check(worksheet_merge_range(ws, lxw_row_t(m.row1 - 1), lxw_col_t(m.col1 - 1),
                                    lxw_row_t(m.row2 - 1), lxw_col_t(m.col2 - 1), "",
                                    first ? formatOf(first->style) : nullptr));
    }
    // Every cell is written after the merges, each with its own look.
    for (auto it = sheet.cells().cbegin(); it != sheet.cells().cend(); ++it) {
        const auto row = lxw_row_t(it.key().first - 1);
        const auto col = lxw_col_t(it.key().second - 1);
        const Cell& c = it.value();
        lxw_format* f = formatOf(c.style);
        switch (c.kind) {
        // A blank without a style is skipped and keeps what the merge gave it: in the invoice's
        // A5:F5 only A5 is styled, and B5 to F5 keep its look.
        case Cell::Kind::Blank:
            if (f)
                check(worksheet_write_blank(ws, row, col, f));
            break;
        case Cell::Kind::Text:
            check(worksheet_write_string(ws, row, col, c.text.toUtf8().constData(), f));
            break;
        case Cell::Kind::Number:
            check(worksheet_write_number(ws, row, col, c.number, f));
            break;
        case Cell::Kind::Formula:
            check(worksheet_write_formula_num(ws, row, col, c.text.toUtf8().constData(), f,
                                              c.number));
            break;
        }
    }
    // Reached only when every write above succeeded; an earlier error leaves a file already at the
    // path untouched.
    file.commit();
}

} // namespace xl
