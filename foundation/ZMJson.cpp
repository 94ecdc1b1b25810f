/*
 * Holds one JSON document behind a mutex, with typed getters, setters and replacement by newly
 * parsed text that reports what changed. Public operations lock first and then use the private
 * helpers member(), resolve() and replaceWith(), which take no lock and rely on the caller's. A
 * replacement parses the new text, walks the old and new values side by side, feeds the
 * differences to a sink and only then moves the new value in. The sink decides what is kept: whole
 * patch operations for diff(), bare paths for update().
 */
#include "foundation/ZMJson.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

#include "foundation/ZLLogLine.h"
#include "foundation/constants.h"
#include "foundation/jsonInput.h"

namespace qrx {
namespace {

using json = nlohmann::json;
using Lock = std::lock_guard<std::recursive_mutex>;

ZLLogLine logLine(LogLevel level) { return ZLLogLine(logmodule::kChat, kVrtLogComponent, level); }

void logUnresolved(const char* what, const std::string& pointer, const json::exception& e) {
    logLine(LogLevel::Debug) << what << pointer << ", exc=" << e.what();
}

// An integer member that fits Int; a floating-point number or one that does not fit is none.
template <typename Int>
std::optional<Int> integerOf(const json& value) {
    // True for signed and unsigned integers but not for 2.0, so a floating-point member gives none
    // even when it is whole.
    if (!value.is_number_integer()) return std::nullopt;
    try {
        // For int32_t, 3000000000 is out of range; the exception becomes an empty result here, so
        // callers need no handler.
        return jsonInteger<Int>(value);
    } catch (const json::out_of_range&) {
        return std::nullopt;
    }
}

// Null has to be tested separately by the callers: it is neither an object nor an array.
bool isEmptyContainer(const json& value) { return (value.is_object() || value.is_array()) && value.empty(); }

// A JSON pointer uses "/" between tokens and "~" as its escape, so a key must not contain either
// as it is: "a/b~c" becomes "a~1b~0c". Going character by character keeps the "~" of an escape
// just written from being escaped again.
void appendEscaped(std::string& path, const std::string& key) {
    for (char c : key) {
        if (c == '~') {
            path += "~0";
        } else if (c == '/') {
            path += "~1";
        } else {
            path += c;
        }
    }
}

// The operations of the library's JSON Patch from source to target, in the same
// order and with the same paths, but linear in the documents: the library puts
// each removal of a shrinking array at one fixed position of its result, which
// is quadratic. The path is one buffer, extended and cut back on the way.
// Recursion is bounded by the shallower document; a new text is at most
// kMaxJsonDepth deep.
template <typename Sink>
void walkPatch(const json& source, const json& target, std::string& path, Sink& sink) {
    // The length of the path on entry. Each step below adds one token and cuts back to this
    // length, so the caller finds its path unchanged.
    const std::size_t length = path.size();
    if (source.is_array() && target.is_array()) {
        // Positions present in both arrays are compared one to one, without looking for moved
        // elements: [1,2,3] to [2,3] gives replace /0, replace /1 and remove /2.
        const std::size_t common = std::min(source.size(), target.size());
        for (std::size_t i = 0; i < common; ++i) {
            path += '/';
            path += std::to_string(i);
            walkPatch(source[i], target[i], path, sink);
            path.resize(length);
        }
        // Highest position first, so that each removal leaves the next one's index valid.
        for (std::size_t i = source.size(); i > common; --i) {
            path += '/';
            path += std::to_string(i - 1);
            sink.remove(path);
            path.resize(length);
        }
        // "/-" names the place after the last element, so applying the adds in ascending order
        // rebuilds the target's order. Two new elements give the same path twice.
        for (std::size_t i = common; i < target.size(); ++i) {
            path += "/-";
            sink.add(path, target[i]);
            path.resize(length);
        }
    } else if (source.is_object() && target.is_object()) {
        // First pass: keys of the source, which are either compared further or removed. Keys found
        // only in the target wait for the second pass, so within one object the adds follow the
        // replaces and removes.
        for (auto it = source.begin(); it != source.end(); ++it) {
            path += '/';
            appendEscaped(path, it.key());
            const auto found = target.find(it.key());
            if (found != target.end()) {
                walkPatch(*it, *found, path, sink);
            } else {
                sink.remove(path);
            }
            path.resize(length);
        }
        for (auto it = target.begin(); it != target.end(); ++it) {
            // Keys present on both sides were already handled by the first pass.
            if (source.contains(it.key())) continue;
            path += '/';
            appendEscaped(path, it.key());
            sink.add(path, *it);
            path.resize(length);
        }
    } else if (source != target) {
        // Numbers of different kinds compare by value, as in the library.
        sink.replace(path, target);
    }
}

// Builds the patch document itself, copying each new value into it, so the patch stays valid after
// the target has been moved away.
struct PatchSink {
    void replace(const std::string& path, const json& value) {
        patch.push_back({{"op", "replace"}, {"path", path}, {"value", value}});
    }
    void remove(const std::string& path) { patch.push_back({{"op", "remove"}, {"path", path}}); }
    void add(const std::string& path, const json& value) {
        patch.push_back({{"op", "add"}, {"path", path}, {"value", value}});
    }
    // Starts as an array, so that two equal documents give an empty array and not null.
    json patch = json::array();
};

// Only what update reports: removals are skipped, values never copied.
struct ChangedPathsSink {
    void replace(const std::string& path, const json&) { paths.push_back(path); }
    void remove(const std::string&) {}
    void add(const std::string& path, const json&) { paths.push_back(path); }
    std::vector<std::string> paths;
};

}  // namespace

ZMJson::ZMJson() : value_(json::object()) {}

ZMJson::ZMJson(const std::string& text) : value_(parseText(text)) {}

// The parentheses matter: with braces the library's list constructor could wrap the value in a
// one-element array.
ZMJson::ZMJson(const nlohmann::json& value) : value_(value) {}

ZMJson::ZMJson(nlohmann::json&& value) : value_(std::move(value)) {}

ZMJson::~ZMJson() = default;

// Touches no member, so it needs no lock. Callers cannot tell a failed parse from the text "{}"
// except by the log.
nlohmann::json ZMJson::parseText(const std::string& text) {
    try {
        return parseJsonInput(text);
    } catch (const json::exception& e) {
        // Besides syntax errors and too deep texts the parser reports a number
        // beyond a double (such as 1e999) as out of range; none may leave the object.
        logLine(LogLevel::Error) << "json::parse exception " << e.what();
        return json::object();
    }
}

void ZMJson::parse(const std::string& text) {
    Lock lock(mutex_);
    value_ = parseText(text);
}

std::string ZMJson::dump() const {
    Lock lock(mutex_);
    // The -1 turns off line breaks and indentation, and false leaves non-ASCII characters
    // unescaped.
    return value_.dump(-1, ' ', false, json::error_handler_t::strict);
}

nlohmann::json ZMJson::diff(const std::string& newText) {
    Lock lock(mutex_);
    // A text that does not parse counts as an empty object: with {"a":1} stored, the patch is one
    // removal of "/a" and the object ends up empty.
    json next = parseText(newText);
    // Stays an object when there is nothing to compare with; once the walk has run, the result is
    // an array, possibly an empty one.
    json patch = json::object();
    if (!value_.is_null() && !isEmptyContainer(value_)) {
        PatchSink sink;
        std::string path;
        walkPatch(value_, next, path, sink);
        patch = std::move(sink.patch);
    }
    // Only after the walk, which reads both the old value and next.
    value_ = std::move(next);
    return patch;
}

// Called with the mutex held. After a failed parse of an object's new text the list is empty,
// since removals are not reported, yet the value has been replaced.
std::vector<std::string> ZMJson::replaceWith(const std::string& newText) {
    json next = parseText(newText);
    ChangedPathsSink sink;
    if (!value_.is_null() && !isEmptyContainer(value_)) {
        std::string path;
        walkPatch(value_, next, path, sink);
    }
    value_ = std::move(next);
    // The move is written out because a member of a local object is not moved from implicitly on
    // return.
    return std::move(sink.paths);
}

void ZMJson::update(IZMJsonDiffObserver& observer, const std::string& newText) {
    Lock lock(mutex_);
    // The value is already the new one when the first call arrives, so the observer can read it.
    // The paths are a separate list, so a nested update from the observer does not disturb this
    // loop.
    for (const std::string& path : replaceWith(newText)) observer.onJsonDiff(path);
}

void ZMJson::update(IZMJsonDiffByIdxObserver& observer, const std::string& newText, int64_t index) {
    Lock lock(mutex_);
    for (const std::string& path : replaceWith(newText)) observer.onJsonDiff(path, index);
}

void ZMJson::update(IZMJsonDiffByKeyObserver& observer, const std::string& newText, const std::string& key) {
    Lock lock(mutex_);
    for (const std::string& path : replaceWith(newText)) observer.onJsonDiff(path, key);
}

// The pointer leads into value_ and is good only until the value changes, so callers hold the
// mutex for as long as they use it.
const nlohmann::json* ZMJson::member(const std::string& key) const {
    if (!value_.is_object()) return nullptr;
    const auto it = value_.find(key);
    return it == value_.end() ? nullptr : &*it;
}

// Takes no lock itself; the single call it makes does.
std::string ZMJson::getString(const std::string& key) const { return getOptionalString(key).value_or(std::string()); }

std::optional<std::string> ZMJson::getOptionalString(const std::string& key) const {
    Lock lock(mutex_);
    const json* found = member(key);
    if (found == nullptr || !found->is_string()) return std::nullopt;
    // Copied while the lock is still held; a reference would outlive it.
    return found->get<std::string>();
}

bool ZMJson::getBool(const std::string& key) const {
    Lock lock(mutex_);
    const json* found = member(key);
    // Only a JSON true counts: 1 and "true" both give false.
    return found != nullptr && found->is_boolean() && found->get<bool>();
}

int32_t ZMJson::getInt(const std::string& key) const { return getOptionalInt(key).value_or(0); }

std::optional<int32_t> ZMJson::getOptionalInt(const std::string& key) const {
    Lock lock(mutex_);
    const json* found = member(key);
    return found == nullptr ? std::nullopt : integerOf<int32_t>(*found);
}

std::optional<int64_t> ZMJson::getOptionalInt64(const std::string& key) const {
    Lock lock(mutex_);
    const json* found = member(key);
    return found == nullptr ? std::nullopt : integerOf<int64_t>(*found);
}

uint32_t ZMJson::getUInt(const std::string& key) const {
    Lock lock(mutex_);
    const json* found = member(key);
    // The library's parser stores non-negative integers as unsigned. A 5 written by setInt is
    // stored as signed and reads as 0 here.
    if (found == nullptr || !found->is_number_unsigned()) return 0;
    return integerOf<uint32_t>(*found).value_or(0);
}

int64_t ZMJson::getIndex(const std::string& key, int64_t defaultValue) const {
    Lock lock(mutex_);
    const json* found = member(key);
    if (found == nullptr) return defaultValue;
    // Unlike getInt, this accepts floating-point numbers: 2.9 gives 2.
    if (found->is_number()) {
        try {
            return jsonInteger<int64_t>(*found);
        } catch (const json::out_of_range&) {
            return defaultValue;
        }
    }
    if (!found->is_string()) return defaultValue;

    const std::string& text = found->get_ref<const std::string&>();
    try {
        // "12" gives 12; "abc" raises invalid_argument and "99999999999999999999" out_of_range,
        // and both end at the default.
        return std::stoll(text, nullptr, 10);
    } catch (const std::invalid_argument& e) {
        logLine(LogLevel::Debug) << "json invalid_argument getting string index, val=" << text << ", exc=" << e.what();
    } catch (const std::out_of_range& e) {
        logLine(LogLevel::Debug) << "json out_of_range getting string index, val=" << text << ", exc=" << e.what();
    }
    return defaultValue;
}

bool ZMJson::hasKey(const std::string& key) const {
    Lock lock(mutex_);
    // A member holding null is present too, so this is true after setNull.
    return member(key) != nullptr;
}

std::shared_ptr<ZMJson> ZMJson::getObject(const std::string& key) const {
    Lock lock(mutex_);
    const json* found = member(key);
    if (found == nullptr || !found->is_object()) return nullptr;
    // The result has its own value and its own mutex; changing it does not change this object.
    return std::make_shared<ZMJson>(*found);
}

void ZMJson::getObjectList(const std::string& key, List& list) const {
    Lock lock(mutex_);
    const json* found = member(key);
    if (found == nullptr || !found->is_array()) return;
    // Elements of every kind are wrapped, not only objects; entries already in the list stay.
    for (const json& element : *found) list.push_back(std::make_shared<ZMJson>(element));
}

const nlohmann::json* ZMJson::resolve(const std::string& pointer, const char* what) const {
    // A malformed pointer text throws here, to the caller.
    const json::json_pointer parsed(pointer);
    try {
        // at() checks each step and throws, so a missing member is neither created nor read.
        return &value_.at(parsed);
    } catch (const json::out_of_range& e) {
        logUnresolved(what, pointer, e);
    } catch (const json::parse_error& e) {
        // A token that is no array index ("01", "xy") where the value is an array.
        logUnresolved(what, pointer, e);
    }
    return nullptr;
}

std::string ZMJson::getStringByPointer(const std::string& pointer) const {
    return getOptionalStringByPointer(pointer).value_or(std::string());
}

std::optional<std::string> ZMJson::getOptionalStringByPointer(const std::string& pointer) const {
    Lock lock(mutex_);
    const json* found = resolve(pointer, "json out_of_range accessing string by pointer ");
    if (found == nullptr || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

std::optional<int32_t> ZMJson::getIntByPointer(const std::string& pointer) const {
    Lock lock(mutex_);
    constexpr char kWhat[] = "json out_of_range accessing int by pointer ";
    const json* found = resolve(pointer, kWhat);
    // Accepts floating-point numbers, unlike getOptionalInt: 3.7 gives 3.
    if (found == nullptr || !found->is_number()) return std::nullopt;
    try {
        return jsonInteger<int32_t>(*found);
    } catch (const json::out_of_range& e) {
        logUnresolved(kWhat, pointer, e);
        return std::nullopt;
    }
}

uint64_t ZMJson::getUInt64ByPointer(const std::string& pointer) const {
    Lock lock(mutex_);
    const json* found = resolve(pointer, "json out_of_range accessing ulonglong by pointer ");
    // With the maximum as the default, a stored 0 can be told from a missing member. Negative
    // numbers, fractions and texts also give the maximum.
    if (found == nullptr || !found->is_number_unsigned()) return std::numeric_limits<uint64_t>::max();
    return found->get<uint64_t>();
}

std::shared_ptr<ZMJson> ZMJson::getObjectByPointer(const std::string& pointer) const {
    Lock lock(mutex_);
    const json* found = resolve(pointer, "json out_of_range accessing object by pointer ");
    if (found == nullptr || !found->is_object()) return nullptr;
    return std::make_shared<ZMJson>(*found);
}

// operator[] turns a null value into an object and throws for any other non-object.
void ZMJson::setString(const std::string& key, const char* value) {
    Lock lock(mutex_);
    if (key.empty()) {
        logLine(LogLevel::Error) << "json::set empty key to string";
        return;
    }
    // A null pointer is stored as an empty text, because a string cannot be built from it.
    value_[key] = value != nullptr ? value : "";
}

void ZMJson::setNull(const std::string& key) {
    Lock lock(mutex_);
    if (key.empty()) {
        logLine(LogLevel::Error) << "json::set empty key to null";
        return;
    }
    // Stores a JSON null under the key; the member is not removed.
    value_[key] = nullptr;
}

void ZMJson::setInt(const std::string& key, int32_t value) {
    Lock lock(mutex_);
    if (key.empty()) {
        logLine(LogLevel::Error) << "json::set empty key to int";
        return;
    }
    value_[key] = value;
}

}  // namespace qrx
