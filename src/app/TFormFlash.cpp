/*
 * Draws the splash picture in code once, at construction, and keeps the finished image in m_image.
 * The constructor paints the result of renderPicture onto a black canvas, turns each black pixel
 * transparent, derives the window mask from that same image and centres the window. paintEvent
 * then only copies m_image, so a change to the picture has to happen before the keying and the
 * mask, or the three no longer match.
 */
#include "app/TFormFlash.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QScreen>

TFormFlash::TFormFlash(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(ClientWidth, ClientHeight);

    // Everything black stays see-through, including the margin around the picture.
    QImage canvas(size(), QImage::Format_ARGB32);
    canvas.fill(Qt::black);
    {
        // The inner scope ends the painter before the loop below writes to the canvas through
        // scanLine.
        QPainter p(&canvas);
        // 749 x 467 less the margin on both sides leaves a picture of 745 x 463 at (2, 2).
        p.drawImage(PictureMargin, PictureMargin,
                    renderPicture(size() - QSize(2 * PictureMargin, 2 * PictureMargin)));
    }
    for (int y = 0; y < canvas.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(canvas.scanLine(y));
        // The alpha byte is left out of the test: opaque black 0xFF000000 becomes 0, while
        // 0xFF010101 is kept.
        for (int x = 0; x < canvas.width(); ++x)
            if ((line[x] & 0x00FFFFFFu) == 0)
                line[x] = 0;
    }
    m_image = canvas;
    // Without a compositor the translucent background is not honoured; the mask keeps the
    // transparent colour see-through there too.
    setMask(QBitmap::fromImage(m_image.createAlphaMask()));

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desk = screen->availableGeometry();
        // On a 1920 x 1080 area at the origin this is (959, 539) - (374, 233) = (585, 306).
        move(desk.center() - rect().center());
    }
}

void TFormFlash::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Source mode copies alpha too, so transparent pixels replace what is there instead of being
    // blended over it.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, m_image);
}

QImage TFormFlash::renderPicture(const QSize& size) {
    QImage img(size, QImage::Format_ARGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    const QRectF r(0, 0, size.width(), size.height());
    QPainterPath card;
    card.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);

    QLinearGradient bg(r.topLeft(), r.bottomRight());
    bg.setColorAt(0.0, QColor(0x0B, 0x3D, 0x91));
    bg.setColorAt(0.55, QColor(0x1E, 0x6F, 0xD9));
    bg.setColorAt(1.0, QColor(0x6F, 0xB6, 0xFF));
    p.fillPath(card, bg);

    // A soft light in the upper left and a few diagonal bands, like stacked boards.
    p.setClipPath(card);
    QRadialGradient glow(r.width() * 0.2, r.height() * 0.15, r.width() * 0.6);
    glow.setColorAt(0.0, QColor(255, 255, 255, 70));
    glow.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.fillRect(r, glow);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 5; ++i) {
        QPainterPath band;
        // At a width of 745 the bands start at 409.75 and step by 46, each 28 wide. Their tops
        // lean 277.8 to the right, so the last ones run past the edge and the clip cuts them.
        const qreal x = r.width() * 0.55 + i * 46;
        band.moveTo(x, r.height());
        band.lineTo(x + 28, r.height());
        band.lineTo(x + 28 + r.height() * 0.6, 0);
        band.lineTo(x + r.height() * 0.6, 0);
        band.closeSubpath();
        p.fillPath(band, QColor(255, 255, 255, 18 + 6 * i));
    }
    // Off again before the outline is drawn: its pen is centred on the card's edge and would lose
    // the outer half to the clip.
    p.setClipping(false);

    QFont title(QStringLiteral("Arial"));
    title.setPixelSize(92);
    title.setBold(true);
    p.setFont(title);
    p.setPen(QColor(0, 0, 0, 60));
    const QRectF titleRect(48, r.height() * 0.30, r.width() - 96, 110);
    p.drawText(titleRect.translated(3, 3), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Quarvel"));
    p.setPen(Qt::white);
    p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Quarvel"));

    p.fillRect(QRectF(52, titleRect.bottom() + 6, 220, 4), QColor(255, 255, 255, 200));

    QFont sub(QStringLiteral("Arial"));
    sub.setPixelSize(30);
    p.setFont(sub);
    p.setPen(QColor(0xE6, 0xF0, 0xFF));
    p.drawText(QRectF(52, titleRect.bottom() + 22, r.width() - 104, 44),
               Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Строительные материалы"));

    QFont small(QStringLiteral("Arial"));
    small.setPixelSize(14);
    p.setFont(small);
    p.setPen(QColor(255, 255, 255, 170));
    p.drawText(QRectF(52, r.height() - 48, r.width() - 104, 24), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Загрузка..."));

    p.setPen(QPen(QColor(255, 255, 255, 90), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(card);
    return img;
}
