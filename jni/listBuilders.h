/*
 * Builds Java lists from core containers by handing each element to the cache that keeps its kind
 * of wrapper. The channel, member and user builders take that cache from the client context, the
 * message builder from the conversation's context.
 */
#pragma once

#include <jni.h>

#include <memory>

#include "jni/ClientContext.h"
#include "jni/contexts.h"
#include "jni/converters.h"

// ArrayLists of core objects, each element its cached Java wrapper.
namespace chat {

template <typename Container, typename Entity>
jobject arrayListOfWrappers(JNIEnv* env, const Container& container, EntityCache<Entity>& cache,
                            ClientContext* clientContext) {
    return arrayListFromList(env, container, [&](JNIEnv*, const std::shared_ptr<Entity>& entity) {
        // Entity is deduced from the cache, so a container of another entity type does not
        // compile.
        return cache.getOrCreate(entity, clientContext);
    });
}

template <typename Container>
jobject arrayListFromChannelList(JNIEnv* env, const Container& channels, ClientContext* clientContext) {
    return arrayListOfWrappers(env, channels, clientContext->conversationCache, clientContext);
}

template <typename Container>
jobject arrayListFromMemberList(JNIEnv* env, const Container& members, ClientContext* clientContext) {
    return arrayListOfWrappers(env, members, clientContext->participantCache, clientContext);
}

template <typename Container>
jobject arrayListFromUserList(JNIEnv* env, const Container& users, ClientContext* clientContext) {
    return arrayListOfWrappers(env, users, clientContext->userCache, clientContext);
}

// Messages are cached per conversation.
template <typename Container>
jobject arrayListFromMessagesList(JNIEnv* env, const Container& messages, ChannelContext* channelContext) {
    // The messages must all belong to this conversation. For a list that mixes conversations, the
    // overload taking a ClientContext finds the context of each message.
    return arrayListOfWrappers(env, messages, channelContext->messageCache, channelContext->clientContext);
}

}  // namespace chat
