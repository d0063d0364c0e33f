// The 48 ways a gyro can be mounted against the camera: which log axis, with which sign, gives the camera's rate
// about its x (right), y (down) and z (forward) axes. Written like --gyro-axes: "-y,-x,-z".
#ifndef QUORVEL_TOOLS_GYRO_SIGNED_AXES_H
#define QUORVEL_TOOLS_GYRO_SIGNED_AXES_H

#include <string>
#include <vector>

namespace quorvel_tool {

struct SignedAxes {
    int axis[3] = {0, 1, 2};  // log axis (0 x, 1 y, 2 z) of camera axis i
    int sign[3] = {1, 1, 1};  // +1 or -1

    std::string Text() const;
    // Camera-frame vector of a vector in the log's axes.
    void Apply(const double log[3], double cam[3]) const;
    // Log-axes vector of a camera-frame vector (the inverse of Apply).
    void Unapply(const double cam[3], double log[3]) const;
    bool operator==(const SignedAxes& o) const;
};

// All 48 signed permutations, in a fixed order (permutations in lexicographic order, signs + before -).
std::vector<SignedAxes> AllSignedAxes();

// The candidates a user's knowledge leaves: "auto" (all 48), or three comma-separated items, each an axis x, y or z
// or "?" (any axis), with a sign "+", "-" or "?" (either; no sign means "+"), e.g. "?y,?x,?z" or "-y,?,?".
bool ParseAxesPattern(const std::string& text, std::vector<SignedAxes>* candidates, std::string* error);

}  // namespace quorvel_tool

#endif  // QUORVEL_TOOLS_GYRO_SIGNED_AXES_H
