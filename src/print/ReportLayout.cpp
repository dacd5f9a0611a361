/*
 * Layout and painting are two separate stages. Layout measures each band, breaking and shrinking
 * its texts on a fixed 1200 dpi reference, then stacks the bands on pages in the order titles,
 * header, rows, summary. The result is a list of pages whose pieces have absolute positions in
 * millimetres and lines already broken. Painting only scales these to the device and never breaks
 * text again, so whatever affects line breaks or heights belongs in the measuring stage.
 */
#include "print/ReportLayout.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPrinter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace report {

namespace {

// Inner gap of a text box, as report designers keep text off its frame.
constexpr double kGapXMm = 0.5;
constexpr double kGapYMm = 0.3;
// Text is broken on this resolution for every device.
constexpr double kReferenceDpi = 1200.0;
constexpr double kMmPerInch = 25.4;

// A one-pixel image serves only to carry a resolution for the font metrics. Image resolution is
// kept in dots per metre: 1200 / 25.4 * 1000 rounds to 47244, which reads back as 1200 dpi.
const QImage& referenceDevice() {
    static const QImage image = [] {
        QImage img(1, 1, QImage::Format_Mono);
        const int dpm = int(std::lround(kReferenceDpi / kMmPerInch * 1000.0));
        img.setDotsPerMeterX(dpm);
        img.setDotsPerMeterY(dpm);
        return img;
    }();
    return image;
}

// Used for both measuring and painting. Hinting would fit glyph widths to one device's pixels;
// without it they scale evenly, so lines measured at 1200 dpi keep their proportions elsewhere.
QFont qfont(const Font& f) {
    QFont q(f.family);
    q.setPointSizeF(f.points);
    q.setBold(f.bold);
    q.setUnderline(f.underline);
    q.setHintingPreference(QFont::PreferNoHinting);
    q.setStyleStrategy(QFont::ForceOutline);
    return q;
}

double refDotsPerMm() {
    return referenceDevice().logicalDpiX() / kMmPerInch;
}

// Fonts and their metrics on the reference device, made once per font of the documents.
struct Measure {
    QFont font;
    QFontMetricsF metrics;
};
const Measure& measureOf(const Font& f) {
    // Entries sit behind shared pointers, so a returned reference stays valid when a later font
    // makes the hash grow.
    static QHash<QString, std::shared_ptr<Measure>> cache;
    // The key holds every field of Font, for example "Arial|10b-" for bold 10 pt. A field added to
    // Font must be added here, or two different fonts would share one entry.
    const QString key = f.family + QLatin1Char('|') + QString::number(f.points) +
                        QLatin1Char(f.bold ? 'b' : '-') + QLatin1Char(f.underline ? 'u' : '-');
    auto it = cache.find(key);
    if (it == cache.end()) {
        const QFont font = qfont(f);
        it = cache.insert(
            key, std::make_shared<Measure>(Measure{font, QFontMetricsF(font, &referenceDevice())}));
    }
    return **it;
}

double lineHeightMm(const Font& f) {
    return measureOf(f).metrics.lineSpacing() / refDotsPerMm();
}

// The text broken into lines no wider than `widthMm` (explicit line breaks kept).
QStringList breakText(const QString& text, const Font& f, double widthMm, bool wrap) {
    QStringList out;
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    const Measure& m = measureOf(f);
    // At least one dot, so that a box narrower than its gaps never gives a zero or negative width.
    const double width = std::max(1.0, widthMm * refDotsPerMm());
    for (const QString& para : paragraphs) {
        // Most texts are one short line: no layout is needed for them.
        if (!wrap || para.isEmpty() || m.metrics.horizontalAdvance(para) <= width) {
            out << para;
            continue;
        }
        QTextLayout tl(para, m.font, &referenceDevice());
        QTextOption opt;
        opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        tl.setTextOption(opt);
        tl.beginLayout();
        for (QTextLine line = tl.createLine(); line.isValid(); line = tl.createLine()) {
            line.setLineWidth(width);
            // Trimming drops the space at which the line was broken; otherwise centred and
            // right-aligned lines would sit slightly off.
            out << para.mid(line.textStart(), line.textLength()).trimmed();
        }
        tl.endLayout();
    }
    return out;
}

// The font at which every line of `text` is at most `widthMm` wide: `f` itself when the text
// fits, else a smaller size (in tenths of a point, never below 1 pt).
Font fitted(const QString& text, const Font& f, double widthMm) {
    const double width = std::max(1.0, widthMm * refDotsPerMm());
    auto widest = [&](const Font& font) {
        double w = 0;
        for (const QString& line : text.split(QLatin1Char('\n')))
            w = std::max(w, measureOf(font).metrics.horizontalAdvance(line));
        return w;
    };
    const double w = widest(f);
    if (w <= width)
        return f;
    Font small = f;
    // The first guess scales the size by the overshoot and rounds down to a tenth: a 10 pt text 30
    // mm wide in a 25 mm space gives 8.33, so 8.3 pt. Widths need not scale exactly with size, so
    // the loop then takes off 0.1 pt at a time until the text fits. At 1 pt it stops even if the
    // text is still too wide.
    small.points = std::max(1.0, std::floor(f.points * width / w * 10.0) / 10.0);
    while (small.points > 1.0 && widest(small) > width)
        small.points = std::max(1.0, small.points - 0.1);
    return small;
}

struct Measured {
    double heightMm = 0;
    QList<Placed> items; // relative to the band's top left
};

// Resolves a band's visible items into placed pieces and finds the band's final height. That is
// the largest of the declared height and the bottoms of its items, so a band can stretch but never
// shrink.
Measured measure(const Band& band) {
    Measured m;
    m.heightMm = band.heightMm;
    QList<Placed> placed;
    QList<bool> fill;
    for (const Item& it : band.items) {
        if (!it.visible)
            continue;
        Placed p;
        p.kind = it.kind;
        p.mm = it.mm;
        p.font = it.font;
        p.align = it.align;
        p.frame = it.frame;
        p.lineWidthMm = it.lineWidthMm;
        p.picture = it.picture;
        if (it.kind == Item::Kind::Text) {
            if (it.fit)
                p.font = fitted(it.text, it.font, it.mm.width() - 2 * kGapXMm);
            // Wrapping is switched off for a fitted text, since `fit` has already chosen a font
            // for its unbroken lines.
            p.lines = breakText(it.text, p.font, it.mm.width() - 2 * kGapXMm, it.wrap && !it.fit);
            p.lineHeightMm = lineHeightMm(p.font);
            if (it.grow) {
                // Three lines of 4 mm need 3 * 4 + 2 * 0.3 = 12.6 mm, so a 5 mm cell grows to 12.6
                // mm, while a 13 mm cell keeps its height.
                const double needed = p.lines.size() * p.lineHeightMm + 2 * kGapYMm;
                p.mm.setHeight(std::max(it.mm.height(), needed));
            }
        }
        m.heightMm = std::max(m.heightMm, p.mm.bottom());
        placed << p;
        fill << it.fillBand;
    }
    // A second pass is needed because the band's height is known only once every item has been
    // measured. It brings the frames of short cells down level with the tallest one.
    for (int i = 0; i < placed.size(); ++i)
        if (fill.at(i))
            placed[i].mm.setBottom(m.heightMm);
    m.items = placed;
    return m;
}

double totalHeight(const QList<Measured>& bands) {
    double h = 0;
    for (const Measured& b : bands)
        h += b.heightMm;
    return h;
}

} // namespace

