#pragma once

// How the window draws the lines that show a participant's name: one definition serves the
// window and everything that must show a name as the window does.

#include <QString>
#include <Qt>

class QLabel;

struct NameLabelStyle
{
    QString styleSheet;
    Qt::Alignment alignment;

    void applyTo(QLabel& label) const;
};

// At the UI scale `scale`.
NameLabelStyle eventLineStyle(double scale);   // joined, left and ended lines
NameLabelStyle typingLineStyle(double scale);
NameLabelStyle bubbleNameStyle(double scale);  // the sender above a bubble
