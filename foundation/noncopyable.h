#pragma once

namespace qrx {

// Base for objects with identity: copying one would duplicate a resource or a
// registration that must stay unique.
class noncopyable {
protected:
    noncopyable() = default;
    ~noncopyable() = default;

public:
    noncopyable(const noncopyable&) = delete;
    noncopyable& operator=(const noncopyable&) = delete;
};

// Base for objects whose address is handed out (to callbacks, to other threads),
// so that they may not be moved either.
class nonmovable : public noncopyable {
protected:
    nonmovable() = default;
    ~nonmovable() = default;

public:
    nonmovable(nonmovable&&) = delete;
    nonmovable& operator=(nonmovable&&) = delete;
};

}  // namespace qrx
