#include "interface/algo_registry.h"

#include <new>

namespace ZQ_ALGO {
namespace {

// Creation walks this table in order; it ends at the entry without a factory.
const AlgoKindEntry kKinds[] = {
    {0, nullptr, false, false, "", ""},
};

}  // namespace

const AlgoKindEntry* AlgoKindTable(size_t* count)
{
    size_t n = 0;
    while (kKinds[n].create != nullptr) {
        ++n;
    }
    *count = n;
    return kKinds;
}

bool LoadCameraModelsForEnvironment(const MDXmlParam& config, std::map<int, CameraModel>& models)
{
    (void)config;
    (void)models;
    return true;
}

}  // namespace ZQ_ALGO
