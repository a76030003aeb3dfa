#include "render/renderable.h"

#include <algorithm>

namespace kvr {

void EventPublisher::remove_subscriber(EventSubscriber* subscriber) {
    const auto found = std::find(subscribers_.begin(), subscribers_.end(), subscriber);
    if (found == subscribers_.end()) return;
    if (subscriber->listens_to_transforms()) --transform_listeners_;
    *found = subscribers_.back();
    subscribers_.pop_back();
}

void EventPublisher::replace_subscriber(EventSubscriber* old, EventSubscriber* replacement) {
    const auto found = std::find(subscribers_.begin(), subscribers_.end(), old);
    if (found == subscribers_.end()) {
        subscribers_.push_back(replacement);
    } else {
        if (old->listens_to_transforms()) --transform_listeners_;
        *found = replacement;
    }
    if (replacement->listens_to_transforms()) ++transform_listeners_;
}

void EventPublisher::publish(std::int32_t code) {
    if (code == event_code::world_transform_changed && transform_listeners_ == 0) return;
    // By index: a subscriber may add subscribers while it is told.
    for (std::size_t i = 0; i < subscribers_.size(); ++i) subscribers_[i]->notify(*this, code);
}

}  // namespace kvr
