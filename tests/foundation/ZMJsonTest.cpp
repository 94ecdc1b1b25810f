/*
 * Checks a JSON holder that is read by key or by JSON pointer, changed by setters, and replaced
 * whole by parse, diff or update. Getters are tested for the default they give on a missing or
 * unfitting value, and for whether they log it. For diff and update, the JSON library's own patch
 * serves as the reference, first on chosen pairs and then on random documents. Observers record
 * the paths that update reports. The last test runs readers and writers together on one value.
 */
#include "foundation/ZMJson.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/LogCapture.h"

namespace qrx {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using testing::LogCapture;
using testing::ScopedLogger;
using json = nlohmann::json;

// What precedes each message of the JSON code: four blanks for an empty instance, then module and
// component.
constexpr char kLinePrefix[] = "     | Chat VRT | ";

std::string line(const std::string& text) { return kLinePrefix + text; }

// Keeps the reported paths in the order of the calls, repeats included, so a test can compare the
// exact sequence.
struct PathRecorder : IZMJsonDiffObserver {
    void onJsonDiff(const std::string& path) override { paths.push_back(path); }
    std::vector<std::string> paths;
};

// Holds a member for each kind of value and for the edges of the integer ranges. big is 2^32 + 5
// and neg64 its negative, so a getter that cut them to 32 bits would return 5 and -5 instead of
// reporting no value. i64over is 2^63, one more than int64_t can hold.
constexpr char kMembers[] = R"({
    "s": "text", "b": true, "i": -7, "u": 5, "big": 4294967301, "neg64": -4294967301,
    "u64max": 18446744073709551615, "f": 2.5, "nf": -2.9, "n": null, "o": {"x": 1},
    "a": [1, "two"], "is": "42", "i32max": 2147483647, "i32min": -2147483648, "over31": 3000000000,
    "u32max": 4294967295, "i64max": 9223372036854775807, "i64over": 9223372036854775808, "neg": -1
})";

// One key with the result expected from each getter. An empty optional means that the optional
// getter finds nothing and its plain partner gives "" or 0.
struct KeyCase {
    const char* key;
    std::optional<std::string> string;
    bool boolean;
    std::optional<int32_t> int32;
    std::optional<int64_t> int64;
    uint32_t uint32;
    int64_t index;  // with the default -100
    bool present;
    bool object;
};

TEST(ZMJson, GettersByKeyFallBackToTheirDefaults) {
    const KeyCase cases[] = {
        {"s", "text", false, {}, {}, 0, -100, true, false},
        {"b", {}, true, {}, {}, 0, -100, true, false},
        {"i", {}, false, -7, -7, 0, -7, true, false},
        {"u", {}, false, 5, 5, 5, 5, true, false},
        // An integer that does not fit the result is no integer: it never wraps.
        {"i32max", {}, false, 2147483647, 2147483647, 2147483647u, 2147483647, true, false},
        {"i32min", {}, false, INT32_MIN, INT32_MIN, 0, INT32_MIN, true, false},
        {"over31", {}, false, {}, 3000000000LL, 3000000000u, 3000000000LL, true, false},
        {"u32max", {}, false, {}, 4294967295LL, 4294967295u, 4294967295LL, true, false},
        {"big", {}, false, {}, 4294967301LL, 0, 4294967301LL, true, false},
        {"neg64", {}, false, {}, -4294967301LL, 0, -4294967301LL, true, false},
        {"i64max", {}, false, {}, INT64_MAX, 0, INT64_MAX, true, false},
        {"i64over", {}, false, {}, {}, 0, -100, true, false},
        {"u64max", {}, false, {}, {}, 0, -100, true, false},
        {"neg", {}, false, -1, -1, 0, -1, true, false},
        // Floating-point numbers count only for the index, truncated toward zero.
        {"f", {}, false, {}, {}, 0, 2, true, false},
        {"nf", {}, false, {}, {}, 0, -2, true, false},
        {"n", {}, false, {}, {}, 0, -100, true, false},
        {"o", {}, false, {}, {}, 0, -100, true, true},
        {"a", {}, false, {}, {}, 0, -100, true, false},
        {"is", "42", false, {}, {}, 0, 42, true, false},
        {"missing", {}, false, {}, {}, 0, -100, false, false},
    };
    ZMJson value(kMembers);
    // Kept to show afterwards that the lookups left the document unchanged.
    const std::string before = value.dump();
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(value.getOptionalString(c.key), c.string);
        EXPECT_EQ(value.getString(c.key), c.string.value_or(""));
        EXPECT_EQ(value.getBool(c.key), c.boolean);
        EXPECT_EQ(value.getOptionalInt(c.key), c.int32);
        // The plain getter must agree with the optional one, with 0 in place of no value.
        EXPECT_EQ(value.getInt(c.key), c.int32.value_or(0));
        EXPECT_EQ(value.getOptionalInt64(c.key), c.int64);
        EXPECT_EQ(value.getUInt(c.key), c.uint32);
        // The default is -100 because no member has that value, so a fallback cannot be mistaken
        // for a number that was read.
        EXPECT_EQ(value.getIndex(c.key, -100), c.index);
        EXPECT_EQ(value.hasKey(c.key), c.present);
        EXPECT_EQ(value.getObject(c.key) != nullptr, c.object);
    }
    // Reading a missing key adds nothing.
    EXPECT_EQ(value.dump(), before);
    EXPECT_EQ(value.getObject("o")->dump(), R"({"x":1})");
}