QStringList Page::texts() const {
    QStringList out;
    for (const Placed& p : items)
        if (p.kind == Item::Kind::Text)
            out << p.lines.join(QLatin1Char('\n'));
    return out;
}

// `y` is the height already used below the top margin of the last page. It moves only in `place`
// and returns to 0 in `newPage`, so every break test compares it with `available`.
QList<Page> layout(const Document& doc) {
    const PageSetup& ps = doc.page;
    const QMarginsF& mg = ps.marginsMm;
    // Infinity makes each overflow test below false, so a roll stays on one page. For A4 with 10
    // mm margins at top and bottom the limit is 277 mm.
    const double available = ps.endlessHeight ? std::numeric_limits<double>::infinity()
                                              : ps.paperMm.height() - mg.top() - mg.bottom();

    auto measureAll = [](const QList<Band>& bands) {
        QList<Measured> out;
        out.reserve(bands.size());
        for (const Band& b : bands)
            out << measure(b);
        return out;
    };
    // Titles, header and summary are measured once. Their items stay relative to the band, which
    // lets the same header be placed on several pages.
    const QList<Measured> titles = measureAll(doc.titles);
    const QList<Measured> header = measureAll(doc.header);
    const QList<Measured> summary = measureAll(doc.summary);
    const double headerHeight = totalHeight(header);
    const double summaryHeight = totalHeight(summary);

    QList<Page> pages;
    double y = 0;
    auto newPage = [&] {
        Page p;
        p.paperMm = ps.paperMm;
        pages << p;
        y = 0;
    };
    auto place = [&](const Measured& band) {
        // Works on a copy of each item, so the measured band keeps its relative coordinates for
        // the next page.
        for (Placed it : band.items) {
            it.mm.translate(mg.left(), mg.top() + y);
            pages.last().items << it;
        }
        y += band.heightMm;
    };

    newPage();
    // Overlay items are placed from the margin corner without advancing `y`, so they take no room
    // from the titles. Being added first, they are drawn beneath them.
    for (Item it : doc.overlay) {
        if (!it.visible)
            continue;
        Band b;
        b.items << it;
        Measured m = measure(b);
        for (Placed p : m.items) {
            p.mm.translate(mg.left(), mg.top());
            pages.last().items << p;
        }
    }
    for (const Measured& t : titles) {
        // The `y > 0` test, here and in the tests below, lets a band taller than the page go onto
        // an empty page instead of leaving a blank one before it.
        if (y > 0 && y + t.heightMm > available)
            newPage();
        place(t);
    }
    bool headerOnPage = false;
    for (const Band& row : doc.rows) {
        const Measured m = measure(row);
        // The header's height counts until it is on the page, so a header never stands at the foot
        // of a page without a row. With 277 mm available and 268 used, a 5 mm header and a 5 mm
        // row need 278, and both move on.
        const double need = m.heightMm + (headerOnPage ? 0 : headerHeight);
        if (y > 0 && y + need > available) {
            newPage();
            headerOnPage = false;
        }
        if (!headerOnPage) {
            for (const Measured& h : header)
                place(h);
            headerOnPage = true;
        }
        place(m);
    }
    // A document without rows still shows its column header once.
    if (doc.rows.isEmpty())
        for (const Measured& h : header)
            place(h);
    // The summary bands are tested as one block, so they move together. A page started here gets
    // no column header.
    if (y > 0 && y + summaryHeight > available)
        newPage();
    for (const Measured& s : summary)
        place(s);

    if (ps.endlessHeight) {
        // Only a roll gets here, and it has a single page, whose paper is lengthened to the
        // content plus both margins.
        const double needed = mg.top() + y + mg.bottom();
        pages.last().paperMm.setHeight(std::max(ps.paperMm.height(), needed));
    }
    return pages;
}

