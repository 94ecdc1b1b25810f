#include "sync/core/ZSRegistry.h"

namespace qrx {

ZSRegistry::ZSRegistry() { entries_.max_load_factor(1.0f); }

ZSRegistry::~ZSRegistry() = default;

std::shared_ptr<IZSEntity> ZSRegistry::registerEntity(std::shared_ptr<IZSEntity> entity) {
    std::shared_ptr<IZSEntity> live;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::string& sid = entity->getSid();
        auto found = entries_.find(sid);
        if (found == entries_.end()) {
            entries_.emplace(sid, entity);
            return entity;
        }
        live = found->second.lock();
        if (!live) {
            found->second = entity;
            return entity;
        }
    }
    // Outside the registry mutex: entity destructors take their own mutex and
    // then this one, so calling into an entity with it held would order the
    // two both ways. Held here, the live entity is not in its destructor.
    live->updateFrom(entity);
    return live;
}

bool ZSRegistry::onEntityDestroyed(const std::string& sid, IZSEntity* entity) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = entries_.find(sid);
    if (found == entries_.end()) return false;
    // A live entry of another object means a newer registration took the sid
    // over; its subscription must stay.
    std::shared_ptr<IZSEntity> stored = found->second.lock();
    if (stored && stored.get() != entity) return false;
    entries_.erase(found);
    return true;
}

void ZSRegistry::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
}

}  // namespace qrx
