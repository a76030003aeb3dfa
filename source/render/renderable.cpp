#include "render/renderable.h"

#include <algorithm>

namespace kvr {

void EventPublisher::remove_subscriber(EventSubscriber* subscriber) {
    const auto found = std::find(subscribers_.begin(), subscribers_.end(), subscriber);
    if (found == subscribers_.end()) return;
    *found = subscribers_.back();
    subscribers_.pop_back();
}

void EventPublisher::replace_subscriber(EventSubscriber* old, EventSubscriber* replacement) {
    const auto found = std::find(subscribers_.begin(), subscribers_.end(), old);
    if (found == subscribers_.end()) {
        subscribers_.push_back(replacement);
    } else {
        *found = replacement;
    }
}

void EventPublisher::publish(std::int32_t code) {
    // By index: a subscriber may add subscribers while it is told.
    for (std::size_t i = 0; i < subscribers_.size(); ++i) subscribers_[i]->notify(*this, code);
}

}  // namespace kvr
