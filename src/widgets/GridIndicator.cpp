/*
 * Draws a vertical header fixed at 14 pixels wide, with a background and edge lines in place of
 * row numbers, and an arrow on the parent view's current row.
 */
#include "widgets/GridIndicator.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kWidth = 14;
}

GridIndicator::GridIndicator(QWidget* parent) : QHeaderView(Qt::Vertical, parent) {
    setSectionsClickable(false);
    setHighlightSections(false);
    setMinimumWidth(kWidth);
    setMaximumWidth(kWidth);
}

QSize GridIndicator::sizeHint() const {
    return QSize(kWidth, QHeaderView::sizeHint().height());
}

void GridIndicator::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    painter->save();
    painter->fillRect(rect, palette().button());
    painter->setPen(palette().mid().color());
    painter->drawLine(rect.topRight(), rect.bottomRight());
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    // A header given to a table view becomes its child, so the current index is read from the
    // parent; under any other kind of parent no arrow is drawn.
    const auto* view = qobject_cast<const QAbstractItemView*>(parentWidget());
    if (view && view->currentIndex().isValid() && view->currentIndex().row() == logicalIndex) {
        // At most 8 pixels tall, less in low rows: a 12 pixel row gives 6.
        const qreal h = qMin(8, rect.height() - 6);
        const QPointF c = QRectF(rect).center();
        QPainterPath arrow;
        arrow.moveTo(c.x() - h / 3, c.y() - h / 2);
        arrow.lineTo(c.x() + h / 2 - 1, c.y());
        arrow.lineTo(c.x() - h / 3, c.y() + h / 2);
        arrow.closeSubpath();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->fillPath(arrow, palette().text());
    }
    painter->restore();
}
