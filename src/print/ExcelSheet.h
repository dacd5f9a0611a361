#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <stdexcept>

// One worksheet as the shop's Excel documents lay it out: cells addressed as in a spreadsheet
// ("A1", "B7:F12"), each with its value and its look, merged ranges and column widths. The
// layout is built first and written in one go, so that a document is either written whole or
// not at all.
namespace xl {

// A failure to write a workbook; what() is the Russian message for the user (UTF-8).
class WriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class HAlign { None, Left, Center };
enum class VAlign { None, Center, Bottom };
enum class Line { None, Thin, Thick };

struct Style {
    bool bold = false;
    double size = 0; // points; 0 keeps the workbook's default
    bool underline = false;
    HAlign h = HAlign::None;
    VAlign v = VAlign::None;
    bool wrap = false;
    bool box = false;         // thin line on every edge
    Line bottom = Line::None; // bottom edge (wins over the box's bottom)
    bool operator<(const Style& o) const;
    bool operator==(const Style& o) const;
};

struct Cell {
    enum class Kind { Blank, Text, Number, Formula };
    Kind kind = Kind::Blank;
    QString text;      // text, or the formula
    double number = 0; // number, or the formula's computed value
    Style style;
};

struct Range {
    int row1 = 0, col1 = 0, row2 = 0, col2 = 0; // 1-based, inclusive
};

// "A1" -> (1, 1); "J12" -> (12, 10); "A5:F5" -> a range. Throws std::invalid_argument.
Range range(const QString& address);
QString columnName(int col); // 1 -> "A"

class Sheet {
public:
    void setText(const QString& cell, const QString& text);
    void setNumber(const QString& cell, double value);
    // A formula with the value it computes, so that viewers show it without recalculating.
    void setFormula(const QString& cell, const QString& formula, double value);
    // Changes the look of every cell of the range (cells without a value become blanks).
    void format(const QString& range, const std::function<void(Style&)>& change);
    void merge(const QString& range);
    void setColumnWidth(int col, double width); // 1-based column, Excel character units

    const QMap<QPair<int, int>, Cell>& cells() const { return m_cells; }
    const Cell* cell(const QString& address) const;
    const QList<Range>& merges() const { return m_merges; }
    const QMap<int, double>& columnWidths() const { return m_widths; }

private:
    Cell& at(int row, int col);
    QMap<QPair<int, int>, Cell> m_cells; // (row, col), 1-based
    QList<Range> m_merges;
    QMap<int, double> m_widths;
};

// Writes the sheet as a one-sheet .xlsx workbook at `path` (replacing a file there). The file
// is written beside the target under a temporary name and renamed once complete: a failure
// leaves no file and nothing of an earlier one is lost. Throws WriteError.
void writeWorkbook(const QString& path, const Sheet& sheet);

} // namespace xl

struct lxw_workbook;

namespace xl {

// A workbook being written to a temporary file beside `target`; commit() closes it and puts it
// in place. Destroyed without commit(), or when the closing fails, it leaves no file behind.
class WorkbookFile {
public:
    explicit WorkbookFile(const QString& target, bool constantMemory = false);
    ~WorkbookFile();
    WorkbookFile(const WorkbookFile&) = delete;
    WorkbookFile& operator=(const WorkbookFile&) = delete;

    lxw_workbook* workbook() const { return m_wb; }
    // Throws WriteError naming the target when the writer reports a failure (an lxw_error).
    void check(int lxwError) const;
    // Throws WriteError (the temporary file is then removed).
    void commit();

private:
    // The writer prints numbers with the C library's formatting, which follows LC_NUMERIC: under
    // ru_RU it would write "33,33", which no reader takes for a number. The C rules hold while
    // the workbook is written.
    struct CNumbers {
        CNumbers();
        ~CNumbers();
        QByteArray saved;
    };
    CNumbers m_numbers;
    QString m_target;
    QString m_temp;
    lxw_workbook* m_wb = nullptr;
};

} // namespace xl