// The key "0" is tried on an array on purpose: it must not be taken for an index and find the
// first element.
TEST(ZMJson, AValueThatIsNotAnObjectHasNoKeys) {
    for (const char* text : {"[1,2]", "\"s\"", "3", "null"}) {
        SCOPED_TRACE(text);
        // Parsed by the library and passed in as a value, which makes the holder start with
        // something other than an object.
        ZMJson value{json::parse(text)};
        EXPECT_FALSE(value.hasKey("0"));
        EXPECT_EQ(value.getString("s"), "");
        EXPECT_EQ(value.getInt("0"), 0);
        EXPECT_EQ(value.getIndex("0", 9), 9);
        EXPECT_EQ(value.getObject("0"), nullptr);
    }
}

// The library stores a parsed non-negative integer as unsigned but an int as signed. getUInt
// accepts only the unsigned kind, so the same 5 is readable after parsing and gives 0 after
// setInt, while getInt reads it there.
TEST(ZMJson, SignedIntegersAreNotUnsigned) {
    ZMJson value(R"({"parsed": 5})");
    value.setInt("set", 5);
    EXPECT_EQ(value.getUInt("parsed"), 5u);
    EXPECT_EQ(value.getUInt("set"), 0u);
    EXPECT_EQ(value.getInt("set"), 5);
}

TEST(ZMJson, IndexFromTextLogsWhatItCannotRead) {
    LogCapture capture;
    ScopedLogger logger(0);
    // Text is read the way std::stoll does it: leading blanks are skipped and reading stops at the
    // first character that is no digit, so "  12abc" gives 12. Text with no number in front, or
    // with one too large for 64 bits, gives the default and a log line.
    ZMJson value(R"({"n": "42", "lead": "  12abc", "neg": "-3", "x": "x", "huge": "99999999999999999999",
                    "far": 1e300})");
    EXPECT_EQ(value.getIndex("n", 7), 42);
    EXPECT_EQ(value.getIndex("lead", 7), 12);
    EXPECT_EQ(value.getIndex("neg", 7), -3);
    EXPECT_EQ(value.getIndex("x", 7), 7);
    EXPECT_EQ(value.getIndex("huge", 7), 7);
    // Beyond 64 bits a double has no integer to give.
    EXPECT_EQ(value.getIndex("far", 7), 7);
    capture.sync();
    // Only the two unreadable texts are logged; the double that is too large falls back silently.
    EXPECT_THAT(capture.texts(),
                ElementsAre(line("json invalid_argument getting string index, val=x, exc=stoll"),
                            line("json out_of_range getting string index, val=99999999999999999999, exc=stoll")));
}

TEST(ZMJson, ObjectListHoldsEveryElementInOrder) {
    ZMJson value(R"({"items": [{"a": 1}, 2, "three", null], "o": {}})");
    ZMJson::List list;
    // An element is there beforehand to show that the call appends: one old element and four new
    // ones make five.
    list.push_back(std::make_shared<ZMJson>());
    value.getObjectList("items", list);
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[1]->dump(), R"({"a":1})");
    EXPECT_EQ(list[2]->dump(), "2");
    EXPECT_EQ(list[3]->dump(), R"("three")");
    EXPECT_EQ(list[4]->dump(), "null");
    // A member that is no array, like a missing one, leaves the list as it was.
    value.getObjectList("o", list);
    value.getObjectList("missing", list);
    EXPECT_EQ(list.size(), 5u);
    // The elements are copies.
    list[1]->setInt("a", 9);
    EXPECT_EQ(value.dump(), R"({"items":[{"a":1},2,"three",null],"o":{}})");
}

// Nests an object in an array in an object, so that pointers have to pass through both keys and
// indexes.
constexpr char kNested[] = R"({"a": [{"b": "x", "n": 7, "f": -3.7, "big": 1e10, "o": {"k": 1}}], "s": "top"})";

