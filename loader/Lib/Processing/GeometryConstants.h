#pragma once

// The stored constants of the picture loader's geometry. They are deliberately the short
// decimal values the loader has always used (not full double precision), so that angles
// reduce and compare exactly as in the rest of the loader.
inline constexpr double kGeomPi = 3.1415926535;
inline constexpr double kGeomTwoPi = 6.283185307;

inline double DegreesToRadians(double degrees) { return degrees * kGeomPi / 180.0; }
inline double RadiansToDegrees(double radians) { return radians * 180.0 / kGeomPi; }
