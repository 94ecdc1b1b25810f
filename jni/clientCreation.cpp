/*
 * Builds a client for Java without holding up the calling thread. nativeCreate copies its
 * arguments into a CreationJob, gives Java a share in the new ClientContext as its handle and
 * returns, while a detached thread runs runCreation. That builds the configuration provider, the
 * transport, the notification client and the messaging client in this order, because each is an
 * argument of the later ones. Each is published to the context unless a shutdown came first.
 * CreationOutcome sees to it that the creation listener hears at most one answer, from a failed
 * step or from the messaging client's completion.
 */
#include "jni/clientCreation.h"

#include <fmt/format.h>

#include <atomic>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>

#include "foundation/ZLLogLine.h"
#include "foundation/constants.h"
#include "jni/ChatListenerWrapper.h"
#include "jni/ClientContext.h"
#include "jni/ClientListener.h"
#include "jni/ConfigurationProvider.h"
#include "jni/PlexwireObserver.h"
#include "jni/accessors.h"
#include "jni_loom/LocalFrame.h"
#include "jni_loom/strings.h"
#include "messaging/messages/createMessagingClient.h"
#include "notification/ClientImpl.h"
#include "transport/plexwire/NativePlexwireAdapter.h"

namespace chat {

namespace {

using qrx::LogLevel;

constexpr char kSuccessSignature[] = "(Lcom/zelkor/conversations/ConversationsClient;)V";
constexpr char kStringGetter[] = "()Ljava/lang/String;";
constexpr char kProduct[] = "conversations";

qrx::ZLLogLine logLine(LogLevel level = LogLevel::Debug) {
    return qrx::ZLLogLine(qrx::logmodule::kSdk, component::kChatClient, level);
}

// The creation listener, answered once whichever of the creation thread and the
// messaging client's completion gets there first; a null listener is never called.
class CreationOutcome {
public:
    explicit CreationOutcome(ChatListenerWrapper listener) : listener_(std::move(listener)) {}

    void succeed(jobject client) {
        // Opens no local frame of its own, unlike the two fail overloads; completeCreation already
        // holds one when it calls this.
        if (claim()) listener_.callOnSuccess(client);
    }
    void fail(jint code, const std::string& message) {
        if (!claim()) return;
        jni_loom::LocalFrame frame;
        listener_.callOnError(frame.env(), message, code);
    }
    void fail(const std::shared_ptr<qrx::IZMResult>& result) {
        if (!claim()) return;
        jni_loom::LocalFrame frame;
        listener_.callOnError(frame.env(), result);
    }

private:
    // exchange lets one caller through even when two threads arrive together: the first reads
    // false and may answer, later ones read true and drop out. If a shutdown is reported first, a
    // success that follows is therefore ignored.
    bool claim() { return !answered_.exchange(true) && listener_.statusListener(); }

