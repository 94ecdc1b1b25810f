/*
 * Builds the four kinds of synchronised entity through one shared template, so each is given the
 * same executor, registry, data service and subscriptions. The caller gets the new entity as an
 * openable interface and not as its concrete class. Nothing here opens it.
 */
#include "sync/entities/ZSEntityFactory.h"

#include <utility>

#include "sync/entities/ZSDocument.h"
#include "sync/entities/ZSList.h"
#include "sync/entities/ZSMap.h"
#include "sync/entities/ZSStream.h"

namespace qrx {
namespace {

// Callers name Entity, while Observer is deduced from the weak pointer. The constructor of Entity
// must accept these five arguments in this order, or the call does not compile.
template <typename Entity, typename Observer>
std::shared_ptr<Entity> make(const ZSEntityServices& services, std::weak_ptr<Observer> observer) {
    return std::make_shared<Entity>(services.executor, services.registry, services.dataService, services.subscriptions,
                                    std::move(observer));
}

}  // namespace

std::shared_ptr<IZSOpenable<IZSDocument>> ZSEntityFactory::makeDocument(const ZSEntityServices& services,
                                                                        std::weak_ptr<IZSDocumentObserver> observer) {
    // The pointer to the concrete class converts to the interface pointer on return, and both
    // share one reference count.
    return make<ZSDocument>(services, std::move(observer));
}

std::shared_ptr<IZSOpenable<IZSList>> ZSEntityFactory::makeList(const ZSEntityServices& services,
                                                                std::weak_ptr<IZSListObserver> observer) {
    return make<ZSList>(services, std::move(observer));
}

std::shared_ptr<IZSOpenable<IZSMap>> ZSEntityFactory::makeMap(const ZSEntityServices& services,
                                                              std::weak_ptr<IZSMapObserver> observer) {
    return make<ZSMap>(services, std::move(observer));
}

std::shared_ptr<IZSOpenable<IZSStream>> ZSEntityFactory::makeStream(const ZSEntityServices& services,
                                                                    std::weak_ptr<IZSStreamObserver> observer) {
    return make<ZSStream>(services, std::move(observer));
}

}  // namespace qrx