TEST(ZMJson, GettersByPointer) {
    LogCapture capture;
    ScopedLogger logger(0);
    ZMJson value(kNested);
    EXPECT_EQ(value.getStringByPointer("/a/0/b"), "x");
    EXPECT_EQ(value.getOptionalStringByPointer("/s"), "top");
    // The pointer resolves but leads to a number, so the string getters give their default without
    // a log line.
    EXPECT_EQ(value.getStringByPointer("/a/0/n"), "");
    EXPECT_EQ(value.getOptionalStringByPointer("/a/0/n"), std::nullopt);
    EXPECT_EQ(value.getIntByPointer("/a/0/n"), 7);
    // A fraction is cut toward zero, so -3.7 gives -3 and not -4.
    EXPECT_EQ(value.getIntByPointer("/a/0/f"), -3);
    EXPECT_EQ(value.getIntByPointer("/a/0/b"), std::nullopt);
    EXPECT_EQ(value.getUInt64ByPointer("/a/0/n"), 7u);
    // Unlike the int getter, this one does not convert a double. With no optional to return, it
    // signals failure by the largest uint64_t.
    EXPECT_EQ(value.getUInt64ByPointer("/a/0/f"), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(value.getObjectByPointer("/a/0/o")->dump(), R"({"k":1})");
    EXPECT_EQ(value.getObjectByPointer("/a/0/b"), nullptr);
    // The empty pointer stands for the whole document.
    EXPECT_EQ(value.getObjectByPointer("")->dump(), value.dump());
    // Resolved pointers log nothing, whatever the type found.
    capture.sync();
    EXPECT_THAT(capture.texts(), IsEmpty());
}

TEST(ZMJson, UnresolvedPointersLogAndGiveTheDefault) {
    LogCapture capture;
    ScopedLogger logger(0);
    ZMJson value(kNested);
    EXPECT_EQ(value.getStringByPointer("/missing"), "");
    EXPECT_EQ(value.getOptionalStringByPointer("/a/0/zz"), std::nullopt);
    // The array has one element, so index 5 is past its end.
    EXPECT_EQ(value.getIntByPointer("/a/5"), std::nullopt);
    EXPECT_EQ(value.getUInt64ByPointer("/nothere"), std::numeric_limits<uint64_t>::max());
    // s is a string and has nothing below it to step into.
    EXPECT_EQ(value.getObjectByPointer("/s/x"), nullptr);
    capture.sync();
    const auto texts = capture.texts();
    // One line for each of the five calls, in the order of the calls.
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_THAT(texts[0], StartsWith(line("json out_of_range accessing string by pointer /missing, exc=")));
    EXPECT_THAT(texts[1], StartsWith(line("json out_of_range accessing string by pointer /a/0/zz, exc=")));
    EXPECT_THAT(texts[2], StartsWith(line("json out_of_range accessing int by pointer /a/5, exc=")));
    EXPECT_THAT(texts[3], StartsWith(line("json out_of_range accessing ulonglong by pointer /nothere, exc=")));
    EXPECT_THAT(texts[4], StartsWith(line("json out_of_range accessing object by pointer /s/x, exc=")));
    // The library's own message must be part of the line, recognised here by its error name.
    for (const std::string& text : texts) EXPECT_THAT(text, HasSubstr("[json.exception.out_of_range."));
    // A pointer that finds nothing is an ordinary outcome and is logged at Debug, not as an error.
    for (const auto& entry : capture.entries()) EXPECT_EQ(entry.priority, platform::LogPriority::Debug);
}

// A token that is no array index ("01", "xy") makes the library raise a parse
// error rather than out_of_range; for the getters it is a pointer that does not resolve.
TEST(ZMJson, PointersWithANonIndexTokenIntoAnArrayAreUnresolved) {
    LogCapture capture;
    ScopedLogger logger(0);
    ZMJson value(R"({"k": [], "l": [{"s": "x", "o": {}}]})");
    // The tokens cover letters, leading zeros, an exponent and a sign; some stand at the end of
    // the pointer and some in the middle.
    const std::vector<std::string> pointers = {"/k/D1", "/k/01", "/k/xy", "/l/00/s", "/l/1e0/o", "/l/+0"};
    for (const std::string& pointer : pointers) {
        SCOPED_TRACE(pointer);
        EXPECT_EQ(value.getStringByPointer(pointer), "");
        EXPECT_EQ(value.getOptionalStringByPointer(pointer), std::nullopt);
        EXPECT_EQ(value.getIntByPointer(pointer), std::nullopt);
        EXPECT_EQ(value.getUInt64ByPointer(pointer), std::numeric_limits<uint64_t>::max());
        EXPECT_EQ(value.getObjectByPointer(pointer), nullptr);
    }
    capture.sync();
    const auto texts = capture.texts();
    // Each of the five getters logs once per pointer, which makes 30 lines for the six pointers.
    ASSERT_EQ(texts.size(), 5 * pointers.size());
    const char* const what[] = {"string", "string", "int", "ulonglong", "object"};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_THAT(texts[i], StartsWith(line(std::string("json out_of_range accessing ") + what[i % 5] +
                                              " by pointer " + pointers[i / 5] + ", exc=")));
    }
    for (const auto& entry : capture.entries()) EXPECT_EQ(entry.priority, platform::LogPriority::Debug);
}

