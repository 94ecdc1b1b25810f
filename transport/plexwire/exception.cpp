#include "transport/plexwire/exception.h"

#include <boost/exception/get_error_info.hpp>

namespace qrx::plexwire {

std::ostream& operator<<(std::ostream& stream, Error error) {
    return stream << static_cast<int32_t>(error);
}

const char* exception::what() const noexcept {
    const std::string* message = boost::get_error_info<PlexwireMessageInfo>(*this);
    return message ? message->c_str() : "qrx::plexwire::exception";
}

}  // namespace qrx::plexwire
