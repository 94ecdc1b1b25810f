/*
 * A table of URI texts drives ZUri through parsing, an optional change and printing. Rows are
 * built by uri() and chained setters, stored in kCases, and handed one at a time to
 * ParsesChangesAndPrints. That test parses the input, applies the change, compares the parts,
 * prints, and, where there is a host, parses the printed text again. An expectation a row leaves
 * out is still compared, as an absent part, so a row has to state the whole result. Smaller tests
 * after the table cover the copying forms, streaming, parsing a limited length, percent-encoding
 * and default ports.
 */
#include "foundation/ZUri.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace qrx {
namespace {

using Params = std::vector<ZUri::QueryParam>;
using OptText = std::optional<std::string>;

// Stands in for the expected exception type, which a table row cannot hold as a value. None marks
// a row that must parse.
enum class Failure { None, InvalidArgument, OutOfRange };

// One row: a text, an optional change, and every part that should result.
struct UriCase {
    explicit UriCase(std::string text) : input(std::move(text)) {}

    // The setters return the row itself so that calls chain on the temporary made by uri(). That
    // temporary lives until the end of the full expression, long enough for the finished row to be
    // copied into kCases.
    UriCase& scheme(std::string v) { expScheme = std::move(v); return *this; }
    UriCase& user(std::string v) { expUser = std::move(v); return *this; }
    UriCase& host(std::string v) { expHost = std::move(v); return *this; }
    UriCase& port(uint16_t v) { expPort = v; return *this; }
    UriCase& path(std::string v) { expPath = std::move(v); return *this; }
    UriCase& query(Params v) { expQuery = std::move(v); return *this; }
    UriCase& fragment(std::string v) { expFragment = std::move(v); return *this; }
    UriCase& prints(std::string v) { printed = std::move(v); return *this; }
    // Takes the place of prints(): the row then expects toString() to throw, and its printed text
    // is never looked at.
    UriCase& printThrows() { printFails = true; return *this; }
    // The text must equal what() in full, not just occur in it. Part expectations on such a row
    // would go unchecked, because the test returns once the parse has failed.
    UriCase& fails(Failure kind, std::string text) { failure = kind; failureText = std::move(text); return *this; }
    // A row holds one change, so a second call would replace the first. The name serves only to
    // label the row in test output and has to be kept in step with the function by hand.
    UriCase& then(std::string what, std::function<void(ZUri&)> f) {
        changeName = std::move(what);
        change = std::move(f);
        return *this;
    }

