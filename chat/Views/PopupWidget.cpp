/*
 * Builds a non-modal, always-on-top message box that asks whether to end the chat session. Its two
 * styled buttons each log the choice, emit onFinished with kEndSession or kCancel, and schedule
 * the box's own deletion. Sizes are design pixels times the primary screen scale. The constructor
 * applies this to fonts and margins, and every resize applies it again to the fixed width and the
 * height cap.
 */
#include "chat/Views/PopupWidget.h"

#include "chat/Utils.h"
#include "chat/Views/Scaling.h"
#include "logging/kt_logger.h"

#include <QPushButton>

namespace {

// Colours as stylesheet strings; active fills the background on both hover and press.
struct ButtonColours
{
    const char* background;
    const char* border;
    const char* text;
    const char* active;  // when hovered or pressed
};

// %1 is the font size 15, %2 the horizontal padding 12, %3 the minimum height 40, %4 the right
// margin 6 and %5 the corner radius 4, all scaled by s; %6 to %9 take the four colours in one
// multi-argument call. At s = 1.25 the font becomes 19 (18.75 rounded), the padding 15 and the
// height 50.
QString buttonStyleSheet(const ButtonColours& colours, double s)
{
    return QStringLiteral("QPushButton { background-color: %6; border: 1px solid %7; color: %8; "
                          "font-size: %1px; padding: 0px %2px 0px %2px; margin: 0px %4px 0px 0px; "
                          "border-radius: %5px; min-height: %3px; } "
                          "QPushButton:hover { background-color: %9; } "
                          "QPushButton:pressed { background-color: %9; }")
        .arg(scaledPixels(15, s))
        .arg(scaledPixels(12, s))
        .arg(scaledPixels(40, s))
        .arg(scaledPixels(6, s))
        .arg(scaledPixels(4, s))
        .arg(QLatin1String(colours.background), QLatin1String(colours.border), QLatin1String(colours.text),
             QLatin1String(colours.active));
}

constexpr ButtonColours kEndSessionColours{"#C6313A", "#C6313A", "white", "#8B0000"};
constexpr ButtonColours kCancelColours{"white", "#EFF1F3", "black", "#EFF1F3"};

}  // namespace

PopupWidget::PopupWidget()
    : QMessageBox(nullptr)
{
    // The scale is read once here for text and margins; resizeEvent reads it again on each resize.
    const double s = primaryScreenScale();
    // A message box is modal by default; this one leaves the chat window usable.
    setModal(false);
    setWindowFlags(Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);

    const QString text =
        QStringLiteral("<p style='color: #151617; font-size: %1px; font-weight: 500;'>").arg(scaledPixels(20, s))
        + QStringLiteral("End chat session?") + QStringLiteral("</p>");
    const QString informativeText =
        QStringLiteral("<p style='color: #363B3E; font-size: %1px;'>").arg(scaledPixels(15, s))
        + QStringLiteral("This will end the current session you have open with your technician.")
        + QStringLiteral("<br>") + QStringLiteral("<br>")
        + QStringLiteral("We recommend exporting your chat log (if needed), before closing the Chat window.")
        + QStringLiteral("<br>") + QStringLiteral("</p>");

    setWindowTitle(QStringLiteral("Pravello Chat"));
    setTextFormat(Qt::RichText);
    setText(text);
    setInformativeText(informativeText);
    setContentsMargins(scaledPixels(10, s), 0, scaledPixels(20, s), 0);

    // Two buttons of the No role: the box has no escape button, so only a click ends it.
    auto* endSession = new QPushButton(QStringLiteral("End Session"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    addButton(endSession, QMessageBox::NoRole);
    addButton(cancel, QMessageBox::NoRole);
    endSession->setStyleSheet(buttonStyleSheet(kEndSessionColours, s));
    cancel->setStyleSheet(buttonStyleSheet(kCancelColours, s));
    // Both buttons end in finish, so the box reports exactly one result per click and then goes
    // away.
    connect(endSession, &QPushButton::clicked, this, &PopupWidget::onEndSessionClicked);
    connect(cancel, &QPushButton::clicked, this, &PopupWidget::onCancelClicked);

    setStyleSheet(QStringLiteral("QMessageBox {   background-color: #FFFFFF;   padding: 0px; margin: 0px; }"));
}

void PopupWidget::onEndSessionClicked()
{
    LogMessage(2, __FILE__, __LINE__, "Alert Dialog User Clicked EndSession");
    finish(kEndSession);
}

void PopupWidget::onCancelClicked()
{
    LogMessage(2, __FILE__, __LINE__, "Alert Dialog User Clicked Cancel");
    finish(kCancel);
}

// Emitting first lets listeners act while the box still exists. deleteLater defers destruction to
// the event loop, so the close() that follows still runs on a live object.
void PopupWidget::finish(int result)
{
    emit onFinished(result);
    deleteLater();
    close();
}

// The width is pinned to kPopupWidth scaled: 602 at scale 1, or 753 at 1.25 (752.5 rounded half
// up). The height is capped at kPopupMaxHeight scaled. adjustSize runs after the base handler so
// the box fits its contents within those bounds.
void PopupWidget::resizeEvent(QResizeEvent* event)
{
    const double s = primaryScreenScale();
    setMaximumHeight(scaledPixels(kPopupMaxHeight, s));
    const int width = scaledPixels(kPopupWidth, s);
    setMinimumWidth(width);
    setMaximumWidth(width);
    QWidget::resizeEvent(event);
    adjustSize();
}
