// Feeds arbitrary replies (fuzz/support/replyInput.h) of the messaging service
// to the command-reply readers: parseCommandResult for every result type of
// the get and post forms, and the delete form's reply check. None throws; a
// reply outside 2xx never becomes a success; a value is delivered only for a
// 2xx reply, with its members as the body gives them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "commands/BaseDeleteCommand.h"
#include "commands/ConversationInfo.h"
#include "commands/MessageInfo.h"
#include "commands/ParticipantInfo.h"
#include "commands/UserConversationInfo.h"
#include "commands/UserInfo.h"
#include "commands/parseCommandResult.h"
#include "foundation/constants.h"
#include "fuzz/support/checkedInteger.h"
#include "fuzz/support/outsideJson.h"
#include "fuzz/support/properties.h"
#include "fuzz/support/replyInput.h"

namespace {

using nlohmann::json;
using qrx::CommandRetrier;
using qrx::ZOperationResult;
using qrx::fuzz::checkedInteger;
using qrx::fuzz::require;

// The readers share one command name here, and no checked property depends on it.
const char kName[] = "Fuzz Command";

bool is2xx(int status) { return status >= 200 && status <= 299; }

// The pointer refers into the object, so it is valid only while the parsed body lives. A key that
// is present with a null value still gives a pointer; only an absent key gives nullptr.
const json* member(const json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// Members of the result types, as the body gives them.
void checkValue(const json&, const qrx::ParticipantInfo&) {}
// Nothing is compared for these two types; the overloads exist so that checkParse can call
// checkValue for every result type.
void checkValue(const json&, const qrx::UserInfo&) {}

// A missing "index" makes at() throw. Nothing here catches it, so a value delivered without an
// index also ends the run.
void checkValue(const json& body, const qrx::MessageInfo& info) {
    // Message indexes are 64-bit.
    const std::optional<int64_t> index = checkedInteger<int64_t>(body.at("index"));
    // Must come before the dereference below, which needs a held integer.
    require(index.has_value(), "an index beyond 64 bits is refused");
    require(info.index == *index, "the index is the body's");
}

void checkValue(const json& body, const qrx::ConversationInfo& info) {
    require(info.syncObjectName == body.at("sync_objects").at("conversation").get<std::string>(),
            "the sync object is the body's");
    const json* sid = member(body, "sid");
    // The second key counts only when "sid" is absent. A "sid" that is present but not a string
    // makes get throw instead of falling back, and with neither key the sid must be empty.
    if (!sid) sid = member(body, "conversation_sid");
    require(info.sid == (sid ? sid->get<std::string>() : std::string()), "the sid is the body's");
}

void checkValue(const json& body, const qrx::UserConversationInfo& info) {
    // The cast picks the ConversationInfo overload; without it this function would call itself
    // without end.
    checkValue(body, static_cast<const qrx::ConversationInfo&>(info));
    const json* count = member(body, qrx::counter_keys::kUnreadMessagesCount.c_str());
    // A float such as 3.0 is not an integer to the library, so it must leave the count unset, as
    // an absent member does.
    if (!count || !count->is_number_integer()) {
        require(!info.unreadMessagesCount, "a count only from an integer");
        return;
    }
    // For 2147483648 the conversion gives nothing, so the info must hold no count; for 7 it must
    // hold exactly 7.
    const std::optional<int32_t> expected = checkedInteger<int32_t>(*count);
    require(expected || !info.unreadMessagesCount, "a count beyond 32 bits is refused");
    if (expected) require(info.unreadMessagesCount == expected, "the count is the body's");
}

// Runs one reply through both steps, parseCommandResult and then requireValue, and checks the
// result after each. The member comparison comes last, once a value, a 2xx status and an object
// body are established.
template <typename R>
void checkParse(const CommandRetrier::Result& transport, int status, const std::optional<json>& body) {
    const ZOperationResult<std::shared_ptr<R>> parsed = qrx::parseCommandResult<R>(kName, transport);
    const ZOperationResult<std::shared_ptr<R>> delivered = qrx::requireValue(parsed);
    // The conflict record of a 202 reply is the recovery's to take; any other
    // record that passes the success rule means the reply succeeded.
    require(is2xx(status) || !parsed.isSuccessful(), "a reply outside 2xx never passes as a success");
    require(is2xx(status) || !delivered.isSuccessful(), "a reply outside 2xx is never delivered as a success");
    require(delivered.isSuccessful() == static_cast<bool>(delivered.value), "a success is delivered with a value");
    // Shared pointers compare by address, so requireValue must hand on the same object, not an
    // equal copy.
    require(!parsed.value || parsed.value == delivered.value, "the value is delivered as parsed");
    if (!delivered.value) return;
    require(is2xx(status), "a value only from a 2xx reply");
    // The status is 0 here even for a 200 reply, unlike the delete form, which keeps the reply's
    // status.
    require(delivered.status == 0 && delivered.code == 0 && delivered.message.empty() && !delivered.cause,
            "a success carries no error");
    // checkValue dereferences the body and looks up its keys, so this has to hold first.
    require(body && body->is_object(), "a value only from a JSON object");
    checkValue(*body, *delivered.value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const qrx::fuzz::ReplyInput reply =
        qrx::fuzz::readReplyInput(std::string_view(reinterpret_cast<const char*>(data), size));
    // An absent body and a text the parser refuses both end as nullopt, for which no reader may
    // deliver a value.
    const std::optional<json> body = reply.body ? qrx::fuzz::parseOutsideJson(*reply.body) : std::nullopt;
    const CommandRetrier::Result transport(qrx::fuzz::makeResponse(reply));

    checkParse<qrx::ParticipantInfo>(transport, reply.status, body);
    checkParse<qrx::UserInfo>(transport, reply.status, body);
    checkParse<qrx::ConversationInfo>(transport, reply.status, body);
    checkParse<qrx::UserConversationInfo>(transport, reply.status, body);
    checkParse<qrx::MessageInfo>(transport, reply.status, body);

    const ZOperationResult<void> deleted = qrx::BaseDeleteCommand::checkReply(kName, transport);
    if (!is2xx(reply.status) && body && body->is_object()) {
        const json* status = member(*body, "status");
        // The parser stores non-negative integers as unsigned, so this selects those too large for
        // int32_t.
        if (status && status->is_number_unsigned() && !checkedInteger<int32_t>(*status)) {
            // The cast keeps the low 32 bits: 4294967496 is 2^32 + 200 and would come out as 200,
            // so the reader must not report 200 for it.
            require(deleted.status != static_cast<int32_t>(status->get<uint64_t>()),
                              "an error record's status beyond 32 bits does not alias another");
        }
    }
    require(is2xx(reply.status) || !deleted.isSuccessful(), "a delete reply outside 2xx never succeeds");
    // The body plays no part here: a 2xx delete reply succeeds whatever it carries.
    if (is2xx(reply.status)) {
        require(deleted.isSuccessful() && deleted.status == reply.status && deleted.message == reply.statusText,
                "a 2xx delete reply succeeds with its status");
    }
    return 0;
}