TEST(ZMJson, IntByPointerRefusesNumbersOutsideItsRange) {
    LogCapture capture;
    ScopedLogger logger(0);
    // The first four fit an int32_t and the other six do not. What counts is the number after its
    // fraction is cut: 2147483647.9 becomes 2147483647 and fits, while 2147483648.0 is one too
    // large.
    ZMJson value(R"([2147483647, -2147483648, 2147483647.9, -2147483648.9, 3000000000, -2147483649,
                    2147483648.0, 1e10, -1e300, 18446744073709551615])");
    EXPECT_EQ(value.getIntByPointer("/0"), 2147483647);
    EXPECT_EQ(value.getIntByPointer("/1"), INT32_MIN);
    EXPECT_EQ(value.getIntByPointer("/2"), 2147483647);
    EXPECT_EQ(value.getIntByPointer("/3"), INT32_MIN);
    // Synced and checked before the refused numbers are read, so that any line found would have to
    // come from the accepted ones.
    capture.sync();
    EXPECT_THAT(capture.texts(), IsEmpty());
    for (int i = 4; i < 10; ++i) {
        const std::string pointer = "/" + std::to_string(i);
        EXPECT_EQ(value.getIntByPointer(pointer), std::nullopt) << pointer;
    }
    capture.sync();
    const auto texts = capture.texts();
    ASSERT_EQ(texts.size(), 6u);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // The first refused element has index 4, so log line i belongs to pointer i + 4.
        EXPECT_THAT(texts[i],
                    StartsWith(line("json out_of_range accessing int by pointer /" + std::to_string(i + 4) + ", exc=")));
    }
}

// A malformed pointer is the caller's mistake and its exception gets through, whereas a
// well-formed one that finds nothing gives the default. A pointer must be empty or start with a
// slash, and a tilde must be followed by 0 or 1.
TEST(ZMJson, MalformedPointersThrow) {
    ZMJson value(kNested);
    EXPECT_THROW(value.getStringByPointer("a/0"), json::parse_error);
    EXPECT_THROW(value.getOptionalStringByPointer("s"), json::parse_error);
    EXPECT_THROW(value.getIntByPointer("/a~2"), json::parse_error);
    EXPECT_THROW(value.getUInt64ByPointer("x"), json::parse_error);
    EXPECT_THROW(value.getObjectByPointer("a"), json::parse_error);
}

TEST(ZMJson, SettersReplaceOrAddMembers) {
    LogCapture capture;
    ScopedLogger logger(0);
    ZMJson value(R"({"a": 1})");
    // Replaces a number by a string: a setter is not bound to the type the member had before.
    value.setString("a", "x");
    value.setInt("i", -4);
    value.setNull("n");
    // An empty key is refused by all three setters: the document stays as it is and each call logs
    // an error.
    value.setString("", "ignored");
    value.setNull("");
    value.setInt("", 1);
    EXPECT_EQ(value.dump(), R"({"a":"x","i":-4,"n":null})");
    capture.sync();
    EXPECT_THAT(capture.texts(),
                ElementsAre(line("json::set empty key to string"), line("json::set empty key to null"),
                            line("json::set empty key to int")));
    for (const auto& entry : capture.entries()) EXPECT_EQ(entry.priority, platform::LogPriority::Error);
}

TEST(ZMJson, SettersTurnNullIntoAnObjectAndThrowOnOtherValues) {
    // A default json is null, which is not the same as the empty object a default ZMJson holds.
    ZMJson null{json()};
    null.setInt("k", 1);
    EXPECT_EQ(null.dump(), R"({"k":1})");

    for (const char* text : {"[]", "\"s\"", "1", "true"}) {
        SCOPED_TRACE(text);
        ZMJson value{json::parse(text)};
        EXPECT_THROW(value.setString("k", "v"), json::type_error);
        EXPECT_THROW(value.setNull("k"), json::type_error);
        EXPECT_THROW(value.setInt("k", 1), json::type_error);
        // The setters must throw before they touch the value, so it still dumps as the text it
        // came from.
        EXPECT_EQ(value.dump(), text);
    }
}

