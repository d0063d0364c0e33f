/*
 * Builds and tears down the environment behind the caller's void* handle. Creation loads the
 * camera models first, then walks the kind table and builds each kind selected by a flag bit,
 * registering it in the map under that flag. Lookups later use the same flag as the key. The first
 * kind that fails takes the whole environment down, so a caller gets either everything requested
 * or a null handle.
 */
#include "interface/motion_detection_env.h"

#include <new>

#include "interface/algo_registry.h"

namespace ZQ_ALGO {

void ReleaseEnvironment(MotionDetectionEnv* env)
{
    if (env == nullptr) {
        return;
    }
    for (auto& entry : env->algoInstances) {
        if (entry.second != nullptr) {
            delete entry.second;
            entry.second = nullptr;
        }
    }
    delete env;
}

MDAlgoBase* FindAlgoInstance(void* env, int kind, const char* absentMessage)
{
    if (env == nullptr) {
        MD_LOGE("env is nullptr!");
        return nullptr;
    }
    auto* e = static_cast<MotionDetectionEnv*>(env);
    auto it = e->algoInstances.find(kind);
    if (it == e->algoInstances.end()) {
        MD_LOGE("%s", absentMessage);
        return nullptr;
    }
    if (it->second == nullptr) {
        MD_LOGE("dynamic_cast fail!");
        return nullptr;
    }
    return it->second;
}

namespace {

// Builds one kind into the environment. Returns false after the kind's failure has been logged and the whole
// environment rolled back.
bool BuildKind(const AlgoKindEntry& kind, const MDXmlParam& config, MotionDetectionEnv* env)
{
    MDAlgoBase* instance = kind.create(*env);
    bool ok = instance != nullptr;
    if (ok) {
        try {
            // Registered before its buffers and parameters are set up, so a later failure needs
            // only ReleaseEnvironment to delete it.
            env->algoInstances[kind.flag] = instance;
        } catch (const std::bad_alloc&) {
            // The registry could not grow: the instance is not reachable from it, so release it here.
            delete instance;
            instance = nullptr;
            ok = false;
        }
    }
    // Short-circuiting keeps a null instance from being dereferenced and skips parameter loading
    // once allocation has failed.
    ok = ok && instance->AllocateBuffer();
    ok = ok && (!kind.loadsParam || instance->LoadAlgoParam(config));
    if (ok) {
        MD_LOGI("%s", kind.successMessage);
        return true;
    }
    if (kind.failureBeforeRollback) {
        MD_LOGE("%s", kind.failureMessage);
    }
    // Both env and instance dangle after this call; only the table entry may still be read.
    ReleaseEnvironment(env);
    if (!kind.failureBeforeRollback) {
        MD_LOGE("%s", kind.failureMessage);
    }
    return false;
}

}  // namespace

int CreateEnvironment(int flags, const MDXmlParam& config, void** env, const AlgoKindEntry* kinds, size_t count)
{
    if (env == nullptr) {
        MD_LOGE("env is nullptr!");
        return 1;
    }
    auto* instance = new (std::nothrow) MotionDetectionEnv();
    if (instance == nullptr) {
        *env = nullptr;
        return 1;
    }
    *env = instance;
    bool modelsLoaded = false;
    try {
        modelsLoaded = LoadCameraModelsForEnvironment(config, instance->cameraModels);
    } catch (const std::bad_alloc&) {
        // The model map could not grow: nothing usable can be built, and no exception may reach the caller.
        ReleaseEnvironment(instance);
        *env = nullptr;
        return 1;
    }
    // Not fatal: the kinds are still built and creation can return 0.
    if (!modelsLoaded) {
        MD_LOGE("LoadCameraModelFail!");
    }
    for (size_t i = 0; i < count; ++i) {
        // With flags = 5, entries flagged 1 and 4 are built and 2 is skipped; flags = 0 yields an
        // environment without algorithms and still returns 0.
        if ((flags & kinds[i].flag) == 0) {
            continue;
        }
        // BuildKind has already freed the environment, including kinds built earlier, so only the
        // caller's handle is left to clear.
        if (!BuildKind(kinds[i], config, instance)) {
            *env = nullptr;
            return 1;
        }
    }
    return 0;
}

}  // namespace ZQ_ALGO

extern "C" MD_EXPORT int CreateMotionDetect(int flags, const MDXmlParam& config, void** env)
{
    size_t count = 0;
    const ZQ_ALGO::AlgoKindEntry* kinds = ZQ_ALGO::AlgoKindTable(&count);
    return ZQ_ALGO::CreateEnvironment(flags, config, env, kinds, count);
}

extern "C" MD_EXPORT void DestroyMotionDetect(void* env)
{
    // The cast is unchecked: env must be a handle from CreateMotionDetect not yet destroyed, or
    // null, which does nothing.
    ZQ_ALGO::ReleaseEnvironment(static_cast<ZQ_ALGO::MotionDetectionEnv*>(env));
}
