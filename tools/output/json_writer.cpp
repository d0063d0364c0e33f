/*
 * Builds JSON text by appending to one string and places the commas itself. first_ is a stack with
 * one flag per open object or array, true until that level receives its first element; values and
 * opening brackets pass through Key, which checks and clears the top flag. Callers must balance
 * Begin and End calls, and give a key inside objects but nullptr inside arrays, since nothing here
 * checks either.
 */
#include "output/json_writer.h"

#include <cmath>
#include <cstdio>

namespace quorvel_tool {

void JsonWriter::Key(const char* key)
{
    // An empty stack means the outermost value, which takes no comma. In [1,2] the 1 finds the
    // flag true and clears it, so the 2 gets a comma.
    if (!first_.empty()) {
        if (!first_.back()) {
            out_ += ',';
        }
        first_.back() = false;
    }
    if (key != nullptr) {
        out_ += Escape(key);
        out_ += ':';
    }
}

JsonWriter& JsonWriter::BeginObject(const char* key)
{
    Key(key);
    out_ += '{';
    // Pushed after Key, so that the comma is decided by the enclosing level.
    first_.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::EndObject()
{
    out_ += '}';
    first_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::BeginArray(const char* key)
{
    Key(key);
    out_ += '[';
    first_.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::EndArray()
{
    out_ += ']';
    first_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::Int(const char* key, int64_t v)
{
    Key(key);
    out_ += std::to_string(v);
    return *this;
}

JsonWriter& JsonWriter::Double(const char* key, double v)
{
    Key(key);
    // JSON has no notation for NaN or infinity.
    if (!std::isfinite(v)) {
        out_ += "null";
        return *this;
    }
    // Nine significant digits carry a float exactly; the values written here are floats or coarser.
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%.9g", v);
    out_ += buf;
    return *this;
}

JsonWriter& JsonWriter::Bool(const char* key, bool v)
{
    Key(key);
    out_ += v ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::String(const char* key, const std::string& v)
{
    Key(key);
    out_ += Escape(v);
    return *this;
}

JsonWriter& JsonWriter::Null(const char* key)
{
    Key(key);
    out_ += "null";
    return *this;
}

std::string JsonWriter::Escape(const std::string& s)
{
    std::string r = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"': r += "\\\""; break;
            case '\\': r += "\\\\"; break;
            case '\n': r += "\\n"; break;
            case '\r': r += "\\r"; break;
            case '\t': r += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof(buf), "\\u%04x", c);
                    r += buf;
                } else {
                    r += static_cast<char>(c);
                }
        }
    }
    r += '"';
    return r;
}

}  // namespace quorvel_tool
