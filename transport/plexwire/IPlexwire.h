#pragma once

#include <memory>

#include "transport/http/IZNHttpTransport.h"
#include "transport/plexwire/IObserver.h"

namespace qrx::plexwire {

// A transport whose connection events can be observed.
class IPlexwire : public IZNHttpTransport {
public:
    // Observers are held weakly; a new one is told the current connection state
    // soon after, on the thread and in the order of the events.
    virtual void addObserver(std::weak_ptr<IObserver> observer) = 0;
    virtual void removeObserver(std::weak_ptr<IObserver> observer) = 0;
};

}  // namespace qrx::plexwire
