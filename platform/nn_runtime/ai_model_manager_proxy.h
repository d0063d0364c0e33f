// NN runtime interface: the proxy through which the library reaches the device's neural-network runtime. On the
// device the platform's runtime library serves it; on a host our own stand-in (platform/host/, built as its own
// shared library) does, with a script for tests (nn_runtime_script.h there).
#ifndef QUORVEL_PLATFORM_NN_RUNTIME_AI_MODEL_MANAGER_PROXY_H
#define QUORVEL_PLATFORM_NN_RUNTIME_AI_MODEL_MANAGER_PROXY_H

#include <cstddef>
#include <cstdint>

#if defined(__GNUC__)
#define QOVA_API __attribute__((visibility("default")))
#else
#define QOVA_API
#endif

// Handles owned by the runtime. Callers only pass them back; the runtime checks every handle it is given.
struct QOVA_ModelManager;
struct QOVA_TensorBuffer;
struct QOVA_ModelManagerListener_struct;

// Result codes of the runtime's int-returning operations. Loading reports failure as a negative value.
enum QOVA_Result : int {
    QOVA_OK = 0,
    QOVA_ERR_INVALID_ARGUMENT = -1,
    QOVA_ERR_MODEL_NOT_FOUND = -2,    // no file at the description's path
    QOVA_ERR_UNSUPPORTED_MODEL = -3,  // a file exists but no back end of this host can run it
    QOVA_ERR_NOT_LOADED = -4,
    QOVA_ERR_NO_MEMORY = -5,
};

// One model to load. Text fields are borrowed for the duration of the load call only; the runtime copies what it
// keeps. A description cleared to zeros and given a name and a path asks for the defaults.
struct QOVA_ModelDescription {
    const char* modelName;
    const char* modelPath;
    uint8_t frequency;        // 0: the runtime's default clock for the model
    const char* cacheDir;     // "" : no compiled-model cache
    const char* configText;   // "" : no extra build options
    uint8_t isEncrypted;      // 0 : plain model file
    const char* deviceName;   // "" : any device that can run it
    int32_t priority;         // scheduling priority class, 1 = normal
    int32_t performanceMode;  // 3 = high performance
    int32_t instanceCount;    // concurrent instances of the model to prepare
};

// Four dimensions per tensor, outermost first (N, C, H, W). Element type is 32-bit float throughout.
constexpr int QOVA_TENSOR_DIMS = 4;

// Shapes of a loaded model's tensors: inputCount groups of four ints at inputShapes, outputCount groups at
// outputShapes, each group in the order QOVA_TensorBuffer_create takes its dimensions.
struct QOVA_ModelTensorInfo {
    int32_t inputCount;
    const int32_t* inputShapes;
    int32_t outputCount;
    const int32_t* outputShapes;
};

class QOVA_API AiModelManagerProxy {
public:
    // The one proxy of the process; every caller shares it.
    static AiModelManagerProxy* GetInstance();

    // A new, empty model manager, or null. The listener is optional (null: synchronous use only).
    QOVA_ModelManager* QOVA_ModelManager_create(QOVA_ModelManagerListener_struct* listener);
    // Loads count models into the manager. Negative: failure, nothing loaded. Zero or positive: loaded.
    int QOVA_ModelManager_loadFromModelDescriptions(QOVA_ModelManager* manager, const QOVA_ModelDescription* models,
                                                    int32_t count);
    // Tensor shapes of a loaded model, or null. Release with QOVA_ModelManager_releaseModelTensorInfo.
    QOVA_ModelTensorInfo* QOVA_ModelManager_getModelTensorInfo(QOVA_ModelManager* manager, const char* modelName);
    // Runs the named model synchronously, waiting at most timeoutMs. 0: success, the outputs hold the result.
    int QOVA_ModelManager_runModel(QOVA_ModelManager* manager, QOVA_TensorBuffer* inputs[], int32_t inputCount,
                                   QOVA_TensorBuffer* outputs[], int32_t outputCount, int32_t timeoutMs,
                                   const char* modelName);
    void QOVA_ModelManager_releaseModelTensorInfo(QOVA_ModelTensorInfo* info);
    int QOVA_ModelManager_unloadModel(QOVA_ModelManager* manager);
    void QOVA_ModelManager_destroy(QOVA_ModelManager* manager);

    // A zero-filled float tensor of shape n x c x h x w, or null for a shape that is not positive or too large.
    QOVA_TensorBuffer* QOVA_TensorBuffer_create(int32_t n, int32_t c, int32_t h, int32_t w);
    // Address of the tensor's data (null for an unknown handle); it stays valid until the tensor is destroyed.
    void* QOVA_TensorBuffer_getRawBuffer(QOVA_TensorBuffer* tensor);
    // Size of the tensor's data in bytes (0 for an unknown handle).
    int32_t QOVA_TensorBuffer_getBufferSize(QOVA_TensorBuffer* tensor);
    void QOVA_TensorBuffer_destroy(QOVA_TensorBuffer* tensor);

private:
    AiModelManagerProxy() = default;
};

#endif  // QUORVEL_PLATFORM_NN_RUNTIME_AI_MODEL_MANAGER_PROXY_H
