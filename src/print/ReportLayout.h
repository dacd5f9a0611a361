#pragma once

#include <QImage>
#include <QList>
#include <QMarginsF>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

class QPagedPaintDevice;
class QPainter;

// A small banded report layout, measured in millimetres. A document is a first-page overlay,
// title bands (first page), a column header repeated at the top of every page that has rows,
// row bands (one per line; a row never splits) and summary bands (kept whole, on the last page).
// Layout breaks text into lines once, on a fixed reference resolution, so that the preview, a
// printer and a PDF draw the same lines on the same pages whatever their own resolution.
namespace report {

struct Font {
    QString family = QStringLiteral("Arial");
    double points = 10;
    bool bold = false;
    bool underline = false;
};

struct Item {
    enum class Kind { Text, Line, Picture };
    Kind kind = Kind::Text;
    QRectF mm; // inside its band; a line is drawn along its top edge, `mm.width()` long
    QString text;
    Font font;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop;
    bool frame = false;
    bool wrap = false; // break the text into lines at the item's width
    // Keep the text on one line, never broken (a figure): one wider than the box is drawn in a
    // font made smaller until it fits. Takes the place of `wrap`.
    bool fit = false;
    bool grow = false;        // the item's height follows its text (and stretches its band)
    bool fillBand = false;    // the item reaches the bottom of its (stretched) band
    double lineWidthMm = 0.2; // frames and lines
    QImage picture;           // scaled into the item's box, without smoothing
    bool visible = true;
};

struct Band {
    double heightMm = 0;
    QList<Item> items;
};

struct PageSetup {
    QSizeF paperMm{210, 297};
    QMarginsF marginsMm{10, 10, 5, 10}; // left, top, right, bottom
    // One page whose height follows the content (a roll), never below paperMm.height().
    bool endlessHeight = false;
};

struct Document {
    PageSetup page;
    QList<Item> overlay; // first page, at the content origin (top left margin corner)
    QList<Band> titles;
    QList<Band> header; // repeated on every page that carries rows
    QList<Band> rows;
    QList<Band> summary;
};

// One piece of text or drawing at its place on a page, in millimetres from the paper's corner.
struct Placed {
    Item::Kind kind = Item::Kind::Text;
    QRectF mm;
    QStringList lines; // the text, already broken
    Font font;
    Qt::Alignment align;
    bool frame = false;
    double lineWidthMm = 0.2;
    double lineHeightMm = 0;
    QImage picture;
};

struct Page {
    QSizeF paperMm;
    QList<Placed> items;
    // Every text of the page in drawing order (what a reader of the page finds).
    QStringList texts() const;
};

// Lays the document out in pages.
QList<Page> layout(const Document& doc);

// Paints one page with `painter` whose device has `dotsPerMm` pixels per millimetre and whose
// origin is the paper's top left corner.
void paintPage(QPainter& painter, const Page& page, double dotsPerMm);

// Paints the pages on a paged device (a PDF writer, a printer, the preview's printer): each page
// gets its own paper size, full page, no device margins. Returns false when the painter cannot
// begin on the device (a printer that does not exist or refuses the job).
bool print(const QList<Page>& pages, QPagedPaintDevice& device);

} // namespace report
