/*
 * Paints a strip of framed cells lined up with the sections of a table view's horizontal header.
 * Signals for resized, moved or relaid sections and for horizontal scrolling lead to a repaint,
 * and each paint reads the positions from the header and the contents from the provider, so no
 * layout is stored. Until a provider is set, only the background and the top line are drawn.
 */
#include "widgets/GridFooter.h"

#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QTableView>

GridFooter::GridFooter(QTableView* view, QWidget* parent) : QWidget(parent), m_view(view) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    QHeaderView* h = view->horizontalHeader();
    auto repaint = [this] { update(); };
    connect(h, &QHeaderView::sectionResized, this, repaint);
    connect(h, &QHeaderView::sectionMoved, this, repaint);
    connect(h, &QHeaderView::geometriesChanged, this, repaint);
    connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this, repaint);
}

void GridFooter::setCellProvider(std::function<Cell(int)> provider) {
    m_cell = std::move(provider);
    update();
}

QSize GridFooter::sizeHint() const {
    // The height follows the font; with the fixed vertical size policy, layouts give the bar just
    // this height.
    return {100, fontMetrics().height() + 8};
}
QSize GridFooter::minimumSizeHint() const {
    return sizeHint();
}

void GridFooter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette& pal = palette();
    p.fillRect(rect(), pal.color(QPalette::Window));
    p.setPen(pal.color(QPalette::Mid));
    p.drawLine(rect().topLeft(), rect().topRight());
    if (!m_cell)
        return;
    QHeaderView* h = m_view->horizontalHeader();
    // The header's sections start after the view's frame and its row header.
    int origin = m_view->frameWidth();
    if (m_view->verticalHeader()->isVisible())
        origin += m_view->verticalHeader()->width();
    QFont f = font();
    p.setFont(f);
    for (int logical = 0; logical < h->count(); ++logical) {
        if (h->isSectionHidden(logical))
            continue;
        const Cell c = m_cell(logical);
        if (!c.present)
            continue;
        // With a frame of 1 and a row header 30 wide, a section at 120 starts at 1 + 30 + 120 =
        // 151; scrolled right by 50, it starts at 101.
        const QRect r(origin + h->sectionViewportPosition(logical), 2, h->sectionSize(logical),
                      height() - 4);
        p.setPen(pal.color(QPalette::Mid));
        p.setBrush(pal.color(QPalette::Base));
        p.drawRect(r.adjusted(1, 0, -2, -1));
        p.setPen(pal.color(QPalette::Text));
        p.drawText(r.adjusted(4, 0, -5, 0), int(c.align) | Qt::AlignVCenter, c.text);
    }
}
