/*
 * Checks parseFrame() on frames built as text: a line with protocol, version and header size, then
 * a JSON header, a CR LF and an optional payload with its own closing CR LF. Small helpers build
 * the bytes, pull out the body and inspect a failure, so a test holds little more than its input
 * and its expectation. Valid frames are compared field by field, and broken ones by the exact
 * message and by the details attached to the exception. The result refers to the received buffer
 * instead of copying the payload.
 */
#include "transport/plexwire/Parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/get_error_info.hpp>

#include <string>
#include <thread>
#include <vector>

#include "transport/http/ZNHttpResponse.h"

namespace qrx::plexwire {
namespace {

using Bytes = std::vector<char>;

// Copies the whole length of the string, so zero bytes in the middle survive.
std::shared_ptr<Bytes> bytes(const std::string& text) {
    return std::make_shared<Bytes>(text.begin(), text.end());
}

// A well-formed frame around a header and, when given, a payload part
// (the bytes between the header's CR LF and the frame's end).
std::string frameOf(const std::string& header, const std::string& payloadPart = {}) {
    // The size counts the bytes of the header alone, without its CR LF: "[1]" gives "PLEXWIRE V3.0
    // 3", the header and a line end. The caller must put the closing CR LF into payloadPart;
    // leaving payloadPart empty means a frame without a payload.
    return "PLEXWIRE V3.0 " + std::to_string(header.size()) + "\r\n" + header + "\r\n" + payloadPart;
}

// Declares a payload of five bytes, so it parses only with a payload of that length, such as
// "hello".
const std::string kReplyHeader =
    R"({"method":"reply","id":"RQ1","status":{"code":200},"payload_size":5,)"
    R"("http_status":{"code":201,"status":"Created"},)"
    R"("http_headers":{"X-One":"a","Set-Cookie":["c1","c2"]}})";

// Parses a frame that must fail and returns the message, after checking the code, the frame and
// the message attached to the exception. Being wrapped here, those checks run for each failing
// input.
std::string parseFailure(const std::string& frame) {
    // Kept in a variable so that the handler can compare the buffer attached to the error with
    // this one by pointer.
    const auto received = bytes(frame);
    try {
        parseFrame(received);
    } catch (const exception& error) {
        const Error* code = boost::get_error_info<PlexwireCodeInfo>(error);
        const FailedFrame* raw = boost::get_error_info<PlexwireParseInfo>(error);
        const std::string* message = boost::get_error_info<PlexwireMessageInfo>(error);
        EXPECT_TRUE(code && *code == Error::ParseError);
        // The error refers to the received bytes themselves, not to a copy.
        EXPECT_TRUE(raw && raw->bytes == received);
        EXPECT_TRUE(message && *message == error.what());
        return error.what();
    }
    // Reached when nothing was thrown. FAIL() would not compile here, because it returns without a
    // value; ADD_FAILURE() records the failure and goes on to the empty result.
    ADD_FAILURE() << "parsed: " << ::testing::PrintToString(frame);
    return {};
}

std::string bodyOf(const IZNHttpResponse& response) {
    const auto& payload = dynamic_cast<const ZNHttpResponse&>(response).payload;
    return payload ? std::string(payload->data(), payload->size()) : "<none>";
}

TEST(ParseFrame, ReplyCarriesStatusHttpStatusHeadersAndPayload) {
    const auto result = parseFrame(bytes(frameOf(kReplyHeader, "hello\r\n")));
    EXPECT_EQ(result->id, "RQ1");
    EXPECT_EQ(result->status, 200);
    ASSERT_NE(result->response, nullptr);
    EXPECT_EQ(result->response->statusCode, 201);
    EXPECT_EQ(result->response->status, "Created");
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    const ZNHttpHeaders& headers = result->response->headers;
    // Copied into a vector so that order counts too: names are sorted, which puts Set-Cookie
    // before X-One, and the array's values keep their order.
    EXPECT_EQ(Pairs(headers.begin(), headers.end()),
              (Pairs{{"Set-Cookie", "c1"}, {"Set-Cookie", "c2"}, {"X-One", "a"}}));
    EXPECT_EQ(bodyOf(*result->response), "hello");
}

TEST(ParseFrame, PayloadIsARangeOfTheFrameItself) {
    const auto frame = bytes(frameOf(kReplyHeader, "hello\r\n"));
    const auto result = parseFrame(frame);
    const auto& payload = dynamic_cast<const ZNHttpResponse&>(*result->response).payload;
    ASSERT_NE(payload, nullptr);
    // The last seven bytes of the frame are "hello" and the closing CR LF, so the payload has to
    // begin exactly there.
    EXPECT_EQ(payload->data(), frame->data() + frame->size() - 7);
    // The response keeps the frame alive after the caller lets go of it.
    const std::weak_ptr<Bytes> watch = frame;
    const_cast<std::shared_ptr<Bytes>&>(frame).reset();
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(std::string(payload->data(), payload->size()), "hello");
}

// The members read are found in one walk over the header's sorted members:
// members of other names before, between and after them change nothing.
TEST(ParseFrame, OtherMembersAroundTheReadOnesAreIgnored) {
    // The first text has unread members at both ends of the sorted order. The second surrounds the
    // read names with near misses, such as "http_header" and "http_headerss". The third lists the
    // members unsorted and hides another "id" one level down, which must not replace the outer
    // one.
    const std::string cases[] = {
        R"({"a":1,"http_headers":{"X":"v"},"http_status":{"code":201,"status":"S"},"id":"I","method":"reply",)"
        R"("status":{"code":200},"~":[]})",
        R"({"http_header":0,"http_headers":{"X":"v"},"http_headerss":0,"http_status":{"code":201,"status":"S"},)"
        R"("i":0,"id":"I","id_":0,"idx":"J","meth":0,"method":"reply","methods":"x","payload":0,"status":{"code":200},)"
        R"("statu":0,"statuses":0})",
        R"({"id":"I","method":"reply","status":{"code":200},"http_status":{"code":201,"status":"S"},)"
        R"("http_headers":{"X":"v"},"zz":{"id":"other"}})",
    };
    for (const std::string& header : cases) {
        const auto result = parseFrame(bytes(frameOf(header)));
        EXPECT_EQ(result->id, "I") << header;
        EXPECT_EQ(result->status, 200) << header;
        ASSERT_NE(result->response, nullptr) << header;
        EXPECT_EQ(result->response->statusCode, 201) << header;
        EXPECT_EQ(result->response->status, "S") << header;
        EXPECT_EQ(result->response->headers, (ZNHttpHeaders{{"X", "v"}})) << header;
    }
}

// Headers as the far end writes them are read without a JSON tree; every
// other valid form must read the same as the JSON library reads it: escapes,
// white space, non-ASCII text, literals, fractions, repeated members (the
// last one counts), deep nesting and many headers.
TEST(ParseFrame, EveryFormOfAValidHeaderReadsAlike) {
    // A header and all it must give. A header without http_status is expected to give the code 0
    // and an empty text.
    struct Case {
        std::string header;
        std::string id;
        int32_t status;
        int32_t httpCode;
        std::string httpText;
        ZNHttpHeaders headers;
    };
    std::string manyHeaders;
    ZNHttpHeaders many;
    for (int i = 0; i < 40; ++i) {
        // Each piece starts with a comma because it is appended after the member "H0" in the last
        // case. The names run from H100 to H139.
        manyHeaders += ",\"H" + std::to_string(100 + i) + "\":\"v\"";
        many.emplace("H" + std::to_string(100 + i), "v");
    }
    const std::string deep = std::string(20, '[') + std::string(20, ']');
    const std::string reply = R"("method":"reply","status":{"code":200})";
    const Case cases[] = {
        {R"({"id":"R\u0051\"","method":"reply","status":{"code":200}})", "RQ\"", 200, 0, "", {}},
        {R"( { "id" : "A" , "method":"reply","status":{ "code":200 } } )", "A", 200, 0, "", {}},
        {"{\"id\":\"A\"," + reply + ",\"http_status\":{\"code\":201,\"status\":\"Gr\xc3\xbc\xc3\x9f\"}}", "A", 200,
         201, "Gr\xc3\xbc\xc3\x9f", {}},
        {"{\"id\":\"A\"," + reply + ",\"x\":[true,false,null,-1.5e3,\"\\n\"]}", "A", 200, 0, "", {}},
        {R"({"id":"A","method":"reply","status":{"code":200.9},"http_status":{"code":2e2,"status":"S"}})", "A", 200,
         200, "S", {}},
        {R"({"id":"A","method":"reply","status":{"code":-99999999999999999999}})", "A", INT32_MIN, 0, "", {}},
        {"{\"id\":\"A\",\"id\":\"B\"," + reply + "}", "B", 200, 0, "", {}},
        {R"({"id":"A","method":"message","method":"reply","status":{"code":1},"status":{"code":204}})", "A", 204, 0,
         "", {}},
        {"{\"id\":\"A\"," + reply + ",\"http_headers\":{\"X\":\"1\",\"Y\":\"2\",\"X\":[\"3\",\"4\"]}}", "A", 200, 0,
         "", {{"X", "3"}, {"X", "4"}, {"Y", "2"}}},
        {"{\"id\":\"A\"," + reply + ",\"http_status\":{\"code\":1,\"code\":202,\"status\":\"S\"}}", "A", 200, 202,
         "S", {}},
        {"{\"id\":\"A\"," + reply + ",\"x\":" + deep + "}", "A", 200, 0, "", {}},
        {"{\"id\":\"A\"," + reply + ",\"http_headers\":{\"H0\":\"v\"" + manyHeaders + "}}", "A", 200, 0, "",
         [&] {
             // Works on a copy, so the shared set of forty headers stays without "H0".
             ZNHttpHeaders all = many;
             all.emplace("H0", "v");
             return all;
         }()},
    };
    for (const Case& c : cases) {
        const auto result = parseFrame(bytes(frameOf(c.header)));
        EXPECT_EQ(result->id, c.id) << c.header;
        EXPECT_EQ(result->status, c.status) << c.header;
        ASSERT_NE(result->response, nullptr) << c.header;
        EXPECT_EQ(result->response->statusCode, c.httpCode) << c.header;
        EXPECT_EQ(result->response->status, c.httpText) << c.header;
        EXPECT_EQ(result->response->headers, c.headers) << c.header;
    }
}

