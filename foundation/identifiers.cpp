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
        read(bytes.data(), bytes.size());
        markVersionFour(bytes);
    }

    void fill(uint8_t* data, size_t size) {
        std::lock_guard<std::mutex> lock(mutex_);
        read(data, size);
    }

    static void markVersionFour(std::array<uint8_t, kUuidBytes>& bytes) {
        bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
        bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
    }

private:
    void read(uint8_t* data, size_t size) {
        size_t offset = 0;
        while (offset < size) {
            const ssize_t got = ::read(fd_, data + offset, size - offset);
            if (got < 0) {
                if (errno == EINTR) continue;
                throw boost::uuids::entropy_error(errno, "read");
            }
            // The device never ends; treating an end as a failure keeps a broken one from spinning here.
            if (got == 0) throw boost::uuids::entropy_error(EIO, "read");
            offset += static_cast<size_t>(got);
        }
    }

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

// xoshiro256**: 256 bits of state seeded once from the device, so that ids made
// by different processes do not meet, and a draw is a few instructions instead
// of a system call.
class FastRandom {
public:
    FastRandom() {
        randomDevice().fill(reinterpret_cast<uint8_t*>(state_.data()), sizeof(state_));
        if (state_[0] == 0 && state_[1] == 0 && state_[2] == 0 && state_[3] == 0) state_[0] = 1;
    }

    uint64_t next() {
        std::lock_guard<std::mutex> lock(mutex_);
        const uint64_t result = rotate(state_[1] * 5, 7) * 9;
        const uint64_t t = state_[1] << 17;
        state_[2] ^= state_[0];
        state_[3] ^= state_[1];
        state_[1] ^= state_[2];
        state_[0] ^= state_[3];
        state_[2] ^= t;
        state_[3] = rotate(state_[3], 45);
        return result;
    }

    // The state from splitmix64 of the seed, as the generator's authors seed it.
    void reseed(uint64_t seed) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (uint64_t& word : state_) {
            uint64_t z = (seed += 0x9e3779b97f4a7c15ULL);
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
            word = z ^ (z >> 31);
        }
    }

private:
    static uint64_t rotate(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

    std::array<uint64_t, 4> state_;
    std::mutex mutex_;
};

FastRandom& fastRandom() {
    static FastRandom generator;
    return generator;
}

// Each byte gives two digits, high half first; the dashes follow bytes 3, 5, 7 and 9.
void appendDigits(std::string& out, const std::array<uint8_t, kUuidBytes>& bytes, bool dashed) {
    // Written in place, then appended once: no capacity check per character.
    std::array<char, 2 * kUuidBytes + 4> text;
    size_t length = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        text[length++] = kHexDigits[bytes[i] >> 4];
        text[length++] = kHexDigits[bytes[i] & 0x0F];
        if (dashed && (i == 3 || i == 5 || i == 7 || i == 9)) text[length++] = '-';
    }
    out.append(text.data(), length);
}

void appendUuidDigits(std::string& out, bool dashed) {
    std::array<uint8_t, kUuidBytes> bytes;
    randomDevice().uuidBytes(bytes);
    appendDigits(out, bytes, dashed);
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

uint64_t drawRandom() { return fastRandom().next(); }

void reseedRandom(uint64_t seed) { fastRandom().reseed(seed); }

void appendUuidHex(std::string& out) { appendUuidDigits(out, false); }

std::string generateUuid() {
    std::string text;
    appendUuidDigits(text, true);
    return text;
}

std::string generateRequestId() {
    std::array<uint8_t, kUuidBytes> bytes;
    for (size_t word = 0; word < 2; ++word) {
        uint64_t bits = drawRandom();
        for (size_t i = 0; i < 8; ++i, bits >>= 8) bytes[word * 8 + i] = static_cast<uint8_t>(bits);
    }
    RandomDevice::markVersionFour(bytes);
    std::string id;
    id.reserve(2 + 2 * kUuidBytes);
    id += "RQ";
    appendDigits(id, bytes, false);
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
