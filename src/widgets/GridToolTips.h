#pragma once

#include <QObject>
#include <functional>

class QHeaderView;
class QStyledItemDelegate;
class QTableView;

// Shows the whole text of a grid cell or header caption in a tooltip when the grid draws it cut
// (elided, or wrapped past the row's height); a text that is drawn whole gets no tooltip.
class GridToolTips : public QObject {
    Q_OBJECT
public:
    // `caption` gives a header section's caption by logical index (the model's headers are field
    // names).
    GridToolTips(QTableView* view, QHeaderView* header, std::function<QString(int)> caption,
                 QObject* parent = nullptr);

    // The text a tooltip at `pos` (viewport coordinates) shows: empty when nothing there is cut.
    QString cellTip(const QPoint& pos) const;
    QString headerTip(const QPoint& pos) const;

    // Whether `text` drawn in `font` inside `rect` (already without the cell's margins) is cut.
    static bool isCut(const QString& text, const QFont& font, const QRect& rect, bool wrap);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTableView* m_view;
    QHeaderView* m_header;
    std::function<QString(int)> m_caption;
};