TEST(ParseFrame, ReplyWithoutHttpStatusHasCodeZeroAndNoText) {
    const auto result =
        parseFrame(bytes(frameOf(R"({"method":"Reply","id":"A","status":{"code":503},"http_status":"x"})")));
    EXPECT_EQ(result->status, 503);
    ASSERT_NE(result->response, nullptr);
    EXPECT_EQ(result->response->statusCode, 0);
    EXPECT_EQ(result->response->status, "");
    EXPECT_TRUE(result->response->headers.empty());
    EXPECT_EQ(bodyOf(*result->response), "<none>");
}

TEST(ParseFrame, OtherMethodsHaveNoStatusAndNoResponse) {
    // "replying" shows that the whole name has to match, not just its beginning. The payload of
    // these frames is accepted, but with no response there is nothing to carry it.
    for (const std::string method : {"message", "notification", "replying", ""}) {
        const auto result = parseFrame(bytes(frameOf(R"({"method":")" + method + R"(","id":"X"})", "data\r\n")));
        EXPECT_EQ(result->id, "X");
        EXPECT_EQ(result->status, -1);
        EXPECT_EQ(result->response, nullptr);
    }
}

TEST(ParseFrame, HeaderNestedToTheLimitParses) {
    // The header object itself is one level, so 255 arrays inside it reach the limit of 256. The
    // failure table adds one more array and is refused.
    const std::string deep = std::string(255, '[') + std::string(255, ']');
    EXPECT_EQ(parseFrame(bytes(frameOf(R"({"method":"m","id":"D","x":)" + deep + "}")))->id, "D");
}

