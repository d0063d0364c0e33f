/*
 * Describes a gyro mounting as a permutation of axes with signs, and lists or filters the possible
 * ones. ParseAxesPattern turns the user's text into bit masks per camera axis and keeps the
 * entries of AllSignedAxes that match, in the same order.
 */
#include "gyro/signed_axes.h"

#include <algorithm>

#include "input/gyro_log.h"

namespace quorvel_tool {

std::string SignedAxes::Text() const { return SignedAxesText(axis, sign); }

void SignedAxes::Apply(const double log[3], double cam[3]) const
{
    for (int i = 0; i < 3; ++i) {
        // With axes -y,-x,-z the log vector (1, 2, 3) becomes (-2, -1, -3).
        cam[i] = sign[i] * log[axis[i]];
    }
}

void SignedAxes::Unapply(const double cam[3], double log[3]) const
{
    for (int i = 0; i < 3; ++i) {
        // A sign of +1 or -1 is its own inverse, and since axis is a permutation each log entry is
        // written once. The two arrays must not overlap.
        log[axis[i]] = sign[i] * cam[i];
    }
}

bool SignedAxes::operator==(const SignedAxes& o) const
{
    return std::equal(axis, axis + 3, o.axis) && std::equal(sign, sign + 3, o.sign);
}

std::vector<SignedAxes> AllSignedAxes()
{
    std::vector<SignedAxes> all;
    int perm[3] = {0, 1, 2};
    // next_permutation has to start from the sorted order to visit all 6; with 8 sign sets each
    // that makes 48.
    do {
        for (int s = 0; s < 8; ++s) {
            SignedAxes a;
            for (int i = 0; i < 3; ++i) {
                a.axis[i] = perm[i];
                a.sign[i] = (s >> (2 - i)) & 1 ? -1 : 1;
            }
            all.push_back(a);
        }
    } while (std::next_permutation(perm, perm + 3));
    return all;
}

bool ParseAxesPattern(const std::string& text, std::vector<SignedAxes>* candidates, std::string* error)
{
    candidates->clear();
    if (text == "auto") {
        *candidates = AllSignedAxes();
        return true;
    }
    // Per camera axis: the log axes allowed (bit mask) and the signs allowed (bit 0 +, bit 1 -).
    int axes[3];
    int signs[3];
    size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        std::string item;
        if (!NextAxesItem(text, i, &pos, &item)) {
            *error = "axes \"" + text + "\": give \"auto\" or three comma-separated items, e.g. -y,-x,-z or ?y,?x,?z";
            return false;
        }
        signs[i] = 1;
        // A lone "?" leaves both sign and axis open, while "-?" fixes the sign only.
        if (item.size() == 2 && (item[0] == '-' || item[0] == '+' || item[0] == '?')) {
            signs[i] = item[0] == '-' ? 2 : item[0] == '+' ? 1 : 3;
            item = item.substr(1);
        } else if (item == "?") {
            signs[i] = 3;
        }
        if (item == "?") {
            axes[i] = 7;
        } else if (item.size() == 1 && item[0] >= 'x' && item[0] <= 'z') {
            axes[i] = 1 << (item[0] - 'x');
        } else {
            *error = "axes \"" + text + "\": each item is x, y, z or ? with an optional sign +, - or ?";
            return false;
        }
    }
    for (const SignedAxes& a : AllSignedAxes()) {
        bool ok = true;
        for (int i = 0; i < 3; ++i) {
            // "-y,?,?" leaves 2 permutations times 4 sign sets, 8 candidates.
            ok = ok && (axes[i] & (1 << a.axis[i])) != 0 && (signs[i] & (a.sign[i] > 0 ? 1 : 2)) != 0;
        }
        if (ok) {
            candidates->push_back(a);
        }
    }
    // "x,x,z" parses item by item but ends here, since no permutation uses x twice.
    if (candidates->empty()) {
        *error = "axes \"" + text + "\": no mounting fits (each of x, y and z must appear once)";
        return false;
    }
    return true;
}

}  // namespace quorvel_tool