    const ChatListenerWrapper listener_;
    std::atomic<bool> answered_{false};
};

// What nativeCreate hands the creation thread; the thread owns it.
struct CreationJob {
    // A global reference, because the local ones nativeCreate receives are valid only on its own
    // thread and until it returns.
    jni_loom::GlobalRef metadata;
    std::string token;
    // Shared with the Java handle, so a dispose during creation does not free the context under
    // the running thread.
    std::shared_ptr<ClientContext> context;
    // Shared with the messaging client's completion, which can run after the job is gone.
    std::shared_ptr<CreationOutcome> outcome;
    jni_loom::GlobalRef options;
    jni_loom::GlobalRef client;
};

qrx::plexwire::ClientMetadata readMetadata(const jni_loom::GlobalRef& metadata) {
    // The text becomes an optional that holds a value, so an empty string counts as present.
    const auto field = [&](const char* getter) -> qrx::optional<std::string> {
        return metadata.call<std::string>(getter, kStringGetter);
    };
    qrx::plexwire::ClientMetadata result;
    result.env = field("getEnv");
    result.envv = field("getEnvv");
    result.os = field("getOs");
    result.osv = field("getOsv");
    result.osa = field("getOsa");
    result.dev = field("getDev");
    result.devv = field("getDevv");
    result.devt = field("getDevt");
    result.app = field("getApp");
    result.appv = field("getAppv");
    // The one field that is fixed here and not asked of the Java object.
    result.product = std::string(kProduct);
    result.sdk = field("getSdk");
    result.sdkv = field("getSdkv");
    return result;
}

// "SUCCESS " or "FAILURE ", the code, a blank and the message.
std::string resultText(const std::shared_ptr<qrx::IZMResult>& result) {
    if (!result) return "FAILURE null result";
    return fmt::format("{}{} {}", result->isSuccessful() ? "SUCCESS " : "FAILURE ", result->getCode(),
                       result->getMessage());
}

// The messaging client's completion: holds the context only while it runs.
void completeCreation(const std::weak_ptr<ClientContext>& weakContext, CreationOutcome& outcome,
                      const std::shared_ptr<qrx::IZMResult>& result) {
    jni_loom::LocalFrame frame;
    // A strong capture could tie a knot: the context owns the messaging client, which may hold
    // this completion.
    auto context = weakContext.lock();
    // Looked at before the result, so even a successful creation is reported as a shutdown once
    // the client has been shut down.
    if (!context || context->isShutDown()) {
        outcome.fail(ClientContext::kShutdownCode, ClientContext::kShutdownMessage);
        return;
    }
    if (result && result->isSuccessful()) {
        logLine() << "Created the ChatClient successfully";
        outcome.succeed(context->javaClient.get());
        return;
    }
    logLine() << "Failed to create the ChatClient: " << resultText(result);
    outcome.fail(result);
}

void runCreation(CreationJob& job) {
    ClientContext& context = *job.context;
    CreationOutcome& outcome = *job.outcome;
    // A shutdown (or dispose) meanwhile: the context is kept, but nothing more is
    // built, and what was just built is let go unpublished.
    const auto shutDown = [&] {
        outcome.fail(ClientContext::kShutdownCode, ClientContext::kShutdownMessage);
    };

    ConfigurationProvider::Properties properties{{qrx::config_keys::kPlatform, kAndroidPlatform}};
    const std::string region = job.options.call<std::string>("getRegion", kStringGetter);
    const bool useProxy = job.options.call<bool>("useProxy", "()Z");
    logLine() << "useProxy: " << (useProxy ? 1 : 0);
    const int32_t commandTimeout = job.options.call<int32_t>("getCommandTimeout", "()I");
    logLine() << "commandTimeout: " << commandTimeout;
    auto provider = ConfigurationProvider::create(region, useProxy, commandTimeout, std::move(properties));
    if (!provider) {
        outcome.fail(creation_error::kNoConfigurationProvider, "Unable to obtain configuration provider");
        return;
    }
    // A false return means a shutdown came first; the provider is then dropped with the local
    // variable.
    if (!context.publishUnlessShutDown(context.configurationProvider, provider)) return shutDown();

    const qrx::plexwire::ClientMetadata metadata = readMetadata(job.metadata);
    const std::string platform = userAgent(metadata);
    qrx::plexwire::AuthData credentials;
    credentials.token = job.token;
    credentials.activeGrant = kGrantProduct;
    credentials.product = kGrantProduct;
    // Points into the context and owns nothing, so the context has to outlive whoever reads the
    // certificates.
    credentials.certificates = &context.certificates;
    std::weak_ptr<qrx::AbstractExecutor> executor = ClientContext::load(context.executor);
    auto transport = qrx::plexwire::createClient(executor, std::move(credentials), provider, metadata);
    if (!transport) {
        outcome.fail(creation_error::kNoTransport, "Unable to create transport");
        return;
    }
    auto observer = std::make_shared<PlexwireObserver>(&context);
    // One check covers both pieces. The observer must be stored because the transport holds it
    // weakly and it would otherwise die at the end of this function.
    if (!context.unlessShutDown([&] {
            ClientContext::publish(context.plexwire, transport);
            ClientContext::publish(context.plexwireObserver, observer);
        })) {
        return shutDown();
    }
    // Observer and notification types are in place before connect, so that the first state changes
    // and messages find their receivers.
    transport->addObserver(observer);
    qrx::ZMClient::registerNotificationTypes(transport);
    transport->connect();

    logLine() << "Creating notification client";
    auto notificationClient =
        qrx::notification::createClient(executor, job.token, kGrantProduct, transport, provider);
    if (!notificationClient) {
        outcome.fail(creation_error::kNoNotificationClient, "Unable to create notification client");
        return;
    }
    if (!context.unlessShutDown([&] {
            ClientContext::publish(context.notificationClient, notificationClient);
            // Set before the messaging client exists, because its completion passes this reference
            // to the creation listener.
            context.javaClient = job.client;
        })) {
        return shutDown();
    }

    logLine() << "Creating the ChatClient. Endpoint platform is " << platform;
    std::weak_ptr<ClientContext> weakContext = job.context;
    auto messagingClient = qrx::createMessagingClient(
        executor, job.token, platform, context.listener, provider, notificationClient, transport,
        [weakContext, outcome = job.outcome](std::shared_ptr<qrx::IZMResult> result) {
            completeCreation(weakContext, *outcome, result);
        });
    // Copied to the interface type of the context's field, while messagingClient keeps its own
    // type for the call below.
    std::shared_ptr<qrx::IZMClient> published = messagingClient;
    if (!context.publishUnlessShutDown(context.messagingClient, published)) {
        // An unpublished client is out of reach for a later shutdown of the context, so it is shut
        // down here. If its completion has already answered, the outcome ignores the report that
        // follows.
        messagingClient->shutdown();
        return shutDown();
    }
    logLine() << "Completed ChatClient nativeCreate()";
}

void creationThread(std::shared_ptr<CreationJob> job) {
    {
        // The inner block ends this frame, and with it the local references, before the job is
        // released.
        jni_loom::LocalFrame frame;
        runCreation(*job);
    }
    // The job's references go while the thread is still attached.
    job.reset();
}

// Nobody joins the thread, so what it uses must be owned by the task. The std::thread constructor
// throws std::system_error when no thread can be started.
void startDetachedThread(std::function<void()> task) { std::thread(std::move(task)).detach(); }

std::atomic<ThreadStarter> creationThreadStarter{startDetachedThread};

}  // namespace

std::string userAgent(const qrx::plexwire::ClientMetadata& metadata) {
    const auto text = [](const qrx::optional<std::string>& field) {
        return field.has_value() ? field.value() : std::string("unknown");
    };
    // The device version comes before the device: sdkv 1.2, no devv, dev phone and envv 9 give
    // "Android|1.2|unknown|phone|9".
    return fmt::format("Android|{}|{}|{}|{}", text(metadata.sdkv), text(metadata.devv), text(metadata.dev),
                       text(metadata.envv));
}

std::string stringOrEmpty(JNIEnv* env, jstring string) {
    // A null and an empty Java string become the same empty text.
    return string ? jni_loom::JavaToStdString(env, string) : std::string();
}

// Returns the starter used so far, so that the caller can put it back.
ThreadStarter replaceCreationThreadStarter(ThreadStarter starter) { return creationThreadStarter.exchange(starter); }

}  // namespace chat

