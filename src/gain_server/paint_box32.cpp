// paint_box32.cpp -- off-screen buffered paint box: the buffer is redrawn whole by its handler on
// each paint and then copied to the screen.
#include "gain_server/paint_box32.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

PaintBox32::PaintBox32(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    // The handler covers every pixel, so the background need not be erased first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PaintBox32::Repaint()
{
    repaint();
}

void PaintBox32::paintEvent(QPaintEvent*)
{
    // The buffer follows the client size; it is made anew only when that has changed.
    if (myBuffer.size() != size())
        myBuffer = QImage(size(), QImage::Format_ARGB32);
    if (OnPaintBuffer && !myBuffer.isNull())
        OnPaintBuffer(myBuffer, myBuffer.rect());
    QPainter screen(this);
    screen.drawImage(0, 0, myBuffer);
}

void PaintBox32::mouseMoveEvent(QMouseEvent* event)
{
    // Positions can be fractional on scaled screens; a pixel is the one the point lies in.
    const QPointF at = event->position();
    if (OnMouseMove)
        OnMouseMove(static_cast<int>(std::floor(at.x())), static_cast<int>(std::floor(at.y())));
    QWidget::mouseMoveEvent(event);
}

void PaintBox32::enterEvent(QEnterEvent* event)
{
    if (OnMouseEnter)
        OnMouseEnter();
    QWidget::enterEvent(event);
}

void PaintBox32::leaveEvent(QEvent* event)
{
    if (OnMouseLeave)
        OnMouseLeave();
    QWidget::leaveEvent(event);
}
