// Exported motion-state operations: the state, and the regions beside it.
#include "interface/api_common.h"
#include "motion/motion_calculator.h"
#include "optical_flow/optical_flow.h"
#include "platform/securec.h"

// The published limits are the capacities behind them. The flow estimator's field is the largest the motion state
// accepts, so a record it returned is always taken; the block grid is that of the calculator's per-block buffers.
static_assert(MD_FLOW_MAX_PIXELS == ZQ_ALGO::OpticalFlow::kMaxPixels, "flow field limits agree");
static_assert(MD_FLOW_MAX_WIDTH == ZQ_ALGO::kMaxExpansionWidth, "flow width limits agree");
static_assert(MD_GRID_MAX_COLS == ZQ_ALGO::MD_MAX_BLOCK_COLS, "grid column limits agree");
static_assert(MD_GRID_MAX_ROWS == ZQ_ALGO::MD_MAX_BLOCK_ROWS, "grid row limits agree");
static_assert(MD_GRID_MAX_BLOCKS == ZQ_ALGO::MD_MAX_BLOCKS, "grid block limits agree");
static_assert(MD_GRID_MAX_COLS * MD_GRID_MAX_ROWS == MD_GRID_MAX_BLOCKS, "the largest grid fills the block buffers");
static_assert(MD_MOTION_MAP_BYTES * 8 == MD_GRID_MAX_BLOCKS, "the region report's map has a bit for every block");
static_assert(MD_MAX_MOTION_REGIONS < ZQ_ALGO::MD_REGION_TABLE_SIZE, "the region table can hold more than a report");
static_assert(MD_MODEL_FLOW_WIDTH == ZQ_ALGO::MD_MODEL_FRAME_WIDTH &&
                  MD_MODEL_FLOW_HEIGHT == ZQ_ALGO::MD_MODEL_FRAME_HEIGHT,
              "the model's flow field");

namespace {

// The environment's motion calculator, with the library's lines for a null environment or one built without it.
ZQ_ALGO::MotionCalculator* Calculator(void* env)
{
    if (env == nullptr) {
        MD_LOGE("env is nullptr!");
        return nullptr;
    }
    return ZQ_ALGO::FindInstance<ZQ_ALGO::MotionCalculator>(env, MOTION_CALCULATOR_ALGO,
                                                            "No MotionCalculator instance exist!");
}

}  // namespace

extern "C" MD_EXPORT int GetMotionState(OpticalFlowResult& flow, MdParamOut& out, const MotionCalculatorParamIn& param,
                                        void* env)
{
    auto* calc = Calculator(env);
    if (calc == nullptr) {
        return 1;
    }
    if (flow.flow != nullptr) {
        // A field the buffers cannot hold, or whose block walk would not be bounded by it, is refused whole: the
        // state and the output record stay as the last analysed frame left them.
        if (!calc->FlowFieldFits(flow, param)) {
            return 1;
        }
        calc->Process(flow, param, out, MD_OUTPUT_NORMAL);
        return 0;
    }
    if (ZQ_ALGO::MemsetSec(&out, sizeof(MdParamOut), 0, sizeof(MdParamOut)) != ZQ_ALGO::EOK) {
        MD_LOGE("memsetSec return error");
    }
    // The model may still run here and hand back a flow, but the call reports that none was given.
    calc->Process(flow, param, out, MD_OUTPUT_NO_FLOW);
    return 1;
}

extern "C" MD_EXPORT int GetMotionRegions(MdMotionRegionsOut& regions, void* env)
{
    auto* calc = Calculator(env);
    if (calc == nullptr) {
        return 1;
    }
    calc->ReportMotionRegions(regions);
    return 0;
}