void paintPage(QPainter& painter, const Page& page, double dotsPerMm) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // Pictures are scaled without smoothing, which keeps the edges of black and white modules
    // sharp.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const double deviceDpi = painter.device() ? painter.device()->logicalDpiY() : 96.0;
    auto px = [dotsPerMm](const QRectF& mm) {
        return QRectF(mm.x() * dotsPerMm, mm.y() * dotsPerMm, mm.width() * dotsPerMm,
                      mm.height() * dotsPerMm);
    };
    for (const Placed& it : page.items) {
        QPen pen(Qt::black);
        // At least one pixel, so thin lines do not fade on coarse devices: 0.2 mm at 96 dpi would
        // be about 0.76 pixels.
        pen.setWidthF(std::max(1.0, it.lineWidthMm * dotsPerMm));
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const QRectF r = px(it.mm);
        switch (it.kind) {
        case Item::Kind::Line:
            painter.drawLine(r.topLeft(), r.topRight());
            break;
        case Item::Kind::Picture:
            if (!it.picture.isNull())
                painter.drawImage(r, it.picture);
            if (it.frame)
                painter.drawRect(r);
            break;
        case Item::Kind::Text: {
            if (it.frame)
                painter.drawRect(r);
            // The factor is 1 when `dotsPerMm` matches the device's own dpi. On an image of 96 dpi
            // painted at 8 dots per mm, 10 pt becomes 10 * 8 * 25.4 / 96, about 21.2 pt.
            QFont f = qfont(it.font);
            // Points are the device's; the page may be painted at another scale (an image).
            f.setPointSizeF(it.font.points * dotsPerMm * kMmPerInch / deviceDpi);
            painter.setFont(f);
            painter.setPen(Qt::black);
            const double lh = it.lineHeightMm * dotsPerMm;
            const QRectF inner = r.adjusted(kGapXMm * dotsPerMm, kGapYMm * dotsPerMm,
                                            -kGapXMm * dotsPerMm, -kGapYMm * dotsPerMm);
            const double block = lh * it.lines.size();
            // The block of lines is placed as a whole. A centred block taller than its box starts
            // above the box and overflows equally at both ends.
            double top = inner.top();
            if (it.align & Qt::AlignVCenter)
                top = inner.top() + (inner.height() - block) / 2;
            else if (it.align & Qt::AlignBottom)
                top = inner.bottom() - block;
            // Only the horizontal part of the alignment is passed on, because each line is centred
            // vertically in its own strip. Clipping is off, so text wider or taller than its strip
            // is still drawn.
            const Qt::Alignment h = it.align & Qt::AlignHorizontal_Mask;
            for (int i = 0; i < it.lines.size(); ++i) {
                const QRectF lineRect(inner.left(), top + i * lh, inner.width(), lh);
                painter.drawText(lineRect, int(h | Qt::AlignVCenter) | Qt::TextDontClip,
                                 it.lines.at(i));
            }
            break;
        }
        }
    }
    painter.restore();
}

bool print(const QList<Page>& pages, QPagedPaintDevice& device) {
    if (pages.isEmpty())
        return false;
    // The margins are already in the item positions, so the device gets none. ExactMatch keeps Qt
    // from replacing the size with a similar standard one.
    auto pageLayout = [](const Page& p) {
        return QPageLayout(
            QPageSize(p.paperMm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
            QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
    };
    // Puts the printer's origin at the paper's corner, from which the item positions are counted,
    // and not at the corner of its printable area.
    if (auto* printer = dynamic_cast<QPrinter*>(&device))
        printer->setFullPage(true);
    // Set before the painter begins, because the first page takes its size at that moment.
    device.setPageLayout(pageLayout(pages.first()));
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    for (int i = 0; i < pages.size(); ++i) {
        if (i > 0) {
            // A printer takes no new layout while printing: only a page of another size asks.
            if (pages.at(i).paperMm != pages.at(i - 1).paperMm)
                device.setPageLayout(pageLayout(pages.at(i)));
            if (!device.newPage()) {
                painter.end();
                return false;
            }
        }
        paintPage(painter, pages.at(i), device.logicalDpiX() / kMmPerInch);
    }
    // Ending the painter completes the output, so its result is part of the answer.
    return painter.end();
}

} // namespace report
