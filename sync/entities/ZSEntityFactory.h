/*
 * Implements the factory interface with one method for each kind of entity, so code that holds the
 * interface can create them without including the concrete classes. It declares no fields: what an
 * entity needs arrives with the call. The observer is passed weakly, so its owner must keep it
 * alive elsewhere.
 */
#pragma once

#include <memory>

#include "sync/core/IZSEntityFactory.h"

namespace qrx {

// Makes the sync client's documents, lists, maps and streams.
class ZSEntityFactory final : public IZSEntityFactory {
public:
    std::shared_ptr<IZSOpenable<IZSDocument>> makeDocument(const ZSEntityServices& services,
                                                           std::weak_ptr<IZSDocumentObserver> observer) override;
    std::shared_ptr<IZSOpenable<IZSList>> makeList(const ZSEntityServices& services,
                                                   std::weak_ptr<IZSListObserver> observer) override;
    std::shared_ptr<IZSOpenable<IZSMap>> makeMap(const ZSEntityServices& services,
                                                 std::weak_ptr<IZSMapObserver> observer) override;
    std::shared_ptr<IZSOpenable<IZSStream>> makeStream(const ZSEntityServices& services,
                                                       std::weak_ptr<IZSStreamObserver> observer) override;
};

}  // namespace qrx
