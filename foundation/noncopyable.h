#pragma once

namespace qrx {

// Empty base that forbids copying.
class noncopyable {
protected:
    noncopyable() = default;
    ~noncopyable() = default;

public:
    noncopyable(const noncopyable&) = delete;
    noncopyable& operator=(const noncopyable&) = delete;
};

// Empty base that forbids copying and moving.
class nonmovable : public noncopyable {
protected:
    nonmovable() = default;
    ~nonmovable() = default;

public:
    nonmovable(nonmovable&&) = delete;
    nonmovable& operator=(nonmovable&&) = delete;
};

}  // namespace qrx
