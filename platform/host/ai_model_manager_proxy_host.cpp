// Host stand-in for the device's NN runtime. Every handle it gives out stays owned by the stand-in's registry, so a
// handle is looked up before it is used and a foreign or stale pointer is refused instead of dereferenced. Model
// execution goes through a back end: on this host the file back end only checks for the model file and cannot run
// any model format, so every load fails with a negative result; a test script (nn_runtime_script.h) can stand in
// for a model that loads and runs.
#include "ai_model_manager_proxy.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "nn_runtime_script.h"

using quorvel_nnrt::NnrtScript;
using quorvel_nnrt::OutputProducer;
using quorvel_nnrt::TensorShape;
using quorvel_nnrt::TensorView;

// Imitates a model runtime in memory: callers create a manager, load models into it by
// description, create tensors, run a model by name and release what they got. The proxy methods
// share one Runtime, which owns managers, tensor descriptions and tensors in maps keyed by the
// address handed out; they hold its mutex while they look up handles, work and add a journal line.
// The script set through the test functions at the end can make calls fail or supply a run's
// output; without a scripted load result, loading goes to the file back end.
struct QOVA_TensorBuffer {
    int id;
    std::vector<unsigned char> data;
};

// The shapes are copied in at load time, so a script set later changes what the next load gets but
// not what this model checks its tensors against.
struct LoadedModel {
    std::string name;
    std::vector<TensorShape> inputShapes;
    std::vector<TensorShape> outputShapes;
    bool scripted;  // run by the test script rather than by a host back end
};

struct QOVA_ModelManager {
    int id;
    std::vector<LoadedModel> models;
};

namespace {

// The public record first, so that the address handed out is the address of the whole object.
struct TensorInfoObject {
    // Its shape pointers refer to the two vectors below, so those must not change once the record
    // is filled.
    QOVA_ModelTensorInfo info;
    int id;
    // Flattened shapes, QOVA_TENSOR_DIMS ints per tensor: the default script gives 1, 1, 128, 192,
    // 1, 1, 128, 192 for the two inputs.
    std::vector<int32_t> inputs;
    std::vector<int32_t> outputs;
};

// Where a host would run real models. The only one today checks that the file exists and then declines it: no
// format is runnable on this host, and a load must never pretend to succeed.
class ModelBackend {
public:
    virtual ~ModelBackend() = default;
    // Fills `model` and returns zero or more on success; negative on failure.
    virtual int Load(const QOVA_ModelDescription& description, LoadedModel& model) = 0;
    virtual int Run(const LoadedModel& model, QOVA_TensorBuffer* const* inputs, QOVA_TensorBuffer* const* outputs) = 0;
};

// A file that cannot be opened and one that can give different error codes, so a caller can tell a
// bad path from a format that does not run here.
class FileCheckBackend final : public ModelBackend {
public:
    int Load(const QOVA_ModelDescription& description, LoadedModel&) override
    {
        std::FILE* file = std::fopen(description.modelPath, "rb");
        if (file == nullptr) {
            return QOVA_ERR_MODEL_NOT_FOUND;
        }
        std::fclose(file);
        return QOVA_ERR_UNSUPPORTED_MODEL;
    }
    int Run(const LoadedModel&, QOVA_TensorBuffer* const*, QOVA_TensorBuffer* const*) override
    {
        return QOVA_ERR_UNSUPPORTED_MODEL;
    }
};

constexpr int kMaxRenderedItems = 8;

// Its methods do not lock. Callers take `mutex` first and keep it for the whole operation, so that
// lookup, use and journal line belong together.
class Runtime {
public:
    static Runtime& Get()
    {
        static Runtime runtime;
        return runtime;
    }

    // Recursive because a run calls the producer with the lock held, and a producer may call
    // SetNnrtScript or the proxy again on the same thread.
    std::recursive_mutex mutex;
    NnrtScript script;
    std::vector<std::string> journal;
    // The key is the address of the object that the unique_ptr owns, so erasing an entry frees the
    // object and makes its handle unknown in one step.
    std::map<const QOVA_ModelManager*, std::unique_ptr<QOVA_ModelManager>> managers;
    std::map<const QOVA_ModelTensorInfo*, std::unique_ptr<TensorInfoObject>> infos;
    std::map<const QOVA_TensorBuffer*, std::unique_ptr<QOVA_TensorBuffer>> tensors;
    int nextManagerId = 1;
    int nextInfoId = 1;
    int nextTensorId = 1;
    FileCheckBackend fileBackend;

