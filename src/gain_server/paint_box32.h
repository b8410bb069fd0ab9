// paint_box32.h -- a widget that draws its whole picture into an off-screen ARGB buffer through a
// handler and then copies the buffer to the screen; mouse move, enter and leave go to handlers.
#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>
#include <functional>

class PaintBox32 : public QWidget {
    Q_OBJECT
public:
    explicit PaintBox32(QWidget* parent = nullptr);

    // Draws the whole picture into buffer (the size of the client area); client is the client
    // rectangle, always starting at 0, 0. Called on every repaint, before the copy to the screen.
    std::function<void(QImage& buffer, const QRect& client)> OnPaintBuffer;
    // Mouse position in client pixels. Mouse tracking is on, so moves arrive without a button.
    std::function<void(int x, int y)> OnMouseMove;
    std::function<void()> OnMouseEnter;
    std::function<void()> OnMouseLeave;

    // Redraws at once (the buffer through OnPaintBuffer, then the screen). Like any immediate
    // repaint, it does nothing while the widget is not visible.
    void Repaint();
    // The picture of the last paint; null before the first.
    const QImage& Buffer() const { return myBuffer; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QImage myBuffer;
};
