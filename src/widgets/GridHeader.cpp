#include "widgets/GridHeader.h"

#include <QStyleOptionHeader>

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