TEST(ParseFrame, HeaderLineIgnoresCase) {
    const std::string header = R"({"method":"reply","id":"L","status":{"code":204}})";
    // Only the protocol name and the version are in lower case here; the member names of the JSON
    // header keep their spelling.
    const auto result = parseFrame(bytes("plexwire v3.0 " + std::to_string(header.size()) + "\r\n" + header + "\r\n"));
    EXPECT_EQ(result->id, "L");
    EXPECT_EQ(result->status, 204);
}

TEST(ParseFrame, PayloadBoundaries) {
    const std::string header = R"({"method":"reply","id":"B","status":{"code":200}})";
    // No bytes after the header's line end means no payload at all, while a bare CR LF, as in the
    // next check, means a payload of length zero.
    EXPECT_EQ(bodyOf(*parseFrame(bytes(frameOf(header)))->response), "<none>");
    EXPECT_EQ(bodyOf(*parseFrame(bytes(frameOf(header, "\r\n")))->response), "");
    // The two closing bytes are not examined.
    EXPECT_EQ(bodyOf(*parseFrame(bytes(frameOf(header, std::string("a\0b\r\nXY", 7))))->response),
              std::string("a\0b\r\n", 5));
}

TEST(ParseFrame, DeclaredPayloadSizeMustMatchUnlessZero) {
    // The payload "abc" has three bytes. A frame without a payload counts as length 0, and a
    // negative size is compared as it is. 4294967299 is 2^32 + 3: cut to 32 bits it would be 3 and
    // wrongly match.
    EXPECT_EQ(parseFailure(frameOf(R"({"method":"m","id":"i","payload_size":5})", "abc\r\n")),
              "Can not parse incoming message. 'payload_size' value is not equal to real payload size (5 != 3)");
    EXPECT_EQ(parseFailure(frameOf(R"({"method":"m","id":"i","payload_size":2})")),
              "Can not parse incoming message. 'payload_size' value is not equal to real payload size (2 != 0)");
    EXPECT_EQ(parseFailure(frameOf(R"({"method":"m","id":"i","payload_size":-3})", "abc\r\n")),
              "Can not parse incoming message. 'payload_size' value is not equal to real payload size (-3 != 3)");
    // Far beyond 32 bits: saturates instead of wrapping onto the real length.
    EXPECT_THAT(parseFailure(frameOf(R"({"method":"m","id":"i","payload_size":4294967299})", "abc\r\n")),
                ::testing::EndsWith("(2147483647 != 3)"));
    // Zero switches the check off, 3.7 is cut to the matching 3, and a value that is no number is
    // ignored.
    for (const std::string size : {"0", "0.0", "3", "3.7", "\"7\"", "null", "true"}) {
        EXPECT_NO_THROW(parseFrame(bytes(frameOf(R"({"method":"m","id":"i","payload_size":)" + size + "}",
                                                 "abc\r\n"))))
            << size;
    }
}

