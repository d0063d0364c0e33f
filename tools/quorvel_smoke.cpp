// Smoke program: creates and destroys an environment for each algorithm kind and for all of them at once,
// reporting what each creation returned.
#include <cstdio>
#include <cstring>

#include "motion_detect_api.h"

int main()
{
    MDXmlParam config;
    std::memset(&config, 0, sizeof(config));
    config.fs = 555.5f;
    config.teleZoomRatio = 4.63f;
    struct Kind {
        int flag;
        const char* name;
    };
    const Kind kinds[] = {{CAMERA_MOTION_ALGO, "camera motion"},
                          {IMAGE_WARPER_ALGO, "image warper"},
                          {DOWNSAMPLER_ALGO, "downsampler"},
                          {OPTICALFLOW_ALGO, "optical flow"},
                          {MOTION_CALCULATOR_ALGO, "motion calculator"},
                          {63, "all kinds (mask 63)"}};
    int failures = 0;
    for (const Kind& k : kinds) {
        void* env = nullptr;
        const int rc = CreateMotionDetect(k.flag, config, &env);
        std::printf("CreateMotionDetect(%2d) %-20s -> %d\n", k.flag, k.name, rc);
        failures += rc != 0;
        DestroyMotionDetect(env);
    }
    return failures == 0 ? 0 : 1;
}
