#include "tests/support/tessel/TesselFaults.h"

namespace qrx::testing {

TesselScripted TesselScripted::served() { return TesselScripted{}; }

TesselScripted TesselScripted::respond(int status, std::string body, TesselHeaders headers) {
    TesselScripted scripted;
    scripted.kind = Kind::Respond;
    scripted.reply.status = status;
    scripted.reply.body = std::move(body);
    scripted.reply.headers = std::move(headers);
    return scripted;
}

TesselScripted TesselScripted::never() {
    TesselScripted scripted;
    scripted.kind = Kind::Never;
    return scripted;
}

TesselScripted TesselScripted::fail(TesselFailure failure) {
    TesselScripted scripted;
    scripted.kind = Kind::Fail;
    scripted.failure = std::move(failure);
    return scripted;
}

TesselScripted TesselScripted::raising() {
    TesselScripted scripted = respond(200);
    scripted.kind = Kind::Raise;
    return scripted;
}

TesselScripted TesselScripted::appliedThen(int status) {
    return respond(status, tessel_wire::errorBody(tessel_wire::kUnavailableCode, "Service failed after the write")
                               .dump())
        .afterApplying();
}

TesselScripted TesselScripted::afterApplying() const {
    TesselScripted scripted = *this;
    scripted.applied = true;
    return scripted;
}

TesselScripted TesselScripted::after(std::chrono::milliseconds wait) const {
    TesselScripted scripted = *this;
    scripted.delay = wait;
    return scripted;
}

TesselAnswer answerOf(const TesselScripted& scripted, TesselReply served) {
    TesselAnswer answer;
    answer.delay = scripted.delay;
    answer.failure = scripted.failure;
    answer.reply = scripted.kind == TesselScripted::Kind::Serve ? std::move(served) : scripted.reply;
    switch (scripted.kind) {
        case TesselScripted::Kind::Serve:
        case TesselScripted::Kind::Respond: answer.kind = TesselAnswer::Kind::Reply; break;
        case TesselScripted::Kind::Never: answer.kind = TesselAnswer::Kind::Never; break;
        case TesselScripted::Kind::Fail: answer.kind = TesselAnswer::Kind::Fail; break;
        case TesselScripted::Kind::Raise: answer.kind = TesselAnswer::Kind::Raise; break;
    }
    return answer;
}

void TesselFaults::enqueue(TesselScripted scripted, optional<TesselExpected> expected) {
    script_.emplace_back(std::move(scripted), std::move(expected));
}

std::pair<TesselScripted, optional<TesselExpected>> TesselFaults::next() {
    if (script_.empty()) return {default_, std::nullopt};
    auto next = std::move(script_.front());
    script_.pop_front();
    return next;
}

void TesselFaults::check(const TesselRequest& request, const TesselExpected& expected,
                         std::vector<std::string>& failures) {
    if (request.method != expected.method) {
        failures.push_back("request to " + request.url + " has the method " + request.method + ", not " +
                           expected.method);
    }
    if (request.url != expected.url) {
        failures.push_back("request to " + request.url + ", not to " + expected.url);
    }
    if (expected.body && request.body != *expected.body) {
        failures.push_back("request to " + request.url + " has the body " + request.body + ", not " + *expected.body);
    }
}

}  // namespace qrx::testing
