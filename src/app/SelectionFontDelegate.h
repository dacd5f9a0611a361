#pragma once

#include <QFont>
#include <QStyledItemDelegate>

// Draws selected items in a font of their own (the catalog tree shows its selection in bold
// Tahoma 13 px); everything else is painted as usual.
class SelectionFontDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit SelectionFontDelegate(const QFont& selectionFont, QObject* parent = nullptr);

    QFont selectionFont() const { return m_font; }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    QFont m_font;
};