TEST(ZMJson, ParseErrorsGiveAnEmptyObject) {
    LogCapture capture;
    ScopedLogger logger(0);
    EXPECT_EQ(ZMJson("{bad").dump(), "{}");
    ZMJson value(R"({"a": 1})");
    // Empty text is no valid JSON either, and the value held before is lost, not kept.
    value.parse("");
    EXPECT_EQ(value.dump(), "{}");
    // A number beyond a double is reported by the parser as out of range, not as a syntax error.
    EXPECT_EQ(ZMJson::parseText(R"({"a": 1e999})"), json::object());
    // Any JSON value may stand at the top, so an array is accepted without a log line.
    value.parse(R"([1, "x"])");
    EXPECT_EQ(value.dump(), R"([1,"x"])");
    capture.sync();
    const auto texts = capture.texts();
    // One line for each failed text: the broken object, the empty text and the number too large
    // for a double.
    ASSERT_EQ(texts.size(), 3u);
    for (const std::string& text : texts) EXPECT_THAT(text, StartsWith(line("json::parse exception [json.exception.")));
    for (const auto& entry : capture.entries()) EXPECT_EQ(entry.priority, platform::LogPriority::Error);
}

// Wraps a 0 in depth layers: nested(2, "[", "]") gives "[[0]]". Built in loops, so even 200000
// layers need no recursion here.
std::string nested(std::size_t depth, const std::string& open, const std::string& close) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += open;
    text += '0';
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text;
}

// Parsing copes with any depth, but dumping, copying and diffing recurse: a deep
// text from outside must never become the held value.
TEST(ZMJson, TooDeepTextsAreRefusedLikeTextsThatDoNotParse) {
    struct DepthCase {
        std::size_t depth;
        const char* open;
        const char* close;
    };
    // Inside the outer object: 257 levels, one more than allowed.
    const DepthCase refused[] = {{256, "[", "]"}, {5000, "[", "]"}, {5000, R"({"a":)", "}"}, {200000, "[", "]"}};
    LogCapture capture;
    ScopedLogger logger(0);
    for (const DepthCase& c : refused) {
        SCOPED_TRACE(c.depth);
        const std::string text = R"({"a":)" + nested(c.depth, c.open, c.close) + "}";
        // Cleared for each case, so that the number of lines can be checked case by case.
        capture.clear();

        ZMJson value(text);
        EXPECT_EQ(value.dump(), "{}");
        EXPECT_EQ(value.getObject("a"), nullptr);
        ZMJson::List list;
        value.getObjectList("a", list);
        EXPECT_TRUE(list.empty());
        EXPECT_EQ(ZMJson::parseText(text), json::object());

        ZMJson held(R"({"a":[1]})");
        held.parse(text);
        EXPECT_EQ(held.dump(), "{}");
        ZMJson diffed(R"({"a":[1]})");
        // The refused text counts as an empty object, so compared with the held value it reads as
        // the removal of a.
        EXPECT_EQ(diffed.diff(text), json::parse(R"([{"op":"remove","path":"/a"}])"));
        ZMJson updated(R"({"a":[1]})");
        PathRecorder recorder;
        updated.update(recorder, text);
        // The same removal produces no call, since update reports only replaced and added paths.
        EXPECT_THAT(recorder.paths, IsEmpty());
        EXPECT_EQ(updated.dump(), "{}");

        capture.sync();
        const auto texts = capture.texts();
        // The deep text is parsed five times: by the constructor, parseText, parse, diff and
        // update. The short texts log nothing.
        EXPECT_EQ(texts.size(), 5u);
        for (const std::string& logged : texts) EXPECT_THAT(logged, StartsWith(line("json::parse exception ")));
    }
    // The deepest text still accepted.
    const std::string deepest = nested(256, "[", "]");
    EXPECT_EQ(ZMJson(deepest).dump(), deepest);
}

TEST(ZMJson, DumpIsCompactAndSorted) {
    EXPECT_EQ(ZMJson().dump(), "{}");
    // In the raw string the escapes reach the JSON parser untouched; the dump writes the
    // characters as UTF-8 bytes instead of escaping them again. Members come out sorted by key and
    // without blanks.
    EXPECT_EQ(ZMJson(R"({ "b" : [1, 2],  "a": "\u00e9\u4e2d" })").dump(),
              "{\"a\":\"\xC3\xA9\xE4\xB8\xAD\",\"b\":[1,2]}");
}

TEST(ZMJson, DumpOfInvalidUtf8Throws) {
    ZMJson value;
    // The setter takes the byte as it is; the encoding is checked only when the text is written.
    value.setString("k", "\xFF");
    EXPECT_THROW(value.dump(), json::type_error);
}

// The held document, the text that replaces it, and the paths update should report in order.
struct DiffCase {
    const char* held;
    const char* next;
    std::vector<std::string> paths;
};

// googletest finds this overload by argument type and uses it to print the parameter readably when
// a case fails.
void PrintTo(const DiffCase& c, std::ostream* os) { *os << c.held << " -> " << c.next; }

class ZMJsonUpdate : public ::testing::TestWithParam<DiffCase> {};

