/*
 * Builds the three name-label styles, each a stylesheet whose font size is scaled from a design
 * size, plus an alignment; applyTo sets both on a label.
 */
#include "chat/Views/NameLabelStyle.h"

#include "chat/Views/Scaling.h"

#include <QLabel>

void NameLabelStyle::applyTo(QLabel& label) const
{
    label.setStyleSheet(styleSheet);
    label.setAlignment(alignment);
}

NameLabelStyle eventLineStyle(double scale)
{
    // At scale 1.5, 12 design pixels become 18, so the sheet reads "font-size: 18px;".
    return {QStringLiteral("color: gray; font-size: %1px;").arg(scaledPixels(12, scale)), Qt::AlignCenter};
}

NameLabelStyle typingLineStyle(double scale)
{
    return {QStringLiteral("color: gray; font-style: italic; font-size: %1px;").arg(scaledPixels(12, scale)),
            Qt::AlignLeft | Qt::AlignVCenter};
}

NameLabelStyle bubbleNameStyle(double scale)
{
    // arg fills the lowest-numbered placeholder present, which here is %2.
    return {QStringLiteral("padding-bottom: 0px;color: #000000;font-size: %2px;").arg(scaledPixels(14, scale)),
            Qt::AlignLeft};
}
