// Renderables: what a viewport or the render device draws, and the listener
// lists through which they tell others about changes.
//
// An EventPublisher keeps an ordered list of EventSubscriber pointers and
// calls notify(publisher, code) on each of them in list order; the list's
// length is read again before each call, so subscribers added meanwhile are
// reached. Event codes of renderables: 0 visibility changed, 1 world
// transform recomputed, 2 bounding volume changed.
//
// A Renderable is a publisher with a visible flag (true after construction)
// and the drawing operation render. Its render value is the lighting
// environment (render/lighting.h) that the culling code gives it; null when
// it has none. A copy takes the subscriber list and the flag and starts
// without a render value; assignment takes all three.
//
// Ownership: a publisher does not own its subscribers; a subscriber removes
// itself before it goes. Main thread only. Nothing here throws but what the
// subscribers throw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "script/class.h"
#include "utility/objects/persistent_object.h"

namespace kvr {

class AmbientCubeBlend;
class EventPublisher;
class RenderDevice;

namespace event_code {
inline constexpr std::int32_t visibility_changed = 0;
inline constexpr std::int32_t world_transform_changed = 1;
inline constexpr std::int32_t bounds_changed = 2;
}  // namespace event_code

class EventSubscriber {
public:
    // listens_to_transforms false: the subscriber ignores event 1, so that a
    // publisher with no other listener skips that event (it comes each time
    // a moving object is animated).
    explicit EventSubscriber(bool listens_to_transforms = true) : listens_to_transforms_(listens_to_transforms) {}
    EventSubscriber(const EventSubscriber&) = default;
    EventSubscriber& operator=(const EventSubscriber&) = default;
    virtual ~EventSubscriber() = default;
    virtual void notify(EventPublisher& publisher, std::int32_t code) = 0;

    bool listens_to_transforms() const { return listens_to_transforms_; }

private:
    bool listens_to_transforms_;
};

class EventPublisher {
public:
    static constexpr std::uint32_t class_id = 0x01392443;

    EventPublisher() = default;
    // A copy takes the subscribers listed, not a publish in progress.
    EventPublisher(const EventPublisher& other);
    EventPublisher& operator=(const EventPublisher& other);

    // Appends the subscriber (also when it is listed already).
    void add_subscriber(EventSubscriber* subscriber) {
        subscribers_.push_back(subscriber);
        if (subscriber->listens_to_transforms()) ++transform_listeners_;
    }
    // Removes the first entry of the subscriber: the last entry takes its
    // place. Nothing when it is not listed. While a publish runs, the entry
    // is only emptied, and the gaps are closed so when the publish ends: a
    // subscriber that removes itself (or another) while it is told would
    // otherwise move one not yet told behind the walk.
    void remove_subscriber(EventSubscriber* subscriber);
    // Points the first entry of `old` at `replacement` (a subscriber that
    // moved); appends the replacement when `old` is not listed.
    void replace_subscriber(EventSubscriber* old, EventSubscriber* replacement);
    // Event 1 reaches nobody when no subscriber listens to it.
    void publish(std::int32_t code);

    // Entries emptied by a removal during a publish are null until it ends.
    const std::vector<EventSubscriber*>& subscribers() const { return subscribers_; }
    // How many subscribers listen to event 1.
    std::size_t transform_listeners() const { return transform_listeners_; }

private:
    std::vector<EventSubscriber*> listed() const;
    void close_gaps();

    std::vector<EventSubscriber*> subscribers_;
    // How many entries of subscribers_ listen to event 1.
    std::size_t transform_listeners_ = 0;
    // Publishes running on this publisher (a subscriber may publish again).
    std::uint32_t publishing_ = 0;
    bool has_gaps_ = false;
};

class Renderable : public Class<Renderable, RTTI, EventPublisher> {
public:
    static constexpr std::uint32_t class_id = 0x22e21827;

    Renderable() = default;
    Renderable(const Renderable& other) : Class(other), visible(other.visible) {}
    Renderable& operator=(const Renderable& other) = default;

    // Draws into the device (models queue their render atoms there).
    virtual void render(RenderDevice* device) = 0;

    // Stores the lighting environment (not owned; null for none). Holders
    // of levels or parts pass it on by overriding this.
    virtual void set_render_value(AmbientCubeBlend* environment) { render_value_ = environment; }
    AmbientCubeBlend* render_value() const { return render_value_; }

    // A renderable whose flag is clear is not drawn. Setting it publishes
    // nothing; owners that must tell their subscribers do so themselves.
    bool visible = true;

private:
    AmbientCubeBlend* render_value_ = nullptr;
};

}  // namespace kvr
