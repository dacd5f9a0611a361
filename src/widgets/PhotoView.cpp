#include "widgets/PhotoView.h"

#include <QMouseEvent>
#include <QPainter>

PhotoView::PhotoView(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void PhotoView::setPicture(const QPixmap& p) {
    m_pic = p;
    update();
}

void PhotoView::setPictureData(const QByteArray& bytes) {
    QPixmap p;
    if (!bytes.isEmpty() && !p.loadFromData(bytes))
        p = QPixmap(); // unreadable bytes show nothing rather than garbage
    setPicture(p);
}

const QPixmap& PhotoView::picture() const {
    return m_pic;
}

void PhotoView::setScaleUp(bool on) {
    m_scaleUp = on;
    update();
}

void PhotoView::setFramed(bool on) {
    m_framed = on;
    update();
}

void PhotoView::paintEvent(QPaintEvent*) {
    if (width() <= 0 || height() <= 0)
        return;
    QPainter p(this);
    QRect area = rect();
    if (m_framed) {
        p.fillRect(area, palette().color(QPalette::Base));
        p.setPen(palette().color(QPalette::Mid));
        p.drawRect(area.adjusted(0, 0, -1, -1));
        area.adjust(2, 2, -2, -2);
    }
    if (m_pic.isNull() || area.isEmpty())
        return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QSize target = m_pic.size();
    if (m_scaleUp || target.width() > area.width() || target.height() > area.height())
        target = target.scaled(area.size(), Qt::KeepAspectRatio);
    const QRect r(area.x() + (area.width() - target.width()) / 2,
                  area.y() + (area.height() - target.height()) / 2, target.width(),
                  target.height());
    p.drawPixmap(r, m_pic);
}

void PhotoView::enterEvent(QEnterEvent*) {
    emit pointerEntered();
}
void PhotoView::leaveEvent(QEvent*) {
    emit pointerLeft();
}

void PhotoView::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        emit clicked();
    QWidget::mousePressEvent(e);
}

void PhotoView::wheelEvent(QWheelEvent* e) {
    emit wheelTurned();
    e->accept();
}
