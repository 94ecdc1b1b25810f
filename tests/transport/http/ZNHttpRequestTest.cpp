/*
 * Checks the two streams of an HTTP request and the data it is built with. The body payload is
 * read through the input stream, while a transport writes the reply through the output stream into
 * a buffer that others can share. A call to resetForResend ties the two together: it rewinds the
 * body and empties the reply, so the same request can be sent again. The closing tests cover
 * header order and the payload helpers.
 */
#include "transport/http/ZNHttpRequest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transport/http/ZNHttpMethod.h"

namespace qrx {
namespace {

std::shared_ptr<ZNHttpRequest> requestWithBody(std::shared_ptr<IZNPayload> body) {
    return makeHttpRequest(ZUri("https://host/path"), ZNHttpMethod::POST, {}, std::nullopt, std::move(body));
}

// Reading 10 bytes in blocks of 4 gives 4, 4, 2 and then 0. The end is reported together with the
// read that takes the last byte, so no extra empty read is needed to discover it.
TEST(ZNHttpRequestBody, IsReadInOrderUpToItsEnd) {
    auto request = requestWithBody(makeStringPayload("0123456789"));
    IZNIStream& body = request->inputStream();
    EXPECT_EQ(body.size(), 10);
    char buffer[4];
    std::string read;
    std::vector<int> counts;
    std::vector<bool> eofs;
    for (int i = 0; i < 4; ++i) {
        const int n = body.read(buffer, 4);
        counts.push_back(n);
        eofs.push_back(body.eof());
        // Appends n bytes and not the whole buffer: after the short third read, the last two
        // places still hold bytes of the second.
        read.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_EQ(counts, (std::vector<int>{4, 4, 2, 0}));
    EXPECT_EQ(eofs, (std::vector<bool>{false, false, true, true}));
    EXPECT_EQ(read, "0123456789");
}

// The first read asks for 8 bytes and gets 3, which uses up the body. After the reset, a read of 2
// must give "ab" again.
TEST(ZNHttpRequestBody, RewoundReadsFromTheStartAgain) {
    auto request = requestWithBody(makeBytePayload({'a', 'b', 'c'}));
    char buffer[8];
    ASSERT_EQ(request->inputStream().read(buffer, 8), 3);
    request->resetForResend();
    EXPECT_FALSE(request->inputStream().eof());
    ASSERT_EQ(request->inputStream().read(buffer, 2), 2);
    EXPECT_EQ(std::string(buffer, 2), "ab");
}

// A null payload behaves like an empty one, so readers need no special case. The untouched 'x'
// shows that a read of nothing leaves the caller's buffer alone.
TEST(ZNHttpRequestBody, AbsentOrEmptyBodyReadsNothing) {
    for (auto body : {std::shared_ptr<IZNPayload>(), makeStringPayload(""), makeBytePayload({})}) {
        auto request = requestWithBody(body);
        char buffer[4] = {'x', 'x', 'x', 'x'};
        EXPECT_EQ(request->inputStream().size(), 0);
        EXPECT_EQ(request->inputStream().read(buffer, 4), 0);
        EXPECT_TRUE(request->inputStream().eof());
        EXPECT_EQ(buffer[0], 'x');
    }
}

TEST(ZNHttpRequestReply, WritesAppendToTheSharedBufferAndResetEmptiesIt) {
    auto request = requestWithBody(nullptr);
    IZNOStream& reply = request->outputStream();
    // Taken before anything is written, and still expected to show later writes, because it is the
    // live buffer and not a snapshot.
    const std::shared_ptr<IZNPayload> view = request->outputStream().payload();
    EXPECT_EQ(view->size(), 0u);
    EXPECT_EQ(reply.write("abc", 3), 3u);
    EXPECT_EQ(reply.write("", 0), 0u);
    EXPECT_EQ(reply.write("de", 2), 2u);
    EXPECT_TRUE(reply.good());
    EXPECT_EQ(std::string(view->data(), view->size()), "abcde");

    // The buffer is emptied in place rather than replaced, so views handed out earlier stay
    // attached. Without the emptying the view would read "abcdesecond".
    request->resetForResend();
    reply.write("second", 6);
    EXPECT_EQ(request->outputStream().payload(), view);
    EXPECT_EQ(std::string(view->data(), view->size()), "second");
}

TEST(ZNHttpRequest, KeepsWhatItWasBuiltWith) {
    ZNHttpHeaders headers{{"X-B", "1"}, {"X-A", "2"}, {"X-B", "3"}, {"X-B", "0"}};
    auto request = makeHttpRequest(ZUri("https://host/path"), 7, headers, std::chrono::milliseconds(1500), nullptr);
    EXPECT_EQ(request->method(), 7);
    ASSERT_TRUE(request->timeout().has_value());
    EXPECT_EQ(request->timeout()->count(), 1500);
    EXPECT_FALSE(requestWithBody(nullptr)->timeout().has_value());

    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // Sorted by name, with the equal "X-B" entries kept in the order given: 1, 3, 0.
    const Pairs expected{{"X-A", "2"}, {"X-B", "1"}, {"X-B", "3"}, {"X-B", "0"}};
    const ZNHttpHeaders copy = request->headers();
    EXPECT_EQ(Pairs(copy.begin(), copy.end()), expected);
}

// Upper case sorts before lower case, so "B" comes first and "b" last; an ordering that ignores
// case would put them side by side. A name that is a prefix of another precedes it.
TEST(ZNHttpHeaders, OrderNamesByteForByte) {
    const ZNHttpHeaders headers{{"b", "1"}, {"Content", "2"}, {"Content-Type", "3"}, {"B", "4"}};
    std::vector<std::string> names;
    for (const auto& entry : headers) names.push_back(entry.first);
    EXPECT_EQ(names, (std::vector<std::string>{"B", "Content", "Content-Type", "b"}));
}

TEST(ZNPayloadHelper, ExposesItsContainer) {
    const auto text = makeStringPayload("json");
    EXPECT_EQ(std::string(text->data(), text->size()), "json");
    // The bytes include a zero, so the size of 2 must come from the container and not from a
    // search for a terminator.
    const auto bytes = makeBytePayload({'\0', '\xff'});
    ASSERT_EQ(bytes->size(), 2u);
    EXPECT_EQ(bytes->data()[1], '\xff');
    // An empty byte payload may have a null data pointer, so users have to go by size().
    EXPECT_EQ(makeBytePayload({})->data(), nullptr);
}

}  // namespace
}  // namespace qrx
