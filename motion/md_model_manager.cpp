#include "motion/md_model_manager.h"

#include <new>

#include "platform/md_log.h"
#include "platform/securec.h"

namespace ZQ_ALGO {

namespace {

bool HasText(const char* s) { return s != nullptr && s[0] != '\0'; }

// For log lines only: a runner that never got a name must not hand a null pointer to %s.
const char* Printable(const char* s) { return s == nullptr ? "" : s; }

}  // namespace

MdModelManager::MdModelManager()
{
    MD_LOGI("Enter::MdModelManager");
    mProxy = AiModelManagerProxy::GetInstance();
}

MdModelManager::~MdModelManager() { Destroy(); }

int MdModelManager::Create(const char* modelPath, const char* modelName)
{
    mModelName = modelName;
    mModelPath = modelPath;
    if (LoadModel() != 0) {
        MD_LOGE("Load model failed!");
        return 1;
    }
    if (CreateTensor() != 0) {
        MD_LOGE("Create tensor failed!");
        return 1;
    }
    mIsCreated = true;
    MD_LOGI("Create model succ.");
    return 0;
}

int MdModelManager::LoadModel()
{
    if (!HasText(mModelPath) || !HasText(mModelName) || mProxy == nullptr) {
        MD_LOGE("Mdmodel path or name is empty");
        return 1;
    }
    mModelManager = mProxy->QOVA_ModelManager_create(nullptr);
    if (mModelManager == nullptr) {
        MD_LOGE("%s ModelManager_create fail!", "LoadModel");
        return 1;
    }

    QOVA_ModelDescription description;
    if (MemsetSec(&description, sizeof(description), 0, sizeof(description)) != EOK) {
        MD_LOGE("Memset failed!");
    }
    description.modelName = mModelName;
    description.modelPath = mModelPath;
    description.frequency = 0;
    description.cacheDir = "";
    description.configText = "";
    description.isEncrypted = 0;
    description.deviceName = "";
    description.priority = 1;
    description.performanceMode = 3;
    description.instanceCount = 1;

    const int ret = mProxy->QOVA_ModelManager_loadFromModelDescriptions(mModelManager, &description, 1);
    if (ret < 0) {
        MD_LOGE("%s ModelManager_loadFromModelDescriptions failed! ret=%d\n", "LoadModel", ret);
        // Nothing is loaded into it, so it is destroyed here and Destroy has nothing left to unload.
        mProxy->QOVA_ModelManager_destroy(mModelManager);
        mModelManager = nullptr;
        return 1;
    }
    return 0;
}

int MdModelManager::CreateTensor()
{
    if (mProxy == nullptr || mModelManager == nullptr) {
        MD_LOGE("QOVA_ModelManager_getModelTensorInfo (%s) failed!", Printable(mModelName));
        return 1;
    }
    mTensorInfo = mProxy->QOVA_ModelManager_getModelTensorInfo(mModelManager, mModelName);
    if (mTensorInfo == nullptr) {
        MD_LOGE("QOVA_ModelManager_getModelTensorInfo (%s) failed!", Printable(mModelName));
        return 1;
    }
    // The shape groups below are read from the runtime's arrays; a model with fewer tensors has fewer groups.
    if (mTensorInfo->inputCount < kInputCount || mTensorInfo->outputCount < kOutputCount ||
        mTensorInfo->inputShapes == nullptr || mTensorInfo->outputShapes == nullptr) {
        MD_LOGE("Model %s has %d inputs and %d outputs, needs %d and %d.", Printable(mModelName),
                mTensorInfo->inputCount, mTensorInfo->outputCount, kInputCount, kOutputCount);
        return 1;
    }

    mInputTensors = new (std::nothrow) QOVA_TensorBuffer*[kInputCount]();
    if (mInputTensors == nullptr) {
        MD_LOGE("Create mInputTensors failed!");
        return 1;
    }
    mOutputTensors = new (std::nothrow) QOVA_TensorBuffer*[kOutputCount]();
    if (mOutputTensors == nullptr) {
        MD_LOGE("Create mOutputTensors failed!");
        return 1;
    }

    const int32_t* in = mTensorInfo->inputShapes;
    const int32_t* out = mTensorInfo->outputShapes;
    mInputTensors[0] = mProxy->QOVA_TensorBuffer_create(in[0], in[1], in[2], in[3]);
    mInputTensors[1] = mProxy->QOVA_TensorBuffer_create(in[4], in[5], in[6], in[7]);
    mOutputTensors[0] = mProxy->QOVA_TensorBuffer_create(out[0], out[1], out[2], out[3]);

    // Every run copies each input in full from the caller's image arrays, and the caller reads two whole flow
    // planes from the output: a model whose tensors do not fit those arrays would make either read overrun.
    const int32_t in0Bytes = mProxy->QOVA_TensorBuffer_getBufferSize(mInputTensors[0]);
    const int32_t in1Bytes = mProxy->QOVA_TensorBuffer_getBufferSize(mInputTensors[1]);
    const int32_t outBytes = mProxy->QOVA_TensorBuffer_getBufferSize(mOutputTensors[0]);
    auto inputFits = [](int32_t bytes) { return bytes >= 0 && static_cast<size_t>(bytes) <= MD_MODEL_INPUT_MAX_BYTES; };
    if (!inputFits(in0Bytes) || !inputFits(in1Bytes) || outBytes < 0 ||
        static_cast<size_t>(outBytes) < MD_MODEL_OUTPUT_MIN_BYTES) {
        MD_LOGE("Model tensors do not fit: inputs %d and %d bytes (at most %d), output %d bytes (at least %d).",
                in0Bytes, in1Bytes, static_cast<int>(MD_MODEL_INPUT_MAX_BYTES), outBytes,
                static_cast<int>(MD_MODEL_OUTPUT_MIN_BYTES));
        return 1;
    }

    MD_LOGI("Create tensor succ.");
    return 0;
}

namespace {

// Copies one caller image into an input tensor: as many bytes as the runtime says the tensor holds. A size outside
// what the caller's array holds is refused like any other failed copy, so a changed report cannot overrun it.
void CopyInput(void* tensorData, int32_t tensorBytes, const float* image)
{
    if (tensorBytes < 0 || static_cast<size_t>(tensorBytes) > MD_MODEL_INPUT_MAX_BYTES ||
        MemcpySec(tensorData, static_cast<size_t>(tensorBytes), image, static_cast<size_t>(tensorBytes)) != EOK) {
        MD_LOGE("memsetSec return error");
    }
}

}  // namespace

int MdModelManager::RunModel(float* input0, float* input1)
{
    // Tensors kept from a refused creation may not fit the caller's arrays; only a created model runs.
    if (mInputTensors == nullptr || mOutputTensors == nullptr || mProxy == nullptr || !mIsCreated) {
        MD_LOGE("Input or output tensor is nullptr.");
        return 1;
    }
    void* in0 = mProxy->QOVA_TensorBuffer_getRawBuffer(mInputTensors[0]);
    if (in0 == nullptr) {
        MD_LOGE("Init inputBuffer is nullptr.");
        return 1;
    }
    CopyInput(in0, mProxy->QOVA_TensorBuffer_getBufferSize(mInputTensors[0]), input0);
    void* in1 = mProxy->QOVA_TensorBuffer_getRawBuffer(mInputTensors[1]);
    CopyInput(in1, mProxy->QOVA_TensorBuffer_getBufferSize(mInputTensors[1]), input1);

    const int ret = mProxy->QOVA_ModelManager_runModel(mModelManager, mInputTensors, kInputCount, mOutputTensors,
                                                       kOutputCount, kRunTimeoutMs, mModelName);
    if (ret != 0) {
        MD_LOGE("RunModel return value:[%d], run Mdmodel failed!", ret);
        return 1;
    }
    MD_LOGI("runModel return value:[%d], run Mdmodel success.", ret);
    return 0;
}

void* MdModelManager::GetOutputTensorBuffer(int index)
{
    if (mProxy == nullptr || !mIsCreated || mOutputTensors == nullptr || index < 0 || index >= kOutputCount) {
        return nullptr;
    }
    return mProxy->QOVA_TensorBuffer_getRawBuffer(mOutputTensors[index]);
}

void MdModelManager::Destroy()
{
    if (mProxy != nullptr) {
        if (mTensorInfo != nullptr) {
            mProxy->QOVA_ModelManager_releaseModelTensorInfo(mTensorInfo);
            mTensorInfo = nullptr;
        }
        if (mModelManager != nullptr) {
            mProxy->QOVA_ModelManager_unloadModel(mModelManager);
            mProxy->QOVA_ModelManager_destroy(mModelManager);
            mModelManager = nullptr;
        }
        for (int i = 0; mInputTensors != nullptr && i < kInputCount; ++i) {
            if (mInputTensors[i] != nullptr) {
                mProxy->QOVA_TensorBuffer_destroy(mInputTensors[i]);
                mInputTensors[i] = nullptr;
            }
        }
        for (int i = 0; mOutputTensors != nullptr && i < kOutputCount; ++i) {
            if (mOutputTensors[i] != nullptr) {
                mProxy->QOVA_TensorBuffer_destroy(mOutputTensors[i]);
                mOutputTensors[i] = nullptr;
            }
        }
    }
    delete[] mInputTensors;
    mInputTensors = nullptr;
    delete[] mOutputTensors;
    mOutputTensors = nullptr;

    mProxy = nullptr;
    mIsCreated = false;
    mModelName = nullptr;
    mModelPath = nullptr;
    MD_LOGI("Destroy.");
}

}  // namespace ZQ_ALGO
