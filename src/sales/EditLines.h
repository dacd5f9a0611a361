#pragma once

#include "data/Materials.h"
#include "print/PrintKinds.h"
#include "widgets/GridColumns.h"

#include <QDialog>
#include <QString>
#include <array>
#include <functional>

class BoundGrid;
class Dataset;
class QCloseEvent;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;
class QSplitter;
class TSQL;

// The lines of one sale in the edit buffer (Q_Edit_Order), as the order editor and the sale
// editor show them: the shop's and the client's quantities and prices (client columns gold),
// the four total labels, "Добавить" for an other-goods line, the grid's delete command with its
// confirmation, and closing that always writes the buffer back through a procedure. What the
// two windows do differently is given by Settings; each window adds its own buttons' actions.
//
// Typed quantities and prices are checked before they are posted: not a number, "nan", "inf",
// below 0 or above 1e9 are refused with the reason, and a required cell that is emptied keeps
// its value.
class EditLines : public QDialog {
    Q_OBJECT
public:
    struct Settings {
        QString objectName;
        QString caption;
        GridColumns lineColumns;
        QString emptyText;         // of the lines grid
        QString addButtonName;     // object name of "Добавить"
        QString secondButtonName;  // object name of the second button
        QString secondButtonText;  // "Изменить" or "Каталог"
        QString closeProcedure;    // writes the buffer back: "SaveChangesOrder" / "SaveChangesSale"
        bool catalogPanel = false; // the catalog panel with its search box (hidden at start)
        bool zeroCountDeletes = false; // a shop count set to 0 deletes the line
        bool otherGoodsColour = false; // light yellow shop columns in other-goods rows
        bool gridInsert = false; // the Insert key appends a line with the defaults of "Добавить"
        bool reportPostErrors =
            false;                // a failed post of a cell is shown (else: the line stays in edit)
        bool tempIdOnAdd = false; // "Добавить" records the current temporary order
    };

    EditLines(TSQL& sql, Settings settings, QWidget* parent = nullptr);
    ~EditLines() override;

    // The sale whose lines the buffer holds.
    int saleId() const { return m_saleId; }

    // The four print buttons call this with the edit buffer's query and their kind (the report
    // window's PrintSale); they are enabled once it is installed.
    using PrintHook = std::function<void(Dataset* lines, PrintKind kind)>;
    void setPrintSale(PrintHook f);
    // A print button: posts a pending edit, then prints the buffer.
    void printDocument(PrintKind kind);
    bool catalogVisible() const;

    // "Добавить": an other-goods line named by the user.
    void AddOtherGoods();
    // Adds the catalog's current material (Enter or a double click in the catalog, Enter in
    // the search box): asks the quantity, books it at once. A code scanned or typed into the
    // search box that names a material exactly adds that one with quantity 1 (or asks its
    // quantity when the scanner setting says so).
    void AddCatalogMaterial();
    // The grid's delete command: the selected lines after a confirmation.
    void DeleteSelectedLines();
    // The grid's insert command (only with gridInsert): a line with the defaults of "Добавить".
    void InsertLine();
    // Shows or hides the catalog panel with its search box.
    void setCatalogVisible(bool on);
    // The four labels from the sums of the lines.
    void UpdateTotals();

    // The share of the application-wide keyboard hook: while this window is showing, Tab marks
    // the catalog's focused row and Down in the search box moves into the catalog. True when the
    // window is showing (the main window's own rules then do nothing).
    bool handleKey(QObject* receiver, QKeyEvent* key);

protected:
    // The controls the two editors give their own actions.
    QLineEdit* searchBox() const { return m_search; } // nullptr without the catalog panel
    QPushButton* secondButton() const { return m_second; }
    void setSaleId(int id) { m_saleId = id; }
    TSQL& sql() const { return m_sql; }
    // The closing steps; an exception keeps the window open (nothing is lost).
    virtual void closeSteps();
    // After the window has gone (its closing steps succeeded).
    virtual void afterClose() {}
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Posts a pending edit of the buffer.
    void postPending();

private:
    QString checkCell(int row, const QString& field, const QVariant& value) const;
    void cellEdited(int row, const QString& field);
    bool lineIsBold(int row) const;
    void catalogMoved();
    // The quantity box for a material, then the material booked into the buffer.
    void addMaterialAsked(const Materials::Summary& material);
    // The line above the catalog: empty hides it; a warning is drawn in red.
    void showSearchNote(const QString& text, bool warning);

    TSQL& m_sql;
    Settings m_settings;
    int m_saleId = 0;
    BoundGrid* m_lines = nullptr;
    BoundGrid* m_catalog = nullptr;
    QLineEdit* m_search = nullptr;
    QLabel* m_searchNote = nullptr;
    bool m_noteWarning = false; // the note tells of an unknown scan
    QSplitter* m_splitter = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_second = nullptr;
    std::array<QLabel*, 4> m_totals{};
    std::array<QPushButton*, 4> m_print{};
    PrintHook m_printSale;
    bool m_totalsPending = false;
    bool m_closing = false;
    bool m_boldInSale = true; // the catalog's current material has a line (drawn bold)
};
