/*
 * Answers the whole proxy interface with no runtime behind it: pointer results are null, sizes are
 * 0 and the int-returning model operations give negative codes, whatever the arguments. A caller
 * thus sees failure at the first create call, and nothing ever exists that would need releasing.
 */
#include "ai_model_manager_proxy.h"
#include "nn_runtime_script.h"

AiModelManagerProxy* AiModelManagerProxy::GetInstance()
{
    // Built once on the first call, even when several threads race, and kept until exit; callers
    // must not delete it.
    static AiModelManagerProxy instance;
    return &instance;
}

QOVA_ModelManager* AiModelManagerProxy::QOVA_ModelManager_create(QOVA_ModelManagerListener_struct*) { return nullptr; }
int AiModelManagerProxy::QOVA_ModelManager_loadFromModelDescriptions(QOVA_ModelManager*, const QOVA_ModelDescription*,
                                                                     int32_t)
{
    // Must stay negative, since 0 or more would tell the caller that the models were loaded.
    return QOVA_ERR_MODEL_NOT_FOUND;
}
QOVA_ModelTensorInfo* AiModelManagerProxy::QOVA_ModelManager_getModelTensorInfo(QOVA_ModelManager*, const char*)
{
    return nullptr;
}
int AiModelManagerProxy::QOVA_ModelManager_runModel(QOVA_ModelManager*, QOVA_TensorBuffer*[], int32_t,
                                                    QOVA_TensorBuffer*[], int32_t, int32_t, const char*)
{
    return QOVA_ERR_NOT_LOADED;
}
void AiModelManagerProxy::QOVA_ModelManager_releaseModelTensorInfo(QOVA_ModelTensorInfo*) {}
int AiModelManagerProxy::QOVA_ModelManager_unloadModel(QOVA_ModelManager*) { return QOVA_ERR_INVALID_ARGUMENT; }
void AiModelManagerProxy::QOVA_ModelManager_destroy(QOVA_ModelManager*) {}
QOVA_TensorBuffer* AiModelManagerProxy::QOVA_TensorBuffer_create(int32_t, int32_t, int32_t, int32_t) { return nullptr; }
void* AiModelManagerProxy::QOVA_TensorBuffer_getRawBuffer(QOVA_TensorBuffer*) { return nullptr; }
int32_t AiModelManagerProxy::QOVA_TensorBuffer_getBufferSize(QOVA_TensorBuffer*) { return 0; }
void AiModelManagerProxy::QOVA_TensorBuffer_destroy(QOVA_TensorBuffer*) {}

namespace quorvel_nnrt {
// The script is dropped, so the journal stays empty and the live count 0.
void SetNnrtScript(const NnrtScript&) {}
void ResetNnrt() {}
std::vector<std::string> NnrtJournal() { return {}; }
void ClearNnrtJournal() {}
int NnrtLiveObjects() { return 0; }
}  // namespace quorvel_nnrt
