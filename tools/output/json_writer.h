// A small JSON builder for one-line records (frames.jsonl): keys in the order written, numbers that round-trip.
#ifndef QUORVEL_TOOLS_OUTPUT_JSON_WRITER_H
#define QUORVEL_TOOLS_OUTPUT_JSON_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel_tool {

class JsonWriter {
public:
    JsonWriter& BeginObject(const char* key = nullptr);
    JsonWriter& EndObject();
    JsonWriter& BeginArray(const char* key = nullptr);
    JsonWriter& EndArray();
    JsonWriter& Int(const char* key, int64_t v);
    JsonWriter& Double(const char* key, double v);  // NaN and infinities become null
    JsonWriter& Bool(const char* key, bool v);
    JsonWriter& String(const char* key, const std::string& v);
    JsonWriter& Null(const char* key);
    const std::string& Text() const { return out_; }

    static std::string Escape(const std::string& s);

private:
    void Key(const char* key);
    std::string out_;
    std::vector<bool> first_;  // per open container: nothing written into it yet
};

}  // namespace quorvel_tool

#endif  // QUORVEL_TOOLS_OUTPUT_JSON_WRITER_H
