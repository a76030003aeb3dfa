#include "game/cameras/camera_handlers.h"

#include "script/registry.h"

const CameraKind* CameraHandlers::kind_of(std::uint32_t kind) const {
    for (const auto& [word, entry] : kinds) {
        if (entry.kind == kind) return &entry;
    }
    return nullptr;
}

CameraHandlers& camera_handlers() { return kvr::Registry::instance().handlers<CameraHandlers>(); }