    // Compares addresses and never follows `m`. Null finds nothing, since no null key is inserted.
    QOVA_ModelManager* FindManager(const QOVA_ModelManager* m)
    {
        auto it = managers.find(m);
        return it == managers.end() ? nullptr : it->second.get();
    }
    QOVA_TensorBuffer* FindTensor(const QOVA_TensorBuffer* t)
    {
        auto it = tensors.find(t);
        return it == tensors.end() ? nullptr : it->second.get();
    }

    // Has to be called while the object is still registered; after the erase the same pointer
    // reads as unknown.
    std::string Name(const QOVA_ModelManager* m)
    {
        if (m == nullptr) {
            return "null";
        }
        auto it = managers.find(m);
        return it == managers.end() ? "unknown" : "manager#" + std::to_string(it->second->id);
    }
    std::string Name(const QOVA_ModelTensorInfo* i)
    {
        if (i == nullptr) {
            return "null";
        }
        auto it = infos.find(i);
        return it == infos.end() ? "unknown" : "info#" + std::to_string(it->second->id);
    }
    std::string Name(const QOVA_TensorBuffer* t)
    {
        if (t == nullptr) {
            return "null";
        }
        auto it = tensors.find(t);
        return it == tensors.end() ? "unknown" : "tensor#" + std::to_string(it->second->id);
    }
    // Lists at most eight handles and marks a cut: ten tensors give eight names and then ", ...]".
    // A zero or negative count gives "[]".
    std::string TensorList(QOVA_TensorBuffer* const* list, int32_t count)
    {
        if (list == nullptr) {
            return "null";
        }
        std::string s = "[";
        for (int32_t i = 0; i < count && i < kMaxRenderedItems; ++i) {
            s += (i > 0 ? ", " : "") + Name(list[i]);
        }
        return s + (count > kMaxRenderedItems ? ", ...]" : "]");
    }

    void Record(std::string line) { journal.push_back(std::move(line)); }
};

// Null is written without quotes and a string with them, so a null argument and the text "null"
// look different in the journal.
std::string Text(const char* s) { return s == nullptr ? std::string("null") : "\"" + std::string(s) + "\""; }

std::string Description(const QOVA_ModelDescription& d)
{
    return "{" + Text(d.modelName) + ", " + Text(d.modelPath) + ", " + std::to_string(d.frequency) + ", " +
           Text(d.cacheDir) + ", " + Text(d.configText) + ", " + std::to_string(d.isEncrypted) + ", " +
           Text(d.deviceName) + ", " + std::to_string(d.priority) + ", " + std::to_string(d.performanceMode) + ", " +
           std::to_string(d.instanceCount) + "}";
}

// Bytes of a float tensor of this shape; 0 when a dimension is not positive or the size does not fit an int32.
int64_t ShapeBytes(const TensorShape& shape)
{
    int64_t bytes = static_cast<int64_t>(sizeof(float));
    for (int dim : shape) {
        // Divides before multiplying so that the product stays within int32. For 1 x 1 x 32768 x
        // 16384 the running size reaches 131072 while 2147483647 / 16384 is 131071, so the result
        // is 0; 1 x 1 x 128 x 192 passes and gives 98304. Testing `dim` first keeps zero out of
        // the division.
        if (dim <= 0 || bytes > std::numeric_limits<int32_t>::max() / dim) {
            return 0;
        }
        bytes *= dim;
    }
    return bytes;
}

// Compares byte sizes, not shapes: a 2 x 1 x 128 x 192 tensor passes for 1 x 2 x 128 x 192, both
// 196608 bytes. A shape whose size comes out as 0 matches no tensor, as creation refuses that
// size.
bool TensorMatches(const QOVA_TensorBuffer& tensor, const TensorShape& shape)
{
    return static_cast<int64_t>(tensor.data.size()) == ShapeBytes(shape);
}

bool ValidText(const char* s) { return s != nullptr && s[0] != '\0'; }

// The result points into the manager's vector, so it holds only until that vector changes or the
// manager is destroyed. When two models share a name, the one loaded first is found.
const LoadedModel* FindModel(const QOVA_ModelManager& manager, const char* name)
{
    if (name == nullptr) {
        return nullptr;
    }
    for (const LoadedModel& model : manager.models) {
        if (model.name == name) {
            return &model;
        }
    }
    return nullptr;
}

// Nothing the stand-in does may throw into its caller: a failure to allocate becomes the operation's failure result.
template <typename R, typename F>
R NoThrow(R fallback, F&& body) noexcept
{
    // The function is noexcept, so an exception that got past this catch would end the process.
    try {
        return body();
    } catch (...) {
        return fallback;
    }
}

template <typename F>
void NoThrow(F&& body) noexcept
{
    try {
        body();
    } catch (...) {
    }
}

}  // namespace

