#pragma once

#include <cstdint>
#include <string>

namespace qrx {

// A random version-4 UUID: 36 lower-case characters grouped 8-4-4-4-12.
// Throws boost::uuids::entropy_error when the random device cannot be read.
std::string generateUuid();

// "RQ" and the 32 hexadecimal digits of a version-4 UUID (34 characters), its
// bits from drawRandom: a request pays no system call for its id.
std::string generateRequestId();

// 64 bits from the process's generator, seeded once from the random device:
// for ids that must differ and for retry jitter, never for secrets. Any thread.
uint64_t drawRandom();

// Starts the process's generator again from the seed, so that a seeded
// simulation draws the same request ids and jitter on every run.
void reseedRandom(uint64_t seed);

// Appends the 32 hexadecimal digits of a new random version-4 UUID, without dashes.
void appendUuidHex(std::string& out);

// n characters of [0-9a-zA-Z] from a pseudo-random generator: tells objects apart
// in the log, never used where the value must be unguessable. Empty for n <= 0.
std::string generateRandomString(int32_t length);

}  // namespace qrx
