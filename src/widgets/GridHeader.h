#pragma once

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

protected:
    void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override;

private:
    std::function<QString(int)> m_caption;
};
