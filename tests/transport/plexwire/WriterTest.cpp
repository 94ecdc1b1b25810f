/*
 * Pins down, byte for byte, the frame that writeFrame makes from a grant, an id and an HTTP
 * request: a first line with the header's length, a JSON header, and the body if there is one.
 * Most tests build a request through the helpers and compare text, while two small classes stand
 * in for a request whose stream delivers less than it claims. The body is taken from the request's
 * stream at its current position, so the order of reading, writing and rewinding matters in the
 * later tests. The last test passes a written frame to parseFrame to show that both sides agree on
 * the format.
 */
#include "transport/plexwire/Writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <string>

#include "transport/http/ZNHttpMethod.h"
#include "transport/http/ZNHttpRequest.h"
#include "transport/plexwire/Parser.h"

namespace qrx::plexwire {
namespace {

// The id is 34 characters long and is part of the header whose size of 169 is checked below, so
// another length changes that number.
const std::string kId = "RQ0123456789abcdef0123456789abcdef";
const std::string kGrant = "vorta_relays";

// Copies by range, not as a C string, so zero bytes in a body are kept and can be compared.
std::string text(const std::shared_ptr<std::vector<char>>& frame) {
    return std::string(frame->begin(), frame->end());
}

// The number in the first line counts the header alone, without the CR LF that follows it. A body
// gets its own closing CR LF, and an empty body adds nothing at all, not even that line end.
std::string frameOf(const std::string& header, const std::string& body = {}) {
    std::string frame = "PLEXWIRE V3.0 " + std::to_string(header.size()) + "\r\n" + header + "\r\n";
    if (!body.empty()) frame += body + "\r\n";
    return frame;
}

// Each call makes a new request, so the body stream has not been read yet. Tests that write the
// same request twice have to call writeFrame themselves.
std::string write(const std::string& url, int16_t method, ZNHttpHeaders headers = {},
                  std::shared_ptr<IZNPayload> body = nullptr) {
    auto request = makeHttpRequest(ZUri(url), method, std::move(headers), std::nullopt, std::move(body));
    return text(writeFrame(kGrant, kId, request));
}

// The http_request member of the frame's header, as text.
std::string httpRequestOf(const std::string& frame) {
    // The header starts 2 bytes after the first CR, and the next CR LF ends it. That search is
    // sound because JSON escapes line breaks inside strings, so a raw CR LF can't occur within the
    // compact header.
    const size_t start = frame.find("\r\n") + 2;
    const auto header = nlohmann::json::parse(frame.substr(start, frame.find("\r\n", start) - start));
    return header.at("http_request").dump();
}

TEST(WriteFrame, GetWithoutBodyIsHeaderLineAndHeaderOnly) {
    const std::string header =
        "{\"active_grant\":\"vorta_relays\",\"http_request\":{\"host\":\"H\",\"method\":\"GET\","
        "\"path\":\"/Client/v2/Configuration\"},\"id\":\"" + kId + "\",\"method\":\"message\"}";
    // Ties the hand-written header to the literal 169 in the expected frame, so a changed header
    // fails here first with a clear reason.
    ASSERT_EQ(header.size(), 169u);
    EXPECT_EQ(write("https://H/Client/v2/Configuration", ZNHttpMethod::GET),
              "PLEXWIRE V3.0 169\r\n" + header + "\r\n");
}

// The lower-case name is still recognised as the content type, and it is sent on in the spelling
// it was given. The size of 2 counts "hi" without the closing CR LF.
TEST(WriteFrame, PostWithBodyTakesThePayloadTypeFromAnyCaseOfContentType) {
    const std::string frame = write("https://api.host:8443/v1/Items", ZNHttpMethod::POST,
                                    {{"content-type", "text/plain"}}, makeStringPayload("hi"));
    EXPECT_EQ(frame, frameOf("{\"active_grant\":\"vorta_relays\",\"http_request\":{\"headers\":{\"content-type\":"
                             "\"text/plain\"},\"host\":\"api.host\",\"method\":\"POST\",\"path\":\"/v1/Items\"},"
                             "\"id\":\"" + kId + "\",\"method\":\"message\",\"payload_size\":2,"
                             "\"payload_type\":\"text/plain\"}",
                             "hi"));
}

// The size decides whether there is a payload, not the content: a single zero byte is sent as a
// body of size 1, while an empty payload object is treated like no body.
TEST(WriteFrame, OneByteBodyDefaultsToJsonAndEmptyBodyHasNoPayloadMembers) {
    const std::string one = write("https://h/p", ZNHttpMethod::PUT, {{"X-Other", "1"}}, makeBytePayload({'\0'}));
    EXPECT_THAT(one, ::testing::HasSubstr("\"payload_size\":1,\"payload_type\":\"application/json\"}\r\n"));
    // The length of 3 is given because the string would otherwise end at the leading zero byte.
    EXPECT_EQ(one.substr(one.size() - 3), std::string("\0\r\n", 3));

    const std::string empty = write("https://h/p", ZNHttpMethod::PUT, {}, makeStringPayload(""));
    // The bare word covers both payload_size and payload_type, so neither may appear.
    EXPECT_THAT(empty, ::testing::Not(::testing::HasSubstr("payload")));
    EXPECT_EQ(empty.substr(empty.size() - 3), "}\r\n");
}

// Header order here is byte order, in which upper case sorts before lower case. "CONTENT-TYPE"
// therefore comes first and its value "a" wins, although it was inserted last.
TEST(WriteFrame, FirstContentTypeInHeaderOrderWins) {
    const std::string frame = write("https://h/p", ZNHttpMethod::POST,
                                    {{"content-type", "c"}, {"Content-Type", "b"}, {"CONTENT-TYPE", "a"}},
                                    makeStringPayload("x"));
    EXPECT_THAT(frame, ::testing::HasSubstr("\"payload_type\":\"a\""));
}

// A name that occurs once stays a plain string, as "b" does. The values of "a" are 1 and 3 from
// the URL text, followed by the one added later, and those of "X-N" keep second, first, third
// instead of being sorted.
TEST(WriteFrame, RepeatedNamesBecomeArraysInInsertionOrder) {
    ZUri url("https://h/p?a=1&b=2&a=3");
    url.addQueryParam("a", "x y");
    auto request = makeHttpRequest(url, ZNHttpMethod::DELETE,
                                   {{"X-N", "second"}, {"Accept", "*/*"}, {"X-N", "first"}, {"X-N", "third"}},
                                   std::nullopt, nullptr);
    // Query values go out as the URI holds them, percent-encoded.
    EXPECT_EQ(httpRequestOf(text(writeFrame(kGrant, kId, request))),
              "{\"headers\":{\"Accept\":\"*/*\",\"X-N\":[\"second\",\"first\",\"third\"]},\"host\":\"h\","
              "\"method\":\"DELETE\",\"params\":{\"a\":[\"1\",\"3\",\"x%20y\"],\"b\":\"2\"},\"path\":\"/p\"}");
}

TEST(WriteFrame, MembersAreInByteOrder) {
    const std::string frame = write("https://h/p?z=1&Z=2&_=3", ZNHttpMethod::GET,
                                    {{"b", "1"}, {"a", "2"}, {"B", "3"}, {"~", "4"}});
    EXPECT_EQ(httpRequestOf(frame),
              "{\"headers\":{\"B\":\"3\",\"a\":\"2\",\"b\":\"1\",\"~\":\"4\"},\"host\":\"h\",\"method\":\"GET\","
              "\"params\":{\"Z\":\"2\",\"_\":\"3\",\"z\":\"1\"},\"path\":\"/p\"}");
}

// The host and path members are present even when empty, but params and headers are left out when
// there are none.
TEST(WriteFrame, MissingHostOrPathIsEmpty) {
    EXPECT_EQ(httpRequestOf(write("https://h", ZNHttpMethod::GET)),
              "{\"host\":\"h\",\"method\":\"GET\",\"path\":\"\"}");
    EXPECT_EQ(httpRequestOf(write("/only/path?q=1", ZNHttpMethod::GET)),
              "{\"host\":\"\",\"method\":\"GET\",\"params\":{\"q\":\"1\"},\"path\":\"/only/path\"}");
}

// The search can't match the frame's outer method member, which holds "message", so it finds only
// the one inside http_request.
TEST(WriteFrame, UnknownMethodCodeIsAnEmptyMethod) {
    EXPECT_THAT(write("https://h/p", 7), ::testing::HasSubstr("\"method\":\"\""));
    EXPECT_THAT(write("https://h/p", -1), ::testing::HasSubstr("\"method\":\"\""));
}

TEST(WriteFrame, NonAsciiIsRawUtf8AndSpecialCharactersAreEscaped) {
    const std::string frame = write("https://h/p", ZNHttpMethod::GET,
                                    {{"X-Name", "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac"}, {"X-Q", "a\"b\\c\nd"}});
    EXPECT_THAT(frame, ::testing::HasSubstr("\"X-Name\":\"Gr\xc3\xbc\xc3\x9f \xe2\x82\xac\""));
    EXPECT_THAT(frame, ::testing::HasSubstr("\"X-Q\":\"a\\\"b\\\\c\\nd\""));
}

// Every text of the header comes out exactly as the JSON library's compact
// strict dump writes it: each ASCII byte, the escaped ones included, and raw UTF-8.
TEST(WriteFrame, TextsAreWrittenAsTheJsonDumpWritesThem) {
    std::string everyAscii;
    // Covers all 128 values from 0x00 to 0x7F, including the zero byte, quote, backslash and
    // control characters.
    for (int c = 0; c < 0x80; ++c) everyAscii += static_cast<char>(c);
    const std::string texts[] = {everyAscii, "", "\x7f\"\\/", "\xc3\xbc \xe2\x82\xac \xf0\x9f\x98\x80\n"};
    for (const std::string& t : texts) {
        // The same text serves as header name, header value, grant and id, so each place where a
        // text is written goes through the comparison. The second "z" forces the array form as
        // well.
        auto request = makeHttpRequest(ZUri("https://h/p"), ZNHttpMethod::PUT, {{t, t}, {"z", t}, {"z", "2"}},
                                       std::nullopt, makeStringPayload("b"));
        const std::string frame = text(writeFrame(t, t, request));
        // The library makes an object from a list whose elements are all pairs starting with a
        // string. The inner list of t and "2" holds plain strings, so it stays an array, as
        // repeated headers require.
        nlohmann::json expected = {{"active_grant", t},
                                   {"http_request",
                                    {{"headers", {{t, t}, {"z", {t, "2"}}}}, {"host", "h"}, {"method", "PUT"},
                                     {"path", "/p"}}},
                                   {"id", t},
                                   {"method", "message"},
                                   {"payload_size", 1},
                                   {"payload_type", "application/json"}};
        EXPECT_EQ(frame, frameOf(expected.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict), "b"))
            << ::testing::PrintToString(t);
    }
}

// The byte 0xC3 opens a two-byte sequence, but "(" is no continuation byte. The exception leaves
// before the assignment, so the pointer stays null. The grant is held to the same rule as the
// headers.
TEST(WriteFrame, InvalidUtf8IsRefusedWithoutAFrame) {
    auto request = makeHttpRequest(ZUri("https://h/p"), ZNHttpMethod::GET, {{"X-Bad", "\xc3("}}, std::nullopt,
                                   nullptr);
    std::shared_ptr<std::vector<char>> frame;
    EXPECT_THROW(frame = writeFrame(kGrant, kId, request), nlohmann::json::type_error);
    EXPECT_EQ(frame, nullptr);
    EXPECT_THROW(writeFrame("grant\xff", kId, makeHttpRequest(ZUri("https://h/p"), 1, {}, std::nullopt, nullptr)),
                 nlohmann::json::type_error);
}

TEST(WriteFrame, BodyIsReadFromTheStreamPositionSoAResendMustRewind) {
    auto request = makeHttpRequest(ZUri("https://h/p"), ZNHttpMethod::POST, {}, std::nullopt,
                                   makeStringPayload("abcdef"));
    const std::string first = text(writeFrame(kGrant, kId, request));
    // The last 8 bytes are the 6 body bytes and the closing CR LF.
    EXPECT_EQ(first.substr(first.size() - 8), "abcdef\r\n");

    // Without a rewind the stream delivers nothing more: the bytes stay zero.
    const std::string unrewound = text(writeFrame(kGrant, kId, request));
    EXPECT_EQ(unrewound.substr(unrewound.size() - 8), std::string(6, '\0') + "\r\n");

    // Puts the body stream back to its start, so the third frame equals the first one.
    request->resetForResend();
    EXPECT_EQ(text(writeFrame(kGrant, kId, request)), first);
}

// A body stream that delivers fewer bytes than its size claims, and does not
// copy into the frame itself: the frame still has room for the whole size.
class ShortStream : public IZNIStream {
public:
    // The claimed size is kept apart from the bytes, so a test can promise 6 and deliver 3.
    ShortStream(std::string bytes, int size) : bytes_(std::move(bytes)), size_(size) {}
    int size() const override { return size_; }
    int read(void* buffer, int count) override {
        // Limits the read to what is left, so it returns 0 once everything is delivered and
        // position_ never passes the end.
        const int n = std::min(count, static_cast<int>(bytes_.size()) - position_);
        std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(n));
        position_ += n;
        return n;
    }
    // The end is reached when the real bytes run out, whatever size() claims.
    bool eof() const override { return position_ == static_cast<int>(bytes_.size()); }

private:
    std::string bytes_;
    int size_;
    int position_ = 0;
};

