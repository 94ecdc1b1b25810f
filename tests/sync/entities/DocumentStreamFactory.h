/*
 * Creates ZSDocument and ZSStream objects wired to the executor, registry, data service and
 * subscriptions of the services it is given, handing each its observer as a weak pointer, so the
 * factory itself keeps no state.
 */
#pragma once

#include <memory>

#include "sync/core/IZSEntityFactory.h"
#include "sync/entities/ZSDocument.h"
#include "sync/entities/ZSStream.h"

namespace qrx::testing {

// Makes the documents and streams the sync client opens in these tests; it
// makes no lists or maps.
class DocumentStreamFactory : public IZSEntityFactory {
public:
    std::shared_ptr<IZSOpenable<IZSDocument>> makeDocument(const ZSEntityServices& services,
                                                           std::weak_ptr<IZSDocumentObserver> observer) override {
        return std::make_shared<ZSDocument>(services.executor, services.registry, services.dataService,
                                            services.subscriptions, std::move(observer));
    }
    // The answer for a list, and for a map below, is a null pointer and not an exception, so a
    // test using this factory has to keep to documents and streams or be ready for null.
    std::shared_ptr<IZSOpenable<IZSList>> makeList(const ZSEntityServices&, std::weak_ptr<IZSListObserver>) override {
        return nullptr;
    }
    std::shared_ptr<IZSOpenable<IZSMap>> makeMap(const ZSEntityServices&, std::weak_ptr<IZSMapObserver>) override {
        return nullptr;
    }
    std::shared_ptr<IZSOpenable<IZSStream>> makeStream(const ZSEntityServices& services,
                                                       std::weak_ptr<IZSStreamObserver> observer) override {
        return std::make_shared<ZSStream>(services.executor, services.registry, services.dataService,
                                          services.subscriptions, std::move(observer));
    }
};

}  // namespace qrx::testing
