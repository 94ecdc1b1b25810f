#pragma once

#include <memory>

#include "transport/http/IZNHttpTransport.h"
#include "transport/plexwire/IObserver.h"

namespace qrx::plexwire {

// A transport whose connection events can be observed.
class IPlexwire : public IZNHttpTransport {
public:
    // Observers are held weakly; a new one is told the current connection state
    // before addObserver returns.
    virtual void addObserver(std::weak_ptr<IObserver> observer) = 0;
    virtual void removeObserver(std::weak_ptr<IObserver> observer) = 0;
};

}  // namespace qrx::plexwire
