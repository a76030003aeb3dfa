#include "render/renderable.h"

#include <algorithm>

namespace kvr {

EventPublisher::EventPublisher(const EventPublisher& other)
    : subscribers_(other.listed()), transform_listeners_(other.transform_listeners_) {}

EventPublisher& EventPublisher::operator=(const EventPublisher& other) {
    if (this == &other) return *this;
    subscribers_ = other.listed();
    transform_listeners_ = other.transform_listeners_;
    has_gaps_ = false;
    return *this;
}

std::vector<EventSubscriber*> EventPublisher::listed() const {
    std::vector<EventSubscriber*> listed = subscribers_;
    if (has_gaps_) std::erase(listed, nullptr);
    return listed;
}

void EventPublisher::remove_subscriber(EventSubscriber* subscriber) {
    if (subscriber == nullptr) return;
    const auto found = std::find(subscribers_.begin(), subscribers_.end(), subscriber);
    if (found == subscribers_.end()) return;
    if (subscriber->listens_to_transforms()) --transform_listeners_;
    if (publishing_ != 0) {
        *found = nullptr;
        has_gaps_ = true;
        return;
    }
    *found = subscribers_.back();
    subscribers_.pop_back();
}

// Each gap, from the first, takes the last entry, as a removal then would.
void EventPublisher::close_gaps() {
    has_gaps_ = false;
    for (std::size_t i = 0; i < subscribers_.size(); ++i) {
        while (!subscribers_.empty() && subscribers_.back() == nullptr) subscribers_.pop_back();
        if (i >= subscribers_.size()) break;
        if (subscribers_[i] != nullptr) continue;
        subscribers_[i] = subscribers_.back();
        subscribers_.pop_back();
    }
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
    struct Running {
        EventPublisher& publisher;
        explicit Running(EventPublisher& p) : publisher(p) { ++publisher.publishing_; }
        ~Running() {
            if (--publisher.publishing_ == 0 && publisher.has_gaps_) publisher.close_gaps();
        }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;
    } running(*this);
    // By index: a subscriber may add subscribers while it is told.
    for (std::size_t i = 0; i < subscribers_.size(); ++i) {
        if (EventSubscriber* subscriber = subscribers_[i]) subscriber->notify(*this, code);
    }
}

}  // namespace kvr
