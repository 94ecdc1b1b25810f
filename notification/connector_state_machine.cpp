/*
 * Moves a channel's registration through three copies: a commit overwrites the desired one, an
 * update takes that as the one in progress, and a success makes it the current one. Waiting
 * promises travel with the first two copies and are settled on success, on an error, or right away
 * when a commit starts nothing to wait for. Actions start or abort the connector's operation,
 * while an attempt event hands it the current and in-progress copies to work out the next request.
 */
#include "notification/connector_state_machine.h"

#include <iterator>
#include <utility>

#include "foundation/ZLLogLine.h"
#include "notification/Connector.h"

namespace qrx::notification::detail::fsm {
namespace {

constexpr const char kStateComponent[] = "Connector.State";

ZLLogLine stateLog(LogLevel level = LogLevel::Trace) {
    return ZLLogLine(logmodule::kNotification, kStateComponent, level);
}

const char* text(bool value) { return value ? "true" : "false"; }

// The base-class parameters matter: between two desired contexts only the token, ID and message
// types are copied. The target keeps its own waiters, and those of the source have to be moved or
// settled separately.
void copyRegistration(const RegistrationContext& from, RegistrationContext& to) { to = from; }

// Emptied before any waiter runs: a handler run inline may commit again.
void settlePendingPromises(DesiredRegistrationContext& context, const ZOperationResult<void>& result) {
    std::vector<std::shared_ptr<CommitPromise>> promises = std::move(context.promises);
    // A moved-from vector is only sure to be valid, not empty, so it is cleared explicitly.
    context.promises.clear();
    for (const auto& waiting : promises) waiting->setValue(result);
}

// Appends, so waiters already in the target stay. The moves leave null pointers behind in the
// source, which must be cleared or a later settling would call through them.
void appendPromises(std::vector<std::shared_ptr<CommitPromise>>& from, std::vector<std::shared_ptr<CommitPromise>>& to) {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
    from.clear();
}

}  // namespace

// Only an empty notification ID makes a commit invalid; token and message types are not looked at.
// Several guards ask this for the same event, so the line may be logged more than once.
bool connector_state_machine_::desiredRegistrationsValid(const save_desired_registrations& event) {
    const bool valid = !event.context.notificationId.empty();
    stateLog() << "Desired registrations valid: " << text(valid);
    return valid;
}

bool connector_state_machine_::hasPendingChanges() {
    const bool changes = static_cast<const RegistrationContext&>(in_progress_registrations_) !=
                         static_cast<const RegistrationContext&>(desired_registrations_);
    stateLog() << "Has pending changes " << text(changes);
    return changes;
}

void connector_state_machine_::resolvePendingPromises(DesiredRegistrationContext& context) {
    settlePendingPromises(context, ZOperationResult<void>());
}

void connector_state_machine_::rejectPendingPromises(DesiredRegistrationContext& context, const ZErrorInfo& error) {
    settlePendingPromises(context, ZOperationResult<void>(error));
}

// The latest commit replaces the desired registration as a whole, while the waiters add up. If B
// and then C are committed during the update to A, B is never sent, and the waiters of both share
// the outcome of C.
void connector_state_machine_::pullInDesiredRegistrations(const save_desired_registrations& event) {
    stateLog() << "Pull in desired registrations";
    copyRegistration(event.context, desired_registrations_);
    // The event is const to the back end; its promises are shared, so copying
    // them moves the waiters over.
    desired_registrations_.promises.insert(desired_registrations_.promises.end(), event.context.promises.begin(),
                                           event.context.promises.end());
}

// The desired registration becomes the one in progress before the operation starts, because the
// attempts compare the current registration with that copy. If the connector has gone, nothing
// starts and the waiters stay with the copy in progress.
void connector_state_machine_::startRegistrationProgress() {
    stateLog() << "Start registration progress";
    if (!hasPendingChanges()) {
        stateLog() << "Resolving pending promises due to no changes pending (#2)";
        resolvePendingPromises(desired_registrations_);
        return;
    }
    copyRegistration(desired_registrations_, in_progress_registrations_);
    appendPromises(desired_registrations_.promises, in_progress_registrations_.promises);
    if (std::shared_ptr<Connector> connector = connector_.lock()) {
        stateLog() << "Start registration progress - triggering update";
        connector->startOperation();
    }
}

// Stores a commit without a notification ID and completes its waiters with success at once. No
// running operation is stopped here: in Running the update goes on, and if the stored registration
// differs from the one in progress, the next success starts an update towards it.
void connector_state_machine_::cancelOperation(const save_desired_registrations& event) {
    stateLog() << "Cancel operation";
    pullInDesiredRegistrations(event);
    resolvePendingPromises(desired_registrations_);
}

// Serves both Stopped rows for a valid commit. Their guards make the same comparison that
// startRegistrationProgress repeats, so the row that leads to Running is also the one that starts
// an operation.
void connector_state_machine_::prepareRegistrations(const save_desired_registrations& event) {
    stateLog() << "Prepare registrations";
    pullInDesiredRegistrations(event);
    startRegistrationProgress();
}

void connector_state_machine_::saveWhileRunning(const save_desired_registrations& event) {
    pullInDesiredRegistrations(event);
    if (!hasPendingChanges()) {
        stateLog() << "Resolving pending promises due to no changes pending (#1)";
        resolvePendingPromises(desired_registrations_);
    }
    // Otherwise the update in progress picks the changes up when it completes.
}

void connector_state_machine_::attemptNextRegistrationUpdate(const attempt&) {
    std::shared_ptr<Connector> connector = connector_.lock();
    if (!connector) return;
    stateLog() << "Attempt next registration update";
    connector->attemptRegistrationUpdate(current_registrations_, in_progress_registrations_);
}

// The guard has already chosen the target state by comparing in progress with desired, and
// startRegistrationProgress compares them again. Both agree because a commit made by a waiter's
// handler is queued until this transition ends; by then the current registration is set too.
void connector_state_machine_::completeRegistrations(const success&) {
    stateLog() << "Complete registrations";
    resolvePendingPromises(in_progress_registrations_);
    stateLog() << "Set current registrations";
    copyRegistration(in_progress_registrations_, current_registrations_);
    startRegistrationProgress();
}

// Fails the commits of the broken update and those that came in during it. The copy in progress is
// emptied so that the next valid commit differs from it: otherwise committing the failed
// registration again would match, and be resolved without a request.
void connector_state_machine_::errorOccurred(const error& event) {
    stateLog(LogLevel::Warning) << "Error occurred: " << toString(event.info);
    rejectPendingPromises(in_progress_registrations_, event.info);
    copyRegistration(RegistrationContext(), in_progress_registrations_);
    rejectPendingPromises(desired_registrations_, event.info);
    copyRegistration(current_registrations_, desired_registrations_);
    abortConnectorOperation(event.info);
}

void connector_state_machine_::abortConnectorOperation(const ZErrorInfo& error) {
    std::shared_ptr<Connector> connector = connector_.lock();
    if (!connector) return;
    stateLog() << "Abort Connector operation with an error " << toString(error);
    connector->abortOperation(error);
}

void connector_state_machine_::continueAfterError(const error& event) {
    errorOccurred(event);
    stateLog(LogLevel::Debug) << "Continuing after error";
    startRegistrationProgress();
}

// Exceptions thrown by actions arrive here through exception_caught, so they end in the log and do
// not reach the caller that raised the event.
void connector_state_machine_::logException(const std::exception& caught) {
    stateLog(LogLevel::Error) << "State machine action failed: " << caught.what();
}

}  // namespace qrx::notification::detail::fsm