// Serves the short stream as the request body. The stream is handed out by reference, so its read
// position lasts between calls.
class ShortBodyRequest : public ZNHttpRequestBase {
public:
    explicit ShortBodyRequest(ShortStream body)
        : ZNHttpRequestBase(ZUri("https://h/p"), ZNHttpMethod::POST, {}, std::nullopt), body_(std::move(body)) {}
    IZNIStream& inputStream() override { return body_; }
    IZNOStream& outputStream() override { return reply_.outputStream(); }

private:
    ShortStream body_;
    // Used only for its output stream, which the base class demands but the frame writer's tests
    // don't look at.
    ZNHttpRequest reply_{ZUri("https://h/p"), ZNHttpMethod::POST, {}, std::nullopt, nullptr};
};

TEST(WriteFrame, BytesTheStreamDoesNotDeliverAreZero) {
    struct Case {
        std::string delivered;
        int size;
        std::string body;
    };
    // Three of six bytes delivered, none of two, and all six. The last case shows that a full
    // delivery gets no padding.
    const Case cases[] = {
        {"abc", 6, std::string("abc\0\0\0", 6)},
        {"", 2, std::string(2, '\0')},
        {"abcdef", 6, "abcdef"},
    };
    for (const Case& c : cases) {
        auto request = std::make_shared<ShortBodyRequest>(ShortStream(c.delivered, c.size));
        const std::string frame = text(writeFrame(kGrant, kId, request));
        // The 2 stands for the closing CR LF, so the comparison covers the whole claimed size,
        // padding included.
        EXPECT_EQ(frame.substr(frame.size() - c.body.size() - 2), c.body + "\r\n") << c.delivered;
        EXPECT_THAT(frame, ::testing::HasSubstr("\"payload_size\":" + std::to_string(c.size) + ",")) << c.delivered;
    }

    // The request's own stream, partly read already: the rest, then zeros.
    auto request = makeHttpRequest(ZUri("https://h/p"), ZNHttpMethod::POST, {}, std::nullopt,
                                   makeStringPayload("abcdef"));
    // Reading 2 of the 6 bytes leaves "cdef" in the stream. The frame still reserves 6, so two
    // zeros follow before the CR LF.
    char first[2];
    ASSERT_EQ(request->inputStream().read(first, 2), 2);
    const std::string frame = text(writeFrame(kGrant, kId, request));
    EXPECT_EQ(frame.substr(frame.size() - 8), std::string("cdef\0\0\r\n", 8));
}

// A frame that carries a request has no reply in it, so the parser reports the status -1 and a
// null response while the id comes back unchanged.
TEST(WriteFrame, WrittenFrameParsesBack) {
    auto request = makeHttpRequest(ZUri("https://h/p"), ZNHttpMethod::POST, {}, std::nullopt,
                                   makeStringPayload("{\"k\":\"v\"}"));
    const auto parsed = parseFrame(writeFrame(kGrant, kId, request));
    EXPECT_EQ(parsed->id, kId);
    EXPECT_EQ(parsed->status, -1);
    EXPECT_EQ(parsed->response, nullptr);
}

}  // namespace
}  // namespace qrx::plexwire
