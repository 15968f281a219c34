#pragma once
#include <memory>
#include <utility>

namespace plat::msg {

// Data a posted message owns: released exactly once, by the handler that
// takes it or, when the message is dropped (its target is gone, or the
// target is destroyed with the message still queued), by the message itself.
class Payload {
public:
    using Releaser = void (*)(void*);

    Payload() = default;
    Payload(void* data, Releaser release) : data_(data), release_(release) {}
    template <class T>
    static Payload Of(std::unique_ptr<T> object) {
        return Payload(object.release(), [](void* p) { delete static_cast<T*>(p); });
    }
    ~Payload() { Reset(); }
    Payload(Payload&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), release_(std::exchange(other.release_, nullptr)) {}
    Payload& operator=(Payload&& other) noexcept {
        if (this != &other) {
            Reset();
            data_ = std::exchange(other.data_, nullptr);
            release_ = std::exchange(other.release_, nullptr);
        }
        return *this;
    }
    Payload(const Payload&) = delete;
    Payload& operator=(const Payload&) = delete;

    void* Get() const { return data_; }
    template <class T>
    T* As() const { return static_cast<T*>(data_); }
    explicit operator bool() const { return data_ != nullptr; }
    // Hands the data to the caller, who must free it as Of's type would.
    void* Release() {
        release_ = nullptr;
        return std::exchange(data_, nullptr);
    }
    void Reset() {
        if (data_ && release_) release_(data_);
        data_ = nullptr;
        release_ = nullptr;
    }

private:
    void* data_ = nullptr;
    Releaser release_ = nullptr;
};

}  // namespace plat::msg
