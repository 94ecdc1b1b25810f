#pragma once

#include <jni.h>

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "foundation/AbstractExecutor.h"
#include "foundation/BriefMutex.h"
#include "foundation/Observable.h"
#include "foundation/ZLLoggable.h"
#include "foundation/noncopyable.h"
#include "jni_loom/GlobalRef.h"
#include "transport/plexwire/AuthData.h"
#include "transport/plexwire/ClientMetadata.h"
#include "transport/plexwire/HandBackQueue.h"
#include "transport/plexwire/INativePlexwire.h"
#include "transport/plexwire/PendingTable.h"

namespace qrx::plexwire {

// The native half of the Java websocket wrapper: requests leave as frames
// through Java, replies and events come back through the wrapper's callbacks,
// which find this bridge by its nativeId. Always made with std::make_shared.
class PlexwireAndroid : public INativePlexwire,
                        public ZLLoggable,
                        public std::enable_shared_from_this<PlexwireAndroid>,
                        private nonmovable {
public:
    using Bytes = std::shared_ptr<std::vector<char>>;

    PlexwireAndroid(const std::shared_ptr<AbstractExecutor>& executor, const std::string& url, bool useProxy,
                    AuthData authData, const ClientMetadata& metadata);
    ~PlexwireAndroid() override;

    jobject nativeRef() override;
    void connect() override;
    void disconnect() override;
    cancellable_future<ZOperationResult<std::shared_ptr<IZNHttpResponse>>> sendRequestImpl(
        std::shared_ptr<IZNHttpRequest> request) override;
    cancellable_future<ZOperationResult<void>> updateToken(const std::string& token) override;
    void populateInitRegistrations(const std::set<std::string>& messageTypes) override;
    void addObserver(std::weak_ptr<INativePlexwireObserver> observer) override;
    void removeObserver(std::weak_ptr<INativePlexwireObserver> observer) override;

    int nativeId() const { return nativeId_; }
    // Requests and token updates in flight.
    size_t pendingCount() const;

    // The wrapper callbacks' actions: each only posts work.
    void onConnecting();
    void onConnected();
    void onDisconnected(std::string reason);
    void onNonFatalError(ZErrorInfo error);
    void onFatalError(ZErrorInfo error);
    void onTokenAboutToExpire();
    void onTokenExpired();
    void onTargetedMessageReceived(std::string messageType, std::string message);
    void onRawDataReceived(Bytes data);

    // True when the frame was a successful reply to a request in flight, which
    // it then completed; `matched`, when given, runs just before the completion.
    bool processRawData(const Bytes& data, const std::function<void()>& matched = nullptr);
    void passRawDataToJvm(const Bytes& data);

    // Runs the action on the bridge of the calling wrapper, if it is registered.
    static void notifyWrapperCallback(JNIEnv* env, jobject wrapper, const char* name,
                                      const std::function<void(PlexwireAndroid&)>& action);

private:
    template <typename Call>
    void notifyObservers(Call call);
    void addPending(const std::string& requestId, const std::shared_ptr<JniFuture>& future);
    static void finishPending(const std::weak_ptr<PlexwireAndroid>& bridge, int futureId);
    static std::function<void()> cancelFunction(std::weak_ptr<PlexwireAndroid> bridge, int futureId);
    // Processes the frame that took that place in line, and hands it back in turn.
    void receiveFrame(uint64_t place, const Bytes& data);

    const int nativeId_;
    AuthData authData_;
    std::weak_ptr<AbstractExecutor> executor_;
    std::shared_ptr<Observable<INativePlexwireObserver>> observers_;
    jni_loom::GlobalRef wrapper_;
    mutable BriefMutex pendingMutex_;
    PendingTable pending_;
    HandBackQueue handBack_;
};

}  // namespace qrx::plexwire
