#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// A small reader of .xlsx files for tests, independent of the writer: it opens the zip, reads
// the shared strings, the first worksheet (cells with inline, shared and formula strings,
// numbers, formulas with their cached values), its merged ranges and column widths, and the
// look of each cell from the styles part (font, alignment, borders).
class XlsxReader {
public:
    struct Cell {
        QString text; // strings; empty for numbers
        bool isNumber = false;
        double number = 0; // number, or the formula's cached value
        QString formula;   // without the leading '='
        bool bold = false;
        double size = 0;
        bool underline = false;
        QString hAlign;                            // "center", "left", ...; empty: general
        QString vAlign = QStringLiteral("bottom"); // the format's default
        bool wrap = false;
        QString left, right, top, bottom; // border styles: "thin", "thick", empty
    };

    // False with error() set when the file is not a readable workbook.
    bool open(const QString& path);
    QString error() const { return m_error; }

    const Cell* cell(const QString& address) const; // nullptr when the cell is absent
    QString text(const QString& address) const;
    double number(const QString& address) const; // NaN when not a number
    QString formula(const QString& address) const;
    QStringList merges() const { return m_merges; } // "A1:F1", as stored
    // Width of a 1-based column as stored (characters plus the cell padding); -1 when not set.
    double columnWidth(int col) const;
    // The same in the characters a spreadsheet shows (and its ColumnWidth takes), two decimals,
    // for the default font (7-pixel digits, 5 pixels of padding); -1 when not set.
    double columnChars(int col) const;
    // The last row holding a cell.
    int lastRow() const { return m_lastRow; }
    // Cell addresses, row-major.
    QStringList addresses() const;

private:
    struct Style {
        bool bold = false;
        double size = 0;
        bool underline = false;
        QString hAlign, vAlign = QStringLiteral("bottom");
        bool wrap = false;
        QString left, right, top, bottom;
    };
    QMap<QPair<int, int>, Cell> m_cells;
    QStringList m_merges;
    QMap<int, double> m_widths;
    int m_lastRow = 0;
    QString m_error;
};
