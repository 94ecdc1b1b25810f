/*
 * Maps a numeric method code to a string literal, so callers never free the result.
 */
#include "transport/http/ZNHttpMethod.h"

namespace qrx {

const char* httpMethodName(int16_t method) {
    switch (method) {
        case POST: return "POST";
        case GET: return "GET";
        case PUT: return "PUT";
        case DELETE: return "DELETE";
        default: return "";
    }
}

}  // namespace qrx
