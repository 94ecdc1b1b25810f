#pragma once

#include <memory>

#include "foundation/AbstractExecutor.h"
#include "sync/core/IZSActivityExecutor.h"
#include "sync/core/IZSDocumentObserver.h"
#include "sync/core/IZSEntityLifetimeObserver.h"
#include "sync/core/IZSListObserver.h"
#include "sync/core/IZSMapObserver.h"
#include "sync/core/IZSOpenable.h"
#include "sync/core/IZSStreamObserver.h"
#include "sync/core/IZSSubscriptions.h"

namespace qrx {

// What the sync client hands every entity it makes.
struct ZSEntityServices {
    std::weak_ptr<AbstractExecutor> executor;
    std::shared_ptr<IZSEntityLifetimeObserver> registry;
    std::shared_ptr<IZSActivityExecutor> dataService;
    std::weak_ptr<IZSSubscriptions> subscriptions;
};

// Makes the entities that the sync client opens. The entity classes live
// above the sync core, so the client is given their constructors. Each made
// object is the entity itself: an IZSEntity, a ZSSubscribable and the
// ZSListenable of its observer type besides the interface returned.
class IZSEntityFactory {
public:
    virtual std::shared_ptr<IZSOpenable<IZSDocument>> makeDocument(const ZSEntityServices& services,
                                                                   std::weak_ptr<IZSDocumentObserver> observer) = 0;
    virtual std::shared_ptr<IZSOpenable<IZSList>> makeList(const ZSEntityServices& services,
                                                           std::weak_ptr<IZSListObserver> observer) = 0;
    virtual std::shared_ptr<IZSOpenable<IZSMap>> makeMap(const ZSEntityServices& services,
                                                         std::weak_ptr<IZSMapObserver> observer) = 0;
    virtual std::shared_ptr<IZSOpenable<IZSStream>> makeStream(const ZSEntityServices& services,
                                                               std::weak_ptr<IZSStreamObserver> observer) = 0;
    virtual ~IZSEntityFactory() = default;
};

}  // namespace qrx
