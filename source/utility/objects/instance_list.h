// The intrusive list of all live instances of one class.
//
// A class T derives from InstanceList<T>; every constructor of T (copies
// included) links the new object at the head of T's one process-wide list,
// so the list runs from the newest instance to the oldest, and the
// destructor unlinks it. The list owns nothing.
//
// walk(f) calls f on every instance, newest first. f may destroy the
// instance it was given or any other one: unlinking moves the walk's cursor
// past the instance it stands on, so the walk goes on with the instances
// still alive. Instances made during a walk are linked at the head, behind
// the cursor, and are not visited. Walks may nest.
//
// Main thread only: the list is unlocked.
#pragma once

#include <cstddef>

namespace kvr {

template <class T>
class InstanceList {
public:
    // The newest live instance, or null.
    static T* head() { return head_ ? static_cast<T*>(head_) : nullptr; }
    // The next older instance, or null.
    T* next_older() const { return next_ ? static_cast<T*>(next_) : nullptr; }

    static std::size_t count() {
        std::size_t n = 0;
        for (const InstanceList* link = head_; link; link = link->next_) ++n;
        return n;
    }

    template <class F>
    static void walk(F&& f) {
        Walk walk{head_, walks_};
        walks_ = &walk;
        struct Pop {
            Walk& walk;
            ~Pop() { walks_ = walk.outer; }
        } pop{walk};
        while (walk.cursor) {
            InstanceList* const current = walk.cursor;
            walk.cursor = current->next_;
            f(*static_cast<T*>(current));
        }
    }

protected:
    InstanceList() { link(); }
    InstanceList(const InstanceList&) { link(); }
    // Assignment copies contents, not list membership.
    InstanceList& operator=(const InstanceList&) { return *this; }
    ~InstanceList() { unlink(); }

private:
    void link() {
        next_ = head_;
        if (head_) head_->previous_ = this;
        head_ = this;
    }
    void unlink() {
        for (Walk* walk = walks_; walk; walk = walk->outer) {
            if (walk->cursor == this) walk->cursor = next_;
        }
        if (previous_) {
            previous_->next_ = next_;
        } else {
            head_ = next_;
        }
        if (next_) next_->previous_ = previous_;
    }

    // A running walk: where it goes next, and the walk it runs inside.
    struct Walk {
        InstanceList* cursor;
        Walk* outer;
    };

    static inline InstanceList* head_ = nullptr;
    static inline Walk* walks_ = nullptr;  // the innermost running walk

    InstanceList* next_ = nullptr;      // older
    InstanceList* previous_ = nullptr;  // newer
};

}  // namespace kvr
