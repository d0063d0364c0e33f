// 3x3 single-precision matrix used for intrinsics, rotations and homographies.
#ifndef QUORVEL_CAMERA_MOTION_HOMO_MATRIX_H
#define QUORVEL_CAMERA_MOTION_HOMO_MATRIX_H

namespace ZQ_ALGO {

class HomoMatrix {
public:
    HomoMatrix();
    explicit HomoMatrix(bool identity);
    HomoMatrix(float f, float width, float height, bool inverse);
    HomoMatrix(const HomoMatrix& other) = default;
    HomoMatrix& operator=(const HomoMatrix& other) = default;
    HomoMatrix& operator=(HomoMatrix&& other);

    HomoMatrix operator+(const HomoMatrix& b) const;
    HomoMatrix operator*(const HomoMatrix& b) const;
    HomoMatrix operator*(float s) const;
    float CalcCornerShift(int x, int y) const;

    float data[9];  // row-major
};

}  // namespace ZQ_ALGO

#endif  // QUORVEL_CAMERA_MOTION_HOMO_MATRIX_H
