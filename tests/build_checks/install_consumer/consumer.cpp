/*
 * Uses the public header as an outside program would: it creates an environment with no kinds,
 * expects GetMotionState to return 1, and exits with 0 only then.
 */
#include <motion_detect_api.h>

#include <cstdio>
#include <cstring>

int main()
{
    MDXmlParam config;
    std::memset(&config, 0, sizeof(config));
    config.fs = 555.5f;
    config.teleZoomRatio = 4.63f;
    void* env = nullptr;
    if (CreateMotionDetect(0, config, &env) != 0 || env == nullptr) {
        std::puts("create failed");
        return 1;
    }
    OpticalFlowResult flow;
    std::memset(&flow, 0, sizeof(flow));
    MdParamOut out;
    MotionCalculatorParamIn in;
    std::memset(&in, 0, sizeof(in));
    // No motion calculator was selected: the call must fail cleanly.
    const int rc = GetMotionState(flow, out, in, env);
    // Destroyed before the result is judged, so both exits below release it.
    DestroyMotionDetect(env);
    if (rc != 1) {
        std::puts("unexpected result");
        return 1;
    }
    std::puts("consumer ok");
    return 0;
}
