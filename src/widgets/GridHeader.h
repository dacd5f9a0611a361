#pragma once

#include <QHash>
#include <QHeaderView>
#include <functional>

// A header whose section captions come from the grid's column declarations instead of the
// model (the dataset model's headers are field names).
class GridHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit GridHeader(Qt::Orientation o, QWidget* parent = nullptr);
    // Returns the caption of a logical section; a null string keeps the model's header.
    void setCaptionProvider(std::function<QString(int logicalIndex)> provider);
    // The width a section needs to show `caption` whole, as the style draws it (margins and,
    // where the header sorts, the sort arrow).
    int captionWidth(const QString& caption) const;
    // A list re-run with the same columns leaves the header as it was drawn: it is repainted
    // only when its sections came, went, moved or changed size on the way (every keystroke of
    // a search re-runs its list, and the view would repaint the header whole twice, at the
    // reset and at the layout after it). Sections resized, moved or hidden later repaint
    // themselves as ever.
    void reset() override;
    void doItemsLayout() override;

protected:
    // The current cell and the selection mark the header only where sections are highlighted
    // (a selected row would repaint the header whole).
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;
    void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override;
    void changeEvent(QEvent* event) override;

private:
    template <typename Step> void keepDrawnUnlessSectionsChange(Step step);

    std::function<QString(int)> m_caption;
    // Widths by caption (and sort arrow): asked for every column on every re-run of a list;
    // they change only with the font or the style.
    mutable QHash<QString, int> m_captionWidths;
};
