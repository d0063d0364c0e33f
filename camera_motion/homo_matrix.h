// 3x3 single-precision matrix used for intrinsics, rotations and homographies, and the bisection square root that
// all of the camera-motion arithmetic shares.
#ifndef QUORVEL_CAMERA_MOTION_HOMO_MATRIX_H
#define QUORVEL_CAMERA_MOTION_HOMO_MATRIX_H

namespace ZQ_ALGO {

// 2^-23: the absolute tolerance of Sqrtd and the float zero test of the camera-motion code.
constexpr double kTinyD = 1.1920928955078125e-7;
constexpr float kTinyF = 1.1920929e-7f;  // the same value as a float
static_assert(static_cast<double>(kTinyF) == kTinyD, "2^-23 must be exact in float");

class HomoMatrix {
public:
    HomoMatrix();
    explicit HomoMatrix(bool identity);
    // inverse == false: K = [[f, 0, w/2], [0, f, h/2], [0, 0, 1]]; inverse == true: f * K^-1.
    HomoMatrix(float f, float width, float height, bool inverse);
    HomoMatrix(const HomoMatrix& other) = default;
    HomoMatrix& operator=(const HomoMatrix& other) = default;
    HomoMatrix& operator=(HomoMatrix&& other);

    HomoMatrix operator+(const HomoMatrix& b) const;
    HomoMatrix operator*(const HomoMatrix& b) const;
    HomoMatrix operator*(float s) const;
    // Mean displacement of (x, y), (x, -y), (-x, y), (-x, -y) under the matrix.
    float CalcCornerShift(int x, int y) const;

    float data[9];  // row-major
};

// Square root by bisection to an absolute tolerance of 2^-23 (so never below 2^-23). A negative argument is logged
// and returned unchanged.
double Sqrtd(double v);

}  // namespace ZQ_ALGO

#endif  // QUORVEL_CAMERA_MOTION_HOMO_MATRIX_H