// A row of the failure table. The name becomes part of the test's name, so it has to be unique and
// made of letters and digits.
struct FailureCase {
    const char* name;
    std::string frame;
    std::string message;
};

class ParseFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ParseFailure, IsReportedWithItsMessage) {
    // The opening sentence is common to all parse failures, so the table holds only what follows
    // it.
    EXPECT_EQ(parseFailure(GetParam().frame), "Can not parse incoming message. " + GetParam().message);
}

// A header that is valid by itself, so that a frame around it fails only for what comes after.
const std::string kOk = R"({"method":"reply","id":"i","status":{"code":200}})";

// Rows run roughly in the order a frame is read: first line, size, line ends, then JSON. In
// "NoLineEndAfterHeader" the size 1 covers just "{", so "}" stands where CR is due. "HugeSize" is
// the largest int, where adding the line end in 32 bits would overflow. The parse error's column
// 11 is the "}" after the ten characters of {"method":. The "stoi" and JSON texts come from the
// standard and JSON libraries, so changing either library can change them.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseFailure,
    ::testing::Values(
        FailureCase{"Empty", "", "New line symbol is not found."},
        FailureCase{"NoCr", "PLEXWIRE V3.0 2\n{}", "New line symbol is not found."},
        FailureCase{"CrWithoutLf", "PLEXWIRE V3.0 2\r{}\r\n", "New line symbol is not found."},
        FailureCase{"CrAtEnd", "PLEXWIRE V3.0 2\r", "New line symbol is not found."},
        FailureCase{"ProtocolName", "PLEXWIRES V3.0 2\r\n{}\r\n", "Protocol name is incorrect."},
        FailureCase{"NoBlankAtAll", "PLEXWIRE\r\n{}\r\n", "Version is incorrect."},
        FailureCase{"Version", "PLEXWIRE V3.1 2\r\n{}\r\n", "Version is incorrect."},
        FailureCase{"EmptySizeText", "PLEXWIRE V3.0 \r\n{}\r\n", "Header size is incorrect."},
        FailureCase{"NothingAfterLine", "PLEXWIRE V3.0 2\r\n", "JSON header object is not present."},
        FailureCase{"SizeNotANumber", "PLEXWIRE V3.0 x2\r\n{}\r\n", "stoi"},
        FailureCase{"SizeOutOfRange", "PLEXWIRE V3.0 99999999999\r\n{}\r\n", "stoi"},
        FailureCase{"NegativeSize", "PLEXWIRE V3.0 -2\r\n{}\r\n", "Header size is negative."},
        FailureCase{"SizeLargerThanData", "PLEXWIRE V3.0 3\r\n{}", "Header size is larger than data."},
        FailureCase{"HugeSize", "PLEXWIRE V3.0 2147483647\r\n{}\r\n", "Header size is larger than data."},
        // Exactly size + 1 bytes: the header's line end would run past the frame.
        FailureCase{"OnlyCrAfterHeader", "PLEXWIRE V3.0 2\r\n{}\r", "There are no \"\\r\\n\" after the header."},
        FailureCase{"NoLineEndAfterHeader", "PLEXWIRE V3.0 1\r\n{}\r\n", "There are no \"\\r\\n\" after the header."},
        FailureCase{"OneByteAfterHeader", frameOf(kOk, "x"), "There are no \"\\r\\n\" after the payload."},
        FailureCase{"InvalidJson", frameOf("{\"method\":}"),
                    "[json.exception.parse_error.101] parse error at line 1, column 11: syntax error while parsing "
                    "value - unexpected '}'; expected '[', '{', or a literal"},
        // Every walk over a header nested this deep would risk the stack.
        FailureCase{"HeaderNestedTooDeep", frameOf(R"({"method":"m","id":"i","x":)" + std::string(256, '[') +
                                                   std::string(256, ']') + "}"),
                    "[json.exception.parse_error.101] parse error: JSON nested deeper than 256 levels"},
        FailureCase{"HeaderNotAnObject", frameOf("[1]"),
                    "[json.exception.type_error.304] cannot use at() with array"},
        FailureCase{"MethodMissing", frameOf(R"({"id":"i"})"),
                    "[json.exception.out_of_range.403] key 'method' not found"},
        FailureCase{"IdNotAString", frameOf(R"({"method":"m","id":5})"),
                    "[json.exception.type_error.302] type must be string, but is number"},
        FailureCase{"ReplyWithoutStatus", frameOf(R"({"method":"reply","id":"i"})"),
                    "[json.exception.out_of_range.403] key 'status' not found"},
        FailureCase{"StatusNotAnObject", frameOf(R"({"method":"reply","id":"i","status":200})"),
                    "[json.exception.type_error.304] cannot use at() with number"},
        FailureCase{"StatusCodeNotANumber", frameOf(R"({"method":"reply","id":"i","status":{"code":true}})"),
                    "[json.exception.type_error.302] type must be number, but is boolean"},
        FailureCase{"HttpStatusWithoutText",
                    frameOf(R"({"method":"reply","id":"i","status":{"code":1},"http_status":{"code":200}})"),
                    "[json.exception.out_of_range.403] key 'status' not found"},
        FailureCase{"HeaderValueNumber",
                    frameOf(R"({"method":"reply","id":"i","status":{"code":1},"http_headers":{"a":1}})"),
                    "[json.exception.type_error.302] type must be string, but is number"},
        FailureCase{"HeaderArrayOfNumbers",
                    frameOf(R"({"method":"reply","id":"i","status":{"code":1},"http_headers":{"a":["x",2]}})"),
                    "[json.exception.type_error.302] type must be string, but is number"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(ParseFrame, FailureNamesWhereItWasRaisedAndShowsTheFrameOnlyByItsSizeAndHeaderLine) {
    try {
        // The version is wrong on purpose. The first line has 15 bytes and the quoted word 8, and
        // two line ends add 4, which makes the 27 bytes expected below.
        parseFrame(bytes("PLEXWIRE V3.1 8\r\n\"secret\"\r\n"));
        FAIL() << "parsed";
    } catch (const exception& error) {
        // Contains the throwing function's full signature and the name of the code's tag type, so
        // renaming either, or changing the parameters, breaks the expectations below.
        const std::string diagnostic = boost::diagnostic_information(error);
        EXPECT_THAT(diagnostic, ::testing::HasSubstr("void qrx::plexwire::reportParseError("
                                                     "qrx::plexwire::ParseContext &, const std::string &)"));
        EXPECT_THAT(diagnostic, ::testing::HasSubstr("Version is incorrect."));
        EXPECT_THAT(diagnostic, ::testing::HasSubstr("tag_plexwire_code_xcp_info"));
        EXPECT_THAT(diagnostic, ::testing::HasSubstr("frame of 27 bytes, header line \"PLEXWIRE V3.1 8\""));
        // The header's content must stay out of the diagnostic text, because it can end up in
        // logs.
        EXPECT_THAT(diagnostic, ::testing::Not(::testing::HasSubstr("secret")));
    }
}

TEST(ParseFrame, FramesParseOnManyThreadsAtOnce) {
    // All threads parse the same buffer, so parseFrame() must not modify it or keep state shared
    // between calls without protection.
    const auto frame = bytes(frameOf(kReplyHeader, "hello\r\n"));
    std::vector<std::thread> threads;
    // Integers rather than bools: each thread writes its own element, whereas std::vector<bool>
    // packs its elements into shared words and the writes would race.
    std::vector<int> ok(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // The comparison is evaluated before the addition, so each parse with status 200 adds
            // one and a complete run gives 200 per thread.
            for (int i = 0; i < 200; ++i) ok[t] += parseFrame(frame)->status == 200;
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(ok, std::vector<int>(4, 200));
}

}  // namespace
}  // namespace qrx::plexwire
