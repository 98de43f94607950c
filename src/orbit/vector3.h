// A vector of three components, for positions and velocities.
#pragma once

#include <cmath>

namespace orvanta::orbit {

struct Vector3 {
    double x = 0;
    double y = 0;
    double z = 0;

    friend Vector3 operator+(Vector3 a, Vector3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend Vector3 operator-(Vector3 a, Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    // The factor stands on the left only; there is no overload for a vector times a number.
    friend Vector3 operator*(double k, Vector3 a) { return {k * a.x, k * a.y, k * a.z}; }
};

// With the same vector twice this is the squared length, enough to compare distances without a
// root.
inline double Dot(Vector3 a, Vector3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline double Norm(Vector3 a) {
    return std::sqrt(Dot(a, a));
}

} // namespace orvanta::orbit
