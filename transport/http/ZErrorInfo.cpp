#include "transport/http/ZErrorInfo.h"

namespace qrx {

optional<ZErrorInfo> makeOptionalErrorInfo(const ZErrorInfo& error) {
    return error;
}

std::string toString(const ZErrorInfo& error) {
    std::string text;
    // A loop, not recursion: a long retry chain must not deepen the stack.
    for (const ZErrorInfo* level = &error; level != nullptr; level = level->cause.get()) {
        if (level != &error) text += '\n';
        text += '[';
        if (level->status != 0) {
            text += std::to_string(level->status);
            text += ':';
        }
        text += std::to_string(level->code);
        text += "] ";
        text += level->message;
    }
    return text;
}

}  // namespace qrx