TEST_P(ZMJsonUpdate, ReportsReplacedAndAddedPaths) {
    const DiffCase& c = GetParam();
    ZMJson value{json::parse(c.held)};
    PathRecorder recorder;
    value.update(recorder, c.next);
    EXPECT_EQ(recorder.paths, c.paths);
    // The expected value goes through parseText too, so that a text that does not parse is
    // expected to leave "{}".
    EXPECT_EQ(value.dump(), ZMJson::parseText(c.next).dump());
}

// Each case covers a rule of its own. When [1,2,3] becomes [1,5], only "/l/1" is reported: the
// second element was replaced, and the loss of the third is silent. An object replaced by an array
// gives the empty path, as the whole value changed.
INSTANTIATE_TEST_SUITE_P(
    Diffs, ZMJsonUpdate,
    ::testing::Values(
        DiffCase{R"({"a":1})", R"({"a":2,"b":3})", {"/a", "/b"}},
        // Removals are not reported.
        DiffCase{R"({"a":1})", "{}", {}},
        DiffCase{R"({"a":1,"b":2})", R"({"b":3})", {"/b"}},
        DiffCase{R"({"a":1})", "[1]", {""}},
        DiffCase{R"({"a":1})", R"({"a":1})", {}},
        // Nothing to compare with: the value is only stored.
        DiffCase{"{}", R"({"a":1})", {}},
        DiffCase{"[]", R"({"a":1})", {}},
        DiffCase{"null", R"({"a":1})", {}},
        // Keys in paths are escaped.
        DiffCase{R"({"a/b":1,"c~d":1})", R"({"a/b":2,"c~d":2,"e~/":0})", {"/a~1b", "/c~0d", "/e~0~1"}},
        DiffCase{R"({"a":{"x":1,"y":2}})", R"({"a":{"x":1,"y":3,"z":4}})", {"/a/y", "/a/z"}},
        DiffCase{R"({"l":[1,2,3]})", R"({"l":[1,5]})", {"/l/1"}},
        // Elements added at the end carry the library's "-" path.
        DiffCase{R"({"l":[1]})", R"({"l":[1,2,3]})", {"/l/-", "/l/-"}},
        DiffCase{R"({"a":1})", "not json", {}}));

// The "replace" and "add" paths of the library's own JSON Patch, the reference
// the diff must match.
std::vector<std::string> libraryPaths(const json& held, const json& next) {
    std::vector<std::string> paths;
    // Null and empty containers count as nothing to compare with, so no paths are expected even
    // though the library would produce a patch.
    if (held.is_null() || ((held.is_object() || held.is_array()) && held.empty())) return paths;
    for (const json& operation : json::diff(held, next)) {
        if (operation["op"] == "replace" || operation["op"] == "add") paths.push_back(operation["path"]);
    }
    return paths;
}

// Checks update and diff of held to the text of next against the library.
void expectSameAsTheLibrary(const json& held, const std::string& nextText) {
    // Parsed from the text, not taken as a value, because parsing settles the kind of each number:
    // a signed 1 comes back as unsigned.
    const json next = json::parse(nextText);
    // If nothing is compared, diff gives an empty object. Two equal values that are compared give
    // an empty array, the library's empty patch.
    const bool compared = !held.is_null() && !((held.is_object() || held.is_array()) && held.empty());
    ZMJson updated(held);
    PathRecorder recorder;
    updated.update(recorder, nextText);
    EXPECT_EQ(recorder.paths, libraryPaths(held, next));
    // A second holder is needed because update has already replaced the value of the first.
    ZMJson diffed(held);
    EXPECT_EQ(diffed.diff(nextText), compared ? json::diff(held, next) : json::object());
    // diff does more than compare: it stores the new value as well.
    EXPECT_EQ(diffed.dump(), next.dump());
}

TEST(ZMJson, DiffMatchesTheLibrarysPatch) {
    // Among the pairs are arrays that shrink and grow, changes of type, keys that need escaping
    // and comparisons at the top level.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"a":1})", R"({"a":2,"b":3})"},
        {R"({"l":[1,2,3,4,5]})", R"({"l":[1,9]})"},
        {R"({"l":[1,2,3,4,5]})", R"({"l":[]})"},
        {"[1,2,3]", "[]"},
        {"[1]", "[1,2,[3],{}]"},
        {"[[1,2],[3]]", "[[1],[3,4,5]]"},
        {R"([{"a":[1,2]},{"b":1}])", R"([{"a":[1]}])"},
        {R"({"a":[1]})", R"({"a":{"0":1}})"},
        {R"({"a":1})", R"({"a":"1"})"},
        // Numbers of different kinds but equal value are unchanged; unequal ones replaced.
        {R"({"a":1,"b":-1,"c":2.0})", R"({"a":1.0,"b":1,"c":2})"},
        {R"({"a/b":{"~":1},"~1":[0],"":2})", R"({"a/b":{"~":2,"/":3},"~1":[0,1],"":null})"},
        {R"({"b":1,"a":{"x":[1,{"y":2}]}})", R"({"a":{"x":[1,{"y":3,"z":[]}],"n":null},"c":true})"},
        {"1", "2"},
        {"\"s\"", R"({"a":1})"},
        {"true", "true"},
        {R"({"a":[]})", R"({"a":[1]})"},
        {"{}", R"({"a":1})"},
        {"[]", "[1]"},
        {"null", "[1]"},
    };
    for (const auto& [held, next] : cases) {
        SCOPED_TRACE(std::string(held) + " -> " + next);
        expectSameAsTheLibrary(json::parse(held), next);
    }
}

