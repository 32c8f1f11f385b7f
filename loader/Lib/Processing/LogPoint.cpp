/*
 * Formats a point as text and scales a vector to unit length by dividing it by its Euclidean
 * length.
 */
#include "LogPoint.h"

#include <cmath>
#include <cstdio>

const char* LogPoint::Describe() const
{
    static char buffer[128];
    std::snprintf(buffer, sizeof buffer, "LogPoint(%f, %f)", x, y);
    return buffer;
}

LogPoint LogPoint::Normalized() const
{
    const double length = std::sqrt(x * x + y * y);
    return {x / length, y / length};
}
