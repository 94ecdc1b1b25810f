#pragma once

#include <exception>
#include <memory>

#include <boost/msm/back/state_machine.hpp>
#include <boost/msm/front/state_machine_def.hpp>
#include <boost/mpl/vector.hpp>

#include "notification/RegistrationContext.h"
#include "transport/http/ZErrorInfo.h"

namespace qrx::notification::detail {
class Connector;
}

// A connector's Stopped/Running machine. Events raised while one is processed
// (from the connector, inside an action) wait in the back end's queue and are
// processed in order once the transition has set its target state. The owner
// holds its lock around every event.
namespace qrx::notification::detail::fsm {

struct save_desired_registrations {
    DesiredRegistrationContext context;
};
struct attempt {};
struct success {};
struct error {
    ZErrorInfo info;
};

struct connector_state_machine_ : boost::msm::front::state_machine_def<connector_state_machine_> {
    struct Stopped : boost::msm::front::state<> {};
    struct Running : boost::msm::front::state<> {};
    using initial_state = Stopped;

    std::weak_ptr<Connector> connector_;
    DesiredRegistrationContext desired_registrations_;
    DesiredRegistrationContext in_progress_registrations_;
    RegistrationContext current_registrations_;

    // Guards.
    bool desiredRegistrationsValid(const save_desired_registrations& event);
    bool desiredRegistrationsInvalid(const save_desired_registrations& event) {
        return !desiredRegistrationsValid(event);
    }
    // A valid commit in Stopped runs only when it asks for something new;
    // otherwise the machine would sit in Running with no update started.
    bool startsUpdate(const save_desired_registrations& event) {
        return desiredRegistrationsValid(event) &&
               static_cast<const RegistrationContext&>(event.context) != in_progress_registrations_;
    }
    bool settlesAtOnce(const save_desired_registrations& event) {
        return desiredRegistrationsValid(event) &&
               static_cast<const RegistrationContext&>(event.context) == in_progress_registrations_;
    }
    bool hasPendingChanges();
    template <typename Event>
    bool pending(const Event&) {
        return hasPendingChanges();
    }
    template <typename Event>
    bool nothingPending(const Event&) {
        return !hasPendingChanges();
    }

    // Actions.
    void cancelOperation(const save_desired_registrations& event);
    void prepareRegistrations(const save_desired_registrations& event);
    void saveWhileRunning(const save_desired_registrations& event);
    void attemptNextRegistrationUpdate(const attempt& event);
    void completeRegistrations(const success& event);
    void errorOccurred(const error& event);
    void continueAfterError(const error& event);

    // Also used by the connector when it goes.
    static void resolvePendingPromises(DesiredRegistrationContext& context);
    static void rejectPendingPromises(DesiredRegistrationContext& context, const ZErrorInfo& error);

    using M = connector_state_machine_;
    // clang-format off
    struct transition_table : boost::mpl::vector<
        //  Source    Event                       Target    Action                      Guard
        row<Stopped, save_desired_registrations, Stopped, &M::cancelOperation,         &M::desiredRegistrationsInvalid>,
        row<Stopped, save_desired_registrations, Running, &M::prepareRegistrations,    &M::startsUpdate>,
        row<Stopped, save_desired_registrations, Stopped, &M::prepareRegistrations,    &M::settlesAtOnce>,
        row<Running, save_desired_registrations, Running, &M::saveWhileRunning,        &M::desiredRegistrationsValid>,
        row<Running, save_desired_registrations, Running, &M::cancelOperation,         &M::desiredRegistrationsInvalid>,
      a_row<Running, attempt,                    Running, &M::attemptNextRegistrationUpdate>,
        row<Running, success,                    Stopped, &M::completeRegistrations,   &M::nothingPending<success>>,
        row<Running, success,                    Running, &M::completeRegistrations,   &M::pending<success>>,
        row<Running, error,                      Stopped, &M::errorOccurred,           &M::nothingPending<error>>,
        row<Running, error,                      Running, &M::continueAfterError,      &M::pending<error>>
    > {};
    // clang-format on

    // attempt, success and error in Stopped are dropped.
    template <typename FSM, typename Event>
    void no_transition(const Event&, FSM&, int) {}
    template <typename FSM, typename Event>
    void exception_caught(const Event&, FSM&, std::exception& caught) {
        logException(caught);
    }

private:
    void pullInDesiredRegistrations(const save_desired_registrations& event);
    void startRegistrationProgress();
    void abortConnectorOperation(const ZErrorInfo& error);
    static void logException(const std::exception& caught);
};

using connector_state_machine = boost::msm::back::state_machine<connector_state_machine_>;

}  // namespace qrx::notification::detail::fsm
