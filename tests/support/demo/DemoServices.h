#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "tests/support/demo/ClientServices.h"

namespace qrx::testing {

// The services of the demo: the client services of demo-user, seeded with
// demo-user's invitation to "general", and bob, who reacts to what demo-user
// does there. A request in, an answer out; what it causes waits for flush().
// Not thread-safe: one front end drives it.
class DemoServices {
public:
    // Runs the function after the delay, on the front end's thread.
    using Schedule = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

    static constexpr char kUser[] = "demo-user";
    static constexpr char kBob[] = "bob";
    static constexpr char kConversation[] = "general";
    static constexpr char kConversationName[] = "General";
    static constexpr char kBobsAnswer[] = "Hi demo-user";
    static constexpr int kSeededMessages = 3;
    // Between bob starting to type and his answer.
    static constexpr std::chrono::milliseconds kTypingTime{1000};

    explicit DemoServices(Schedule schedule);
    DemoServices(const DemoServices&) = delete;
    DemoServices& operator=(const DemoServices&) = delete;

    TesselAnswer handle(const TesselRequest& request);
    // Hands what the answers caused to the sink, after their replies.
    void flush();
    void setSink(SimulatedService::Sink sink);
    void setFailureHandler(SimulatedService::FailureHandler handler);

    MessagingService& messaging() { return services_.messaging(); }
    TesselService& tessel() { return services_.tessel(); }
    RegistrationService& registration() { return services_.registration(); }
    // The sid the seed gave "general".
    const std::string& conversationSid() const { return conversationSid_; }

private:
    void seed();
    void react(const TesselRequest& request, const TesselAnswer& answer);
    void bobAnswers();
    void bobReads(int64_t index);
    void addSeededMessage(const std::string& text);

    const Schedule schedule_;
    ClientServices services_;
    std::string conversationSid_;
    // demo-user's message that bob reads once demo-user reports a read position.
    optional<int64_t> awaitingRead_;
    int made_ = 0;
};

}  // namespace qrx::testing
