/*
 * Hands over delayed answers once and does the small conversions with which the simulated
 * service's traffic is built and read. In TesselDeferred, whichever of whenReady() and resolve()
 * comes second calls the target, and the mutex decides which one that is. The remaining functions
 * share no state and depend only on their arguments.
 */
#include "tests/support/tessel/tesselWire.h"

#include <cstdio>
#include <utility>

#include "transport/http/errorCodes.h"

namespace qrx::testing {

void TesselDeferred::whenReady(Target target) {
    std::shared_ptr<const TesselAnswer> answer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (delivered_) return;
        if (!answer_) {
            // A further target given before the answer replaces this one, so only the last is
            // called.
            target_ = std::move(target);
            return;
        }
        delivered_ = true;
        answer = answer_;
    }
    // Called after the lock is released, so that a target may use this object again without
    // deadlocking on the mutex.
    target(*answer);
}

void TesselDeferred::resolve(const TesselAnswer& answer) {
    Target target;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The first answer wins, and later ones are dropped.
        if (answer_ || delivered_) return;
        answer_ = std::make_shared<const TesselAnswer>(answer);
        if (!target_) return;
        delivered_ = true;
        target = std::move(target_);
    }
    // Reading answer_ without the lock works because it is set at most once and does not change
    // afterwards.
    target(*answer_);
}

}  // namespace qrx::testing

namespace qrx::testing::tessel_wire {

TesselAnswer transportDownAnswer() {
    TesselAnswer answer;
    answer.kind = TesselAnswer::Kind::Fail;
    answer.failure = {0, error_codes::kTransportRetryable, kTransportDownReason};
    return answer;
}

const char* kindWord(TesselKind kind) {
    switch (kind) {
        case TesselKind::Document: return "document";
        case TesselKind::Stream: return "stream";
        case TesselKind::List: return "list";
        case TesselKind::Map: return "map";
    }
    return "";
}

const char* kindPath(TesselKind kind) {
    switch (kind) {
        case TesselKind::Document: return "/v3/Documents";
        case TesselKind::Stream: return "/v3/Streams";
        case TesselKind::List: return "/v3/Lists";
        case TesselKind::Map: return "/v3/Maps";
    }
    return "";
}

std::string sidMember(TesselKind kind) { return std::string(kindWord(kind)) + "_sid"; }

const char* kindMessageType(TesselKind kind) {
    switch (kind) {
        case TesselKind::Document: return "com.zelkor.qrx.vdx.document";
        case TesselKind::List: return "com.zelkor.qrx.vdx.list";
        case TesselKind::Map: return "com.zelkor.qrx.vdx.map";
        case TesselKind::Stream: break;
    }
    return kEventMessageType;
}

std::string formatDate(int64_t secondsSinceEpoch) {
    // Days to a civil date without time_t, which has 32 bits on some targets.
    int64_t days = secondsSinceEpoch / 86400;
    int64_t rest = secondsSinceEpoch % 86400;
    // Division truncates towards zero, so times before 1970 need a borrow: -1 gives day 0 and rest
    // -1, which become day -1 and 86399, or 1969-12-31T23:59:59Z.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Counts from 0000-03-01, which puts the leap day at the end of a year. Day 0 becomes 719468:
    // era 4, day of era 135080, year of era 369, day of year 306, shifted month 10, hence January
    // 1. The year is 369 + 1600 + 1 = 1970, the last 1 because January and February belong to the
    // next civil year.
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const int64_t month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    char text[96];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", static_cast<long long>(year),
                  static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(rest / 3600),
                  static_cast<long long>(rest % 3600 / 60), static_cast<long long>(rest % 60));
    return text;
}

nlohmann::json errorBody(int code, const std::string& message) { return {{"code", code}, {"message", message}}; }

TesselReply jsonReply(int status, const nlohmann::json& body, TesselHeaders headers) {
    headers.emplace(kContentTypeHeader, kReplyContentType);
    return {status, std::move(headers), body.dump()};
}

nlohmann::json subscriptionMessage(const std::string& eventType, optional<int64_t> correlationId,
                                   nlohmann::json events) {
    nlohmann::json message = {{"event_type", eventType}, {"events", std::move(events)}};
    if (correlationId) message["correlation_id"] = *correlationId;
    return message;
}

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string percentDecode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // The bound needs two characters after the percent sign, so "%4" at the end stays literal.
        // "%41" gives 4 * 16 + 1 = 65, which is "A", and the extra step of 2 skips both digits.
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            decoded.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            decoded.push_back(text[i]);
        }
    }
    return decoded;
}

}  // namespace qrx::testing::tessel_wire
