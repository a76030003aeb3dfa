// Reference counting with a per-frame deferred release.
//
// A ReferenceCounted object starts with one reference, and that reference
// belongs to the process-wide deferred release list: code may create a
// packet, hand it to several holders and forget it. A holder that keeps an
// object past the current frame retains it and releases it when it lets go
// (Ref<T> does both). At the end of every frame the application calls
// release_all on the list, which destroys whatever nobody retained.
//
// Objects live on the heap only; release deletes the object when its count
// falls to 0 or below. Main thread only: the count is a plain integer.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace kvr {

class ReferenceCounted {
public:
    using ReleaseList = std::vector<ReferenceCounted*>;

    // Count 1, owned by the deferred release list.
    ReferenceCounted() { autorelease(this); }
    ReferenceCounted(const ReferenceCounted&) = delete;
    ReferenceCounted& operator=(const ReferenceCounted&) = delete;
    virtual ~ReferenceCounted() = default;

    void retain() { ++reference_count_; }
    void release() {
        if (--reference_count_ <= 0) delete this;
    }
    std::int32_t reference_count() const { return reference_count_; }

    // Hands one reference that the caller owns to the deferred release list.
    static void autorelease(ReferenceCounted* object);
    // The process-wide list; made on first use, never destroyed.
    static ReleaseList& deferred_release_list();
    // Empties the list, then releases each object that was in it once.
    // Objects listed while this runs wait for the next call.
    static void release_all(ReleaseList& list);

private:
    std::int32_t reference_count_ = 1;
};

// A holder's reference: retains on taking an object, releases on letting go.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(T* object) : object_(object) {  // NOLINT: implicit by design
        if (object_) object_->retain();
    }
    Ref(const Ref& other) : Ref(other.object_) {}
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~Ref() {
        if (object_) object_->release();
    }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }

    // Lets go without releasing: the reference goes to the deferred release
    // list, so the object outlives the current frame's work.
    void autorelease() {
        if (object_) ReferenceCounted::autorelease(std::exchange(object_, nullptr));
    }

private:
    T* object_ = nullptr;
};

}  // namespace kvr
