/*
 * Answers tooltip events on the viewports of a table view and its header. The event filter turns
 * the pointer position into a cell or section, rebuilds the text, font and rectangle it is drawn
 * with, and lets isCut() measure whether the text fits. Cut text becomes the tooltip; in every
 * other case the tip is empty and a tooltip still showing is hidden.
 */
#include "widgets/GridToolTips.h"

#include "widgets/BoundGridDelegate.h"

#include <QAbstractItemDelegate>
#include <QFontMetrics>
#include <QHeaderView>
#include <QHelpEvent>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolTip>

namespace {

// The option a cell is painted with: its delegate fills in the text, font and alignment.
QStyleOptionViewItem cellOption(const QTableView* view, const QModelIndex& index) {
    QStyleOptionViewItem o;
    o.initFrom(view->viewport());
    o.font = view->font();
    o.rect = view->visualRect(index);
    o.widget = view;
    if (view->selectionModel() && view->selectionModel()->isSelected(index))
        o.state |= QStyle::State_Selected;
    if (view->wordWrap())
        o.features |= QStyleOptionViewItem::WrapText;
    // Only a BoundGridDelegate fills in the text here. With another delegate the text stays empty,
    // and cellTip() then shows nothing for the cell.
    if (auto* d = qobject_cast<BoundGridDelegate*>(view->itemDelegateForIndex(index)))
        return d->cellOption(index, o);
    return o;
}

} // namespace

GridToolTips::GridToolTips(QTableView* view, QHeaderView* header,
                           std::function<QString(int)> caption, QObject* parent)
    : QObject(parent), m_view(view), m_header(header), m_caption(std::move(caption)) {
    // Tooltip events arrive at the viewports, so their positions are already in the coordinates
    // indexAt() and logicalIndexAt() expect.
    m_view->viewport()->installEventFilter(this);
    m_header->viewport()->installEventFilter(this);
}

bool GridToolTips::isCut(const QString& text, const QFont& font, const QRect& rect, bool wrap) {
    if (text.isEmpty() || rect.width() <= 0)
        return false;
    const QFontMetrics fm(font);
    if (!wrap && !text.contains(QLatin1Char('\n')))
        return fm.horizontalAdvance(text) > rect.width();
    // The height is practically unlimited, so the text wraps at the real width and shows how tall
    // it becomes: three lines of 15 pixels need 45 and are cut in a 30 pixel row. The width is
    // checked too, as a single long word cannot wrap.
    const QRect needed =
        fm.boundingRect(QRect(0, 0, rect.width(), 1 << 20), Qt::TextWordWrap, text);
    return needed.height() > rect.height() || needed.width() > rect.width();
}

QString GridToolTips::cellTip(const QPoint& pos) const {
    const QModelIndex index = m_view->indexAt(pos);
    if (!index.isValid())
        return QString();
    const QStyleOptionViewItem o = cellOption(m_view, index);
    if (o.text.isEmpty())
        return QString();
    // The text area the style leaves inside a cell: a margin on either side.
    const int margin =
        m_view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_view) + 1;
    const QRect area = o.rect.adjusted(margin, 0, -margin, 0);
    return isCut(o.text, o.font, area, o.features & QStyleOptionViewItem::WrapText) ? o.text
                                                                                    : QString();
}

QString GridToolTips::headerTip(const QPoint& pos) const {
    const int section = m_header->logicalIndexAt(pos);
    if (section < 0)
        return QString();
    const QString caption = m_caption ? m_caption(section) : QString();
    if (caption.isEmpty())
        return QString();
    const int margin = m_header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, m_header);
    // With a margin of 4 a 100 pixel section leaves 92 for the caption. The height counts only for
    // a caption with a line break.
    const QRect area(0, 0, m_header->sectionSize(section) - 2 * margin, m_header->height());
    return isCut(caption, m_header->font(), area, false) ? caption : QString();
}

bool GridToolTips::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ToolTip)
        return QObject::eventFilter(watched, event);
    const auto* help = static_cast<QHelpEvent*>(event);
    QString tip;
    if (watched == m_view->viewport())
        tip = cellTip(help->pos());
    else if (watched == m_header->viewport())
        tip = headerTip(help->pos());
    else
        return QObject::eventFilter(watched, event);
    if (tip.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
    } else {
        QToolTip::showText(help->globalPos(), tip, static_cast<QWidget*>(watched));
    }
    // True even without a tip, so the view does not go on to show a tooltip of its own from the
    // model.
    return true;
}