    std::string input;
    std::string changeName;
    std::function<void(ZUri&)> change;
    OptText expScheme, expUser, expHost, expPath, expFragment;
    std::optional<uint16_t> expPort;
    // Not optional, unlike the other parts: a text without "?" and one that ends in a bare "?"
    // both give an empty list.
    Params expQuery;
    OptText printed;
    bool printFails = false;
    Failure failure = Failure::None;
    std::string failureText;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of UriCase.
// Without it a failing row would be shown as raw bytes.
void PrintTo(const UriCase& c, std::ostream* os) {
    *os << '"' << c.input << '"';
    if (!c.changeName.empty()) *os << " then " << c.changeName;
}

UriCase uri(std::string text) { return UriCase(std::move(text)); }

// The text is captured by value because the function runs long after the row was built, when the
// parameter is gone. The two helpers below do the same.
std::function<void(ZUri&)> appendPath(std::string rel) {
    return [rel](ZUri& u) { u.appendPath(rel); };
}
std::function<void(ZUri&)> appendSegment(std::string seg) {
    return [seg](ZUri& u) { u.appendPathSegment(seg); };
}
std::function<void(ZUri&)> addParam(std::string key, std::string value) {
    return [key, value](ZUri& u) { u.addQueryParam(key, value); };
}

const UriCase kCases[] = {
    // Every part, printed back unchanged.
    uri("wss://h:8443/v3/Documents?PageSize=50#top").scheme("wss").host("h").port(8443).path("/v3/Documents")
        .query({{"PageSize", "50"}}).fragment("#top").prints("wss://h:8443/v3/Documents?PageSize=50#top"),
    // User info: the text before "@"; with two, the text between them.
    uri("wss://user@h/p").scheme("wss").user("user").host("h").path("/p").prints("wss://user@h/p"),
    uri("wss://a@b@h/p").scheme("wss").user("b").host("h").path("/p").prints("wss://b@h/p"),
    uri("wss://@h").scheme("wss").user("").host("h").prints("wss://@h"),
    // IPv6 hosts are held without brackets and printed with them.
    uri("wss://[::1]:8080/p").scheme("wss").host("::1").port(8080).path("/p").prints("wss://[::1]:8080/p"),
    uri("wss://[::1]/p").scheme("wss").host("::1").path("/p").prints("wss://[::1]/p"),
    uri("wss://[::1]x/p").scheme("wss").host("::1").path("/p").prints("wss://[::1]/p"),
    uri("wss://[]:1").scheme("wss").port(1).prints("wss://:1"),
    // Ports.
    uri("wss://h:/p").scheme("wss").host("h").path("/p").prints("wss://h/p"),
    uri("wss://h:65535").scheme("wss").host("h").port(65535).prints("wss://h:65535"),
    uri("wss://h:0").scheme("wss").host("h").port(0).prints("wss://h:0"),
    uri("wss://h:80abc/p").scheme("wss").host("h").port(80).path("/p").prints("wss://h:80/p"),
    uri("wss://h:70000/p").fails(Failure::OutOfRange, "stoul"),
    uri("wss://h:4294967296/p").fails(Failure::OutOfRange, "stoul"),
    uri("wss://h:-1/p").fails(Failure::OutOfRange, "stoul"),
    uri("wss://h:x/p").fails(Failure::InvalidArgument, "stoul"),
    // Schemes and paths.
    uri("wss://h").scheme("wss").host("h").prints("wss://h"),
    uri("a:b").scheme("a").path("b").prints("a://b"),
    uri(":abc").scheme("").path("abc").prints("://abc"),
    uri("/v3/Documents?Order=asc").path("/v3/Documents").query({{"Order", "asc"}}).printThrows(),
    uri("a.b/c").path("a.b/c").printThrows(),
    uri("a.b://x").path("a.b://x").printThrows(),
    uri("//host/path").path("//host/path").printThrows(),
    uri("https://x#f").scheme("https").host("x").fragment("#f").prints("https://x#f"),
    uri("https://x/p#frag?x=1").scheme("https").host("x").path("/p").fragment("#frag?x=1")
        .prints("https://x/p#frag?x=1"),
    // The three parse errors.
    uri("").fails(Failure::InvalidArgument, "URI may not be empty!"),
    uri("x:").fails(Failure::InvalidArgument, "URI scheme must be followed by authority or path"),
    uri("wss://[::1").fails(Failure::InvalidArgument, "unterminated IPv6 address"),
    // A bracket inside a host could not be printed back: "[" alone would print as "wss://[".
    uri("wss://[[]/p").fails(Failure::InvalidArgument, "bracket inside URI host"),
    uri("wss://[::1[x]:80").fails(Failure::InvalidArgument, "bracket inside URI host"),
    uri("wss://h]/p").fails(Failure::InvalidArgument, "bracket inside URI host"),
    uri("wss://a[b:80").fails(Failure::InvalidArgument, "bracket inside URI host"),
    uri("wss://u@h]").fails(Failure::InvalidArgument, "bracket inside URI host"),
    // Brackets outside the host are ordinary characters.
    uri("wss://[u]@h/[p]?[q]=]").scheme("wss").user("[u]").host("h").path("/[p]").query({{"[q]", "]"}})
        .prints("wss://[u]@h/[p]?[q]=]"),
    // Query splitting: a parsed query is kept as it came, escapes, "=" and "+" included.
    uri("https://x?a=1&&b").scheme("https").host("x").query({{"a", "1"}, {"", ""}, {"b", ""}})
        .prints("https://x?a=1&=&b="),
    uri("https://x?a=").scheme("https").host("x").query({{"a", ""}}).prints("https://x?a="),
    uri("https://x?a=x=y").scheme("https").host("x").query({{"a", "x=y"}}).prints("https://x?a=x=y"),
    uri("https://x?a&").scheme("https").host("x").query({{"a", ""}}).prints("https://x?a="),
    uri("https://x?k=a%41&p+q=a+b").scheme("https").host("x").query({{"k", "a%41"}, {"p+q", "a+b"}})
        .prints("https://x?k=a%41&p+q=a+b"),
    uri("https://aim.zelkor.com/v1/Messages?PageToken=PT%2Fab%3D%3D&PageSize=50&q=a%20b:c/d")
        .scheme("https").host("aim.zelkor.com").path("/v1/Messages")
        .query({{"PageToken", "PT%2Fab%3D%3D"}, {"PageSize", "50"}, {"q", "a%20b:c/d"}})
        .prints("https://aim.zelkor.com/v1/Messages?PageToken=PT%2Fab%3D%3D&PageSize=50&q=a%20b:c/d"),
    uri("https://x?").scheme("https").host("x").prints("https://x"),
    // Added parameters.
    uri("https://x/p").then("addQueryParam(k, a b&c)", addParam("k", "a b&c")).scheme("https").host("x")
        .path("/p").query({{"k", "a%20b%26c"}}).prints("https://x/p?k=a%20b%26c"),
    // What is added is encoded, beside a parsed query that is not.
    uri("https://x/p?a=%41+").then("addQueryParam(b, %41+)", addParam("b", "%41+")).scheme("https").host("x")
        .path("/p").query({{"a", "%41+"}, {"b", "%2541%2B"}}).prints("https://x/p?a=%41+&b=%2541%2B"),
    uri("https://x/p?a=1").then("addQueryParam(\\xC3/, \\xC3)", addParam("\xC3/", "\xC3")).scheme("https")
        .host("x").path("/p").query({{"a", "1"}, {"%C3%2F", "%C3"}}).prints("https://x/p?a=1&%C3%2F=%C3"),
    uri("https://x").then("addQueryParam(k, )", addParam("k", "")).scheme("https").host("x")
        .query({{"k", ""}}).prints("https://x?k="),
    uri("https://x/p?old=1#f").then("setQuery", [](ZUri& u) { u.setQuery({{"a", "1"}, {"b/c", "d"}}); })
        .scheme("https").host("x").path("/p").query({{"a", "1"}, {"b%2Fc", "d"}}).fragment("#f")
        .prints("https://x/p?a=1&b%2Fc=d#f"),
    // appendPath joins with exactly one "/" and encodes nothing.
    uri("wss://h").then("appendPath(Client/v2/Configuration)", appendPath("Client/v2/Configuration"))
        .scheme("wss").host("h").path("/Client/v2/Configuration").prints("wss://h/Client/v2/Configuration"),
    uri("https://x/base/").then("appendPath(/v3/)", appendPath("/v3/")).scheme("https").host("x")
        .path("/base/v3").prints("https://x/base/v3"),
    uri("https://x/base").then("appendPath()", appendPath("")).scheme("https").host("x").path("/base/")
        .prints("https://x/base/"),
    uri("https://x/base?q=1").then("appendPath(a b)", appendPath("a b")).scheme("https").host("x")
        .path("/base/a b").query({{"q", "1"}}).prints("https://x/base/a b?q=1"),
    // appendPathSegment encodes one segment and adds the "/".
    uri("https://x/v3/Lists").then("appendPathSegment(a/b c)", appendSegment("a/b c")).scheme("https")
        .host("x").path("/v3/Lists/a%2Fb%20c").prints("https://x/v3/Lists/a%2Fb%20c"),
    uri("https://x/v3/Lists/").then("appendPathSegment(ES1)", appendSegment("ES1")).scheme("https")
        .host("x").path("/v3/Lists/ES1").prints("https://x/v3/Lists/ES1"),
    uri("?q=1").then("appendPathSegment(a/b c)", appendSegment("a/b c")).path("a%2Fb%20c")
        .query({{"q", "1"}}).printThrows(),
    uri("wss://h").then("appendPathSegment(v3)", appendSegment("v3")).scheme("wss").host("h").path("/v3")
        .prints("wss://h/v3"),
    uri("https://x:1?q").then("appendPathSegment(v3)", appendSegment("v3")).scheme("https").host("x")
        .port(1).path("/v3").query({{"q", ""}}).prints("https://x:1/v3?q="),
    // A segment of dots alone is encoded so that it cannot climb the path.
    uri("https://x/v3/Lists").then("appendPathSegment(..)", appendSegment("..")).scheme("https").host("x")
        .path("/v3/Lists/%2E%2E").prints("https://x/v3/Lists/%2E%2E"),
    uri("https://x/v3").then("appendPathSegment(.)", appendSegment(".")).scheme("https").host("x")
        .path("/v3/%2E").prints("https://x/v3/%2E"),
    uri("https://x/v3").then("appendPathSegment(...)", appendSegment("...")).scheme("https").host("x")
        .path("/v3/%2E%2E%2E").prints("https://x/v3/%2E%2E%2E"),
    uri("https://x/v3").then("appendPathSegment(../a.b)", appendSegment("../a.b")).scheme("https")
        .host("x").path("/v3/..%2Fa.b").prints("https://x/v3/..%2Fa.b"),
};

class ZUriTable : public ::testing::TestWithParam<UriCase> {};

TEST_P(ZUriTable, ParsesChangesAndPrints) {
    const UriCase& c = GetParam();
    if (c.failure != Failure::None) {
        // Written out instead of using EXPECT_THROW because both the type and the message are
        // checked.
        try {
            ZUri parsed(c.input);
            // FAIL() records the failure and returns from the test; it throws nothing, so the
            // handlers below are not entered.
            FAIL() << "parsed without an error";
        } catch (const std::out_of_range& e) {
            // Neither exception type derives from the other, so the order of the handlers does not
            // matter. The kind is compared because an input that fails for the wrong reason can
            // land here too.
            EXPECT_EQ(c.failure, Failure::OutOfRange);
            EXPECT_STREQ(e.what(), c.failureText.c_str());
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(c.failure, Failure::InvalidArgument);
            EXPECT_STREQ(e.what(), c.failureText.c_str());
        }
        return;
    }

    ZUri u(c.input);
    // Rows without then() hold an empty function, and calling that would throw
    // std::bad_function_call.
    if (c.change) c.change(u);
    // Optionals are compared whole, so an unset expectation matches only a missing part, not an
    // empty one.
    EXPECT_EQ(u.scheme(), c.expScheme);
    EXPECT_EQ(u.userInfo(), c.expUser);
    EXPECT_EQ(u.host(), c.expHost);
    EXPECT_EQ(u.port(), c.expPort);
    EXPECT_EQ(u.path(), c.expPath);
    // Order and duplicates count, as both sides are vectors.
    EXPECT_EQ(u.query(), c.expQuery);
    EXPECT_EQ(u.fragment(), c.expFragment);
    if (c.printFails) {
        // The rows that expect this have no scheme. A missing host alone does not throw: "a:b"
        // still prints, and so does ":abc" with its empty scheme.
        EXPECT_THROW(u.toString(), std::bad_optional_access);
    } else {
        // Must be an ASSERT: the next line dereferences the optional, which is undefined when it
        // is empty.
        ASSERT_TRUE(c.printed.has_value()) << "row lacks its printed form";
        EXPECT_EQ(u.toString(), *c.printed);
        // With a host, what is printed parses back to the same parts. (Without
        // one, "a:b" prints as "a://b", whose "b" then reads as a host.)
        if (!u.host()) return;
        const ZUri again(*c.printed);
        EXPECT_EQ(again.scheme(), u.scheme());
        EXPECT_EQ(again.userInfo(), u.userInfo());
        EXPECT_EQ(again.host(), u.host());
        EXPECT_EQ(again.port(), u.port());
        EXPECT_EQ(again.path(), u.path());
        EXPECT_EQ(again.query(), u.query());
        EXPECT_EQ(again.fragment(), u.fragment());
    }
}

// By default the cases are named by their index, so a row inserted in the middle renumbers those
// after it.
INSTANTIATE_TEST_SUITE_P(Cases, ZUriTable, ::testing::ValuesIn(kCases));

TEST(ZUri, CopyingFormsLeaveTheSourceUnchanged) {
    const ZUri base("https://x/v3/Lists?PageSize=5");
    EXPECT_EQ(base.withPathSegment("a b").toString(), "https://x/v3/Lists/a%20b?PageSize=5");
    // Joins as appendPath does: one "/" goes in between and the trailing one is dropped. The query
    // stays behind the longer path.
    EXPECT_EQ(base.withPath("Items/").toString(), "https://x/v3/Lists/Items?PageSize=5");
    EXPECT_EQ(base.toString(), "https://x/v3/Lists?PageSize=5");
    EXPECT_EQ(base.getPathAndQuery(), "/v3/Lists?PageSize=5");
    // With neither path nor query the result is empty, not "/", so a caller that needs a slash
    // must add it.
    EXPECT_EQ(ZUri("https://x").getPathAndQuery(), "");
    EXPECT_EQ(base.queryString(), "?PageSize=5");
}

// The text has a port, path, query and fragment, so that any of them lost in streaming would show.
TEST(ZUri, StreamsItsText) {
    std::ostringstream os;
    os << ZUri("https://x:8/p?q=1#f");
    EXPECT_EQ(os.str(), "https://x:8/p?q=1#f");
}

TEST(ZUri, ParsesOnlyTheGivenLength) {
    const char text[] = "https://x/p?q=1";
    EXPECT_EQ(ZUri(text, 11).toString(), "https://x/p");
}

// Every byte against the rule: unreserved bytes stay, the rest of the
// printable range only when unsafe or reserved, everything else is encoded.
TEST(PercentEncode, EncodesEachByteByTheRule) {
    const std::string unsafe = "%<>{}|\\\"^`!*'()$,[]";
    const std::string reserved = "?#/";
    // The counter is an int because a char cannot hold 256 and the loop would not end.
    for (int b = 0; b < 256; ++b) {
        const char ch = static_cast<char>(b);
        // isalnum gets b, not ch: where char is signed, bytes from 0x80 up would be negative,
        // which isalnum does not allow.
        const bool unreservedByte = std::isalnum(b) || ch == '-' || ch == '.' || ch == '_' || ch == '~';
        // Space (0x20) is encoded for lying below 0x21, "/" for being in the reserved set, and "="
        // is in neither set and stays.
        const bool encoded = !unreservedByte && (b < 0x21 || b > 0x7E || unsafe.find(ch) != std::string::npos ||
                                                 reserved.find(ch) != std::string::npos);
        // Room for "%", two digits and the terminating null; byte 10 gives "%0A".
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", b);
        // Building the string from a count and a character keeps byte 0 as a string of length one.
        EXPECT_EQ(percentEncode(std::string(1, ch), reserved), encoded ? std::string(hex) : std::string(1, ch))
            << "byte " << b;
    }
    // Outside the reserved set given, ";" and "=" stay as they are.
    EXPECT_EQ(percentEncode("a;b=c d", reserved), "a;b=c%20d");
    // The caller's set decides: the same text has ";" and "=" encoded once they are in it.
    EXPECT_EQ(percentEncode("a;b=c d", kUriReservedCharacters), "a%3Bb%3Dc%20d");
    EXPECT_EQ(percentEncode("", kUriReservedCharacters), "");
}

TEST(DefaultPortForScheme, KnowsHttpAndHttpsExactly) {
    EXPECT_EQ(defaultPortForScheme(std::string("http")), uint16_t{80});
    EXPECT_EQ(defaultPortForScheme(std::string("https")), uint16_t{443});
    // The comparison is case-sensitive, so a scheme in capitals has to be lowered before it is
    // looked up.
    EXPECT_EQ(defaultPortForScheme(std::string("HTTP")), std::nullopt);
    EXPECT_EQ(defaultPortForScheme(std::string("wss")), std::nullopt);
    // A missing scheme is accepted and has no port, so the optional from scheme() can be passed on
    // without a check.
    EXPECT_EQ(defaultPortForScheme(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace qrx
