#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/tessel/TesselRouter.h"
#include "tests/support/tessel/tesselWire.h"

namespace qrx::testing {

enum class TesselValueType { Any, Text, Integer, IntegerOrNull, Array, Object, TextList };

// A key a request's JSON body may carry, and its type.
struct TesselBodyKey {
    const char* name;
    TesselValueType type;
    bool required;
};

// What the service accepts of a request; each departure is one text in the
// failures, for the test to report. The service still answers what it can.
class TesselRequestChecker {
public:
    // "Zelkor-Request-Id" of "RQ" and 32 lower-case hexadecimal digits, and
    // the JSON content type, which GET and DELETE carry too.
    static void checkHeaders(const TesselRequest& request, std::vector<std::string>& failures);

    // The method, the body and the query parameters the route allows, and
    // "If-Match" only on a write that may carry it. A body, none on GET and
    // DELETE, is a JSON object of the keys the request may carry, each of its
    // type; it is parsed into `body` (an empty object when there is none or it
    // does not parse). False when the service cannot serve the request at all.
    static bool checkRoute(const TesselRequest& request, const TesselRoute& route, nlohmann::json& body,
                           std::vector<std::string>& failures);

    // The body of the request `subject` names is a JSON object of those keys,
    // each of its type, with the required ones; parsed into `body` when it is
    // an object (left as it is otherwise).
    static void checkJsonBody(const std::string& subject, const std::string& text,
                              const std::vector<TesselBodyKey>& keys, nlohmann::json& body,
                              std::vector<std::string>& failures);
    // Every query parameter is one of `params`.
    static void checkParams(const std::string& subject, const TesselQuery& query,
                            const std::vector<const char*>& params, std::vector<std::string>& failures);

    // Whether the text is the If-Match value of a revision: the revision in double quotes.
    static bool isIfMatchValue(const std::string& value);
};

}  // namespace qrx::testing
