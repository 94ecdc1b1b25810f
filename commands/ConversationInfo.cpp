/*
 * Reads a conversation's sync object name and sid from a service reply.
 */
#include "commands/ConversationInfo.h"

namespace qrx {
namespace {

std::string sidOf(const nlohmann::json& object) {
    // When both keys are present "sid" wins, and a null there raises instead of falling through.
    if (object.contains("sid")) return object.at("sid").get<std::string>();
    if (object.contains("conversation_sid")) return object.at("conversation_sid").get<std::string>();
    return {};
}

}  // namespace

ConversationInfo::ConversationInfo(const nlohmann::json& object)
    : syncObjectName(object.at("sync_objects").at("conversation").get<std::string>()), sid(sidOf(object)) {}

}  // namespace qrx
