#pragma once

#include "widgets/BoundGrid.h"

#include <QFont>
#include <QHash>
#include <QStyledItemDelegate>

// Draws and edits the cells of a BoundGrid by the kind of their declared column: money, numbers
// and dates in the locale's formats, check marks, masked phones; window style rules
// (background, text colour, bold) and the bold selection; in-place editors that read numbers
// in the locale's format and post through the model.
class BoundGridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using ColumnLookup = std::function<const BoundGrid::Column*(int modelColumn)>;
    explicit BoundGridDelegate(ColumnLookup lookup, QObject* parent = nullptr);

    void setStyleRule(BoundGrid::StyleRule rule);
    // Asked before an in-place edit is posted; a non-empty answer refuses the value.
    using Check = std::function<QString(const QModelIndex& index, const QVariant& value)>;
    void setCheck(Check check);
    // Called before an in-place editor opens on a cell, whatever opened it (F2, typing, a
    // click or a double click, a program's edit()); the editor then shows the cell's value as
    // the model has it afterwards.
    using EditStart = std::function<void(const QModelIndex& index)>;
    void setEditStart(EditStart start);
    void setSelectionFont(const QFont& f);

    static QString formatValue(const QVariant& value, BoundGrid::Kind kind);
    static QString formatPhone(const QString& raw);
    // What a lookup column shows for a stored key: the display field of the source's row with
    // that key (the key itself when there is none).
    static QString lookupText(const BoundGrid::Column& col, const QVariant& value);

    // The option a cell is drawn with (text, alignment, colours, font), for exports and checks.
    QStyleOptionViewItem cellOption(const QModelIndex& index,
                                    const QStyleOptionViewItem& base) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    // Measured as drawn: a selected cell in the selection font.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // The kept layouts of cell texts (shared by every grid, bounded): how many are held, and
    // dropping them (a grid draws the same afterwards, laying its texts out again).
    static int shapedTextCount();
    static int shapedTextLimit();
    static void dropShapedTexts();

signals:
    // An in-place edit was posted to the model.
    void posted(const QModelIndex& index) const;
    // An in-place editor held a text that is not a number, or the window's check refused the
    // value; `reason` says why, in Russian.
    void refused(const QString& reason) const;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    static void drawText(QPainter* painter, const QStyleOptionViewItem& opt, const QString& text,
                         Qt::TextElideMode elide);
    bool post(QAbstractItemModel* model, const QModelIndex& index, const QVariant& value) const;

    ColumnLookup m_lookup;
    BoundGrid::StyleRule m_rule;
    Check m_check;
    EditStart m_editStart;
    QFont m_selFont;
    bool m_hasSelFont = false;
    // What the style adds to a one-line wrapped text's own width, and its height, by font, line
    // height (1/64 px), the option's features and the style.
    struct LineKey {
        QFont font;
        int lineHeight = 0;
        int features = 0;
        const QStyle* style = nullptr;
        bool operator==(const LineKey& o) const {
            return lineHeight == o.lineHeight && features == o.features && style == o.style &&
                   font == o.font;
        }
        friend size_t qHash(const LineKey& k, size_t seed = 0) {
            return qHashMulti(seed, k.font, k.lineHeight, k.features, k.style);
        }
    };
    mutable QHash<LineKey, QSize> m_lineSizes;
};
