/*
 * Builds a fixed-height title bar laid out left to right as an icon, a title, an expanding spacer
 * and three icon buttons, whose clicks are forwarded as the bar's own signals. Dragging with the
 * left button moves the parent window. A press records the cursor's offset from the parent's frame
 * corner, and each move places the frame so that offset stays the same.
 */
#include "chat/Views/TitleBarWidget.h"

#include "chat/Utils.h"
#include "chat/Views/Scaling.h"
#include "logging/kt_logger.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>

namespace {

// Built once at static initialization; its font size is a fixed 12 pixels and is not scaled,
// unlike the button and icon sizes set in newButton.
const QString kButtonStyleSheet =
    QStringLiteral("QPushButton { border: 0px solid red; margin: 0px; padding: 0px; background: transparent; "
                   "font-size: %1px; } QPushButton:hover { background-color: #f0f0f0; }")
        .arg(12);

// Each button is 46 by 32 design pixels with an 11-pixel square icon; at scale 2 that is 92 by 64
// with a 22-pixel icon.
QPushButton* newButton(const QString& iconPath, double s, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setFixedSize(scaledPixels(46, s), scaledPixels(32, s));
    button->setIcon(QIcon(iconPath));
    const int iconSize = scaledPixels(11, s);
    button->setIconSize(QSize(iconSize, iconSize));
    button->setStyleSheet(kButtonStyleSheet);
    return button;
}

}  // namespace

CustomTitleBar::CustomTitleBar(QWidget* parent)
    : QWidget(parent)
{
    const double s = primaryScreenScale();
    KT_LOG_DEBUG("Checking scale");
    setFixedHeight(scaledPixels(44, s));
    setStyleSheet(QStringLiteral("background-color: white;"));

    // Zero margins and spacing keep the buttons flush with each other and with the bar's right
    // edge.
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setAlignment(Qt::AlignRight);
    layout->setSpacing(0);

    auto* icon = new QLabel(this);
    const int iconSize = scaledPixels(20, s);
    icon->setPixmap(QPixmap(QStringLiteral(":/ChatResources/icons/tm16.ico"))
                        .scaled(iconSize, iconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));

    auto* title = new QLabel(QStringLiteral("   Pravello Chat"), this);
    title->setFont(loadApplicationFont(QStringLiteral(":/ChatResources/fonts/Inter_18pt-Regular.ttf")));
    title->setStyleSheet(QStringLiteral("color: black; font-size: %1px;").arg(scaledPixels(14, s)));

    // The spacer takes all spare width, which pushes the three buttons to the right end.
    auto* spacer = new QWidget(this);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    QPushButton* minimize = newButton(QStringLiteral(":/ChatResources/buttons/minimize_button.png"), s, this);
    QPushButton* maximize = newButton(QStringLiteral(":/ChatResources/buttons/maximize_button.png"), s, this);
    QPushButton* close = newButton(QStringLiteral(":/ChatResources/buttons/close_button.png"), s, this);

    layout->addWidget(icon, 0, Qt::AlignVCenter);
    layout->addWidget(title, 0, Qt::AlignVCenter);
    layout->addWidget(spacer);
    for (QPushButton* button : {minimize, maximize, close})
        layout->addWidget(button, 0, Qt::AlignVCenter);

    connect(minimize, &QPushButton::clicked, this, &CustomTitleBar::minimizeClicked);
    connect(maximize, &QPushButton::clicked, this, &CustomTitleBar::maximizeClicked);
    connect(close, &QPushButton::clicked, this, &CustomTitleBar::closeClicked);
}

// Only a left press records the offset. Pressing at global (500, 300) on a parent whose frame
// starts at (400, 250) stores (100, 50).
void CustomTitleBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        dragPosition = event->globalPos() - parentWidget()->frameGeometry().topLeft();
}

// buttons() gives the held set, since button() is NoButton on move events. With the offset (100,
// 50), a cursor at (700, 420) moves the frame's corner to (600, 370).
void CustomTitleBar::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons().testFlag(Qt::LeftButton))
        parentWidget()->move(event->globalPos() - dragPosition);
}
