#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qrx {

// Receivers of the changed paths (JSON pointers) of ZMJson::update. They are
// never deleted through these interfaces.
class IZMJsonDiffObserver {
public:
    virtual void onJsonDiff(const std::string& path) = 0;

protected:
    ~IZMJsonDiffObserver() = default;
};

class IZMJsonDiffByIdxObserver {
public:
    virtual void onJsonDiff(const std::string& path, int64_t index) = 0;

protected:
    ~IZMJsonDiffByIdxObserver() = default;
};

class IZMJsonDiffByKeyObserver {
public:
    virtual void onJsonDiff(const std::string& path, const std::string& key) = 0;

protected:
    ~IZMJsonDiffByKeyObserver() = default;
};

// A JSON value shared between threads. Every operation holds the object's
// recursive mutex throughout, so an observer called from inside an operation
// may use the object again. Getters fall back to defaults instead of throwing;
// parse errors and unresolvable pointers are logged. A malformed pointer text,
// a setter on a value that is neither an object nor null, and dump() of
// invalid UTF-8 throw the JSON library's errors.
class ZMJson {
public:
    using List = std::vector<std::shared_ptr<ZMJson>>;

    // An empty object.
    ZMJson();
    explicit ZMJson(const std::string& text);
    explicit ZMJson(const char* text) : ZMJson(std::string(text)) {}
    explicit ZMJson(const nlohmann::json& value);
    explicit ZMJson(nlohmann::json&& value);
    virtual ~ZMJson();

    ZMJson(const ZMJson&) = delete;
    ZMJson& operator=(const ZMJson&) = delete;

    // The parse of text; a text that does not parse, or nests deeper than
    // kMaxJsonDepth, is logged and gives an empty object.
    static nlohmann::json parseText(const std::string& text);

    void parse(const std::string& text);
    // Compact, non-ASCII written as it is.
    std::string dump() const;

    // Replaces the value by the parse of newText and returns the JSON Patch from
    // the old value to the new one (an empty object when the old value was
    // null, an empty object or an empty array).
    nlohmann::json diff(const std::string& newText);

    // diff(), then one onJsonDiff per "replace" and "add" path, in patch order,
    // with the mutex held.
    void update(IZMJsonDiffObserver& observer, const std::string& newText);
    void update(IZMJsonDiffByIdxObserver& observer, const std::string& newText, int64_t index);
    void update(IZMJsonDiffByKeyObserver& observer, const std::string& newText, const std::string& key);

    std::string getString(const std::string& key) const;
    std::optional<std::string> getOptionalString(const std::string& key) const;
    bool getBool(const std::string& key) const;
    // An integer member that fits the result; 0 (or empty) for any other
    // member, an integer out of range included: nothing wraps.
    int32_t getInt(const std::string& key) const;
    std::optional<int32_t> getOptionalInt(const std::string& key) const;
    std::optional<int64_t> getOptionalInt64(const std::string& key) const;
    // Only a non-negative integer read from text (or stored as unsigned) counts.
    uint32_t getUInt(const std::string& key) const;
    // A number (truncated toward zero) or a decimal text that fits 64 bits;
    // otherwise the default.
    int64_t getIndex(const std::string& key, int64_t defaultValue) const;
    bool hasKey(const std::string& key) const;
    // A copy of the object at the key, or null.
    std::shared_ptr<ZMJson> getObject(const std::string& key) const;
    // Appends one new value per element of the array at the key.
    void getObjectList(const std::string& key, List& list) const;

    // By JSON pointer ("/a/0/b"). A pointer that does not resolve, also through
    // a token that is no index into an array, is logged and gives the default.
    std::string getStringByPointer(const std::string& pointer) const;
    std::optional<std::string> getOptionalStringByPointer(const std::string& pointer) const;
    // Any number (truncated toward zero) that fits; one out of range is logged.
    std::optional<int32_t> getIntByPointer(const std::string& pointer) const;
    // All bits set when the pointer does not lead to an unsigned integer.
    uint64_t getUInt64ByPointer(const std::string& pointer) const;
    std::shared_ptr<ZMJson> getObjectByPointer(const std::string& pointer) const;

    // An empty key stores nothing and is logged.
    void setString(const std::string& key, const char* value);
    void setNull(const std::string& key);
    void setInt(const std::string& key, int32_t value);

private:
    // The member at the key when the value is an object that has it.
    const nlohmann::json* member(const std::string& key) const;
    // The value at the pointer; null (after the debug line) when it does not resolve.
    const nlohmann::json* resolve(const std::string& pointer, const char* what) const;
    // Replaces the value like diff() and gives the "replace" and "add" paths of its patch.
    std::vector<std::string> replaceWith(const std::string& newText);

    mutable std::recursive_mutex mutex_;
    nlohmann::json value_;
};

}  // namespace qrx
