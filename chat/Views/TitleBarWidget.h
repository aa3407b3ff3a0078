#pragma once

// A drawn title bar for a frameless window: icon, title, and minimize, maximize and
// close buttons that only emit signals; dragging the bar moves the parent window.
// The chat window keeps the system's title bar and does not use it.

#include <QPoint>
#include <QWidget>

class CustomTitleBar : public QWidget
{
    Q_OBJECT

public:
    // `parent` is the window the bar drags; it must not be null.
    explicit CustomTitleBar(QWidget* parent);

signals:
    void minimizeClicked();
    void maximizeClicked();
    void closeClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QPoint dragPosition;  // where the left button went down, relative to the parent's frame
};
