#pragma once

#include <QColor>
#include <QFont>
#include <QTableView>
#include <functional>

class Dataset;
class DatasetModel;
class QLabel;

// A grid bound to a Dataset, used for every list of the program: a QTableView over
// DatasetModel plus what the windows ask of a grid. Columns are declared from code (caption,
// width, kind, visibility); rows are fetched as the view scrolls; the view's current row and the
// dataset's current record follow each other (also when another window moves the dataset);
// an overlay shows the empty-grid text; an optional footer under the view shows sums.
class BoundGrid : public QWidget {
    Q_OBJECT
public:
    enum class Kind {
        Text,
        Currency, // money in the locale's currency format
        Number,   // locale number, no trailing zeros
        Check,    // boolean as a check mark
        Phone,    // masked phone display
        DateTime,
        Lookup // combo editor: value from `lookupDataset` key -> display field
    };
    struct Column {
        QString field;
        QString caption;
        int width = 80;
        Kind kind = Kind::Text;
        bool editable = false;
        bool visible = true;
        Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
        int minWidth = 0;
        // Footer: sum of the column, formatted by `footerFormat` ("0.00"); empty = no footer.
        QString footerFormat;
        // Lookup editor source.
        Dataset* lookupDataset = nullptr;
        QString lookupKey;
        QString lookupDisplay;
        // Alignment of the footer cell (the program's footers are centred).
        Qt::Alignment footerAlign = Qt::AlignCenter;
        // Longest text the in-place editor takes (the stored column's size); 0 = no limit.
        int maxLength = 0;
        // In a fitted grid: the column takes the room the other columns' texts leave (they
        // take what their texts need); without one, widths follow the declared proportions.
        bool stretch = false;
    };
    // Per-cell style a window supplies (stock colours, bold rows). Invalid colour = default.
    struct CellStyle {
        QColor background;
        QColor foreground;
        bool bold = false;
    };
    using StyleRule = std::function<CellStyle(int row, const QString& field)>;

    explicit BoundGrid(QWidget* parent = nullptr);
    ~BoundGrid() override;

    void setDataset(Dataset* ds); // nullptr detaches (the grid shows nothing)
    Dataset* dataset() const;
    DatasetModel* model() const;
    QTableView* view() const;

    void setColumns(const QList<Column>& columns);
    int columnCount() const;
    const Column& column(int i) const;
    int columnIndex(const QString& field) const; // index among declared columns, -1 if none
    void setColumnVisible(const QString& field, bool visible);
    bool isColumnVisible(const QString& field) const;
    // Opens or closes in-place editing of a column while the grid is in use.
    void setColumnEditable(const QString& field, bool editable);
    bool isColumnEditable(const QString& field) const;
    void setColumnCaption(const QString& field, const QString& caption);
    QString columnCaption(const QString& field) const;

    void setEmptyText(const QString& text); // "Товары отсутствуют..."
    void setStyleRule(StyleRule rule);
    // Checks an in-place edit before it is posted (an emptied cell comes as a null value): a
    // non-empty answer refuses the value, the cell keeps its old one and the answer is shown.
    using CellCheck = std::function<QString(int row, const QString& field, const QVariant& value)>;
    void setCellCheck(CellCheck check);
    // Called before an in-place editor opens on a cell, by any route (F2, typing, a click or a
    // double click): a window re-reads the row there, so the editor starts from what the
    // database holds. It runs inside Qt's event handling: it must not throw.
    using EditStart = std::function<void(int row, const QString& field)>;
    void setEditStart(EditStart start);
    // Font of selected rows (the program draws the selection in bold Tahoma 13 px).
    void setSelectionFont(const QFont& f);
    void setMultiSelect(bool on);
    // The indicator column at the left that marks the current row (off by default).
    void setIndicator(bool on);
    // Whole-row selection (default) or single cells.
    void setRowSelect(bool on);
    // Rows of the selection, ascending (the current row when nothing is selected).
    QList<int> selectedRows() const;
    void setFitColumns(bool on); // column widths fitted to the grid
    void setCellAutoHeight(bool on);
    // Footer sum of a column over all rows of the dataset (empty QVariant when no rows).
    QVariant footerSum(const QString& field) const;
    QString footerText(const QString& field) const;

    // Text of a value as a cell of the given kind shows it.
    static QString formatValue(const QVariant& value, Kind kind);
    // A sum in a footer format: "0.00" = two decimals, "0.##" = up to two, "#,##0.00" grouped.
    static QString formatFooter(double sum, const QString& format);

    // The text a cell shows (formatted by its column's kind) and the style it is drawn with.
    QString cellText(int row, const QString& field) const;
    CellStyle cellStyle(int row, const QString& field) const;

    // Marks the focused row as selected (keyboard hook of the main window).
    void selectFocusedRow();
    // Repaints every visible cell (after a style rule input changed).
    void redraw();

signals:
    void rowActivated(int row); // Enter, Space or double click
    void rowEntered(int row);   // Enter or Space only: the mouse's cell is not known here
    void currentRowChanged(int row);
    void cellEdited(int row, const QString& field); // after an in-place editor posted
    void footerChanged();

private:
    struct Private;
    Private* d;
};
