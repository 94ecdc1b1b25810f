#include "foundation/ThreadedExecutor.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/exception.hpp>

#include "foundation/Timer.h"
#include "foundation/ZLLoggable.h"
#include "foundation/formatPrintf.h"

namespace qrx::executors {

namespace {
// An operating-system thread name holds 15 characters and the terminating zero.
constexpr std::size_t kThreadNameLength = 15;
}  // namespace

// Each worker holds a reference to the Impl, so a worker that had to be
// detached (the pool stopped or dropped on that worker) never outlives it.
class ThreadedExecutor::Impl : public ZLLoggable,
                               public std::enable_shared_from_this<ThreadedExecutor::Impl>,
                               private noncopyable {
public:
    Impl() : ZLLoggable(logmodule::kZelkor, "ThreadedExecutor.Impl"), work_(ioContext_.get_executor()) {
        log(LogLevel::Trace) << "Created";
    }

    ~Impl() override { log(LogLevel::Trace) << "Destroyed"; }

    // The owner lets go; a pool that was never stopped is shut down here.
    void abandon() {
        if (!ioContext_.stopped() || !threads_.empty()) {
            log(LogLevel::Error) << "Must be stopped, but not stopped yet! " << threads_.size();
            shutDownWorkers();
        }
    }

    void start(int32_t threads, const void* executor, const std::string& name) {
        log(LogLevel::Info) << "Creating " << threads << " threads in the executor pool";
        threads_.reserve(threads > 0 ? static_cast<std::size_t>(threads) : 0);
        for (int32_t i = 0; i < threads; ++i) {
            std::string text = formatPrintf("%d@%x%s", i, executor, name);
            try {
                threads_.emplace_back([self = shared_from_this(), text = std::move(text)] { self->work(text); });
            } catch (const std::system_error& error) {
                shutDownWorkers();
                throw std::system_error(error.code(), "thread constructor failed");
            }
        }
    }

    boost::asio::io_context& ioContext() { return ioContext_; }

    // A function posted while stop() runs may still be accepted and then
    // dropped with the queue, like every function queued before stop().
    bool post(std::function<void()> function) {
        if (stopped_.load(std::memory_order_acquire)) return false;
        boost::asio::post(ioContext_, std::move(function));
        return true;
    }

    std::weak_ptr<Timer> createTimer() {
        return keep(timersMutex_, timers_, [this] { return std::make_shared<Timer>(ioContext_); });
    }
    void removeTimer(const std::weak_ptr<Timer>& weak) { removeFrom(timersMutex_, timers_, weak.lock()); }

    std::weak_ptr<Strand> createStrand() {
        return keep(strandsMutex_, strands_, [this] { return std::make_shared<Strand>(ioContext_); });
    }
    void removeStrand(const std::weak_ptr<Strand>& weak) { removeFrom(strandsMutex_, strands_, weak.lock()); }

    void stop() {
        log(LogLevel::Debug) << "Stopping io_context";
        refuseWork();
        ioContext_.stop();

        // Destroyed outside the lock; their cancelled handlers stay queued on the
        // stopped event loop and never run.
        std::vector<std::shared_ptr<Timer>> timers = takeAll(timersMutex_, timers_);
        log(LogLevel::Debug) << "Killing pending timers: " << timers.size();
        timers.clear();

        log(LogLevel::Debug) << "Joining worker threads: " << threads_.size();
        joinWorkers();
        log(LogLevel::Info) << "Stopped executor pool";

        std::vector<std::shared_ptr<Strand>> strands = takeAll(strandsMutex_, strands_);
        log(LogLevel::Debug) << "Killing pending strands: " << strands.size();
        strands.clear();
        log(LogLevel::Debug) << "Executor stopped";
    }

private:
    // From here on nothing posted, waited for or dispatched would ever run.
    void refuseWork() {
        stopped_.store(true, std::memory_order_release);
        if (work_.owns_work()) work_.reset();
    }

    // The list holds the only strong reference; users get a weak one. Checked
    // under the list's mutex, so stop() either takes the new item or none is made.
    template <typename T, typename Make>
    std::weak_ptr<T> keep(std::mutex& mutex, std::vector<std::shared_ptr<T>>& list, Make make) {
        std::lock_guard<std::mutex> lock(mutex);
        if (stopped_.load(std::memory_order_acquire)) return {};
        list.push_back(make());
        return list.back();
    }

    template <typename T>
    static void removeFrom(std::mutex& mutex, std::vector<std::shared_ptr<T>>& list, const std::shared_ptr<T>& item) {
        if (!item) return;
        std::lock_guard<std::mutex> lock(mutex);
        list.erase(std::remove(list.begin(), list.end(), item), list.end());
    }

    template <typename T>
    static std::vector<std::shared_ptr<T>> takeAll(std::mutex& mutex, std::vector<std::shared_ptr<T>>& list) {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(list, {});
    }

    void work(const std::string& text) {
        std::string name = ("TE_" + text).substr(0, kThreadNameLength);
        pthread_setname_np(pthread_self(), name.c_str());
        log(LogLevel::Trace) << "Starting " << name;
        for (;;) {
            try {
                // run() raises an error code it reports as boost::system::system_error.
                ioContext_.run();
                break;
            } catch (const std::exception& error) {
                log(LogLevel::Error) << "Std Exception: " << error.what();
            } catch (const boost::exception&) {
                log(LogLevel::Error) << "Unknown boost exception, diagnostic information follows:\n"
                                     << boost::current_exception_diagnostic_information();
            } catch (...) {
                log(LogLevel::Error) << "Unknown exception, diagnostic information follows:\n"
                                     << boost::current_exception_diagnostic_information();
            }
        }
        log(LogLevel::Trace) << "Exiting " << name;
    }

    // Quiet shutdown for a constructor that failed half-way or a pool that was never stopped.
    void shutDownWorkers() {
        refuseWork();
        ioContext_.stop();
        joinWorkers();
    }

    // A pool stopped or dropped from one of its own workers cannot join that
    // worker: it is detached and ends when its function returns, the event loop
    // being stopped; its reference keeps this object alive until then.
    void joinWorkers() {
        for (auto& thread : threads_) {
            if (thread.get_id() == std::this_thread::get_id()) {
                thread.detach();
            } else {
                thread.join();
            }
        }
        threads_.clear();
    }

    boost::asio::io_context ioContext_;
    std::vector<std::thread> threads_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    std::atomic<bool> stopped_{false};
    std::mutex timersMutex_;
    std::vector<std::shared_ptr<Timer>> timers_;
    std::mutex strandsMutex_;
    std::vector<std::shared_ptr<Strand>> strands_;
};

ThreadedExecutor::ThreadedExecutor(int32_t threads, const std::string& name) : impl_(std::make_shared<Impl>()) {
    impl_->start(threads, this, name);
}

ThreadedExecutor::~ThreadedExecutor() { impl_->abandon(); }

boost::asio::io_context& ThreadedExecutor::ioContext() { return impl_->ioContext(); }

bool ThreadedExecutor::post(std::function<void()> function) { return impl_->post(std::move(function)); }

std::weak_ptr<Timer> ThreadedExecutor::createTimer() { return impl_->createTimer(); }

void ThreadedExecutor::removeTimer(const std::weak_ptr<Timer>& timer) { impl_->removeTimer(timer); }

std::weak_ptr<Strand> ThreadedExecutor::createStrand() { return impl_->createStrand(); }

void ThreadedExecutor::removeStrand(const std::weak_ptr<Strand>& strand) { impl_->removeStrand(strand); }

void ThreadedExecutor::stop() { impl_->stop(); }

}  // namespace qrx::executors