// Random documents, each paired with a changed copy of itself so that the walk
// meets equal, replaced, removed and added parts at every level.
class RandomDocuments {
public:
    // A fixed seed gives the same documents on each run, so a failure can be repeated.
    explicit RandomDocuments(uint32_t seed) : rng_(seed) {}

    json value(int depth) {
        // Cases 0 to 5 are plain values and the rest containers. At depth 0 only the first six can
        // be drawn, which ends the recursion.
        switch (pick(depth > 0 ? 9 : 6)) {
            case 0: return nullptr;
            case 1: return pick(2) == 0;
            case 2: return pick(3) - 1;  // a signed integer, as no parse would give it
            case 3: return static_cast<unsigned>(pick(3));
            // 1.0 equals the integer 1 drawn by the cases above, so numbers of different kinds but
            // equal value meet in the comparison.
            case 4: return pick(2) == 0 ? 1.0 : 2.5;
            case 5: return kKeys[pick(kKeyCount)];
            case 6:
            case 7: {
                json array = json::array();
                // Adds up to four elements, possibly none, so empty arrays occur as well.
                for (int i = pick(5); i > 0; --i) array.push_back(value(depth - 1));
                return array;
            }
            default: {
                json object = json::object();
                // A key may be drawn twice and then overwrites its first value, so the object can
                // have fewer members than rounds.
                for (int i = pick(5); i > 0; --i) object[kKeys[pick(kKeyCount)]] = value(depth - 1);
                return object;
            }
        }
    }

    json changed(const json& source, int depth) {
        // Of eight outcomes, 0 replaces the part, 1 to 3 keep it, and 4 to 7 go into it if it is
        // an array or object.
        const int what = pick(8);
        if (what == 0) return value(depth);
        if (what < 4 || !source.is_structured()) return source;
        json target = source.is_array() ? json::array() : json::object();
        if (source.is_array()) {
            for (const json& element : source) {
                // Drops about one element in four. The later ones move up, so the comparison by
                // position meets shifted values.
                if (pick(4) != 0) target.push_back(changed(element, depth - 1));
            }
            for (int i = pick(3); i > 0; --i) target.push_back(value(depth - 1));
        } else {
            for (const auto& [key, element] : source.items()) {
                if (pick(4) != 0) target[key] = changed(element, depth - 1);
            }
            // A new key may match one that is already there, which then is replaced instead of
            // added.
            for (int i = pick(3); i > 0; --i) target[kKeys[pick(kKeyCount)]] = value(depth - 1);
        }
        return target;
    }

private:
    static constexpr int kKeyCount = 6;
    // The keys include the characters that paths must escape. "c/d" becomes "c~1d" and "~1"
    // becomes "~01"; escaping the slash before the tilde would turn "c/d" into "c~01d".
    static constexpr const char* kKeys[kKeyCount] = {"a", "b", "c/d", "e~f", "", "~1"};

    // Gives 0 to count - 1, so count must be positive. A plain remainder is used because the
    // results of the standard distributions may differ between libraries.
    int pick(int count) { return static_cast<int>(rng_() % static_cast<uint32_t>(count)); }

    std::mt19937 rng_;
};

TEST(ZMJson, DiffMatchesTheLibrarysPatchOnRandomDocuments) {
    RandomDocuments documents(20240601);
    for (int round = 0; round < 500; ++round) {
        const json held = documents.value(4);
        const json next = documents.changed(held, 4);
        SCOPED_TRACE(held.dump() + " -> " + next.dump());
        // held goes in as a value, which keeps its signed integers; its text would be parsed into
        // unsigned ones.
        expectSameAsTheLibrary(held, next.dump());
        // Stops at the first failing pair, so the output is not flooded by later ones.
        if (::testing::Test::HasFailure()) return;
    }
}

TEST(ZMJson, DiffReturnsThePatchOrAnEmptyObject) {
    ZMJson value;
    // Nothing is held yet, so there is no patch, but the text is stored and the next diff compares
    // with it.
    EXPECT_EQ(value.diff(R"({"a":1})"), json::object());
    EXPECT_EQ(value.diff(R"({"b":2})"),
              json::parse(R"([{"op":"remove","path":"/a"},{"op":"add","path":"/b","value":2}])"));
    EXPECT_EQ(value.dump(), R"({"b":2})");
}

