#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "foundation/ZLLogLine.h"

namespace qrx {

// Mix-in that names the object in every line it writes: module tag, component
// and an instance number drawn from one process-wide counter (the first is 1).
class ZLLoggable {
public:
    virtual ~ZLLoggable();

    // A statement with the object's names and the maximum length 2048.
    ZLLogLine log(LogLevel level) const { return ZLLogLine(*this, level); }

    std::string_view logModuleTag() const { return {moduleTag_, moduleTagLength_}; }
    const std::string& logComponent() const { return component_; }
    const std::string& logInstance() const { return instance_; }

protected:
    ZLLoggable(const char* moduleTag, size_t moduleTagLength, std::string component);
    // For a module tag given as a literal (one of the tags of logmodule).
    ZLLoggable(std::string_view moduleTag, std::string component)
        : ZLLoggable(moduleTag.data(), moduleTag.size(), std::move(component)) {}

    // A copy is another object: it draws its own instance number.
    ZLLoggable(const ZLLoggable& other);
    ZLLoggable& operator=(const ZLLoggable&) { return *this; }

private:
    const char* moduleTag_;
    size_t moduleTagLength_;
    std::string component_;
    std::string instance_;
};

}  // namespace qrx
