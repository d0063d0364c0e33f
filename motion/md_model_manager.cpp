#include "motion/md_model_manager.h"

namespace ZQ_ALGO {

MdModelManager::MdModelManager() : mProxy(AiModelManagerProxy::GetInstance()) {}
MdModelManager::~MdModelManager() { Destroy(); }
int MdModelManager::Create(const char* modelPath, const char* modelName)
{
    mModelPath = modelPath;
    mModelName = modelName;
    return 1;
}
int MdModelManager::LoadModel() { return 1; }
int MdModelManager::CreateTensor() { return 1; }
int MdModelManager::RunModel(float*, float*) { return 1; }
void* MdModelManager::GetOutputTensorBuffer(int) { return nullptr; }
void MdModelManager::Destroy()
{
    mProxy = nullptr;
    mIsCreated = false;
    mModelName = nullptr;
    mModelPath = nullptr;
}

}  // namespace ZQ_ALGO
