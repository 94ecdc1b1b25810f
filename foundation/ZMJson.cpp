#include "foundation/ZMJson.h"

#include <limits>
#include <stdexcept>

#include "foundation/ZLLogLine.h"
#include "foundation/constants.h"

namespace qrx {
namespace {

using json = nlohmann::json;
using Lock = std::lock_guard<std::recursive_mutex>;

ZLLogLine logLine(LogLevel level) { return ZLLogLine(logmodule::kChat, kVrtLogComponent, level); }

// Integers keep their low 32 bits, whatever their sign or width.
std::optional<int32_t> low32Bits(const json& value) {
    if (value.is_number_unsigned()) return static_cast<int32_t>(static_cast<uint32_t>(value.get<uint64_t>()));
    if (value.is_number_integer()) {
        return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value.get<int64_t>())));
    }
    return std::nullopt;
}

// Truncates toward zero when the result fits; converting a double that does not is undefined.
template <typename Int>
std::optional<Int> truncated(double value) {
    constexpr double kLow = static_cast<double>(std::numeric_limits<Int>::min());
    // The maximum plus one is a power of two and exact in a double; the 64-bit maximum is not.
    constexpr double kHigh = -kLow;
    if (!(value >= kLow && value < kHigh)) return std::nullopt;
    return static_cast<Int>(value);
}

bool isEmptyContainer(const json& value) { return (value.is_object() || value.is_array()) && value.empty(); }

// The "replace" and "add" paths of a JSON Patch, in patch order.
std::vector<std::string> changedPaths(const json& patch) {
    std::vector<std::string> paths;
    if (!patch.is_array()) return paths;
    for (const json& operation : patch) {
        if (!operation.is_object()) continue;
        const auto op = operation.find("op");
        const auto path = operation.find("path");
        if (op == operation.end() || path == operation.end() || !op->is_string() || !path->is_string()) continue;
        if (*op == "replace" || *op == "add") paths.push_back(path->get<std::string>());
    }
    return paths;
}

}  // namespace

ZMJson::ZMJson() : value_(json::object()) {}

ZMJson::ZMJson(const std::string& text) : value_(parseText(text)) {}

ZMJson::ZMJson(const nlohmann::json& value) : value_(value) {}

ZMJson::~ZMJson() = default;

nlohmann::json ZMJson::parseText(const std::string& text) {
    try {
        return json::parse(text);
    } catch (const json::exception& e) {
        // Besides syntax errors the parser reports a number beyond a double
        // (such as 1e999) as out of range; neither may leave the object.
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
    return value_.dump(-1, ' ', false, json::error_handler_t::strict);
}

nlohmann::json ZMJson::diff(const std::string& newText) {
    Lock lock(mutex_);
    json next = parseText(newText);
    json patch = json::object();
    if (!value_.is_null() && !isEmptyContainer(value_)) patch = json::diff(value_, next);
    value_ = std::move(next);
    return patch;
}

std::vector<std::string> ZMJson::replaceWith(const std::string& newText) { return changedPaths(diff(newText)); }

void ZMJson::update(IZMJsonDiffObserver& observer, const std::string& newText) {
    Lock lock(mutex_);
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

const nlohmann::json* ZMJson::member(const std::string& key) const {
    if (!value_.is_object()) return nullptr;
    const auto it = value_.find(key);
    return it == value_.end() ? nullptr : &*it;
}

std::string ZMJson::getString(const std::string& key) const { return getOptionalString(key).value_or(std::string()); }

std::optional<std::string> ZMJson::getOptionalString(const std::string& key) const {
    Lock lock(mutex_);
    const json* found = member(key);
    if (found == nullptr || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

bool ZMJson::getBool(const std::string& key) const {
    Lock lock(mutex_);
    const json* found = member(key);
    return found != nullptr && found->is_boolean() && found->get<bool>();
}

int32_t ZMJson::getInt(const std::string& key) const { return getOptionalInt(key).value_or(0); }

std::optional<int32_t> ZMJson::getOptionalInt(const std::string& key) const {
    Lock lock(mutex_);
    const json* found = member(key);
    return found == nullptr ? std::nullopt : low32Bits(*found);
}

std::optional<int64_t> ZMJson::getOptionalInt64(const std::string& key) const {
    Lock lock(mutex_);
    const json* found = member(key);
    if (found == nullptr || !found->is_number_integer()) return std::nullopt;
    if (found->is_number_unsigned()) return static_cast<int64_t>(found->get<uint64_t>());
    return found->get<int64_t>();
}

uint32_t ZMJson::getUInt(const std::string& key) const {
    Lock lock(mutex_);
    const json* found = member(key);
    if (found == nullptr || !found->is_number_unsigned()) return 0;
    return static_cast<uint32_t>(found->get<uint64_t>());
}

int64_t ZMJson::getIndex(const std::string& key, int64_t defaultValue) const {
    Lock lock(mutex_);
    const json* found = member(key);
    if (found == nullptr) return defaultValue;
    if (found->is_number_float()) return truncated<int64_t>(found->get<double>()).value_or(defaultValue);
    if (found->is_number_unsigned()) {
        const uint64_t value = found->get<uint64_t>();
        // A larger value would turn negative.
        return value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? defaultValue
                                                                                  : static_cast<int64_t>(value);
    }
    if (found->is_number_integer()) return found->get<int64_t>();
    if (!found->is_string()) return defaultValue;

    const std::string& text = found->get_ref<const std::string&>();
    try {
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
    return member(key) != nullptr;
}

std::shared_ptr<ZMJson> ZMJson::getObject(const std::string& key) const {
    Lock lock(mutex_);
    const json* found = member(key);
    if (found == nullptr || !found->is_object()) return nullptr;
    return std::make_shared<ZMJson>(*found);
}

void ZMJson::getObjectList(const std::string& key, List& list) const {
    Lock lock(mutex_);
    const json* found = member(key);
    if (found == nullptr || !found->is_array()) return;
    for (const json& element : *found) list.push_back(std::make_shared<ZMJson>(element));
}

const nlohmann::json* ZMJson::resolve(const std::string& pointer, const char* what) const {
    // A malformed pointer text throws here, to the caller.
    const json::json_pointer parsed(pointer);
    try {
        return &value_.at(parsed);
    } catch (const json::out_of_range& e) {
        logLine(LogLevel::Debug) << what << pointer << ", exc=" << e.what();
        return nullptr;
    }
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
    const json* found = resolve(pointer, "json out_of_range accessing int by pointer ");
    if (found == nullptr) return std::nullopt;
    if (found->is_number_float()) return truncated<int32_t>(found->get<double>());
    return low32Bits(*found);
}

uint64_t ZMJson::getUInt64ByPointer(const std::string& pointer) const {
    Lock lock(mutex_);
    const json* found = resolve(pointer, "json out_of_range accessing ulonglong by pointer ");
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
    value_[key] = value != nullptr ? value : "";
}

void ZMJson::setNull(const std::string& key) {
    Lock lock(mutex_);
    if (key.empty()) {
        logLine(LogLevel::Error) << "json::set empty key to null";
        return;
    }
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
