#pragma once

#include <QtGlobal>

// A design size in pixels at 96 DPI, multiplied by the UI scale and rounded half up.
inline int scaledPixels(double designSize, double scale)
{
    return qRound(designSize * scale);
}
