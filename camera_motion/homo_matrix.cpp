#include "camera_motion/homo_matrix.h"

namespace ZQ_ALGO {

HomoMatrix::HomoMatrix() : data{0, 0, 0, 0, 0, 0, 0, 0, 0} {}

HomoMatrix::HomoMatrix(bool identity) : HomoMatrix()
{
    if (identity) {
        data[0] = 1.0f;
        data[4] = 1.0f;
        data[8] = 1.0f;
    }
}

HomoMatrix::HomoMatrix(float f, float width, float height, bool inverse) : HomoMatrix()
{
    if (!inverse) {
        data[0] = f;
        data[2] = 0.5f * width;
        data[4] = f;
        data[5] = 0.5f * height;
        data[8] = 1.0f;
    } else {
        // f * K^-1: keeps the inverse free of a division by f.
        data[0] = 1.0f;
        data[2] = -0.5f * width;
        data[4] = 1.0f;
        data[5] = -0.5f * height;
        data[8] = f;
    }
}

HomoMatrix& HomoMatrix::operator=(HomoMatrix&& other)
{
    if (this != &other) {
        for (int i = 0; i < 9; ++i) {
            data[i] = other.data[i];
        }
    }
    return *this;
}

HomoMatrix HomoMatrix::operator+(const HomoMatrix& b) const
{
    HomoMatrix r;
    for (int i = 0; i < 9; ++i) {
        r.data[i] = data[i] + b.data[i];
    }
    return r;
}

HomoMatrix HomoMatrix::operator*(const HomoMatrix& b) const
{
    HomoMatrix r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            float acc = 0.0f;
            acc = acc + data[i * 3 + 0] * b.data[0 * 3 + j];
            acc = acc + data[i * 3 + 1] * b.data[1 * 3 + j];
            acc = acc + data[i * 3 + 2] * b.data[2 * 3 + j];
            r.data[i * 3 + j] = acc;
        }
    }
    return r;
}

HomoMatrix HomoMatrix::operator*(float s) const
{
    HomoMatrix r;
    for (int i = 0; i < 9; ++i) {
        r.data[i] = data[i] * s;
    }
    return r;
}

}  // namespace ZQ_ALGO
