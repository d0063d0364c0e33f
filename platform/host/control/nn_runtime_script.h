// Test control of the host NN runtime stand-in: scripted results per operation, the shapes a loaded model reports,
// a producer that fills the output tensor, and a journal of every proxy call with the values passed. Not part of the
// device runtime; only tests use it.
#ifndef QUORVEL_PLATFORM_NN_RUNTIME_NN_RUNTIME_SCRIPT_H
#define QUORVEL_PLATFORM_NN_RUNTIME_NN_RUNTIME_SCRIPT_H

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ai_model_manager_proxy.h"

namespace quorvel_nnrt {

using TensorShape = std::array<int, QOVA_TENSOR_DIMS>;

// A tensor's data as the producer sees it.
struct TensorView {
    void* data;
    size_t bytes;
};

// Fills the output tensor from the two input tensors of a run.
using OutputProducer = std::function<void(const TensorView& input0, const TensorView& input1, TensorView& output)>;

struct NnrtScript {
    bool managerCreateFails = false;  // QOVA_ModelManager_create returns null
    std::optional<int> loadResult;    // unset: the host back end decides (it fails every model file it is given)
    bool tensorInfoFails = false;     // QOVA_ModelManager_getModelTensorInfo returns null
    int runResult = 0;                // returned by a run of a loaded model; nonzero: the producer is not called
    std::vector<TensorShape> inputShapes{{1, 1, 128, 192}, {1, 1, 128, 192}};
    std::vector<TensorShape> outputShapes{{1, 2, 128, 192}};
    OutputProducer producer;  // unset: a run leaves the output tensor as it was
};

// Replaces the script. The journal and live objects are kept.
QOVA_API void SetNnrtScript(const NnrtScript& script);
// Default script, empty journal, handle numbering restarted, and every object still alive freed.
QOVA_API void ResetNnrt();

// Every proxy call since the last reset, one line each, e.g.
//   ModelManager_create(null) -> manager#1
//   ModelManager_loadFromModelDescriptions(manager#1, {"opflow", "/m.om", 0, "", "", 0, "", 1, 3, 1}, 1) -> 0
//   TensorBuffer_create(1, 1, 128, 192) -> tensor#1
//   ModelManager_runModel(manager#1, [tensor#1, tensor#2], 2, [tensor#3], 1, 200, "opflow") -> 0
// Handles are named by kind and creation order (manager#N, info#N, tensor#N; null; unknown for foreign pointers).
QOVA_API std::vector<std::string> NnrtJournal();
QOVA_API void ClearNnrtJournal();

// Managers, tensor descriptions and tensors created and not yet released.
QOVA_API int NnrtLiveObjects();

}  // namespace quorvel_nnrt

#endif  // QUORVEL_PLATFORM_NN_RUNTIME_NN_RUNTIME_SCRIPT_H
