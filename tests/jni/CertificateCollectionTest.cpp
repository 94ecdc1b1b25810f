/*
 * Checks how CertificateCollection cuts a PEM text into certificates and what it drops. The cases
 * go in through the constructor and are compared with the complete list, so an extra, missing or
 * reordered entry fails; separate tests cover the warning for dropped pieces and clear().
 */
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "jni/CertificateCollection.h"
#include "tests/support/LogCapture.h"

namespace chat {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

const std::string kBegin = "-----BEGIN CERTIFICATE-----";
const std::string kEnd = "-----END CERTIFICATE-----";
// Ends at the last dash of the END line, so a newline between two blocks must belong to neither
// entry.
const std::string kFirst = kBegin + "\nMIIBfirst\n" + kEnd;
const std::string kSecond = kBegin + "\nMIIBsecond\n" + kEnd;

struct PemCase {
    const char* name;
    std::string pem;
    std::vector<std::string> certificates;
};

class PemSplitTest : public ::testing::TestWithParam<PemCase> {};

TEST_P(PemSplitTest, OnlyCompleteBlocksBecomeEntries) {
    EXPECT_THAT(CertificateCollection(GetParam().pem).certificates(), ElementsAreArray(GetParam().certificates));
}

// BeginRunningIntoEnd has only one run of five dashes between the two lines: read from the left it
// completes BEGIN, read from the right it opens END, and it must not count for both.
INSTANTIATE_TEST_SUITE_P(
    Pem, PemSplitTest,
    ::testing::Values(PemCase{"TwoSplitByANewline", kFirst + "\n" + kSecond + "\n", {kFirst, kSecond}},
                      PemCase{"Empty", "", {}},
                      PemCase{"NoEndLine", kBegin + "\nMIIBfirst\n", {}},
                      PemCase{"TextAfterTheLastEndIgnored", kFirst + "\n" + kBegin + "\nMIIBpart", {kFirst}},
                      PemCase{"TextBeforeBeginIsNotPartOfIt", "bundle of two\n" + kFirst + kSecond, {kFirst, kSecond}},
                      PemCase{"APieceWithoutBeginIsDropped", "MIIBstray\n" + kEnd + "\n" + kSecond, {kSecond}},
                      PemCase{"EndRightAfterEnd", kEnd + kFirst + kEnd, {kFirst}},
                      PemCase{"BeginRunningIntoEnd", "-----BEGIN CERTIFICATE" + kEnd, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CertificateCollection, DroppedPiecesAreCountedInAWarning) {
    qrx::testing::ScopedLogger logger(0);
    qrx::testing::LogCapture capture;
    // Three pieces end in an END line: the two stray ones have no BEGIN and make up the 2 in the
    // warning, the third is kept.
    CertificateCollection collection("stray\n" + kEnd + "also stray" + kEnd + kFirst);
    capture.sync();
    EXPECT_EQ(collection.certificates().size(), 1u);
    EXPECT_THAT(capture.texts(), ::testing::Contains(HasSubstr("Ignored 2 certificate text(s) without a BEGIN line")));
}

TEST(CertificateCollection, ClearLeavesNoCertificate) {
    CertificateCollection collection(kFirst);
    collection.clear();
    EXPECT_TRUE(collection.certificates().empty());
}

}  // namespace
}  // namespace chat
