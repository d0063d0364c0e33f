// Runs the neural optical-flow model through the NN runtime: loads it once, keeps its three tensors, and per frame
// copies two float images in, runs the model and hands back the address of the output.
#ifndef QUORVEL_MOTION_MD_MODEL_MANAGER_H
#define QUORVEL_MOTION_MD_MODEL_MANAGER_H

#include <cstddef>

#include "platform/nn_runtime/ai_model_manager_proxy.h"

namespace ZQ_ALGO {

constexpr const char* MD_MODEL_NAME = "opflow";
constexpr const char* MD_MODEL_PATH = "/chip_prod/etc/camera/motiondetection/aiflow.om";

// What the motion calculator exchanges with the model: each input image is 192 x 128 floats, and it reads two
// 192 x 128 flow planes from output 0. A model with larger inputs or a smaller output is refused.
constexpr size_t MD_MODEL_INPUT_MAX_BYTES = 24576 * sizeof(float);
constexpr size_t MD_MODEL_OUTPUT_MIN_BYTES = 49152 * sizeof(float);

class MdModelManager {
public:
    MdModelManager();
    virtual ~MdModelManager();
    MdModelManager(const MdModelManager&) = delete;
    MdModelManager& operator=(const MdModelManager&) = delete;

    // 0: model loaded and tensors created; 1: failure. A failed Create releases nothing; follow it with Destroy.
    // The strings are kept by address, not copied.
    int Create(const char* modelPath, const char* modelName);
    int LoadModel();
    int CreateTensor();
    // Copies the two inputs (each as many bytes as its tensor holds) and runs the model. 0: success.
    int RunModel(float* input0, float* input1);
    // Data of output tensor `index` (only 0 exists), valid until the next RunModel; null when there is none.
    void* GetOutputTensorBuffer(int index);
    // Releases everything, including the proxy: a runner is not created again after Destroy.
    void Destroy();

    bool IsCreated() const { return mIsCreated; }

private:
    static constexpr int kInputCount = 2;
    static constexpr int kOutputCount = 1;
    static constexpr int kRunTimeoutMs = 200;

    AiModelManagerProxy* mProxy = nullptr;
    bool mIsCreated = false;
    const char* mModelName = nullptr;
    const char* mModelPath = nullptr;
    QOVA_ModelManager* mModelManager = nullptr;
    QOVA_ModelTensorInfo* mTensorInfo = nullptr;
    QOVA_TensorBuffer** mInputTensors = nullptr;
    QOVA_TensorBuffer** mOutputTensors = nullptr;
};

}  // namespace ZQ_ALGO

#endif  // QUORVEL_MOTION_MD_MODEL_MANAGER_H