AiModelManagerProxy* AiModelManagerProxy::GetInstance()
{
    static AiModelManagerProxy instance;
    return &instance;
}

// The listener is neither stored nor called; only whether it was null reaches the journal.
QOVA_ModelManager* AiModelManagerProxy::QOVA_ModelManager_create(QOVA_ModelManagerListener_struct* listener)
{
    return NoThrow<QOVA_ModelManager*>(nullptr, [&]() -> QOVA_ModelManager* {
        Runtime& rt = Runtime::Get();
        std::lock_guard<std::recursive_mutex> lock(rt.mutex);
        QOVA_ModelManager* result = nullptr;
        if (!rt.script.managerCreateFails) {
            // Caught here rather than by the outer NoThrow so that a failed creation is still
            // journalled, with a null result.
            try {
                auto manager = std::make_unique<QOVA_ModelManager>();
                manager->id = rt.nextManagerId++;
                result = manager.get();
                rt.managers.emplace(result, std::move(manager));
            } catch (...) {
                result = nullptr;
            }
        }
        // Comes after the registration so that the name resolves: the first manager is written as
        // manager#1.
        rt.Record(std::string("ModelManager_create(") + (listener == nullptr ? "null" : "listener") + ") -> " +
                  rt.Name(result));
        return result;
    });
}

int AiModelManagerProxy::QOVA_ModelManager_loadFromModelDescriptions(QOVA_ModelManager* manager,
                                                                     const QOVA_ModelDescription* models, int32_t count)
{
    return NoThrow<int>(QOVA_ERR_NO_MEMORY, [&]() -> int {
        Runtime& rt = Runtime::Get();
        std::lock_guard<std::recursive_mutex> lock(rt.mutex);
        std::string line = "ModelManager_loadFromModelDescriptions(" + rt.Name(manager) + ", ";
        if (models == nullptr || count < 1) {
            line += "null";
        } else {
            for (int32_t i = 0; i < count && i < kMaxRenderedItems; ++i) {
                line += (i > 0 ? ", " : "") + Description(models[i]);
            }
        }
        line += ", " + std::to_string(count) + ") -> ";

        int result = QOVA_OK;
        QOVA_ModelManager* owner = rt.FindManager(manager);
        if (owner == nullptr || models == nullptr || count < 1) {
            result = QOVA_ERR_INVALID_ARGUMENT;
        }
        // Collects the models apart from the manager, so that a bad description halfway through
        // the list discards those before it as well.
        std::vector<LoadedModel> loaded;
        // Stops at the first negative result. Zero and positive values both count as success, and
        // the value returned is that of the last description, so a scripted 1 comes back as 1.
        for (int32_t i = 0; result >= 0 && i < count; ++i) {
            const QOVA_ModelDescription& d = models[i];
            if (!ValidText(d.modelName) || !ValidText(d.modelPath)) {
                result = QOVA_ERR_INVALID_ARGUMENT;
                break;
            }
            try {
                LoadedModel model{d.modelName, {}, {}, false};
                // A scripted result replaces the file check, so the path need not exist. The
                // shapes are filled in even when the result is negative, but such a model is then
                // dropped.
                if (rt.script.loadResult.has_value()) {
                    result = *rt.script.loadResult;
                    model.inputShapes = rt.script.inputShapes;
                    model.outputShapes = rt.script.outputShapes;
                    model.scripted = true;
                } else {
                    result = rt.fileBackend.Load(d, model);
                }
                if (result >= 0) {
                    loaded.push_back(std::move(model));
                }
            } catch (...) {
                result = QOVA_ERR_NO_MEMORY;
            }
        }
        // All or nothing: a failed load leaves the manager as it was.
        if (result >= 0) {
            try {
                for (LoadedModel& model : loaded) {
                    owner->models.push_back(std::move(model));
                }
            } catch (...) {
                result = QOVA_ERR_NO_MEMORY;
            }
        }
        rt.Record(line + std::to_string(result));
        return result;
    });
}