TEST(ZMJson, UpdateFormsPassTheirIndexOrKey) {
    struct ByIdx : IZMJsonDiffByIdxObserver {
        void onJsonDiff(const std::string& path, int64_t index) override { calls.emplace_back(path, index); }
        std::vector<std::pair<std::string, int64_t>> calls;
    } byIdx;
    struct ByKey : IZMJsonDiffByKeyObserver {
        void onJsonDiff(const std::string& path, const std::string& key) override { calls.emplace_back(path, key); }
        std::vector<std::pair<std::string, std::string>> calls;
    } byKey;

    ZMJson item(R"({"a":1})");
    // The index 2^40 needs more than 32 bits, so a narrowing on the way to the observer would
    // show.
    item.update(byIdx, R"({"a":2,"b":1})", int64_t{1} << 40);
    EXPECT_THAT(byIdx.calls, ElementsAre(std::make_pair(std::string("/a"), int64_t{1} << 40),
                                         std::make_pair(std::string("/b"), int64_t{1} << 40)));
    // The update before has stored a as 2 and b as 1, so only a differs now.
    item.update(byKey, R"({"a":3,"b":1})", "key1");
    EXPECT_THAT(byKey.calls, ElementsAre(std::make_pair(std::string("/a"), std::string("key1"))));
}

TEST(ZMJson, ObserversMayReadTheValueTheyAreToldAbout) {
    struct Reader : IZMJsonDiffObserver {
        void onJsonDiff(const std::string& path) override {
            // Reads back through the holder from inside the call. This works only if the new value
            // is already stored and no lock is held that the getter needs. Called too early, it
            // would see 1 for a and -1 for the missing b.
            seen.push_back(path + "=" + std::to_string(source->getIntByPointer(path).value_or(-1)));
        }
        ZMJson* source = nullptr;
        std::vector<std::string> seen;
    } reader;
    ZMJson value(R"({"a":1})");
    reader.source = &value;
    value.update(reader, R"({"a":2,"b":3})");
    EXPECT_THAT(reader.seen, ElementsAre("/a=2", "/b=3"));
}

// Writers replace the whole value and readers check that they always see one
// writer's value whole: "a" and "b" always equal and the list as long as they say.
TEST(ZMJson, ConcurrentReadersAndWritersStayConsistent) {
    constexpr int kRounds = 300;
    // Builds a document that can be checked on its own: for n = 9, a and b are 9 and the list has
    // 9 % 7 = 2 elements.
    auto document = [](int n) {
        json list = json::array();
        for (int i = 0; i < n % 7; ++i) list.push_back(i);
        return json{{"a", n}, {"b", n}, {"list", list}}.dump();
    };
    ZMJson value(document(0));
    std::atomic<int> inconsistent{0};
    std::atomic<bool> writersDone{false};

    struct Counter : IZMJsonDiffObserver {
        void onJsonDiff(const std::string&) override { ++calls; }
        int calls = 0;
    };

    std::vector<std::thread> writers;
    for (int w = 0; w < 3; ++w) {
        writers.emplace_back([&, w] {
            // One counter per thread, since its count is a plain int.
            Counter counter;
            for (int i = 0; i < kRounds; ++i) {
                // Each writer has its own range of numbers, so no two documents share a value for
                // a.
                const int n = w * kRounds + i;
                // Rotates through the three calls that replace the whole value.
                switch (i % 3) {
                    case 0: value.update(counter, document(n)); break;
                    case 1: value.parse(document(n)); break;
                    default: value.diff(document(n)); break;
                }
            }
        });
    }
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!writersDone) {
                // A single dump is one view of the value. Separate getter calls could fall on
                // either side of a write, so their results are not compared below.
                const json seen = json::parse(value.dump());
                if (seen["a"] != seen["b"] || seen["list"].size() != seen["a"].get<size_t>() % 7) ++inconsistent;
                ZMJson::List items;
                value.getObjectList("list", items);
                (void)value.getInt("a");
                (void)value.getIndex("b", 0);
                (void)value.getUInt64ByPointer("/list/0");
            }
        });
    }
    std::thread setter([&] {
        // Changes the value in place while others replace it. The extra member is outside what the
        // readers check, so it cannot make them count an inconsistency.
        for (int i = 0; i < kRounds; ++i) value.setInt("extra", i);
    });
    for (auto& thread : writers) thread.join();
    setter.join();
    // Set only after the writers and the setter are joined, so reading goes on while they work.
    // The readers loop until they see it, so joining them earlier would hang.
    writersDone = true;
    for (auto& thread : readers) thread.join();
    EXPECT_EQ(inconsistent, 0);
}

}  // namespace
}  // namespace qrx
