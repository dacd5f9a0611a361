#include "widgets/PhotoView.h"

#include <QBuffer>
#include <QFutureWatcher>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

namespace {
// Runs in a worker: reads only its own copy of the bytes.
QImage decodePicture(const QByteArray& bytes, const QSize& storedSize) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    if (storedSize.isValid() && !storedSize.isEmpty())
        reader.setScaledSize(storedSize);
    return reader.read();
}
} // namespace

PhotoView::PhotoView(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void PhotoView::setPicture(const QPixmap& p) {
    ++m_ticket; // a decode under way is for another picture
    m_decoding = QSize();
    // An empty area emptied again draws nothing new: no repaint (moving along materials without
    // a photo would repaint the area and what lies under it on every move).
    const bool unchanged = p.isNull() && m_shown.isNull() && m_bytes.isEmpty();
    m_bytes.clear();
    m_pic = p;
    m_shown = p;
    m_size = p.size();
    if (!unchanged)
        update();
}

void PhotoView::setPictureData(const QByteArray& bytes) {
    if (!m_bytes.isEmpty() && bytes == m_bytes)
        return;
    if (bytes.isEmpty()) {
        setPicture(QPixmap());
        return;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    // The header gives the size as stored; a picture its orientation tag turns by a quarter
    // is shown with its sides swapped.
    const QSize full = turned ? reader.size().transposed() : reader.size();
    if (!full.isValid() || full.isEmpty()) {
        setPicture(QPixmap()); // unreadable bytes show nothing rather than garbage
        return;
    }
    m_bytes = bytes;
    m_size = full;
    m_turned = turned;
    m_pic = QPixmap();
    m_shown = QPixmap();
    decodeShown(shownSize(pictureArea().size()));
    update();
}

bool PhotoView::isDecoding() const {
    return m_decoding.isValid();
}

void PhotoView::decodeShown(const QSize& target) {
    // Decoding at the size shown is several times cheaper than decoding the whole picture and
    // scaling it down (JPEG decodes at a fraction of its size directly). The reader scales the
    // picture as stored and turns it afterwards. A 600 KB photo takes 10-25 ms: never on the
    // event loop, so that typing and painting go on meanwhile.
    QSize stored;
    if (target.isValid() && !target.isEmpty() && target != m_size)
        stored = m_turned ? target.transposed() : target;
    const quint64 ticket = ++m_ticket;
    m_decoding = target.isValid() ? target : m_size;
    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, ticket] {
        watcher->deleteLater();
        decoded(ticket, watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(decodePicture, m_bytes, stored));
}

void PhotoView::decoded(quint64 ticket, const QImage& img) {
    if (ticket != m_ticket)
        return; // the user moved on to another picture
    m_decoding = QSize();
    if (img.isNull()) {
        setPicture(QPixmap()); // the header read, the picture did not
    } else {
        m_shown = QPixmap::fromImage(img);
        update();
    }
    emit pictureShown();
}

const QPixmap& PhotoView::picture() const {
    if (m_pic.isNull() && !m_bytes.isEmpty()) {
        QBuffer buffer;
        buffer.setData(m_bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAutoTransform(true);
        const QImage img = reader.read();
        if (!img.isNull())
            m_pic = QPixmap::fromImage(img);
    }
    return m_pic;
}

QSize PhotoView::pictureSize() const {
    return m_size;
}

QRect PhotoView::pictureArea() const {
    QRect area = rect();
    if (m_framed)
        area.adjust(2, 2, -2, -2);
    return area;
}

QSize PhotoView::shownSize(const QSize& area) const {
    QSize target = m_size;
    if (area.isEmpty())
        return target;
    if (m_scaleUp || target.width() > area.width() || target.height() > area.height())
        target = target.scaled(area, Qt::KeepAspectRatio);
    return target;
}

void PhotoView::setScaleUp(bool on) {
    m_scaleUp = on;
    update();
}

void PhotoView::setFramed(bool on) {
    m_framed = on;
    // A framed area paints all of itself: what lies under it is not painted first.
    setAttribute(Qt::WA_OpaquePaintEvent, on);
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
    if (m_shown.isNull() || area.isEmpty())
        return;
    const QSize target = shownSize(area.size());
    // The area grew beyond what was decoded: decode again at the new size, showing the smaller
    // picture meanwhile.
    if (!m_bytes.isEmpty() &&
        (target.width() > m_shown.width() || target.height() > m_shown.height()) &&
        !(m_decoding.width() >= target.width() && m_decoding.height() >= target.height()))
        decodeShown(target);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect r(area.x() + (area.width() - target.width()) / 2,
                  area.y() + (area.height() - target.height()) / 2, target.width(),
                  target.height());
    p.drawPixmap(r, m_shown);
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