// The record owns copies of the shapes, so it stays readable after the model is unloaded or the
// manager destroyed, until it is released or ResetNnrt runs.
QOVA_ModelTensorInfo* AiModelManagerProxy::QOVA_ModelManager_getModelTensorInfo(QOVA_ModelManager* manager,
                                                                                const char* modelName)
{
    return NoThrow<QOVA_ModelTensorInfo*>(nullptr, [&]() -> QOVA_ModelTensorInfo* {
        Runtime& rt = Runtime::Get();
        std::lock_guard<std::recursive_mutex> lock(rt.mutex);
        QOVA_ModelTensorInfo* result = nullptr;
        QOVA_ModelManager* owner = rt.FindManager(manager);
        const LoadedModel* model = owner == nullptr ? nullptr : FindModel(*owner, modelName);
        if (model != nullptr && !rt.script.tensorInfoFails) {
            try {
                auto object = std::make_unique<TensorInfoObject>();
                for (const TensorShape& shape : model->inputShapes) {
                    object->inputs.insert(object->inputs.end(), shape.begin(), shape.end());
                }
                for (const TensorShape& shape : model->outputShapes) {
                    object->outputs.insert(object->outputs.end(), shape.begin(), shape.end());
                }
                // The pointers are taken only after both vectors are complete, since inserting can
                // move their storage. Moving the unique_ptr into the map afterwards leaves the
                // object where it is.
                object->info.inputCount = static_cast<int32_t>(model->inputShapes.size());
                object->info.inputShapes = object->inputs.data();
                object->info.outputCount = static_cast<int32_t>(model->outputShapes.size());
                object->info.outputShapes = object->outputs.data();
                object->id = rt.nextInfoId++;
                result = &object->info;
                rt.infos.emplace(result, std::move(object));
            } catch (...) {
                result = nullptr;
            }
        }
        rt.Record("ModelManager_getModelTensorInfo(" + rt.Name(manager) + ", " + Text(modelName) + ") -> " +
                  rt.Name(result));
        return result;
    });
}

int AiModelManagerProxy::QOVA_ModelManager_runModel(QOVA_ModelManager* manager, QOVA_TensorBuffer* inputs[],
                                                    int32_t inputCount, QOVA_TensorBuffer* outputs[],
                                                    int32_t outputCount, int32_t timeoutMs, const char* modelName)
{
    return NoThrow<int>(QOVA_ERR_NO_MEMORY, [&]() -> int {
        Runtime& rt = Runtime::Get();
        std::lock_guard<std::recursive_mutex> lock(rt.mutex);
        // Built before the run but recorded after it, so proxy calls made by a producer come
        // earlier in the journal than the run that caused them.
        std::string line = "ModelManager_runModel(" + rt.Name(manager) + ", " + rt.TensorList(inputs, inputCount) +
                           ", " + std::to_string(inputCount) + ", " + rt.TensorList(outputs, outputCount) + ", " +
                           std::to_string(outputCount) + ", " + std::to_string(timeoutMs) + ", " + Text(modelName) +
                           ") -> ";

        int result = QOVA_OK;
        QOVA_ModelManager* owner = rt.FindManager(manager);
        const LoadedModel* model = owner == nullptr ? nullptr : FindModel(*owner, modelName);
        // The order of the tests picks the code: an unknown manager or null name is an invalid
        // argument, a known manager without that model is not loaded, and only then are the lists
        // and counts compared.
        if (owner == nullptr || modelName == nullptr) {
            result = QOVA_ERR_INVALID_ARGUMENT;
        } else if (model == nullptr) {
            result = QOVA_ERR_NOT_LOADED;
        } else if (inputs == nullptr || outputs == nullptr ||
                   inputCount != static_cast<int32_t>(model->inputShapes.size()) ||
                   outputCount != static_cast<int32_t>(model->outputShapes.size())) {
            result = QOVA_ERR_INVALID_ARGUMENT;
        }
        // The counts already agree with the model, so `i` stays within its shapes. One unknown or
        // wrongly sized tensor stops the run before an output is touched.
        for (int32_t i = 0; result == QOVA_OK && i < inputCount; ++i) {
            QOVA_TensorBuffer* t = rt.FindTensor(inputs[i]);
            if (t == nullptr || !TensorMatches(*t, model->inputShapes[static_cast<size_t>(i)])) {
                result = QOVA_ERR_INVALID_ARGUMENT;
            }
        }
        for (int32_t i = 0; result == QOVA_OK && i < outputCount; ++i) {
            QOVA_TensorBuffer* t = rt.FindTensor(outputs[i]);
            if (t == nullptr || !TensorMatches(*t, model->outputShapes[static_cast<size_t>(i)])) {
                result = QOVA_ERR_INVALID_ARGUMENT;
            }
        }
        if (result == QOVA_OK) {
            // Decided by how the model was loaded, not by the present script: a scripted model
            // keeps running by script after `loadResult` is unset.
            if (!model->scripted) {
                result = rt.fileBackend.Run(*model, inputs, outputs);
            } else if (rt.script.runResult != 0) {
                result = rt.script.runResult;
            } else if (rt.script.producer && inputCount == 2 && outputCount == 1) {
                // The loops above found these handles in the registry, so they can be
                // dereferenced. The views refer to the tensors' own bytes, so what the producer
                // writes is what getRawBuffer later shows. With other tensor counts the producer
                // is skipped and the run still returns QOVA_OK.
                TensorView in0{inputs[0]->data.data(), inputs[0]->data.size()};
                TensorView in1{inputs[1]->data.data(), inputs[1]->data.size()};
                TensorView out{outputs[0]->data.data(), outputs[0]->data.size()};
                // Copied first: a producer may replace the script while it runs.
                OutputProducer producer = rt.script.producer;
                producer(in0, in1, out);
            }
        }
        rt.Record(line + std::to_string(result));
        return result;
    });
}

