// A rotation vector (axis times angle, radians) and its rotation matrix.
#ifndef QUORVEL_CAMERA_MOTION_EULER_H
#define QUORVEL_CAMERA_MOTION_EULER_H

#include "camera_motion/homo_matrix.h"

namespace ZQ_ALGO {

// Despite the name the components are not Euler angles: the vector's direction is the axis and its length the angle.
class Euler {
public:
    Euler() = default;
    Euler(float zIn, float yIn, float xIn) : z(zIn), y(yIn), x(xIn) {}

    // Rodrigues' formula; the zero vector gives exactly the identity.
    HomoMatrix GetRotationMat() const;
    // True when every component is within 2^-23 of zero.
    bool IsZero() const;

    float z = 0.0f;
    float y = 0.0f;
    float x = 0.0f;
};

}  // namespace ZQ_ALGO

#endif  // QUORVEL_CAMERA_MOTION_EULER_H
