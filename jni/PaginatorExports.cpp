// The natives of Paginator: the page request its context carries, run and freed.
// Nothing in the library makes such a context, so a Paginator's handle is normally 0.
#include "jni/PaginatorExports.h"

#include "jni/accessors.h"
#include "jni/contexts.h"
#include "jni/nativeHandles.h"

extern "C" {

using namespace chat;

JNIEXPORT void JNICALL Java_com_zelkor_conversations_Paginator_nativeRequestNextPage(JNIEnv* env, jobject thiz,
                                                                                     jstring pageToken,
                                                                                     jint pageSize,
                                                                                     jobject listener) {
    PaginatorContext* request = getPaginatorContextFromNativeHandle(env, thiz);
    if (!request) return logDetectedNull(qrx::LogLevel::Error, component::kPaginator, __func__, "paginatorContext");
    (*request)(env, pageToken, pageSize, listener);
}

JNIEXPORT void JNICALL Java_com_zelkor_conversations_Paginator_nativeDispose(JNIEnv* env, jobject thiz) {
    deleteContext(getPaginatorContextFromNativeHandle(env, thiz), component::kPaginator, __func__);
}

}  // extern "C"