// The name is taken before the erase, while it can still be looked up. Null and foreign pointers
// are journalled and erase nothing.
void AiModelManagerProxy::QOVA_ModelManager_releaseModelTensorInfo(QOVA_ModelTensorInfo* info)
{
    NoThrow([&]() {
        Runtime& rt = Runtime::Get();
        std::lock_guard<std::recursive_mutex> lock(rt.mutex);
        rt.Record("ModelManager_releaseModelTensorInfo(" + rt.Name(info) + ")");
        rt.infos.erase(info);
    });
}

// Drops all the manager's models at once and keeps the manager registered, so it can load again.
// With nothing loaded it returns QOVA_ERR_NOT_LOADED.
int AiModelManagerProxy::QOVA_ModelManager_unloadModel(QOVA_ModelManager* manager)
{
    return NoThrow<int>(QOVA_ERR_NO_MEMORY, [&]() -> int {
        Runtime& rt = Runtime::Get();
        std::lock_guard<std::recursive_mutex> lock(rt.mutex);
        QOVA_ModelManager* owner = rt.FindManager(manager);
        int result = QOVA_ERR_INVALID_ARGUMENT;
        if (owner != nullptr) {
            result = owner->models.empty() ? QOVA_ERR_NOT_LOADED : QOVA_OK;
            owner->models.clear();
        }
        rt.Record("ModelManager_unloadModel(" + rt.Name(manager) + ") -> " + std::to_string(result));
        return result;
    });
}

// Frees the loaded models along with the manager, with no unload needed first. Tensors and tensor
// descriptions have entries of their own and remain.
void AiModelManagerProxy::QOVA_ModelManager_destroy(QOVA_ModelManager* manager)
{
    NoThrow([&]() {
        Runtime& rt = Runtime::Get();
        std::lock_guard<std::recursive_mutex> lock(rt.mutex);
        rt.Record("ModelManager_destroy(" + rt.Name(manager) + ")");
        rt.managers.erase(manager);
    });
}

// A dimension that is not positive, or a size past int32, gives null. The data starts as zeros,
// which a reader sees until something writes to the tensor.
QOVA_TensorBuffer* AiModelManagerProxy::QOVA_TensorBuffer_create(int32_t n, int32_t c, int32_t h, int32_t w)
{
    return NoThrow<QOVA_TensorBuffer*>(nullptr, [&]() -> QOVA_TensorBuffer* {
        Runtime& rt = Runtime::Get();
        std::lock_guard<std::recursive_mutex> lock(rt.mutex);
        QOVA_TensorBuffer* result = nullptr;
        const int64_t bytes = ShapeBytes({n, c, h, w});
        if (bytes > 0) {
            try {
                auto tensor = std::make_unique<QOVA_TensorBuffer>();
                tensor->data.assign(static_cast<size_t>(bytes), 0);
                tensor->id = rt.nextTensorId++;
                result = tensor.get();
                rt.tensors.emplace(result, std::move(tensor));
            } catch (...) {
                result = nullptr;
            }
        }
        rt.Record("TensorBuffer_create(" + std::to_string(n) + ", " + std::to_string(c) + ", " + std::to_string(h) +
                  ", " + std::to_string(w) + ") -> " + rt.Name(result));
        return result;
    });
}

