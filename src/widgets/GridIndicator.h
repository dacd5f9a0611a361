#pragma once

#include <QHeaderView>

// The narrow indicator column at the left of a grid: an arrow marks the current row, as the
// shop's grids have always shown it.
class GridIndicator : public QHeaderView {
    Q_OBJECT
public:
    explicit GridIndicator(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
};
