#include "render/surfaces/alpha_level_producer.h"

#include <algorithm>
#include <cmath>

#include "animation/animation_clock.h"

namespace kvr {

namespace {

// The share of the window [start, full] still ahead of `time`. A window
// that ends beyond the largest time (full infinite) gives no number: it
// stands at full level, as before its start.
float window_level(float start, float full, float time) {
    const float level = (full - time) / (full - start);
    return std::isfinite(level) ? level : 1.0f;
}

}  // namespace

AlphaLevelProducer::AlphaLevelProducer(AnimationClock* clock)
    : clock_(clock != nullptr ? clock : AnimationClock::default_clock()) {}

float AlphaLevelProducer::now() const { return clock_->time(); }

void AlphaLevelProducer::add_decal(std::int32_t vertex_count, float lifetime, float start_delay, float fade_in,
                                   float threshold) {
    const float time = now();
    Entry entry;
    entry.end = time + lifetime;
    entry.start = time + start_delay;
    entry.full = time + start_delay + fade_in;
    // A window of no length (fade-in 0) starts at full level.
    entry.level = entry.full > entry.start ? window_level(entry.start, entry.full, time) : 1.0f;
    entry.threshold = threshold;
    entry.vertex_count = vertex_count;
    entries_.push_back(entry);
    total_ += vertex_count;
}

void AlphaLevelProducer::update() {
    const float time = now();
    for (auto entry = entries_.begin(); entry != entries_.end();) {
        if (time >= entry->end) {
            total_ -= entry->vertex_count;
            entry = entries_.erase(entry);
            continue;
        }
        entry->level =
            entry->start < time && time < entry->full ? window_level(entry->start, entry->full, time) : 1.0f;
        ++entry;
    }
}

void AlphaLevelProducer::Geometry::vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) {
    layout.push_back({StreamFormat::float4, StreamUsage::color1});
    vertex_count = owner_.total_;
}

void AlphaLevelProducer::Geometry::write_vertices(void* destination, std::int32_t /*first*/, std::int32_t count) {
    auto* out = static_cast<float*>(destination);
    std::int32_t written = 0;
    for (const Entry& entry : owner_.entries_) {
        const std::int32_t n = std::min(entry.vertex_count, count - written);
        for (std::int32_t i = 0; i < n; ++i) {
            *out++ = 0.0f;
            *out++ = 0.0f;
            *out++ = entry.threshold;
            *out++ = entry.level;
        }
        written += n;
        if (written == count) break;
    }
}

}  // namespace kvr
