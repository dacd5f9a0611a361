/*
 * A header view that takes captions from a callback, measures how wide a caption needs its section
 * to be, and holds back needless repaints. Captions enter through the style option that Qt fills
 * for each section. Resets and relayouts run with viewport updates switched off and are followed
 * by a repaint only if the sections differ afterwards.
 */
#include "widgets/GridHeader.h"

#include <QEvent>
#include <QStyle>
#include <QStyleOptionHeader>
#include <algorithm>
#include <vector>

GridHeader::GridHeader(Qt::Orientation o, QWidget* parent) : QHeaderView(o, parent) {}

void GridHeader::setCaptionProvider(std::function<QString(int)> provider) {
    m_caption = std::move(provider);
    viewport()->update();
}

void GridHeader::initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const {
    QHeaderView::initStyleOptionForIndex(option, logicalIndex);
    if (m_caption) {
        const QString c = m_caption(logicalIndex);
        // A null string keeps the model's own header text, while an empty but non-null one blanks
        // it.
        if (!c.isNull())
            option->text = c;
    }
}

int GridHeader::captionWidth(const QString& caption) const {
    // Room for the sort arrow changes the width, so the flag is part of the key and both widths of
    // a caption can be cached.
    const QString key = (isSortIndicatorShown() ? QLatin1Char('1') : QLatin1Char('0')) + caption;
    if (const auto it = m_captionWidths.constFind(key); it != m_captionWidths.constEnd())
        return it.value();
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    opt.text = caption;
    opt.fontMetrics = fontMetrics();
    if (isSortIndicatorShown())
        opt.sortIndicator = QStyleOptionHeader::SortDown;
    const QSize styled = style()->sizeFromContents(QStyle::CT_HeaderSection, &opt, QSize(), this);
    // Some styles leave the text no slack at all; a pixel or two of rounding cuts a letter.
    const int width = std::max(styled.width(), fontMetrics().horizontalAdvance(caption) + 12);
    if (m_captionWidths.size() >= 512)
        m_captionWidths.clear();
    m_captionWidths.insert(key, width);
    return width;
}

// Compares snapshots taken before and after the step: count and offset, then size, visual position
// and hidden flag per section. Changes to caption text alone are not noticed here.
template <typename Step> void GridHeader::keepDrawnUnlessSectionsChange(Step step) {
    // What the header shows of its sections: any change to it is repainted whole.
    auto drawn = [this] {
        std::vector<int> v{count(), offset()};
        for (int i = 0, n = count(); i < n; ++i)
            v.insert(v.end(), {sectionSize(i), visualIndex(i), isSectionHidden(i) ? 1 : 0});
        return v;
    };
    const std::vector<int> before = drawn();
    QWidget* area = viewport();
    // The earlier state is put back rather than plain false, so updates that were already off stay
    // off.
    const bool disabled = area->testAttribute(Qt::WA_UpdatesDisabled);
    area->setAttribute(Qt::WA_UpdatesDisabled, true);
    step();
    area->setAttribute(Qt::WA_UpdatesDisabled, disabled);
    if (drawn() != before)
        area->update();
}

void GridHeader::reset() {
    keepDrawnUnlessSectionsChange([this] { QHeaderView::reset(); });
}

void GridHeader::doItemsLayout() {
    keepDrawnUnlessSectionsChange([this] { QHeaderView::doItemsLayout(); });
}

void GridHeader::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    // Without highlighted sections the header looks the same whichever cell is current, so the
    // base class's repaint is spared.
    if (highlightSections())
        QHeaderView::currentChanged(current, previous);
}

void GridHeader::selectionChanged(const QItemSelection& selected,
                                  const QItemSelection& deselected) {
    if (highlightSections())
        QHeaderView::selectionChanged(selected, deselected);
}

void GridHeader::changeEvent(QEvent* event) {
    // Cached widths were measured with the old font or style and would no longer fit.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        m_captionWidths.clear();
    QHeaderView::changeEvent(event);
}
