/*
 * Replaces the font in the style option once the base class has filled it.
 */
#include "app/SelectionFontDelegate.h"

SelectionFontDelegate::SelectionFontDelegate(const QFont& selectionFont, QObject* parent)
    : QStyledItemDelegate(parent), m_font(selectionFont) {}

void SelectionFontDelegate::initStyleOption(QStyleOptionViewItem* option,
                                            const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    // Set after the base call, because an item's own font role would otherwise win.
    if (option->state & QStyle::State_Selected)
        option->font = m_font;
}