// The address stays valid until the tensor is destroyed or ResetNnrt runs, since nothing resizes
// `data` after creation. The lock covers the lookup, not the caller's later access through the
// pointer.
void* AiModelManagerProxy::QOVA_TensorBuffer_getRawBuffer(QOVA_TensorBuffer* tensor)
{
    return NoThrow<void*>(nullptr, [&]() -> void* {
        Runtime& rt = Runtime::Get();
        std::lock_guard<std::recursive_mutex> lock(rt.mutex);
        QOVA_TensorBuffer* t = rt.FindTensor(tensor);
        void* result = t == nullptr ? nullptr : t->data.data();
        rt.Record("TensorBuffer_getRawBuffer(" + rt.Name(tensor) + ") -> " + (result == nullptr ? "null" : "data"));
        return result;
    });
}

// 0 means an unknown or null handle and cannot be a real size: the smallest tensor, 1 x 1 x 1 x 1,
// has 4 bytes.
int32_t AiModelManagerProxy::QOVA_TensorBuffer_getBufferSize(QOVA_TensorBuffer* tensor)
{
    return NoThrow<int32_t>(0, [&]() -> int32_t {
        Runtime& rt = Runtime::Get();
        std::lock_guard<std::recursive_mutex> lock(rt.mutex);
        QOVA_TensorBuffer* t = rt.FindTensor(tensor);
        // Creation keeps every size within int32.
        const int32_t result = t == nullptr ? 0 : static_cast<int32_t>(t->data.size());
        rt.Record("TensorBuffer_getBufferSize(" + rt.Name(tensor) + ") -> " + std::to_string(result));
        return result;
    });
}

void AiModelManagerProxy::QOVA_TensorBuffer_destroy(QOVA_TensorBuffer* tensor)
{
    NoThrow([&]() {
        Runtime& rt = Runtime::Get();
        std::lock_guard<std::recursive_mutex> lock(rt.mutex);
        rt.Record("TensorBuffer_destroy(" + rt.Name(tensor) + ")");
        rt.tensors.erase(tensor);
    });
}

namespace quorvel_nnrt {

// Takes effect from the next call, because the methods read the script as they run; models already
// loaded keep their shapes.
void SetNnrtScript(const NnrtScript& script)
{
    Runtime& rt = Runtime::Get();
    std::lock_guard<std::recursive_mutex> lock(rt.mutex);
    rt.script = script;
}

// Numbering can start again only because the maps are emptied too; otherwise two live objects
// could share a journal name.
void ResetNnrt()
{
    Runtime& rt = Runtime::Get();
    std::lock_guard<std::recursive_mutex> lock(rt.mutex);
    rt.script = NnrtScript();
    rt.journal.clear();
    rt.managers.clear();
    rt.infos.clear();
    rt.tensors.clear();
    rt.nextManagerId = 1;
    rt.nextInfoId = 1;
    rt.nextTensorId = 1;
}

// Returns a copy made under the lock, so a test can keep it while later calls add lines.
std::vector<std::string> NnrtJournal()
{
    Runtime& rt = Runtime::Get();
    std::lock_guard<std::recursive_mutex> lock(rt.mutex);
    return rt.journal;
}

void ClearNnrtJournal()
{
    Runtime& rt = Runtime::Get();
    std::lock_guard<std::recursive_mutex> lock(rt.mutex);
    rt.journal.clear();
}

// Loaded models do not add to the count, as they belong to their manager.
int NnrtLiveObjects()
{
    Runtime& rt = Runtime::Get();
    std::lock_guard<std::recursive_mutex> lock(rt.mutex);
    return static_cast<int>(rt.managers.size() + rt.infos.size() + rt.tensors.size());
}

}  // namespace quorvel_nnrt
