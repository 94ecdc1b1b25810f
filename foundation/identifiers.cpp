#include "foundation/identifiers.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <random>
#include <string_view>

#include <boost/uuid/entropy_error.hpp>

namespace qrx {
namespace {

constexpr size_t kUuidBytes = 16;
constexpr char kHexDigits[] = "0123456789abcdef";

// The operating system's random device, opened once for the whole process.
class RandomDevice {
public:
    RandomDevice() : fd_(::open("/dev/urandom", O_RDONLY | O_CLOEXEC)) {
        if (fd_ < 0) throw boost::uuids::entropy_error(errno, "open /dev/urandom");
    }
    ~RandomDevice() {
        if (fd_ >= 0) ::close(fd_);
    }
    RandomDevice(const RandomDevice&) = delete;
    RandomDevice& operator=(const RandomDevice&) = delete;

    // Fills the bytes of a version-4 UUID: random, with the version and variant bits set.
    void uuidBytes(std::array<uint8_t, kUuidBytes>& bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        size_t offset = 0;
        while (offset < bytes.size()) {
            const ssize_t got = ::read(fd_, bytes.data() + offset, bytes.size() - offset);
            if (got < 0) {
                if (errno == EINTR) continue;
                throw boost::uuids::entropy_error(errno, "read");
            }
            // The device never ends; treating an end as a failure keeps a broken one from spinning here.
            if (got == 0) throw boost::uuids::entropy_error(EIO, "read");
            offset += static_cast<size_t>(got);
        }
        bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
        bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
    }

private:
    int fd_;
    std::mutex mutex_;
};

RandomDevice& randomDevice() {
    static RandomDevice device;
    return device;
}

// Opens the device while the library loads, so a missing one fails there and
// not in the middle of a request.
[[maybe_unused]] const bool kRandomDeviceOpened = (randomDevice(), true);

// Each byte gives two digits, high half first; the dashes follow bytes 3, 5, 7 and 9.
void appendUuidDigits(std::string& out, bool dashed) {
    std::array<uint8_t, kUuidBytes> bytes;
    randomDevice().uuidBytes(bytes);
    out.reserve(out.size() + 2 * kUuidBytes + (dashed ? 4 : 0));
    for (size_t i = 0; i < bytes.size(); ++i) {
        out.push_back(kHexDigits[bytes[i] >> 4]);
        out.push_back(kHexDigits[bytes[i] & 0x0F]);
        if (dashed && (i == 3 || i == 5 || i == 7 || i == 9)) out.push_back('-');
    }
}

struct RandomStringGenerator {
    static constexpr std::string_view kAlphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

    RandomStringGenerator()
        : engine(static_cast<uint32_t>(
              std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
                  .count())),
          distribution(0, static_cast<int>(kAlphabet.size()) - 1) {}

    std::mt19937 engine;
    std::uniform_int_distribution<int> distribution;
    std::mutex mutex;
};

}  // namespace

void appendUuidHex(std::string& out) { appendUuidDigits(out, false); }

std::string generateUuid() {
    std::string text;
    appendUuidDigits(text, true);
    return text;
}

std::string generateRequestId() {
    std::string id = "RQ";
    appendUuidHex(id);
    return id;
}

std::string generateRandomString(int32_t length) {
    std::string text;
    if (length <= 0) return text;
    static RandomStringGenerator generator;
    text.reserve(static_cast<size_t>(length));
    std::lock_guard<std::mutex> lock(generator.mutex);
    for (int32_t i = 0; i < length; ++i) {
        text.push_back(RandomStringGenerator::kAlphabet[static_cast<size_t>(generator.distribution(generator.engine))]);
    }
    return text;
}

}  // namespace qrx
