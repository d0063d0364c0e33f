// Common base of the five algorithms held by an environment.
#ifndef QUORVEL_INTERFACE_MD_ALGO_BASE_H
#define QUORVEL_INTERFACE_MD_ALGO_BASE_H

#include "interface/motion_detect_api.h"

namespace ZQ_ALGO {

class MDAlgoBase {
public:
    virtual bool AllocateBuffer() = 0;
    virtual bool LoadAlgoParam(const MDXmlParam& config)
    {
        (void)config;
        return true;
    }
    virtual ~MDAlgoBase() = default;
};

}  // namespace ZQ_ALGO

#endif  // QUORVEL_INTERFACE_MD_ALGO_BASE_H