extern "C" {

JNIEXPORT jlong JNICALL Java_com_zelkor_conversations_ConversationsClientImpl_nativeCreate(
    JNIEnv* env, jobject client, jobject clientListener, jobject creationListener, jobject registrationListener,
    jstring token, jobject metadata, jobject options, jstring certificates) {
    using namespace chat;
    logLine() << "Started ChatClient nativeCreate()";
    auto job = std::make_unique<CreationJob>();
    job->token = stringOrEmpty(env, token);
    const std::string pem = stringOrEmpty(env, certificates);
    auto listener = std::make_shared<ClientListener>(env, client, clientListener);
    job->context = std::make_shared<ClientContext>(pem, registrationListener, std::move(listener));
    job->outcome = std::make_shared<CreationOutcome>(ChatListenerWrapper(creationListener, kSuccessSignature));
    job->metadata = jni_loom::GlobalRef(metadata);
    job->options = jni_loom::GlobalRef(options);
    job->client = jni_loom::GlobalRef(client);
    // Taken while job still holds the context, as the job is moved into the task below.
    const jlong handle = ClientContext::keepJavaShare(job->context);
    // A second share for the catch block, where job has already been moved from.
    auto outcome = job->outcome;
    try {
        // The task is its job's only owner, so the job goes with it: on the creation
        // thread, or here when no thread starts.
        creationThreadStarter.load()([job = std::shared_ptr<CreationJob>(std::move(job))]() mutable {
            // mutable allows the job to be moved out of the lambda, so creationThread holds the
            // last share and can release it at a moment of its choosing.
            creationThread(std::move(job));
        });
    } catch (const std::system_error& error) {
        // Runs on the Java caller's thread, so the listener hears of this failure before
        // nativeCreate returns.
        outcome->fail(creation_error::kNoCreationThread, std::string("Unable to start the creation thread: ") + error.what());
    }
    // Returned even after a failed start, since the share behind it exists either way.
    return handle;
}

}  // extern "C"
