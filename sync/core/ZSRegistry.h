#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "sync/core/IZSEntity.h"
#include "sync/core/IZSEntityInstanceObserver.h"
#include "sync/core/IZSEntityLifetimeObserver.h"

namespace qrx {

// One entry per open sync object: its sid and the entity object that stands for
// it. Two opens of one object end with one shared entity, and only the last
// entity object of a sid is told to cancel the subscription. Entities are held
// weakly: they live as long as their owners hold them.
class ZSRegistry : public IZSEntityInstanceObserver, public IZSEntityLifetimeObserver {
public:
    ZSRegistry();

    void onEntityCreated(int, const std::string&) override {}
    void onEntityOpened(int, const std::string&) override {}
    ~ZSRegistry() override;
    bool onEntityDestroyed(const std::string& sid, IZSEntity* entity) override;

    // The entity under which the caller continues: a live entity already
    // registered for the sid (which takes over the new one's state, outside
    // the registry's mutex), else the new one.
    std::shared_ptr<IZSEntity> registerEntity(std::shared_ptr<IZSEntity> entity);
    void clear();

private:
    std::mutex mutex_;
    std::unordered_map<std::string, std::weak_ptr<IZSEntity>> entries_;
};

}  // namespace qrx
