#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/constants.h"
#include "notification/ClientImpl.h"
#include "tests/support/FakeConfiguration.h"
#include "tests/support/FakeRegistrationService.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualExecutor.h"
#include "tests/support/ResultWaiter.h"

namespace qrx::notification::testing {

using Result = ZOperationResult<void>;
using Answer = qrx::testing::RegistrationAnswer;
using Waiter = qrx::testing::ResultWaiter<Result>;
using std::chrono::milliseconds;

inline constexpr const char kToken[] = "ACCESS-TOKEN-7f3a";
inline constexpr const char kPushToken[] = "PUSH-TOKEN-c41d";

// A client on the manual clock and the simulated service. Every commit made
// through commit() must have completed by the end of the test.
class NotificationFixture : public ::testing::Test {
protected:
    NotificationFixture() {
        configuration_->set(config_keys::kRegistrationServiceAddr, qrx::testing::FakeRegistrationService::kBaseUrl);
        configuration_->set("platform", "Android");
    }

    void TearDown() override {
        for (size_t i = 0; i < commits_.size(); ++i) {
            EXPECT_TRUE(commits_[i]->arrived()) << "commit " << i << " left unresolved";
        }
        client_.reset();
        executor_->stop();
        service_.reset();
        executor_.reset();
        capture_.sync();
    }

    detail::ClientImpl& client() {
        if (!client_) {
            auto jitter = [this](int32_t low, int32_t high) {
                std::lock_guard<std::mutex> lock(jitterMutex_);
                jitterRanges_.emplace_back(low, high);
                return std::max(low, std::min(high, jitterOffset_));
            };
            client_ = std::make_shared<detail::ClientImpl>(executor_, kToken, "vorta_relays", service_,
                                                           configuration_, executor_->clock(), jitter);
        }
        return *client_;
    }
    detail::Connector& fcm() { return *client().connector(ChannelType::fcm); }

    // A commit whose completion the fixture checks.
    std::shared_ptr<Waiter> commit() {
        commits_.push_back(std::make_shared<Waiter>(client().commitChanges()));
        return commits_.back();
    }

    // The fcm channel with a push token and message types, registered as R1.
    void registerFcm(std::vector<std::string> types = {"a"}) {
        client().setNotificationId(ChannelType::fcm, kPushToken);
        for (const auto& type : types) client().subscribe({ChannelType::fcm}, type);
        auto done = commit();
        executor_->advance(milliseconds(2000));
        ASSERT_TRUE(done->arrived());
        ASSERT_TRUE(done->wait()->isSuccessful());
        ASSERT_EQ(service().registrations().count("R1"), 1u);
    }

    // Moves the clock past every pause, answering as it goes.
    void settle() { ASSERT_TRUE(executor_->advancePastEveryDeadline()); }

    qrx::testing::RegistrationService& service() { return service_->service(); }
    std::vector<qrx::testing::RegistrationRequest> received() { return service().received(); }

    std::vector<std::pair<int32_t, int32_t>> jitterRanges() {
        std::lock_guard<std::mutex> lock(jitterMutex_);
        return jitterRanges_;
    }

    qrx::testing::LogCapture capture_;
    optional<qrx::testing::ScopedLogger> logger_{std::in_place, 0};
    std::shared_ptr<qrx::testing::ManualExecutor> executor_ = std::make_shared<qrx::testing::ManualExecutor>();
    std::shared_ptr<qrx::testing::FakeRegistrationService> service_ =
        std::make_shared<qrx::testing::FakeRegistrationService>(executor_);
    std::shared_ptr<qrx::testing::FakeConfiguration> configuration_ =
        std::make_shared<qrx::testing::FakeConfiguration>();
    std::shared_ptr<detail::ClientImpl> client_;
    std::vector<std::shared_ptr<Waiter>> commits_;
    std::mutex jitterMutex_;
    int32_t jitterOffset_ = 0;
    std::vector<std::pair<int32_t, int32_t>> jitterRanges_;
};

// The fields of an error record, its cause's as well, for comparing whole records.
struct Record {
    int32_t status;
    int32_t code;
    std::string message;
    optional<std::pair<int32_t, std::string>> cause;  // code and message

    static Record of(const ZErrorInfo& error) {
        Record record{error.status, error.code, error.message, {}};
        if (error.cause) record.cause = std::make_pair(error.cause->code, error.cause->message);
        return record;
    }
    bool operator==(const Record& other) const {
        return status == other.status && code == other.code && message == other.message && cause == other.cause;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Record& record) {
    out << "{" << record.status << ", " << record.code << ", \"" << record.message << "\"";
    if (record.cause) out << ", cause {" << record.cause->first << ", \"" << record.cause->second << "\"}";
    return out << "}";
}

}  // namespace qrx::notification::testing
