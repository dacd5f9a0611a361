#pragma once

#include <QWidget>
#include <functional>

class QTableView;

// The bar under a grid that shows column sums, each cell lined up under its column (it follows
// resizing, moving and horizontal scrolling of the grid's header).
class GridFooter : public QWidget {
    Q_OBJECT
public:
    struct Cell {
        bool present = false;
        QString text;
        Qt::Alignment align = Qt::AlignCenter;
    };
    explicit GridFooter(QTableView* view, QWidget* parent = nullptr);
    void setCellProvider(std::function<Cell(int logicalIndex)> provider);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QTableView* m_view;
    std::function<Cell(int)> m_cell;
};
