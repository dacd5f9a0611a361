/*
 * Shows one pixmap in a borderless window above the others and closes on a mouse press or a turn
 * of the wheel. The size and the picture are set first; showCentered then fits the window to the
 * screen and shows it. Painting asks pictureRect for its target each time, so a resize or a new
 * picture leaves no stored geometry to update.
 */
#include "catalog/TFormImage.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWheelEvent>

TFormImage::TFormImage(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus) {
    setObjectName(QStringLiteral("FormImage"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Painted completely in paintEvent; Qt's backing store keeps it flicker-free.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

TFormImage::~TFormImage() = default;

void TFormImage::setPicture(const QPixmap& picture) {
    m_picture = picture;
    update();
}

const QPixmap& TFormImage::picture() const {
    return m_picture;
}

QRect TFormImage::desktop() {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void TFormImage::showCentered() {
    const QRect desk = desktop();
    if (desk.isValid()) {
        // Never larger than the desktop, whatever size the caller gave.
        if (width() > desk.width() || height() > desk.height())
            resize(size().scaled(desk.size(), Qt::KeepAspectRatio));
        move(desk.x() + (desk.width() - width()) / 2, desk.y() + (desk.height() - height()) / 2);
    }
    show();
    raise();
}

QRect TFormImage::pictureRect() const {
    if (m_picture.isNull() || width() <= 0 || height() <= 0)
        return QRect();
    // A 400x200 picture in a 300x300 window is fitted to 300x150 and starts at (0, 75).
    const QSize fitted = m_picture.size().scaled(size(), Qt::KeepAspectRatio);
    return QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

void TFormImage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Filled before the early return: WA_OpaquePaintEvent stops Qt from erasing the window, so the
    // strips beside the picture, or a window without one, would keep old pixels.
    p.fillRect(rect(), palette().window());
    const QRect target = pictureRect();
    if (target.isEmpty())
        return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(target, m_picture);
}

void TFormImage::mousePressEvent(QMouseEvent* event) {
    event->accept();
    close();
}

void TFormImage::wheelEvent(QWheelEvent* event) {
    event->accept();
    close();
}
