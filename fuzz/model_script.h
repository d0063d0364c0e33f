// The host NN runtime's script for one fuzz input, so that the model path of GetMotionState (load, run, its output
// copied into the flow field) is reached as well as its failures. Reset per input: the runtime is process-wide.
#ifndef QUORVEL_FUZZ_MODEL_SCRIPT_H
#define QUORVEL_FUZZ_MODEL_SCRIPT_H

#include <cmath>

#include "fuzz_formats.h"
#include "nn_runtime_script.h"

namespace quorvel_fuzz {

// Converts a fraction to an index in 0..n, NaN and out-of-range values clamped.
inline int FractionIndex(float f, int n)
{
    if (!(f > 0.0f)) {
        return 0;
    }
    if (f >= 1.0f) {
        return n;
    }
    return static_cast<int>(f * static_cast<float>(n));
}

inline void ApplyModelScript(const ModelScript& m)
{
    quorvel_nnrt::ResetNnrt();
    quorvel_nnrt::NnrtScript script;
    switch (m.mode % 5) {
        case 0: break;  // the host back end: no model file, every load fails
        case 1: script.loadResult = 0; break;
        case 2:
            script.loadResult = 0;
            script.runResult = -1;
            break;
        case 3:
            script.loadResult = 0;
            script.outputShapes = {{1, 2, 64, 96}};  // an output smaller than two flow planes
            break;
        default:
            script.loadResult = 0;
            script.inputShapes = {{1, 1, 144, 192}, {1, 1, 128, 192}};  // an input larger than the image arrays
            break;
    }
    const ModelScript copy = m;
    script.producer = [copy](const quorvel_nnrt::TensorView&, const quorvel_nnrt::TensorView&,
                             quorvel_nnrt::TensorView& out) {
        float* p = static_cast<float*>(out.data);
        const size_t plane = out.bytes / sizeof(float) / 2;
        constexpr int kW = 192;
        const int rows = static_cast<int>(plane / kW);
        const int l = FractionIndex(copy.left, kW);
        const int r = FractionIndex(copy.right, kW);
        const int t = FractionIndex(copy.top, rows);
        const int b = FractionIndex(copy.bottom, rows);
        for (size_t i = 0; i < plane; ++i) {
            const int y = static_cast<int>(i / kW);
            const int x = static_cast<int>(i % kW);
            const bool inside = x >= l && x < r && y >= t && y < b;
            p[i] = inside ? copy.dx : 0.0f;
            p[plane + i] = inside ? copy.dy : 0.0f;
        }
    };
    quorvel_nnrt::SetNnrtScript(script);
}

}  // namespace quorvel_fuzz

#endif  // QUORVEL_FUZZ_MODEL_SCRIPT_H
