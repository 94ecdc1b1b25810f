#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "foundation/optional.h"
#include "tests/support/tessel/tesselWire.h"

namespace qrx::testing {

// How the service answers one request, chosen ahead by the test.
struct TesselScripted {
    enum class Kind {
        Serve,    // from the service's state
        Respond,  // with the reply given: any status, headers and body, malformed ones too
        Never,    // not at all
        Fail,     // the transport fails the request
        Raise,    // the transport breaks while the reply is on its way
    };
    Kind kind = Kind::Serve;
    // Respond, Never, Fail and Raise after the service applied the request.
    bool applied = false;
    TesselReply reply;
    TesselFailure failure;
    std::chrono::milliseconds delay{0};

    static TesselScripted served();
    static TesselScripted respond(int status, std::string body = {}, TesselHeaders headers = {});
    static TesselScripted never();
    static TesselScripted fail(TesselFailure failure);
    static TesselScripted raising();
    // The change is made and the status answered with the service's error body,
    // as a service that fails after writing.
    static TesselScripted appliedThen(int status);

    TesselScripted afterApplying() const;
    TesselScripted after(std::chrono::milliseconds wait) const;
};

// The answer the script gives: `served` is what the service's state answered,
// for a scripted Serve.
TesselAnswer answerOf(const TesselScripted& scripted, TesselReply served = {});

// What a scripted request must be; the body is unchecked when absent.
struct TesselExpected {
    std::string method;
    std::string url;
    optional<std::string> body;
};

// The answers scripted for the next requests, in order, and the one for every
// request beyond them.
class TesselFaults {
public:
    void enqueue(TesselScripted scripted, optional<TesselExpected> expected);
    void setDefault(TesselScripted scripted) { default_ = std::move(scripted); }
    bool scriptEmpty() const { return script_.empty(); }

    // The next scripted answer, or the default one (with no expectation).
    std::pair<TesselScripted, optional<TesselExpected>> next();

    static void check(const TesselRequest& request, const TesselExpected& expected,
                      std::vector<std::string>& failures);

private:
    std::deque<std::pair<TesselScripted, optional<TesselExpected>>> script_;
    TesselScripted default_ = TesselScripted::served();
};

}  // namespace qrx::testing
