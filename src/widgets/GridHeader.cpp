#include "widgets/GridHeader.h"

#include <QStyle>
#include <QStyleOptionHeader>
#include <algorithm>

GridHeader::GridHeader(Qt::Orientation o, QWidget* parent) : QHeaderView(o, parent) {}

void GridHeader::setCaptionProvider(std::function<QString(int)> provider) {
    m_caption = std::move(provider);
    viewport()->update();
}

void GridHeader::initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const {
    QHeaderView::initStyleOptionForIndex(option, logicalIndex);
    if (m_caption) {
        const QString c = m_caption(logicalIndex);
        if (!c.isNull())
            option->text = c;
    }
}

int GridHeader::captionWidth(const QString& caption) const {
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    opt.text = caption;
    opt.fontMetrics = fontMetrics();
    if (isSortIndicatorShown())
        opt.sortIndicator = QStyleOptionHeader::SortDown;
    const QSize styled = style()->sizeFromContents(QStyle::CT_HeaderSection, &opt, QSize(), this);
    // Some styles leave the text no slack at all; a pixel or two of rounding cuts a letter.
    return std::max(styled.width(), fontMetrics().horizontalAdvance(caption) + 12);
}
